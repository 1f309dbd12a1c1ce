// The proof chain's analysis: the colour difference between what the source means and what the
// proof reproduces, the gamut verdict of a relative colorimetric round trip through the last proof
// device, the total ink of the last CMYK step, and the round trip of the proof colour through the
// display; exact for one colour and sampled into a table like the link. The gamut verdict is held
// against LittleCMS's gamut check (a proofing transform with cmsFLAGS_GAMUTCHECK) on a lattice of
// RGB colours through several press profiles, the display's round trip against LittleCMS's own.
#include "engine/chain_analysis.h"
#include "engine/color_difference.h"
#include "icc/made_profile.h"
#include "icc/profile.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemora::cms::vemICC::nsp_VCE;

namespace {

const std::string kSrgb = std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/Veriglow sRGB.icc";
const std::string kFogra = std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/Veriglow Coated FOGRA39.icc";
const std::string kGsCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const std::string kPsCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
const std::string kFograV4 = std::string(VERIGLOW_SOURCE_DIR) + "/tests/icc/profiles/fogra39-v4.icc";

// Engine profiles by file, each read once and kept for the run (the chain shares them).
PointerHolder<BaseProfile> engineProfile(const std::string& path)
{
    static std::map<std::string, std::pair<std::unique_ptr<ICCProfile>, PointerHolder<BaseProfile>>> held;
    auto& slot = held[path];
    if (!slot.first) {
        FSRef ref;
        EXPECT_TRUE(nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path)) << path;
        dxStream s;
        EXPECT_TRUE(s.open(FileLocation(ref), dxStream::readPermission, false)) << path;
        slot.first = std::make_unique<ICCProfile>();
        slot.first->read(s);
        slot.second = getProcessProfile(*slot.first);
    }
    return slot.second;
}

ColorSpace::Element use(const std::string& path, Intent intent)
{
    ColorSpace::Element e;
    e.first = engineProfile(path);
    e.second.intent = intent;
    return e;
}

// The source at relative colorimetric, then into and out of each proof profile.
ColorSpace::Chain proofChain(const std::vector<std::string>& proofs, Intent intent = kIntentRelative)
{
    ColorSpace::Chain chain = {use(kSrgb, intent)};
    for (const std::string& p : proofs) {
        chain.push_back(use(p, intent));
        chain.push_back(use(p, kIntentRelative));
    }
    return chain;
}

VCEColor rgb(int r, int g, int b)
{
    VCEColor c{};
    c.colorSpace = kDevcSpace;
    c.channel[0] = r * 257;
    c.channel[1] = g * 257;
    c.channel[2] = b * 257;
    return c;
}

// Every `step`-th value of 0 … 255 and 255 itself.
std::vector<int> levels(int step)
{
    std::vector<int> v;
    for (int x = 0; x < 255; x += step)
        v.push_back(x);
    v.push_back(255);
    return v;
}

class ChainAnalysisTest : public ::testing::Test {
protected:
};

} // namespace

TEST_F(ChainAnalysisTest, TheSourceAloneAndSrgbOnSrgbMoveAndFlagNothing)
{
    const ColorSpace::Chain alone = proofChain({}), srgb = proofChain({kSrgb});
    double worst = 0, worstTrip = 0;
    for (int r : levels(15))
        for (int g : levels(15))
            for (int b : levels(15)) {
                const AnalysisValue a = analyse_color(alone, rgb(r, g, b));
                EXPECT_EQ(a.deltaE, 0);
                EXPECT_EQ(a.gamutDeltaE, 0);
                EXPECT_LT(a.totalInk, 0);
                const AnalysisValue s = analyse_color(srgb, rgb(r, g, b));
                worst = std::max(worst, s.deltaE);
                worstTrip = std::max(worstTrip, s.gamutDeltaE);
                EXPECT_FALSE(s.outOfGamut()) << r << "," << g << "," << b << ": " << s.gamutDeltaE;
                EXPECT_LT(s.totalInk, 0);
            }
    std::printf("sRGB proofed on sRGB: largest dE00 %.3f, largest round trip %.3f\n", worst, worstTrip);
    EXPECT_LT(worst, 0.5);
    ChainAnalysis table;
    ASSERT_TRUE(table.setup(srgb, colorModeRGB, 4));
    EXPECT_FALSE(table.hasInk());
    for (int r : levels(5))
        for (int g : levels(15))
            for (int b : levels(15))
                EXPECT_FALSE(table.analyse(rgb(r, g, b)).outOfGamut()) << r << "," << g << "," << b;
}

