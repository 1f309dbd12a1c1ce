#include "render/page_convert.h"


#include <algorithm>
#include <cstring>

namespace vemora {

bool same_pixel_format(const BitmapFormat& a, const BitmapFormat& b)
{
    return a.color_mode == b.color_mode && a.channel_count == b.channel_count &&
           a.bytes_per_channel == b.bytes_per_channel && a.bytes_per_pixel == b.bytes_per_pixel &&
           a.channel_offset == b.channel_offset;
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

template <bool RGB8>
void copyRect(GenericImage* page, const GenericImage& source, long x1, long y1, long x2, long y2)
{
    const BitmapFormat& s = source.get_bitmap_format();
    const int bpc = s.bytes_per_channel;
    const bool grey = s.channel_count < 3;
    for (long y = y1; y < y2; ++y) {
        const unsigned char* sp = source.pixel_address(x1, y) + s.channel_offset;
        unsigned char* dp = page->pixel_address(x1, y);
        if (RGB8) {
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
    const long sBytes = (x2 - x1) * long(s.bytes_per_pixel), dBytes = (x2 - x1) * 4L;
    const unsigned char* sn = source.pixel_address(x1, y);
    const unsigned char* dn = page->pixel_address(x1, y);
    for (long o = 0; o < sBytes; o += 64)
        __builtin_prefetch(sn + o, 0);
    for (long o = 0; o < dBytes; o += 64)
        __builtin_prefetch(dn + o, 1);
}

} // namespace

PageRectConversion::PageRectConversion(const cms::vemICC::nsp_VCE::ColorSpace* link, const BitmapFormat& source)
{
    if (link) {
        conversion_ = PageConversion(*link, source);
        mode_ = kConvert;
    } else if (source.channel_count >= 1 && (source.bytes_per_channel == 1 || source.bytes_per_channel == 2)) {
        mode_ = source.bytes_per_channel == 1 && source.channel_count >= 3 ? kCopyRGB8 : kCopy;
    }
}

PageRectConversion::PageRectConversion(const cms::CLUTInterpolator& marked, const cms::PageMarks& marks,
                                       const BitmapFormat& source)
    : conversion_(marked, marks, source)
{
    if (conversion_.valid())
        mode_ = kConvert;
}

void PageRectConversion::run(GenericImage* page, const GenericImage& source, long x1, long y1, long x2, long y2) const
{
    if (!clipToPage(page, source, &x1, &y1, &x2, &y2))
        return;
    switch (mode_) {
    case kConvert:
        if (page->get_bitmap_format().channel_offset != 0)
            return;
        // Row by row, with the next row's bytes fetched ahead.
        for (long y = y1; y < y2; ++y) {
            if (y + 1 < y2)
                prefetchRow(page, source, x1, x2, y + 1);
            conversion_.run_row(page, x1, y, source, x1, x2, y);
        }
        return;
    case kCopyRGB8:
        return copyRect<true>(page, source, x1, y1, x2, y2);
    case kCopy:
        return copyRect<false>(page, source, x1, y1, x2, y2);
    case kNothing:
        return;
    }
}

void convert_page_rect(GenericImage* page, const GenericImage& source, const cms::vemICC::nsp_VCE::ColorSpace* link,
                       long x1, long y1, long x2, long y2)
{
    PageRectConversion(link, source.get_bitmap_format()).run(page, source, x1, y1, x2, y2);
}

} // namespace vemora
