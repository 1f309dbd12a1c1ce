// The application object under the offscreen platform: the start-up chain, the command table,
// the menus' enabled state and titles, the quit sequence, files handed over by the desktop and
// the rotation of the front proof.
#include "app/application.h"

#include "app/menus.h"
#include "shell/string_table.h"
#include "foundation/carbon_file.h"

#include "tests/app/application_support.h"

#include <QApplication>

#include <cstring>
#include <filesystem>
#include <map>

using namespace vgtest;
using namespace vemoraVeriglow;
namespace fs = std::filesystem;

namespace {

// The chart must not be square, which the rotation test asserts before relying on it.
const fs::path kChart = fs::path(VERIGLOW_SOURCE_DIR) / "resources/samples/veriglow-chart.tif";

// Only the listener's address matters: the menu test checks that it is the one registered with the
// manager.
struct NoSampler : SampleListener {
    void listen(const SampleSignal&) override {}
};

class Application : public ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        // When the application is not ready the base SetUp has failed, and the creators are not
        // installed.
        if (HasFatalFailure())
            return;
        // Each panel kind's creator is replaced by a counter, so a command that would show a panel
        // is counted and nothing opens.
        for (PanelKind kind : {PanelKind::zoomTo, PanelKind::profileSetting, PanelKind::sample,
                               PanelKind::preferences, PanelKind::about})
            app_->set_panel_creator(kind, [this, kind](double) { ++shown_[kind]; });
    }

    std::map<PanelKind, int> shown_;
};

} // namespace

// Without the parameter table nothing starts, nothing is shown, and the process ends well.
TEST(ApplicationStartUp, AMissingParameterTableStopsTheChainSilently)
{
    // A copy of the built bundle without param.txt is made, and the bundle root points at it. The
    // root is reset to empty after the scope, so later tests use the default bundle again.
    TempDir bundle, config;
    ScopedEnv env{"XDG_CONFIG_HOME", config.str()};
    const fs::path share = fs::path(VERIGLOW_BINARY_DIR) / "share/veriglow";
    fs::create_directories(bundle / "share");
    fs::copy(share, bundle / "share/veriglow", fs::copy_options::recursive);
    fs::remove(bundle / "share/veriglow/param.txt");
    nsp_MacCarbonFile::setBundleRoot(bundle.str());
    {
        // The application lives in its own scope so that it is destroyed before the bundle root is
        // reset.
        VG_Application app;
        EXPECT_FALSE(app.is_ready());
        EXPECT_EQ(pf::GetMenuHandle(kFileMenu), nullptr) << "the menu bar step never ran";
        EXPECT_EQ(app.run(), 0);
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
        // The preference folder under the fresh config directory shows whether the preference step
        // ran.
        EXPECT_FALSE(fs::exists(config / "veriglow")) << "the preference step never ran";
    }
    nsp_MacCarbonFile::setBundleRoot(std::string());
}

