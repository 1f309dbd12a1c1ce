#include "image/tiff/codecs.h"

#include "image/tiff/lzw.h"

#include <libdeflate.h>
#include <lzma.h>
#include <webp/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vemora::nsp_TiffCodecs {

unsigned long long max_expansion(int compression, unsigned long long count)
{
    switch (compression) {
    case kCompressionNone:
        return count;
    case kCompressionLZW:
        // At most one 9-bit code per 9 bits, each a string of at most maxEntries - 257 bytes.
        return (count * 8 / 9 + 1) * (LZW::maxEntries - 257);
    case kCompressionDeflate:
    case kCompressionDeflateOld:
        // Deflate's longest match is 258 bytes for at least 2 bits: about 1032 to 1.
        return count * 1032 + 1032;
    case kCompressionPackBits:
        // Two bytes repeat one byte at most 128 times.
        return (count + 1) / 2 * 128;
    case kCompressionJPEG:
        // An 8 x 8 block of one colour takes a few bits per component: generously 2048 to 1.
        return count * 2048 + 65536;
    case kCompressionLZMA:
        // A repeated match of 273 bytes costs LZMA a few bits: generously 8192 to 1.
        return count * 8192 + 65536;
    case kCompressionZSTD:
        // An RLE block repeats one byte up to 128 KB for a 4-byte block.
        return count * 32768 + 131072;
    case kCompressionWebP:
        // A lossless WebP of one colour is a few dozen bytes whatever its size (up to 16383 x
        // 16383 pixels of 4 bytes).
        return 16383ull * 16383ull * 4ull;
    default:
        return 0;
    }
}

namespace {

// zlib's inflate for what libdeflate will not do: a stream that holds more than the rows.
bool inflate_with_zlib(unsigned char* dst, std::size_t expected, const unsigned char* src, std::size_t length)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return false;
    std::size_t produced = 0;
    bool ok = true;
    // zlib counts in unsigned int: the strip goes in and out in pieces it can count.
    while (produced < expected) {
        if (z.avail_in == 0) {
            if (length == 0)
                break; // the data ended before the rows did
            const std::size_t take = length < UINT_MAX ? length : UINT_MAX;
            z.next_in = const_cast<unsigned char*>(src);
            z.avail_in = static_cast<unsigned int>(take);
            src += take;
            length -= take;
        }
        const std::size_t room = expected - produced < UINT_MAX ? expected - produced : UINT_MAX;
        z.next_out = dst + produced;
        z.avail_out = static_cast<unsigned int>(room);
        const int r = inflate(&z, Z_NO_FLUSH);
        produced += room - z.avail_out;
        if (r == Z_STREAM_END)
            break;
        if (r == Z_OK || (r == Z_BUF_ERROR && z.avail_in == 0))
            continue;
        ok = false; // a damaged stream
        break;
    }
    inflateEnd(&z);
    return ok && produced == expected;
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

} // namespace

bool inflate_strip(unsigned char* dst, std::size_t expected, const unsigned char* src, std::size_t length)
{
    // libdeflate (which libtiff uses too) decodes a whole strip into a buffer of known size
    // about twice as fast as zlib; one decompressor per thread.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    if (!d)
        return inflate_with_zlib(dst, expected, src, length);
    std::size_t actual = 0;
    switch (libdeflate_zlib_decompress(d.get(), src, length, dst, expected, &actual)) {
    case LIBDEFLATE_SUCCESS:
        return actual == expected;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return inflate_with_zlib(dst, expected, src, length);
    default:
        return false;
    }
}

namespace {

// 16 bytes from s to d (both loaded before either is stored).
inline void move16(unsigned char* d, const unsigned char* s)
{
    uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + 8, &b, 8);
}

} // namespace

bool unxz_strip(unsigned char* dst, std::size_t expected, const unsigned char* src, std::size_t length)
{
    uint64_t memlimit = 256u << 20; // a TIFF writer's dictionary is a few megabytes
    std::size_t in_pos = 0, out_pos = 0;
    const lzma_ret r = lzma_stream_buffer_decode(&memlimit, 0, nullptr, src, &in_pos, length, dst, &out_pos, expected);
    return r == LZMA_OK && out_pos == expected;
}

