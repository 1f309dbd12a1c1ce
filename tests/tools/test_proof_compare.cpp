// veriglow-proof --compare-with: the proof against a second proof of the same image, in a file
// side by side or split, and the ΔE00 between the two proofs in the report, held against the
// single proofs the tool writes and against LittleCMS's transforms of the two chains.
#include "proof_tool.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unordered_map>

using namespace vgtest;

namespace {

const std::string kChart = kSourceDir + "/resources/samples/veriglow-chart.tif";
const std::string kPsCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
// The columns of grey between the proofs of a side-by-side file, and their grey.
constexpr unsigned kGap = 8;
constexpr unsigned char kGapGrey = 128;

const unsigned char* pixel(const Png& p, unsigned x, unsigned y)
{
    return &p.rgb[(std::size_t(y) * p.width + x) * 3];
}

struct Figures {
    double mean = -1, p95 = -1, max = -1;
};

// The tab-separated comparison line of a text report.
Figures compareLine(const std::string& out)
{
    Figures f;
    for (const std::string& l : lines(out))
        if (l.rfind("compare\t", 0) == 0)
            EXPECT_EQ(std::sscanf(l.c_str(), "compare\t%*[^\t]\tpixels=%*d\tde_mean=%lf\tde_p95=%lf\tde_max=%lf", &f.mean,
                                  &f.p95, &f.max),
                      3)
                << l;
    return f;
}

} // namespace

// Side by side: the second proof left, 8 grey columns, the proof right, each pixel that of the
// single proof; split: the second proof left of the middle, the proof right of it.
TEST(ProofCompare, SideBySideAndSplitHoldTheTwoSingleProofs)
{
    TempDir config, dir;
    const Png proof = renderPng({kChart, "--proof", kFogra + ":R"}, config, (dir / "a.png").string());
    const Png second = renderPng({kChart, "--proof", kPsCmyk + ":R"}, config, (dir / "b.png").string());
    ASSERT_FALSE(proof.rgb == second.rgb) << "the two presses differ";
    const Png both = renderPng({kChart, "--proof", kFogra + ":R", "--compare-with", kPsCmyk + ":R"}, config,
                               (dir / "sbs.png").string());
    ASSERT_EQ(both.width, 2 * proof.width + kGap);
    ASSERT_EQ(both.height, proof.height);
    for (unsigned y = 0; y < proof.height; y += 7) {
        for (unsigned x = 0; x < proof.width; x += 5) {
            ASSERT_TRUE(std::equal(pixel(both, x, y), pixel(both, x, y) + 3, pixel(second, x, y))) << x << "," << y;
            ASSERT_TRUE(std::equal(pixel(both, proof.width + kGap + x, y), pixel(both, proof.width + kGap + x, y) + 3,
                                   pixel(proof, x, y)))
                << x << "," << y;
        }
        for (unsigned g = 0; g < kGap; ++g)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(pixel(both, proof.width + g, y)[k], kGapGrey);
    }
    const Png split = renderPng({kChart, "--proof", kFogra + ":R", "--compare-with", kPsCmyk + ":R",
                                 "--compare-layout", "split"},
                                config, (dir / "split.png").string());
    ASSERT_EQ(split.width, proof.width);
    const unsigned middle = proof.width / 2;
    for (unsigned y = 0; y < proof.height; y += 7)
        for (unsigned x = 0; x < proof.width; x += 3) {
            if (x == middle)
                continue; // the divider
            const Png& want = x < middle ? second : proof;
            ASSERT_TRUE(std::equal(pixel(split, x, y), pixel(split, x, y) + 3, pixel(want, x, y))) << x << "," << y;
        }
}

