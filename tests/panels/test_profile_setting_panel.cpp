// The profile-setting panel on the running application, driven by clicks in its pop-ups, check
// boxes and intent menus: the none item and the next free slot, intent consistency, native RGB,
// preview with OK and Cancel, the simulation boxes and the proof window's toggles, a profile
// loaded from a file, the keyboard, the proof window against veriglow-proof (and LittleCMS) for
// a chain edited in the panel, and screenshots.
#include "panels/profile_setting_panel.h"
#include "panels/sample_panel.h"

#include "tests/panels/panel_support.h"
#include "tests/tools/tool_run.h"

#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QStyleOptionButton>
#include <QToolButton>

#include <lcms2.h>

#include <cmath>
#include <fstream>

using namespace vgtest;

namespace {

using P = VG_ProfSettingPanel;

// 130 × 90 pixels, 8-bit RGB, with colord's sRGB profile embedded.
const fs::path kPlasma = kSourceDir / "tests/view/fixtures/rgb8-plasma-icc.jpg";
const fs::path kPlasmaProfile = "/usr/share/color/icc/colord/sRGB.icc";

std::string posixPath(const FileLocation& loc)
{
    FSRef ref;
    dxString path;
    return loc.getFSRef(&ref) && nsp_MacCarbonFile::getPosixPathByFSRef(&path, ref) ? path.str() : std::string();
}

// An RGB profile of the input class (a scanner's), which no proof slot takes; written by LittleCMS.
void writeInputProfile(const fs::path& file)
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsSetDeviceClass(p, cmsSigInputClass);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "Panel Test Scanner");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    ASSERT_TRUE(cmsSaveProfileToFile(p, file.c_str()));
    cmsCloseProfile(p);
}

// The key of a title's mnemonic, a letter or a digit.
Qt::Key mnemonicOf(const QString& title)
{
    const int amp = title.indexOf('&');
    const QChar c = amp >= 0 && amp + 1 < title.size() ? title[amp + 1] : QChar();
    return c.isDigit() ? Qt::Key(Qt::Key_0 + c.digitValue()) : mnemonicKey(title);
}

// Clicks item `item` (from 1) of the menu a click on `button` (or Space, `byKey`) opens; the
// menu runs its own event loop, so the item is clicked from a timer while it is open.
bool chooseMenuItem(QToolButton* button, int item, bool byKey = false)
{
    bool chosen = false;
    pf::EventLoopTimerRef timer = nullptr;
    pf::InstallEventLoopTimer(0.02, 0.02, [&](pf::EventLoopTimerRef) {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (chosen || !menu || !menu->isVisible())
            return;
        const QList<QAction*> actions = menu->actions();
        if (item < 1 || item > actions.size())
            return;
        chosen = true;
        const QPoint at = menu->actionGeometry(actions[item - 1]).center();
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    }, &timer);
    if (byKey) {
        button->setFocus(Qt::TabFocusReason);
        typeKey(button, Qt::Key_Space);
    } else {
        clickOn(button);
    }
    pf::RemoveEventLoopTimer(timer);
    pump();
    return chosen;
}

class ProfileSettingPanel : public PanelTest {
protected:
    P* showPanel() { return showByCommand<P>(kCommandProfileSetting); }
    template <class W = QWidget>
    W* widget(P* p, int32_t id) { return controlOf<W>(p, P::kSignature, id); }
    QComboBox* popup(P* p, long slot) { return widget<QComboBox>(p, P::slot_controls(slot).popup); }
    QToolButton* intentButton(P* p, int32_t id) { return widget<QToolButton>(p, id); }
    // A click on a control; on a check box, on its box (a box stretched by the layout takes
    // clicks on its box and text only).
    void click(P* p, int32_t id)
    {
        QWidget* w = widget(p, id);
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton option;
            option.initFrom(box);
            clickOn(box, box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
        } else {
            clickOn(w);
        }
    }
    ProfilePack packOf(const fs::path& file)
    {
        ProfilePack pack;
        EXPECT_TRUE(app_->get_manager()->get_profile_pack_by_location(&pack, FileLocation(refOf(file)), 0));
        return pack;
    }
    // The proof's chain made longer before the panel opens, as an earlier edit would have.
    void addProofs(Proof* proof, const std::vector<fs::path>& profiles)
    {
        for (const fs::path& file : profiles)
            proof->setting.add_profile(packOf(file));
        proof->update_link();
        app_->get_manager()->update_proof_window(proof);
    }
    // Chooses the item with this text in a slot's pop-up.
    void chooseProfile(P* p, long slot, const std::string& description)
    {
        QComboBox* c = popup(p, slot);
        const int index = c->findText(QString::fromStdString(description));
        ASSERT_GE(index, 0) << description;
        ASSERT_TRUE(choosePopupItem(c, index));
    }
    // The open dialog answers with these files in turn, then as cancelled.
    void chooserAnswers(std::vector<fs::path> files)
    {
        answers_ = std::move(files);
        answerFileDialogs(&answers_);
    }
    // Opens a file, shows it at 100 % and makes it the active window.
    std::pair<VGImageScrollWindowC1*, Proof*> openAt100(const fs::path& file)
    {
        auto opened = open(file);
        if (opened.first) {
            opened.first->zoom_100();
            pump();
        }
        return opened;
    }
    std::vector<fs::path> answers_;
    TempDir files_;
    const std::string fogra_ = "Veriglow Coated FOGRA39";
};

} // namespace

