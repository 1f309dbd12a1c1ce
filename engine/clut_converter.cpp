/*
 * Turns one AToB or BToA tag into a runnable converter. setup reads the tag type, builds 16-bit
 * curve tables, an optional fixed-point matrix and a grid with its interpolator, and records which
 * stages apply. matchA2B and matchB2A then run those stages in the order their direction needs.
 * enter and leave translate between the engine's colour encoding and the table's. setup must
 * succeed before either match is called; ready is cleared while it works, so a thrown exception
 * leaves the converter not ready.
 */
#include "engine/clut_converter.h"

#include "icc/types/curve_types.h"

#include <cstring>

namespace vemora::cms::vemICC::nsp_VCE {

namespace {

// Grids are built aligned for 16-bit reads: the byte vector's storage comes from the allocator.
void store16(std::vector<unsigned char>* grid, std::size_t i, uint16_t v)
{
    std::memcpy(grid->data() + 2 * i, &v, 2);
}

} // namespace

bool CLUTConverter::setup(const Tag* tag)
{
    const ICCType* type = tag ? tag->getImplement() : nullptr;
    if (!type)
        throw Exception{noType};
    ready = false;
    // The type signature decides the layout. mAB and mBA are the version 4 lutAToB and lutBToA
    // types, and mft1 and mft2 are the version 2 lut8 and lut16 types. A signature whose object
    // casts to another type is refused.
    const unsigned long s = type->getTypeSignature().get();
    if (s == sig("mAB ") || s == sig("mBA ")) {
        const auto* lut = dynamic_cast<const LutABType*>(type);
        if (!lut)
            throw Exception{notALut};
        lutVersion = iccV4;
        setupLutABType(tag, *lut);
    } else if (s == sig("mft1") || s == sig("mft2")) {
        const auto* lut = dynamic_cast<const LutType*>(type);
        if (!lut)
            throw Exception{notALut};
        lutVersion = iccV2;
        setupLutType(tag, *lut);
    } else {
        throw Exception{notALut};
    }
    // The byte-specific modes are collapsed only here, after the grid is built, because buildCLUT
    // picks its 8-bit widening from the unreduced outMode.
    inMode = getFinalMode(inMode);
    outMode = getFinalMode(outMode);
    ready = true;
    return true;
}

// Only the three intent variants of each direction are accepted: AToB gives 0 and BToA gives 1.
// Any other tag throws.
int32_t CLUTConverter::determineDirection(const Tag* tag) const
{
    const unsigned long s = tag->getTagSignature().get();
    if (s == sig("A2B0") || s == sig("A2B1") || s == sig("A2B2"))
        return 0;
    if (s == sig("B2A0") || s == sig("B2A1") || s == sig("B2A2"))
        return 1;
    throw Exception{notALutTag};
}

// Byte width matters only for Lab and device data; XYZ has one mode at any width. Version 4 types
// always ask with 2 bytes.
CLUTConverter::ClutMode CLUTConverter::getClutMode(ColorMode mode, long bytes) const
{
    if (mode == colorModeLab) {
        if (lutVersion == iccV2)
            return bytes == 1 ? labV2Clut8 : labV2Clut16;
        return bytes == 1 ? labV4Clut8 : labV4Clut16;
    }
    if (mode == colorModeXYZ)
        return xyzClut;
    return bytes == 1 ? deviceClut8 : deviceClut16;
}

CLUTConverter::ClutMode CLUTConverter::getFinalMode(ClutMode mode) const
{
    switch (mode) {
    case deviceClut8:
    case deviceClut16:
        return finalDevice;
    case xyzClut:
        return finalXYZ;
    case labV2Clut8:
    case labV2Clut16:
        return finalLabV2;
    default:
        return finalLabV4;
    }
}

void CLUTConverter::setupLutType(const Tag* tag, const LutType& lut)
{
    direction = determineDirection(tag);
    const long bytes = lut.is8Bits() ? 1 : 2;
    inMode = getClutMode(lut.inputMode, bytes);
    // A Lut8's Lab input is the 8-bit encoding (L* 100 at 255, a* 0 at 128): widened by 257 it
    // is the version 4 16-bit scale, not version 2's, which would put L* 100 on 254 and a* 0 on
    // 127.5, half a step off a table's neutral axis (a cast of cyan on every grey).
    if (inMode == labV2Clut8)
        inMode = labV4Clut8;
    outMode = getClutMode(lut.outputMode, bytes);
    inChannels = static_cast<int32_t>(lut.inputChannels);
    outChannels = static_cast<int32_t>(lut.outputChannels);
    // A Lut8 or Lut16 always has a table; one missing (a reader refusing it) is no usable tag.
    if (lut.clut.isNull())
        throw Exception{notALut};
    hasCLUT = true;
    buildCLUT(&interpolator, &grid, *lut.clut);
    hasM = false;
    // A version 2 matrix is kept only if it is not the identity, and the match functions apply it
    // only to an XYZ input.
    hasMatrix = isMatrixEffect(lut.matrix, iccV2);
    if (hasMatrix)
        buildMatrix(&matrix, offset, lut.matrix);
    // curvesA always holds the device-side curves and curvesB the PCS side. For AToB those are the
    // input and output tables, and for BToA the reverse, so matchB2A can run B before A.
    const std::vector<CurveTable>& deviceSide = direction == 0 ? lut.inputTables : lut.outputTables;
    const std::vector<CurveTable>& pcsSide = direction == 0 ? lut.outputTables : lut.inputTables;
    hasA = !lut.isLinear(deviceSide);
    if (hasA)
        buildCurveByLut(&curvesA, deviceSide);
    hasB = !lut.isLinear(pcsSide);
    if (hasB)
        buildCurveByLut(&curvesB, pcsSide);
}

void CLUTConverter::setupLutABType(const Tag* tag, const LutABType& lut)
{
    direction = determineDirection(tag);
    inMode = getClutMode(lut.inputMode, 2);
    outMode = getClutMode(lut.outputMode, 2);
    inChannels = static_cast<int32_t>(lut.inputChannels);
    outChannels = static_cast<int32_t>(lut.outputChannels);
    // Every version 4 stage is optional. Each flag is set only when the element exists and, for
    // curves and matrix, actually changes values, so an identity stage is skipped at match time.
    hasCLUT = !lut.clut.isNull();
    if (hasCLUT)
        buildCLUT(&interpolator, &grid, *lut.clut);
    hasM = !lut.mCurves.isNull() && !lut.mCurves->empty() && isABLutCurveHasEffect(*lut.mCurves);
    if (hasM)
        buildCurveByABLut(&curvesM, *lut.mCurves);
    hasMatrix = !lut.matrix.isNull() && isMatrixEffect(*lut.matrix, iccV4);
    if (hasMatrix)
        buildMatrix(&matrix, offset, *lut.matrix);
    const CurveSetHolder* a = nullptr;
    const CurveSetHolder* b = nullptr;
    lut.getABCurve(&a, &b);
    hasA = !a->isNull() && !(*a)->empty() && isABLutCurveHasEffect(**a);
    if (hasA)
        buildCurveByABLut(&curvesA, **a);
    hasB = !b->isNull() && !(*b)->empty() && isABLutCurveHasEffect(**b);
    if (hasB)
        buildCurveByABLut(&curvesB, **b);
}

namespace {

// Both the width-specific and the final Lab modes count, so the test gives the same answer before
// or after getFinalMode.
bool isLabMode(CLUTConverter::ClutMode m)
{
    return m == CLUTConverter::labV2Clut8 || m == CLUTConverter::labV4Clut8 || m == CLUTConverter::labV2Clut16 ||
           m == CLUTConverter::labV4Clut16 || m == CLUTConverter::finalLabV2 || m == CLUTConverter::finalLabV4;
}

} // namespace

void CLUTConverter::buildCLUT(CLUTInterpolator* interp, std::vector<unsigned char>* out, const dxICC_CLUT& clut) const
{
    // An 8-bit grid has one byte an entry and a 16-bit grid two. Either way the output grid holds
    // entries × 2 bytes.
    const std::size_t entries = clut.is8Bits() ? clut.data.size() : clut.data.size() / 2;
    out->assign(entries * 2, 0);
    if (clut.is8Bits()) {
        // A Lut8 Lab output is widened by 256, onto the version 2 16-bit scale; anything else by 257.
        const uint32_t scale = outMode == labV2Clut8 ? 256 : 257;
        // 255 × 257 = 65535, so 8-bit white reaches 16-bit white. 255 × 256 = 65280 (0xFF00), the
        // version 2 16-bit code for L* 100.
        for (std::size_t i = 0; i < entries; ++i)
            store16(out, i, static_cast<uint16_t>(clut.data[i] * scale));
    } else {
        std::memcpy(out->data(), clut.data.data(), entries * 2);
    }
    long points[dxICC_CLUT::maxChannels];
    // The interpolator keeps a pointer into out's bytes, not a copy, so the grid must not be
    // reassigned or resized afterwards.
    const long inputs = clut.getConnectChannelCount();
    for (long k = 0; k < inputs && k < dxICC_CLUT::maxChannels; ++k)
        points[k] = static_cast<long>(clut.getGridCount(static_cast<unsigned long>(k)));
    // The reader has checked the shape; one that still cannot be interpolated is no usable tag.
    if (!interp->setup(out->data(), inputs, clut.getStoreChannelCount(), 2, points))
        throw Exception{notALut};
    // A Lab-input table (a BToA of a Lab PCS) is interpolated multilinearly: Lab's neutral axis
    // runs along L, not along the cells' diagonals, and measured against exact evaluation the
    // multilinear form is the closer there (as LittleCMS also chooses for such tables).
    if (isLabMode(inMode))
        interp->method = CLUTInterpolator::Method::multilinear;
}

// The matrix is stored transposed: pack.matrix[3i + j] (row i, column j) lands in m[3j + i], which
// is where processMatrix reads output i's weight for input j. Version 2 offsets are always 0.
void CLUTConverter::buildMatrix(Fixed_Matrix33* m, int32_t* off, const MatrixPack& pack)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m->m[3 * j + i] = static_cast<int32_t>(getFixed(pack.matrix[3 * i + j]));
        off[i] = pack.version == iccV2 ? 0 : static_cast<int32_t>(getFixed(pack.offset[i]));
    }
}

