#pragma once
// The unrolled interpolation members of CLUTInterpolator as inline templates, so that a loop over
// many pixels (image_convert's rows) runs them inline instead of calling through the member for
// every pixel; CLUTInterpolator's members are these same functions.
#include "engine/clut_interpolator.h"

#include <cstdint>
#include <utility>

namespace vemora::cms::clutmembers {

using VCEColor = vemICC::nsp_VCE::VCEColor;

// One interpolation step: u + floor(f (w - u) / 2^16), in the modular 32-bit form (exact, since
// the result lies between u and w).
inline uint32_t step(uint32_t u, uint32_t w, uint32_t f)
{
    return (u + ((f * (w - u)) >> 16)) & 0xFFFF;
}

struct Axis {
    uint32_t lo, hi, f;
};

// Inputs beyond 0 … 65536 are clamped, so no input can index outside the grid.
inline Axis axis(int32_t x, uint32_t maxIndex)
{
    const uint32_t v = x < 0 ? 0u : x > 65536 ? 65536u : static_cast<uint32_t>(x);
    const uint32_t p = maxIndex * v;
    const uint32_t lo = p >> 16;
    return Axis{lo, lo + 1 > maxIndex ? lo : lo + 1, p - (lo << 16)};
}

// One input (a grey source): linear between two neighbouring nodes.
template <int OUT, class V>
inline void interp1(const CLUTInterpolator& c, VCEColor* out, const VCEColor& in)
{
    const Axis a0 = axis(in.channel[0], c.gather.maxIndex0);
    const V* d = reinterpret_cast<const V*>(c.data);
    const V* lo = d + a0.lo * OUT;
    const V* hi = d + a0.hi * OUT;
#pragma GCC unroll 4
    for (int o = 0; o < OUT; ++o)
        out->channel[o] = static_cast<int32_t>(step(lo[o], hi[o], a0.f));
}

template <int OUT, class V>
inline void interp3(const CLUTInterpolator& c, VCEColor* out, const VCEColor& in)
{
    const Axis a0 = axis(in.channel[0], c.gather.maxIndex0);
    const Axis a1 = axis(in.channel[1], c.gather.maxIndex1);
    const Axis a2 = axis(in.channel[2], c.gather.maxIndex2);
    const uint32_t s0 = c.pointer.stride0 * OUT, s1 = c.pointer.stride1 * OUT;
    const V* d = reinterpret_cast<const V*>(c.data);
    const V* p00 = d + a0.lo * s0 + a1.lo * s1;
    const V* p01 = d + a0.lo * s0 + a1.hi * s1;
    const V* p10 = d + a0.hi * s0 + a1.lo * s1;
    const V* p11 = d + a0.hi * s0 + a1.hi * s1;
    const uint32_t l2 = a2.lo * OUT, h2 = a2.hi * OUT;
    uint32_t r[OUT];
#pragma GCC unroll 4
    for (int o = 0; o < OUT; ++o) {
        const uint32_t e00 = step(p00[l2 + o], p00[h2 + o], a2.f);
        const uint32_t e01 = step(p01[l2 + o], p01[h2 + o], a2.f);
        const uint32_t e10 = step(p10[l2 + o], p10[h2 + o], a2.f);
        const uint32_t e11 = step(p11[l2 + o], p11[h2 + o], a2.f);
        r[o] = step(step(e00, e01, a1.f), step(e10, e11, a1.f), a0.f);
    }
#pragma GCC unroll 4
    for (int o = 0; o < OUT; ++o)
        out->channel[o] = static_cast<int32_t>(r[o]);
}

template <int OUT, class V>
inline void interp4(const CLUTInterpolator& c, VCEColor* out, const VCEColor& in)
{
    const Axis a0 = axis(in.channel[0], c.gather.maxIndex0);
    const Axis a1 = axis(in.channel[1], c.gather.maxIndex1);
    const Axis a2 = axis(in.channel[2], c.gather.maxIndex2);
    const Axis a3 = axis(in.channel[3], c.gather.maxIndex3);
    const uint32_t s0 = c.pointer.stride0 * OUT, s1 = c.pointer.stride1 * OUT, s2 = c.pointer.stride2 * OUT;
    const V* d = reinterpret_cast<const V*>(c.data);
    const V* q0 = d + a0.lo * s0;
    const V* q1 = d + a0.hi * s0;
    const uint32_t l1 = a1.lo * s1, h1 = a1.hi * s1, l2 = a2.lo * s2, h2 = a2.hi * s2;
    const V* p000 = q0 + l1 + l2;
    const V* p001 = q0 + l1 + h2;
    const V* p010 = q0 + h1 + l2;
    const V* p011 = q0 + h1 + h2;
    const V* p100 = q1 + l1 + l2;
    const V* p101 = q1 + l1 + h2;
    const V* p110 = q1 + h1 + l2;
    const V* p111 = q1 + h1 + h2;
    const uint32_t l3 = a3.lo * OUT, h3 = a3.hi * OUT;
    uint32_t r[OUT];
#pragma GCC unroll 4
    for (int o = 0; o < OUT; ++o) {
        const uint32_t e000 = step(p000[l3 + o], p000[h3 + o], a3.f);
        const uint32_t e001 = step(p001[l3 + o], p001[h3 + o], a3.f);
        const uint32_t e010 = step(p010[l3 + o], p010[h3 + o], a3.f);
        const uint32_t e011 = step(p011[l3 + o], p011[h3 + o], a3.f);
        const uint32_t e100 = step(p100[l3 + o], p100[h3 + o], a3.f);
        const uint32_t e101 = step(p101[l3 + o], p101[h3 + o], a3.f);
        const uint32_t e110 = step(p110[l3 + o], p110[h3 + o], a3.f);
        const uint32_t e111 = step(p111[l3 + o], p111[h3 + o], a3.f);
        const uint32_t g00 = step(e000, e001, a2.f), g01 = step(e010, e011, a2.f);
        const uint32_t g10 = step(e100, e101, a2.f), g11 = step(e110, e111, a2.f);
        r[o] = step(step(g00, g01, a1.f), step(g10, g11, a1.f), a0.f);
    }
#pragma GCC unroll 4
    for (int o = 0; o < OUT; ++o)
        out->channel[o] = static_cast<int32_t>(r[o]);
}

// The tetrahedron of the cell that holds the point: its axes in order of falling fraction, walked
// from the low corner one axis at a time (ICC grid order, so any axis may come first).
struct Walk {
    uint32_t o1, o2, o3; // offsets of the second, third and fourth corner from the first
    uint32_t f1, f2, f3; // the fractions that weigh each edge
};

inline Walk walk(const Axis& a, const Axis& b, const Axis& c, uint32_t sa, uint32_t sb, uint32_t sc)
{
    struct E {
        uint32_t f, d;
    } e[3] = {{a.f, (a.hi - a.lo) * sa}, {b.f, (b.hi - b.lo) * sb}, {c.f, (c.hi - c.lo) * sc}};
    // Three compares sort three edges; equal fractions keep the axis order, as any order of
    // equal fractions gives the same value.
    if (e[0].f < e[1].f)
        std::swap(e[0], e[1]);
    if (e[1].f < e[2].f)
        std::swap(e[1], e[2]);
    if (e[0].f < e[1].f)
        std::swap(e[0], e[1]);
    return Walk{e[0].d, e[0].d + e[1].d, e[0].d + e[1].d + e[2].d, e[0].f, e[1].f, e[2].f};
}

// v0 + (v1 - v0) f1 + (v2 - v1) f2 + (v3 - v2) f3, rounded; the sum lies between the corners.
inline uint32_t tetraValue(int64_t v0, int64_t v1, int64_t v2, int64_t v3, const Walk& w)
{
    const int64_t t = (v1 - v0) * w.f1 + (v2 - v1) * w.f2 + (v3 - v2) * w.f3;
    return static_cast<uint32_t>(v0 + ((t + 0x8000) >> 16));
}

template <int OUT, class V>
inline void tetra3(const CLUTInterpolator& c, VCEColor* out, const VCEColor& in)
{
    const Axis a0 = axis(in.channel[0], c.gather.maxIndex0);
    const Axis a1 = axis(in.channel[1], c.gather.maxIndex1);
    const Axis a2 = axis(in.channel[2], c.gather.maxIndex2);
    const uint32_t s0 = c.pointer.stride0 * OUT, s1 = c.pointer.stride1 * OUT;
    const V* p = reinterpret_cast<const V*>(c.data) + a0.lo * s0 + a1.lo * s1 + a2.lo * OUT;
    const Walk w = walk(a0, a1, a2, s0, s1, OUT);
    uint32_t r[OUT];
#pragma GCC unroll 4
    for (int o = 0; o < OUT; ++o)
        r[o] = tetraValue(p[o], p[w.o1 + o], p[w.o2 + o], p[w.o3 + o], w);
#pragma GCC unroll 4
    for (int o = 0; o < OUT; ++o)
        out->channel[o] = static_cast<int32_t>(r[o]);
}

template <int OUT, class V>
inline void tetra4(const CLUTInterpolator& c, VCEColor* out, const VCEColor& in)
{
    const Axis a0 = axis(in.channel[0], c.gather.maxIndex0);
    const Axis a1 = axis(in.channel[1], c.gather.maxIndex1);
    const Axis a2 = axis(in.channel[2], c.gather.maxIndex2);
    const Axis a3 = axis(in.channel[3], c.gather.maxIndex3);
    const uint32_t s0 = c.pointer.stride0 * OUT, s1 = c.pointer.stride1 * OUT, s2 = c.pointer.stride2 * OUT;
    const V* d = reinterpret_cast<const V*>(c.data) + a1.lo * s1 + a2.lo * s2 + a3.lo * OUT;
    const V* lo = d + a0.lo * s0;
    const V* hi = d + a0.hi * s0;
    const Walk w = walk(a1, a2, a3, s1, s2, OUT);
    uint32_t r[OUT];
#pragma GCC unroll 4
    for (int o = 0; o < OUT; ++o) {
        const int64_t t0 = tetraValue(lo[o], lo[w.o1 + o], lo[w.o2 + o], lo[w.o3 + o], w);
        const int64_t t1 = tetraValue(hi[o], hi[w.o1 + o], hi[w.o2 + o], hi[w.o3 + o], w);
        r[o] = static_cast<uint32_t>(t0 + (((t1 - t0) * a0.f + 0x8000) >> 16));
    }
#pragma GCC unroll 4
    for (int o = 0; o < OUT; ++o)
        out->channel[o] = static_cast<int32_t>(r[o]);
}

} // namespace vemora::cms::clutmembers