// A proof compared with itself differs nowhere: the report says 0 and the proof difference marks
// every pixel in the scale's first colour; a saved setup compares as its chain given by hand.
TEST(ProofCompare, ItselfIsZeroAndASetupIsItsChain)
{
    TempDir config, dir;
    const RunResult self = runTool({kChart, "--proof", kFogra + ":R", "--compare-with", kFogra + ":R", "--report"}, config);
    ASSERT_EQ(self.status, 0) << self.err;
    const Figures zero = compareLine(self.out);
    EXPECT_EQ(zero.mean, 0);
    EXPECT_EQ(zero.p95, 0);
    EXPECT_EQ(zero.max, 0);
    EXPECT_NE(self.out.find("Compared with: Veriglow Coated FOGRA39\n"), std::string::npos) << self.out;
    const Png diff = renderPng({kChart, "--proof", kFogra + ":R", "--compare-with", kFogra + ":R", "--compare-layout",
                                "split", "--overlay", "proof-difference"},
                               config, (dir / "diff.png").string());
    const unsigned char first[3] = {68, 1, 84};
    for (unsigned y = 0; y < diff.height; y += 5)
        for (unsigned x = diff.width / 2 + 1; x < diff.width; x += 5)
            ASSERT_TRUE(std::equal(pixel(diff, x, y), pixel(diff, x, y) + 3, first)) << x << "," << y;

    std::filesystem::create_directories(config / "veriglow");
    {
        std::ofstream f(config / "veriglow/proof-setups.txt", std::ios::binary);
        f << "# Veriglow proof setups 1\nsetup\tOther press\t0\t1\nproof\tR\tR\t0\t" << kPsCmyk << "\tps_cmyk\n";
    }
    const RunResult bySetup = runTool({kChart, "--proof", kFogra + ":R", "--compare-with", "Other press", "--report",
                                       "-o", (dir / "setup.png").string()},
                                      config);
    const RunResult byHand = runTool({kChart, "--proof", kFogra + ":R", "--compare-with", kPsCmyk + ":R", "--report",
                                      "-o", (dir / "hand.png").string()},
                                     config);
    ASSERT_EQ(bySetup.status, 0) << bySetup.err;
    ASSERT_EQ(byHand.status, 0) << byHand.err;
    const Figures s = compareLine(bySetup.out), h = compareLine(byHand.out);
    EXPECT_GT(s.mean, 1);
    EXPECT_EQ(s.mean, h.mean);
    EXPECT_EQ(s.p95, h.p95);
    EXPECT_EQ(s.max, h.max);
    EXPECT_EQ(readFile(dir / "setup.png"), readFile(dir / "hand.png"));

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{kChart, "--report", "--compare-with", kPsCmyk, "--compare-layout", "over"},
          std::vector<std::string>{kChart, "--report", "--overlay", "proof-difference"},
          std::vector<std::string>{kChart, "--report", "--compare", "--compare-with", kPsCmyk}})
        EXPECT_EQ(runTool(bad, config).status, 2) << bad.back();
}

// The report's ΔE00 between the proofs of FOGRA39 and another CMYK press, against the same
// figures from LittleCMS's exact transforms of the two chains (the image's embedded source,
// relative colorimetric into and out of each press, to D50 Lab) over every pixel of the chart.
TEST(ProofCompare, ReportAgreesWithLittleCms)
{
    TempDir config;
    const RunResult r = runTool({kChart, "--proof", kFogra + ":R", "--compare-with", kPsCmyk + ":R", "--report"}, config);
    ASSERT_EQ(r.status, 0) << r.err;
    const Figures ours = compareLine(r.out);

    TIFF* t = TIFFOpen(kChart.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t width = 0, height = 0, iccSize = 0;
    void* icc = nullptr;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccSize, &icc));
    cmsHPROFILE source = cmsOpenProfileFromMem(icc, iccSize);
    cmsHPROFILE fogra = cmsOpenProfileFromFile(kFogra.c_str(), "r"), other = cmsOpenProfileFromFile(kPsCmyk.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    auto chain = [&](cmsHPROFILE press) {
        cmsHPROFILE p[4] = {source, press, press, lab};
        return cmsCreateMultiprofileTransform(p, 4, TYPE_RGB_8, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                              cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    };
    cmsHTRANSFORM a = chain(fogra), b = chain(other);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(t)));
    std::unordered_map<uint32_t, double> known;
    std::vector<double> d;
    d.reserve(std::size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        ASSERT_EQ(TIFFReadScanline(t, row.data(), y, 0), 1);
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* px = &row[std::size_t(x) * 3];
            const uint32_t key = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
            auto it = known.find(key);
            if (it == known.end()) {
                cmsCIELab la, lb;
                cmsDoTransform(a, px, &la, 1);
                cmsDoTransform(b, px, &lb, 1);
                it = known.emplace(key, cmsCIE2000DeltaE(&la, &lb, 1, 1, 1)).first;
            }
            d.push_back(it->second);
        }
    }
    for (cmsHTRANSFORM x : {a, b})
        cmsDeleteTransform(x);
    for (cmsHPROFILE p : {source, fogra, other, lab})
        cmsCloseProfile(p);
    TIFFClose(t);
    std::sort(d.begin(), d.end());
    double mean = 0;
    for (double v : d)
        mean += v;
    mean /= double(d.size());
    const double p95 = d[static_cast<std::size_t>(std::ceil(0.95 * double(d.size()))) - 1], max = d.back();
    std::printf("ΔE00 between the proofs: ours mean %.3f p95 %.3f max %.3f; LittleCMS mean %.3f p95 %.3f max %.3f\n",
                ours.mean, ours.p95, ours.max, mean, p95, max);
    EXPECT_GT(mean, 1) << "the presses differ";
    // The figures are printed to 0.01; the table's error from exact is a few hundredths on average.
    EXPECT_NEAR(ours.mean, mean, 0.06);
    EXPECT_NEAR(ours.p95, p95, 0.25);
    EXPECT_NEAR(ours.max, max, 1.0);
}
