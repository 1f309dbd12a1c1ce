// The analysis overlays on a display page: with the overlay off the page is the plain proof byte
// for byte; the gamut and ink overlays mark exactly the pixels the analysis table flags, in their
// flat colours, and leave every other pixel as the proof has it; the difference map paints each
// pixel in the step of its ΔE00. The one-pass conversion (the link's table carrying the analysis
// as a fourth output) gives the same pages as converting and then marking, at every conversion
// level, on lattices of RGB and CMYK colours, on odd rectangles and beside a split comparison.
// The tiled engine draws them through its tiles, and a refresh without the overlay gives the
// plain proof back. The display gamut warning marks what the analysis's round trip through the
// display flags, here on a display made narrower than sRGB so that a press's colours fall outside.
#include "engine/clut_span.h"
#include "view/image_view_engine.h"
#include "render/page_convert.h"
#include "render/page_overlay.h"

#include "icc/made_profile.h"
#include "icc/profile.h"
#include "tests/support/temp_dir.h"
#include "tests/view/test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemora::cms::vemICC::nsp_VCE;

namespace {

const std::string kProfiles = std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/";

// A bundled profile by its file name, or any by its path.
PointerHolder<BaseProfile> profile(const std::string& leaf)
{
    static std::vector<std::unique_ptr<ICCProfile>> parsed;
    FSRef ref;
    EXPECT_TRUE(nsp_MacCarbonFile::getFSRefByPosixPath(&ref, leaf[0] == '/' ? leaf : kProfiles + leaf));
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

// The source's colours through the press (into it and out) onto the display (sRGB unless given);
// the analysis judges the display too.
Proofing proofThroughPress(const char* sourceLeaf, ColorMode mode, const std::string& displayLeaf = "Veriglow sRGB.icc")
{
    Proofing r;
    PointerHolder<BaseProfile> source = profile(sourceLeaf), press = profile("Veriglow Coated FOGRA39.icc"),
                               display = profile(displayLeaf);
    for (const auto& e : {source, press, press}) {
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
    EXPECT_TRUE(r.link->setup(chain, mode, true, 4));
    r.analysis.allocate(new ChainAnalysis, true);
    EXPECT_TRUE(r.analysis->setup(r.uses, mode, 4, d));
    return r;
}

// A display profile whose primaries lie a third of the way from sRGB's towards its white: the
// press's saturated colours fall outside it, its neutrals inside.
std::string narrowDisplayPath()
{
    static vgtest::TempDir dir;
    static const std::string path = [] {
        cms::RgbDescription d = cms::srgb_description();
        for (cms::Chromaticity* p : {&d.red, &d.green, &d.blue}) {
            p->x += (d.white.x - p->x) / 3;
            p->y += (d.white.y - p->y) / 3;
        }
        const std::vector<unsigned char> bytes = cms::make_rgb_profile(d, "Narrow display");
        const std::string file = dir.path().string() + "/narrow.icc";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }();
    return path;
}

const Proofing& narrowProof()
{
    static const Proofing p = proofThroughPress("Veriglow sRGB.icc", colorModeRGB, narrowDisplayPath());
    return p;
}

const Proofing& fograProof()
{
    static const Proofing p = proofThroughPress("Veriglow sRGB.icc", colorModeRGB);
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

// The colour an overlay should give page pixel (x, y) of this analysis; null: the proof's own.
const uint8_t* expectedMark(const PageOverlay& overlay, const AnalysisValue& v, long x, long y)
{
    if (overlay.kind == PageOverlay::kGamut && v.outOfGamut(overlay.settings.gamut_threshold))
        return gamut_mark_color(overlay.settings, x, y);
    if (overlay.kind == PageOverlay::kInk && v.totalInk > overlay.settings.ink_limit)
        return overlay.settings.ink_color;
    if (overlay.kind == PageOverlay::kDeltaE)
        return kDeltaEScale[delta_e_step(v.deltaE)].rgb;
    if (overlay.kind == PageOverlay::kDisplayGamut && v.outsideDisplay(overlay.settings.gamut_threshold))
        return display_gamut_mark_color(overlay.settings, x, y);
    return nullptr;
}

} // namespace

TEST(PageOverlay, EachOverlayMarksWhatTheAnalysisFlagsAndNothingElse)
{
    for (const Proofing* proof : {&fograProof(), &narrowProof()}) {
    const Proofing& p = *proof;
    const GenericImageHolder image = vgtest::rgbImage(160, 120);
    const GenericImage plain = plainPage(*image, p.link.get());
    for (PageOverlay::Kind kind : {PageOverlay::kNone, PageOverlay::kGamut, PageOverlay::kInk, PageOverlay::kDeltaE,
                                   PageOverlay::kDisplayGamut}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << (proof == &fograProof() ? " on sRGB" : " on the narrow display"));
        PageOverlay overlay;
        overlay.kind = kind;
        overlay.analysis = p.analysis;
        overlay.settings.ink_limit = 250;
        GenericImage page = plainPage(*image, p.link.get());
        overlay_page_rect(&page, *image, overlay, 0, 0, 160, 120);
        long marked = 0, differing = 0;
        for (long y = 0; y < 120; ++y)
            for (long x = 0; x < 160; ++x) {
                const uint8_t* want = expectedMark(overlay, p.analysis->analyse(pixelColor(*image, x, y)), x, y);
                marked += want != nullptr;
                const unsigned char* expected = want ? want : at(plain, x, y);
                differing += std::memcmp(at(page, x, y), expected, 3) != 0;
            }
        EXPECT_EQ(differing, 0);
        if (kind == PageOverlay::kNone) {
            EXPECT_EQ(std::memcmp(page.get_bitmap(), plain.get_bitmap(), plain.get_bitmap_format().byte_size()), 0);
        } else if (kind == PageOverlay::kDisplayGamut && proof == &fograProof()) {
            // The press's colours lie within sRGB, but for a few cyans and greens.
            EXPECT_LT(marked, 160 * 120 / 20);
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
}

namespace {

// Every 8-bit colour on a lattice of step 5 (and its last value), or as many random 16-bit ones,
// in a 512-pixel-wide image.
GenericImageHolder latticeImage(bool sixteen)
{
    std::vector<std::array<uint16_t, 3>> colours;
    if (sixteen) {
        uint32_t r = 12345;
        for (int i = 0; i < 120000; ++i) {
            std::array<uint16_t, 3> c{};
            for (auto& v : c) {
                r = r * 1664525u + 1013904223u;
                v = uint16_t(r >> 16);
            }
            colours.push_back(c);
        }
    } else {
        std::vector<int> steps;
        for (int v = 0; v < 256; v += 5)
            steps.push_back(v);
        steps.push_back(254);
        for (int a : steps)
            for (int b : steps)
                for (int c : steps)
                    colours.push_back({uint16_t(a), uint16_t(b), uint16_t(c)});
    }
    const int32_t w = 512, h = int32_t((colours.size() + w - 1) / w);
    GenericImageHolder img(new GenericImage);
    BitmapFormat f;
    f.width = w, f.height = h;
    f.color_mode = BitmapFormat::modeRGB, f.channel_count = 3;
    f.bytes_per_channel = sixteen ? 2 : 1;
    f.bytes_per_pixel = sixteen ? 6 : 4;
    f.row_bytes = w * f.bytes_per_pixel;
    img->create(f);
    std::memset(img->get_bitmap(), 0, f.byte_size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        unsigned char* p = img->get_bitmap() + (i / w) * f.row_bytes + (i % w) * f.bytes_per_pixel;
        if (sixteen)
            std::memcpy(p, colours[i].data(), 6);
        else
            for (int k = 0; k < 3; ++k)
                p[k] = uint8_t(colours[i][k]);
    }
    return img;
}

VCEColor sourceColor(const GenericImage& image, long x, long y)
{
    const BitmapFormat& f = image.get_bitmap_format();
    const unsigned char* p = image.get_bitmap() + y * f.row_bytes + x * f.bytes_per_pixel;
    VCEColor c{};
    c.colorSpace = kDevcSpace;
    for (int k = 0; k < f.channel_count; ++k) {
        uint16_t v = p[k];
        if (f.bytes_per_channel == 2)
            std::memcpy(&v, p + 2 * k, 2);
        else
            v = uint16_t(v * 257);
        c.channel[k] = v;
    }
    return c;
}

} // namespace

// The prepared overlay judges most pixels by the cell they fall in: on every colour of a lattice
// of 8-bit colours and on random 16-bit ones, each overlay still marks exactly what the analysis
// of that pixel says, as the rectangle's own analysis does.
TEST(PageOverlay, PreparedCellsMarkWhatThePixelsAnalysisSays)
{
    const Proofing& p = narrowProof();
    for (bool sixteen : {false, true}) {
        const GenericImageHolder image = latticeImage(sixteen);
        const BitmapFormat& f = image->get_bitmap_format();
        const GenericImage plain = plainPage(*image, p.link.get());
        for (PageOverlay::Kind kind :
             {PageOverlay::kGamut, PageOverlay::kInk, PageOverlay::kDeltaE, PageOverlay::kDisplayGamut}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (sixteen ? " 16-bit" : " 8-bit"));
            PageOverlay overlay;
            overlay.kind = kind;
            overlay.analysis = p.analysis;
            overlay.settings.ink_limit = 250;
            prepare_page_overlay(&overlay);
            ASSERT_TRUE(overlay.cells);
            GenericImage page = plainPage(*image, p.link.get());
            overlay_page_rect(&page, *image, overlay, 0, 0, f.width, f.height);
            long differing = 0, marked = 0;
            for (long y = 0; y < f.height; ++y)
                for (long x = 0; x < f.width; ++x) {
                    const uint8_t* want = expectedMark(overlay, p.analysis->analyse(sourceColor(*image, x, y)), x, y);
                    marked += want != nullptr;
                    differing += std::memcmp(at(page, x, y), want ? want : at(plain, x, y), 3) != 0;
                }
            EXPECT_EQ(differing, 0);
            EXPECT_GT(marked, 1000);
            // Most cells are of one mark: that is what the cells are for.
            const auto mixed = std::count(overlay.cells->marks.begin(), overlay.cells->marks.end(), OverlayCells::kMixed);
            EXPECT_LT(mixed, long(overlay.cells->marks.size()) / 2);
        }
    }
}

// The default gamut warning is a pattern of two neutral greys, one darker and one lighter than
// mid grey, in blocks of two pixels.
TEST(PageOverlay, TheDefaultGamutWarningIsATwoGreyPattern)
{
    const PageOverlay::Settings s;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.gamut_color[k], s.gamut_color[0]);
        EXPECT_EQ(s.gamut_color2[k], s.gamut_color2[0]);
    }
    EXPECT_LT(s.gamut_color[0] + 32, 128);
    EXPECT_GT(s.gamut_color2[0], 128 + 32);
    EXPECT_EQ(gamut_mark_color(s, 0, 0), gamut_mark_color(s, 1, 1));
    EXPECT_NE(gamut_mark_color(s, 0, 0), gamut_mark_color(s, 2, 0));
    EXPECT_NE(gamut_mark_color(s, 0, 0), gamut_mark_color(s, 0, 2));
    EXPECT_EQ(gamut_mark_color(s, 0, 0), gamut_mark_color(s, 2, 2));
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
// plain page with the overlay drawn over it (prepared, in one pass; or not, in two); without it,
// after a refresh, the plain page again.
TEST(PageOverlay, TheTiledEngineDrawsItAndGivesThePlainProofBack)
{
    const Proofing& p = fograProof();
    const GenericImageHolder image = vgtest::rgbImage(300, 220);
    const GenericImage plain = plainPage(*image, p.link.get());
    const std::size_t bytes = plain.get_bitmap_format().byte_size();
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "not prepared");
        GenericImage withOverlay = plainPage(*image, p.link.get());
        PointerHolder<PageOverlay> overlay(new PageOverlay);
        overlay->kind = PageOverlay::kGamut;
        overlay->analysis = p.analysis;
        overlay_page_rect(&withOverlay, *image, *overlay, 0, 0, 300, 220);
        if (prepared)
            prepare_page_overlay(overlay.get());
        EXPECT_EQ(overlay_page_fused(*image, p.link.get(), overlay.get()), prepared);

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
}

namespace {

using vemora::cms::ConversionLevel;

// A CMYK proof: the press as the source and as the proof device, onto the sRGB display; its
// analysis has ink (the proof's CMYK) and a gamut (the round trip through the press).
const Proofing& cmykProof()
{
    static const Proofing p = proofThroughPress("Veriglow Coated FOGRA39.icc", colorModeCMYK);
    return p;
}

// The source straight to the display, for the split comparison.
PointerHolder<ColorSpace> originalLink()
{
    PointerHolder<ColorSpace> l(new ColorSpace);
    ColorSpace::Chain chain;
    for (const char* leaf : {"Veriglow sRGB.icc", "Veriglow sRGB.icc"}) {
        ColorSpace::Element e;
        e.first = profile(leaf);
        e.second.intent = kIntentRelative;
        chain.push_back(e);
    }
    EXPECT_TRUE(l->setup(chain, colorModeRGB, true, 4));
    return l;
}

// An image of device samples (3 or 4 channels of 1 or 2 bytes, bpp bytes a pixel), 512 pixels
// wide, of these colours (16-bit values; 8-bit images take their high byte).
GenericImageHolder deviceImage(int channels, int bytes, int bpp, const std::vector<std::array<uint16_t, 4>>& colours)
{
    const int32_t w = 512, h = int32_t((colours.size() + w - 1) / w);
    GenericImageHolder img(new GenericImage);
    BitmapFormat f;
    f.width = w, f.height = h;
    f.color_mode = channels == 4 ? BitmapFormat::modeCMYK : BitmapFormat::modeRGB;
    f.channel_count = channels, f.bytes_per_channel = bytes, f.bytes_per_pixel = bpp;
    f.row_bytes = w * bpp;
    img->create(f);
    std::memset(img->get_bitmap(), 0, f.byte_size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        unsigned char* p = img->get_bitmap() + (i / w) * f.row_bytes + (i % w) * bpp;
        for (int k = 0; k < channels; ++k) {
            if (bytes == 2)
                std::memcpy(p + 2 * k, &colours[i][k], 2);
            else
                p[k] = uint8_t(colours[i][k] >> 8);
        }
    }
    return img;
}

// Every combination of the levels over the channels, then `random` random colours.
std::vector<std::array<uint16_t, 4>> latticeColours(int channels, const std::vector<uint16_t>& levels, int random)
{
    std::vector<std::array<uint16_t, 4>> out;
    long combos = 1;
    for (int k = 0; k < channels; ++k)
        combos *= long(levels.size());
    for (long i = 0; i < combos; ++i) {
        std::array<uint16_t, 4> c{};
        long rest = i;
        for (int k = channels - 1; k >= 0; --k, rest /= long(levels.size()))
            c[k] = levels[std::size_t(rest % long(levels.size()))];
        out.push_back(c);
    }
    std::mt19937 rng(21);
    for (int i = 0; i < random; ++i)
        out.push_back({uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), uint16_t(rng())});
    return out;
}

// 8-bit levels every `step` (as 16-bit values, v · 257), with 255.
std::vector<uint16_t> levels8(int step)
{
    std::vector<uint16_t> v;
    for (int i = 0; i < 255; i += step)
        v.push_back(uint16_t(i * 257));
    v.push_back(65535);
    return v;
}

// 16-bit levels: the 17 grid nodes and the values one either side of each.
std::vector<uint16_t> nodeLevels()
{
    std::vector<uint16_t> v;
    for (int k = 0; k <= 16; ++k) {
        const int n = (65535 * k + 8) / 16;
        for (int d : {-1, 0, 1})
            if (n + d >= 0 && n + d <= 65535)
                v.push_back(uint16_t(n + d));
    }
    return v;
}

GenericImage emptyPage(const GenericImage& image, uint32_t seed)
{
    const BitmapFormat& f = image.get_bitmap_format();
    GenericImage page;
    page.create(page_format(f.width, f.height));
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < page.get_bitmap_format().byte_size(); ++i)
        page.get_bitmap()[i] = uint8_t(rng());
    return page;
}

// Restores the conversion level whatever a test leaves.
struct LevelGuard {
    ConversionLevel level = vemora::cms::conversionLevel();
    ~LevelGuard() { vemora::cms::setConversionLevel(level); }
};

} // namespace

