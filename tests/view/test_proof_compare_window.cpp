// A proof window comparing its proof with a second one: side by side, the second proof's pane
// and the proof's pane each show their single proof's pixels (the tool's renderer's page through
// each chain) and follow each other's zoom and scroll; split, the second proof stands left of the
// divider; both halves are titled with their chains.
#include "tests/tools/proof_tool.h"
#include "tests/view/tool_settings.h"
#include "tests/view/view_support.h"

#include "documents/chain_edit.h"
#include "documents/manager.h"
#include "engine/image_convert.h"
#include "render/page_overlay.h"
#include "shell/preferences.h"
#include "shell/string_table.h"

#include <gtest/gtest.h>

using namespace vgtest;
using namespace vemoraVeriglow;

namespace {

// The sample chart, resolved against the source tree, is the image both compare tests open.
const std::string kChart = kSourceDir + "/resources/samples/veriglow-chart.tif";
// An absolute system path, so pack() records a failure unless this profile is installed there.
const std::string kPsCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

// The chart through FOGRA39 (relative colorimetric) compared with the same source through another
// CMYK press, on the bundled sRGB display.
struct ComparedProof {
    // The manager opens the chart and reads the profile packs; proof is what the constructor
    // fills, and it stays default if the chart does not open.
    VG_Manager manager;
    Proof proof;

    // Resolves the POSIX path to an FSRef and asks the manager for its pack; a failed lookup is
    // recorded with the path, and the default ProfilePack is returned anyway.
    ProfilePack pack(const std::string& path)
    {
        FSRef ref;
        nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path);
        ProfilePack p;
        EXPECT_TRUE(manager.get_profile_pack_by_location(&p, FileLocation(ref), 0)) << path;
        return p;
    }

    ComparedProof()
    {
        FSRef ref;
        nsp_MacCarbonFile::getFSRefByPosixPath(&ref, kChart);
        auto entry = manager.find_or_open_image(FileLocation(ref));
        EXPECT_NE(entry, manager.images.end());
        if (entry == manager.images.end())
            return;
        VG_Manager::DisplayPair display;
        nsp_MacCarbonFile::getFSRefByPosixPath(&ref, kSRGB);
        display.first = FileLocation(ref);
        display.second = pack(kSRGB);
        EXPECT_TRUE(manager.build_proof_by_image(&proof, entry, display, 0));
        // Copied before slot 1 is changed, so both settings share the same chain except the press
        // profile set in slot 1.
        ProfileSetting second = proof.setting;
        EXPECT_TRUE(set_slot_profile(&proof.setting, pack(kFogra), 1));
        EXPECT_TRUE(set_slot_profile(&second, pack(kPsCmyk), 1));
        for (ProfileSetting* s : {&proof.setting, &second}) {
            // Both settings get the same last-node intent, and each then updates its consistency
            // intent.
            s->nodes.back().intent_in = kIntentRelative;
            s->update_consistency_intent();
        }
        // Runs after the slot and intent edits so the link reflects the FOGRA39 chain; set_compare
        // comes last, once the second setting is final too.
        proof.update_link();
        proof.set_compare(&second);
    }

    // The page the tool's renderer makes of the whole image through a link.
    GenericImage page(const ImageViewC1Engine::ColorSpaceHolder& link, const PageOverlay* overlay = nullptr) const
    {
        // Covers the whole image, from 0,0 to width,height, so any pane pixel can be looked up in
        // it; with a null overlay it is the plain proof through the link.
        const BitmapFormat& f = proof.image.image->get_bitmap_format();
        GenericImage p;
        p.create(page_format(f.width, f.height));
        convert_overlay_page_rect(&p, *proof.image.image, link.get(), overlay, 0, 0, f.width, f.height);
        return p;
    }
};

// Settings and the string table are set up once for the suite, while each test gets its own window
// server.
class CompareWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        settings_ = new ToolSettings;
        read_string_by_region_code(1); // English
    }
    static void TearDownTestSuite()
    {
        delete settings_;
        settings_ = nullptr;
    }
    static ToolSettings* settings_;
    WindowServer server_;
};
ToolSettings* CompareWindow::settings_ = nullptr;

} // namespace

