// What the proof window shows besides the plain proof, on the running application: the three
// analysis overlays from their tool-bar buttons, menu commands and shortcuts, one at a time; the
// proof turned off and on; the split comparison with its divider dragged; each held against the
// pixels the tiles should have, and everything off giving back the proof byte for byte. Saved
// setups under typed names, replaced when agreed, deleted. Screenshots of each overlay, the split
// and the setup dialog, light and dark, English and German.
#include "tests/panels/panel_support.h"

#include "render/page_convert.h"
#include "render/page_overlay.h"

#include "app/menus.h"
#include "panels/proof_setup_dialog.h"

#include <QMessageBox>

using namespace vgtest;
using vemora::cms::vemICC::nsp_VCE::ColorSpace;
using vemora::cms::vemICC::kIntentPerceptual;

namespace {

class ProofView : public PanelTest {
protected:
    // Every window closed, the application made anew as a new start makes it.
    void restart()
    {
        server_.close_all_window();
        pump();
        app_.reset();
        app_ = std::make_unique<VG_Application>();
        if (app_->is_ready())
            register_panels(*app_);
    }
    QLineEdit* nameField(VG_ProofSetupDlg* d)
    {
        return controlOf<QLineEdit>(d, VG_ProofSetupDlg::kSignature, VG_ProofSetupDlg::kNameField);
    }
    QPushButton* setupButton(VG_ProofSetupDlg* d, int32_t id)
    {
        return controlOf<QPushButton>(d, VG_ProofSetupDlg::kSignature, id);
    }
    // The chart proofed on the bundled press, at 100 %.
    std::pair<VGImageScrollWindowC1*, Proof*> openChartProof()
    {
        auto opened = open(kChart);
        if (!opened.first)
            return opened;
        ProfilePack pack;
        EXPECT_TRUE(app_->get_manager()->get_profile_pack_by_location(&pack, FileLocation(refOf(kFogra)), 0));
        opened.second->setting.add_profile(pack);
        opened.second->update_link();
        app_->get_manager()->update_proof_window(opened.second);
        // Wide enough for the difference map's legend right of the buttons.
        pf::Rect bounds;
        pf::GetWindowBounds(opened.first->get_window_ref(), &bounds);
        opened.first->set_view_rect(R(bounds.top, bounds.left, bounds.bottom, bounds.left + 900));
        opened.first->zoom_100();
        pump();
        return opened;
    }
    // The page the tiles should hold: the image through `link`, then the proof's overlay.
    static GenericImage expected(Proof* proof, const PointerHolder<ColorSpace>& link)
    {
        const GenericImage& image = *proof->image.image;
        GenericImage page;
        page.create(page_format(image.format.width, image.format.height));
        convert_page_rect(&page, image, link.get(), 0, 0, image.format.width, image.format.height);
        if (PointerHolder<PageOverlay> o = proof->page_overlay(); !o.isNull())
            overlay_page_rect(&page, image, *o, 0, 0, image.format.width, image.format.height);
        return page;
    }
    static ::testing::AssertionResult shows(VGImageScrollWindowC1* w, const GenericImage& page)
    {
        return showsImageAtOrigin(w, w->get_scroll_view()->get_image_view(), page);
    }
    static void clickButton(VGImageScrollWindowC1* w, int32_t message)
    {
        const Rect r = w->get_button(message)->get_local_view_rect();
        press(w, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        release(w, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    static QImage port(VGImageScrollWindowC1* w)
    {
        return portRect(w, imageArea(w->get_scroll_view()->get_image_view()));
    }
};

} // namespace

TEST_F(ProofView, EachOverlayMarksItsPixelsOneAtATimeAndOffGivesTheProofBack)
{
    auto [window, proof] = openChartProof();
    ASSERT_TRUE(window);
    const QImage plain = port(window);
    ASSERT_TRUE(shows(window, expected(proof, proof->link)));

    // Gamut warning from its button: the out-of-gamut pixels turn neutral grey, no other changes.
    clickButton(window, kGamutButton);
    EXPECT_EQ(proof->overlay, PageOverlay::kGamut);
    EXPECT_TRUE(window->get_button(kGamutButton)->is_toggle());
    EXPECT_TRUE(shows(window, expected(proof, proof->link)));
    EXPECT_NE(port(window), plain);

    // The difference map from the menu command: the gamut button goes off (one at a time).
    sendCommand(*app_, kCommandDeltaEOverlay);
    pump();
    EXPECT_EQ(proof->overlay, PageOverlay::kDeltaE);
    EXPECT_FALSE(window->get_button(kGamutButton)->is_toggle());
    EXPECT_TRUE(window->get_button(kDeltaEButton)->is_toggle());
    EXPECT_TRUE(shows(window, expected(proof, proof->link)));
    // Its legend: the six steps' swatches right of the buttons.
    const int legendY = (VGImageScrollWindowC1::kButtonTop + VGImageScrollWindowC1::kButtonBottom) / 2 + 0;
    for (int i = 0; i < kDeltaESteps; ++i) {
        const QRgb swatch = pixel(window, VGImageScrollWindowC1::kLegendLeft + 4 + i * VGImageScrollWindowC1::kLegendStep + 6,
                                  legendY);
        const uint8_t* want = kDeltaEScale[i].rgb;
        EXPECT_EQ(swatch, qRgb(want[0], want[1], want[2]) & 0xFFFFFF) << "step " << i;
    }

    // The ink limit from its shortcut, at a limit the user chose.
    proof->overlay_settings.ink_limit = 250;
    QTest::keyClick(handle(window), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    pump();
    EXPECT_EQ(proof->overlay, PageOverlay::kInk);
    EXPECT_TRUE(window->get_button(kInkButton)->is_toggle());
    EXPECT_FALSE(window->get_button(kDeltaEButton)->is_toggle());
    EXPECT_TRUE(shows(window, expected(proof, proof->link)));
    // The chart's dark patches pass 250 %.
    EXPECT_NE(port(window), plain);

    // Off again from its button: the proof's pixels exactly.
    clickButton(window, kInkButton);
    EXPECT_EQ(proof->overlay, PageOverlay::kNone);
    EXPECT_EQ(port(window), plain);
}

TEST_F(ProofView, TheProofTurnsOffAndOnAndTheSplitDividerFollowsADrag)
{
    auto [window, proof] = openChartProof();
    ASSERT_TRUE(window);
    const QImage plain = port(window);

    // Off: the source straight to the display; on: the proof again.
    QTest::keyClick(handle(window), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    pump();
    EXPECT_TRUE(proof->proof_off);
    EXPECT_TRUE(window->get_button(kProofOffButton)->is_toggle());
    EXPECT_TRUE(shows(window, expected(proof, proof->original_link())));
    EXPECT_NE(port(window), plain);
    clickButton(window, kProofOffButton);
    EXPECT_FALSE(proof->proof_off);
    EXPECT_EQ(port(window), plain);

    // The split: the original left of the divider, the proof right of it.
    clickButton(window, kSplitButton);
    ASSERT_TRUE(window->is_split_mode());
    EXPECT_DOUBLE_EQ(proof->split, 0.5);
    EXPECT_TRUE(shows(window, expected(proof, proof->link)));
    // Dragged from where it is to a quarter of the visible image.
    ImageViewC1* view = window->get_scroll_view()->get_image_view();
    const QRect area = imageArea(view);
    const int y = area.top() + area.height() / 2;
    const int from = area.left() + int(0.5 * proof->image.image->format.width - view->get_engine().get_view_x());
    const int to = area.left() + area.width() / 4;
    press(window, std::min(from, area.right() - 2), y);
    QTest::mouseMove(handle(window), windowPoint(window, (from + to) / 2, y));
    pump();
    QTest::mouseMove(handle(window), windowPoint(window, to, y));
    pump();
    release(window, to, y);
    long column = to - area.left() + view->get_engine().get_view_x();
    EXPECT_NEAR(proof->split * proof->image.image->format.width, double(column), 1.0);
    EXPECT_TRUE(shows(window, expected(proof, proof->link)));
    // Left of the divider the original's pixels, right of it the proof's.
    const QImage now = port(window);
    const GenericImage original = expected(proof, proof->original_link());
    EXPECT_EQ(now.pixel(2, 40) & 0xFFFFFF, imagePixel(original, int(view->get_engine().get_view_x()) + 2,
                                                      int(view->get_engine().get_view_y()) + 40));
    EXPECT_EQ(now.pixel(area.width() - 3, 40), plain.pixel(area.width() - 3, 40));
    // Split off: the proof, byte for byte; the drag moves the image again.
    sendCommand(*app_, kCommandSplitCompare);
    pump();
    EXPECT_LT(proof->split, 0);
    EXPECT_FALSE(window->is_split_mode());
    EXPECT_EQ(port(window), plain);
}

TEST_F(ProofView, ScreenshotsOfEachOverlayAndTheSplit)
{
    const struct {
        const char* name;
        uint32_t command;
    } views[] = {{"gamut", kCommandGamutOverlay},
                 {"delta-e", kCommandDeltaEOverlay},
                 {"ink", kCommandInkOverlay},
                 {"split", kCommandSplitCompare}};
    for (const auto& v : views) {
        forEachLook([&](const std::string& palette, const std::string& language) {
            app_->refresh_menu_by_language();
            auto [window, proof] = openChartProof();
            ASSERT_TRUE(window);
            sendCommand(*app_, v.command);
            pump();
            saveScreenshot(window, std::string("proof-") + v.name, palette, language);
            server_.close_window(window);
            pump();
        });
    }
}

// A setup saved from one proof is listed in the Proof menu, applied to a second proof (the chain,
// its intents, compensation and simulation), and is there again after a restart.
TEST_F(ProofView, ASavedSetupAppliesToAnotherProofAndSurvivesARestart)
{
    auto [window, proof] = openChartProof();
    ASSERT_TRUE(window);
    proof->setting.nodes[1].intent_in = kIntentPerceptual;
    proof->setting.nodes[1].bpc = true;
    proof->setting.simulate = kSimulatePaperWhite;
    proof->update_link();
    app_->get_manager()->update_proof_window(proof);
    showActive(window);
    // The dialog offers the chain's title as the name; Save keeps it.
    VG_ProofSetupDlg* dialog = showByCommand<VG_ProofSetupDlg>(kCommandSaveSetup);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(nameField(dialog)->text().toStdString(), chain_title(proof->setting));
    clickOn(setupButton(dialog, VG_ProofSetupDlg::kOKButton));
    EXPECT_FALSE(openPanel<VG_ProofSetupDlg>(server_));
    ASSERT_EQ(app_->get_setups().list().size(), 1u);
    const std::string name = app_->get_setups().list()[0].name;
    EXPECT_EQ(name, chain_title(proof->setting));
    pf::MenuRef menu = pf::GetMenuHandle(kProofMenu);
    ASSERT_GT(pf::CountMenuItems(menu), kProofDeleteSetupItem);
    EXPECT_EQ(pf::GetMenuItemText(menu, kProofFirstSetupItem).toUTF8(), name);
    EXPECT_EQ(pf::GetMenuItemCommandID(menu, kProofFirstSetupItem), setup_command(0));
    EXPECT_EQ(pf::GetMenuItemText(menu, kProofDeleteSetupItem + 1).toUTF8(), "-") << "the setups follow a separator";

    auto second = open(kSrgb.parent_path().parent_path() / "samples/veriglow-chart.tif");
    ASSERT_TRUE(second.first);
    ASSERT_EQ(second.second->setting.nodes.size(), 1u);
    sendCommand(*app_, setup_command(0));
    pump();
    const ProfileSetting& s = second.second->setting;
    ASSERT_EQ(s.nodes.size(), 2u);
    EXPECT_EQ(s.nodes[1].pack.description.toUTF8(), "Veriglow Coated FOGRA39");
    EXPECT_EQ(s.nodes[1].intent_in, kIntentPerceptual);
    EXPECT_TRUE(s.nodes[1].bpc);
    EXPECT_EQ(s.simulate, kSimulatePaperWhite);
    // The second window shows its image through the first proof's chain.
    second.first->zoom_100();
    pump();
    EXPECT_TRUE(shows(second.first, expected(second.second, proof->link)));

    // A restart reads the setup back.
    restart();
    ASSERT_TRUE(app_->is_ready());
    ASSERT_EQ(app_->get_setups().list().size(), 1u);
    EXPECT_EQ(app_->get_setups().list()[0].name, name);
    EXPECT_EQ(pf::GetMenuItemText(pf::GetMenuHandle(kProofMenu), kProofFirstSetupItem).toUTF8(), name);
}

namespace {

// Answers an alert with the button of this text, keeping the alert's text.
bool answerAlert(QWidget* modal, const std::string& button, std::string* text)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return false;
    *text = box->text().toStdString();
    for (QAbstractButton* b : box->buttons())
        if (b->text().toStdString() == button) {
            b->click();
            return true;
        }
    ADD_FAILURE() << "no button " << button;
    box->defaultButton()->click();
    return true;
}

} // namespace

// Setups under the names the user types: an empty name is refused, an existing one replaced only
// after the user agrees, one chosen in the delete dialog goes; the file holds what the menu shows
// and a restart reads it back.
TEST_F(ProofView, SetupsAreNamedReplacedOnlyWhenAgreedAndDeleted)
{
    auto [window, proof] = openChartProof();
    ASSERT_TRUE(window);
    showActive(window);
    auto saveAs = [&, window = window](const std::string& typed) {
        showActive(window);
        VG_ProofSetupDlg* d = showByCommand<VG_ProofSetupDlg>(kCommandSaveSetup);
        if (!d)
            return static_cast<VG_ProofSetupDlg*>(nullptr);
        QLineEdit* field = nameField(d);
        field->selectAll();
        QTest::keyClicks(field, QString::fromStdString(typed));
        clickOn(setupButton(d, VG_ProofSetupDlg::kOKButton));
        return openPanel<VG_ProofSetupDlg>(server_);
    };
    const auto names = [&] {
        std::vector<std::string> n;
        for (const ProofSetup& s : app_->get_setups().list())
            n.push_back(s.name);
        return n;
    };

    EXPECT_FALSE(menuEnabled(kProofMenu, kProofDeleteSetupItem)) << "nothing to delete yet";
    EXPECT_FALSE(saveAs("Press A"));
    EXPECT_EQ(names(), std::vector<std::string>{"Press A"});
    EXPECT_TRUE(menuEnabled(kProofMenu, kProofDeleteSetupItem));

    // An empty name (spaces only): told, and the dialog stays for another name.
    std::string alerted;
    {
        ModalAnswer answer([&](QWidget* modal) { return answerAlert(modal, "OK", &alerted); });
        VG_ProofSetupDlg* open = saveAs("   ");
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(alerted, get_string_by_id(kSetupNeedsNameAlert).toUTF8());
        ASSERT_TRUE(open);
        clickOn(setupButton(open, VG_ProofSetupDlg::kCancelButton));
    }
    EXPECT_EQ(names(), std::vector<std::string>{"Press A"});

    // The same name with another simulation: asked; Cancel keeps the old setup and the dialog,
    // Replace puts the new chain in its place.
    proof->setting.simulate = kSimulatePaperWhite;
    proof->update_link();
    {
        ModalAnswer answer([&](QWidget* modal) { return answerAlert(modal, "Cancel", &alerted); });
        VG_ProofSetupDlg* open = saveAs("Press A");
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(alerted, get_string_by_id(kSetupExistsAlert).toUTF8());
        ASSERT_TRUE(open);
        EXPECT_EQ(app_->get_setups().find("Press A")->simulate, kSimulateNone);
        clickOn(setupButton(open, VG_ProofSetupDlg::kCancelButton));
    }
    {
        ModalAnswer answer([&](QWidget* modal) { return answerAlert(modal, "Replace", &alerted); });
        EXPECT_FALSE(saveAs("Press A"));
        EXPECT_TRUE(answer.answered());
    }
    EXPECT_EQ(names(), std::vector<std::string>{"Press A"});
    EXPECT_EQ(app_->get_setups().find("Press A")->simulate, kSimulatePaperWhite);
    EXPECT_FALSE(saveAs("Press B"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Press A", "Press B"}));

    // Delete Press A from the delete dialog's pop-up.
    VG_ProofSetupDlg* d = showByCommand<VG_ProofSetupDlg>(kCommandDeleteSetup);
    ASSERT_TRUE(d);
    auto* list = controlOf<QComboBox>(d, VG_ProofSetupDlg::kSignature, VG_ProofSetupDlg::kSetupPopup);
    ASSERT_TRUE(list);
    EXPECT_FALSE(nameField(d)->isVisible());
    ASSERT_EQ(list->count(), 2);
    ASSERT_TRUE(choosePopupItem(list, 0));
    EXPECT_EQ(list->currentText().toStdString(), "Press A");
    clickOn(setupButton(d, VG_ProofSetupDlg::kOKButton));
    EXPECT_FALSE(openPanel<VG_ProofSetupDlg>(server_));
    EXPECT_EQ(names(), std::vector<std::string>{"Press B"});
    pf::MenuRef menu = pf::GetMenuHandle(kProofMenu);
    EXPECT_EQ(pf::CountMenuItems(menu), kProofFirstSetupItem);
    EXPECT_EQ(pf::GetMenuItemText(menu, kProofFirstSetupItem).toUTF8(), "Press B");

    // A restart reads what was left.
    restart();
    ASSERT_TRUE(app_->is_ready());
    EXPECT_EQ(names(), std::vector<std::string>{"Press B"});
    EXPECT_EQ(app_->get_setups().find("Press B")->simulate, kSimulatePaperWhite);
}

// The setup dialog, saving and deleting, in both palettes and languages.
TEST_F(ProofView, SetupDialogScreenshots)
{
    for (const bool deleting : {false, true})
        screenshotEachLook(deleting ? "setup-delete" : "setup-save", [&] {
            server_.close_all_window();
            pump();
            auto opened = openChartProof();
            EXPECT_TRUE(opened.first);
            if (deleting && app_->get_setups().list().empty()) {
                app_->save_setup_as(*opened.second, "Coated press, paper white");
                app_->save_setup_as(*opened.second, "Coated press");
            }
            showActive(opened.first);
            return showByCommand<VG_ProofSetupDlg>(deleting ? kCommandDeleteSetup : kCommandSaveSetup);
        });
}
