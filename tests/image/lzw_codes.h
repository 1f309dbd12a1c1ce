#pragma once
// Test helpers: packing hand-written LZW code sequences, and a plain TIFF LZW encoder for
// round trips.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vgtest {

// Packs codes most significant bit first (least significant first for old-style LZW); each pair
// is (code, width).
inline std::vector<unsigned char> pack_codes(const std::vector<std::pair<uint32_t, int>>& codes, bool old_style = false)
{
    std::vector<unsigned char> out;
    uint64_t acc = 0;
    int n = 0;
    if (old_style) {
        for (auto [code, width] : codes) {
            acc |= static_cast<uint64_t>(code) << n;
            n += width;
            while (n >= 8) {
                out.push_back(static_cast<unsigned char>(acc));
                acc >>= 8;
                n -= 8;
            }
        }
        if (n > 0)
            out.push_back(static_cast<unsigned char>(acc));
        return out;
    }
    for (auto [code, width] : codes) {
        acc = (acc << width) | code;
        n += width;
        while (n >= 8) {
            out.push_back(static_cast<unsigned char>(acc >> (n - 8)));
            n -= 8;
        }
    }
    if (n > 0)
        out.push_back(static_cast<unsigned char>(acc << (8 - n)));
    return out;
}

// Encodes like a TIFF writer: Clear first, the width one code early, Clear when the table
// reaches 4094 entries, end of information last. Old-style: as early writers did, codes least
// significant bit first and the width growing when the table passes 2^width entries.
inline std::vector<unsigned char> lzw_encode(const std::vector<unsigned char>& data, bool old_style = false)
{
    const uint32_t early = old_style ? 0 : 1;
    std::vector<std::pair<uint32_t, int>> codes;
    std::map<std::string, uint32_t> table;
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < 256; ++i)
            table[std::string(1, static_cast<char>(i))] = static_cast<uint32_t>(i);
    };
    reset();
    uint32_t next = 258;
    int width = 9;
    codes.push_back({256, width});
    std::string w;
    for (unsigned char ch : data) {
        std::string wc = w + static_cast<char>(ch);
        if (table.count(wc)) {
            w = wc;
            continue;
        }
        codes.push_back({table[w], width});
        table[wc] = next++;
        if (next > (1u << width) - early && width < 12)
            ++width;
        if (next >= 4094) {
            codes.push_back({256, width});
            reset();
            next = 258;
            width = 9;
        }
        w = std::string(1, static_cast<char>(ch));
    }
    if (!w.empty()) {
        codes.push_back({table[w], width});
        ++next;
        if (next > (1u << width) - early && width < 12)
            ++width;
    }
    codes.push_back({257, width});
    return pack_codes(codes, old_style);
}

} // namespace vgtest
