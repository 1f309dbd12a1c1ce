/*
 * Chooses the vectorised interpolation level and the kernel for a table. The current level is one
 * atomic, initialised on first use to the last level runs() confirms. setConversionLevel replaces
 * it only with a level that runs. spanKernels maps the level to its kernel set, and spanKernel
 * picks a kernel from that set for a CLUTInterpolator's shape and method, filling the SpanGrid
 * that kernel reads.
 */
#include "engine/clut_span.h"

#include <atomic>

namespace vemora::cms {

namespace {

bool runs(ConversionLevel level)
{
#ifdef VERIGLOW_X86_SPANS
    // Idempotent; needed where this runs before the run-time library's own constructors.
    __builtin_cpu_init();
    switch (level) {
    case ConversionLevel::scalar: return true;
    case ConversionLevel::sse41: return __builtin_cpu_supports("sse4.1");
    case ConversionLevel::avx2: return __builtin_cpu_supports("avx2");
    }
    return false;
#else
    // Without VERIGLOW_X86_SPANS, scalar is the only level.
    return level == ConversionLevel::scalar;
#endif
}

ConversionLevel best()
{
    const std::vector<ConversionLevel> all = supportedConversionLevels();
    // Never empty, since scalar always runs; levels are pushed in rising order, so the last one is
    // the best.
    return all.back();
}

std::atomic<ConversionLevel>& current()
{
    // A function-local static, initialised once on the first call, even under concurrent calls.
    static std::atomic<ConversionLevel> level{best()};
    return level;
}

} // namespace

std::vector<ConversionLevel> supportedConversionLevels()
{
    std::vector<ConversionLevel> out;
    for (ConversionLevel l : {ConversionLevel::scalar, ConversionLevel::sse41, ConversionLevel::avx2})
        if (runs(l))
            out.push_back(l);
    return out;
}

bool setConversionLevel(ConversionLevel level)
{
    if (!runs(level))
        return false;
    current() = level;
    return true;
}

ConversionLevel conversionLevel() { return current(); }

const char* conversionLevelName(ConversionLevel level)
{
    switch (level) {
    case ConversionLevel::scalar: return "scalar";
    case ConversionLevel::sse41: return "SSE4.1";
    case ConversionLevel::avx2: return "AVX2";
    }
    return "?";
}

const SpanKernels* spanKernels()
{
#ifdef VERIGLOW_X86_SPANS
    switch (conversionLevel()) {
    case ConversionLevel::scalar: return nullptr;
    case ConversionLevel::sse41: return &spankernels::sse41;
    case ConversionLevel::avx2: return &spankernels::avx2;
    }
#endif
    return nullptr;
}

SpanKernel spanKernel(const SpanKernels& set, const CLUTInterpolator& c, SpanGrid* grid)
{
    if (!c.data || c.valueBytes != 2 || (c.outputs != 3 && c.outputs != 4) ||
        (c.inputs != 3 && c.inputs != 4 && !(c.inputs == 1 && c.outputs == 3)))
        return nullptr;
    // Table value indices are 32-bit lanes.
    const uint32_t outputs = static_cast<uint32_t>(c.outputs);
    // For example, a 33-point four-input grid with 4 outputs needs 33⁴ · 4 = 4,743,684 values,
    // well under the limit.
    if (static_cast<uint64_t>(c.pointer.nodeCount) * outputs >= (1u << 30))
        return nullptr;
    grid->data = reinterpret_cast<const uint16_t*>(c.data);
    const uint32_t strides[3] = {c.pointer.stride0, c.pointer.stride1, c.pointer.stride2};
    const uint32_t maxIndex[4] = {c.gather.maxIndex0, c.gather.maxIndex1, c.gather.maxIndex2, c.gather.maxIndex3};
    for (int a = 0; a < c.inputs; ++a) {
        grid->maxIndex[a] = maxIndex[a];
        // Strides count 16-bit values: the last axis steps one node (outputs values), and the
        // other axes step their node stride times outputs.
        grid->stride[a] = (a == c.inputs - 1 ? 1 : strides[a]) * outputs;
    }
    const bool tetra = c.tetrahedral();
    // One input always uses the linear kernel, whatever the method.
    if (c.inputs == 1)
        return set.interp1;
    if (outputs == 4) {
        if (c.inputs == 3)
            return tetra ? set.tetra3x4 : set.interp3x4;
        return tetra ? set.tetra4x4 : set.interp4x4;
    }
    if (c.inputs == 3)
        return tetra ? set.tetra3 : set.interp3;
    return tetra ? set.tetra4 : set.interp4;
}

} // namespace vemora::cms
