// Stored rows into the image's rows: byte order, the horizontal predictor of 8- and 16-bit
// samples, WhiteIsZero, DotRange, planes interleaved into pixels, RGB padded to four bytes.
#include "image/tiff/tiff_rows.h"
#include "image/tiff/tiff_detail.h"
#include "image/tiff/samples.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vemora {

using nsp_TiffDetail::host_is_little_endian;

namespace {

template <int Spp>
void accumulate8(unsigned char* row, std::size_t width)
{
    // Starts at pixel 1 and adds the same sample of the previous pixel, which has already been
    // accumulated, so each sample becomes a running sum mod 256; for Spp 1, bytes 10,5,3 become
    // 10,15,18.
    for (std::size_t i = Spp; i < width * Spp; i += Spp)
        for (int k = 0; k < Spp; ++k)
            row[i + k] = static_cast<unsigned char>(row[i + k] + row[i + k - Spp]);
}

template <int Spp>
void accumulate16(unsigned char* row, std::size_t width)
{
    // Samples are read through memcpy, so they must already be in host order (byteorder_to_host)
    // but need no alignment. prev carries the accumulated previous pixel, and sums wrap mod 65536.
    uint16_t prev[Spp];
    std::memcpy(prev, row, sizeof prev);
    for (std::size_t i = 1; i < width; ++i) {
        uint16_t cur[Spp];
        unsigned char* p = row + i * 2 * Spp;
        std::memcpy(cur, p, sizeof cur);
        for (int k = 0; k < Spp; ++k)
            prev[k] = cur[k] = static_cast<uint16_t>(cur[k] + prev[k]);
        std::memcpy(p, cur, sizeof cur);
    }
}

// One sample into sample position `plane` of every pixel.
void spread_plane(unsigned char* dst, const unsigned char* src, const dxTIFF::ScanLineInfo& info, int plane)
{
    // The destination starts at byte plane*bpc and steps by dst_bytes_per_pixel. Any bpc other
    // than 1 is handled as 2 bytes a sample.
    const int bpc = info.bytes_per_channel, bpp = info.dst_bytes_per_pixel;
    unsigned char* d = dst + plane * bpc;
    if (bpc == 1) {
        for (uint32_t x = 0; x < info.width; ++x, d += bpp)
            *d = src[x];
    } else {
        for (uint32_t x = 0; x < info.width; ++x, d += bpp, src += 2)
            std::memcpy(d, src, 2);
    }
}

// Three-byte RGB pixels to four bytes, the fourth 255: one unaligned 32-bit load a pixel (the
// last pixel by bytes, so nothing past the row is read).
void pad_rgb8(unsigned char* dst, const unsigned char* src, std::size_t width)
{
    // Without this, width - 1 below would wrap around for a width of 0.
    if (width == 0)
        return;
    // The fourth byte in memory is the high byte of a little-endian word and the low byte of a
    // big-endian one. The loaded word's fourth byte belongs to the next source pixel, and the OR
    // forces it to 255.
    const uint32_t fill = host_is_little_endian() ? 0xFF000000u : 0x000000FFu;
    // Stops before the last pixel, because a 4-byte load at 3*x would read one byte past the row
    // there.
    for (std::size_t x = 0; x + 1 < width; ++x) {
        uint32_t v;
        std::memcpy(&v, src + 3 * x, 4);
        v |= fill;
        std::memcpy(dst + 4 * x, &v, 4);
    }
    std::memcpy(dst + 4 * (width - 1), src + 3 * (width - 1), 3);
    dst[4 * (width - 1) + 3] = 0xFF;
}

// The samples of `planes` planes (each one sample a pixel) into chunky pixels of `step` samples,
// the samples after the planes (padding) set to `fill`; Sample is uint8_t or uint16_t in host
// order. Three or four 8-bit planes into four bytes a pixel go sixteen pixels at a time in SSE2
// lanes (every x86-64).
template <class Sample, int Planes, int Step>
void interleave(unsigned char* dst, const unsigned char* const* src, std::size_t width, Sample fill)
{
    // x is shared, so the scalar loop finishes whatever the SSE2 loop left.
    std::size_t x = 0;
#ifdef __SSE2__
    if constexpr (sizeof(Sample) == 1 && Step == 4) {
        const __m128i pad = _mm_set1_epi8(static_cast<char>(fill));
        for (; x + 16 <= width; x += 16) {
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[0] + x));
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[1] + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[2] + x));
            // With three planes the fourth lane is the fill, so no fourth plane is read.
            const __m128i a = Planes == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[Planes - 1] + x)) : pad;
            // The byte unpacks pair r with g and b with a for pixels 0-7 (lo) and 8-15 (hi). The
            // 16-bit unpacks then join those pairs into r,g,b,a pixels, four to a store.
            const __m128i rg0 = _mm_unpacklo_epi8(r, g), rg1 = _mm_unpackhi_epi8(r, g);
            const __m128i ba0 = _mm_unpacklo_epi8(b, a), ba1 = _mm_unpackhi_epi8(b, a);
            __m128i* d = reinterpret_cast<__m128i*>(dst + 4 * x);
            _mm_storeu_si128(d, _mm_unpacklo_epi16(rg0, ba0));
            _mm_storeu_si128(d + 1, _mm_unpackhi_epi16(rg0, ba0));
            _mm_storeu_si128(d + 2, _mm_unpacklo_epi16(rg1, ba1));
            _mm_storeu_si128(d + 3, _mm_unpackhi_epi16(rg1, ba1));
        }
    }
