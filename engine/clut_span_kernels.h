#pragma once
// The span kernels, written once over a vector type V of 32-bit lanes and included by one source
// file per instruction set (compiled with that set's flags); nothing here has external linkage,
// so no function compiled for one set can stand in for another's.
//
// Each kernel repeats its scalar member's arithmetic lane by lane. The multilinear step is the
// same modular 32-bit form. The tetrahedral sum v0 + ((Σ (v[i+1] − v[i]) f[i] + 2^15) >> 16) is
// taken as (v0 (2^16 − f1) + v1 (f1 − f2) + v2 (f2 − f3) + v3 f3 + 2^15) >> 16: the same integer
// (v0 · 2^16 moves inside the floor), with weights that are never negative and sum to 2^16, so
// every term and the sum fit in 32 unsigned bits.
#include "engine/clut_span_grid.h"

#include <cstdint>

namespace vemora::cms::spankernels {
namespace {

template <class V>
struct Axis {
    typename V::T lo, d, f; // lower index, step to the upper node in table values, fraction
};

template <class V>
inline Axis<V> axis(const typename V::T& x, uint32_t maxIndex, uint32_t stride)
{
    using T = typename V::T;
    const T v = V::min(V::max(x, V::set1(0)), V::set1(65536));
    const T p = V::mullo(V::set1(static_cast<int32_t>(maxIndex)), v);
    const T lo = V::template srli<16>(p);
    const T hi = V::min(V::add(lo, V::set1(1)), V::set1(static_cast<int32_t>(maxIndex)));
    // hi − lo is 0 or 1.
    const T d = V::band(V::sub(V::set1(0), V::sub(hi, lo)), V::set1(static_cast<int32_t>(stride)));
    return Axis<V>{lo, d, V::band(p, V::set1(0xFFFF))};
}

// The O outputs (3 or 4) of the node at table value index i (the instruction set's gather3 and
// gather4 read them without passing either end of the table).
template <class V, int O>
struct Node {
    typename V::T c[O];
};

template <class V, int O>
inline Node<V, O> node(const uint16_t* data, const typename V::T& i)
{
    typename V::T a, b;
    if constexpr (O == 3)
        V::gather3(data, i, a, b);
    else
        V::gather4(data, i, a, b);
    Node<V, O> n;
    n.c[0] = V::band(a, V::set1(0xFFFF));
    n.c[1] = V::template srli<16>(a);
    n.c[2] = V::band(b, V::set1(0xFFFF));
    if constexpr (O == 4)
        n.c[3] = V::template srli<16>(b);
    return n;
}

template <class V>
inline typename V::T step(const typename V::T& u, const typename V::T& w, const typename V::T& f)
{
    return V::band(V::add(u, V::template srli<16>(V::mullo(f, V::sub(w, u)))), V::set1(0xFFFF));
}

template <class V, int O>
inline Node<V, O> step(const Node<V, O>& u, const Node<V, O>& w, const typename V::T& f)
{
    Node<V, O> r;
    for (int o = 0; o < O; ++o)
        r.c[o] = step<V>(u.c[o], w.c[o], f);
    return r;
}

template <class V, int O>
inline void store(int32_t* out, int i, const Node<V, O>& r)
{
    for (int o = 0; o < O; ++o)
        V::store(out + o * kSpanPixels + i, r.c[o]);
}

template <class V>
inline typename V::T load(const int32_t* in, int k, int i)
{
    return V::load(in + k * kSpanPixels + i);
}

// The tetrahedron's walk: the axes sorted by falling fraction with the scalar member's three
// compares (equal fractions keep their order), as offsets of the corners and the four weights.
template <class V>
struct Walk {
    typename V::T o1, o2, o3, w0, w1, w2, w3;
};

template <class V>
inline void order(Axis<V>& a, Axis<V>& b)
{
    const typename V::T swap = V::cmpgt(b.f, a.f);
    const typename V::T af = V::blend(a.f, b.f, swap), ad = V::blend(a.d, b.d, swap);
    b.f = V::blend(b.f, a.f, swap);
    b.d = V::blend(b.d, a.d, swap);
    a.f = af;
    a.d = ad;
}

template <class V>
inline Walk<V> walk(Axis<V> a, Axis<V> b, Axis<V> c)
{
    order<V>(a, b);
    order<V>(b, c);
    order<V>(a, b);
    const typename V::T o2 = V::add(a.d, b.d);
    return Walk<V>{a.d, o2, V::add(o2, c.d), V::sub(V::set1(65536), a.f), V::sub(a.f, b.f), V::sub(b.f, c.f), c.f};
}

// The weighted sum before rounding (see the file's comment).
template <class V, int O>
inline Node<V, O> tetraSum(const uint16_t* data, const typename V::T& base, const Walk<V>& w)
{
    const Node<V, O> v0 = node<V, O>(data, base), v1 = node<V, O>(data, V::add(base, w.o1));
    const Node<V, O> v2 = node<V, O>(data, V::add(base, w.o2)), v3 = node<V, O>(data, V::add(base, w.o3));
    Node<V, O> s;
    for (int o = 0; o < O; ++o)
        s.c[o] = V::add(V::add(V::mullo(v0.c[o], w.w0), V::mullo(v1.c[o], w.w1)),
                        V::add(V::mullo(v2.c[o], w.w2), V::mullo(v3.c[o], w.w3)));
    return s;
}

template <class V>
inline typename V::T rounded(const typename V::T& s)
{
    return V::template srli<16>(V::add(s, V::set1(0x8000)));
}

// The cell of the grid that holds each lane's point: per input its axis, and the table value
// index of the cell's lowest node.
template <class V, int N>
struct Cell {
    Axis<V> a[N];
    typename V::T base;
};

template <class V, int N>
inline Cell<V, N> cell(const SpanGrid& g, const int32_t* in, int i)
{
    Cell<V, N> c;
    c.base = V::set1(0);
    for (int k = 0; k < N; ++k) {
        c.a[k] = axis<V>(load<V>(in, k, i), g.maxIndex[k], g.stride[k]);
        c.base = V::add(c.base, V::mullo(c.a[k].lo, V::set1(static_cast<int32_t>(g.stride[k]))));
    }
    return c;
}

template <class V, int O>
void tetra3(const SpanGrid& g, const int32_t* in, int32_t* out, int n)
{
    for (int i = 0; i < n; i += V::lanes) {
        const Cell<V, 3> c = cell<V, 3>(g, in, i);
        Node<V, O> s = tetraSum<V, O>(g.data, c.base, walk<V>(c.a[0], c.a[1], c.a[2]));
        for (int o = 0; o < O; ++o)
            s.c[o] = rounded<V>(s.c[o]);
        store<V, O>(out, i, s);
    }
}

template <class V, int O>
void tetra4(const SpanGrid& g, const int32_t* in, int32_t* out, int n)
{
    using T = typename V::T;
    for (int i = 0; i < n; i += V::lanes) {
        const Cell<V, 4> c = cell<V, 4>(g, in, i);
        const Walk<V> w = walk<V>(c.a[1], c.a[2], c.a[3]);
        const Node<V, O> s0 = tetraSum<V, O>(g.data, c.base, w);
        const Node<V, O> s1 = tetraSum<V, O>(g.data, V::add(c.base, c.a[0].d), w);
        // Linear in the first input between the two rounded results, the same way round.
        const T f = c.a[0].f, nf = V::sub(V::set1(65536), c.a[0].f);
        Node<V, O> r;
        for (int o = 0; o < O; ++o)
            r.c[o] = rounded<V>(V::add(V::mullo(rounded<V>(s0.c[o]), nf), V::mullo(rounded<V>(s1.c[o]), f)));
        store<V, O>(out, i, r);
    }
}

template <class V, int O>
void interp3(const SpanGrid& g, const int32_t* in, int32_t* out, int n)
{
    using T = typename V::T;
    for (int i = 0; i < n; i += V::lanes) {
        const Cell<V, 3> c = cell<V, 3>(g, in, i);
        const Axis<V>&a0 = c.a[0], &a1 = c.a[1], &a2 = c.a[2];
        const T p00 = c.base;
        const T p01 = V::add(p00, a1.d), p10 = V::add(p00, a0.d), p11 = V::add(p10, a1.d);
        auto edge = [&](const T& p) {
            return step<V, O>(node<V, O>(g.data, p), node<V, O>(g.data, V::add(p, a2.d)), a2.f);
        };
        const Node<V, O> e00 = edge(p00), e01 = edge(p01), e10 = edge(p10), e11 = edge(p11);
        store<V, O>(out, i, step<V, O>(step<V, O>(e00, e01, a1.f), step<V, O>(e10, e11, a1.f), a0.f));
    }
}

template <class V, int O>
void interp4(const SpanGrid& g, const int32_t* in, int32_t* out, int n)
{
    using T = typename V::T;
    for (int i = 0; i < n; i += V::lanes) {
        const Cell<V, 4> c = cell<V, 4>(g, in, i);
        const Axis<V>&a0 = c.a[0], &a1 = c.a[1], &a2 = c.a[2], &a3 = c.a[3];
        const T q0 = c.base;
        auto edge = [&](const T& p) {
            return step<V, O>(node<V, O>(g.data, p), node<V, O>(g.data, V::add(p, a3.d)), a3.f);
        };
        auto face = [&](const T& p) { return step<V, O>(edge(p), edge(V::add(p, a2.d)), a2.f); };
        auto half = [&](const T& p) { return step<V, O>(face(p), face(V::add(p, a1.d)), a1.f); };
        store<V, O>(out, i, step<V, O>(half(q0), half(V::add(q0, a0.d)), a0.f));
    }
}

// The grid position of a 16-bit value (gridPosition): v + (v >> 15).
template <class V>
inline typename V::T position(const typename V::T& v)
{
    return V::add(v, V::template srli<15>(v));
}

// Samples (1 or 2 bytes, from the pixel's first byte on) to planes of grid positions (or raw
// values), decoded as the scalar readers do (see SampleEncoding). Whole vectors only: returns how
// many of the n pixels were read. One 32-bit load at a pixel's first byte reads four bytes; where
// a pixel is shorter, the pixels after it in the span must exist.
template <class V>
int read(const unsigned char* p, int bpp, int bytes, int channels, int encoding, int n, int32_t* in, bool raw)
{
    using T = typename V::T;
    if (channels < 1 || channels == 2 || channels > 4 || bytes * channels > bpp || encoding == kNoVectorReader ||
        (encoding != kDeviceSamples && channels != 3))
        return 0;
    const int reach = bpp < 4 ? (4 - bpp + bpp - 1) / bpp : 0; // pixels the first load reaches into
    const int last = n - reach;
    const T offsets = V::mullo(V::lane(), V::set1(bpp));
    const T low8 = V::set1(0xFF), low16 = V::set1(0xFFFF);
    // a* and b* of TIFF Lab have their sign bit flipped.
    const T flip = V::set1(encoding == kTiffLabSamples ? (bytes == 1 ? 0x80 : 0x8000) : 0);
    auto wide8 = [&](const T& c, int k) {
        if (k == 0 || encoding == kDeviceSamples)
            return V::bor(c, V::template slli<8>(c));
        return V::template slli<8>(V::bxor(c, flip));
    };
    auto wide16 = [&](const T& c, int k) { return k == 0 ? c : V::bxor(c, flip); };
    auto put = [&](int k, int i, const T& v) { V::store(in + k * kSpanPixels + i, raw ? v : position<V>(v)); };
    int i = 0;
    for (; i + V::lanes <= last; i += V::lanes) {
        const unsigned char* at = p + static_cast<long>(i) * bpp;
        if (bytes == 1) {
            const T w = bpp == 4 ? V::loadBytes(at) : bpp == 1 ? V::loadByteLanes(at) : V::gatherBytes(at, offsets);
            T c[4] = {V::band(w, low8), V::band(V::template srli<8>(w), low8), V::band(V::template srli<16>(w), low8),
                      V::template srli<24>(w)};
            for (int k = 0; k < channels; ++k)
                put(k, i, wide8(c[k], k));
        } else if (channels == 1) {
            put(0, i, V::band(V::gatherBytes(at, offsets), low16));
        } else {
            // Channels 0 and 1 at the first byte; the last two (4 channels) or channels 1 and 2
            // (3 channels, whose pixel may end two bytes after channel 2's start) from a second
            // load. 8-byte pixels come as whole vectors, pulled apart.
            T a, b;
            if (bpp == 8) {
                V::loadPairs(at, a, b);
                if (channels == 3)
                    b = V::template slli<16>(b);
            } else {
                a = V::gatherBytes(at, offsets);
                b = V::gatherBytes(at + 2 * (channels - 2), offsets);
            }
            put(0, i, V::band(a, low16));
            put(1, i, wide16(V::template srli<16>(a), 1));
            if (channels == 4) {
                put(2, i, V::band(b, low16));
                put(3, i, V::template srli<16>(b));
            } else {
                put(2, i, wide16(V::template srli<16>(b), 2));
            }
        }
    }
    return i;
}

// Entry i (0 … 65535) of a table of 65536 16-bit values: one 32-bit load of entries i and i + 1,
// from 65534 for the last, so that no load passes the table's end.
template <class V>
inline typename V::T lookup16(const uint16_t* table, const typename V::T& i)
{
    const typename V::T top = V::set1(65534);
    const typename V::T w = V::gatherPairs(table, V::min(i, top));
    return V::blend(V::band(w, V::set1(0xFFFF)), V::template srli<16>(w), V::cmpgt(i, top));
}

template <class V>
void shape(const uint16_t* curves, int32_t* planes, int channels, int n, bool positions)
{
    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < n; i += V::lanes) {
            int32_t* at = planes + k * kSpanPixels + i;
            const typename V::T v = lookup16<V>(curves + 65536 * k, V::band(V::load(at), V::set1(0xFFFF)));
            V::store(at, positions ? position<V>(v) : v);
        }
}

// ColorSpace::shapeInput and applyMatrix lane by lane: the sums in doubles are the s15.16 integer
// sums, scaled by 2^-12, exactly (see AffineSpan); >> 12 is their floor, which truncation gives
// wherever it is not clamped to 0 (negative sums truncate to 0 or below, out-of-range ones to
// INT_MIN); the display curve is interpolated at 1/16 of an entry with the same arithmetic shift.
template <class V>
void affine(const AffineSpan& a, const int32_t* in, int32_t* out, int n)
{
    using T = typename V::T;
    using D = typename V::D;
    const D top = V::dset1(65535.0 * 16);
    const T low16 = V::set1(0xFFFF), last = V::set1(65534);
    for (int i = 0; i < n; i += V::lanes) {
        D lo[3], hi[3];
        for (int k = 0; k < a.inputs; ++k) {
            T x = V::band(load<V>(in, k, i), low16);
            if (a.input8)
                x = V::gather32(a.input8 + 256 * k, V::template srli<8>(x));
            else if (a.input16)
                x = lookup16<V>(a.input16 + 65536 * k, x);
            V::toD(x, lo[k], hi[k]);
        }
        for (int o = 0; o < 3; ++o) {
            D sl = V::dset1(a.offset[o]), sh = sl;
            for (int k = 0; k < a.inputs; ++k) {
                const D m = V::dset1(a.matrix[3 * o + k]);
                sl = V::dadd(sl, V::dmul(m, lo[k]));
                sh = V::dadd(sh, V::dmul(m, hi[k]));
            }
            const T v = V::max(V::fromD(V::dmin(sl, top), V::dmin(sh, top)), V::set1(0));
            const T k = V::template srli<4>(v), f = V::band(v, V::set1(15));
            const T w = V::gatherPairs(a.output + 65536 * o, V::min(k, last));
            const T b = V::template srli<16>(w);
            const T first = V::blend(V::band(w, low16), b, V::cmpgt(k, last));
            V::store(out + o * kSpanPixels + i,
                     V::add(first, V::template srai<4>(V::add(V::mullo(V::sub(b, first), f), V::set1(8)))));
        }
    }
}

template <class V>
inline typename V::T narrow8(const typename V::T& v);

// affine8Value lane by lane: inputs 0 and 1 as the two 16-bit halves of a lane, so that one
// multiply-add of halves gives both products of a part and their sum (every value and part
// fits 16 signed bits, every sum 32: see Affine8Span); the display's curve as the double member
// takes it.
template <class V>
struct Affine8Lanes {
    using T = typename V::T;
    const Affine8Span& a;
    bool three;
    // Per output: the high and low parts of inputs 0 and 1 as halves, and of input 2.
    T h01[3], h2[3], l01[3], l2[3], ho[3], lo[3];

