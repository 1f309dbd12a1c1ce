#pragma once
// What a span kernel reads and writes; kept apart from the engine's other headers so that the
// kernels' source files, compiled for their instruction sets, include nothing else (the page
// marks need nothing either).
#include "engine/page_marks.h"

#include <cstddef>
#include <cstdint>

namespace vemora::cms {

// Pixels a span kernel takes at most; its planes are this long.
constexpr int kSpanPixels = 64;

// The table as a kernel reads it: 16-bit values, per input the last grid index and the stride
// in table values (node stride × outputs).
struct SpanGrid {
    const uint16_t* data = nullptr;
    uint32_t maxIndex[4] = {};
    uint32_t stride[4] = {};
};

// n pixels (a multiple of 8, at most kSpanPixels) of grid positions, plane k of the inputs at
// in + k·kSpanPixels, to table values, plane o at out + o·kSpanPixels (3 or 4 planes, as the
// table has outputs).
using SpanKernel = void (*)(const SpanGrid& grid, const int32_t* in, int32_t* out, int n);

// The affine map of linear light between a matrix/TRC source and display (ColorSpace::applyMatrix)
// with the curves around it, as a kernel reads it. The matrix and offset are the link's s15.16
// integers held as doubles scaled by 2^-12 (exact): every product and sum of the integers stays
// below 2^53, so the double arithmetic is the integer arithmetic, exactly (kAffineMatrixLimit,
// kAffineOffsetLimit bound what is taken).
struct AffineSpan {
    int inputs = 3;                    // 1 (grey) or 3
    const int32_t* input8 = nullptr;   // 8-bit samples: per input 256 shaped values, at v·257 >> 8
    const uint16_t* input16 = nullptr; // else per input 65536 shaped values, or none (identity)
    double matrix[9] = {};             // row-major, 3 outputs × 3 inputs
    double offset[3] = {};
    const uint16_t* output = nullptr; // per output 65536 curve values, interpolated at 1/16
};
// |coefficient| · 65535 · 3 + |offset| < 2^52: all exact in a double.
constexpr double kAffineMatrixLimit = 8589934592.0; // 2^33
constexpr double kAffineOffsetLimit = 1125899906842624.0; // 2^50

// 8-bit samples through the affine map (the page, 8-bit RGB), in 32-bit integer lanes, the
// link's own integers: each sample's 16-bit linear light (the link's input curve) from a table of
// its 256 values, less 2^15 so that it fits 16 signed bits; each s15.16 coefficient m as
// m = 2^8 h + l (h signed, 0 <= l < 2^8), so that two products of either part and their sum are
// one multiply-add of 16-bit halves; the link's value in 1/16 of a unit, (offset + Σ m x) >> 12,
// as (H + (L >> 8)) >> 4 with H and L the sums of the parts (the biases and the offset in their
// first terms): the same integer, then the display's curve at it as the link's own map takes it.
// The planning bounds every sum to 32 bits.
constexpr int kAffine8LowBits = 8;
constexpr int kAffine8SixteenthShift = 12 - kAffine8LowBits; // s15.16 sums to 1/16 of a unit
constexpr int32_t kAffine8Bias = 32768;
constexpr int32_t kAffine8Top = 65535 * 16;
struct Affine8Span {
    int inputs = 3;                 // 1 (grey) or 3
    const int32_t* input = nullptr; // per input the linear light of the 256 sample values, less kAffine8Bias
    // Row-major, 3 outputs × 3 inputs: the coefficients' high and low parts, each within 16
    // signed bits, and the first terms of the two sums.
    int32_t high[9] = {}, low[9] = {};
    int32_t highOffset[3] = {}, lowOffset[3] = {};
    // The link's own s15.16 map, which the parts make up.
    int64_t matrix[9] = {}, offset[3] = {};
    const uint16_t* output = nullptr; // per output 65536 curve values, interpolated at 1/16
};

// The reference: output o's 16-bit value for biased linear values x (as many as the inputs),
// through the link's own map and curve (ColorSpace::applyMatrix's integers).
inline int32_t affine8Value(const Affine8Span& a, int o, const int32_t* x)
{
    int64_t s = a.offset[o];
    for (int k = 0; k < a.inputs; ++k)
        s += a.matrix[3 * o + k] * (x[k] + kAffine8Bias);
    int64_t v = s >> (kAffine8LowBits + kAffine8SixteenthShift);
    v = v < 0 ? 0 : v > kAffine8Top ? kAffine8Top : v;
    const uint16_t* curve = a.output + static_cast<std::size_t>(o) * 65536;
    const int64_t k = v >> 4, f = v & 15, lo = curve[k], hi = curve[k < 65535 ? k + 1 : k];
    return static_cast<int32_t>(lo + (((hi - lo) * f + 8) >> 4));
}

// How a reader's samples become the engine's 16-bit values: device samples (8-bit ones times
// 257), or the engine's Lab (an 8-bit L* times 257, a* and b* shifted up a byte) or TIFF's
// (a* and b* signed: their top bit flipped).
enum SampleEncoding { kDeviceSamples, kPxLabSamples, kTiffLabSamples, kNoVectorReader };

// The members of one instruction set, by table shape and method.
struct SpanKernels {
    SpanKernel tetra3, tetra4, interp3, interp4;
    // n pixels of samples (bytes 1 or 2 a sample, bpp bytes a pixel, the first sample at p, in
    // one of the SampleEncodings; 1, 3 or 4 channels) to planes of grid positions, or with `raw`
    // of the 16-bit values themselves; returns how many pixels, from the first, it read.
    int (*read)(const unsigned char* p, int bpp, int bytes, int channels, int encoding, int n, int32_t* in, bool raw);
    // Planes of three values to n display page pixels at p; returns how many it wrote.
    int (*writePage)(const int32_t* out, int n, unsigned char* p);
    // Four outputs: a display link carrying one more value a node (an overlay's analysis).
    SpanKernel tetra3x4, tetra4x4, interp3x4, interp4x4;
    // As writePage, the pixels the fourth plane marks as `marks` says; the first at page (x, y).
    int (*writePageMarked)(const int32_t* out, int n, unsigned char* p, const PageMarks& marks, long x, long y);
    // n pixels (a multiple of the lanes) of raw 16-bit inputs through the affine map and its
    // curves to three planes of 16-bit values.
    void (*affine)(const AffineSpan& map, const int32_t* in, int32_t* out, int n);
    // Planes `channels` of n values (a multiple of the lanes) through per-channel curves of 65536
    // entries (the low 16 bits of each value index it), in place; with `positions` each result
    // then becomes its grid position.
    void (*shape)(const uint16_t* curves, int32_t* planes, int channels, int n, bool positions);
    // One input to three outputs (a grey source's link): linear between two nodes.
    SpanKernel interp1;
    // Planes of `channels` (3 or 4) 16-bit values to n device pixels of `bytes` (1: narrowed to
    // the nearest 8-bit value, 2) a sample, packed (bpp = channels × bytes); returns how many,
    // from the first, it wrote.
    int (*writeDevice)(const int32_t* out, int n, unsigned char* p, int bytes, int channels);
    // n pixels (a multiple of the lanes) of raw 8-bit samples (widened, v · 257) through the
    // 8-bit affine map to three planes of 16-bit values.
    void (*affine8)(const Affine8Span& map, const int32_t* in, int32_t* out, int n);
    // n pixels of 8-bit samples (1 or 3 channels from p on, bpp bytes a pixel) through the same
    // map straight to display page pixels; returns how many, from the first, it wrote (where a
    // pixel is shorter than four bytes, the pixels after it in the span must exist, as for read).
    int (*affine8Page)(const Affine8Span& map, const unsigned char* p, int bpp, int n, unsigned char* page);
};

// Constant data, so that nothing compiled for an instruction set runs before the processor is
// known to have it.
namespace spankernels {
extern const SpanKernels sse41;
extern const SpanKernels avx2;
} // namespace spankernels

} // namespace vemora::cms
