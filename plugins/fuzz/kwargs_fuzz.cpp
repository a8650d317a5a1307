// Fuzz target of the keyword-argument decoder: parses any bytes as a pickle,
// walks the value, renders it, and decodes a few records from the same bytes.
// Every failure must be a decoding error; nothing may read outside the input,
// crash, hang or exhaust memory.
#include <cstddef>
#include <cstdint>

#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/kwargs/reader.hpp"

namespace {

template <class R>
void decode(const std::uint8_t* data, std::size_t size) {
    try {
        const R r = R::from_pickle(data, size);
        (void)r;
    } catch (const trelvan::KwargsError& e) {
        (void)e.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trelvan::kwargs;
    try {
        PickleReader reader(data, size);
        const PickleValue v = reader.parse_value();
        (void)debug_string(v);
        reader.skip_value(v);
        reader.expect_end();
    } catch (const PickleException& e) {
        (void)e.error.text();
    }
    decode<trelvan::SmaKwargs>(data, size);
    decode<trelvan::BbandsKwargs>(data, size);
    decode<trelvan::ExpDevBandsKwargs>(data, size);
    decode<trelvan::RegimesEnsembleKwargs>(data, size);
    decode<trelvan::MacdExtKwargs>(data, size);
    decode<trelvan::SarExtKwargs>(data, size);
    decode<trelvan::volatility::SinglePeriodKwargs>(data, size);
    return 0;
}
