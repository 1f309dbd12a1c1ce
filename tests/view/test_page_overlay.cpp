// The analysis overlays on a display page: with the overlay off the page is the plain proof byte
// for byte; the gamut and ink overlays mark exactly the pixels the analysis table flags, in their
// flat colours, and leave every other pixel as the proof has it; the difference map paints each
// pixel in the step of its ΔE00. The tiled engine draws them through its tiles, and a refresh
// without the overlay gives the plain proof back.
#include "view/image_view_engine.h"
#include "view/page_convert.h"
#include "view/page_overlay.h"

#include "icc/profile.h"
#include "tests/view/test_images.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemora::cms::vemICC::nsp_VCE;

namespace {

const std::string kProfiles = std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/";

PointerHolder<BaseProfile> profile(const std::string& leaf)
{
    static std::vector<std::unique_ptr<ICCProfile>> parsed;
    FSRef ref;
    EXPECT_TRUE(nsp_MacCarbonFile::getFSRefByPosixPath(&ref, kProfiles + leaf));
    dxStream s;
    EXPECT_TRUE(s.open(FileLocation(ref), dxStream::readPermission, false));
    parsed.push_back(std::make_unique<ICCProfile>());
    parsed.back()->read(s);
    return getProcessProfile(*parsed.back());
}

struct Proofing {
    ColorSpace::Chain uses; // source, into and out of the press
    PointerHolder<ColorSpace> link;
    PointerHolder<ChainAnalysis> analysis;
};

const Proofing& fograProof()
{
    static Proofing p = [] {
        allocatePow0p33Table();
        Proofing r;
        PointerHolder<BaseProfile> srgb = profile("Veriglow sRGB.icc"), press = profile("Veriglow Coated FOGRA39.icc"),
                                   display = profile("Veriglow sRGB.icc");
        for (const auto& e : {srgb, press, press}) {
            ColorSpace::Element u;
            u.first = e;
            u.second.intent = kIntentRelative;
            r.uses.push_back(u);
        }
        ColorSpace::Chain chain = r.uses;
        ColorSpace::Element d;
        d.first = display;
        d.second.intent = kIntentRelative;
        chain.push_back(d);
        r.link.allocate(new ColorSpace, true);
        EXPECT_TRUE(r.link->setup(chain, colorModeRGB, true, 4));
        r.analysis.allocate(new ChainAnalysis, true);
        EXPECT_TRUE(r.analysis->setup(r.uses, colorModeRGB, 4));
        return r;
    }();
    return p;
}

GenericImage plainPage(const GenericImage& image, const ColorSpace* link)
{
    const BitmapFormat& f = image.get_bitmap_format();
    GenericImage page;
    page.create(page_format(f.width, f.height));
    convert_page_rect(&page, image, link, 0, 0, f.width, f.height);
    return page;
}

VCEColor pixelColor(const GenericImage& image, long x, long y)
{
    const unsigned char* p = image.get_bitmap() + y * image.get_bitmap_format().row_bytes + x * 4;
    VCEColor c{};
    c.colorSpace = kDevcSpace;
    for (int k = 0; k < 3; ++k)
        c.channel[k] = p[k] * 257;
    return c;
}

const unsigned char* at(const GenericImage& page, long x, long y)
{
    return page.get_bitmap() + y * page.get_bitmap_format().row_bytes + x * 4;
}

} // namespace

