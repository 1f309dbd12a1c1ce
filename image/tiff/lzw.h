#pragma once
// Decoder and encoder of one LZW-compressed TIFF strip (TIFF 6.0, section 13): codes read most significant
// bit first, 9 bits wide after Clear (256), end of information 257, the width growing one code
// early (when the table reaches 2^width - 1 entries); also the old-style LZW of early writers
// (codes least significant bit first, the width growing at 2^width entries), told apart by its
// first bytes. Every table string is a stretch of the output already written, so a new code
// copies nothing and output is one block copy per code.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vemora {

class LZW {
public:
    // Thrown for a stream that is not valid LZW: a first code other than Clear or end of
    // information, a code beyond the table, or a table grown past its limit without Clear.
    struct ErrorCode {
        int code;
    };

    enum : uint32_t {
        codeClear = 256,
        codeEnd = 257,
        maxWidth = 12,
        // 12-bit codes reach 4096 entries; encoders may add a few more before they send Clear.
        // Beyond that the table would only grow, never be referenced.
        maxEntries = 4096 + 1024
    };

    // Decodes src into dst; produced receives the bytes written. limit is the size of dst
    // (0: no limit). Output that would pass the limit is cut there and decoding stops. Data
    // that ends without end of information is not an error. Throws ErrorCode.
    int decode(unsigned char* dst, std::size_t* produced, const unsigned char* src, std::size_t src_length,
               std::size_t limit);
};

// Encodes src as one LZW strip as libtiff writes it (the decoder above and libtiff read it):
// Clear first, the width growing one code early, Clear again when the table is full, end of
// information last, the final byte padded with zero bits. Appends to out.
void lzw_encode(const unsigned char* src, std::size_t length, std::vector<unsigned char>* out);

} // namespace vemora
