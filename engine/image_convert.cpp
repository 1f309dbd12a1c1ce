#include "engine/image_convert.h"

#include "engine/clut_span.h"

#include <cstring>

namespace vemora {

using cms::CLUTInterpolator;
using cms::gridPosition;
using cms::kSpanPixels;
using namespace cms::vemICC::nsp_VCE;

namespace {

template <class T>
inline uint32_t sample(const unsigned char* p, int i)
{
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof(T));
    return v;
}

template <class T>
inline void put(unsigned char* p, int i, uint32_t v)
{
    const T t = static_cast<T>(v);
    std::memcpy(p + i * sizeof(T), &t, sizeof(T));
}

// 8-bit samples widen by 257 and narrow by 257, to the nearest value: the chain's fixed-point
// steps truncate and land a few units low, and truncating once more would show white as 254
// and tint greys. 16-bit ones pass unchanged.
template <class T>
inline uint32_t widen(uint32_t v)
{
    return sizeof(T) == 1 ? v * 257 : v;
}
template <class T>
inline uint32_t narrow(int32_t v)
{
    return sizeof(T) == 1 ? (static_cast<uint32_t>(v) + 128) / 257 : static_cast<uint32_t>(v) & 0xFFFF;
}

// Readers and writers say how many channels of a colour they read or write.
struct ThreeChannels {
    static int channels(int) { return 3; }
};
// Readers other than the device and Lab ones, and writers other than the page's, have no
// vectorised form.
struct ScalarOnly {
    static constexpr int encoding = cms::kNoVectorReader;
    static constexpr bool page = false;
};

// Readers: the first colour sample of a pixel into c.
template <class T, int N>
struct ReadDevice {
    static constexpr int encoding = cms::kDeviceSamples;
    static int channels(int) { return N; }
    static inline void read(const unsigned char* p, VCEColor& c, int)
    {
        for (int i = 0; i < N; ++i)
            c.channel[i] = static_cast<int32_t>(widen<T>(sample<T>(p, i)));
        c.colorSpace = N == 3 ? kRGBSpace : kCMYKSpace;
    }
};
template <class T>
struct ReadAny : ScalarOnly {
    static int channels(int n) { return n < 15 ? n : 15; }
    static inline void read(const unsigned char* p, VCEColor& c, int n)
    {
        for (int i = 0; i < n && i < 15; ++i)
            c.channel[i] = static_cast<int32_t>(widen<T>(sample<T>(p, i)));
        c.colorSpace = static_cast<uint32_t>(n);
    }
};
struct ReadTiffLab8 : ThreeChannels {
    static constexpr int encoding = cms::kTiffLabSamples;
    static inline void read(const unsigned char* p, VCEColor& c, int) { tiffLab8_to_VCELab(p, &c); }
};
struct ReadTiffLab16 : ThreeChannels {
    static constexpr int encoding = cms::kTiffLabSamples;
    static inline void read(const unsigned char* p, VCEColor& c, int)
    {
        unsigned short v[3];
        std::memcpy(v, p, sizeof v);
        tiffLab16_to_VCELab(v, &c);
    }
};
struct ReadPxLab8 : ThreeChannels {
    static constexpr int encoding = cms::kPxLabSamples;
    static inline void read(const unsigned char* p, VCEColor& c, int) { pxLab8_to_VCELab(p, &c); }
};
struct ReadPxLab16 : ThreeChannels {
    static constexpr int encoding = cms::kPxLabSamples;
    static inline void read(const unsigned char* p, VCEColor& c, int)
    {
        unsigned short v[3];
        std::memcpy(v, p, sizeof v);
        pxLab16_to_VCELab(v, &c);
    }
};

// Writers: c into the colour samples of a pixel.
template <class T, int N>
struct WriteDevice : ScalarOnly {
    static int channels(int) { return N; }
    static inline void write(unsigned char* p, const VCEColor& c, int)
    {
        for (int i = 0; i < N; ++i)
            put<T>(p, i, narrow<T>(c.channel[i]));
    }
};
template <class T>
struct WriteAny : ScalarOnly {
    static int channels(int n) { return n < 15 ? n : 15; }
    static inline void write(unsigned char* p, const VCEColor& c, int n)
    {
        for (int i = 0; i < n && i < 15; ++i)
            put<T>(p, i, narrow<T>(c.channel[i]));
    }
};
struct WriteTiffLab8 : ThreeChannels, ScalarOnly {
    static inline void write(unsigned char* p, const VCEColor& c, int) { VCELab_to_tiffLab8(c, p); }
};
struct WriteTiffLab16 : ThreeChannels, ScalarOnly {
    static inline void write(unsigned char* p, const VCEColor& c, int)
    {
        unsigned short v[3];
        VCELab_to_tiffLab16(c, v);
        std::memcpy(p, v, sizeof v);
    }
};
struct WritePxLab8 : ThreeChannels, ScalarOnly {
    static inline void write(unsigned char* p, const VCEColor& c, int) { VCELab_to_pxLab8(c, p); }
};
struct WritePxLab16 : ThreeChannels, ScalarOnly {
    static inline void write(unsigned char* p, const VCEColor& c, int)
    {
        unsigned short v[3];
        VCELab_to_pxLab16(c, v);
        std::memcpy(p, v, sizeof v);
    }
};

// A display page pixel: R, G, B and the filler byte 255.
struct WriteRGBX : ThreeChannels {
    static constexpr bool page = true;
    static inline void write(unsigned char* p, const VCEColor& c, int)
    {
        p[0] = static_cast<unsigned char>(narrow<uint8_t>(c.channel[0]));
        p[1] = static_cast<unsigned char>(narrow<uint8_t>(c.channel[1]));
        p[2] = static_cast<unsigned char>(narrow<uint8_t>(c.channel[2]));
        p[3] = 0xFF;
    }
};

// Interpolation: the two common shapes of the display link inline, in the link's method, the
// rest through match. (The grid position of ColorSpace::match, inline.) A link with shaper curves
// around its table goes through match; one that is an affine map of linear light has its own.
template <int N, void (CLUTInterpolator::*Member)(VCEColor*, const VCEColor&) const>
struct InterpLink {
    static inline void run(const ColorSpace& l, VCEColor& c)
    {
        for (int k = 0; k < N; ++k)
            c.channel[k] = gridPosition(c.channel[k]);
        (l.interpolator().*Member)(&c, c);
    }
};
using Interp33 = InterpLink<3, &CLUTInterpolator::interpo33c2b>;
using Interp43 = InterpLink<4, &CLUTInterpolator::interpo43c2b>;
using Tetra33 = InterpLink<3, &CLUTInterpolator::tetra33c2b>;
using Tetra43 = InterpLink<4, &CLUTInterpolator::tetra43c2b>;
using Interp13 = InterpLink<1, &CLUTInterpolator::interpo13c2b>;
struct InterpAny {
    static inline void run(const ColorSpace& l, VCEColor& c) { l.match(&c); }
};
struct MatrixLink {
    static inline void run(const ColorSpace& l, VCEColor& c)
    {
        l.shapeInput(&c);
        l.applyMatrix(&c);
    }
};

struct Rect {
    long dx, dy, x1, y1, x2, y2;
    // The first colour sample of the rectangle's row y in the source, and where it goes.
    const unsigned char* sourceRow(const GenericImage& src, long y) const
    {
        const BitmapFormat& f = src.get_bitmap_format();
        return src.get_bitmap() + static_cast<std::size_t>(y) * f.row_bytes + x1 * f.bytes_per_pixel + f.channel_offset;
    }
    unsigned char* destinationRow(GenericImage* dst, long y) const
    {
        const BitmapFormat& f = dst->get_bitmap_format();
        return dst->get_bitmap() + static_cast<std::size_t>(dy + y - y1) * f.row_bytes + dx * f.bytes_per_pixel +
               f.channel_offset;
    }
};

template <class R, class W, class I>
void convertRect(GenericImage* dst, const ColorSpace& link, const GenericImage& src, const Rect& r)
{
    const BitmapFormat& sf = src.get_bitmap_format();
    const BitmapFormat& df = dst->get_bitmap_format();
    const int sn = sf.channel_count, dn = df.channel_count;
    const long sStep = sf.bytes_per_pixel, dStep = df.bytes_per_pixel;
    VCEColor c{};
    for (long y = r.y1; y < r.y2; ++y) {
        const unsigned char* sp = r.sourceRow(src, y);
        unsigned char* dp = r.destinationRow(dst, y);
        for (long x = r.x1; x < r.x2; ++x) {
            R::read(sp, c, sn);
            I::run(link, c);
            W::write(dp, c, dn);
            sp += sStep;
            dp += dStep;
        }
    }
}

// The same through a vectorised member, where the conversion level has one for the link's table:
// spans of pixels read into planes of grid positions, interpolated together, written back. The
// link's steps are those of match, in the same order. False, nothing written, where no member
// applies (the member gives three outputs; the reader must fill every input of the table).
template <class R, class W>
bool convertSpans(GenericImage* dst, const ColorSpace& link, const GenericImage& src, const Rect& r)
{
    const cms::SpanKernels* set = cms::spanKernels();
    if (!set || !link.isReady() || link.matrixLink())
        return false;
    cms::SpanGrid grid;
    const cms::SpanKernel kernel = cms::spanKernel(*set, link.interpolator(), &grid);
    const BitmapFormat& sf = src.get_bitmap_format();
    const BitmapFormat& df = dst->get_bitmap_format();
    const int sn = sf.channel_count, dn = df.channel_count;
    const int inputs = link.interpolator().inputs;
    if (!kernel || link.inputChannels() != inputs || R::channels(sn) != inputs || link.outputChannels() != 3 ||
        W::channels(dn) > 3)
        return false;
    // Device samples and page pixels move as whole vectors too, where no shaper curve is between.
    const bool fastRead = R::encoding != cms::kNoVectorReader && sf.channel_offset == 0 && link.inputShaper().empty();
    const bool fastWrite = W::page && link.outputShaper().empty();
    const long sStep = sf.bytes_per_pixel, dStep = df.bytes_per_pixel;
    alignas(32) int32_t in[4 * kSpanPixels] = {};
    alignas(32) int32_t out[3 * kSpanPixels];
    VCEColor c{};
    for (long y = r.y1; y < r.y2; ++y) {
        const unsigned char* sp = r.sourceRow(src, y);
        unsigned char* dp = r.destinationRow(dst, y);
        for (long x = r.x1; x < r.x2;) {
            const int n = static_cast<int>(r.x2 - x < kSpanPixels ? r.x2 - x : kSpanPixels);
            const int read =
                fastRead ? set->read(sp, static_cast<int>(sStep), sf.bytes_per_channel, inputs, R::encoding, n, in) : 0;
            sp += read * sStep;
            for (int i = read; i < n; ++i, sp += sStep) {
                R::read(sp, c, sn);
                link.shapeInput(&c);
                for (int k = 0; k < inputs; ++k)
                    in[k * kSpanPixels + i] = gridPosition(c.channel[k]);
            }
            // The kernels take whole vectors; the lanes after the span interpolate black.
            const int whole = (n + 7) & ~7;
            for (int k = 0; k < inputs; ++k)
                for (int i = n; i < whole; ++i)
                    in[k * kSpanPixels + i] = 0;
            kernel(grid, in, out, whole);
            const int written = fastWrite ? set->writePage(out, n, dp) : 0;
            dp += written * dStep;
            for (int i = written; i < n; ++i, dp += dStep) {
                for (int o = 0; o < 3; ++o)
                    c.channel[o] = out[o * kSpanPixels + i];
                link.shapeOutput(&c);
                W::write(dp, c, dn);
            }
            x += n;
        }
    }
    return true;
}

template <class R, class W, class I>
void convertAny(GenericImage* dst, const ColorSpace& link, const GenericImage& src, const Rect& r)
{
    if (!convertSpans<R, W>(dst, link, src, r))
        convertRect<R, W, I>(dst, link, src, r);
}

template <class R, class W>
void withInterp(GenericImage* dst, const ColorSpace& link, const GenericImage& src, const Rect& r)
{
    if (convertSpans<R, W>(dst, link, src, r))
        return;
    if (!link.isReady() || (link.hasShapers() && !link.matrixLink()))
        return convertRect<R, W, InterpAny>(dst, link, src, r);
    if (link.matrixLink())
        return convertRect<R, W, MatrixLink>(dst, link, src, r);
    const bool tetra = link.interpolator().method == CLUTInterpolator::Method::tetrahedral;
    switch (link.interpolator().modeCode) {
    case CLUTInterpolator::mode33c2b:
        return tetra ? convertRect<R, W, Tetra33>(dst, link, src, r) : convertRect<R, W, Interp33>(dst, link, src, r);
    case CLUTInterpolator::mode43c2b:
        return tetra ? convertRect<R, W, Tetra43>(dst, link, src, r) : convertRect<R, W, Interp43>(dst, link, src, r);
    case CLUTInterpolator::mode13c2b:
        return convertRect<R, W, Interp13>(dst, link, src, r);
    default:
        return convertRect<R, W, InterpAny>(dst, link, src, r);
    }
}

template <class R>
void withWriter(GenericImage* dst, const ColorSpace& link, const GenericImage& src, const Rect& r)
{
    const BitmapFormat& f = dst->get_bitmap_format();
    const bool eight = f.bytes_per_channel == 1;
    switch (f.color_mode) {
    case BitmapFormat::modeRGB:
        // The display page: the shapes that matter for speed.
        return eight ? withInterp<R, WriteDevice<uint8_t, 3>>(dst, link, src, r)
                     : convertAny<R, WriteDevice<uint16_t, 3>, InterpAny>(dst, link, src, r);
    case BitmapFormat::modeCMYK:
        return eight ? convertRect<R, WriteDevice<uint8_t, 4>, InterpAny>(dst, link, src, r)
                     : convertRect<R, WriteDevice<uint16_t, 4>, InterpAny>(dst, link, src, r);
    case BitmapFormat::modeTiffLab:
        return eight ? convertAny<R, WriteTiffLab8, InterpAny>(dst, link, src, r)
                     : convertAny<R, WriteTiffLab16, InterpAny>(dst, link, src, r);
    case BitmapFormat::modePxLab:
        return eight ? convertAny<R, WritePxLab8, InterpAny>(dst, link, src, r)
                     : convertAny<R, WritePxLab16, InterpAny>(dst, link, src, r);
    default:
        return eight ? convertRect<R, WriteAny<uint8_t>, InterpAny>(dst, link, src, r)
                     : convertRect<R, WriteAny<uint16_t>, InterpAny>(dst, link, src, r);
    }
}

// What comes after the reader: a writer chosen by the destination's format, or the page's.
struct ToImage {
    template <class R>
    static void run(GenericImage* dst, const ColorSpace& link, const GenericImage& src, const Rect& r)
    {
        withWriter<R>(dst, link, src, r);
    }
};
struct ToPage {
    template <class R>
    static void run(GenericImage* dst, const ColorSpace& link, const GenericImage& src, const Rect& r)
    {
        withInterp<R, WriteRGBX>(dst, link, src, r);
    }
};

template <class To>
void bySource(GenericImage* dst, const ColorSpace& link, const GenericImage& src, const Rect& r)
{
    const BitmapFormat& f = src.get_bitmap_format();
    const bool eight = f.bytes_per_channel == 1;
    switch (f.color_mode) {
    case BitmapFormat::modeRGB:
        return eight ? To::template run<ReadDevice<uint8_t, 3>>(dst, link, src, r)
                     : To::template run<ReadDevice<uint16_t, 3>>(dst, link, src, r);
    case BitmapFormat::modeCMYK:
        return eight ? To::template run<ReadDevice<uint8_t, 4>>(dst, link, src, r)
                     : To::template run<ReadDevice<uint16_t, 4>>(dst, link, src, r);
    case BitmapFormat::modeTiffLab:
        return eight ? To::template run<ReadTiffLab8>(dst, link, src, r)
                     : To::template run<ReadTiffLab16>(dst, link, src, r);
    case BitmapFormat::modePxLab:
        return eight ? To::template run<ReadPxLab8>(dst, link, src, r) : To::template run<ReadPxLab16>(dst, link, src, r);
    default:
        return eight ? To::template run<ReadAny<uint8_t>>(dst, link, src, r)
                     : To::template run<ReadAny<uint16_t>>(dst, link, src, r);
    }
}

} // namespace

void image_color_convert(GenericImage* dst, long dx, long dy, const ColorSpace& link, const GenericImage& src,
                         long x1, long y1, long x2, long y2)
{
    if (x2 <= x1 || y2 <= y1 || !dst->get_bitmap() || !src.get_bitmap())
        return;
    bySource<ToImage>(dst, link, src, Rect{dx, dy, x1, y1, x2, y2});
}

void image_color_convert_to_page(GenericImage* page, long dx, long dy, const ColorSpace& link,
                                 const GenericImage& src, long x1, long y1, long x2, long y2)
{
    const BitmapFormat& f = page->get_bitmap_format();
    if (x2 <= x1 || y2 <= y1 || !page->get_bitmap() || !src.get_bitmap() || f.bytes_per_pixel != 4 ||
        f.bytes_per_channel != 1 || f.channel_offset != 0)
        return;
    bySource<ToPage>(page, link, src, Rect{dx, dy, x1, y1, x2, y2});
}

} // namespace vemora
