/*
 * Tests CLUTConverter against profile tags built in memory. Each case loads a lut or 'mAB ' tag
 * and checks which stages setup turned on: A, B and M curves, the matrix and the CLUT. It also
 * checks the encodings it picked for the input and output ends. It then sends one colour through
 * matchA2B or matchB2A and compares the engine-scale channels. The last case checks the exception
 * codes setup throws for tags of the wrong type and for a null tag.
 */
#include "engine/clut_converter.h"
#include "icc/profile.h"

#include "tests/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemora::cms::vemICC::nsp_VCE;
using icctest::Bytes;
using icctest::ByteVec;
using icctest::ProfileBuilder;
using namespace enginetest;

namespace {

// An empty fixture that only groups the cases under the name Converter.
class Converter : public ::testing::Test {
protected:
};

TEST_F(Converter, LinearTablesAndIdentityMatrixRunOnlyTheTable)
{
    auto l = load("RGB ", "Lab ", "A2B0", lut(false, 3, 3, nullptr, cornerValue));
    const CLUTConverter& c = l->conv;
    EXPECT_TRUE(c.hasCLUT);
    EXPECT_FALSE(c.hasA);
    EXPECT_FALSE(c.hasB);
    EXPECT_FALSE(c.hasMatrix);
    EXPECT_EQ(c.inMode, CLUTConverter::finalDevice);
    EXPECT_EQ(c.outMode, CLUTConverter::finalLabV2);
    // 103 is the mode code for three inputs and three outputs: 3 × 32 + 3 × 2 + 1.
    EXPECT_EQ(c.interpolator.modeCode, 103);
    // 65535 + 1 lands exactly on the last node.
    VCEColor v = color(kRGBSpace, {65535, 0, 65535});
    c.matchA2B(&v);
    EXPECT_EQ(v.colorSpace, kLabSpace);
    EXPECT_EQ(v.channel[0], 65535) << "version 2 L 65535 widened and clipped";
    EXPECT_EQ(v.channel[1], 0);
    EXPECT_EQ(v.channel[2], 65535) << "version 2 a and b are the engine scale already";
}

TEST_F(Converter, Lut8LabOutputIsWidenedOntoTheVersion2Scale)
{
    auto l = load("RGB ", "Lab ", "A2B0", lut(true, 3, 3, nullptr, [](uint32_t, int o) -> uint16_t {
                      return o == 0 ? 0xFF00 : 0x8000;
                  }));
    // The first stored grid value, read as two bytes with the low byte first, is the eight-bit
    // entry multiplied by 256.
    EXPECT_EQ(l->conv.grid[0] | (l->conv.grid[1] << 8), 65280) << "255 × 256";
    VCEColor v = color(kRGBSpace, {1000, 2000, 3000});
    l->conv.matchA2B(&v);
    EXPECT_EQ(v.channel[0], 65535) << "65280 is L* = 100 in the version 2 encoding";
    EXPECT_EQ(v.channel[1], 32768);
}

TEST_F(Converter, Lut8LabInputEntersAtTheVersion2White)
{
    // B2A0 from Lab: the device output of this table is its L input, so L = 65535 (engine)
    // shows how it entered: v4_to_v2 gives 65280, the table maps 65281 / 65536 of the way.
    auto l = load("RGB ", "Lab ", "B2A0", lut(false, 3, 3, nullptr, cornerValue));
    EXPECT_EQ(l->conv.inMode, CLUTConverter::finalLabV2);
    VCEColor v = color(kLabSpace, {65535, 32768, 32768});
    l->conv.matchB2A(&v);
    EXPECT_EQ(v.colorSpace, kDevcSpace);
    // 65281 × 65535 = 4278190335, and shifting it right by 16 gives 65280, the expected device
    // value.
    EXPECT_EQ(v.channel[0], static_cast<int32_t>((65281ull * 65535) >> 16));
}

TEST_F(Converter, MatrixRunsOnlyForXYZInputInVersion2Tables)
{
    const double half[9] = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5};
    auto xyz = load("RGB ", "XYZ ", "B2A0", lut(false, 3, 3, half, cornerValue));
    EXPECT_TRUE(xyz->conv.hasMatrix);
    VCEColor v = color(kXYZSpace, {65536, 65536, 65536}); // 1.0 → 32768 entering, then halved
    xyz->conv.matchB2A(&v);
    // A tolerance of 2 absorbs rounding in the matrix and the table step.
    EXPECT_NEAR(v.channel[0], 16384, 2);
    // XYZ of 2.0 enters the table clipped at 65535.
    VCEColor big = color(kXYZSpace, {131072, 0, 0});
    auto plain = load("RGB ", "XYZ ", "B2A0", lut(false, 3, 3, nullptr, cornerValue));
    plain->conv.matchB2A(&big);
    EXPECT_EQ(big.channel[0], 65535);
    // A Lab-based table ignores its matrix.
    auto lab = load("RGB ", "Lab ", "B2A0", lut(false, 3, 3, half, cornerValue));
    VCEColor w = color(kLabSpace, {0, 32768, 32768});
    lab->conv.matchB2A(&w);
    // A black Lab input leaves the first output at 0 whether or not a matrix is present.
    EXPECT_EQ(w.channel[0], 0);
}

