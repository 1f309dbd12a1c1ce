// The proof against a second proof on screen: the chart through FOGRA39 compared with another
// CMYK press, split, side by side and with the proof difference, and the sampler reading both
// chains; on a light and a dark palette, in English and German. The screenshots go to the build
// folder (compare-<palette>-<language>-<view>.png) to be looked at; the titles and the sampler's
// lines are checked in each language.
#include "app/application.h"

#include "documents/chain_edit.h"
#include "panels/panels.h"
#include "panels/sample_panel.h"
#include "shell/string_table.h"
#include "toolkit/carbon_helpers.h"
#include "foundation/carbon_file.h"

#include "tests/support/temp_dir.h"
#include "tests/view/view_support.h"

#include <QStyle>

using namespace vgtest;
using namespace vemoraVeriglow;

namespace {

// Uses EXPECT rather than ASSERT because the function returns a value. On failure it hands back a
// default ProfilePack and the test carries on.
ProfilePack packOf(VG_Manager& manager, const std::string& path)
{
    FSRef ref;
    EXPECT_TRUE(nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path));
    ProfilePack p;
    EXPECT_TRUE(manager.get_profile_pack_by_location(&p, FileLocation(ref), 0)) << path;
    return p;
}

} // namespace

TEST(CompareScreenshot, SplitSideBySideDifferenceAndSamplerInBothPalettesAndLanguages)
{
    // Settings go to a fresh temporary folder, and the global palette is saved for restoring at
    // the end.
    TempDir config;
    ScopedEnv env{"XDG_CONFIG_HOME", config.str()};
    WindowServer server;
    const QPalette original = QApplication::palette();
    {
        VG_Application app;
        ASSERT_TRUE(app.is_ready());
        // The panels must be registered before show_panel can open the sampler.
        register_panels(app);
        FSRef chart;
        ASSERT_TRUE(nsp_MacCarbonFile::getFSRefByPosixPath(&chart, VERIGLOW_SOURCE_DIR "/resources/samples/veriglow-chart.tif"));
        VG_ProofManager& manager = *app.get_manager();
        ASSERT_TRUE(manager.open_one_image(FileLocation(chart)));
        ASSERT_EQ(manager.proofs.size(), 1u);
        // With exactly one proof, the first entry of the map is the chart's window and its proof.
        VGImageScrollWindowC1* w = manager.proofs.begin()->first;
        Proof* proof = &manager.proofs.begin()->second;
        // A copy taken before slot 1 changes, so the two proofs differ only in their slot-1 press
        // profile.
        ProfileSetting second = proof->setting;
        ASSERT_TRUE(set_slot_profile(&proof->setting, packOf(manager, VERIGLOW_SOURCE_DIR "/resources/profiles/Veriglow Coated FOGRA39.icc"), 1));
        ASSERT_TRUE(set_slot_profile(&second, packOf(manager, "/usr/share/color/icc/ghostscript/ps_cmyk.icc"), 1));
        // The setting was edited directly, so the proof's link has to be rebuilt before it is
        // compared.
        proof->update_link();
        manager.set_compare(proof, &second);
        showActive(w);
        // The sampler is shown and must be a VG_SamplePanel, since its controls and language are
        // used below.
        ASSERT_TRUE(app.show_panel(PanelKind::sample));
        auto* sampler = dynamic_cast<VG_SamplePanel*>(app.get_sample_panel());
        ASSERT_NE(sampler, nullptr);

        const struct {
            const char* name;
            QPalette palette;
        } looks[] = {{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
        for (const auto& look : looks)
            for (long region : {1L, 2L}) {
                const std::string language = region == 1 ? "en" : "de";
                SCOPED_TRACE(std::string(look.name) + " " + language);
                QApplication::setPalette(look.palette);
                read_string_by_region_code(region);
                app.refresh_menu_by_language();
                // The sampler lays out its labels again for the new language, after the menus have
                // been refreshed.
                sampler->arrange_language();
                const std::string stem = std::string(VERIGLOW_BINARY_DIR) + "/compare-" + look.name + "-" + language;
                const struct {
                    const char* view;
                    Proof::CompareLayout layout;
                    PageOverlay::Kind overlay;
                } views[] = {{"split", Proof::CompareLayout::split, PageOverlay::kNone},
                             {"side-by-side", Proof::CompareLayout::sideBySide, PageOverlay::kNone},
                             {"difference", Proof::CompareLayout::sideBySide, PageOverlay::kProofDifference}};
                for (const auto& v : views) {
                    manager.set_compare_layout(proof, v.layout);
                    manager.set_overlay(proof, v.overlay);
                    // The left pane's title names the second setting in every layout, and a
                    // compare view exists only side by side.
                    EXPECT_EQ(w->get_left_title()->get_text().toUTF8(), compare_pane_title(second, true));
                    EXPECT_EQ(w->get_compare_view() != nullptr, v.layout == Proof::CompareLayout::sideBySide);
                    // The pointer over a red patch of the proof's pane: the sampler reads both chains.
                    const Rect pane = w->get_scroll_view()->get_view_rect();
                    // The point 60 px into the proof's pane sits over a red patch of the chart.
                    // pump(50) lets the move reach the sampler before the redraw.
                    moveTo(w, pane.left + 60, pane.top + 60);
                    pump(50);
                    w->draw();
                    pump();
                    const QImage shot = pf::windowFrameWidget(w->get_window_ref())->grab().toImage();
                    EXPECT_TRUE(shot.save(QString::fromStdString(stem + "-" + v.view + ".png")));
                }
                // After the three views, the sampler must show readings, including a ΔE00 between
                // the two chains.
                EXPECT_FALSE(sampler->is_blank());
                UniString between;
                pf::GetControlText(get_control_by_id(sampler->get_window_ref(), VG_SamplePanel::kSignature,
                                                     VG_SamplePanel::kProofDeltaEValue),
                                   &between);
                EXPECT_FALSE(between.toUTF8().empty()) << "the ΔE00 between the proofs";
                const QImage panel = pf::windowFrameWidget(sampler->get_window_ref())->grab().toImage();
                EXPECT_TRUE(panel.save(QString::fromStdString(stem + "-sampler.png")));
            }
        // The windows are closed inside the block so the application goes away before the old
        // palette returns.
        server.close_all_window();
        pump();
    }
    QApplication::setPalette(original);
}