// Every pixel of RGB and CMYK lattices (8-bit colours, and 16-bit ones on, beside and between
// the grid's nodes, with random ones), each overlay, every conversion level: the one-pass page is
// the plain proof where the pixel's own analysis marks nothing, the mark where it does, byte for
// byte (the filler bytes too).
TEST(PageOverlay, OnePassMarksWhatThePixelsAnalysisSaysOnLattices)
{
    LevelGuard guard;
    struct Case {
        const char* name;
        const Proofing& proof;
        int channels, bytes, bpp;
        std::vector<uint16_t> levels;
        int random;
        bool displayMarks; // the display leaves many of the proof's colours outside
    };
    const Case cases[] = {
        {"8-bit RGB", fograProof(), 3, 1, 3, levels8(5), 0, false},
        {"16-bit RGB", fograProof(), 3, 2, 6, nodeLevels(), 20000, false},
        {"8-bit RGB, narrow display", narrowProof(), 3, 1, 3, levels8(5), 0, true},
        {"16-bit RGB, narrow display", narrowProof(), 3, 2, 6, nodeLevels(), 20000, true},
        {"8-bit CMYK", cmykProof(), 4, 1, 4, levels8(17), 20000, false},
        {"16-bit CMYK", cmykProof(), 4, 2, 8, levels8(17), 60000, false},
    };
    for (const Case& c : cases) {
        const GenericImageHolder image = deviceImage(c.channels, c.bytes, c.bpp, latticeColours(c.channels, c.levels, c.random));
        const BitmapFormat& f = image->get_bitmap_format();
        const GenericImage plain = plainPage(*image, c.proof.link.get());
        std::vector<AnalysisValue> analysis;
        for (long y = 0; y < f.height; ++y)
            for (long x = 0; x < f.width; ++x)
                analysis.push_back(c.proof.analysis->analyse(sourceColor(*image, x, y)));
        for (PageOverlay::Kind kind :
             {PageOverlay::kGamut, PageOverlay::kInk, PageOverlay::kDeltaE, PageOverlay::kDisplayGamut}) {
            SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind);
            PageOverlay overlay;
            overlay.kind = kind;
            overlay.analysis = c.proof.analysis;
            overlay.settings.ink_limit = 250;
            overlay.settings.gamut_threshold = 1.5;
            prepare_page_overlay(&overlay);
            ASSERT_TRUE(overlay_page_fused(*image, c.proof.link.get(), &overlay));
            // The plain proof with each pixel's mark.
            GenericImage expected = plainPage(*image, c.proof.link.get());
            long marked = 0;
            for (long y = 0; y < f.height; ++y)
                for (long x = 0; x < f.width; ++x)
                    if (const uint8_t* want = expectedMark(overlay, analysis[std::size_t(y * f.width + x)], x, y)) {
                        std::memcpy(expected.get_bitmap() + y * expected.get_bitmap_format().row_bytes + x * 4, want, 3);
                        ++marked;
                    }
            if (kind != PageOverlay::kDisplayGamut || c.displayMarks) {
                EXPECT_GT(marked, 1000);
            }
            if (kind != PageOverlay::kDeltaE) {
                EXPECT_LT(marked, f.width * f.height - 1000);
            }
            for (ConversionLevel level : vemora::cms::supportedConversionLevels()) {
                ASSERT_TRUE(vemora::cms::setConversionLevel(level));
                GenericImage page = emptyPage(*image, 5);
                convert_overlay_page_rect(&page, *image, c.proof.link.get(), &overlay, 0, 0, f.width, f.height);
                long differing = 0;
                for (std::size_t i = 0; i < page.get_bitmap_format().byte_size(); i += 4)
                    differing += std::memcmp(page.get_bitmap() + i, expected.get_bitmap() + i, 4) != 0;
                EXPECT_EQ(differing, 0) << vemora::cms::conversionLevelName(level);
            }
            vemora::cms::setConversionLevel(guard.level);
        }
        (void)plain;
    }
}

