#include "engine/image_convert.h"

#include "engine/clut_interpolator_members.h"
#include "engine/clut_span.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vemora {

using cms::CLUTInterpolator;
using cms::gridPosition;
using cms::kSpanPixels;
using namespace cms::vemICC::nsp_VCE;

// Everything decided about a conversion before its rows run: the row function (reader, interpolation
// and writer as one instantiation) and what it reads.
struct PageConversion::State {
    using Row = void (*)(const State& p, const unsigned char* sp, unsigned char* dp, long n, long x, long y);
    Row row = nullptr;
    const ColorSpace* link = nullptr;
    const CLUTInterpolator* table = nullptr; // the link's, or the marked table
    const cms::SpanKernels* set = nullptr;   // the level's members, where spans are vectorised
    cms::SpanKernel kernel = nullptr;
    cms::SpanGrid grid;
    cms::PageMarks marks;
    cms::AffineSpan affine;     // the affine map, where it runs vectorised
    std::vector<int32_t> input8; // its input curves at the 256 values of 8-bit samples
    cms::Affine8Span affine8;    // the affine map from 8-bit samples to 8-bit values, where it applies
    std::vector<int32_t> linear8;
    int sn = 0, dn = 0;  // source and destination channels
    int inputs = 0;      // the table's inputs (the span loop)
    int bytes = 1;       // bytes a source sample
    int dBytes = 1;      // bytes a destination sample
    long sStep = 0, dStep = 0, sOffset = 0, dOffset = 0;
    bool fastRead = false, fastWrite = false;
    // The link's shaper curves as whole vectors (else pixel by pixel, around the vectorised table).
    bool shapeIn = false, shapeOut = false;
    bool vectorised = false;
};

namespace {

using Plan = PageConversion::State;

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
    static constexpr bool deviceValues = false; // a reader's values are its samples widened (8-bit: × 257)
};
// Readers other than the device and Lab ones, and writers other than the page's, have no
// vectorised form.
struct ScalarOnly {
    static constexpr int encoding = cms::kNoVectorReader;
    static constexpr bool page = false;
    static constexpr bool device = false; // a writer of packed device samples
};

// Readers: the first colour sample of a pixel into c.
template <class T, int N>
struct ReadDevice {
    static constexpr int encoding = cms::kDeviceSamples;
    static constexpr bool deviceValues = true;
    static int channels(int) { return N; }
    static inline void read(const unsigned char* p, VCEColor& c, int)
    {
        for (int i = 0; i < N; ++i)
            c.channel[i] = static_cast<int32_t>(widen<T>(sample<T>(p, i)));
        c.colorSpace = N == 1 ? kGraySpace : N == 3 ? kRGBSpace : kCMYKSpace;
    }
};
template <class T>
struct ReadAny : ScalarOnly {
    static constexpr bool deviceValues = true;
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
    static constexpr bool device = true;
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
    static constexpr bool device = false;
    static inline void write(unsigned char* p, const VCEColor& c, int)
    {
        p[0] = static_cast<unsigned char>(narrow<uint8_t>(c.channel[0]));
        p[1] = static_cast<unsigned char>(narrow<uint8_t>(c.channel[1]));
        p[2] = static_cast<unsigned char>(narrow<uint8_t>(c.channel[2]));
        p[3] = 0xFF;
    }
};