    explicit Affine8Lanes(const Affine8Span& span) : a(span), three(span.inputs == 3)
    {
        auto halves = [](int32_t c0, int32_t c1) {
            return V::set1(static_cast<int32_t>((static_cast<uint32_t>(c0) & 0xFFFF) | static_cast<uint32_t>(c1) << 16));
        };
        for (int o = 0; o < 3; ++o) {
            const int32_t *h = a.high + 3 * o, *l = a.low + 3 * o;
            h01[o] = halves(h[0], three ? h[1] : 0);
            l01[o] = halves(l[0], three ? l[1] : 0);
            h2[o] = halves(h[2], 0);
            l2[o] = halves(l[2], 0);
            ho[o] = V::set1(a.highOffset[o]);
            lo[o] = V::set1(a.lowOffset[o]);
        }
    }
    // The biased linear light of input k's 8-bit values s (0 … 255 in each lane), in the low half.
    T linear(int k, const T& s) const { return V::band(V::gather32(a.input + 256 * k, s), V::set1(0xFFFF)); }
    // Inputs 0 and 1 as halves of one lane.
    static T pair(const T& x0, const T& x1) { return V::bor(x0, V::template slli<16>(x1)); }
    // Output o's 16-bit values: the link's value in 1/16 units and its curve there.
    T value(int o, const T& x01, const T& x2) const
    {
        const T zero = V::set1(0);
        T h = V::add(V::madd(x01, h01[o]), ho[o]), l = V::add(V::madd(x01, l01[o]), lo[o]);
        if (three) {
            h = V::add(h, V::madd(x2, h2[o]));
            l = V::add(l, V::madd(x2, l2[o]));
        }
        const T s = V::add(h, V::template srai<kAffine8LowBits>(l));
        const T v = V::min(V::max(V::template srai<kAffine8SixteenthShift>(s), zero), V::set1(kAffine8Top));
        const T k = V::template srli<4>(v), f = V::band(v, V::set1(15)), last = V::set1(65534);
        const T w = V::gatherPairs(a.output + 65536 * o, V::min(k, last));
        const T b = V::template srli<16>(w);
        const T first = V::blend(V::band(w, V::set1(0xFFFF)), b, V::cmpgt(k, last));
        return V::add(first, V::template srai<4>(V::add(V::mullo(V::sub(b, first), f), V::set1(8))));
    }
};

template <class V>
void affine8(const Affine8Span& a, const int32_t* in, int32_t* out, int n)
{
    using T = typename V::T;
    const Affine8Lanes<V> m(a);
    const T low8 = V::set1(0xFF), zero = V::set1(0);
    for (int i = 0; i < n; i += V::lanes) {
        auto linear = [&](int k) { return m.linear(k, V::band(V::template srli<8>(load<V>(in, k, i)), low8)); };
        const T x0 = linear(0);
        const T x01 = m.three ? m.pair(x0, linear(1)) : x0;
        const T x2 = m.three ? linear(2) : zero;
        for (int o = 0; o < 3; ++o)
            V::store(out + o * kSpanPixels + i, m.value(o, x01, x2));
    }
}

// The same from 8-bit samples (1 or 3 channels, bpp bytes a pixel) straight to display page
// pixels (R, G, B, 255): no planes between. Whole vectors only, reaching as read does; returns
// how many of the n pixels it wrote.
template <class V>
int affine8Page(const Affine8Span& a, const unsigned char* p, int bpp, int n, unsigned char* page)
{
    using T = typename V::T;
    if (bpp < a.inputs)
        return 0;
    const Affine8Lanes<V> m(a);
    const int reach = bpp < 4 ? (4 - bpp + bpp - 1) / bpp : 0;
    const T offsets = V::mullo(V::lane(), V::set1(bpp));
    const T low16 = V::set1(0xFFFF), zero = V::set1(0);
    int i = 0;
    for (; i + V::lanes <= n - reach; i += V::lanes) {
        const unsigned char* at = p + static_cast<long>(i) * bpp;
        const T w = bpp == 4 ? V::loadBytes(at) : bpp == 1 ? V::loadByteLanes(at) : V::gatherBytes(at, offsets);
        auto linear = [&](int k) { return V::band(V::gatherAtByte(a.input + 256 * k, at, bpp, k, w), low16); };
        const T x0 = linear(0);
        const T x01 = m.three ? m.pair(x0, linear(1)) : x0;
        const T x2 = m.three ? linear(2) : zero;
        const T r = narrow8<V>(m.value(0, x01, x2)), g = narrow8<V>(m.value(1, x01, x2));
        const T b = narrow8<V>(m.value(2, x01, x2));
        V::storeBytes(page + 4 * i, V::bor(V::bor(r, V::template slli<8>(g)),
                                           V::bor(V::template slli<16>(b), V::set1(static_cast<int32_t>(0xFF000000u)))));
    }
    return i;
}

// One input to three outputs: the scalar member's one step between two nodes.
template <class V>
void interp1(const SpanGrid& g, const int32_t* in, int32_t* out, int n)
{
    for (int i = 0; i < n; i += V::lanes) {
        const Cell<V, 1> c = cell<V, 1>(g, in, i);
        const Node<V, 3> lo = node<V, 3>(g.data, c.base), hi = node<V, 3>(g.data, V::add(c.base, c.a[0].d));
        store<V, 3>(out, i, step<V, 3>(lo, hi, c.a[0].f));
    }
}

// A 16-bit value to the nearest 8-bit one, (v + 128) / 257, as (v + 128) · 65281 >> 24 (the same
// for every v).
template <class V>
inline typename V::T narrow8(const typename V::T& v)
{
    return V::template srli<24>(V::mullo(V::add(v, V::set1(128)), V::set1(65281)));
}

template <class V>
int writeDevice(const int32_t* out, int n, unsigned char* p, int bytes, int channels)
{
    using T = typename V::T;
    if ((bytes != 1 && bytes != 2) || (channels != 3 && channels != 4))
        return 0;
    int i = 0;
    for (; i + V::lanes <= n; i += V::lanes) {
        T c[4];
        for (int k = 0; k < channels; ++k) {
            const T v = V::band(V::load(out + k * kSpanPixels + i), V::set1(0xFFFF));
            c[k] = bytes == 1 ? narrow8<V>(v) : v;
        }
        if (bytes == 1) {
            T w = V::bor(V::bor(c[0], V::template slli<8>(c[1])), V::template slli<16>(c[2]));
            if (channels == 4)
                V::storeBytes(p + 4 * i, V::bor(w, V::template slli<24>(c[3])));
            else
                V::store3of4(p + 3 * i, w);
        } else {
            const T a = V::bor(c[0], V::template slli<16>(c[1]));
            if (channels == 4)
                V::store8(p + 8 * i, a, V::bor(c[2], V::template slli<16>(c[3])));
            else
                V::store6of8(p + 6 * i, a, c[2]);
        }
    }
    return i;
}

// Planes of three 16-bit values to display page pixels (R, G, B, 255), each narrowed to the
// nearest 8-bit value.
template <class V>
inline typename V::T pagePixels(const int32_t* out, int i)
{
    using T = typename V::T;
    const T r = narrow8<V>(V::load(out + i)), g = narrow8<V>(V::load(out + kSpanPixels + i));
    const T b = narrow8<V>(V::load(out + 2 * kSpanPixels + i));
    return V::bor(V::bor(r, V::template slli<8>(g)),
                  V::bor(V::template slli<16>(b), V::set1(static_cast<int32_t>(0xFF000000u))));
}

// Whole vectors only: returns how many of the n pixels were written.
template <class V>
int writePage(const int32_t* out, int n, unsigned char* p)
{
    int i = 0;
    for (; i + V::lanes <= n; i += V::lanes)
        V::storeBytes(p + 4 * i, pagePixels<V>(out, i));
    return i;
}

// The same with the marks of the fourth plane (see PageMarks): each lane's code by compares with
// the bounds, its mark pixel picked from the eight of its phase.
template <class V>
int writePageMarked(const int32_t* out, int n, unsigned char* p, const PageMarks& m, long x, long y)
{
    using T = typename V::T;
    const T rowPhase = V::set1(static_cast<int32_t>(y >> m.blockShift));
    T below[7]; // v > bound − 1: v at or above the bound
    for (int k = 0; k < m.count; ++k)
        below[k] = V::set1(m.bounds[k] - 1);
    int i = 0;
    for (; i + V::lanes <= n; i += V::lanes) {
        const T v = V::band(V::load(out + 3 * kSpanPixels + i), V::set1(0xFFFF));
        T code = V::set1(0);
        for (int k = 0; k < m.count; ++k)
            code = V::sub(code, V::cmpgt(v, below[k]));
        const T column = V::add(V::set1(static_cast<int32_t>(x + i)), V::lane());
        const T odd = V::sub(V::set1(0), V::band(V::add(V::srl(column, m.blockShift), rowPhase), V::set1(1)));
        const T mark = V::blend(V::lookup8(m.pixels[0], code), V::lookup8(m.pixels[1], code), odd);
        V::storeBytes(p + 4 * i, V::blend(pagePixels<V>(out, i), mark, V::cmpgt(code, V::set1(0))));
    }
    return i;
}

template <class V>
constexpr SpanKernels kernels()
{
    return SpanKernels{tetra3<V, 3>, tetra4<V, 3>, interp3<V, 3>, interp4<V, 3>, read<V>, writePage<V>,
                       tetra3<V, 4>, tetra4<V, 4>, interp3<V, 4>, interp4<V, 4>, writePageMarked<V>,
                       affine<V>,    shape<V>,     interp1<V>,    writeDevice<V>,
                       affine8<V>,   affine8Page<V>};
}

} // namespace
} // namespace vemora::cms::spankernels
