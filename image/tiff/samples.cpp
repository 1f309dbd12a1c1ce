/*
 * Turns stored TIFF sample rows into the image's 8- or 16-bit samples, after the byte swapping and
 * predictor steps that must come first. decoded_bytes and needs_unpack sort a Kind into what is
 * read, and how wide it comes out. swap_samples puts whole-byte samples into host order, and
 * accumulate_wide and undo_float_predictor undo differencing in place. unpack_row then scales,
 * clips or looks up each sample, reading multi-byte values in host order, so the swap must already
 * have run. ycbcr_to_rgb expands subsampled data units, whose size ycbcr_bytes gives, into 8-bit
 * RGB.
 */
#include "image/tiff/samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vemora::nsp_TiffSamples {

namespace {

bool host_little()
{
    // The lowest-addressed byte of a 16-bit 1 is 1 only on a little-endian host.
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// An integer of `Bits` bits scaled to 16 bits, rounded to the nearest step (a constant divisor:
// the compiler multiplies instead of dividing).
template <int Bits>
uint16_t to16(uint64_t v)
{
    constexpr uint64_t max = (uint64_t{1} << Bits) - 1;
    // Adds half the divisor before dividing, to round. For Bits 10 (max 1023): v 1 gives 66046 /
    // 1023 = 64, and v 1023 gives 65535. With 32 bits the product stays below 2^48, so it fits in
    // 64 bits.
    return static_cast<uint16_t>((v * 65535 + max / 2) / max);
}

uint16_t clip16(double v)
{
    // Zero, negatives and NaN all fail v > 0 and come out 0.
    if (!(v > 0)) // NaN too
        return 0;
    if (v >= 1)
        return 65535;
    // lround rounds halves away from zero: 0.5 gives 32767.5, then 32768.
    return static_cast<uint16_t>(std::lround(v * 65535));
}

// IEEE half precision.
double half_value(uint16_t h)
{
    const int sign = h >> 15, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    double v;
    // Exponent 0 is subnormal, mantissa * 2^-24. Otherwise the value is (1 + mantissa/1024) *
    // 2^(exponent-15), so 0x3C00 (exponent 15, mantissa 0) is 1024 * 2^-10 = 1.0.
    if (exponent == 0)
        v = std::ldexp(mantissa, -24);
    else if (exponent == 31)
        v = mantissa ? NAN : INFINITY;
    else
        v = std::ldexp(mantissa + 1024, exponent - 25);
    return sign ? -v : v;
}

// The 24-bit floating point of TIFF writers (Adobe's): sign, 7 exponent bits (bias 63), 16
// mantissa bits.
double float24_value(uint32_t f)
{
    const int sign = (f >> 23) & 1, exponent = (f >> 16) & 0x7F;
    const uint32_t mantissa = f & 0xFFFF;
    double v;
    // Same layout as half precision with 16 mantissa bits: exponent 63 and mantissa 0 give 65536 *
    // 2^-16 = 1.0, and exponent 0 is subnormal at 2^-62 scale.
    if (exponent == 0)
        v = std::ldexp(static_cast<double>(mantissa), -62 - 16);
    else if (exponent == 127)
        v = mantissa ? NAN : INFINITY;
    else
        v = std::ldexp(static_cast<double>(mantissa + 65536), exponent - 63 - 16);
    return sign ? -v : v;
}

} // namespace

int decoded_bytes(const Kind& k)
{
    // Palette indices come out as 16-bit RGB, so a readable palette kind always decodes to 2
    // bytes.
    if (k.palette)
        return k.format == kFormatUnsigned && (k.bits == 1 || k.bits == 2 || k.bits == 4 || k.bits == 8) ? 2 : 0;
    if (k.format == kFormatFloat)
        return k.bits == 16 || k.bits == 24 || k.bits == 32 || k.bits == 64 ? 2 : 0;
    // Signed integers are not read.
    if (k.format != kFormatUnsigned)
        return 0;
    switch (k.bits) {
    case 1:
    case 2:
    case 4:
    case 8:
        return 1;
    case 10:
    case 12:
    case 14:
    case 16:
    case 24:
    case 32:
        return 2;
    default:
        return 0;
    }
}

bool needs_unpack(const Kind& k)
{
    // 8- and 16-bit unsigned non-palette rows are used as stored (after any swap); every other
    // kind goes through unpack_row.
    return k.palette || k.format != kFormatUnsigned || (k.bits != 8 && k.bits != 16);
}

std::size_t stored_row_bytes(const Kind& k, uint64_t samples)
{
    // Rounds bits up to bytes in 64 bits: 10 samples of 12 bits are 120 bits, 15 bytes, and 3
    // one-bit samples take 1 byte.
    return static_cast<std::size_t>((samples * static_cast<uint64_t>(k.bits) + 7) / 8);
}

int whole_bytes(const Kind& k)
{
    return k.bits % 8 == 0 ? k.bits / 8 : 0;
}

namespace {

// Whole words through the compiler's byte swap: the loop is vectorised (ten times the speed of
// reversing each sample's bytes, which is what a 16-bit big-endian file costs on every band).
template <class Word, Word (*Swap)(Word)>
void swap_words(unsigned char* buffer, std::size_t length)
{
    // Trailing bytes shorter than a Word are left as they are.
    for (std::size_t i = 0; i + sizeof(Word) <= length; i += sizeof(Word)) {
        Word v;
        std::memcpy(&v, buffer + i, sizeof v);
        v = Swap(v);
        std::memcpy(buffer + i, &v, sizeof v);
    }
}

uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t swap64(uint64_t v) { return __builtin_bswap64(v); }

} // namespace

void swap_samples(unsigned char* buffer, std::size_t length, int n)
{
    switch (n) {
    case 2:
        swap_words<uint16_t, swap16>(buffer, length);
        return;
    case 4:
        swap_words<uint32_t, swap32>(buffer, length);
        return;
    case 8:
        swap_words<uint64_t, swap64>(buffer, length);
        return;
    default:
        // A width of 0 or 1 has nothing to swap. Widths of 3, 5, 6 and 7 reverse each sample's
        // bytes one by one, e.g. 24-bit samples.
        if (n < 2)
            return;
        for (std::size_t i = 0; i + static_cast<std::size_t>(n) <= length; i += static_cast<std::size_t>(n))
            std::reverse(buffer + i, buffer + i + n);
    }
}

void accumulate_wide(unsigned char* buffer, std::size_t rows, std::size_t row_bytes, int spp, int bytes)
{
    // Integer sums of whole words, as TIFF defines the predictor (also over floating-point
    // words, which libtiff reads the same way).
    auto run = [&](auto word) {
        using Word = decltype(word);
        // Each word adds the word one pixel earlier, wrapping modulo 2^bits, and the first pixel
        // of a row stays as stored. With 3 samples of 4 bytes the stride is 12.
        const std::size_t stride = sizeof(Word) * static_cast<std::size_t>(spp);
        for (std::size_t r = 0; r < rows; ++r) {
            unsigned char* row = buffer + r * row_bytes;
            for (std::size_t i = stride; i + sizeof(Word) <= row_bytes; i += sizeof(Word)) {
                Word a, b;
                std::memcpy(&a, row + i, sizeof a);
                std::memcpy(&b, row + i - stride, sizeof b);
                a = static_cast<Word>(a + b);
                std::memcpy(row + i, &a, sizeof a);
            }
        }
    };
    // Any width other than 8 is summed as 4-byte words.
    if (bytes == 8)
        run(uint64_t{});
    else
        run(uint32_t{});
}

void undo_float_predictor(unsigned char* buffer, std::size_t rows, std::size_t samples, int bytes, int spp,
                          std::vector<unsigned char>* scratch)
{
    // Rows are packed back to back, samples * bytes apart, with no padding.
    const std::size_t row_bytes = samples * static_cast<std::size_t>(bytes);
    const std::size_t step = static_cast<std::size_t>(spp);
    const bool little = host_little();
    // The reorder reads the byte planes while it overwrites the same row, so each row is first
    // copied here.
    scratch->resize(row_bytes);
    for (std::size_t r = 0; r < rows; ++r) {
        unsigned char* row = buffer + r * row_bytes;
        // Byte differences along the row, samples_per_pixel apart, then the bytes of each
        // sample gathered from the row's byte planes (most significant plane first).
        for (std::size_t i = step; i < row_bytes; ++i)
            row[i] = static_cast<unsigned char>(row[i] + row[i - step]);
        std::memcpy(scratch->data(), row, row_bytes);
        const unsigned char* t = scratch->data();
        // Plane b of sample s sits at b * samples + s, plane 0 holding the most significant bytes.
        // On a little-endian host, output byte 0 (least significant) comes from plane bytes-1.
        for (std::size_t s = 0; s < samples; ++s)
            for (int b = 0; b < bytes; ++b)
                row[s * static_cast<std::size_t>(bytes) + static_cast<std::size_t>(b)] =
                    t[static_cast<std::size_t>(little ? bytes - b - 1 : b) * samples + s];
    }
}

void unpack_row(unsigned char* dst, const unsigned char* src, std::size_t samples, const Kind& k,
                const std::vector<uint16_t>& palette, int samples_per_pixel)
{
    // Index i counts 16-bit samples, written in host order.
    auto put16 = [&](std::size_t i, uint16_t v) { std::memcpy(dst + 2 * i, &v, 2); };
    // Samples narrower than a byte, or of 10, 12 and 14 bits: a bit string, most significant
    // bit first.
    auto bits_at = [&](std::size_t i) -> uint32_t {
        // Bit offsets are 64-bit. A 12-bit sample 1 starts at bit 12: byte 1, fifth bit from the
        // top.
        uint64_t bit = static_cast<uint64_t>(i) * static_cast<uint64_t>(k.bits);
        uint32_t v = 0;
        for (int n = 0; n < k.bits; ++n, ++bit)
            v = v << 1 | ((src[bit >> 3] >> (7 - (bit & 7))) & 1u);
        return v;
    };
    if (k.palette) {
        // The index is a pixel's first sample; extra samples after it are dropped.
        const std::size_t entries = std::size_t{1} << k.bits, step = static_cast<std::size_t>(samples_per_pixel);
        // Samples beyond the last whole pixel are ignored. Each pixel writes three 16-bit samples.
        for (std::size_t i = 0; i < samples / step; ++i) {
            const uint32_t index = k.bits == 8 ? src[i * step] : bits_at(i * step);
            for (std::size_t c = 0; c < 3; ++c)
                put16(3 * i + c, palette[c * entries + index]);
        }
        return;
    }
    if (k.format == kFormatFloat) {
        for (std::size_t i = 0; i < samples; ++i) {
            double v;
            if (k.bits == 64) {
                std::memcpy(&v, src + 8 * i, 8);
            } else if (k.bits == 32) {
                float f;
                std::memcpy(&f, src + 4 * i, 4);
                v = f;
            } else if (k.bits == 16) {
                uint16_t h;
                std::memcpy(&h, src + 2 * i, 2);
                v = half_value(h);
            } else {
                const unsigned char* p = src + 3 * i;
                // Three bytes already in host order, assembled with the most significant byte as
                // the high bits.
                const uint32_t f = host_little() ? (p[2] << 16 | p[1] << 8 | p[0]) : (p[0] << 16 | p[1] << 8 | p[2]);
                v = float24_value(f);
            }
            put16(i, clip16(v));
        }
        return;
    }
    switch (k.bits) {
    case 1:
    case 2:
    case 4: {
        // Replicates the value across 8 bits: 1 bit scales by 255, 2 by 85 and 4 by 17, so 15
        // becomes 255.
        const unsigned scale = 255u / ((1u << k.bits) - 1);
        for (std::size_t i = 0; i < samples; ++i)
            dst[i] = static_cast<unsigned char>(bits_at(i) * scale);
        return;
    }
    case 24:
        for (std::size_t i = 0; i < samples; ++i) {
            const unsigned char* p = src + 3 * i;
            const uint32_t v = host_little() ? (p[2] << 16 | p[1] << 8 | p[0]) : (p[0] << 16 | p[1] << 8 | p[2]);
            put16(i, to16<24>(v));
        }
        return;
    case 32:
        for (std::size_t i = 0; i < samples; ++i) {
            uint32_t v;
            std::memcpy(&v, src + 4 * i, 4);
            put16(i, to16<32>(v));
        }
        return;
    case 10:
        for (std::size_t i = 0; i < samples; ++i)
            put16(i, to16<10>(bits_at(i)));
        return;
    case 12:
        for (std::size_t i = 0; i < samples; ++i)
            put16(i, to16<12>(bits_at(i)));
        return;
    // Any width not matched above is read as 14 bits.
    default: // 14
        for (std::size_t i = 0; i < samples; ++i)
            put16(i, to16<14>(bits_at(i)));
        return;
    }
}

std::size_t ycbcr_bytes(const YCbCr& y, uint64_t rows, uint64_t width)
{
    // Partial units at the bottom and right edges still count whole. For h = v = 2, 3 rows of 5
    // pixels are 2 * 3 units of 6 bytes, 36 bytes.
    const uint64_t units_down = (rows + static_cast<uint64_t>(y.v) - 1) / static_cast<uint64_t>(y.v);
    const uint64_t units_across = (width + static_cast<uint64_t>(y.h) - 1) / static_cast<uint64_t>(y.h);
    return static_cast<std::size_t>(units_down * units_across * static_cast<uint64_t>(y.h * y.v + 2));
}

void ycbcr_to_rgb(unsigned char* dst, std::size_t dst_row, const unsigned char* src, std::size_t rows,
                  std::size_t width, const YCbCr& y)
{
    const std::size_t h = static_cast<std::size_t>(y.h), v = static_cast<std::size_t>(y.v);
    // A unit is h*v luma samples in row order, then Cb, then Cr.
    const std::size_t unit = h * v + 2, across = (width + h - 1) / h;
    const double* r = y.reference;
    // Each sample mapped to its range first (Y to 0..255, Cb and Cr to -127..127), as TIFF 6.0
    // describes ReferenceBlackWhite; then the inverse of the luma equation.
    const double ys = (r[1] - r[0]) != 0 ? 255.0 / (r[1] - r[0]) : 1.0;
    const double bs = (r[3] - r[2]) != 0 ? 127.0 / (r[3] - r[2]) : 1.0;
    const double cs = (r[5] - r[4]) != 0 ? 127.0 / (r[5] - r[4]) : 1.0;
    // A zero LumaGreen is replaced by 1 for the division in the green equation.
    const double lr = y.luma[0], lg = y.luma[1] != 0 ? y.luma[1] : 1.0, lb = y.luma[2];
    auto clamp8 = [](double x) {
        // Rounds to the nearest integer and clamps to 0..255.
        return static_cast<unsigned char>(x <= 0 ? 0 : x >= 255 ? 255 : static_cast<int>(std::lround(x)));
    };
    // Loops stop at rows and width, so luma samples of edge units past the image are skipped.
    for (std::size_t uy = 0; uy * v < rows; ++uy)
        for (std::size_t ux = 0; ux < across; ++ux) {
            const unsigned char* u = src + (uy * across + ux) * unit;
            // One Cb and one Cr serve every pixel of the unit.
            const double cb = (u[h * v] - r[2]) * bs, cr = (u[h * v + 1] - r[4]) * cs;
            for (std::size_t j = 0; j < v && uy * v + j < rows; ++j)
                for (std::size_t i = 0; i < h && ux * h + i < width; ++i) {
                    const double luma = (u[j * h + i] - r[0]) * ys;
                    // With the default LumaRed 0.299 the Cr factor is 1.402, and with LumaBlue
                    // 0.114 the Cb factor is 1.772.
                    const double red = luma + cr * (2 - 2 * lr), blue = luma + cb * (2 - 2 * lb);
                    // Solves Y = LumaRed*R + LumaGreen*G + LumaBlue*B for G.
                    const double green = (luma - lb * blue - lr * red) / lg;
                    unsigned char* d = dst + (uy * v + j) * dst_row + (ux * h + i) * 3;
                    d[0] = clamp8(red);
                    d[1] = clamp8(green);
                    d[2] = clamp8(blue);
                }
        }
}

} // namespace vemora::nsp_TiffSamples