// Interpolation: the common shapes of the display link inline (the interpolator's own members'
// code, compiled into the row, not called per pixel: measured faster than the call, see
// docs/figures.md), in the link's method, the rest through match. (The grid position of
// ColorSpace::match, inline.) A link with shaper curves around its table goes through match;
// one that is an affine map of linear light has its own.
template <int N, void (*Member)(const CLUTInterpolator&, VCEColor*, const VCEColor&)>
struct InterpLink {
    static inline void run(const ColorSpace&, const CLUTInterpolator& t, VCEColor& c)
    {
        for (int k = 0; k < N; ++k)
            c.channel[k] = gridPosition(c.channel[k]);
        Member(t, &c, c);
    }
};
using Interp33 = InterpLink<3, cms::clutmembers::interp3<3, uint16_t>>;
using Interp43 = InterpLink<4, cms::clutmembers::interp4<3, uint16_t>>;
using Tetra33 = InterpLink<3, cms::clutmembers::tetra3<3, uint16_t>>;
using Tetra43 = InterpLink<4, cms::clutmembers::tetra4<3, uint16_t>>;
using Interp13 = InterpLink<1, cms::clutmembers::interp1<3, uint16_t>>;
struct InterpAny {
    static inline void run(const ColorSpace& l, const CLUTInterpolator&, VCEColor& c) { l.match(&c); }
};
struct MatrixLink {
    static inline void run(const ColorSpace& l, const CLUTInterpolator&, VCEColor& c)
    {
        l.shapeInput(&c);
        l.applyMatrix(&c);
    }
};

// One row of pixels one at a time: read, interpolate, write.
// (The plan's numbers are read into locals: the writes through byte pointers could alias them,
// and would make every pixel read them again.)
template <class R, class W, class I>
void pixelRow(const Plan& p, const unsigned char* sp, unsigned char* dp, long n, long, long)
{
    const long sStep = p.sStep, dStep = p.dStep;
    const int sn = p.sn, dn = p.dn;
    const ColorSpace& link = *p.link;
    const CLUTInterpolator& table = *p.table;
    VCEColor c{};
    for (long i = 0; i < n; ++i, sp += sStep, dp += dStep) {
        R::read(sp, c, sn);
        I::run(link, table, c);
        W::write(dp, c, dn);
    }
}

// n pixels of O planes of values to W's pixels: the link's output curves (as whole vectors where
// the plan says so, else pixel by pixel with `curves`), then the page's or packed device samples
// as whole vectors where the plan says so, the rest pixel by pixel.
template <class W, int O>
inline unsigned char* writePlanes(const Plan& p, int32_t* out, int n, unsigned char* dp, VCEColor& c, bool curves)
{
    if (p.shapeOut)
        p.set->shape(p.link->outputShaper().data(), out, O, (n + 7) & ~7, false);
    int written = 0;
    if constexpr (W::page)
        written = p.fastWrite ? p.set->writePage(out, n, dp) : 0;
    else if constexpr (W::device)
        written = p.fastWrite ? p.set->writeDevice(out, n, dp, p.dBytes, W::channels(p.dn)) : 0;
    const long dStep = p.dStep;
    const int dn = p.dn;
    const ColorSpace& link = *p.link;
    dp += written * dStep;
    for (int i = written; i < n; ++i, dp += dStep) {
        for (int o = 0; o < O; ++o)
            c.channel[o] = out[o * kSpanPixels + i];
        if (curves)
            link.shapeOutput(&c);
        W::write(dp, c, dn);
    }
    return dp;
}

// Writer policies of the span loop: how planes of table values become destination pixels.
// Through the link: its O outputs through its output curves into W's pixels; its input curves
// before the table.
template <class W, int O>
struct ThroughLink {
    static constexpr int outputs = O;
    static constexpr bool raw = false;
    static inline void shapeInput(const Plan& p, VCEColor& c) { p.link->shapeInput(&c); }
    static inline unsigned char* write(const Plan& p, int32_t* out, int n, unsigned char* dp, long, long, VCEColor& c)
    {
        return writePlanes<W, O>(p, out, n, dp, c, !p.shapeOut);
    }
};
// A display page from a table with a fourth output: the first three to the nearest 8-bit value,
// the pixels whose fourth value the marks mark as their mark (see PageMarks); no curves.
struct MarkedPage {
    static constexpr int outputs = 4;
    static constexpr bool raw = false;
    static inline void shapeInput(const Plan&, VCEColor&) {}
    static inline unsigned char* write(const Plan& p, int32_t* out, int n, unsigned char* dp, long x, long y, VCEColor&)
    {
        const cms::PageMarks& marks = p.marks;
        const int written = p.fastWrite ? p.set->writePageMarked(out, n, dp, marks, x, y) : 0;
        const long rowPhase = y >> marks.blockShift;
        for (int i = written; i < n; ++i) {
            unsigned char px[4] = {0, 0, 0, 0xFF};
            for (int k = 0; k < 3; ++k)
                px[k] = static_cast<unsigned char>(narrow<uint8_t>(out[k * kSpanPixels + i]));
            if (const int code = marks.code(out[3 * kSpanPixels + i] & 0xFFFF))
                std::memcpy(px, &marks.pixels[(((x + i) >> marks.blockShift) + rowPhase) & 1][code], 4);
            std::memcpy(dp + 4 * i, px, 4);
        }
        return dp + 4 * n;
    }
};