// A matrix of another version than the one asked for is always effective. Otherwise only the
// identity (1 at indices 0, 4 and 8) with zero offsets is skipped.
bool CLUTConverter::isMatrixEffect(const MatrixPack& pack, Version version)
{
    if (pack.version != version)
        return true;
    for (int i = 0; i < 9; ++i)
        if (pack.matrix[i] != (i % 4 == 0 ? 1.0 : 0.0))
            return true;
    return pack.offset[0] != 0.0 || pack.offset[1] != 0.0 || pack.offset[2] != 0.0;
}

// An entry with no type, or with a type other than curv or para, throws rather than becoming an
// identity curve.
void CLUTConverter::buildCurveByABLut(std::vector<TRCurve>* curves, const CurveSet& list)
{
    curves->assign(list.size(), TRCurve());
    for (std::size_t i = 0; i < list.size(); ++i) {
        TRCurve& c = (*curves)[i];
        c.prepare(12);
        const ICCType* type = list[i].getImplement();
        if (!type)
            throw Exception{curveWithoutType};
        const unsigned long s = type->getTypeSignature().get();
        if (s == sig("curv") && dynamic_cast<const CurveType*>(type))
            getTRCurveByCurveType(&c, nullptr, *static_cast<const CurveType*>(type));
        else if (s == sig("para") && dynamic_cast<const ParameterCurveType*>(type)) {
            const auto* p = static_cast<const ParameterCurveType*>(type);
            getTRCurveByParameterCurve(&c, nullptr, p->function, p->parameters);
        } else
            throw Exception{curveNotACurve};
    }
}