// 'mAB ' with only B curves, or only an identity matrix with an offset.
ByteVec mAB(const ByteVec& bCurves, int channels, const ByteVec* matrix)
{
    Bytes e = Bytes::element("mAB ");
    // The input and output channel counts, then two reserved bytes.
    e.u8(channels).u8(channels).u16(0);
    // 8 bytes of element signature and reserved field, plus 4 bytes of channels and reserved, plus
    // five 4-byte offsets, make 32. The B curves start right after this header.
    const std::size_t headerSize = 32;
    const std::size_t bOffset = headerSize;
    // An offset of 0 marks the matrix as absent.
    const std::size_t mOffset = matrix ? bOffset + bCurves.size() : 0;
    // The offsets in order: B curves, matrix, M curves, CLUT, A curves. Only B and the matrix are
    // ever set here.
    e.u32(bOffset).u32(mOffset).u32(0).u32(0).u32(0);
    e.raw(bCurves);
    if (matrix)
        e.raw(*matrix);
    return e.b;
}

TEST_F(Converter, ABTagWithOnlyBCurvesRunsThemAlone)
{
    ByteVec curves;
    for (int i = 0; i < 3; ++i) {
        const ByteVec g = gammaCurve(2.0);
        curves.insert(curves.end(), g.begin(), g.end());
    }
    auto l = load("RGB ", "XYZ ", "A2B0", mAB(curves, 3, nullptr));
    const CLUTConverter& c = l->conv;
    EXPECT_TRUE(c.hasB);
    EXPECT_FALSE(c.hasA || c.hasM || c.hasCLUT || c.hasMatrix);
    EXPECT_EQ(c.lutVersion, iccV4);
    VCEColor v = color(kRGBSpace, {32768, 65535, 0});
    c.matchA2B(&v);
    EXPECT_EQ(v.colorSpace, kXYZSpace);
    // The curve between its table entries, as the exact gamma puts it (16-bit XYZ doubled).
    EXPECT_NEAR(v.channel[0], std::pow(32768 / 65535.0, 2.0) * 65535 * 2, 2.0);
    // The top input reaches the end of its curve: 65535 doubled is 131070.
    EXPECT_EQ(v.channel[1], 65535 << 1);
    EXPECT_EQ(v.channel[2], 0);
}

TEST_F(Converter, IdentityMatrixWithAnOffsetStillRuns)
{
    ByteVec curves;
    for (int i = 0; i < 3; ++i) {
        const ByteVec g = gammaCurve(1.0);
        curves.insert(curves.end(), g.begin(), g.end());
    }
    Bytes m;
    for (double v : {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.25, 0.0, 0.0})
        m.s15(v);
    auto l = load("RGB ", "XYZ ", "A2B0", mAB(curves, 3, &m.b));
    EXPECT_TRUE(l->conv.hasMatrix);
    VCEColor v = color(kRGBSpace, {0, 0, 0});
    l->conv.matchA2B(&v);
    // A black input plus the 0.25 offset gives 0.25 × 65536 = 16384, and the doubled XYZ scale
    // gives 32768.
    EXPECT_EQ(v.channel[0], 16384 << 1);
}

TEST_F(Converter, TagsThatAreNoLutsFail)
{
    ProfileBuilder b;
    // An XYZ element under a lut signature is rejected as notALut.
    b.add("A2B0", Bytes::element("XYZ ").s15(1).s15(1).s15(1).b);
    // A real lut stored under a non-lut signature is rejected as notALutTag.
    b.add("wtpt", lut(false, 3, 3, nullptr, cornerValue));
    dxStream s = icctest::streamOf(b.build());
    ICCProfile p;
    p.read(s);
    CLUTConverter c;
    try {
        c.setup(p.getTagById(Signature(icctest::fourcc("A2B0"))));
        ADD_FAILURE();
    } catch (const CLUTConverter::Exception& e) {
        EXPECT_EQ(e.code, CLUTConverter::notALut);
    }
    try {
        c.setup(p.getTagById(Signature(icctest::fourcc("wtpt"))));
        ADD_FAILURE();
    } catch (const CLUTConverter::Exception& e) {
        EXPECT_EQ(e.code, CLUTConverter::notALutTag);
    }
    // Neither failed setup leaves the converter marked ready.
    EXPECT_FALSE(c.ready);
    try {
        // A null tag gives noType.
        c.setup(nullptr);
        ADD_FAILURE();
    } catch (const CLUTConverter::Exception& e) {
        EXPECT_EQ(e.code, CLUTConverter::noType);
    }
}

} // namespace