// The affine map's input: the samples' own values (it takes the curves itself).
struct RawInput {
    static constexpr bool raw = true;
    static inline void shapeInput(const Plan&, VCEColor&) {}
};

// m pixels of a row into planes of the table's inputs, as whole vectors where the plan says so:
// grid positions after S's input curves, or with S::raw the samples' values. Where the span goes
// on through a vectorised member, the lanes after m up to whole vectors are black. Returns where
// the next pixel starts.
template <class R, class S>
const unsigned char* readSpan(const Plan& p, const unsigned char* sp, int m, int32_t* in, VCEColor& c)
{
    const long sStep = p.sStep;
    const int sn = p.sn, inputs = p.inputs;
    const int read = p.fastRead ? p.set->read(sp, static_cast<int>(sStep), p.bytes, inputs, R::encoding, m, in,
                                              S::raw || p.shapeIn)
                                : 0;
    if (!S::raw && p.shapeIn && read > 0)
        p.set->shape(p.link->inputShaper().data(), in, inputs, read, true);
    sp += read * sStep;
    for (int i = read; i < m; ++i, sp += sStep) {
        R::read(sp, c, sn);
        S::shapeInput(p, c);
        for (int k = 0; k < inputs; ++k)
            in[k * kSpanPixels + i] = S::raw ? c.channel[k] : gridPosition(c.channel[k]);
    }
    if (p.vectorised) {
        const int whole = (m + 7) & ~7;
        for (int k = 0; k < inputs; ++k)
            for (int i = m; i < whole; ++i)
                in[k * kSpanPixels + i] = 0;
    }
    return sp;
}

// One row in spans of pixels: read into planes of grid positions, interpolated together (the
// level's member, else the scalar one pixel by pixel), written by W. The steps of match, in the
// same order. (x, y): the destination's first pixel, for the marks' pattern.
template <class R, class W>
void spanRow(const Plan& p, const unsigned char* sp, unsigned char* dp, long n, long x, long y)
{
    const int inputs = p.inputs;
    // Not cleared: every lane the kernel or the scalar member reads is written first (a row
    // is often a tile's 50 pixels, so clearing would cost as much as a span's reading).
    alignas(32) int32_t in[4 * kSpanPixels];
    alignas(32) int32_t out[4 * kSpanPixels];
    VCEColor c{};
    for (long done = 0; done < n;) {
        const int m = static_cast<int>(n - done < kSpanPixels ? n - done : kSpanPixels);
        sp = readSpan<R, W>(p, sp, m, in, c);
        if (p.kernel) {
            p.kernel(p.grid, in, out, (m + 7) & ~7);
        } else {
            for (int i = 0; i < m; ++i) {
                for (int k = 0; k < inputs; ++k)
                    c.channel[k] = in[k * kSpanPixels + i];
                p.table->interpolate(&c, c);
                for (int o = 0; o < W::outputs; ++o)
                    out[o * kSpanPixels + i] = c.channel[o];
            }
        }
        dp = W::write(p, out, m, dp, x + done, y, c);
        done += m;
    }
}

