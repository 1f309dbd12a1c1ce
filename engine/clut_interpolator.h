#pragma once
// Interpolation in a colour lookup table (ICC CLUT order: the first input varies slowest),
// integer only. Multilinear: the common shapes (3 or 4 inputs, 3 or 4 outputs, 1- or 2-byte grid
// values; one input to three 2-byte outputs, a grey image's display link) have fully unrolled
// members chosen by modeCode; interpoN serves every other shape.
// Tetrahedral, for 3 and 4 inputs: each cell is cut into six tetrahedra along its main diagonal,
// so the neutral axis of an RGB or Lab grid is interpolated along itself (4 corners instead of 8);
// four inputs interpolate linearly in the first between two tetrahedral results (8 corners
// instead of 16). Tetrahedral results are rounded to the nearest integer.
#include "engine/vce_color.h"
#include "icc/clut.h"

#include <cstdint>
#include <vector>


namespace vemora::cms {

// A 16-bit value (0 … 65535) as a grid position (0 … 65536): 0 stays on the first node and 65535
// reaches the last one, v·65536/65535 rounded in between. (A plain + 1 would reach the last node
// too, but would move black off the first one and lift every shadow a steep table holds.)
inline int32_t gridPosition(int32_t v)
{
    return v + (v >> 15);
}

class CLUTInterpolator {
public:
    using VCEColor = vemICC::nsp_VCE::VCEColor;

    enum ModeCode {
        mode13c2b = 39,
        mode33c1b = 102,
        mode33c2b = 103,
        mode34c1b = 104,
        mode34c2b = 105,
        mode43c1b = 134,
        mode43c2b = 135,
        mode44c1b = 136,
        mode44c2b = 137,
    };

    enum class Method { multilinear, tetrahedral };
    // The method a table set up from now on uses where its shape allows (3 or 4 inputs, 3 or 4
    // outputs); the engine's default is tetrahedral, measured the closer to exact evaluation.
    static void setDefaultMethod(Method m);
    static Method defaultMethod();

    CLUTInterpolator() = default;
    CLUTInterpolator(const CLUTInterpolator&) = default;
    CLUTInterpolator& operator=(const CLUTInterpolator&) = default;

    // The owner's set-up in one call: grid values (not owned; 16-bit values as uint16_t in
    // machine order), shape, and every derived field. False, nothing changed, for a shape that
    // cannot be interpolated (1 … 15 inputs and outputs, 2 … 256 points an axis).
    bool setup(const unsigned char* data, long inputs, long outputs, long valueBytes, const long* gridPoints);

    // Channels 0 … inputs - 1 of in (each 0 … 65536) to channels 0 … outputs - 1 of out; out may
    // be in. The unrolled members touch nothing else of out.
    void interpo13c2b(VCEColor* out, const VCEColor& in) const;
    void interpo33c1b(VCEColor* out, const VCEColor& in) const;
    void interpo33c2b(VCEColor* out, const VCEColor& in) const;
    void interpo34c1b(VCEColor* out, const VCEColor& in) const;
    void interpo34c2b(VCEColor* out, const VCEColor& in) const;
    void interpo43c1b(VCEColor* out, const VCEColor& in) const;
    void interpo43c2b(VCEColor* out, const VCEColor& in) const;
    void interpo44c1b(VCEColor* out, const VCEColor& in) const;
    void interpo44c2b(VCEColor* out, const VCEColor& in) const;
    void tetra33c1b(VCEColor* out, const VCEColor& in) const;
    void tetra33c2b(VCEColor* out, const VCEColor& in) const;
    void tetra34c1b(VCEColor* out, const VCEColor& in) const;
    void tetra34c2b(VCEColor* out, const VCEColor& in) const;
    void tetra43c1b(VCEColor* out, const VCEColor& in) const;
    void tetra43c2b(VCEColor* out, const VCEColor& in) const;
    void tetra44c1b(VCEColor* out, const VCEColor& in) const;
    void tetra44c2b(VCEColor* out, const VCEColor& in) const;
    // Any shape. Overwrites the whole of out.
    void interpoN(VCEColor* out, const VCEColor& in) const;
    // Dispatch on modeCode and method.
    void interpolate(VCEColor* out, const VCEColor& in) const;

    const unsigned char* data = nullptr;
    int32_t inputs = 0;
    int32_t outputs = 0;
    int32_t valueBytes = 2;
    int32_t vertexCount = 0;
    int32_t fracBits = 16;
    int32_t modeCode = 0;
    Method method = Method::multilinear;
    // The table's shape has a tetrahedral member and the method asks for it.
    bool tetrahedral() const;
    GridInfoGather gather;
    GridPointer pointer;
};

} // namespace vemora::cms