// The total ink is the sum of the CMYK step the chain gives, in percent; white takes none, and
// the press's maximum is its total area coverage.
TEST_F(ChainAnalysisTest, TotalInkIsTheSumOfTheLastCmykStep)
{
    const ColorSpace::Chain chain = proofChain({kFogra});
    double maxInk = 0;
    for (int r : levels(51))
        for (int g : levels(51))
            for (int b : levels(51)) {
                const AnalysisValue a = analyse_color(chain, rgb(r, g, b));
                std::vector<VCEColor> steps;
                VCEColor c = rgb(r, g, b);
                ColorSpace::get_sequence_color(&steps, &c, chain);
                ASSERT_EQ(steps.size(), 3u);
                double sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += steps[1].channel[k] / 655.35;
                EXPECT_NEAR(a.totalInk, sum, 1e-9);
                maxInk = std::max(maxInk, a.totalInk);
            }
    // White takes next to no ink (the exact chain puts a trace of cyan there: 0.9 % in all).
    EXPECT_LT(analyse_color(chain, rgb(255, 255, 255)).totalInk, 1.0);
    std::printf("FOGRA39 from sRGB: largest total ink %.1f %%\n", maxInk);
    EXPECT_GT(maxInk, 280);
    EXPECT_LT(maxInk, 340);
    // Two presses: the ink of the last one.
    const AnalysisValue two = analyse_color(proofChain({kFogra, kGsCmyk}), rgb(0, 0, 0));
    std::vector<VCEColor> steps;
    VCEColor black = rgb(0, 0, 0);
    ColorSpace::get_sequence_color(&steps, &black, proofChain({kFogra, kGsCmyk}));
    double sum = 0;
    for (int k = 0; k < 4; ++k)
        sum += steps[3].channel[k] / 655.35;
    EXPECT_NEAR(two.totalInk, sum, 1e-9);
}

// The sampled table against exact evaluation off its nodes.
TEST_F(ChainAnalysisTest, TheTableFollowsTheExactAnalysis)
{
    for (const std::string& press : {kFogra, kGsCmyk}) {
        SCOPED_TRACE(press);
        const ColorSpace::Chain chain = proofChain({press});
        ChainAnalysis table;
        ASSERT_TRUE(table.setup(chain, colorModeRGB, 4));
        EXPECT_TRUE(table.hasInk());
        EXPECT_TRUE(table.hasGamut());
        double sumDE = 0, maxDE = 0, sumInk = 0, maxInk = 0;
        long n = 0, agree = 0;
        for (int r : levels(21))
            for (int g : levels(21))
                for (int b : levels(21)) {
                    const AnalysisValue e = analyse_color(chain, rgb(r, g, b)), t = table.analyse(rgb(r, g, b));
                    sumDE += std::fabs(e.deltaE - t.deltaE);
                    maxDE = std::max(maxDE, std::fabs(e.deltaE - t.deltaE));
                    sumInk += std::fabs(e.totalInk - t.totalInk);
                    maxInk = std::max(maxInk, std::fabs(e.totalInk - t.totalInk));
                    agree += e.outOfGamut() == t.outOfGamut();
                    ++n;
                }
        std::printf("%s: table against exact: dE00 mean %.3f max %.3f, ink mean %.2f max %.2f %%, gamut verdicts "
                    "%.1f %% the same\n",
                    std::filesystem::path(press).filename().c_str(), sumDE / double(n), maxDE, sumInk / double(n), maxInk,
                    100.0 * double(agree) / double(n));
        EXPECT_LT(sumDE / double(n), 0.5);
        EXPECT_LT(sumInk / double(n), 2.0);
        EXPECT_GT(double(agree) / double(n), 0.9);
    }
}