// Whether W's pixels are written as whole vectors: the page's, and device samples packed
// without other bytes between.
template <class W>
bool vectorWriter(const Plan& p)
{
    if constexpr (W::page)
        return true;
    else if constexpr (W::device)
        return p.dStep == static_cast<long>(W::channels(p.dn)) * p.dBytes;
    return false;
}

// Samples and curves as whole vectors too: the reader's samples where it has a vectorised form,
// the shaper curves, the writer's pixels.
template <class R, class W>
void planVectorIO(Plan* p, const ColorSpace& link, int outputs)
{
    p->fastRead = R::encoding != cms::kNoVectorReader && p->sOffset == 0;
    p->shapeIn = p->fastRead && link.inputShaper().size() == static_cast<std::size_t>(p->inputs) * 65536;
    if (!p->shapeIn && !link.inputShaper().empty())
        p->fastRead = false;
    p->shapeOut = link.outputShaper().size() == static_cast<std::size_t>(outputs) * 65536;
    p->fastWrite = vectorWriter<W>(*p);
    p->vectorised = true;
}

// The span loop through the link, where the conversion level has a member for its table (it
// gives three or four outputs; the reader must fill every input of the table); false where none
// applies.
template <class R, class W>
bool planSpans(Plan* p, const ColorSpace& link)
{
    const cms::SpanKernels* set = cms::spanKernels();
    if (!set || !link.isReady() || link.matrixLink())
        return false;
    cms::SpanGrid grid;
    const cms::SpanKernel kernel = cms::spanKernel(*set, link.interpolator(), &grid);
    const int inputs = link.interpolator().inputs, outputs = link.interpolator().outputs;
    if (!kernel || link.inputChannels() != inputs || R::channels(p->sn) != inputs ||
        link.outputChannels() != outputs || W::channels(p->dn) > outputs)
        return false;
    p->set = set;
    p->kernel = kernel;
    p->grid = grid;
    p->inputs = inputs;
    planVectorIO<R, W>(p, link, outputs);
    p->row = outputs == 3 ? spanRow<R, ThroughLink<W, 3>> : spanRow<R, ThroughLink<W, 4>>;
    return true;
}

// The affine map in spans: raw samples through the input curves, the map and the display's curve
// together (with `Eight`, the 8-bit map), then written.
template <class R, class W, bool Eight = false>
void affineRow(const Plan& p, const unsigned char* sp, unsigned char* dp, long n, long, long)
{
    alignas(32) int32_t in[3 * kSpanPixels];
    alignas(32) int32_t out[3 * kSpanPixels];
    VCEColor c{};
    for (long done = 0; done < n;) {
        const int m = static_cast<int>(n - done < kSpanPixels ? n - done : kSpanPixels);
        sp = readSpan<R, RawInput>(p, sp, m, in, c);
        if constexpr (Eight)
            p.set->affine8(p.affine8, in, out, (m + 7) & ~7);
        else
            p.set->affine(p.affine, in, out, (m + 7) & ~7);
        dp = writePlanes<W, 3>(p, out, m, dp, c, false);
        done += m;
    }
}