TEST_F(ProfileSettingPanel, ShowsNothingWithoutAProofAndTakesOverTheMenusWhileOpen)
{
    sendCommand(*app_, kCommandProfileSetting);
    EXPECT_FALSE(openPanel<P>(server_));

    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    P* p = showPanel();
    ASSERT_TRUE(p);
    EXPECT_EQ(pf::GetWindowTitle(p->get_window_ref()).toUTF8(), "Profile Settings");
    EXPECT_FALSE(app_->is_ready_open_document());
    EXPECT_FALSE(menuEnabled(kFileMenu, 1));
    // The chart's chain: its embedded profile as the source, no proof profile yet.
    EXPECT_TRUE(widget<QCheckBox>(p, P::kEmbeddedBox)->isChecked());
    EXPECT_FALSE(popup(p, 0)->isEnabled());
    EXPECT_EQ(popup(p, 0)->currentText().toStdString(), proof->setting.embedded_node.pack.description.toUTF8());
    EXPECT_EQ(widget<QLabel>(p, P::kSourceColourText)->text().toStdString(), "RGB");
    EXPECT_EQ(widget<QLabel>(p, P::kSourceClassText)->text().toStdString(), "Display");
    EXPECT_EQ(popup(p, 1)->currentIndex(), P::kProofNoneItem - 1);
    EXPECT_EQ(popup(p, 1)->itemText(P::kProofLoadItem - 1).toStdString(), get_string_by_id(2290).toUTF8());
    EXPECT_FALSE(popup(p, 2)->isEnabled());
    EXPECT_EQ(popup(p, 2)->count(), 0);

    // The close box does nothing; only OK and Cancel close the panel.
    pf::windowFrameWidget(p->get_window_ref())->close();
    pump();
    ASSERT_EQ(openPanel<P>(server_), p);
    click(p, P::kCancelButton);
    EXPECT_FALSE(openPanel<P>(server_));
    EXPECT_TRUE(app_->is_ready_open_document());
    EXPECT_TRUE(menuEnabled(kFileMenu, 1));
}

// The pop-up text of a profile in a chain: its description, with its file's name beside it when
// another catalogue profile has that description.
std::string shownAs(const ProfilePack& pack)
{
    return catalogueText(pack.description.toUTF8(), pack.location.getFileName().toUTF8());
}

// Whether the proof menu's item that sends `command` is on.
bool proofCommandEnabled(uint32_t command)
{
    pf::MenuRef menu = pf::GetMenuHandle(kProofMenu);
    for (uint16_t item = 1; menu && item <= pf::CountMenuItems(menu); ++item)
        if (pf::GetMenuItemCommandID(menu, item) == command)
            return pf::IsMenuItemEnabled(menu, item);
    ADD_FAILURE() << "no item for the command";
    return false;
}

// The panel is a window kept above the proofs, not a modal one: while a chain is previewed the
// proof takes a wheel zoom and the zoom keys and repaints, the zoom commands and the sampler
// stay in the menus, and the sampler reads the previewed proof.
TEST_F(ProfileSettingPanel, WhilePreviewingTheProofCanBeZoomedScrolledAndSampled)
{
    auto [window, proof] = openAt100(kChart);
    ASSERT_TRUE(window);
    P* p = showPanel();
    ASSERT_TRUE(p);
    click(p, P::kPreviewBox);
    chooseProfile(p, 1, fogra_);
    ASSERT_EQ(proof->setting.get_node_count(), 2);
    QWidget* frame = pf::windowFrameWidget(p->get_window_ref());
    EXPECT_EQ(frame->windowModality(), Qt::NonModal);
    EXPECT_EQ(frame->windowType(), Qt::Tool) << "kept above the application's windows";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    for (uint32_t on : {kCommandZoomIn, kCommandZoomOut, kCommandZoom100, kCommandZoomFit, kCommandSamplePanel})
        EXPECT_TRUE(proofCommandEnabled(on)) << std::hex << on;
    for (uint32_t off : {kCommandProfileSetting, kCommandZoomTo, kCommandRotateLeft})
        EXPECT_FALSE(proofCommandEnabled(off)) << std::hex << off;
    EXPECT_FALSE(menuEnabled(kFileMenu, 1));
    EXPECT_FALSE(app_->is_ready_open_document());

    ImageScrollViewC1* sv = window->get_scroll_view();
    const ImageViewC1Engine& e = sv->get_image_view()->get_engine();
    const QRect area = imageArea(sv->get_image_view());
    // Ctrl and the wheel over the proof, the panel still the active window.
    QImage before = portRect(window, area);
    wheel(window, area.center().x(), area.center().y() + 30, 1, Qt::ControlModifier);
    EXPECT_EQ(e.get_scale(), 2.0);
    EXPECT_NE(portRect(window, area), before) << "repainted";
    // A click on the proof makes it the active window; Ctrl+0 fits it, the panel still open.
    showActive(window);
    before = portRect(window, imageArea(sv->get_image_view()));
    typeKey(pf::windowFrameWidget(window->get_window_ref()), Qt::Key_0, Qt::ControlModifier);
    EXPECT_LT(e.get_scale(), 1.0);
    EXPECT_NE(portRect(window, imageArea(sv->get_image_view())), before) << "repainted";
    ASSERT_EQ(openPanel<P>(server_), p);

    // The sampler opens beside the panel and reads the previewed proof.
    sendCommand(*app_, kCommandSamplePanel);
    auto* sampler = dynamic_cast<VG_SamplePanel*>(app_->get_sample_panel());
    ASSERT_TRUE(sampler);
    EXPECT_FALSE(proofCommandEnabled(kCommandSamplePanel));
    EXPECT_TRUE(proofCommandEnabled(kCommandZoomIn)) << "the sampler leaves the panel's menus as they were";
    EXPECT_FALSE(proofCommandEnabled(kCommandProfileSetting));
    const QRect shown = imageArea(sv->get_image_view());
    moveTo(window, shown.center().x(), shown.center().y());
    EXPECT_FALSE(sampler->is_blank());
    EXPECT_EQ(controlOf<QLabel>(sampler, VG_SamplePanel::kSignature, VG_SamplePanel::kFirstName + 1)->text().toStdString(),
              fogra_);

    click(p, P::kOKButton);
    EXPECT_FALSE(openPanel<P>(server_));
    EXPECT_TRUE(proofCommandEnabled(kCommandProfileSetting));
    EXPECT_FALSE(proofCommandEnabled(kCommandSamplePanel)) << "the sampler is still open";
    EXPECT_TRUE(app_->is_ready_open_document());
}