// Rectangles of every width from 1 to 70 at odd offsets, with and without a split comparison
// (the divider inside, left of or right of the rectangle): the one pass writes the same page
// bytes as converting and then marking, and nothing outside the rectangle.
TEST(PageOverlay, OnePassGivesTheTwoPassPageOnOddRectanglesAndBesideTheSplit)
{
    LevelGuard guard;
    std::mt19937 rng(22);
    const PointerHolder<ColorSpace> original = originalLink();
    struct Case {
        const Proofing& proof;
        int channels, bytes, bpp;
    };
    for (const Case& c : {Case{fograProof(), 3, 1, 4}, Case{fograProof(), 3, 2, 6}, Case{cmykProof(), 4, 2, 8}}) {
        std::vector<std::array<uint16_t, 4>> colours(512 * 8);
        for (auto& col : colours)
            for (auto& v : col)
                v = uint16_t(rng());
        const GenericImageHolder image = deviceImage(c.channels, c.bytes, c.bpp, colours);
        for (double split : {-1.0, 0.02, 0.05, 0.5}) {
            PageOverlay overlay;
            overlay.kind = PageOverlay::kGamut;
            overlay.analysis = c.proof.analysis;
            overlay.settings.gamut_threshold = 1;
            overlay.split = split;
            if (c.channels == 3)
                overlay.original = original;
            prepare_page_overlay(&overlay);
            ASSERT_TRUE(overlay_page_fused(*image, c.proof.link.get(), &overlay));
            for (ConversionLevel level : vemora::cms::supportedConversionLevels()) {
                ASSERT_TRUE(vemora::cms::setConversionLevel(level));
                for (int w = 1; w <= 70; ++w) {
                    const long x1 = w % 13 + (split > 0 ? 2 : 0), y1 = w % 3;
                    GenericImage one = emptyPage(*image, uint32_t(w)), two = emptyPage(*image, uint32_t(w));
                    convert_overlay_page_rect(&one, *image, c.proof.link.get(), &overlay, x1, y1, x1 + w, y1 + 4);
                    convert_page_rect(&two, *image, c.proof.link.get(), x1, y1, x1 + w, y1 + 4);
                    overlay_page_rect(&two, *image, overlay, x1, y1, x1 + w, y1 + 4);
                    ASSERT_EQ(std::memcmp(one.get_bitmap(), two.get_bitmap(), one.get_bitmap_format().byte_size()), 0)
                        << c.channels << " channels of " << c.bytes << " bytes, split " << split << ", width " << w
                        << ", " << vemora::cms::conversionLevelName(level);
                }
            }
        }
    }
}