namespace {

struct Handle {
    cmsHPROFILE p;
    explicit Handle(const std::string& path) : p(cmsOpenProfileFromFile(path.c_str(), "r")) {}
    ~Handle()
    {
        if (p)
            cmsCloseProfile(p);
    }
};

// LittleCMS's own round trip of an sRGB colour through the press at relative colorimetric, in
// ΔE00: the judge where the two verdicts differ.
double lcmsRoundTrip(cmsHTRANSFORM toLab, cmsHTRANSFORM toPress, cmsHTRANSFORM back, const double in[3])
{
    cmsCIELab lab, again;
    double device[4];
    cmsDoTransform(toLab, in, &lab, 1);
    cmsDoTransform(toPress, &lab, device, 1);
    cmsDoTransform(back, device, &again, 1);
    return cmsCIE2000DeltaE(&lab, &again, 1, 1, 1);
}

} // namespace

TEST_F(ChainAnalysisTest, GamutVerdictAgreesWithLittleCMSsGamutCheck)
{
    const cmsUInt16Number alarm[cmsMAXCHANNELS] = {0x0102, 0x0304, 0x0506};
    cmsSetAlarmCodes(alarm);
    Handle srgb(kSrgb);
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
    // The least share of agreeing verdicts, a little under what was measured (LittleCMS 2.14).
    // LittleCMS's check is its own sampled estimate (a CIE76 error ratio against a threshold of
    // its own); on Ghostscript's coarse ps_cmyk.icc and on a version 4 re-encode of FOGRA39 it
    // passes many colours its own exact round trip moves by more than 2.5 ΔE00.
    const struct {
        std::string press;
        double agree;
    } presses[] = {{kFogra, 0.92}, {kGsCmyk, 0.93}, {kPsCmyk, 0.48}, {kFograV4, 0.69}, {kSrgb, 1.0}};
    for (const auto& [press, least] : presses) {
        if (!std::filesystem::exists(press))
            continue;
        SCOPED_TRACE(press);
        Handle p(press);
        ASSERT_TRUE(srgb.p && p.p);
        cmsHTRANSFORM check = cmsCreateProofingTransform(srgb.p, TYPE_RGB_16, srgb.p, TYPE_RGB_16, p.p,
                                                         INTENT_RELATIVE_COLORIMETRIC, INTENT_RELATIVE_COLORIMETRIC,
                                                         cmsFLAGS_SOFTPROOFING | cmsFLAGS_GAMUTCHECK | cmsFLAGS_NOCACHE);
        const bool cmyk = cmsGetColorSpace(p.p) == cmsSigCmykData;
        const cmsUInt32Number device = cmyk ? TYPE_CMYK_DBL : TYPE_RGB_DBL;
        cmsHTRANSFORM toLab = cmsCreateTransform(srgb.p, TYPE_RGB_DBL, labProfile, TYPE_Lab_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        cmsHTRANSFORM toPress = cmsCreateTransform(labProfile, TYPE_Lab_DBL, p.p, device, INTENT_RELATIVE_COLORIMETRIC,
                                                   cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        cmsHTRANSFORM back = cmsCreateTransform(p.p, device, labProfile, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                                cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        ASSERT_TRUE(check && toLab && toPress && back);
        const ColorSpace::Chain chain = proofChain({press});
        long n = 0, agree = 0, oursOut = 0, theirsOut = 0, oursRight = 0, theirsRight = 0;
        for (int r : levels(15))
            for (int g : levels(15))
                for (int b : levels(15)) {
                    const cmsUInt16Number in[3] = {cmsUInt16Number(r * 257), cmsUInt16Number(g * 257),
                                                   cmsUInt16Number(b * 257)};
                    cmsUInt16Number out[3];
                    cmsDoTransform(check, in, out, 1);
                    const bool theirs = out[0] == alarm[0] && out[1] == alarm[1] && out[2] == alarm[2];
                    const bool ours = analyse_color(chain, rgb(r, g, b)).outOfGamut();
                    ++n;
                    oursOut += ours;
                    theirsOut += theirs;
                    if (ours == theirs) {
                        ++agree;
                        continue;
                    }
                    const double d[3] = {r / 255.0, g / 255.0, b / 255.0};
                    const bool out2 = lcmsRoundTrip(toLab, toPress, back, d) > kDefaultGamutThreshold;
                    oursRight += ours == out2;
                    theirsRight += theirs == out2;
                }
        const std::string name = std::filesystem::path(press).filename().string();
        std::printf("%s: %ld colours, out of gamut: ours %ld, LittleCMS %ld; verdicts agree on %.1f %%; of the %ld "
                    "differing, LittleCMS's own round trip (dE00 > %.1f) sides with ours %ld times, with its gamut "
                    "check %ld times\n",
                    name.c_str(), n, oursOut, theirsOut, 100.0 * double(agree) / double(n), n - agree,
                    kDefaultGamutThreshold, oursRight, theirsRight);
        if (press == kSrgb) {
            EXPECT_EQ(oursOut, 0);
        }
        EXPECT_GE(double(agree) / double(n), least);
        // Where the two differ, the exact round trip sides with ours (measured: 91 to 99.8 %).
        EXPECT_GE(double(oursRight), 0.85 * double(n - agree));
        cmsDeleteTransform(check);
        cmsDeleteTransform(toLab);
        cmsDeleteTransform(toPress);
        cmsDeleteTransform(back);
    }
    cmsCloseProfile(labProfile);
}

// ---------------------------------------------------------------- the display's gamut

namespace {

// A Rec. 2020 RGB profile (ITU-R BT.2020 primaries, D65, the BT.709 camera curve), made as the
// application makes one for an nclx box and kept in a folder for the run.
const std::string& rec2020Path()
{
    static vgtest::TempDir dir;
    static const std::string path = [] {
        cms::RgbDescription d;
        std::string refusal;
        EXPECT_TRUE(cms::nclx_description(9, 1, &d, &refusal)) << refusal;
        const std::vector<unsigned char> bytes = cms::make_rgb_profile(d, "Rec. 2020");
        const std::string file = dir.path().string() + "/rec2020.icc";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }();
    return path;
}

// The display step as the proof's link has it.
ColorSpace::Element display(const std::string& path, Intent intent = kIntentRelative)
{
    return use(path, intent);
}

// Patches of the bundled chart (resources/README.md): saturated ones and neutrals.
struct Patch {
    const char* name;
    int r, g, b;
};
const Patch kSaturated[] = {{"red", 255, 0, 0},        {"green", 0, 255, 0},  {"blue", 0, 0, 255},
                            {"yellow", 255, 255, 0},   {"cyan", 0, 255, 255}, {"magenta", 255, 0, 255},
                            {"half blue", 0, 0, 128}};
const Patch kNeutrals[] = {{"black", 0, 0, 0},       {"grey 5 %", 13, 13, 13},     {"shadow 10 %", 26, 26, 26},
                           {"grey 50 %", 128, 128, 128}, {"highlight 90 %", 230, 230, 230}, {"white", 255, 255, 255}};

} // namespace

// sRGB on the sRGB display, with and without a press between: the display shows every colour
// exactly (the round trip moves none beyond the threshold), exactly and in the table.
TEST_F(ChainAnalysisTest, TheSrgbDisplayShowsEverySrgbColour)
{
    for (const ColorSpace::Chain& chain : {proofChain({}), proofChain({kSrgb})}) {
        double worst = 0;
        for (int r : levels(15))
            for (int g : levels(15))
                for (int b : levels(15)) {
                    const AnalysisValue a = analyse_color(chain, rgb(r, g, b), display(kSrgb));
                    EXPECT_TRUE(a.display);
                    worst = std::max(worst, a.displayDeltaE);
                }
        std::printf("sRGB (%zu uses) on the sRGB display: largest round trip %.3f\n", chain.size(), worst);
        EXPECT_LT(worst, 0.5);
        ChainAnalysis table;
        ASSERT_TRUE(table.setup(chain, colorModeRGB, 4, display(kSrgb)));
        EXPECT_TRUE(table.hasDisplay());
        for (int r : levels(5))
            for (int g : levels(15))
                for (int b : levels(15))
                    EXPECT_FALSE(table.analyse(rgb(r, g, b)).outsideDisplay()) << r << "," << g << "," << b;
    }
    // Without a display nothing is judged.
    ChainAnalysis table;
    ASSERT_TRUE(table.setup(proofChain({kFogra}), colorModeRGB, 4));
    EXPECT_FALSE(table.hasDisplay());
    EXPECT_FALSE(analyse_color(proofChain({kFogra}), rgb(0, 255, 0)).display);
}

// The chart's values read as Rec. 2020 on the sRGB display: its saturated patches lie outside the
// display, its neutrals (the same white) inside; exactly and through the table.
TEST_F(ChainAnalysisTest, AWideGamutSourceLeavesTheChartsSaturatedPatchesOutsideAnSrgbDisplay)
{
    ColorSpace::Chain chain = {use(rec2020Path(), kIntentRelative)};
    ChainAnalysis table;
    ASSERT_TRUE(table.setup(chain, colorModeRGB, 4, display(kSrgb)));
    for (const Patch& p : kSaturated) {
        const AnalysisValue exact = analyse_color(chain, rgb(p.r, p.g, p.b), display(kSrgb));
        EXPECT_TRUE(exact.outsideDisplay()) << p.name << ": " << exact.displayDeltaE;
        EXPECT_TRUE(table.analyse(rgb(p.r, p.g, p.b)).outsideDisplay()) << p.name;
    }
    for (const Patch& p : kNeutrals) {
        const AnalysisValue exact = analyse_color(chain, rgb(p.r, p.g, p.b), display(kSrgb));
        EXPECT_FALSE(exact.outsideDisplay()) << p.name << ": " << exact.displayDeltaE;
        EXPECT_LT(exact.displayDeltaE, 0.5) << p.name;
        EXPECT_FALSE(table.analyse(rgb(p.r, p.g, p.b)).outsideDisplay()) << p.name;
    }
    // Through a press the proof colour is the press's: FOGRA39's gamut lies (nearly) inside sRGB,
    // so its red no longer leaves it.
    const ColorSpace::Chain pressed = {use(rec2020Path(), kIntentRelative), use(kFogra, kIntentRelative),
                                       use(kFogra, kIntentRelative)};
    const AnalysisValue red = analyse_color(pressed, rgb(255, 0, 0), display(kSrgb));
    EXPECT_FALSE(red.outsideDisplay()) << red.displayDeltaE;
}

// A Lab source without proof profiles: the display judges the Lab values themselves, at the
// display step's intent (absolute where paper white is simulated).
TEST_F(ChainAnalysisTest, ALabSourceIsJudgedByTheDisplayAlone)
{
    auto lab = [](double L, double a, double b) {
        VCEColor c{};
        c.colorSpace = kLabSpace;
        c.channel[0] = int32_t(std::lround(L * 655.35));
        c.channel[1] = int32_t(std::lround((a + 128) * 256));
        c.channel[2] = int32_t(std::lround((b + 128) * 256));
        return c;
    };
    const struct {
        double L, a, b;
        bool outside;
    } cases[] = {{50, 0, 0, false}, {90, 0, 0, false}, {60, 20, 20, false}, {50, 90, -90, true}, {70, -90, -40, true}};
    ChainAnalysis table;
    ASSERT_TRUE(table.setup({}, colorModeLab, 5, display(kSrgb)));
    EXPECT_FALSE(table.hasGamut());
    for (const auto& c : cases) {
        const AnalysisValue exact = analyse_color({}, lab(c.L, c.a, c.b), display(kSrgb));
        EXPECT_EQ(exact.outsideDisplay(), c.outside) << c.L << " " << c.a << " " << c.b << ": " << exact.displayDeltaE;
        EXPECT_EQ(table.analyse(lab(c.L, c.a, c.b)).outsideDisplay(), c.outside) << c.L << " " << c.a << " " << c.b;
    }
    EXPECT_FALSE(ChainAnalysis().setup({}, colorModeRGB, 4, display(kSrgb))) << "an RGB input needs a source";
}

// Our round trip through the display against LittleCMS's (Rec. 2020 to Lab, Lab to the sRGB
// display's 16-bit RGB and back, relative colorimetric) over a lattice of Rec. 2020 colours: the
// values agree within the matrix profiles' accuracy and the verdicts nearly everywhere.
TEST_F(ChainAnalysisTest, DisplayRoundTripAgreesWithLittleCMS)
{
    Handle source(rec2020Path()), srgb(kSrgb);
    ASSERT_TRUE(source.p && srgb.p);
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(source.p, TYPE_RGB_DBL, labProfile, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    cmsHTRANSFORM toDisplay = cmsCreateTransform(labProfile, TYPE_Lab_DBL, srgb.p, TYPE_RGB_16,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    cmsHTRANSFORM back = cmsCreateTransform(srgb.p, TYPE_RGB_16, labProfile, TYPE_Lab_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_TRUE(toLab && toDisplay && back);
    const ColorSpace::Chain chain = {use(rec2020Path(), kIntentRelative)};
    ChainAnalysis table;
    ASSERT_TRUE(table.setup(chain, colorModeRGB, 4, display(kSrgb)));
    double sumExact = 0, maxExact = 0, sumTable = 0;
    long n = 0, agreeExact = 0, agreeTable = 0, outside = 0;
    for (int r : levels(15))
        for (int g : levels(15))
            for (int b : levels(15)) {
                const double in[3] = {r / 255.0, g / 255.0, b / 255.0};
                cmsCIELab lab, again;
                cmsUInt16Number device[3];
                cmsDoTransform(toLab, in, &lab, 1);
                cmsDoTransform(toDisplay, &lab, device, 1);
                cmsDoTransform(back, device, &again, 1);
                const double theirs = cmsCIE2000DeltaE(&lab, &again, 1, 1, 1);
                const AnalysisValue exact = analyse_color(chain, rgb(r, g, b), display(kSrgb));
                const AnalysisValue sampled = table.analyse(rgb(r, g, b));
                const double d = std::fabs(exact.displayDeltaE - theirs);
                sumExact += d;
                maxExact = std::max(maxExact, d);
                sumTable += std::fabs(sampled.displayDeltaE - theirs);
                const bool out = theirs > kDefaultGamutThreshold;
                outside += out;
                agreeExact += exact.outsideDisplay() == out;
                agreeTable += sampled.outsideDisplay() == out;
                ++n;
            }
    std::printf("Rec. 2020 on sRGB, round trip against LittleCMS: exact mean %.3f max %.3f, table mean %.3f ΔE00; "
                "%ld of %ld outside; verdicts agree %.1f %% (exact), %.1f %% (table)\n",
                sumExact / double(n), maxExact, sumTable / double(n), outside, n, 100.0 * double(agreeExact) / double(n),
                100.0 * double(agreeTable) / double(n));
    EXPECT_GT(outside, n / 4);
    EXPECT_LT(sumExact / double(n), 0.1);
    EXPECT_LT(maxExact, 1.0);
    EXPECT_LT(sumTable / double(n), 0.5);
    EXPECT_GE(double(agreeExact) / double(n), 0.99);
    EXPECT_GE(double(agreeTable) / double(n), 0.95);
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(toDisplay);
    cmsDeleteTransform(back);
    cmsCloseProfile(labProfile);
}