// Returns true at the first non-linear curve, so later entries go unchecked here;
// buildCurveByABLut checks them all. An all-linear set returns false, and its stage is skipped.
bool CLUTConverter::isABLutCurveHasEffect(const CurveSet& list)
{
    for (const auto& tag : list) {
        const ICCType* type = tag.getImplement();
        if (!type)
            throw Exception{effectCurveWithoutType};
        const unsigned long s = type->getTypeSignature().get();
        bool linear;
        if (s == sig("curv") && dynamic_cast<const CurveType*>(type))
            linear = static_cast<const CurveType*>(type)->isLinear();
        else if (s == sig("para") && dynamic_cast<const ParameterCurveType*>(type))
            linear = static_cast<const ParameterCurveType*>(type)->isLinear();
        else
            throw Exception{effectCurveNotACurve};
        if (!linear)
            return true;
    }
    return false;
}

void CLUTConverter::buildCurveByLut(std::vector<TRCurve>* curves, const std::vector<CurveTable>& tables)
{
    curves->assign(tables.size(), TRCurve());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        (*curves)[i].prepare(12);
        getTRCurveByCurveTable(&(*curves)[i], nullptr, tables[i]);
    }
}

void CLUTConverter::enter(VCEColor* c) const
{
    switch (inMode) {
    case finalXYZ:
        // The table's XYZ is at half the engine's scale: 65535 becomes 32767 and is then clipped.
        // leave doubles it back.
        if (c->colorSpace == kLabSpace)
            VCELab_to_VCEXYZ(*c, c);
        for (int i = 0; i < 3; ++i)
            c->channel[i] = static_cast<int32_t>(clipDomain(static_cast<long>(c->channel[i] >> 1), 0, 65535L));
        break;
    // The engine's Lab keeps L* on the version 4 scale and a*, b* on the version 2 scale, as
    // leave's inverse steps show. A version 2 table therefore needs only L* changed, and a version
    // 4 table only a* and b*.
    case finalLabV2:
        if (c->colorSpace == kXYZSpace) {
            // Above the PCS white (absolute rendering onto a paper darker than D50) L* goes on to
            // the top of the version 2 encoding, 100.39, where the exact evaluation clips it.
            const long L = VCEXYZ_lightness(c->channel[1]);
            VCEXYZ_to_VCELab(*c, c);
            c->channel[0] = static_cast<int32_t>(clipDomain(fixedMul(L + 1, 65280), 0, 65535L));
        } else {
            c->channel[0] = static_cast<int32_t>(v4_to_v2(static_cast<unsigned long>(c->channel[0])));
        }
        break;
    case finalLabV4:
        if (c->colorSpace == kXYZSpace)
            VCEXYZ_to_VCELab(*c, c);
        c->channel[1] = static_cast<int32_t>(v2_to_v4(static_cast<unsigned long>(c->channel[1])));
        c->channel[2] = static_cast<int32_t>(v2_to_v4(static_cast<unsigned long>(c->channel[2])));
        break;
    default:
        // Device values outside 0 … 65535 (never produced by the engine) would index past
        // the curve tables.
        for (int i = 0; i < inChannels && i < 15; ++i)
            c->channel[i] = static_cast<int32_t>(clipDomain(static_cast<long>(c->channel[i]), 0, 65535L));
        break;
    }
}