// Where the one pass does not apply — an overlay not prepared, an analysis on another grid than
// the link's, no overlay at all — the rectangle is converted and marked in two passes, with the
// same pixels; with no overlay it is the plain proof.
TEST(PageOverlay, WithoutTheOnePassTheRectangleTakesTwo)
{
    const Proofing& p = fograProof();
    const GenericImageHolder image = vgtest::rgbImage(160, 120);
    const GenericImage plain = plainPage(*image, p.link.get());
    const std::size_t bytes = plain.get_bitmap_format().byte_size();
    GenericImage page = emptyPage(*image, 3);
    convert_overlay_page_rect(&page, *image, p.link.get(), nullptr, 0, 0, 160, 120);
    EXPECT_EQ(std::memcmp(page.get_bitmap(), plain.get_bitmap(), bytes), 0);

    // 65 points: an RGB chain through a press is sampled at 33 at least, the link's grid.
    PointerHolder<ChainAnalysis> other(new ChainAnalysis);
    ASSERT_TRUE(other->setup(p.uses, colorModeRGB, 6));
    for (bool prepared : {false, true}) {
        PageOverlay overlay;
        overlay.kind = PageOverlay::kDeltaE;
        overlay.analysis = prepared ? other : p.analysis;
        if (prepared)
            prepare_page_overlay(&overlay);
        EXPECT_FALSE(overlay_page_fused(*image, p.link.get(), &overlay));
        GenericImage one = emptyPage(*image, 4), two = plainPage(*image, p.link.get());
        convert_overlay_page_rect(&one, *image, p.link.get(), &overlay, 0, 0, 160, 120);
        overlay_page_rect(&two, *image, overlay, 0, 0, 160, 120);
        EXPECT_EQ(std::memcmp(one.get_bitmap(), two.get_bitmap(), bytes), 0);
        EXPECT_NE(std::memcmp(one.get_bitmap(), plain.get_bitmap(), bytes), 0);
    }
}

