// Helpers of the keyword-argument decoding tests: fixture files written by
// data/gen_kwargs_fixtures.py, hex decoding, exact-size input buffers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trelvan::kwargs_test {

inline std::filesystem::path data_dir() { return std::filesystem::path(__FILE__).parent_path() / "data"; }

// The lines of a fixture file, each split at tabs.
inline std::vector<std::vector<std::string>> read_fixture(const std::string& name) {
    std::ifstream in(data_dir() / name);
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> cols;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            cols.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        rows.push_back(std::move(cols));
    }
    return rows;
}

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::runtime_error("bad hex");
    };
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    }
    return out;
}

// A heap copy of exactly `n` bytes, so that a read past the end is caught by
// the address sanitizer.
struct ExactBytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    ExactBytes(const std::uint8_t* p, std::size_t n) : data(n ? new std::uint8_t[n] : nullptr), size(n) {
        for (std::size_t i = 0; i < n; ++i) data[i] = p[i];
    }
    explicit ExactBytes(std::string_view s)
        : ExactBytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()) {}
    explicit ExactBytes(const std::vector<std::uint8_t>& v) : ExactBytes(v.data(), v.size()) {}
};

}  // namespace trelvan::kwargs_test