// The proof's window may close while the panel is open: the panel then goes at its next
// command without touching the proof.
TEST_F(ProfileSettingPanel, ClosingItsProofWhileOpenLeavesNothingToEdit)
{
    auto [window, proof] = openAt100(kChart);
    ASSERT_TRUE(window);
    P* p = showPanel();
    ASSERT_TRUE(p);
    click(p, P::kPreviewBox);
    server_.close_window(window);
    pump();
    ASSERT_EQ(openPanel<P>(server_), p);
    click(p, P::kCancelButton);
    EXPECT_FALSE(openPanel<P>(server_));
    EXPECT_TRUE(app_->is_ready_open_document());
}

TEST_F(ProfileSettingPanel, TheNoneItemInSlotTwoOfAFourNodeChainLeavesNodesZeroAndOne)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    addProofs(proof, {kFogra, kSrgb, kFogra});
    ASSERT_EQ(proof->setting.get_node_count(), 4);
    P* p = showPanel();
    ASSERT_TRUE(p);
    EXPECT_TRUE(popup(p, 3)->isEnabled());
    EXPECT_EQ(popup(p, 2)->currentText().toStdString(), catalogueText("sRGB", kSrgb.filename().string()));

    ASSERT_TRUE(choosePopupItem(popup(p, 2), P::kProofNoneItem - 1));
    const ProfileSetting& s = p->get_edit_setting();
    ASSERT_EQ(s.get_node_count(), 2);
    EXPECT_EQ(s.nodes[1].pack.description.toUTF8(), fogra_);
    // Slot 3 is off, slot 2 is the next free slot.
    EXPECT_FALSE(popup(p, 3)->isEnabled());
    EXPECT_TRUE(popup(p, 2)->isEnabled());
    EXPECT_EQ(popup(p, 2)->currentIndex(), P::kProofNoneItem - 1);
    for (int32_t id : {40, 42, 33, 50, 52, 43})
        EXPECT_FALSE(widget(p, id)->isEnabled()) << id;
    EXPECT_TRUE(intentButton(p, 40)->text().isEmpty());
    EXPECT_TRUE(widget(p, 44)->isHidden());
    EXPECT_TRUE(widget(p, 45)->isHidden());
    EXPECT_FALSE(widget<QCheckBox>(p, 33)->isChecked());
    EXPECT_TRUE(widget(p, 34)->isVisible()) << "slot 1 still shows its profile";
    EXPECT_EQ(proof->setting.get_node_count(), 4) << "preview is off: the proof keeps its chain";
}

TEST_F(ProfileSettingPanel, AProfileInTheNextFreeSlotAppendsANodeAtItsDefaultIntent)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    const Intent defaultIntent = packOf(kFogra).default_intent;
    P* p = showPanel();
    ASSERT_TRUE(p);
    chooseProfile(p, 1, fogra_);
    const ProfileSetting& s = p->get_edit_setting();
    ASSERT_EQ(s.get_node_count(), 2);
    EXPECT_EQ(s.nodes[1].pack.description.toUTF8(), fogra_);
    EXPECT_EQ(s.nodes[1].intent_in, defaultIntent);
    EXPECT_EQ(s.nodes[1].intent_out, defaultIntent);
    const std::string letter(1, intent_letter(defaultIntent));
    EXPECT_EQ(intentButton(p, 30)->text().toStdString(), letter);
    EXPECT_EQ(intentButton(p, 32)->text().toStdString(), letter);
    EXPECT_EQ(widget<QLabel>(p, 34)->text().toStdString(), "CMYK");
    EXPECT_EQ(widget<QLabel>(p, 35)->text().toStdString(), "Output");
    EXPECT_TRUE(popup(p, 2)->isEnabled()) << "slot 2 is the next free slot now";
    EXPECT_FALSE(popup(p, 3)->isEnabled());
    // The pop-up offers RGB and CMYK display, output and colour space profiles only.
    EXPECT_EQ(popup(p, 1)->findText("Panel Test Scanner"), -1);
}