#endif
    // Takes the width % 16 tail, or every pixel for 16-bit samples, for Step 3 and on builds
    // without SSE2.
    for (; x < width; ++x) {
        Sample px[Step];
        for (int k = 0; k < Planes; ++k)
            std::memcpy(&px[k], src[k] + x * sizeof(Sample), sizeof(Sample));
        for (int k = Planes; k < Step; ++k)
            px[k] = fill;
        // sizeof px is Step*sizeof(Sample), one destination pixel.
        std::memcpy(dst + x * sizeof px, px, sizeof px);
    }
}

// A DotRange maps every value to itself when it is the full range, and so does a range the file
// got wrong (its high end not above its low end).
bool dot_range_identity(const dxTIFF::DotRange& r, long full)
{
    // The case high <= low also keeps map in scanlineCMYK from dividing by zero. For example, low
    // 10 and high 10 maps everything to itself.
    return r.high <= r.low || (r.low == 0 && r.high == full);
}

// Whether every sample keeps its value (no WhiteIsZero inversion, no DotRange mapping).
bool samples_kept(const dxTIFF::ScanLineInfo& info)
{
    // Only WhiteIsZero (0) and Separated (5) can change values. Separated with an empty dot_ranges
    // list counts as kept.
    switch (info.photometric) {
    case 0: // WhiteIsZero is inverted
        return false;
    case 5: {
        const long full = info.bytes_per_channel == 1 ? 255 : 65535;
        for (const dxTIFF::DotRange& r : info.dot_ranges)
            if (!dot_range_identity(r, full))
                return false;
        return true;
    }
    default:
        return true;
    }
}

} // namespace

namespace nsp_TiffRows {

bool row_is_copy(const dxTIFF::ScanLineInfo& info)
{
    // Equal pixel sizes mean no padding byte is added.
    return info.dst_bytes_per_pixel == info.bytes_per_pixel && samples_kept(info);
}

Interleave interleave_for(const dxTIFF::ScanLineInfo& info)
{
    // Planar input whose samples are inverted or DotRange-mapped gets null, and goes through
    // convert_row plane by plane.
    if (!info.planar || !samples_kept(info))
        return nullptr;
    // Samples in a destination pixel; for example, 4 destination bytes with 1-byte channels give
    // 4.
    const int step = info.dst_bytes_per_pixel / info.bytes_per_channel;
    const auto key = std::make_tuple(info.bytes_per_channel, info.channels, step);
    if (key == std::make_tuple(1, 3, 3))
        return [](unsigned char* d, const unsigned char* const* s, std::size_t w) { interleave<uint8_t, 3, 3>(d, s, w, 0); };
    // The padding sample is 0xFF, as in pad_rgb8. Where Planes equals Step, the fill is never
    // written.
    if (key == std::make_tuple(1, 3, 4))
        return [](unsigned char* d, const unsigned char* const* s, std::size_t w) { interleave<uint8_t, 3, 4>(d, s, w, 0xFF); };
    if (key == std::make_tuple(1, 4, 4))
        return [](unsigned char* d, const unsigned char* const* s, std::size_t w) { interleave<uint8_t, 4, 4>(d, s, w, 0); };
    if (key == std::make_tuple(2, 3, 3))
        return [](unsigned char* d, const unsigned char* const* s, std::size_t w) { interleave<uint16_t, 3, 3>(d, s, w, 0); };
    if (key == std::make_tuple(2, 4, 4))
        return [](unsigned char* d, const unsigned char* const* s, std::size_t w) { interleave<uint16_t, 4, 4>(d, s, w, 0); };
    return nullptr;
}

} // namespace nsp_TiffRows

