"""The bull/bear model, the market-structure state and the pattern scanner
through ctypes."""
import ctypes
import math
import random
import struct

from binding import ENTRIES, Object, arg_list, call, status, take_bytes


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        values = struct.unpack_from(">" + fmt, self.data, self.pos)
        self.pos += struct.calcsize(">" + fmt)
        return values

    def optional(self, fmt):
        (tag,) = self.take("B")
        assert tag in (0, 1)
        return self.take(fmt) if tag else None

    def market_structure(self):
        (bias,) = self.take("I")
        high, low = self.optional("QdB"), self.optional("QdB")
        flip = self.optional("BdQI")
        depth, bar = self.take("IQ")
        return bias, high, low, flip, depth, bar


def bars(n, seed):
    rng = random.Random(seed)
    price, out = 100.0, []
    for _ in range(n):
        price += rng.gauss(0.0, 1.0)
        spread = abs(rng.gauss(0.0, 0.5))
        out.append((price + spread, price - spread))
    return out


def test_bull_bear_hmm():
    a, b = Object("BullBearHMM"), Object("BullBearHMM")
    prices = [100.0 * (1.0 + 0.01 * math.sin(i / 5.0)) for i in range(60)]
    for i, p in enumerate(prices):
        if i % 7 == 3:
            for bad in (math.nan, math.inf, -math.inf):
                assert a.next(bad) == 0
        got = a.next(p)
        assert got in (1, 2) and got == b.next(p)
    a.free()
    b.free()


def test_market_structure_records_and_batch():
    data = bars(400, 7)
    obj = Object("MarketStructure", 2)
    first = take_bytes(obj.next(*data[0]))
    assert first == bytes.fromhex("00000000" "000000" "00000002" "0000000000000001")
    records = [first] + [take_bytes(obj.next(h, l)) for h, l in data[1:]]
    obj.free()
    highs, lows = arg_list([h for h, _ in data]), arg_list([l for _, l in data])
    batch = take_bytes(call("func_market_structure_batch", 2, highs, lows))
    assert struct.unpack_from(">i", batch) == (len(data),)
    assert batch[4:] == b"".join(records)
    reader = Reader(batch[4:])
    decoded = [reader.market_structure() for _ in data]
    assert reader.pos == len(batch) - 4
    assert any(r[1] for r in decoded) and any(r[2] for r in decoded) and any(r[3] for r in decoded)
    for i, (bias, high, low, flip, depth, bar) in enumerate(decoded):
        assert bias in (0, 1, 2) and depth == 2 and bar == i + 1
        assert high is None or high[2] == 1
        assert low is None or low[2] == 0
        assert 19 <= len(records[i]) <= 74


def test_swing_depth_is_cut_to_32_bits():
    obj = Object("MarketStructure", 2**32 + 3)
    (depth,) = struct.unpack(">I", take_bytes(obj.next(2.0, 1.0))[-12:-8])
    assert depth == 3
    obj.free()


def test_geometric_scanner_records():
    data = bars(600, 11)
    scanner, structure = Object("GeometricPatternScanner", 2), Object("MarketStructure", 2)
    flags = patterns = 0
    for h, l in data:
        rec = take_bytes(scanner.next(h, l))
        own = take_bytes(structure.next(h, l))
        assert rec[:len(own)] == own
        reader = Reader(rec)
        reader.market_structure()
        flag = reader.optional("I?QQQQdd?d")
        hs = reader.optional("I?ddd?")
        assert reader.pos == len(rec) <= 168
        if flag is None and hs is None:
            assert rec.endswith(b"\0\0")
        flags += flag is not None
        patterns += hs is not None
    assert flags > 0 and patterns > 0
    scanner.free()
    structure.free()