// A grey image: its source is the default grey profile, named grey; a proof slot offers grey
// profiles beside RGB and CMYK ones, and a grey proof profile after an RGB source connects.
TEST_F(ProfileSettingPanel, GreyImagesAndGreyProofProfiles)
{
    auto [window, proof] = open(kSourceDir / "tests/image/tiff/gray8-minisblack.tif");
    ASSERT_TRUE(window);
    P* p = showPanel();
    ASSERT_TRUE(p);
    EXPECT_EQ(popup(p, 0)->currentText().toStdString(), "Veriglow Gray Gamma 2.2");
    EXPECT_EQ(widget<QLabel>(p, P::kSourceColourText)->text().toStdString(), "Grey");
    EXPECT_EQ(popup(p, 0)->findText("sRGB"), -1) << "the source lists grey profiles only";
    chooseProfile(p, 1, fogra_);
    EXPECT_EQ(p->get_edit_setting().get_node_count(), 2);
    click(p, P::kCancelButton);

    auto [chart, chartProof] = open(kChart);
    ASSERT_TRUE(chart);
    p = showPanel();
    ASSERT_TRUE(p);
    chooseProfile(p, 1, "Veriglow Gray Gamma 2.2");
    ASSERT_EQ(p->get_edit_setting().get_node_count(), 2);
    EXPECT_EQ(widget<QLabel>(p, 34)->text().toStdString(), "Grey");
    click(p, P::kOKButton);
    ASSERT_TRUE(chartProof->link->isReady()) << "RGB into a grey proof profile and on to the display";
    EXPECT_EQ(chartProof->link->inputChannels(), 3);
}

TEST_F(ProfileSettingPanel, TheSourceSlotShowsTheLabSourceOrTheEmbeddedProfileOrTakesACatalogueProfile)
{
    // A Lab image: the Lab source, nothing to choose; no embedded profile, no native display.
    auto [lab, labProof] = open(kSourceDir / "tests/image/tiff/lab8.tif");
    ASSERT_TRUE(lab);
    P* p = showPanel();
    ASSERT_TRUE(p);
    EXPECT_EQ(popup(p, 0)->currentText().toStdString(), get_string_by_id(2303).toUTF8());
    EXPECT_EQ(popup(p, 0)->count(), 1);
    EXPECT_FALSE(popup(p, 0)->isEnabled());
    EXPECT_EQ(widget<QLabel>(p, P::kSourceColourText)->text().toStdString(), "Lab");
    EXPECT_TRUE(widget<QLabel>(p, P::kSourceClassText)->text().isEmpty());
    EXPECT_TRUE(intentButton(p, P::kSourceOutIntent)->text().isEmpty());
    EXPECT_FALSE(intentButton(p, P::kSourceOutIntent)->isEnabled());
    for (int32_t id : {P::kEmbeddedBox, P::kNativeRGBBox})
        EXPECT_FALSE(widget(p, id)->isEnabled()) << id;
    EXPECT_TRUE(popup(p, 1)->isEnabled());
    click(p, P::kCancelButton);

    // The chart without its embedded profile: the source pop-up lists RGB source profiles, and
    // one chosen there replaces the source and keeps its intents.
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    addProofs(proof, {kFogra});
    p = showPanel();
    ASSERT_TRUE(p);
    click(p, P::kEmbeddedBox);
    const ProfileSetting& s = p->get_edit_setting();
    EXPECT_FALSE(s.use_embedded);
    ASSERT_TRUE(popup(p, 0)->isEnabled());
    EXPECT_EQ(popup(p, 0)->itemText(P::kSourceLoadItem - 1).toStdString(), get_string_by_id(2290).toUTF8());
    EXPECT_EQ(popup(p, 0)->findText(QString::fromStdString(fogra_)), -1) << "RGB profiles only";
    const Intent out = s.nodes[0].intent_out;
    const int last = popup(p, 0)->count() - 1;
    const std::string chosen = popup(p, 0)->itemText(last).toStdString();
    ASSERT_NE(chosen, s.nodes[0].pack.description.toUTF8());
    ASSERT_TRUE(choosePopupItem(popup(p, 0), last));
    EXPECT_EQ(shownAs(s.nodes[0].pack), chosen);
    EXPECT_EQ(s.nodes[0].intent_out, out) << "a replaced source keeps its intents";
    EXPECT_EQ(popup(p, 0)->currentText().toStdString(), chosen);
    EXPECT_EQ(widget<QLabel>(p, P::kSourceColourText)->text().toStdString(), "RGB");
    EXPECT_FALSE(intentButton(p, P::kSourceOutIntent)->isEnabled()) << "it follows the first proof's in-intent";
}