void dxTIFF::convert_row(unsigned char* dst, const unsigned char* src, const ScanLineInfo& info, int plane)
{
    // WhiteIsZero inverts, BlackIsZero copies, and Separated applies DotRange. Every other value
    // is copied or padded.
    switch (info.photometric) {
    case 0:
        scanlineBnW(dst, src, info, plane, true);
        break;
    case 1:
        scanlineBnW(dst, src, info, plane, false);
        break;
    case 5:
        scanlineCMYK(dst, src, info, plane);
        break;
    default:
        scanlineRGBLAB(dst, src, info, plane);
        break;
    }
}

void dxTIFF::byteorder_to_host(unsigned char* buffer, std::size_t length, int sample_size, Byteorder_type order)
{
    // Returns when the file's order matches the host: orderII against a little-endian host, or the
    // other order against a big-endian one. One-byte samples, and any size other than 2 or 4, are
    // never swapped.
    if ((order == orderII) == host_is_little_endian())
        return;
    if (sample_size == 2 || sample_size == 4)
        nsp_TiffSamples::swap_samples(buffer, length, sample_size);
}

void dxTIFF::predict_accumulate(unsigned char* buffer, uint32_t width, std::size_t length, int bytes_per_sample,
                                int samples_per_pixel)
{
    // e is the bytes in a pixel and f the bytes in a row.
    const std::size_t e = static_cast<std::size_t>(bytes_per_sample) * samples_per_pixel;
    const std::size_t f = e * width;
    // f == 0 returns here, keeping the division below from dividing by zero. Only 8- and 16-bit
    // samples are accumulated.
    if (f == 0 || (bytes_per_sample != 1 && bytes_per_sample != 2))
        return;
    // A trailing partial row in the buffer is left as it is.
    const std::size_t rows = length / f;
    for (std::size_t r = 0; r < rows; ++r) {
        unsigned char* row = buffer + r * f;
        if (bytes_per_sample == 1) {
            switch (samples_per_pixel) {
            case 1: accumulate8<1>(row, width); break;
            case 3: accumulate8<3>(row, width); break;
            case 4: accumulate8<4>(row, width); break;
            default:
                // Byte by byte, each sample adds the one e bytes back; for 2 samples a pixel, i
                // starts at 2.
                for (std::size_t i = e; i < f; ++i)
                    row[i] = static_cast<unsigned char>(row[i] + row[i - e]);
            }
        } else {
            switch (samples_per_pixel) {
            case 1: accumulate16<1>(row, width); break;
            case 3: accumulate16<3>(row, width); break;
            case 4: accumulate16<4>(row, width); break;
            default:
                // Steps one 16-bit sample at a time, adding the sample a pixel (e bytes) back.
                for (std::size_t i = e; i < f; i += 2) {
                    uint16_t a, b;
                    std::memcpy(&a, row + i, 2);
                    std::memcpy(&b, row + i - e, 2);
                    a = static_cast<uint16_t>(a + b);
                    std::memcpy(row + i, &a, 2);
                }
            }
        }
    }
}

