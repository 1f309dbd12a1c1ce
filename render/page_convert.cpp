#include "render/page_convert.h"

#include "engine/clut_span.h"
#include "engine/image_convert.h"

#include <algorithm>
#include <cstring>

namespace vemora {

BitmapFormat page_format(int32_t width, int32_t height)
{
    BitmapFormat f;
    f.width = width;
    f.height = height;
    f.row_bytes = 4 * width;
    f.color_mode = BitmapFormat::modeRGB;
    f.channel_count = 3;
    f.channel_offset = 0;
    f.bytes_per_channel = 1;
    f.bytes_per_pixel = 4;
    return f;
}

namespace {

// One display byte of sample k of a pixel: 16-bit samples (machine order) by their high byte.
inline unsigned char displayByte(const unsigned char* p, int k, int bytesPerChannel)
{
    if (bytesPerChannel == 1)
        return p[k];
    uint16_t v;
    std::memcpy(&v, p + 2 * k, 2);
    return static_cast<unsigned char>(v >> 8);
}

void copyRect(GenericImage* page, const GenericImage& source, long x1, long y1, long x2, long y2)
{
    const BitmapFormat& s = source.get_bitmap_format();
    const BitmapFormat& d = page->get_bitmap_format();
    const int bpc = s.bytes_per_channel;
    const bool grey = s.channel_count < 3;
    for (long y = y1; y < y2; ++y) {
        const unsigned char* sp = source.get_bitmap() + static_cast<std::size_t>(y) * s.row_bytes +
                                  x1 * static_cast<long>(s.bytes_per_pixel) + s.channel_offset;
        unsigned char* dp = page->get_bitmap() + static_cast<std::size_t>(y) * d.row_bytes + x1 * 4;
        if (bpc == 1 && !grey) {
            for (long x = x1; x < x2; ++x, sp += s.bytes_per_pixel, dp += 4) {
                std::memcpy(dp, sp, 3);
                dp[3] = 0xFF;
            }
        } else {
            for (long x = x1; x < x2; ++x, sp += s.bytes_per_pixel, dp += 4) {
                for (int k = 0; k < 3; ++k)
                    dp[k] = displayByte(sp, grey ? 0 : k, bpc);
                dp[3] = 0xFF;
            }
        }
    }
}

// Clips the rectangle to both images; false when nothing is left or the page is not a page.
bool clipToPage(const GenericImage* page, const GenericImage& source, long* x1, long* y1, long* x2, long* y2)
{
    const BitmapFormat& s = source.get_bitmap_format();
    const BitmapFormat& d = page->get_bitmap_format();
    if (!page->get_bitmap() || !source.get_bitmap() || d.bytes_per_pixel != 4 || d.bytes_per_channel != 1)
        return false;
    *x1 = std::max(0L, *x1);
    *y1 = std::max(0L, *y1);
    *x2 = std::min({*x2, static_cast<long>(s.width), static_cast<long>(d.width)});
    *y2 = std::min({*y2, static_cast<long>(s.height), static_cast<long>(d.height)});
    return *x2 > *x1 && *y2 > *y1;
}

// Fetches the source and page bytes of columns x1 … x2 − 1 of row y ahead: a tile's rows lie a
// whole image row apart, too far for the processor's own prefetching, and on a large image each
// of them would otherwise wait for memory.
// Always inline: a function of nothing but prefetches counts as having no effect, and its calls
// would be dropped.
[[gnu::always_inline]] inline void prefetchRow(const GenericImage* page, const GenericImage& source, long x1, long x2, long y)
{
    const BitmapFormat& s = source.get_bitmap_format();
    const BitmapFormat& d = page->get_bitmap_format();
    const long sBytes = (x2 - x1) * long(s.bytes_per_pixel), dBytes = (x2 - x1) * 4L;
    const unsigned char* sn = source.get_bitmap() + static_cast<std::size_t>(y) * s.row_bytes + x1 * long(s.bytes_per_pixel);
    const unsigned char* dn = page->get_bitmap() + static_cast<std::size_t>(y) * d.row_bytes + x1 * 4;
    for (long o = 0; o < sBytes; o += 64)
        __builtin_prefetch(sn + o, 0);
    for (long o = 0; o < dBytes; o += 64)
        __builtin_prefetch(dn + o, 1);
}

} // namespace

void convert_page_rect(GenericImage* page, const GenericImage& source, const cms::vemICC::nsp_VCE::ColorSpace* link,
                       long x1, long y1, long x2, long y2)
{
    const BitmapFormat& s = source.get_bitmap_format();
    if (!clipToPage(page, source, &x1, &y1, &x2, &y2))
        return;
    if (link) {
        // Row by row, with the next row's bytes fetched ahead.
        for (long y = y1; y < y2; ++y) {
            if (y + 1 < y2)
                prefetchRow(page, source, x1, x2, y + 1);
            image_color_convert_to_page(page, x1, y, *link, source, x1, y, x2, y + 1);
        }
    } else if (s.channel_count >= 1 && (s.bytes_per_channel == 1 || s.bytes_per_channel == 2)) {
        copyRect(page, source, x1, y1, x2, y2);
    }
}

bool convert_page_rect_fused(GenericImage* page, const GenericImage& source, const cms::CLUTInterpolator& fused,
                             const cms::PageMarks& marks, long x1, long y1, long x2, long y2)
{
    using cms::kSpanPixels;
    const BitmapFormat& s = source.get_bitmap_format();
    const BitmapFormat& d = page->get_bitmap_format();
    const int inputs = fused.inputs;
    const bool device = (s.color_mode == BitmapFormat::modeRGB && inputs == 3) ||
                        (s.color_mode == BitmapFormat::modeCMYK && inputs == 4);
    if (!device || s.channel_count < inputs || (s.bytes_per_channel != 1 && s.bytes_per_channel != 2) ||
        s.channel_offset + inputs * s.bytes_per_channel > s.bytes_per_pixel || !fused.data || fused.outputs != 4 ||
        fused.valueBytes != 2 || d.channel_offset != 0 || !page->get_bitmap() || !source.get_bitmap())
        return false;
    if (!clipToPage(page, source, &x1, &y1, &x2, &y2))
        return true;
    // The steps of the link's own conversion (image_color_convert_to_page), in the same order:
    // samples to grid positions (the vectorised reader where it applies), the interpolation (the
    // level's member, else the scalar one), the 8-bit page pixel, to the nearest value.
    const cms::SpanKernels* set = cms::spanKernels();
    cms::SpanGrid grid;
    const cms::SpanKernel kernel = set ? cms::spanKernel(*set, fused, &grid) : nullptr;
    const bool fastRead = kernel && s.channel_offset == 0;
    const long sStep = s.bytes_per_pixel;
    alignas(32) int32_t in[4 * kSpanPixels] = {};
    alignas(32) int32_t out[4 * kSpanPixels];
    cms::vemICC::nsp_VCE::VCEColor c{};
    for (long y = y1; y < y2; ++y) {
        if (y + 1 < y2)
            prefetchRow(page, source, x1, x2, y + 1);
        const unsigned char* sp =
            source.get_bitmap() + static_cast<std::size_t>(y) * s.row_bytes + x1 * sStep + s.channel_offset;
        unsigned char* dp = page->get_bitmap() + static_cast<std::size_t>(y) * d.row_bytes + x1 * 4;
        for (long x = x1; x < x2;) {
            const int n = static_cast<int>(std::min<long>(x2 - x, kSpanPixels));
            const int read = fastRead ? set->read(sp, static_cast<int>(sStep), s.bytes_per_channel, inputs,
                                                  cms::kDeviceSamples, n, in)
                                      : 0;
            for (int i = read; i < n; ++i)
                for (int k = 0; k < inputs; ++k) {
                    const unsigned char* at = sp + i * sStep + k * s.bytes_per_channel;
                    uint16_t v = *at;
                    if (s.bytes_per_channel == 2)
                        std::memcpy(&v, at, 2);
                    in[k * kSpanPixels + i] = cms::gridPosition(s.bytes_per_channel == 1 ? v * 257 : v);
                }
            int written = 0;
            if (kernel) {
                // The kernels take whole vectors; the lanes after the span interpolate black.
                const int whole = (n + 7) & ~7;
                for (int k = 0; k < inputs; ++k)
                    for (int i = n; i < whole; ++i)
                        in[k * kSpanPixels + i] = 0;
                kernel(grid, in, out, whole);
                written = set->writePageMarked(out, n, dp, marks, x, y);
            } else {
                for (int i = 0; i < n; ++i) {
                    for (int k = 0; k < inputs; ++k)
                        c.channel[k] = in[k * kSpanPixels + i];
                    fused.interpolate(&c, c);
                    for (int o = 0; o < 4; ++o)
                        out[o * kSpanPixels + i] = c.channel[o];
                }
            }
            const long rowPhase = y >> marks.blockShift;
            for (int i = written; i < n; ++i) {
                unsigned char px[4] = {0, 0, 0, 0xFF};
                for (int k = 0; k < 3; ++k)
                    px[k] = static_cast<unsigned char>((static_cast<uint32_t>(out[k * kSpanPixels + i]) + 128) / 257);
                if (const int code = marks.code(out[3 * kSpanPixels + i] & 0xFFFF))
                    std::memcpy(px, &marks.pixels[(((x + i) >> marks.blockShift) + rowPhase) & 1][code], 4);
                std::memcpy(dp + 4 * i, px, 4);
            }
            sp += n * sStep;
            dp += 4 * n;
            x += n;
        }
    }
    return true;
}

} // namespace vemora