bool unzstd_strip(unsigned char* dst, std::size_t expected, const unsigned char* src, std::size_t length)
{
    // One decompression context a thread, kept from strip to strip: making one for each of the
    // thousands of small strips a file may have costs more than decoding them.
    struct Context {
        ZSTD_DCtx* ctx = ZSTD_createDCtx();
        ~Context() { ZSTD_freeDCtx(ctx); }
    };
    thread_local Context context;
    if (!context.ctx)
        return false;
    const std::size_t n = ZSTD_decompressDCtx(context.ctx, dst, expected, src, length);
    return !ZSTD_isError(n) && n == expected;
}

bool decode_webp_chunk(unsigned char* dst, std::size_t row_bytes, std::size_t rows, const unsigned char* src,
                       std::size_t length, int components)
{
    int width = 0, height = 0;
    if ((components != 3 && components != 4) || !WebPGetInfo(src, length, &width, &height) ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(components) != row_bytes ||
        static_cast<std::size_t>(height) != rows)
        return false;
    const int stride = static_cast<int>(row_bytes);
    return components == 3 ? WebPDecodeRGBInto(src, length, dst, row_bytes * rows, stride) != nullptr
                           : WebPDecodeRGBAInto(src, length, dst, row_bytes * rows, stride) != nullptr;
}

bool unpack_bits(unsigned char* dst, std::size_t expected, const unsigned char* src, std::size_t length)
{
    // A run is at most 128 bytes: with that much room left on both sides it is moved in whole
    // 16-byte pieces, its last piece spilling over bytes the next runs write anyway.
    constexpr std::size_t kLongest = 128;
    std::size_t in = 0, out = 0;
    while (out < expected && in < length) {
        const int n = static_cast<signed char>(src[in++]);
        const bool roomy = expected - out >= kLongest + 16 && length - in >= kLongest + 16;
        if (n >= 0) {
            // n + 1 literal bytes.
            const std::size_t run = static_cast<std::size_t>(n) + 1;
            if (roomy) {
                for (std::size_t k = 0; k < run; k += 16)
                    move16(dst + out + k, src + in + k);
            } else {
                if (run > length - in || run > expected - out)
                    return false;
                std::memcpy(dst + out, src + in, run);
            }
            in += run;
            out += run;
        } else if (n != -128) {
            // The next byte 1 - n times; -128 is a no-op.
            const std::size_t run = static_cast<std::size_t>(1 - n);
            if (in >= length || run > expected - out)
                return false;
            const unsigned char v = src[in++];
            if (roomy) {
                const uint64_t w = 0x0101010101010101ull * v;
                for (std::size_t k = 0; k < run; k += 8)
                    std::memcpy(dst + out + k, &w, 8);
            } else {
                std::memset(dst + out, v, run);
            }
            out += run;
        }
    }
    return out == expected;
}

bool decode_chunk(unsigned char* dst, std::size_t row_bytes, std::size_t rows, const unsigned char* src,
                  std::size_t length, const ChunkCoding& chunk)
{
    const std::size_t expected = row_bytes * rows;
    switch (chunk.compression) {
    case kCompressionLZW: {
        std::size_t produced = 0;
        try {
            LZW().decode(dst, &produced, src, length, expected);
        } catch (const LZW::ErrorCode&) {
            return false;
        }
        return produced == expected;
    }
    case kCompressionDeflate:
    case kCompressionDeflateOld:
        return inflate_strip(dst, expected, src, length);
    case kCompressionPackBits:
        return unpack_bits(dst, expected, src, length);
    case kCompressionLZMA:
        return unxz_strip(dst, expected, src, length);
    case kCompressionZSTD:
        return unzstd_strip(dst, expected, src, length);
    case kCompressionWebP:
        return decode_webp_chunk(dst, row_bytes, rows, src, length, chunk.components);
    case kCompressionJPEG:
        return decode_jpeg_chunk(dst, row_bytes, rows, src, length, chunk.tables, chunk.tables_length,
                                 chunk.photometric, chunk.components);
    default:
        return false;
    }
}

bool reverses_fill_order(int compression)
{
    return compression != kCompressionJPEG;
}

void reverse_bits(unsigned char* data, std::size_t length)
{
    static const auto table = [] {
        std::array<unsigned char, 256> t{};
        for (int v = 0; v < 256; ++v) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                r |= ((v >> b) & 1) << (7 - b);
            t[static_cast<std::size_t>(v)] = static_cast<unsigned char>(r);
        }
        return t;
    }();
    for (std::size_t i = 0; i < length; ++i)
        data[i] = table[data[i]];
}

} // namespace vemora::nsp_TiffCodecs
