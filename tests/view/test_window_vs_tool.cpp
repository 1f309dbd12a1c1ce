// A proof window shows exactly what veriglow-proof renders: the same file, chain and display
// give the same bytes in the window's port as in the tool's PNG; below 100 % the window shows
// the image reduced, then converted.
#include "tests/tools/proof_tool.h"
#include "tests/view/tool_settings.h"
#include "tests/view/view_support.h"

#include "shell/preferences.h"
#include "shell/string_table.h"
#include "documents/manager.h"
#include "engine/vce_color.h"
#include "image/image_compressor.h"
#include "render/page_convert.h"

#include <gtest/gtest.h>

using namespace vgtest;
using namespace vemoraVeriglow;

namespace {

// The image fixtures used by both tests; GetParam names a file inside this folder.
const std::string kFixtures = kSourceDir + "/tests/view/fixtures/";

// The chain the tool builds for `--proof FOGRA39:R:bpc` on the image's default chain, with the
// bundled sRGB profile as display.
struct WindowProof {
    // Opens the image through the manager and builds its default proof with sRGB as the display.
    // It then appends the FOGRA press profile as a new last node with black point compensation and
    // relinks. A failure is recorded by EXPECT and leaves the link null, which the tests assert
    // against.
    VG_Manager manager;
    Proof proof;

    explicit WindowProof(const std::string& path)
    {
        FSRef ref;
        nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path);
        auto entry = manager.find_or_open_image(FileLocation(ref));
        EXPECT_NE(entry, manager.images.end()) << path;
        // Without an image entry nothing else can be built, so construction stops with a null
        // link.
        if (entry == manager.images.end())
            return;
        VG_Manager::DisplayPair display;
        nsp_MacCarbonFile::getFSRefByPosixPath(&ref, kSRGB);
        display.first = FileLocation(ref);
        EXPECT_TRUE(manager.get_profile_pack_by_location(&display.second, display.first, 0));
        EXPECT_TRUE(manager.build_proof_by_image(&proof, entry, display, 0));
        ProfilePack press;
        nsp_MacCarbonFile::getFSRefByPosixPath(&ref, kFogra);
        EXPECT_TRUE(manager.get_profile_pack_by_location(&press, FileLocation(ref), 0));
        ProfileSetting& s = proof.setting;
        // Passing the node count as the index adds the press profile after the last node, so
        // nodes.back() is that profile.
        s.set_profile(press, s.get_node_count());
        s.nodes.back().bpc = true;
        s.nodes.back().intent_in = 1;
        // The intents are made consistent before the link is rebuilt from the settings.
        s.update_consistency_intent();
        proof.update_link();
        EXPECT_TRUE(!proof.link.isNull() && proof.link->isReady());
    }
};

// settings_ is created once for the whole suite and shared by every parameter, while each test
// gets its own window server.
class WindowVsTool : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { settings_ = new ToolSettings; }
    static void TearDownTestSuite()
    {
        delete settings_;
        settings_ = nullptr;
    }
    static ToolSettings* settings_;
    WindowServer server_;
};
ToolSettings* WindowVsTool::settings_ = nullptr;

// A proof window showing the proof's image through its link, as the document manager sets it up.
VGImageScrollWindowC1* showProof(const Proof& proof)
{
    // first_construct runs before show. Image, colour space and redraw follow in that order, so
    // the first drawn port already goes through the proof's link.
    VGImageScrollWindowC1* w = newProofWindow(pf::Rect{100, 100, 400, 500});
    w->first_construct();
    w->show();
    ImageScrollViewC1* sv = w->get_scroll_view();
    sv->set_image(proof.image.image);
    sv->set_colorspace(proof.link);
    sv->refresh_draw();
    return w;
}

} // namespace

// Renders the file with the tool to a PNG, opens the same proof in a window at 100 %, and compares
// the port byte for byte. The width checks ensure that whole rows of both are compared.
TEST_P(WindowVsTool, AtOneHundredPercentThePortHoldsTheToolsPixels)
{
    const std::string image = kFixtures + GetParam();
    TempDir out;
    const std::string png = (out / "proof.png").string();
    const RunResult r = runTool({image, "-o", png, "--proof", kFogra + ":R:bpc", "--display", kSRGB}, settings_->config);
    ASSERT_EQ(r.status, 0) << r.err;
    Png tool;
    ASSERT_TRUE(readPng(png, &tool));

    WindowProof wp(image);
    ASSERT_FALSE(wp.proof.link.isNull());
    VGImageScrollWindowC1* w = showProof(wp.proof);
    ImageScrollViewC1* sv = w->get_scroll_view();
    w->zoom_100();
    pump();
    ASSERT_EQ(tool.width, unsigned(wp.proof.image.image->get_bitmap_format().width));
    ASSERT_EQ(sv->get_image_view()->get_port_width(), int32_t(tool.width)) << "the whole image is in view";
    EXPECT_TRUE(portShows(w, tool.rgb.data(), long(tool.width)));
    server_.close_window(w);
}

// Builds the expected pixels by reducing the image at 0.63 with the compressor, then converting
// the whole reduced image through the proof's link. The window at the same zoom must show exactly
// these pixels, so it too must reduce first and convert after.
TEST_P(WindowVsTool, BelowOneHundredPercentThePortHoldsTheReducedImageConverted)
{
    WindowProof wp(kFixtures + GetParam());
    ASSERT_FALSE(wp.proof.link.isNull());
    const GenericImage& image = *wp.proof.image.image;
    const double scale = 0.63;
    nsp_ImageCompressor::CompresseInfo info;
    nsp_ImageCompressor::get_compress_info(&info, scale, image);
    GenericImage reduced;
    nsp_ImageCompressor::init_compress_image(&reduced, info);
    nsp_ImageCompressor::compress_rect(&reduced, 0, 0, long(info.columns.size()), long(info.rows.size()), info);
    const BitmapFormat& rf = reduced.get_bitmap_format();
    // Converted whole, by the tool's own renderer, into packed RGB.
    GenericImage page;
    page.create(page_format(rf.width, rf.height));
    convert_page_rect(&page, reduced, wp.proof.link.get(), 0, 0, rf.width, rf.height);
    std::vector<unsigned char> rgb(size_t(rf.width) * rf.height * 3);
    // The converted page holds 4 bytes a pixel; the first 3 are copied into the packed RGB that
    // portShows compares.
    for (long i = 0; i < long(rf.width) * rf.height; ++i)
        std::memcpy(&rgb[size_t(i) * 3], page.get_bitmap() + i * 4, 3);

    VGImageScrollWindowC1* w = showProof(wp.proof);
    ImageScrollViewC1* sv = w->get_scroll_view();
    sv->zoom_to(scale);
    pump();
    ASSERT_EQ(sv->get_image_view()->get_port_width(), rf.width);
    EXPECT_TRUE(portShows(w, rgb.data(), rf.width));
    server_.close_window(w);
}

// Runs both tests on a 16-bit CMYK TIFF and an 8-bit RGB JPEG.
INSTANTIATE_TEST_SUITE_P(Files, WindowVsTool, ::testing::Values("cmyk16-plasma-lzw.tif", "rgb8-plasma-icc.jpg"));