void dxTIFF::scanlineRGBLAB(unsigned char* dst, const unsigned char* src, const ScanLineInfo& info, int plane)
{
    // Padded means the destination pixel is larger, which the code below treats as 3 bytes padded
    // to 4.
    const bool padded = info.dst_bytes_per_pixel != info.bytes_per_pixel;
    if (info.planar) {
        spread_plane(dst, src, info, plane);
        // Only the plane 0 pass sets byte 3 of each 4-byte pixel to 255. Later planes write bytes
        // 1 and 2 and never touch it.
        if (padded && plane == 0)
            for (uint32_t x = 0; x < info.width; ++x)
                dst[4 * static_cast<std::size_t>(x) + 3] = 0xFF;
    } else if (padded) {
        pad_rgb8(dst, src, info.width);
    } else {
        std::memcpy(dst, src, info.row_bytes);
    }
}

void dxTIFF::scanlineBnW(unsigned char* dst, const unsigned char* src, const ScanLineInfo& info, int plane,
                         bool invert)
{
    // With one sample a pixel the samples are spread out; otherwise n counts every sample of the
    // contiguous row.
    const bool one_sample = info.planar || info.channels == 1;
    const std::size_t n = one_sample ? info.width : info.row_bytes / info.bytes_per_channel;
    if (!invert) {
        if (one_sample)
            spread_plane(dst, src, info, plane);
        else
            std::memcpy(dst, src, info.row_bytes);
        return;
    }
    // With one sample a pixel the samples are spread out; otherwise the row is contiguous.
    const int step = one_sample ? info.dst_bytes_per_pixel : info.bytes_per_channel;
    // For example, 255 - 200 gives 55 and 0 gives 255.
    unsigned char* d = dst + (one_sample ? plane * info.bytes_per_channel : 0);
    if (info.bytes_per_channel == 1) {
        for (std::size_t i = 0; i < n; ++i, d += step)
            *d = static_cast<unsigned char>(255 - src[i]);
    } else {
        for (std::size_t i = 0; i < n; ++i, d += step, src += 2) {
            uint16_t v;
            std::memcpy(&v, src, 2);
            v = static_cast<uint16_t>(65535 - v);
            std::memcpy(d, &v, 2);
        }
    }
}

void dxTIFF::scanlineCMYK(unsigned char* dst, const unsigned char* src, const ScanLineInfo& info, int plane)
{
    const int bpc = info.bytes_per_channel;
    const long full = bpc == 1 ? 255 : 65535;
    auto identity = [&](const DotRange& r) { return dot_range_identity(r, full); };
    // Scales by (full+1)/(high-low), truncating toward zero, then clamps. With low 16, high 240
    // and 8-bit samples: 128 gives 112*256/224 = 128, 240 gives 256 and is clamped to 255, and 0
    // gives -18 and is clamped to 0.
    auto map = [&](const DotRange& r, long v) -> long {
        if (identity(r))
            return v;
        const long out = ((v - r.low) * (full + 1)) / (r.high - r.low);
        return std::min(full, std::max(0L, out));
    };
    // Planar input checks only the range of its own plane, and chunky input checks every channel.
    // dot_ranges needs an entry for each index up to last.
    const int first = info.planar ? plane : 0;
    const int last = info.planar ? plane + 1 : info.channels;
    bool all_identity = true;
    for (int k = first; k < last; ++k)
        all_identity = all_identity && identity(info.dot_ranges[static_cast<std::size_t>(k)]);
    // When no range changes a value, the row goes through the plain copy path.
    if (all_identity) {
        scanlineRGBLAB(dst, src, info, plane);
        return;
    }
    for (uint32_t x = 0; x < info.width; ++x) {
        // d starts at channel first of pixel x. src moves one sample at a time, so it walks a
        // single plane or the chunky row alike.
        unsigned char* d = dst + static_cast<std::size_t>(x) * info.dst_bytes_per_pixel + first * bpc;
        for (int k = first; k < last; ++k, d += bpc, src += bpc) {
            const DotRange& r = info.dot_ranges[static_cast<std::size_t>(k)];
            if (bpc == 1) {
                *d = static_cast<unsigned char>(map(r, *src));
            } else {
                uint16_t v;
                std::memcpy(&v, src, 2);
                v = static_cast<uint16_t>(map(r, v));
                std::memcpy(d, &v, 2);
            }
        }
    }
}

} // namespace vemora