void CLUTConverter::leave(VCEColor* c) const
{
    // Also retags the colour as XYZ, Lab or device according to the table's output, whatever space
    // it arrived in.
    switch (outMode) {
    case finalXYZ:
        for (int i = 0; i < 3; ++i)
            c->channel[i] <<= 1;
        c->colorSpace = kXYZSpace;
        break;
    case finalLabV2:
        c->channel[0] = static_cast<int32_t>(v2_to_v4(static_cast<unsigned long>(c->channel[0])));
        c->colorSpace = kLabSpace;
        break;
    case finalLabV4:
        c->channel[1] = static_cast<int32_t>(v4_to_v2(static_cast<unsigned long>(c->channel[1])));
        c->channel[2] = static_cast<int32_t>(v4_to_v2(static_cast<unsigned long>(c->channel[2])));
        c->colorSpace = kLabSpace;
        break;
    default:
        c->colorSpace = kDevcSpace;
        break;
    }
}

// At most 15 channels are changed. With fewer curves than channels, the remaining channels pass
// unchanged.
void CLUTConverter::processCurve(VCEColor* c, const std::vector<TRCurve>& curves) const
{
    const std::size_t n = curves.size() < 15 ? curves.size() : 15;
    for (std::size_t i = 0; i < n; ++i)
        c->channel[i] = static_cast<int32_t>(curves[i].eval(static_cast<uint32_t>(c->channel[i])));
}