TEST_F(Application, EveryCommandOfTheTableActsAndAnswersAsItShouldWithoutAProof)
{
    // The file dialog answers "cancelled" at once, so kCommandOpen returns without a proof or a
    // blocking dialog.
    nsp_MacCarbonFile::setChooseFileDialog([](std::vector<FSRef>&, const std::vector<unsigned long>*, unsigned long,
                                              const FSRef*, const UniString*, bool) { return false; });
    const pf::OSStatus handled = pf::noErr, notHandled = pf::eventNotHandledErr;
    // Zoom-to and profile setting name a panel but show nothing here, because without a proof no
    // panel is made. The proof test below checks that they do show it when a proof is open.
    const struct {
        uint32_t code;
        pf::OSStatus answer;
        PanelKind panel; // meaningful when shows is true
        bool shows;
    } cases[] = {
        {kCommandZoom100, handled, {}, false},       {kCommandZoomFit, handled, {}, false},
        {kCommandZoomIn, handled, {}, false},        {kCommandZoomOut, handled, {}, false},
        {kCommandZoomTo, notHandled, PanelKind::zoomTo, false},
        {kCommandProfileSetting, notHandled, PanelKind::profileSetting, false},
        {kCommandSamplePanel, notHandled, PanelKind::sample, true},
        {kCommandRotateLeft, notHandled, {}, false}, {kCommandRotateRight, notHandled, {}, false},
        {kCommandPreferences, handled, PanelKind::preferences, true},
        {kCommandAbout, handled, PanelKind::about, true},
        {kCommandOpen, handled, {}, false},          {kCommandClose, handled, {}, false},
        {kCommandQuit, notHandled, {}, false}, // the standard handling quits
        {commandCode("xyzw"), notHandled, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        shown_.clear();
        // shown_ is cleared before each command, so the sum counts only the panels that command
        // showed, of any kind.
        EXPECT_EQ(sendCommand(*app_, c.code), c.answer);
        int panels = 0;
        for (const auto& s : shown_)
            panels += s.second;
        EXPECT_EQ(panels, c.shows ? 1 : 0);
        if (c.shows)
            EXPECT_EQ(shown_[c.panel], 1);
        EXPECT_TRUE(app_->get_manager()->proofs.empty());
    }
    nsp_MacCarbonFile::setChooseFileDialog(nullptr);
    // Every code of the table has its own constant.
    std::size_t count = 0;
    // The codes go into a set; a count below the table's size would mean two entries share a code.
    const CommandEntry* table = command_table(&count);
    std::set<uint32_t> codes;
    for (std::size_t i = 0; i < count; ++i)
        codes.insert(table[i].code);
    EXPECT_EQ(codes.size(), count);
}

TEST_F(Application, TheProofCommandsActOnTheActiveProof)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    const ImageViewC1Engine& engine = window->get_scroll_view()->get_image_view()->get_engine();
    // The scale after opening is the fitted one, and zoom-fit must return to it within 0.02.
    const double fitted = engine.get_scale();
    EXPECT_EQ(sendCommand(*app_, kCommandZoom100), pf::noErr);
    EXPECT_EQ(engine.get_scale(), 1.0);
    EXPECT_EQ(sendCommand(*app_, kCommandZoomOut), pf::noErr);
    EXPECT_LT(engine.get_scale(), 1.0);
    // Zooming out and then in must land exactly on 1.0 again, so the steps are inverse.
    EXPECT_EQ(sendCommand(*app_, kCommandZoomIn), pf::noErr);
    EXPECT_EQ(engine.get_scale(), 1.0);
    EXPECT_EQ(sendCommand(*app_, kCommandZoomFit), pf::noErr);
    EXPECT_NEAR(engine.get_scale(), fitted, 0.02);
    // These two answer "not handled" yet show their panel once each when a proof is open.
    EXPECT_EQ(sendCommand(*app_, kCommandZoomTo), pf::eventNotHandledErr);
    EXPECT_EQ(sendCommand(*app_, kCommandProfileSetting), pf::eventNotHandledErr);
    EXPECT_EQ(shown_[PanelKind::zoomTo], 1);
    EXPECT_EQ(shown_[PanelKind::profileSetting], 1);
    // Close closes the front window.
    EXPECT_EQ(sendCommand(*app_, kCommandClose), pf::noErr);
    EXPECT_TRUE(app_->get_manager()->proofs.empty());
    EXPECT_FALSE(server_.find(window));
}

TEST_F(Application, TheMenusFollowTheOpenProofsAndTheSamplePanel)
{
    // The items that need a proof: Close in the File menu and four items of the Proof menu.
    const std::pair<int16_t, uint16_t> proofItems[] = {{kFileMenu, kFileCloseItem}, {kProofMenu, 1}, {kProofMenu, 2},
                                                       {kProofMenu, 4}, {kProofMenu, 12}};
    auto proofItemsEnabled = [&](bool want) {
        for (auto [menu, item] : proofItems)
            EXPECT_EQ(menuEnabled(menu, item), want) << "menu " << menu << " item " << item;
    };
    EXPECT_TRUE(menuEnabled(kFileMenu, 1));
    EXPECT_TRUE(menuEnabled(kApplicationMenu, 1));
    proofItemsEnabled(false);

    auto [first, firstProof] = open(kChart);
    ASSERT_TRUE(first);
    proofItemsEnabled(true);
    auto [second, secondProof] = open(kChart);
    ASSERT_TRUE(second);

    NoSampler sampler;
    // Registering a listener disables the Sample item while the other proof items stay enabled.
    // update_menu is called explicitly after each change.
    app_->register_sample_panel(&sampler);
    app_->update_menu();
    EXPECT_FALSE(menuEnabled(kProofMenu, kProofSampleItem));
    EXPECT_TRUE(menuEnabled(kProofMenu, 1));
    EXPECT_EQ(app_->get_manager()->get_sample_listener(), &sampler);
    app_->unregister_sample_panel();
    app_->update_menu();
    EXPECT_TRUE(menuEnabled(kProofMenu, kProofSampleItem));

    // disableMenu and enableMenu switch even the items that need no proof.
    app_->disableMenu();
    EXPECT_FALSE(menuEnabled(kFileMenu, 1));
    app_->enableMenu();
    EXPECT_TRUE(menuEnabled(kFileMenu, 1));

    // With one proof left the proof items stay enabled, and they disable only when the last window
    // closes.
    server_.close_window(first);
    proofItemsEnabled(true);
    server_.close_window(second);
    proofItemsEnabled(false);
}