TEST_F(ProfileSettingPanel, WithConsistencyTheSlotBeforeFollowsAnInIntent)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    addProofs(proof, {kFogra, kFogra});
    P* p = showPanel();
    ASSERT_TRUE(p);
    ASSERT_TRUE(widget<QCheckBox>(p, P::kConsistencyBox)->isChecked());
    EXPECT_FALSE(intentButton(p, 32)->isEnabled()) << "slot 1's out-intent follows slot 2";
    EXPECT_TRUE(intentButton(p, 42)->isEnabled()) << "the last node's out-intent is free";
    // The menu: perceptual, saturation, relative, absolute colorimetric.
    QMenu* menu = intentButton(p, 40)->menu();
    ASSERT_TRUE(menu);
    std::vector<std::string> items;
    for (QAction* a : menu->actions())
        items.push_back(a->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Perceptual", "Saturation", "Relative Colorimetric", "Absolute Colorimetric"}));

    ASSERT_TRUE(chooseMenuItem(intentButton(p, 40), 4));
    const ProfileSetting& s = p->get_edit_setting();
    EXPECT_EQ(s.nodes[2].intent_in, kIntentAbsolute);
    EXPECT_EQ(s.nodes[1].intent_out, kIntentAbsolute);
    EXPECT_EQ(intentButton(p, 40)->text().toStdString(), "A");
    EXPECT_EQ(intentButton(p, 32)->text().toStdString(), "A");
    EXPECT_FALSE(intentButton(p, 32)->isEnabled());
    EXPECT_TRUE(menu->actions()[3]->isChecked()) << "the menu marks the intent shown";

    // Consistency off: slot 1's out-intent is its own.
    click(p, P::kConsistencyBox);
    EXPECT_FALSE(s.intent_consistency);
    EXPECT_TRUE(intentButton(p, 32)->isEnabled());
    ASSERT_TRUE(chooseMenuItem(intentButton(p, 32), 2));
    EXPECT_EQ(s.nodes[1].intent_out, kIntentSaturation);
    EXPECT_EQ(s.nodes[2].intent_in, kIntentAbsolute);
    EXPECT_EQ(intentButton(p, 32)->text().toStdString(), "S");
}

// Absolute colorimetric rendering shows the medium's own black: compensation cannot be chosen
// into a slot entered that way, and the user's choice comes back with another intent.
TEST_F(ProfileSettingPanel, TheCompensationBoxIsOffAndDisabledAtAbsoluteIntent)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    addProofs(proof, {kFogra});
    P* p = showPanel();
    ASSERT_TRUE(p);
    QCheckBox* box = widget<QCheckBox>(p, 23);
    ASSERT_TRUE(box->isEnabled());
    click(p, 23);
    ASSERT_TRUE(p->get_edit_setting().nodes[1].bpc);
    ASSERT_TRUE(chooseMenuItem(intentButton(p, 30), 4)); // absolute colorimetric
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(p->get_edit_setting().nodes[1].bpc) << "the choice is kept";
    ASSERT_TRUE(chooseMenuItem(intentButton(p, 30), 3)); // relative colorimetric
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(box->isChecked());
}

TEST_F(ProfileSettingPanel, NativeRGBTurnsOffAllButItsBoxAndTheButtonsAndShowsTheImageUnconverted)
{
    auto [window, proof] = openAt100(kPlasma);
    ASSERT_TRUE(window);
    addProofs(proof, {kFogra});
    P* p = showPanel();
    ASSERT_TRUE(p);
    click(p, P::kPreviewBox);
    ImageViewC1* view = window->get_scroll_view()->get_image_view();
    EXPECT_FALSE(showsImageAtOrigin(window, view, *proof->image.image)) << "converted through the chain";
    click(p, P::kNativeRGBBox);
    EXPECT_TRUE(p->get_edit_setting().native_rgb_on);
    const int32_t off[] = {10, 20, 21, 31, 41, 51, 22, 32, 42, 52, 30, 40, 50, 23,
                           33, 43, 24, 34, 44, 54, 25, 35, 45, 55, 90, 100, 101};
    for (int32_t id : off)
        EXPECT_FALSE(widget(p, id)->isEnabled()) << id;
    for (int32_t id : {P::kNativeRGBBox, P::kOKButton, P::kCancelButton})
        EXPECT_TRUE(widget(p, id)->isEnabled()) << id;
    pump();
    EXPECT_TRUE(showsImageAtOrigin(window, view, *proof->image.image));
    // And back.
    click(p, P::kNativeRGBBox);
    EXPECT_TRUE(widget(p, P::kSourcePopup + 10)->isEnabled());
    EXPECT_FALSE(showsImageAtOrigin(window, view, *proof->image.image));
}

TEST_F(ProfileSettingPanel, WithoutPreviewCancelLeavesTheLinkAsItWasAndOKKeepsTheEdit)
{
    for (int32_t button : {P::kCancelButton, P::kOKButton}) {
        SCOPED_TRACE(button);
        server_.close_all_window();
        pump();
        auto [window, proof] = open(kChart);
        ASSERT_TRUE(window);
        const auto* link = proof->link.get();
        P* p = showPanel();
        ASSERT_TRUE(p);
        chooseProfile(p, 1, fogra_);
        click(p, 23); // black point compensation into slot 1
        EXPECT_EQ(proof->link.get(), link) << "no preview: the proof is not touched";
        click(p, button);
        EXPECT_FALSE(openPanel<P>(server_));
        EXPECT_TRUE(app_->is_ready_open_document());
        if (button == P::kCancelButton) {
            EXPECT_EQ(proof->link.get(), link) << "the link is not rebuilt";
            EXPECT_EQ(proof->setting.get_node_count(), 1);
            continue;
        }
        ASSERT_EQ(proof->setting.get_node_count(), 2);
        EXPECT_TRUE(proof->setting.nodes[1].bpc);
        EXPECT_NE(proof->link.get(), link) << "a new link for the new chain";
        EXPECT_EQ(proof->sequence.size(), 3u);
    }
}