template <class R, class W>
bool planAffine(Plan* p, const ColorSpace& link)
{
    const cms::SpanKernels* set = cms::spanKernels();
    if (!set || !link.isReady() || !link.matrixLink())
        return false;
    const int inputs = link.inputChannels();
    const std::vector<uint16_t>& shaper = link.inputShaper();
    if ((inputs != 1 && inputs != 3) || R::channels(p->sn) != inputs || link.outputChannels() != 3 ||
        W::channels(p->dn) > 3 || link.outputShaper().size() != 3 * 65536 ||
        (!shaper.empty() && shaper.size() != static_cast<std::size_t>(inputs) * 65536))
        return false;
    cms::AffineSpan& a = p->affine;
    for (int i = 0; i < 9; ++i) {
        if (std::fabs(static_cast<double>(link.linkMatrix()[i])) > cms::kAffineMatrixLimit)
            return false;
        a.matrix[i] = std::ldexp(static_cast<double>(link.linkMatrix()[i]), -12);
    }
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(static_cast<double>(link.linkOffset()[i])) > cms::kAffineOffsetLimit)
            return false;
        a.offset[i] = std::ldexp(static_cast<double>(link.linkOffset()[i]), -12);
    }
    a.inputs = inputs;
    a.output = link.outputShaper().data();
    if (!shaper.empty() && p->bytes == 1 && R::deviceValues) {
        // An 8-bit sample's 256 values in a table that stays in the first-level cache.
        p->input8.resize(static_cast<std::size_t>(inputs) * 256);
        for (int k = 0; k < inputs; ++k)
            for (int v = 0; v < 256; ++v)
                p->input8[static_cast<std::size_t>(k) * 256 + v] = shaper[static_cast<std::size_t>(k) * 65536 + v * 257];
        a.input8 = p->input8.data();
    } else if (!shaper.empty()) {
        a.input16 = shaper.data();
    }
    p->set = set;
    p->inputs = inputs;
    p->fastRead = R::encoding != cms::kNoVectorReader && p->sOffset == 0;
    p->fastWrite = vectorWriter<W>(*p);
    p->vectorised = true;
    p->row = affineRow<R, W>;
    return true;
}

// The 8-bit affine map's tables and fixed-point map from the link's (see Affine8Span); false
// where a coefficient or a sum would not fit.
bool makeAffine8(Plan* p, const ColorSpace& link, int inputs)
{
    cms::Affine8Span& a = p->affine8;
    constexpr int64_t lowSteps = 1 << cms::kAffine8LowBits;
    for (int o = 0; o < 3; ++o) {
        // The offset's parts, and the biases of both sums taken back in the high one (the low
        // one's as whole multiples of its step: 2^15 l = 2^8 · 2^7 l).
        const int64_t offset = link.linkOffset()[o];
        a.offset[o] = offset;
        int64_t high = offset >> cms::kAffine8LowBits, low = offset & (lowSteps - 1), bound = 0;
        for (int k = 0; k < 3; ++k) {
            const int64_t m = k < inputs ? link.linkMatrix()[3 * o + k] : 0;
            a.matrix[3 * o + k] = m;
            const int64_t h = m >> cms::kAffine8LowBits, l = m & (lowSteps - 1);
            if (h < -32767 || h > 32767)
                return false;
            a.high[3 * o + k] = static_cast<int32_t>(h);
            a.low[3 * o + k] = static_cast<int32_t>(l);
            high += h * cms::kAffine8Bias + l * (cms::kAffine8Bias / lowSteps);
            bound += (h < 0 ? -h : h) * cms::kAffine8Bias + l * cms::kAffine8Bias / lowSteps + 1;
        }
        if (bound + (high < 0 ? -high : high) + 1 > INT32_MAX)
            return false;
        a.highOffset[o] = static_cast<int32_t>(high);
        a.lowOffset[o] = static_cast<int32_t>(low);
    }
    const std::vector<uint16_t>& shaper = link.inputShaper();
    p->linear8.resize(static_cast<std::size_t>(inputs) * 256);
    for (int k = 0; k < inputs; ++k)
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t s = shaper.empty() ? v * 257 : shaper[static_cast<std::size_t>(k) * 65536 + v * 257];
            p->linear8[static_cast<std::size_t>(k) * 256 + v] = static_cast<int32_t>(s) - cms::kAffine8Bias;
        }
    a.inputs = inputs;
    a.input = p->linear8.data();
    a.output = link.outputShaper().data();
    return true;
}

