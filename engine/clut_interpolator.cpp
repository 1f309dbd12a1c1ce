/*
 * Interpolates colour tables of one- or two-byte values. setup checks and records the table's
 * shape, and interpolate dispatches on shape and method to a tetrahedral routine, a fixed-size
 * multilinear one, or interpoN for other shapes. The table is read through a stored pointer, not
 * copied, so it must outlive the interpolator and stay in place. The process-wide default method
 * is copied in at setup; a caller may override method afterwards.
 */
#include "engine/clut_interpolator.h"
#include "engine/clut_interpolator_members.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>


namespace vemora::cms {

using vemICC::nsp_VCE::VCEColor;

namespace {

using namespace clutmembers;

// Being atomic, the default can be read and set from different threads. A change affects only
// interpolators set up afterwards.
std::atomic<CLUTInterpolator::Method> defaultInterpolation{CLUTInterpolator::Method::tetrahedral};

} // namespace

void CLUTInterpolator::setDefaultMethod(Method m) { defaultInterpolation = m; }
CLUTInterpolator::Method CLUTInterpolator::defaultMethod() { return defaultInterpolation; }

// True only when interpolate will take a tetrahedral path. Other shapes are multilinear whatever
// the method.
bool CLUTInterpolator::tetrahedral() const
{
    return method == Method::tetrahedral && (inputs == 3 || inputs == 4) && (outputs == 3 || outputs == 4);
}

bool CLUTInterpolator::setup(const unsigned char* grid, long nIn, long nOut, long bytes, const long* gridPoints)
{
    // A colour has 15 channels; grids need two points an axis to interpolate.
    if (nIn < 1 || nIn > 15 || nOut < 1 || nOut > 15 || (bytes != 1 && bytes != 2))
        return false;
    for (long k = 0; k < nIn; ++k)
        if (gridPoints[k] < 2 || gridPoints[k] > 256)
            return false;
    data = grid;
    inputs = static_cast<int32_t>(nIn);
    outputs = static_cast<int32_t>(nOut);
    valueBytes = static_cast<int32_t>(bytes);
    fracBits = 16;
    gather.assign(gridPoints, nIn, 16, 16);
    pointer.assign(gridPoints, nIn);
    // One corner for each input combination: 8 for three inputs, 16 for four.
    vertexCount = static_cast<int32_t>(std::pow(2.0, static_cast<double>(nIn)));
    // Packs the shape into one switch key. outputs × 2 + bytes − 1 stays below 32, so each shape
    // gets its own code; three inputs, three outputs and two bytes give 96 + 6 + 1 = 103.
    modeCode = inputs * 32 + outputs * 2 + valueBytes - 1;
    method = defaultMethod();
    return true;
}

void CLUTInterpolator::interpo13c2b(VCEColor* out, const VCEColor& in) const { interp1<3, uint16_t>(*this, out, in); }
void CLUTInterpolator::interpo33c1b(VCEColor* out, const VCEColor& in) const { interp3<3, uint8_t>(*this, out, in); }
void CLUTInterpolator::interpo33c2b(VCEColor* out, const VCEColor& in) const { interp3<3, uint16_t>(*this, out, in); }
void CLUTInterpolator::interpo34c1b(VCEColor* out, const VCEColor& in) const { interp3<4, uint8_t>(*this, out, in); }
void CLUTInterpolator::interpo34c2b(VCEColor* out, const VCEColor& in) const { interp3<4, uint16_t>(*this, out, in); }
void CLUTInterpolator::interpo43c1b(VCEColor* out, const VCEColor& in) const { interp4<3, uint8_t>(*this, out, in); }
void CLUTInterpolator::interpo43c2b(VCEColor* out, const VCEColor& in) const { interp4<3, uint16_t>(*this, out, in); }
void CLUTInterpolator::interpo44c1b(VCEColor* out, const VCEColor& in) const { interp4<4, uint8_t>(*this, out, in); }
void CLUTInterpolator::interpo44c2b(VCEColor* out, const VCEColor& in) const { interp4<4, uint16_t>(*this, out, in); }

void CLUTInterpolator::tetra33c1b(VCEColor* out, const VCEColor& in) const { tetra3<3, uint8_t>(*this, out, in); }
void CLUTInterpolator::tetra33c2b(VCEColor* out, const VCEColor& in) const { tetra3<3, uint16_t>(*this, out, in); }
void CLUTInterpolator::tetra34c1b(VCEColor* out, const VCEColor& in) const { tetra3<4, uint8_t>(*this, out, in); }
void CLUTInterpolator::tetra34c2b(VCEColor* out, const VCEColor& in) const { tetra3<4, uint16_t>(*this, out, in); }
void CLUTInterpolator::tetra43c1b(VCEColor* out, const VCEColor& in) const { tetra4<3, uint8_t>(*this, out, in); }
void CLUTInterpolator::tetra43c2b(VCEColor* out, const VCEColor& in) const { tetra4<3, uint16_t>(*this, out, in); }
void CLUTInterpolator::tetra44c1b(VCEColor* out, const VCEColor& in) const { tetra4<4, uint8_t>(*this, out, in); }
void CLUTInterpolator::tetra44c2b(VCEColor* out, const VCEColor& in) const { tetra4<4, uint16_t>(*this, out, in); }

// Multilinear over any input count. The 2^n corners of the cell are blended along the last axis
// into 2^(n−1) values, which are then halved along each earlier axis until one remains.
void CLUTInterpolator::interpoN(VCEColor* out, const VCEColor& in) const
{
    const int n = inputs;
    Axis ax[15];
    for (int k = 0; k < n; ++k)
        ax[k] = axis(in.channel[k], gather.maxIndex[static_cast<std::size_t>(k)]);
    const uint32_t mask = valueBytes == 1 ? 0xFF : 0xFFFF;
    auto value = [&](uint32_t node, int o) -> uint32_t {
        const std::size_t at = static_cast<std::size_t>(node) * static_cast<std::size_t>(outputs) + o;
        return valueBytes == 1 ? data[at] : reinterpret_cast<const uint16_t*>(data)[at];
    };
    const uint32_t corners = static_cast<uint32_t>(vertexCount);
    // Per thread, so that one table may be read by several threads at once.
    thread_local std::vector<VCEColor> scratch;
    if (scratch.size() < corners / 2)
        scratch.resize(corners / 2);
    // j runs over even corner numbers, and bit (n − 1 − k) picks the lower or upper index on axis
    // k. For n = 3, j = 0, 2, 4, 6 fill four slots.
    for (uint32_t j = 0; j < corners; j += 2) {
        uint32_t node = 0;
        for (int k = 0; k < n - 1; ++k) {
            const bool upper = (j >> (n - 1 - k)) & 1;
            node += (upper ? ax[k].hi : ax[k].lo) * pointer.strides[static_cast<std::size_t>(k)];
        }
        const uint32_t nodeLo = node + ax[n - 1].lo, nodeHi = node + ax[n - 1].hi;
        VCEColor& s = scratch[j / 2];
        for (int o = 0; o < outputs; ++o)
            s.channel[o] = static_cast<int32_t>(step(value(nodeLo, o), value(nodeHi, o), ax[n - 1].f) & mask);
    }
    uint32_t count = corners / 2;
    // Slot t is written only after slots 2t and 2t + 1 are read. For n = 3 two passes leave the
    // result in scratch[0]; n = 1 has no pass.
    for (int k = n - 2; k >= 0; --k) {
        count /= 2;
        for (uint32_t t = 0; t < count; ++t)
            for (int o = 0; o < outputs; ++o)
                scratch[t].channel[o] = static_cast<int32_t>(
                    step(static_cast<uint32_t>(scratch[2 * t].channel[o]),
                         static_cast<uint32_t>(scratch[2 * t + 1].channel[o]), ax[k].f));
    }
    *out = scratch[0];
}

// Shapes without a tetrahedral routine, or a multilinear method, fall to the second switch. There
// a one-input, three-output 16-bit table has its own routine and the rest go to interpoN.
void CLUTInterpolator::interpolate(VCEColor* out, const VCEColor& in) const
{
    if (method == Method::tetrahedral) {
        switch (modeCode) {
        case mode33c1b: return tetra33c1b(out, in);
        case mode33c2b: return tetra33c2b(out, in);
        case mode34c1b: return tetra34c1b(out, in);
        case mode34c2b: return tetra34c2b(out, in);
        case mode43c1b: return tetra43c1b(out, in);
        case mode43c2b: return tetra43c2b(out, in);
        case mode44c1b: return tetra44c1b(out, in);
        case mode44c2b: return tetra44c2b(out, in);
        default: break;
        }
    }
    switch (modeCode) {
    case mode13c2b: interpo13c2b(out, in); break;
    case mode33c1b: interpo33c1b(out, in); break;
    case mode33c2b: interpo33c2b(out, in); break;
    case mode34c1b: interpo34c1b(out, in); break;
    case mode34c2b: interpo34c2b(out, in); break;
    case mode43c1b: interpo43c1b(out, in); break;
    case mode43c2b: interpo43c2b(out, in); break;
    case mode44c1b: interpo44c1b(out, in); break;
    case mode44c2b: interpo44c2b(out, in); break;
    default: interpoN(out, in); break;
    }
}

} // namespace vemora::cms