void CLUTConverter::processCLUT(VCEColor* c) const
{
    for (int i = 0; i < inChannels && i < 15; ++i)
        c->channel[i] = gridPosition(c->channel[i]);
    interpolator.interpolate(c, *c);
}

// Works in 64 bits with the offset raised to the products' 16.16 scale, and adding 0x8000 before
// the shift rounds to nearest. With 65536 on the diagonal, 1000 gives 1000 × 65536 + 32768, which
// shifts back to 1000. Results go to out first so no input is overwritten early.
void CLUTConverter::processMatrix(VCEColor* c) const
{
    long out[3];
    for (int i = 0; i < 3; ++i) {
        // A multiplication: offsets may be negative, and shifting a negative value left is
        // undefined in C++17.
        int64_t v = static_cast<int64_t>(offset[i]) * 65536;
        for (int j = 0; j < 3; ++j)
            v += static_cast<int64_t>(c->channel[j]) * matrix.m[3 * j + i];
        out[i] = clipDomain(static_cast<long>((v + 0x8000) >> 16), 0, 65535L);
    }
    for (int i = 0; i < 3; ++i)
        c->channel[i] = static_cast<int32_t>(out[i]);
}

// Version 2 runs the matrix (XYZ input only), input curves, grid and output curves. Version 4 runs
// the lutAToB order: A, grid, M, matrix, B.
void CLUTConverter::matchA2B(VCEColor* c) const
{
    enter(c);
    if (lutVersion == iccV2) {
        if (hasMatrix && inMode == finalXYZ)
            processMatrix(c);
        if (hasA)
            processCurve(c, curvesA);
        if (hasCLUT)
            processCLUT(c);
        if (hasB)
            processCurve(c, curvesB);
    } else {
        if (hasA)
            processCurve(c, curvesA);
        if (hasCLUT)
            processCLUT(c);
        if (hasM)
            processCurve(c, curvesM);
        if (hasMatrix)
            processMatrix(c);
        if (hasB)
            processCurve(c, curvesB);
    }
    leave(c);
}

// Version 2 takes the PCS-side curves (B) before the grid and the device side (A) after. Version 4
// runs the lutBToA order: B, matrix, M, grid, A.
void CLUTConverter::matchB2A(VCEColor* c) const
{
    enter(c);
    if (lutVersion == iccV2) {
        if (hasMatrix && inMode == finalXYZ)
            processMatrix(c);
        if (hasB)
            processCurve(c, curvesB);
        if (hasCLUT)
            processCLUT(c);
        if (hasA)
            processCurve(c, curvesA);
    } else {
        if (hasB)
            processCurve(c, curvesB);
        if (hasMatrix)
            processMatrix(c);
        if (hasM)
            processCurve(c, curvesM);
        if (hasCLUT)
            processCLUT(c);
        if (hasA)
            processCurve(c, curvesA);
    }
    leave(c);
}

} // namespace vemora::cms::vemICC::nsp_VCE
