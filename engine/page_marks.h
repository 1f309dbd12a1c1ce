#pragma once
// The marks a display page gets from a fourth interpolated value: what a page conversion with an
// overlay is given, and what the vectorised page writer reads (so this includes nothing).
#include <cstdint>

namespace vemora::cms {

// How a page written from four planes marks pixels by their fourth value v: the pixel's mark
// code is the number of the (rising) bounds at or below v, 0 for none; a marked pixel becomes
// pixels[phase][code] (R, G, B and the filler byte, in memory order), the phase of page pixel
// (x, y) alternating in square blocks of 2^blockShift pixels: ((x >> blockShift) + (y >>
// blockShift)) & 1.
struct PageMarks {
    int32_t bounds[7] = {};
    int count = 0;
    uint32_t pixels[2][8] = {};
    int blockShift = 0;
    int code(int32_t v) const
    {
        int c = 0;
        for (int k = 0; k < count; ++k)
            c += v >= bounds[k];
        return c;
    }
};

} // namespace vemora::cms