// The 8-bit affine map one pixel at a time: the reference of the vectorised member.
template <class R, class W>
void affine8PixelRow(const Plan& p, const unsigned char* sp, unsigned char* dp, long n, long, long)
{
    const long sStep = p.sStep, dStep = p.dStep;
    const int sn = p.sn, dn = p.dn, inputs = p.affine8.inputs;
    const cms::Affine8Span& a = p.affine8;
    VCEColor c{};
    for (long i = 0; i < n; ++i, sp += sStep, dp += dStep) {
        R::read(sp, c, sn);
        int32_t x[3];
        for (int k = 0; k < inputs; ++k)
            x[k] = a.input[256 * k + ((static_cast<uint32_t>(c.channel[k]) >> 8) & 0xFF)];
        for (int o = 0; o < 3; ++o)
            c.channel[o] = cms::affine8Value(a, o, x);
        W::write(dp, c, dn);
    }
}

// Straight to the page: the level's member for whole vectors, the reference for the rest.
template <class R, class W>
void affine8PageRow(const Plan& p, const unsigned char* sp, unsigned char* dp, long n, long x, long y)
{
    const long done = p.set->affine8Page(p.affine8, sp, static_cast<int>(p.sStep), static_cast<int>(n), dp);
    affine8PixelRow<R, W>(p, sp + done * p.sStep, dp + done * 4, n - done, x, y);
}

// 8-bit device samples of a matrix/TRC source onto 8-bit values of a matrix/TRC display (the
// page among them) go through the 8-bit affine map at every level.
template <class R, class W>
bool planAffine8(Plan* p, const ColorSpace& link)
{
    if constexpr (!R::deviceValues || !(W::page || W::device)) {
        return false;
    } else {
        const int inputs = link.inputChannels();
        const std::vector<uint16_t>& shaper = link.inputShaper();
        if (!link.isReady() || !link.matrixLink() || p->bytes != 1 || p->dBytes != 1 || (inputs != 1 && inputs != 3) ||
            R::channels(p->sn) != inputs || link.outputChannels() != 3 || W::channels(p->dn) > 3 ||
            link.outputShaper().size() != 3 * 65536 ||
            (!shaper.empty() && shaper.size() != static_cast<std::size_t>(inputs) * 65536) ||
            !makeAffine8(p, link, inputs))
            return false;
        p->inputs = inputs;
        p->set = cms::spanKernels();
        if (!p->set)
            return void(p->row = affine8PixelRow<R, W>), true;
        p->fastRead = R::encoding != cms::kNoVectorReader && p->sOffset == 0;
        p->fastWrite = vectorWriter<W>(*p);
        p->vectorised = true;
        p->row = W::page && p->fastRead ? affine8PageRow<R, W> : affineRow<R, W, true>;
        return true;
    }
}

template <class R, class W, class I>
void planAny(Plan* p, const ColorSpace& link)
{
    if (!planSpans<R, W>(p, link) && !planAffine8<R, W>(p, link) && !planAffine<R, W>(p, link))
        p->row = pixelRow<R, W, I>;
}

template <class R, class W>
void planInterp(Plan* p, const ColorSpace& link)
{
    if (planSpans<R, W>(p, link) || planAffine8<R, W>(p, link) || planAffine<R, W>(p, link))
        return;
    if (!link.isReady() || (link.hasShapers() && !link.matrixLink()))
        return void(p->row = pixelRow<R, W, InterpAny>);
    if (link.matrixLink())
        return void(p->row = pixelRow<R, W, MatrixLink>);
    const bool tetra = link.interpolator().method == CLUTInterpolator::Method::tetrahedral;
    switch (link.interpolator().modeCode) {
    case CLUTInterpolator::mode33c2b:
        return void(p->row = tetra ? pixelRow<R, W, Tetra33> : pixelRow<R, W, Interp33>);
    case CLUTInterpolator::mode43c2b:
        return void(p->row = tetra ? pixelRow<R, W, Tetra43> : pixelRow<R, W, Interp43>);
    case CLUTInterpolator::mode13c2b:
        return void(p->row = pixelRow<R, W, Interp13>);
    default:
        return void(p->row = pixelRow<R, W, InterpAny>);
    }
}