TEST_F(Application, TheMenusAreTitledInTheChosenLanguage)
{
    // English comes last, so the process-wide string table is left in English for later tests.
    const struct {
        long region;
        const char* file;
        const char* rotate;
    } cases[] = {{2, "&Datei", "90° nach &rechts drehen"}, {1, "&File", "Rotate 90° &Right"}};
    for (const auto& c : cases) {
        read_string_by_region_code(c.region);
        app_->refresh_menu_by_language();
        EXPECT_EQ(pf::GetMenuTitle(pf::GetMenuHandle(kFileMenu)).toUTF8(), c.file);
        EXPECT_EQ(pf::GetMenuItemText(pf::GetMenuHandle(kProofMenu), 12).toUTF8(), c.rotate);
    }
    // Every titled item exists in the menu bar, and no title is missing from the table.
    std::size_t count = 0;
    const MenuTitle* titles = menu_titles(&count);
    for (std::size_t i = 0; i < count; ++i) {
        pf::MenuRef m = pf::GetMenuHandle(titles[i].menu);
        ASSERT_TRUE(m);
        EXPECT_LE(titles[i].item, pf::CountMenuItems(m));
        // The title is read from the table loaded last, where the region's entry or region 0's can
        // supply it.
        EXPECT_NE(get_string_by_id(titles[i].string_id).toUTF8(), "???") << titles[i].string_id;
    }
}

TEST_F(Application, AWindowThatRefusesToCloseCancelsTheQuit)
{
    bool refuse = true;
    // A plain window that is not a proof, whose close callback allows closing only once refuse is
    // false.
    auto* w = View::create_view<Window>();
    w->set(pf::kDocumentWindowClass, 0, R(100, 100, 300, 400));
    w->install_close_callback([](Window*, void* data) { return !*static_cast<bool*>(data); }, &refuse);
    auto [proofWindow, proof] = open(kChart);
    ASSERT_TRUE(proofWindow);
    // The first quit is stopped by the refusal: the window stays, and the answer is "handled".
    EXPECT_EQ(sendAppEvent(*app_, pf::kEventClassApplication, pf::kEventAppQuit), pf::noErr) << "handled: the quit stops";
    EXPECT_TRUE(server_.find(w));
    refuse = false;
    EXPECT_EQ(sendAppEvent(*app_, pf::kEventClassApplication, pf::kEventAppQuit), pf::eventNotHandledErr)
        << "not handled: the standard quit goes on";
    EXPECT_FALSE(server_.find(w));
    EXPECT_TRUE(app_->get_manager()->proofs.empty());
}

TEST_F(Application, FilesHandedOverWhileADialogEditsAreIgnored)
{
    // While the flag is false, files handed over are dropped rather than queued, so nothing opens
    // after it is set again.
    app_->set_ready_open_document(false);
    app_->handle_open_document({refOf(kChart)});
    EXPECT_TRUE(app_->get_manager()->proofs.empty());
    app_->set_ready_open_document(true);
    // An item that cannot be read ends the list.
    app_->handle_open_document({refOf(kChart), FSRef(), refOf(kChart)});
    // Only the item before the unreadable reference opened; the third, the same chart, did not.
    EXPECT_EQ(app_->get_manager()->proofs.size(), 1u);
}

TEST_F(Application, FourQuarterTurnsGiveTheFirstOrientationAndTheFileStaysUnturned)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    // The holder keeps the first decoded image alive, so its bitmap and address can be compared
    // after the turns.
    const GenericImageHolder original = proof->image.image;
    const int32_t w = original->format.width, h = original->format.height;
    ASSERT_NE(w, h);
    EXPECT_EQ(sendCommand(*app_, kCommandRotateRight), pf::eventNotHandledErr);
    EXPECT_EQ(proof->image.image->format.width, h);
    EXPECT_EQ(proof->image.image->format.height, w);
    // With the first turn these make four, which must give back the original size and bytes.
    for (int i = 0; i < 3; ++i)
        sendCommand(*app_, kCommandRotateRight);
    const GenericImage& turned = *proof->image.image;
    ASSERT_EQ(turned.format.width, w);
    ASSERT_EQ(turned.format.row_bytes, original->format.row_bytes);
    EXPECT_EQ(std::memcmp(turned.get_bitmap(), original->get_bitmap(), size_t(original->format.row_bytes) * size_t(h)), 0);
    sendCommand(*app_, kCommandRotateLeft);
    EXPECT_EQ(proof->image.image->format.width, h);

    // Opening the same file again must hand back the very image decoded first, so the turns did
    // not touch it.
    auto [again, againProof] = open(kChart);
    ASSERT_TRUE(again);
    EXPECT_EQ(againProof->image.image.get(), original.get()) << "the file's decoded image, unturned";
}
