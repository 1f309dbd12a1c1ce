#pragma once
// Vectorised members of the colour lookup interpolation: many pixels at once, the same integers
// as the scalar members of CLUTInterpolator for every pixel. The member is chosen once per
// conversion by the engine's conversion level (scalar, SSE4.1, AVX2), by default the best the
// processor supports.
#include "engine/clut_interpolator.h"
#include "engine/clut_span_grid.h"

#include <cstdint>
#include <vector>

namespace vemora::cms {

enum class ConversionLevel { scalar, sse41, avx2 };

// The levels this processor runs, scalar first.
std::vector<ConversionLevel> supportedConversionLevels();
// False, the level unchanged, for a level the processor does not run.
bool setConversionLevel(ConversionLevel level);
ConversionLevel conversionLevel();
const char* conversionLevelName(ConversionLevel level);

// The members of the current level, or null at the scalar level (and where the processor has
// no vectorised level).
const SpanKernels* spanKernels();

// The member of the set for the table's shape and method, its grid filled in, or null where the
// scalar member serves: 3 or 4 inputs to 3 or 4 outputs, and one input to three, of a 16-bit
// table have one (it writes as many planes as the table has outputs).
SpanKernel spanKernel(const SpanKernels& set, const CLUTInterpolator& c, SpanGrid* grid);

} // namespace vemora::cms