template <class R>
void planWriter(Plan* p, const ColorSpace& link, const BitmapFormat& f)
{
    const bool eight = f.bytes_per_channel == 1;
    switch (f.color_mode) {
    case BitmapFormat::modeRGB:
        // The display page: the shapes that matter for speed.
        return eight ? planInterp<R, WriteDevice<uint8_t, 3>>(p, link)
                     : planAny<R, WriteDevice<uint16_t, 3>, InterpAny>(p, link);
    case BitmapFormat::modeCMYK:
        return eight ? planAny<R, WriteDevice<uint8_t, 4>, InterpAny>(p, link)
                     : planAny<R, WriteDevice<uint16_t, 4>, InterpAny>(p, link);
    case BitmapFormat::modeTiffLab:
        return eight ? planAny<R, WriteTiffLab8, InterpAny>(p, link) : planAny<R, WriteTiffLab16, InterpAny>(p, link);
    case BitmapFormat::modePxLab:
        return eight ? planAny<R, WritePxLab8, InterpAny>(p, link) : planAny<R, WritePxLab16, InterpAny>(p, link);
    default:
        return void(p->row = eight ? pixelRow<R, WriteAny<uint8_t>, InterpAny> : pixelRow<R, WriteAny<uint16_t>, InterpAny>);
    }
}

// What comes after the reader: a writer chosen by the destination's format, or the page's.
struct ToImage {
    template <class R>
    static void plan(Plan* p, const ColorSpace& link, const BitmapFormat& dst)
    {
        planWriter<R>(p, link, dst);
    }
};
struct ToPage {
    template <class R>
    static void plan(Plan* p, const ColorSpace& link, const BitmapFormat&)
    {
        planInterp<R, WriteRGBX>(p, link);
    }
};

template <class To>
void planReader(Plan* p, const ColorSpace& link, const BitmapFormat& src, const BitmapFormat& dst)
{
    p->link = &link;
    p->table = &link.interpolator();
    p->sn = src.channel_count;
    p->dn = dst.channel_count;
    p->sStep = src.bytes_per_pixel;
    p->dStep = dst.bytes_per_pixel;
    p->sOffset = src.channel_offset;
    p->dOffset = dst.channel_offset;
    p->bytes = src.bytes_per_channel;
    p->dBytes = dst.bytes_per_channel;
    const bool eight = src.bytes_per_channel == 1;
    if (src.color_mode == BitmapFormat::modeGray && src.channel_count == 1)
        return eight ? To::template plan<ReadDevice<uint8_t, 1>>(p, link, dst)
                     : To::template plan<ReadDevice<uint16_t, 1>>(p, link, dst);
    switch (src.color_mode) {
    case BitmapFormat::modeRGB:
        return eight ? To::template plan<ReadDevice<uint8_t, 3>>(p, link, dst)
                     : To::template plan<ReadDevice<uint16_t, 3>>(p, link, dst);
    case BitmapFormat::modeCMYK:
        return eight ? To::template plan<ReadDevice<uint8_t, 4>>(p, link, dst)
                     : To::template plan<ReadDevice<uint16_t, 4>>(p, link, dst);
    case BitmapFormat::modeTiffLab:
        return eight ? To::template plan<ReadTiffLab8>(p, link, dst) : To::template plan<ReadTiffLab16>(p, link, dst);
    case BitmapFormat::modePxLab:
        return eight ? To::template plan<ReadPxLab8>(p, link, dst) : To::template plan<ReadPxLab16>(p, link, dst);
    default:
        return eight ? To::template plan<ReadAny<uint8_t>>(p, link, dst)
                     : To::template plan<ReadAny<uint16_t>>(p, link, dst);
    }
}

// Columns x1 … x2 − 1 of rows y1 … y2 − 1 to the destination from (dx, dy) on.
void runRect(const Plan& p, GenericImage* dst, long dx, long dy, const GenericImage& src, long x1, long y1, long x2,
             long y2)
{
    for (long y = y1; y < y2; ++y) {
        const long ty = dy + y - y1;
        p.row(p, src.pixel_address(x1, y) + p.sOffset, dst->pixel_address(dx, ty) + p.dOffset, x2 - x1, dx, ty);
    }
}