// The one pass marks what the analysis table interpolates, as the two passes do; the table is
// sampled from the exact analysis at its nodes, so between them a pixel's interpolated round trip
// may fall on the other side of the threshold than its exact one. On an RGB lattice, at the
// default threshold and at one where many colours lie close to it: how many pixels the two
// verdicts differ on, and how far from the threshold those pixels' exact round trips lie.
TEST(PageOverlay, NearTheGamutThresholdTheMarksFollowTheInterpolatedAnalysis)
{
    const Proofing& p = fograProof();
    const GenericImageHolder image = deviceImage(3, 1, 3, latticeColours(3, levels8(9), 0));
    const BitmapFormat& f = image->get_bitmap_format();
    const long pixels = long(std::pow(255 / 9 + 2, 3));
    for (double threshold : {kDefaultGamutThreshold, 1.0}) {
        PageOverlay overlay;
        overlay.kind = PageOverlay::kGamut;
        overlay.analysis = p.analysis;
        overlay.settings.gamut_threshold = threshold;
        overlay.settings.gamut_color[0] = overlay.settings.gamut_color2[0] = 1; // a mark no proof colour is
        overlay.settings.gamut_color[1] = overlay.settings.gamut_color2[1] = 2;
        overlay.settings.gamut_color[2] = overlay.settings.gamut_color2[2] = 3;
        prepare_page_overlay(&overlay);
        ASSERT_TRUE(overlay_page_fused(*image, p.link.get(), &overlay));
        GenericImage page = emptyPage(*image, 6);
        convert_overlay_page_rect(&page, *image, p.link.get(), &overlay, 0, 0, f.width, f.height);
        long marked = 0, exactOut = 0, differ = 0;
        double furthest = 0;
        for (long i = 0; i < pixels; ++i) {
            const long x = i % f.width, y = i / f.width;
            const VCEColor c = sourceColor(*image, x, y);
            const bool mark = std::memcmp(at(page, x, y), overlay.settings.gamut_color, 3) == 0;
            EXPECT_EQ(mark, p.analysis->analyse(c).outOfGamut(threshold));
            const AnalysisValue exact = analyse_color(p.uses, c);
            marked += mark;
            exactOut += exact.outOfGamut(threshold);
            if (mark != exact.outOfGamut(threshold)) {
                ++differ;
                furthest = std::max(furthest, std::abs(exact.gamutDeltaE - threshold));
            }
        }
        std::printf("threshold %.1f: %ld of %ld pixels marked, %ld out of gamut by the exact analysis; the verdicts "
                    "differ on %ld (%.2f %%), whose exact round trips lie within %.2f ΔE00 of the threshold\n",
                    threshold, marked, pixels, exactOut, differ, 100.0 * double(differ) / double(pixels), furthest);
        // Measured: 0.84 % within 1.73 ΔE00 (2.5), 2.24 % within 0.93 ΔE00 (1.0).
        EXPECT_GT(marked, pixels / 20);
        EXPECT_LT(double(differ), 0.03 * double(pixels));
        EXPECT_LT(furthest, 2.0);
    }
}

