#include "image/tiff/samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vemora::nsp_TiffSamples {

namespace {

bool host_little()
{
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// An integer of `bits` bits scaled to 16 bits, rounded to the nearest step.
uint16_t to16(uint64_t v, int bits)
{
    const uint64_t max = (uint64_t{1} << bits) - 1;
    return static_cast<uint16_t>((v * 65535 + max / 2) / max);
}

uint16_t clip16(double v)
{
    if (!(v > 0)) // NaN too
        return 0;
    if (v >= 1)
        return 65535;
    return static_cast<uint16_t>(std::lround(v * 65535));
}

// IEEE half precision.
double half_value(uint16_t h)
{
    const int sign = h >> 15, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    double v;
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
    if (k.palette)
        return k.format == kFormatUnsigned && (k.bits == 1 || k.bits == 2 || k.bits == 4 || k.bits == 8) ? 2 : 0;
    if (k.format == kFormatFloat)
        return k.bits == 16 || k.bits == 24 || k.bits == 32 ? 2 : 0;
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
    return k.palette || k.format != kFormatUnsigned || (k.bits != 8 && k.bits != 16);
}

std::size_t stored_row_bytes(const Kind& k, uint64_t samples)
{
    return static_cast<std::size_t>((samples * static_cast<uint64_t>(k.bits) + 7) / 8);
}

int whole_bytes(const Kind& k)
{
    return k.bits % 8 == 0 ? k.bits / 8 : 0;
}

void swap_samples(unsigned char* buffer, std::size_t length, int n)
{
    if (n < 2)
        return;
    for (std::size_t i = 0; i + static_cast<std::size_t>(n) <= length; i += static_cast<std::size_t>(n))
        std::reverse(buffer + i, buffer + i + n);
}

void accumulate32(unsigned char* buffer, std::size_t rows, std::size_t row_bytes, int spp)
{
    const std::size_t stride = 4 * static_cast<std::size_t>(spp);
    for (std::size_t r = 0; r < rows; ++r) {
        unsigned char* row = buffer + r * row_bytes;
        for (std::size_t i = stride; i + 4 <= row_bytes; i += 4) {
            uint32_t a, b;
            std::memcpy(&a, row + i, 4);
            std::memcpy(&b, row + i - stride, 4);
            a += b;
            std::memcpy(row + i, &a, 4);
        }
    }
}

void undo_float_predictor(unsigned char* buffer, std::size_t rows, std::size_t samples, int bytes, int spp,
                          std::vector<unsigned char>* scratch)
{
    const std::size_t row_bytes = samples * static_cast<std::size_t>(bytes);
    const std::size_t step = static_cast<std::size_t>(spp);
    const bool little = host_little();
    scratch->resize(row_bytes);
    for (std::size_t r = 0; r < rows; ++r) {
        unsigned char* row = buffer + r * row_bytes;
        // Byte differences along the row, samples_per_pixel apart, then the bytes of each
        // sample gathered from the row's byte planes (most significant plane first).
        for (std::size_t i = step; i < row_bytes; ++i)
            row[i] = static_cast<unsigned char>(row[i] + row[i - step]);
        std::memcpy(scratch->data(), row, row_bytes);
        const unsigned char* t = scratch->data();
        for (std::size_t s = 0; s < samples; ++s)
            for (int b = 0; b < bytes; ++b)
                row[s * static_cast<std::size_t>(bytes) + static_cast<std::size_t>(b)] =
                    t[static_cast<std::size_t>(little ? bytes - b - 1 : b) * samples + s];
    }
}

void unpack_row(unsigned char* dst, const unsigned char* src, std::size_t samples, const Kind& k,
                const std::vector<uint16_t>& palette)
{
    auto put16 = [&](std::size_t i, uint16_t v) { std::memcpy(dst + 2 * i, &v, 2); };
    // Samples narrower than a byte, or of 10, 12 and 14 bits: a bit string, most significant
    // bit first.
    auto bits_at = [&](std::size_t i) -> uint32_t {
        uint64_t bit = static_cast<uint64_t>(i) * static_cast<uint64_t>(k.bits);
        uint32_t v = 0;
        for (int n = 0; n < k.bits; ++n, ++bit)
            v = v << 1 | ((src[bit >> 3] >> (7 - (bit & 7))) & 1u);
        return v;
    };
    if (k.palette) {
        const std::size_t entries = std::size_t{1} << k.bits;
        for (std::size_t i = 0; i < samples; ++i) {
            const uint32_t index = k.bits == 8 ? src[i] : bits_at(i);
            for (std::size_t c = 0; c < 3; ++c)
                put16(3 * i + c, palette[c * entries + index]);
        }
        return;
    }
    if (k.format == kFormatFloat) {
        for (std::size_t i = 0; i < samples; ++i) {
            double v;
            if (k.bits == 32) {
                float f;
                std::memcpy(&f, src + 4 * i, 4);
                v = f;
            } else if (k.bits == 16) {
                uint16_t h;
                std::memcpy(&h, src + 2 * i, 2);
                v = half_value(h);
            } else {
                const unsigned char* p = src + 3 * i;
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
        const unsigned scale = 255u / ((1u << k.bits) - 1);
        for (std::size_t i = 0; i < samples; ++i)
            dst[i] = static_cast<unsigned char>(bits_at(i) * scale);
        return;
    }
    case 24:
        for (std::size_t i = 0; i < samples; ++i) {
            const unsigned char* p = src + 3 * i;
            const uint32_t v = host_little() ? (p[2] << 16 | p[1] << 8 | p[0]) : (p[0] << 16 | p[1] << 8 | p[2]);
            put16(i, to16(v, 24));
        }
        return;
    case 32:
        for (std::size_t i = 0; i < samples; ++i) {
            uint32_t v;
            std::memcpy(&v, src + 4 * i, 4);
            put16(i, to16(v, 32));
        }
        return;
    default: // 10, 12, 14
        for (std::size_t i = 0; i < samples; ++i)
            put16(i, to16(bits_at(i), k.bits));
        return;
    }
}

} // namespace vemora::nsp_TiffSamples