TEST_F(ProfileSettingPanel, WithPreviewTheProofShowsEachEditAndCancelShowsTheFirstChainAgain)
{
    auto [window, proof] = openAt100(kPlasma);
    ASSERT_TRUE(window);
    const QRect image = imageArea(window->get_scroll_view()->get_image_view());
    const QImage first = portRect(window, image);
    P* p = showPanel();
    ASSERT_TRUE(p);
    click(p, P::kPreviewBox);
    EXPECT_TRUE(p->is_showing_saved() == false);
    chooseProfile(p, 1, fogra_);
    EXPECT_EQ(proof->setting.get_node_count(), 2) << "previewed";
    pump();
    EXPECT_NE(portRect(window, image), first);
    EXPECT_NE(pf::GetWindowTitle(window->get_window_ref()).toUTF8().find(fogra_), std::string::npos)
        << "the window's title names the previewed proof profile";
    click(p, P::kCancelButton);
    EXPECT_FALSE(openPanel<P>(server_));
    EXPECT_EQ(proof->setting.get_node_count(), 1);
    pump();
    EXPECT_EQ(portRect(window, image), first);
}

TEST_F(ProfileSettingPanel, TheSimulationBoxesExcludeEachOtherAndTheWindowsTogglesFollow)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    addProofs(proof, {kFogra});
    P* p = showPanel();
    ASSERT_TRUE(p);
    auto toggles = [&] {
        return std::pair{window->get_button(kWhiteBlackButton)->is_toggle(), window->get_button(kBlackInkButton)->is_toggle()};
    };
    click(p, P::kSimulatePaperWhiteBox);
    EXPECT_EQ(p->get_edit_setting().simulate, kSimulatePaperWhite);
    EXPECT_EQ(toggles(), std::pair(true, false));
    click(p, P::kSimulateBlackInkBox);
    EXPECT_FALSE(widget<QCheckBox>(p, P::kSimulatePaperWhiteBox)->isChecked());
    EXPECT_TRUE(widget<QCheckBox>(p, P::kSimulateBlackInkBox)->isChecked());
    EXPECT_EQ(p->get_edit_setting().simulate, kSimulateBlackInk);
    EXPECT_EQ(toggles(), std::pair(false, true));
    click(p, P::kSimulateBlackInkBox);
    EXPECT_EQ(p->get_edit_setting().simulate, kSimulateNone);
    EXPECT_EQ(toggles(), std::pair(false, false));
    // Cancel: the toggles show the proof's own chain again.
    click(p, P::kSimulatePaperWhiteBox);
    click(p, P::kCancelButton);
    EXPECT_EQ(proof->setting.simulate, kSimulateNone);
    EXPECT_EQ(toggles(), std::pair(false, false));
}

TEST_F(ProfileSettingPanel, AWrongProfileFromAFileShowsTheAlertAndThePopupGoesBack)
{
    const fs::path scanner = files_ / "scanner.icc";
    writeInputProfile(scanner);
    chooserAnswers({scanner}); // then cancelled
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    P* p = showPanel();
    ASSERT_TRUE(p);
    std::string alerted;
    ModalAnswer answer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        alerted = box->text().toStdString();
        box->defaultButton()->click();
        return true;
    });
    ASSERT_TRUE(choosePopupItem(popup(p, 1), P::kProofLoadItem - 1));
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(alerted, get_string_by_id(3008).toUTF8());
    EXPECT_EQ(popup(p, 1)->currentIndex(), P::kProofNoneItem - 1) << "back to the item before";
    EXPECT_EQ(p->get_edit_setting().get_node_count(), 1);

    // A fitting one is taken and shown as an item of its own.
    chooserAnswers({kFogra});
    ASSERT_TRUE(choosePopupItem(popup(p, 1), P::kProofLoadItem - 1));
    ASSERT_EQ(p->get_edit_setting().get_node_count(), 2);
    EXPECT_EQ(popup(p, 1)->currentText().toStdString(), fogra_);
}