// A plan is made for one pixel format (its reader and its one-pass table are chosen for it): it
// gives images of that format the pages of the one-off functions, with and without an overlay,
// and refuses, writing nothing, the same colours in another sample size or pixel size.
TEST(PagePlan, ServesOnlyThePixelFormatItWasMadeFor)
{
    const Proofing& p = fograProof();
    std::mt19937 rng(27);
    std::vector<std::array<uint16_t, 4>> colours(512 * 3);
    for (auto& col : colours)
        for (auto& v : col)
            v = uint16_t(rng());
    const GenericImageHolder images[] = {deviceImage(3, 1, 4, colours), deviceImage(3, 2, 6, colours),
                                         deviceImage(3, 1, 3, colours)};
    PageOverlay overlay;
    overlay.kind = PageOverlay::kGamut;
    overlay.analysis = p.analysis;
    overlay.settings.gamut_threshold = 1;
    prepare_page_overlay(&overlay);
    for (const PageOverlay* o : {static_cast<const PageOverlay*>(nullptr), static_cast<const PageOverlay*>(&overlay)})
        for (const GenericImageHolder& made : images) {
            const PagePlan plan(p.link.get(), o, made->get_bitmap_format());
            EXPECT_EQ(plan.fused(), o != nullptr);
            for (const GenericImageHolder& image : images) {
                const BitmapFormat& f = image->get_bitmap_format();
                const bool same = image.get() == made.get();
                SCOPED_TRACE(std::to_string(made->get_bitmap_format().bytes_per_pixel) + "-byte plan, " +
                             std::to_string(f.bytes_per_pixel) + "-byte image, overlay " + (o ? "on" : "off"));
                GenericImage page = emptyPage(*image, 9), expected = emptyPage(*image, 9);
                EXPECT_EQ(plan.serves(f), same);
                EXPECT_EQ(plan.run(&page, *image, 3, 1, f.width - 2, f.height), same);
                if (same)
                    convert_overlay_page_rect(&expected, *image, p.link.get(), o, 3, 1, f.width - 2, f.height);
                EXPECT_EQ(std::memcmp(page.get_bitmap(), expected.get_bitmap(), page.get_bitmap_format().byte_size()), 0);
            }
        }
}