bool isPage(const GenericImage& page)
{
    const BitmapFormat& f = page.get_bitmap_format();
    return page.get_bitmap() && f.bytes_per_pixel == 4 && f.bytes_per_channel == 1 && f.channel_offset == 0;
}

} // namespace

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

void image_color_convert(GenericImage* dst, long dx, long dy, const ColorSpace& link, const GenericImage& src,
                         long x1, long y1, long x2, long y2)
{
    if (x2 <= x1 || y2 <= y1 || !dst->get_bitmap() || !src.get_bitmap())
        return;
    Plan p;
    planReader<ToImage>(&p, link, src.get_bitmap_format(), dst->get_bitmap_format());
    runRect(p, dst, dx, dy, src, x1, y1, x2, y2);
}

void image_color_convert_to_page(GenericImage* page, long dx, long dy, const ColorSpace& link,
                                 const GenericImage& src, long x1, long y1, long x2, long y2)
{
    if (x2 <= x1 || y2 <= y1 || !isPage(*page) || !src.get_bitmap())
        return;
    const PageConversion conversion(link, src.get_bitmap_format());
    for (long y = y1; y < y2; ++y)
        conversion.run_row(page, dx, dy + y - y1, src, x1, x2, y);
}

PageConversion::PageConversion(const ColorSpace& link, const BitmapFormat& source)
{
    auto p = std::make_shared<Plan>();
    planReader<ToPage>(p.get(), link, source, page_format(0, 0));
    state_ = std::move(p);
}

PageConversion::PageConversion(const CLUTInterpolator& marked, const cms::PageMarks& marks, const BitmapFormat& s)
{
    const int inputs = marked.inputs;
    const bool device = (s.color_mode == BitmapFormat::modeRGB && inputs == 3) ||
                        (s.color_mode == BitmapFormat::modeCMYK && inputs == 4);
    if (!device || s.channel_count < inputs || (s.bytes_per_channel != 1 && s.bytes_per_channel != 2) ||
        s.channel_offset + inputs * s.bytes_per_channel > s.bytes_per_pixel || !marked.data || marked.outputs != 4 ||
        marked.valueBytes != 2)
        return;
    auto p = std::make_shared<Plan>();
    p->table = &marked;
    p->marks = marks;
    p->sn = s.channel_count;
    p->dn = 3;
    p->sStep = s.bytes_per_pixel;
    p->dStep = 4;
    p->sOffset = s.channel_offset;
    p->bytes = s.bytes_per_channel;
    p->inputs = inputs;
    p->set = cms::spanKernels();
    p->kernel = p->set ? cms::spanKernel(*p->set, marked, &p->grid) : nullptr;
    p->fastRead = p->kernel && p->sOffset == 0;
    p->fastWrite = p->kernel != nullptr;
    p->vectorised = p->kernel != nullptr;
    const bool eight = s.bytes_per_channel == 1;
    if (inputs == 3)
        p->row = eight ? spanRow<ReadDevice<uint8_t, 3>, MarkedPage> : spanRow<ReadDevice<uint16_t, 3>, MarkedPage>;
    else
        p->row = eight ? spanRow<ReadDevice<uint8_t, 4>, MarkedPage> : spanRow<ReadDevice<uint16_t, 4>, MarkedPage>;
    state_ = std::move(p);
}

bool PageConversion::vectorised() const
{
    return state_ && state_->vectorised;
}

void PageConversion::run_row(GenericImage* page, long dx, long dy, const GenericImage& source, long x1, long x2,
                             long y) const
{
    const Plan& p = *state_;
    p.row(p, source.pixel_address(x1, y) + p.sOffset, page->pixel_address(dx, dy), x2 - x1, dx, dy);
}

} // namespace vemora
