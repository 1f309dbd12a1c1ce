#pragma once
// The strip codecs of TIFF: LZW (through lzw.h), Deflate (compression 8, and 32946 of older
// writers), PackBits (32773), JPEG (7), LZMA, Zstandard and WebP, and the one dispatch by
// compression code that the reader calls. Each decodes exactly `expected` bytes or fails; neither reads beyond `src`
// nor writes beyond `dst`.
#include <cstddef>

namespace vemora::nsp_TiffCodecs {

// Compression codes of the TIFF 6.0 specification and its Deflate supplement.
constexpr int kCompressionNone = 1;
constexpr int kCompressionLZW = 5;
constexpr int kCompressionJPEG = 7;
constexpr int kCompressionDeflate = 8;
constexpr int kCompressionDeflateOld = 32946;
constexpr int kCompressionPackBits = 32773;
// Compressions of later writers: LZMA (xz streams), Zstandard and WebP (8-bit RGB or RGBA).
constexpr int kCompressionLZMA = 34925;
constexpr int kCompressionZSTD = 50000;
constexpr int kCompressionWebP = 50001;

// The most bytes a strip of `count` bytes can expand to under the compression: what lets the
// reader refuse a strip table that claims more before it allocates the image.
unsigned long long max_expansion(int compression, unsigned long long count);

// Deflate through libdeflate (zlib for a stream longer than the rows); true when exactly
// `expected` bytes came out.
bool inflate_strip(unsigned char* dst, std::size_t expected, const unsigned char* src, std::size_t length);
// LZMA (an xz stream, through liblzma) and Zstandard (through libzstd); true when exactly
// `expected` bytes came out.
bool unxz_strip(unsigned char* dst, std::size_t expected, const unsigned char* src, std::size_t length);
bool unzstd_strip(unsigned char* dst, std::size_t expected, const unsigned char* src, std::size_t length);
// A WebP chunk (through libwebp) of exactly `rows` rows of `row_bytes` bytes, `components` 3
// (RGB) or 4 (RGBA) a pixel.
bool decode_webp_chunk(unsigned char* dst, std::size_t row_bytes, std::size_t rows, const unsigned char* src,
                       std::size_t length, int components);
// Apple's PackBits run-length code, as TIFF 6.0 section 9 defines it.
bool unpack_bits(unsigned char* dst, std::size_t expected, const unsigned char* src, std::size_t length);
// A JPEG strip or tile (8-bit samples) through libjpeg, with the JPEGTables tag's tables when
// there are any, in the colour space of the TIFF photometric (YCbCr comes out as RGB): `rows`
// rows of `row_bytes` bytes, each cut from the chunk's wider row where tiles are padded.
bool decode_jpeg_chunk(unsigned char* dst, std::size_t row_bytes, std::size_t rows, const unsigned char* src,
                       std::size_t length, const unsigned char* tables, std::size_t tables_length, int photometric,
                       int components);

// One compressed strip or tile of `rows` rows of `row_bytes` bytes under `compression` (none
// of the codes above decodes nothing and fails): true when it decoded to exactly those rows.
// JPEG takes the JPEGTables bytes and the photometric of its chunk (1, grey, for one plane of a
// planar image); JPEG and WebP take the samples of a pixel in the chunk.
struct ChunkCoding {
    int compression = kCompressionNone;
    int photometric = 1;
    int components = 1;
    const unsigned char* tables = nullptr;
    std::size_t tables_length = 0;
};
bool decode_chunk(unsigned char* dst, std::size_t row_bytes, std::size_t rows, const unsigned char* src,
                  std::size_t length, const ChunkCoding& chunk);

// Whether the bytes of a chunk stored with FillOrder 2 (the bits of each byte from the least
// significant) are reversed before they are decoded: every compression but JPEG, which codes
// bytes of its own (as libtiff reads them).
bool reverses_fill_order(int compression);
// The bits of every byte in reverse order.
void reverse_bits(unsigned char* data, std::size_t length);

} // namespace vemora::nsp_TiffCodecs