TEST(PageOverlay, EachOverlayMarksWhatTheAnalysisFlagsAndNothingElse)
{
    const Proofing& p = fograProof();
    const GenericImageHolder image = vgtest::rgbImage(160, 120);
    const GenericImage plain = plainPage(*image, p.link.get());
    for (PageOverlay::Kind kind : {PageOverlay::kNone, PageOverlay::kGamut, PageOverlay::kInk, PageOverlay::kDeltaE}) {
        SCOPED_TRACE(kind);
        PageOverlay overlay;
        overlay.kind = kind;
        overlay.analysis = p.analysis;
        overlay.settings.ink_limit = 250;
        GenericImage page = plainPage(*image, p.link.get());
        overlay_page_rect(&page, *image, overlay, 0, 0, 160, 120);
        long marked = 0, differing = 0;
        for (long y = 0; y < 120; ++y)
            for (long x = 0; x < 160; ++x) {
                const AnalysisValue v = p.analysis->analyse(pixelColor(*image, x, y));
                const uint8_t* want = nullptr;
                if (kind == PageOverlay::kGamut && v.outOfGamut(overlay.settings.gamut_threshold))
                    want = overlay.settings.gamut_color;
                if (kind == PageOverlay::kInk && v.totalInk > overlay.settings.ink_limit)
                    want = overlay.settings.ink_color;
                if (kind == PageOverlay::kDeltaE)
                    want = kDeltaEScale[delta_e_step(v.deltaE)].rgb;
                marked += want != nullptr;
                const unsigned char* expected = want ? want : at(plain, x, y);
                differing += std::memcmp(at(page, x, y), expected, 3) != 0;
            }
        EXPECT_EQ(differing, 0);
        if (kind == PageOverlay::kNone) {
            EXPECT_EQ(std::memcmp(page.get_bitmap(), plain.get_bitmap(), plain.get_bitmap_format().byte_size()), 0);
        } else {
            // The test image has colours of every kind: some marked, some not (the map marks all).
            EXPECT_GT(marked, 100);
            if (kind == PageOverlay::kDeltaE) {
                EXPECT_EQ(marked, 160 * 120);
            } else {
                EXPECT_LT(marked, 160 * 120 - 100);
            }
        }
    }
}

TEST(PageOverlay, TheDifferenceScaleIsOrderedByLightness)
{
    double last = -1;
    for (const DeltaEStep& s : kDeltaEScale) {
        const double y = 0.2126 * s.rgb[0] + 0.7152 * s.rgb[1] + 0.0722 * s.rgb[2];
        EXPECT_GT(y, last);
        last = y;
    }
    EXPECT_EQ(delta_e_step(0), 0);
    EXPECT_EQ(delta_e_step(0.99), 0);
    EXPECT_EQ(delta_e_step(1), 1);
    EXPECT_EQ(delta_e_step(4.9), 3);
    EXPECT_EQ(delta_e_step(50), kDeltaESteps - 1);
}

namespace {

bool waitForCompletePage(const ImageViewC1Engine& e)
{
    for (int i = 0; i < 6000 && !e.is_page_complete(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return e.is_page_complete();
}

} // namespace

// Through the engine's tiles, on the background task too: the whole page with the overlay is the
// plain page with the overlay drawn over it; without it, after a refresh, the plain page again.
TEST(PageOverlay, TheTiledEngineDrawsItAndGivesThePlainProofBack)
{
    const Proofing& p = fograProof();
    const GenericImageHolder image = vgtest::rgbImage(300, 220);
    GenericImage withOverlay = plainPage(*image, p.link.get());
    PointerHolder<PageOverlay> overlay(new PageOverlay);
    overlay->kind = PageOverlay::kGamut;
    overlay->analysis = p.analysis;
    overlay_page_rect(&withOverlay, *image, *overlay, 0, 0, 300, 220);
    const GenericImage plain = plainPage(*image, p.link.get());
    const std::size_t bytes = plain.get_bitmap_format().byte_size();

    ImageViewC1Engine e;
    e.set_view_bound_width(120);
    e.set_view_bound_height(100);
    e.set_image(image);
    e.set_scale(1.0);
    e.set_colorspace(p.link);
    e.set_overlay(overlay);
    ImageViewC1Engine::DrawPort port;
    e.draw_view(&port);
    ASSERT_TRUE(waitForCompletePage(e));
    EXPECT_EQ(std::memcmp(e.get_page().get_bitmap(), withOverlay.get_bitmap(), bytes), 0);
    EXPECT_NE(std::memcmp(withOverlay.get_bitmap(), plain.get_bitmap(), bytes), 0);
    e.set_overlay(PointerHolder<PageOverlay>());
    e.refresh(&port);
    ASSERT_TRUE(waitForCompletePage(e));
    EXPECT_EQ(std::memcmp(e.get_page().get_bitmap(), plain.get_bitmap(), bytes), 0);
}
