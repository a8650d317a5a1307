// sma, ema and rsi through their exported compute and output-field entries,
// with keyword arguments pickled as the host sends them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/tests/arrow_fixture.hpp"

using fixture::ColumnExport;
using fixture::Row;
using fixture::kNaN;

extern "C" {
// Each compute entry takes an array of input columns with its count, the pickled keyword bytes
// with their length, and an output slot to fill; the last error message explains a failed call.
const char* _polars_plugin_get_last_error_message();
void _polars_plugin_sma(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
void _polars_plugin_ema(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
void _polars_plugin_rsi(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
// Fills the output schema slot from the given input schemas and their count.
void _polars_plugin_field_sma(const fixture::ArrowSchema*, std::size_t, fixture::ArrowSchema*);
}

namespace {

using fixture::Entry;

// A pickled one-entry dict {key: value}, as Python's pickle (protocol 5)
// writes it: the smallest integer opcode that holds the value.
std::vector<std::uint8_t> pickled(const std::string& key, std::uint64_t value) {
    // Emits PROTO 5, EMPTY_DICT, MEMOIZE, then SHORT_BINUNICODE, whose one length byte limits the
    // key to 255 bytes.
    std::vector<std::uint8_t> b{0x80, 0x05, '}', 0x94, 0x8c, static_cast<std::uint8_t>(key.size())};
    b.insert(b.end(), key.begin(), key.end());
    b.push_back(0x94);
    // Values below 256 fit BININT1's single unsigned byte.
    if (value < 256) {
        b.push_back('K');
        b.push_back(static_cast<std::uint8_t>(value));
    } else {
        b.push_back(0x8a);  // LONG1: little-endian two's complement, minimal length
        std::vector<std::uint8_t> bytes;
        // Since the value is at least 256, this loop runs at least twice, so back() below always
        // has a byte.
        for (std::uint64_t v = value; v != 0; v >>= 8) bytes.push_back(static_cast<std::uint8_t>(v));
        // A top byte with its high bit set would read as negative, so a zero byte is added: 0x8000
        // gives 00 80 00 with length 3, while (1<<63)-1 stays eight bytes ending in 0x7F.
        if (bytes.back() & 0x80) bytes.push_back(0);
        b.push_back(static_cast<std::uint8_t>(bytes.size()));
        b.insert(b.end(), bytes.begin(), bytes.end());
    }
    // SETITEM stores the key and value pair into the dict, and STOP ends the pickle.
    b.push_back('s');
    b.push_back('.');
    return b;
}

// Calls one compute entry on a single float64 column named price, built from rows with optional
// chunk lengths and an offset.
std::optional<fixture::Taken> run(Entry entry, const std::string& key, std::uint64_t period,
                                  const std::vector<Row>& rows, std::vector<std::size_t> chunks = {},
                                  std::int64_t offset = 0) {
    fixture::Counters c;
    std::vector<ColumnExport> inputs{fixture::f64_column("price", rows, c, std::move(chunks), offset)};
    const auto kw = pickled(key, period);
    ColumnExport out{};
    entry(inputs.data(), 1, kw.data(), kw.size(), &out);
    EXPECT_EQ(c.records, 1);
    // A null release callback means the entry reported failure, so callers can then read the last
    // error message.
    if (out.release == nullptr) return std::nullopt;
    return fixture::take(out);
}

struct Case {
    Entry entry;
    std::string key;
    std::uint64_t period;
    std::vector<Row> rows;
    std::vector<Row> expected;
};

TEST(CorePlugins, WorkedExamplesInAnyLayout) {
    // Alpha is 2/(period+1): period 3 gives 0.5, so 1, 1.5, 2.25, and period 0 gives 2, so 2*2-1=3
    // and 2*4-3=5; sma averages until the window fills, so huge periods act as running means.
    const std::vector<Case> cases{
        {_polars_plugin_ema, "period", 3, {1.0, 2.0, 3.0}, {1.0, 1.5, 2.25}},
        {_polars_plugin_ema, "period", 0, {1.0, 2.0, 4.0}, {1.0, 3.0, 5.0}},
        {_polars_plugin_ema, "period", 3, {std::nullopt, 4.0, kNaN, 6.0}, {std::nullopt, 4.0, kNaN, 5.0}},
        {_polars_plugin_rsi, "timeperiod", 1, {1.0, std::nullopt, 2.0}, {kNaN, std::nullopt, kNaN}},
        {_polars_plugin_rsi, "timeperiod", 2, {1.0, 2.0, 3.0, 2.0}, {kNaN, kNaN, 100.0, 50.0}},
        {_polars_plugin_rsi, "timeperiod", 2, {5.0, 5.0, 5.0, 5.0}, {kNaN, kNaN, 100.0, 100.0}},
        {_polars_plugin_sma, "period", 3, {1.0, 2.0, 3.0, 4.0}, {1.0, 1.5, 2.0, 3.0}},
        {_polars_plugin_sma, "period", 0, {1.0, std::nullopt}, {kNaN, std::nullopt}},
        {_polars_plugin_sma, "period", 2, {2.0, kNaN, 4.0, 6.0}, {2.0, kNaN, 3.0, 5.0}},
        {_polars_plugin_sma, "period", std::uint64_t{1} << 62, {1.0, 2.0, 6.0}, {1.0, 1.5, 3.0}},
        {_polars_plugin_sma, "period", (std::uint64_t{1} << 63) - 1, {1.0, 2.0, 6.0}, {1.0, 1.5, 3.0}},
    };
    for (const Case& c : cases) {
        // Each case runs once unchunked and once split into chunks of 1 and n-1 rows at offset 3;
        // every case has at least two rows, so neither chunk is empty.
        for (const auto& chunks : {std::vector<std::size_t>{}, std::vector<std::size_t>{1, c.rows.size() - 1}}) {
            auto t = run(c.entry, c.key, c.period, c.rows, chunks, chunks.empty() ? 0 : 3);
            ASSERT_TRUE(t) << _polars_plugin_get_last_error_message();
            // The result carries an empty name, not the input's name price.
            EXPECT_EQ(t->name, "");
            EXPECT_TRUE(fixture::same_rows(t->rows, c.expected)) << c.key << " " << c.period;
        }
    }
}

TEST(CorePlugins, WrongKeyGivesTheWrappedDecoderText) {
    // rsi registers its keyword as timeperiod, so a dict keyed period fails to decode.
    EXPECT_FALSE(run(_polars_plugin_rsi, "period", 3, {1.0}));
    const std::string text = _polars_plugin_get_last_error_message();
    EXPECT_EQ(text.rfind("could not parse kwargs: '", 0), 0u) << text;
    EXPECT_NE(text.find("timeperiod"), std::string::npos) << text;
    const std::string tail = "'\n\nCheck: registration of kwargs in the plugin.";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(CorePlugins, OutputFieldIsInputZeroAsFloat64) {
    fixture::Counters c;
    // An int64 input named close; the output keeps that name but has float64 format g.
    fixture::ArrowSchema* s = fixture::make_schema("close", "l", c);
    fixture::ArrowSchema slot{};
    _polars_plugin_field_sma(s, 1, &slot);
    EXPECT_STREQ(slot.name, "close");
    EXPECT_STREQ(slot.format, "g");
    slot.release(&slot);
    s->release(s);
    // The input schema is freed here after its own release callback has run.
    delete s;
}

}  // namespace