// Arrow keys on a focused, closed profile pop-up move through its profiles and pass the load
// item by; the file dialog opens only for "Load Profile…" chosen in the open list, by a click or
// by Enter.
TEST_F(ProfileSettingPanel, ArrowsOnAPopupPassTheLoadItemByAndOnlyTheListLoads)
{
    std::vector<std::string> dialogs;
    std::vector<fs::path> none;
    answerFileDialogs(&none, &dialogs); // every dialog is cancelled
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    P* p = showPanel();
    ASSERT_TRUE(p);
    showActive(p);
    QComboBox* c = popup(p, 1);
    c->setFocus(Qt::TabFocusReason);
    pump();
    ASSERT_EQ(c->currentIndex(), P::kProofNoneItem - 1);
    const int firstProfile = P::kProofLoadItem + 1; // after the load item's separator (0-based)
    const std::string first = c->itemText(firstProfile).toStdString();
    ASSERT_FALSE(first.empty());

    typeKey(c, Qt::Key_Down); // from None past the load item to the first profile
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(c->currentIndex(), firstProfile);
    ASSERT_EQ(p->get_edit_setting().get_node_count(), 2);
    EXPECT_EQ(shownAs(p->get_edit_setting().nodes[1].pack), first);
    typeKey(c, Qt::Key_Down);
    EXPECT_EQ(c->currentIndex(), firstProfile + 1);
    EXPECT_EQ(shownAs(p->get_edit_setting().nodes[1].pack), c->currentText().toStdString());
    typeKey(c, Qt::Key_Up);
    typeKey(c, Qt::Key_Up); // past the load item back to None
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(c->currentIndex(), P::kProofNoneItem - 1);
    EXPECT_EQ(p->get_edit_setting().get_node_count(), 1);
    // The source pop-up has the load item first: Up from below it stays.
    click(p, P::kEmbeddedBox);
    QComboBox* source = popup(p, 0);
    ASSERT_TRUE(source->isEnabled());
    source->setFocus(Qt::TabFocusReason);
    const int sourceItem = source->currentIndex();
    for (int i = 0; i < sourceItem + 1; ++i)
        typeKey(source, Qt::Key_Up);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_GT(source->currentIndex(), P::kSourceLoadItem - 1);

    // Chosen in the open list, by a click and by Enter, the load item opens the dialog.
    ASSERT_TRUE(choosePopupItem(c, P::kProofLoadItem - 1));
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(c->currentIndex(), P::kProofNoneItem - 1) << "cancelled: back to the item before";
    c->setFocus(Qt::TabFocusReason);
    typeKey(c, Qt::Key_Down, Qt::AltModifier); // opens the list
    QAbstractItemView* list = c->view();
    ASSERT_TRUE(list->isVisible());
    list->setCurrentIndex(c->model()->index(P::kProofLoadItem - 1, 0));
    QTest::keyClick(list->window()->windowHandle(), Qt::Key_Return);
    pump();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(p->get_edit_setting().get_node_count(), 1);
    click(p, P::kCancelButton);
}

// Two installed profiles with one description are both offered, each with its file's name
// beside it, and each choice takes its own file.
TEST_F(ProfileSettingPanel, TwoProfilesWithOneDescriptionAreToldApartByTheirFiles)
{
    TempDir data;
    ScopedEnv env{"XDG_DATA_HOME", data.str()};
    fs::create_directories(data / "icc");
    // Two presses described alike, told apart by a byte of the ICC header's reserved field.
    for (const auto& [name, mark] : {std::pair{"press-one.icc", 'A'}, std::pair{"press-two.icc", 'B'}}) {
        fs::copy_file(kFogra, data / "icc" / name);
        std::fstream f(data / "icc" / name, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(110);
        f.put(mark);
    }
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    P* p = showPanel();
    ASSERT_TRUE(p);
    QComboBox* c = popup(p, 1);
    EXPECT_EQ(c->findText(QString::fromStdString(fogra_)), -1) << "no item leaves its file unsaid";
    for (const char* file : {"press-two.icc", "press-one.icc", "Veriglow Coated FOGRA39.icc"}) {
        SCOPED_TRACE(file);
        const std::string text = fogra_ + " (" + file + ")";
        chooseProfile(p, 1, text);
        ASSERT_EQ(p->get_edit_setting().get_node_count(), 2);
        EXPECT_EQ(p->get_edit_setting().nodes[1].pack.location.getFileName().toUTF8(), file);
        EXPECT_EQ(c->currentText().toStdString(), text);
    }
    click(p, P::kCancelButton);
}

TEST_F(ProfileSettingPanel, WorksFromTheKeyboardInBothLanguages)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    addProofs(proof, {kFogra, kFogra, kFogra});
    for (long region : {1L, 2L}) {
        SCOPED_TRACE(region);
        read_string_by_region_code(region);
        for (Qt::Key close : {Qt::Key_Escape, Qt::Key_Return}) {
            showActive(window);
            P* p = showPanel();
            ASSERT_TRUE(p);
            showActive(p);
            // Each mnemonic of a label focuses its pop-up, each of a check box toggles it.
            for (long slot = 1; slot < kSlotCount; ++slot) {
                auto* l = widget<QLabel>(p, P::kSlotLabel + int32_t(slot));
                ASSERT_TRUE(l);
                EXPECT_EQ(l->buddy(), popup(p, slot));
                typeKey(l, mnemonicOf(l->text()), Qt::AltModifier);
                EXPECT_TRUE(popup(p, slot)->hasFocus()) << l->text().toStdString();
            }
            auto* consistency = widget<QCheckBox>(p, P::kConsistencyBox);
            typeKey(consistency, mnemonicOf(consistency->text()), Qt::AltModifier);
            pump(250); // a mnemonic clicks the box as a short animation
            EXPECT_FALSE(p->get_edit_setting().intent_consistency) << consistency->text().toStdString();
            // Tab goes along each row (every out-intent is free now), then the options, Preview,
            // OK and Cancel.
            popup(p, 1)->setFocus(Qt::TabFocusReason);
            for (int32_t id : {30, 32, 23, 41, 40, 42, 33, 51, 50, 52, 43, 10, 70, 100, 101, 90, 81, 80}) {
                typeKey(widget(p, id), Qt::Key_Tab);
                EXPECT_TRUE(widget(p, id)->hasFocus()) << id;
            }
            EXPECT_FALSE(intentButton(p, 30)->accessibleName().isEmpty());
            // Space opens a focused intent button's menu.
            ASSERT_TRUE(chooseMenuItem(intentButton(p, 30), 2, true));
            EXPECT_EQ(p->get_edit_setting().nodes[1].intent_in, kIntentSaturation);
            popup(p, 1)->setFocus(Qt::TabFocusReason);
            typeKey(popup(p, 1), close);
            EXPECT_FALSE(openPanel<P>(server_));
            EXPECT_EQ(proof->setting.intent_consistency, close == Qt::Key_Escape) << "Return is OK, Escape is Cancel";
            proof->setting.intent_consistency = true;
        }
    }
}