TEST_F(CompareWindow, SideBySidePanesShowTheTwoProofsAndFollowEachOther)
{
    ComparedProof c;
    // Without a compare link there would be no second proof for the second pane to show.
    ASSERT_FALSE(c.proof.compare_link().isNull());
    const GenericImage proofPage = c.page(c.proof.link), secondPage = c.page(c.proof.compare_link());
    VGImageScrollWindowC1* w = newProofWindow(pf::Rect{60, 60, 660, 1060});
    w->first_construct();
    w->show();
    // The compared setting titles the left pane and the proof's own setting the right, as the
    // expected "Compared:" and "Proof:" texts below show.
    const std::string left = compare_pane_title(c.proof.compare_setting, true), right = compare_pane_title(c.proof.setting, false);
    // The last argument true asks for two panes side by side; false, as later, leaves one pane.
    w->set_compare(left, right, true);
    ImageScrollViewC1* main = w->get_scroll_view();
    ImageScrollViewC1* second = w->get_compare_view();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(w->get_left_title()->get_text().toUTF8(), "Compared: Artifex PS CMYK Profile");
    EXPECT_EQ(w->get_right_title()->get_text().toUTF8(), "Proof: Veriglow Coated FOGRA39");
    // Two panes of one width, the second left of the proof's.
    const Rect a = second->get_view_rect(), b = main->get_view_rect();
    EXPECT_EQ(a.right - a.left, b.right - b.left);
    EXPECT_LE(a.right, b.left);
    for (ImageScrollViewC1* v : {main, second})
        v->set_image(c.proof.image.image);
    main->set_colorspace(c.proof.link);
    second->set_colorspace(c.proof.compare_link());
    main->refresh_draw();
    second->refresh_draw();
    // Zoom is set through the window only; the second pane's scale of 1.0 below shows it followed.
    w->zoom_100();
    pump();
    const ImageViewC1Engine &pe = main->get_image_view()->get_engine(), &se = second->get_image_view()->get_engine();
    EXPECT_EQ(se.get_scale(), 1.0) << "the second pane follows the zoom";
    EXPECT_TRUE(showsImageAtOrigin(w, main->get_image_view(), proofPage));
    EXPECT_TRUE(showsImageAtOrigin(w, second->get_image_view(), secondPage));
    // The wheel over either pane scrolls both.
    const int y = (b.top + b.bottom) / 2;
    // Vertical scrolling starts over the main pane and horizontal scrolling over the second, so
    // following is checked in both directions.
    wheel(w, (b.left + b.right) / 2, y, -3);
    EXPECT_GT(pe.get_view_y(), 0);
    EXPECT_EQ(se.get_view_y(), pe.get_view_y());
    wheel(w, (a.left + a.right) / 2, y, -2, Qt::NoModifier, Qt::Horizontal);
    EXPECT_GT(se.get_view_x(), 0);
    EXPECT_EQ(pe.get_view_x(), se.get_view_x());
    EXPECT_TRUE(showsImageAtOrigin(w, main->get_image_view(), proofPage));
    EXPECT_TRUE(showsImageAtOrigin(w, second->get_image_view(), secondPage));
    // Back to one pane, no titles.
    w->set_compare(std::string(), std::string(), false);
    EXPECT_EQ(w->get_compare_view(), nullptr);
    EXPECT_EQ(w->get_left_title(), nullptr);
    server_.close_window(w);
}

TEST_F(CompareWindow, SplitShowsTheSecondProofLeftOfTheDivider)
{
    ComparedProof c;
    c.proof.split = 0.25; // image column 300
    const PointerHolder<PageOverlay> overlay = c.proof.page_overlay();
    ASSERT_FALSE(overlay.isNull());
    // The overlay draws the compared chain, which is what fills the left side of the divider.
    EXPECT_EQ(overlay->original.get(), c.proof.compare_link().get());
    const GenericImage proofPage = c.page(c.proof.link), secondPage = c.page(c.proof.compare_link());
    VGImageScrollWindowC1* w = newProofWindow(pf::Rect{60, 60, 660, 1060});
    w->first_construct();
    w->show();
    w->set_compare(compare_pane_title(c.proof.compare_setting, true), compare_pane_title(c.proof.setting, false), false);
    // Split mode keeps a single pane; the overlay on the main engine draws both proofs in it.
    EXPECT_EQ(w->get_compare_view(), nullptr);
    ImageScrollViewC1* main = w->get_scroll_view();
    main->set_image(c.proof.image.image);
    main->set_colorspace(c.proof.link);
    main->get_image_view()->get_engine().set_overlay(overlay);
    main->refresh_draw();
    w->zoom_100();
    pump();
    ImageViewC1* v = main->get_image_view();
    const QImage port = portPixels(w);
    const QRect area = imageArea(v);
    const long ox = v->get_engine().get_view_x(), oy = v->get_engine().get_view_y();
    // Keeping ox below 290 and ox plus width above 310 leaves at least ten image columns of each
    // side in view.
    ASSERT_LT(ox, 290);
    ASSERT_GT(ox + area.width(), 310) << "the divider is in view";
    long left = 0, right = 0;
    // Every third row is compared, each pixel against the page of its own side.
    for (int y = 0; y < area.height(); y += 3)
        for (int x = 0; x < area.width(); ++x) {
            const long ix = ox + x, iy = oy + y;
            // Column 300 is the split point and is left out of the comparison.
            if (ix == 300)
                continue;
            const QRgb want = imagePixel(ix < 300 ? secondPage : proofPage, int(ix), int(iy));
            // Alpha is masked off so only RGB is compared with the page pixel.
            ASSERT_EQ(port.pixel(area.left() + x, area.top() + y) & 0xFFFFFF, want) << ix << "," << iy;
            ++(ix < 300 ? left : right);
        }
    // Both counts must be large, so neither side of the divider was left unchecked.
    EXPECT_GT(left, 1000);
    EXPECT_GT(right, 1000);
    server_.close_window(w);
}