// The display gamut warning's pattern has blocks of its own size, in two blues none of the gamut
// warning's choices has, so that the two overlays are never mistaken for each other.
TEST(PageOverlay, TheDisplayGamutWarningHasItsOwnPattern)
{
    const PageOverlay::Settings s;
    EXPECT_NE(kDisplayGamutPatternBlock, kGamutPatternBlock);
    const long b = kDisplayGamutPatternBlock;
    EXPECT_EQ(display_gamut_mark_color(s, 0, 0), display_gamut_mark_color(s, b - 1, b - 1));
    EXPECT_NE(display_gamut_mark_color(s, 0, 0), display_gamut_mark_color(s, b, 0));
    EXPECT_NE(display_gamut_mark_color(s, 0, 0), display_gamut_mark_color(s, 0, b));
    EXPECT_EQ(display_gamut_mark_color(s, 0, 0), display_gamut_mark_color(s, b, b));
    for (const uint8_t* c : {s.display_gamut_color, s.display_gamut_color2}) {
        EXPECT_GT(c[2], c[0] + 60) << "blue, not grey or magenta";
        EXPECT_NE(std::memcmp(c, s.gamut_color, 3), 0);
        EXPECT_NE(std::memcmp(c, s.gamut_color2, 3), 0);
    }
    // One dark and one light, so that the pattern shows on any colour.
    const auto luma = [](const uint8_t* c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; };
    EXPECT_LT(luma(s.display_gamut_color), 80);
    EXPECT_GT(luma(s.display_gamut_color2), 140);
}