// What the proof window shows for a chain edited in the panel is what veriglow-proof renders for
// the same chain: the same bytes.
TEST_F(ProfileSettingPanel, ThePreviewedProofShowsWhatTheToolRendersForTheSameChain)
{
    auto [window, proof] = openAt100(kPlasma);
    ASSERT_TRUE(window);
    P* p = showPanel();
    ASSERT_TRUE(p);
    click(p, P::kPreviewBox);
    chooseProfile(p, 1, fogra_);
    ASSERT_TRUE(chooseMenuItem(intentButton(p, 30), 3)); // relative colorimetric into the press
    click(p, 23);
    const ProfileSetting& s = proof->setting;
    ASSERT_EQ(s.get_node_count(), 2);
    EXPECT_EQ(s.nodes[1].intent_in, kIntentRelative);
    EXPECT_TRUE(s.nodes[1].bpc);
    EXPECT_EQ(s.embedded_node.intent_out, kIntentRelative) << "consistency";
    pump();

    TempDir out;
    const std::string png = (out / "proof.png").string();
    const RunResult r = runTool({kPlasma.string(), "-o", png, "--proof", kFogra.string() + ":R:bpc", "--display",
                                 posixPath(proof->display.first)},
                                config_);
    ASSERT_EQ(r.status, 0) << r.err;
    Png tool;
    ASSERT_TRUE(readPng(png, &tool));
    ImageScrollViewC1* sv = window->get_scroll_view();
    ASSERT_EQ(sv->get_image_view()->get_port_width(), int32_t(tool.width)) << "the whole image is in view";
    EXPECT_TRUE(portShows(window, tool.rgb.data(), long(tool.width)));

    // The same chain in LittleCMS: the image's sRGB into the press (relative, compensated), out
    // of it as the display step asks (relative), into the display (relative, compensated).
    cmsHPROFILE srgb = cmsOpenProfileFromFile(kPlasmaProfile.c_str(), "r");
    cmsHPROFILE press = cmsOpenProfileFromFile(kFogra.c_str(), "r");
    cmsHPROFILE display = cmsOpenProfileFromFile(posixPath(proof->display.first).c_str(), "r");
    cmsHPROFILE chain[] = {srgb, press, press, display};
    cmsBool bpc[] = {FALSE, TRUE, FALSE, TRUE};
    cmsUInt32Number intents[] = {INTENT_RELATIVE_COLORIMETRIC, INTENT_RELATIVE_COLORIMETRIC,
                                 INTENT_RELATIVE_COLORIMETRIC, INTENT_RELATIVE_COLORIMETRIC};
    cmsFloat64Number adapt[] = {1, 1, 1, 1};
    cmsHTRANSFORM t = cmsCreateExtendedTransform(nullptr, 4, chain, bpc, intents, adapt, nullptr, 0, TYPE_RGBA_8,
                                                 TYPE_RGB_8, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_TRUE(t);
    const GenericImage& image = *proof->image.image;
    const BitmapFormat& f = image.get_bitmap_format();
    std::vector<unsigned char> want(size_t(f.width) * 3);
    long total = 0, worst = 0, count = 0;
    for (int32_t y = 0; y < f.height; ++y) {
        cmsDoTransform(t, image.get_bitmap() + size_t(y) * f.row_bytes, want.data(), cmsUInt32Number(f.width));
        for (int32_t x = 0; x < f.width * 3; ++x) {
            const long d = std::labs(long(want[size_t(x)]) - long(tool.rgb[(size_t(y) * f.width) * 3 + size_t(x)]));
            total += d;
            worst = std::max(worst, d);
            ++count;
        }
    }
    cmsDeleteTransform(t);
    for (cmsHPROFILE h : {srgb, press, display})
        cmsCloseProfile(h);
    std::printf("window against LittleCMS: mean %.3f, largest %ld code values\n", double(total) / double(count), worst);
    // Measured (2026-12): mean 0.79, largest 10 code values (the engine's 17-point link against
    // LittleCMS's unoptimised transform).
    EXPECT_LT(double(total) / double(count), 1.0);
    EXPECT_LE(worst, 12);
    click(p, P::kOKButton);
}

TEST_F(ProfileSettingPanel, ScreenshotsInBothPalettesAndLanguages)
{
    screenshotEachLook("profile-setting", [&]() -> Window* {
        server_.close_all_window();
        pump();
        auto [window, proof] = open(kChart);
        if (!window)
            return nullptr;
        addProofs(proof, {kFogra, kSrgb});
        proof->setting.nodes[2].bpc = true;
        return showPanel();
    });
}
