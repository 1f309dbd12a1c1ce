#pragma once
// What a span kernel reads and writes; kept apart from the engine's other headers so that the
// kernels' source files, compiled for their instruction sets, include nothing else (the page
// marks need nothing either).
#include "engine/page_marks.h"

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

// How a reader's samples become the engine's 16-bit values: device samples (8-bit ones times
// 257), or the engine's Lab (an 8-bit L* times 257, a* and b* shifted up a byte) or TIFF's
// (a* and b* signed: their top bit flipped).
enum SampleEncoding { kDeviceSamples, kPxLabSamples, kTiffLabSamples, kNoVectorReader };

// The members of one instruction set, by table shape and method.
struct SpanKernels {
    SpanKernel tetra3, tetra4, interp3, interp4;
    // n pixels of samples (bytes 1 or 2 a sample, bpp bytes a pixel, the first sample at p, in
    // one of the SampleEncodings) to planes of grid positions; returns how many pixels, from the
    // first, it read.
    int (*read)(const unsigned char* p, int bpp, int bytes, int channels, int encoding, int n, int32_t* in);
    // Planes of three values to n display page pixels at p; returns how many it wrote.
    int (*writePage)(const int32_t* out, int n, unsigned char* p);
    // Four outputs: a display link carrying one more value a node (an overlay's analysis).
    SpanKernel tetra3x4, tetra4x4, interp3x4, interp4x4;
    // As writePage, the pixels the fourth plane marks as `marks` says; the first at page (x, y).
    int (*writePageMarked)(const int32_t* out, int n, unsigned char* p, const PageMarks& marks, long x, long y);
};

// Constant data, so that nothing compiled for an instruction set runs before the processor is
// known to have it.
namespace spankernels {
extern const SpanKernels sse41;
extern const SpanKernels avx2;
} // namespace spankernels

} // namespace vemora::cms
