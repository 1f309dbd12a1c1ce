// The preference dialog on the running application: what it shows of the preference file, OK
// writing it and titling the menus in the chosen language at once, Cancel leaving it untouched,
// a profile loaded from a file (with the alert for one that does not fit), the proof analysis
// settings reaching the open proofs, the keyboard, and screenshots.
#include "panels/preference_dialog.h"
#include "panels/sample_panel.h"

#include "shell/preferences.h"
#include "tests/panels/panel_support.h"

#include <QMessageBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <cstring>

#include <lcms2.h>

using namespace vgtest;

namespace {

using D = VG_PreferenceDlg;

// An RGB display profile no profile folder holds, written by LittleCMS as version 2.
void writeOwnRgbProfile(const fs::path& file, const char* description)
{
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves);
    cmsSetProfileVersion(p, 2.1);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    ASSERT_TRUE(cmsSaveProfileToFile(p, file.c_str()));
    cmsCloseProfile(p);
    cmsFreeToneCurve(gamma);
}

// Answers an alert with its default button, keeping its text.
bool acceptAlert(QWidget* modal, std::string* text)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return false;
    *text = box->text().toStdString();
    box->defaultButton()->click();
    return true;
}

class PreferenceDialog : public PanelTest {
protected:
    void TearDown() override
    {
        nsp_MacCarbonFile::setChooseFileDialog(nullptr);
        PanelTest::TearDown();
    }
    D* showDialog() { return showByCommand<D>(kCommandPreferences); }
    QComboBox* popup(D* d, int32_t id) { return controlOf<QComboBox>(d, D::kSignature, id); }
    QPushButton* button(D* d, int32_t id) { return controlOf<QPushButton>(d, D::kSignature, id); }
    std::string shown(D* d, int32_t id) { return popup(d, id)->currentText().toStdString(); }
    fs::path preferenceFile() const { return config_ / "veriglow" / "Veriglow Preferences"; }
    std::vector<unsigned char> fileBytes() const { return readFile(preferenceFile()); }
    int indexOf(D* d, int32_t id, const std::string& text) { return popup(d, id)->findText(QString::fromStdString(text)); }
    // The open dialog answers with these files in turn, then as cancelled.
    void chooserAnswers(std::vector<fs::path> files)
    {
        answers_ = std::move(files);
        titles_.clear();
        answerFileDialogs(&answers_, &titles_);
    }
    std::vector<fs::path> answers_;
    std::vector<std::string> titles_;
    TempDir files_;
};

} // namespace

TEST_F(PreferenceDialog, ShowsThePreferencesAndOKWritesThemAsTheyWere)
{
    const std::vector<unsigned char> before = fileBytes();
    ASSERT_FALSE(before.empty()) << "the application writes the first-start settings";
    D* d = showDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(shown(d, D::kRGBPopup), catalogueText("sRGB", "Veriglow sRGB.icc"));
    EXPECT_EQ(shown(d, D::kCMYKPopup), "Veriglow Coated FOGRA39");
    EXPECT_EQ(shown(d, D::kGrayPopup), "Veriglow Gray Gamma 2.2");
    EXPECT_EQ(shown(d, D::kLanguagePopup), "English");
    EXPECT_EQ(popup(d, D::kLanguagePopup)->count(), 2);
    EXPECT_EQ(popup(d, D::kRGBPopup)->itemText(0).toStdString(), get_string_by_id(2290).toUTF8());
    EXPECT_FALSE(app_->is_ready_open_document());
    EXPECT_FALSE(menuEnabled(kFileMenu, 1));
    // Only RGB profiles in the RGB list, only CMYK ones in the CMYK list, only grey ones in
    // the grey list.
    EXPECT_EQ(indexOf(d, D::kRGBPopup, "Veriglow Coated FOGRA39"), -1);
    EXPECT_EQ(indexOf(d, D::kCMYKPopup, "sRGB"), -1);
    EXPECT_EQ(indexOf(d, D::kRGBPopup, "Veriglow Gray Gamma 2.2"), -1);
    EXPECT_EQ(indexOf(d, D::kGrayPopup, "sRGB"), -1);
    EXPECT_EQ(indexOf(d, D::kGrayPopup, "Veriglow Coated FOGRA39"), -1);

    fs::remove(preferenceFile());
    clickOn(button(d, D::kOKButton));
    EXPECT_FALSE(openPanel<D>(server_));
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(app_->is_ready_open_document());
    EXPECT_TRUE(menuEnabled(kFileMenu, 1));
}

TEST_F(PreferenceDialog, CancelLeavesThePreferenceFileAndTheLanguageAsTheyWere)
{
    const std::vector<unsigned char> before = fileBytes();
    D* d = showDialog();
    ASSERT_TRUE(d);
    const int other = popup(d, D::kRGBPopup)->count() - 1; // the catalogue's last RGB profile
    ASSERT_GT(other, 2);
    ASSERT_TRUE(choosePopupItem(popup(d, D::kRGBPopup), other));
    EXPECT_EQ(popup(d, D::kRGBPopup)->currentIndex(), other);
    EXPECT_NE(d->get_rgb_item().description.toUTF8(), "sRGB");
    ASSERT_TRUE(choosePopupItem(popup(d, D::kLanguagePopup), 1));
    clickOn(button(d, D::kCancelButton));
    EXPECT_FALSE(openPanel<D>(server_));
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(get_preference()->region, 1);
    EXPECT_EQ(pf::GetMenuTitle(pf::GetMenuHandle(kFileMenu)).toUTF8(), "&File");
}

TEST_F(PreferenceDialog, ChangingTheLanguageRetitlesTheMenusAtOnceAndOpenPanelsKeepTheirTexts)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    sendCommand(*app_, kCommandSamplePanel);
    VG_SamplePanel* sampler = openPanel<VG_SamplePanel>(server_);
    ASSERT_TRUE(sampler);
    D* d = showDialog();
    ASSERT_TRUE(d);
    ASSERT_TRUE(choosePopupItem(popup(d, D::kLanguagePopup), 1));
    EXPECT_EQ(shown(d, D::kLanguagePopup), "Deutsch");
    clickOn(button(d, D::kOKButton));
    EXPECT_FALSE(openPanel<D>(server_));
    EXPECT_EQ(pf::GetMenuTitle(pf::GetMenuHandle(kFileMenu)).toUTF8(), "&Datei");
    EXPECT_EQ(pf::GetMenuItemText(pf::GetMenuHandle(kProofMenu), kProofSampleItem).toUTF8(), "&Farbwerte");
    EXPECT_EQ(pf::GetWindowTitle(sampler->get_window_ref()).toUTF8(), "Colour Sampler") << "open panels keep their texts";
    EXPECT_FALSE(menuEnabled(kProofMenu, kProofSampleItem)) << "the sampler is still open";
    EXPECT_EQ(get_preference()->region, 2);
    // Read back as the next start reads it.
    VG_Preference again;
    ASSERT_TRUE(again.read(false));
    EXPECT_EQ(again.region, 2);
    // The next dialog speaks German.
    d = showDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(pf::GetWindowTitle(d->get_window_ref()).toUTF8(), "Einstellungen");
    EXPECT_EQ(button(d, D::kCancelButton)->text().toStdString(), "Abbrechen");
}

TEST_F(PreferenceDialog, AProfileLoadedFromAFileIsAddedAsAnExtraItemAfterTheAlertForOneThatDoesNotFit)
{
    const fs::path own = files_ / "own.icc";
    writeOwnRgbProfile(own, "Panel Test RGB");
    chooserAnswers({kFogra, own}); // a CMYK profile for the RGB list first
    D* d = showDialog();
    ASSERT_TRUE(d);
    ASSERT_EQ(indexOf(d, D::kRGBPopup, "Panel Test RGB"), -1);
    std::string alerted;
    ModalAnswer answer([&](QWidget* modal) { return acceptAlert(modal, &alerted); });
    ASSERT_TRUE(choosePopupItem(popup(d, D::kRGBPopup), D::kLoadItem - 1));
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(alerted, get_string_by_id(3008).toUTF8());
    EXPECT_EQ(titles_, (std::vector<std::string>{"Load Profile", "Load Profile"})) << "the dialog again after the alert";
    // The loaded profile: an item of its own after the load item, and the one shown.
    EXPECT_EQ(shown(d, D::kRGBPopup), "Panel Test RGB");
    EXPECT_EQ(indexOf(d, D::kRGBPopup, "Panel Test RGB"), 2);
    EXPECT_EQ(d->get_rgb_item().location, FileLocation(refOf(own)));
    clickOn(button(d, D::kOKButton));
    EXPECT_EQ(get_preference()->rgb_profile, FileLocation(refOf(own)));
    VG_Preference again;
    ASSERT_TRUE(again.read(false));
    EXPECT_EQ(again.rgb_profile, FileLocation(refOf(own)));
    // The next dialog shows it the same way.
    d = showDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(shown(d, D::kRGBPopup), "Panel Test RGB");
}

// The grey pop-up: its own load title and alert; a grey profile chosen is stored in the grey
// block of the preference file and shown by the next dialog; the labels and pop-ups of all three
// sources share their columns.
TEST_F(PreferenceDialog, TheGreyDefaultIsChosenLoadedAndStoredLikeTheOthers)
{
    const fs::path own = files_ / "newsprint.icc";
    {
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
        cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
        cmsSetProfileVersion(p, 2.1);
        cmsSetDeviceClass(p, cmsSigOutputClass);
        cmsMLU* text = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(text, "en", "US", "Panel Test Newsprint");
        cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
        cmsMLUfree(text);
        ASSERT_TRUE(cmsSaveProfileToFile(p, own.c_str()));
        cmsCloseProfile(p);
        cmsFreeToneCurve(gamma);
    }
    chooserAnswers({kSrgb, own}); // an RGB profile for the grey list first
    D* d = showDialog();
    ASSERT_TRUE(d);
    for (int32_t id : {D::kRGBLabel, D::kCMYKLabel}) {
        auto* l = controlOf<QLabel>(d, D::kSignature, id);
        auto* g = controlOf<QLabel>(d, D::kSignature, D::kGrayLabel);
        EXPECT_EQ(l->geometry().right(), g->geometry().right()) << "labels end in one column";
    }
    EXPECT_EQ(popup(d, D::kGrayPopup)->geometry().left(), popup(d, D::kRGBPopup)->geometry().left());
    EXPECT_EQ(popup(d, D::kGrayPopup)->geometry().width(), popup(d, D::kRGBPopup)->geometry().width());
    std::string alerted;
    ModalAnswer answer([&](QWidget* modal) { return acceptAlert(modal, &alerted); });
    ASSERT_TRUE(choosePopupItem(popup(d, D::kGrayPopup), D::kLoadItem - 1));
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(alerted, get_string_by_id(3013).toUTF8());
    EXPECT_EQ(titles_, (std::vector<std::string>{"Load Grey Profile", "Load Grey Profile"}));
    EXPECT_EQ(shown(d, D::kGrayPopup), "Panel Test Newsprint");
    EXPECT_EQ(d->get_gray_item().location, FileLocation(refOf(own)));
    clickOn(button(d, D::kOKButton));
    EXPECT_EQ(get_preference()->gray_profile, FileLocation(refOf(own)));
    EXPECT_EQ(get_preference()->get_default_cmyk_profile().getFileName().toUTF8(), "Veriglow Coated FOGRA39.icc");
    VG_Preference again;
    ASSERT_TRUE(again.read(false));
    EXPECT_EQ(again.gray_profile, FileLocation(refOf(own)));
    d = showDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(shown(d, D::kGrayPopup), "Panel Test Newsprint");
}

TEST_F(PreferenceDialog, CancellingTheLoadDialogPutsThePopupBack)
{
    chooserAnswers({});
    D* d = showDialog();
    ASSERT_TRUE(d);
    const int before = popup(d, D::kCMYKPopup)->currentIndex();
    ASSERT_TRUE(choosePopupItem(popup(d, D::kCMYKPopup), D::kLoadItem - 1));
    EXPECT_EQ(titles_, std::vector<std::string>{"Load CMYK Profile"});
    EXPECT_EQ(popup(d, D::kCMYKPopup)->currentIndex(), before);
    EXPECT_EQ(shown(d, D::kCMYKPopup), "Veriglow Coated FOGRA39");
    EXPECT_EQ(d->get_cmyk_item().description.toUTF8(), "Veriglow Coated FOGRA39");
}

TEST_F(PreferenceDialog, WorksFromTheKeyboardInBothLanguages)
{
    for (long region : {1L, 2L}) {
        SCOPED_TRACE(region);
        read_string_by_region_code(region);
        for (Qt::Key close : {Qt::Key_Escape, Qt::Key_Return}) {
            D* d = showDialog();
            ASSERT_TRUE(d);
            showActive(d);
            // Each label's mnemonic focuses its pop-up.
            QWidget* inkField = controlOf<QSpinBox>(d, D::kSignature, D::kInkLimitField);
            QWidget* sizeField = controlOf<QDoubleSpinBox>(d, D::kSignature, D::kSizeField);
            QWidget* borderField = controlOf<QSpinBox>(d, D::kSignature, D::kBorderField);
            const std::pair<int32_t, QWidget*> labelled[] = {
                {D::kRGBLabel, popup(d, D::kRGBPopup)},
                {D::kCMYKLabel, popup(d, D::kCMYKPopup)},
                {D::kGrayLabel, popup(d, D::kGrayPopup)},
                {D::kLanguageLabel, popup(d, D::kLanguagePopup)},
                {D::kGamutColorLabel, popup(d, D::kGamutColorPopup)},
                {D::kGamutThresholdLabel, popup(d, D::kGamutThresholdPopup)},
                {D::kInkLimitLabel, inkField},
                {D::kSizeLabel, sizeField},
                {D::kSurroundLabel, popup(d, D::kSurroundPopup)},
                {D::kBorderLabel, borderField}};
            for (const auto& [labelId, control] : labelled) {
                auto* l = controlOf<QLabel>(d, D::kSignature, labelId);
                ASSERT_TRUE(l);
                EXPECT_EQ(l->buddy(), control);
                typeKey(l, mnemonicKey(l->text()), Qt::AltModifier);
                EXPECT_TRUE(control->hasFocus()) << l->text().toStdString();
            }
            // Tab: the pop-ups and the fields, OK, Cancel, round again.
            popup(d, D::kRGBPopup)->setFocus(Qt::TabFocusReason);
            for (QWidget* next : std::initializer_list<QWidget*>{popup(d, D::kCMYKPopup), popup(d, D::kGrayPopup),
                                                                  popup(d, D::kLanguagePopup),
                                                                  popup(d, D::kGamutColorPopup),
                                                                  popup(d, D::kGamutThresholdPopup), inkField,
                                                                  sizeField, popup(d, D::kSurroundPopup), borderField,
                                                                  button(d, D::kOKButton), button(d, D::kCancelButton),
                                                                  popup(d, D::kRGBPopup)}) {
                typeKey(next, Qt::Key_Tab);
                EXPECT_TRUE(next->hasFocus()) << next->objectName().toStdString();
            }
            const std::vector<unsigned char> before = fileBytes();
            fs::remove(preferenceFile());
            typeKey(popup(d, D::kRGBPopup), close);
            EXPECT_FALSE(openPanel<D>(server_));
            EXPECT_EQ(fs::exists(preferenceFile()), close == Qt::Key_Return) << "Return is OK, Escape is Cancel";
            writeFile(preferenceFile(), before);
        }
    }
}

namespace {

// Pixels of the window's backing store in one colour.
long pixelsOf(Window* w, QRgb rgb)
{
    const QImage image = pf::windowBackingStore(w->get_window_ref());
    long n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
    return n;
}

} // namespace

// The proof analysis settings: the dialog shows the defaults (the grey pattern, 2.5 ΔE00, 300 %),
// the user's choices are stored in the preference file, reach an open proof at once (its gamut
// warning redraws in the chosen colour) and proofs opened later, and the next dialog shows them;
// the German dialog writes its thresholds with a decimal comma.
TEST_F(PreferenceDialog, AnalysisSettingsAreStoredAndReachOpenProofsAtOnce)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    ProfilePack pack;
    ASSERT_TRUE(app_->get_manager()->get_profile_pack_by_location(&pack, FileLocation(refOf(kFogra)), 0));
    proof->setting.add_profile(pack);
    proof->update_link();
    app_->get_manager()->set_overlay(proof, PageOverlay::kGamut);
    showActive(window);
    sendCommand(*app_, kCommandZoomFit);
    pump();
    EXPECT_EQ(pixelsOf(window, qRgb(255, 0, 255)), 0);
    EXPECT_GT(pixelsOf(window, qRgb(80, 80, 80)), 1000) << "the default two-grey pattern";

    D* d = showDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(shown(d, D::kGamutColorPopup), "Grey pattern");
    EXPECT_EQ(shown(d, D::kGamutThresholdPopup), "2.5");
    auto* ink = controlOf<QSpinBox>(d, D::kSignature, D::kInkLimitField);
    ASSERT_TRUE(ink);
    EXPECT_EQ(ink->value(), 300);
    ASSERT_TRUE(choosePopupItem(popup(d, D::kGamutColorPopup), indexOf(d, D::kGamutColorPopup, "Magenta")));
    ASSERT_TRUE(choosePopupItem(popup(d, D::kGamutThresholdPopup), indexOf(d, D::kGamutThresholdPopup, "1.5")));
    ink->setFocus(Qt::TabFocusReason);
    ink->selectAll();
    QTest::keyClicks(ink, "250");
    EXPECT_EQ(ink->value(), 250);
    clickOn(button(d, D::kOKButton));
    EXPECT_FALSE(openPanel<D>(server_));

    // Stored, and read back as a new start reads it.
    VG_Preference again;
    ASSERT_TRUE(again.read(false));
    EXPECT_DOUBLE_EQ(again.analysis.gamut_threshold, 1.5);
    EXPECT_DOUBLE_EQ(again.analysis.ink_limit, 250);
    const uint8_t magenta[3] = {255, 0, 255};
    EXPECT_EQ(std::memcmp(again.analysis.gamut_color, magenta, 3), 0);
    EXPECT_EQ(std::memcmp(again.analysis.gamut_color2, magenta, 3), 0);

    // The open proof at once: its settings, and its window's gamut warning in magenta.
    EXPECT_DOUBLE_EQ(proof->overlay_settings.gamut_threshold, 1.5);
    EXPECT_DOUBLE_EQ(proof->overlay_settings.ink_limit, 250);
    for (int i = 0; i < 200 && pixelsOf(window, qRgb(255, 0, 255)) == 0; ++i)
        pump();
    EXPECT_GT(pixelsOf(window, qRgb(255, 0, 255)), 1000);
    // A proof opened now starts with them.
    auto later = open(kChart);
    ASSERT_TRUE(later.first);
    EXPECT_DOUBLE_EQ(later.second->overlay_settings.gamut_threshold, 1.5);
    EXPECT_EQ(std::memcmp(later.second->overlay_settings.gamut_color, magenta, 3), 0);

    // The next dialog shows them; in German with a decimal comma.
    d = showDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(shown(d, D::kGamutColorPopup), "Magenta");
    EXPECT_EQ(shown(d, D::kGamutThresholdPopup), "1.5");
    EXPECT_EQ(controlOf<QSpinBox>(d, D::kSignature, D::kInkLimitField)->value(), 250);
    clickOn(button(d, D::kCancelButton));
    read_string_by_region_code(2);
    d = showDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(shown(d, D::kGamutThresholdPopup), "1,5");
    EXPECT_EQ(shown(d, D::kGamutColorPopup), "Magenta");
    clickOn(button(d, D::kCancelButton));
}

TEST_F(PreferenceDialog, ScreenshotsInBothPalettesAndLanguages)
{
    screenshotEachLook("preferences", [&] {
        server_.close_all_window();
        pump();
        return showDialog();
    });
}

// The ruler is 10 cm at the monitor's reported size times the correction in the size field, and
// follows the field as the user changes it; OK keeps the correction for the monitor the dialog
// stands on, with the chosen surround and its width.
TEST_F(PreferenceDialog, TheRulerFollowsTheSizeFieldAndOKKeepsItForTheMonitor)
{
    D* d = showDialog();
    ASSERT_TRUE(d);
    VG_ProofManager* manager = app_->get_manager();
    const uint32_t id = manager->display_under_window(d);
    ASSERT_NE(id, 0u);
    if (manager->display_names.at(id).empty())
        GTEST_SKIP() << "corrections are kept by the screen's name, which this screen lacks: panels_ruler_named_screens runs it";
    DisplaySize size;
    ASSERT_TRUE(PlatformDisplayServices().display_size(id, &size));
    const double perMm = pixels_per_mm(size);
    QWidget* ruler = controlOf<QWidget>(d, D::kSignature, D::kRulerArea);
    auto* field = controlOf<QDoubleSpinBox>(d, D::kSignature, D::kSizeField);
    ASSERT_TRUE(ruler && field);
    EXPECT_DOUBLE_EQ(field->value(), 100.0);
    // The length of the ruler's base line, in device pixels.
    const auto baseLine = [&] {
        pump();
        const QImage shot = ruler->grab().toImage();
        const int y = int(std::lround((ruler->height() - 4) * shot.devicePixelRatio()));
        const QRgb ink = ruler->palette().color(QPalette::Text).rgb();
        int first = -1, last = -1;
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) == ink) {
                first = first < 0 ? x : first;
                last = x;
            }
        return first < 0 ? 0 : last - first;
    };
    EXPECT_NEAR(baseLine(), 100 * perMm, 1.5);
    field->setValue(110.0);
    EXPECT_NEAR(baseLine(), 110 * perMm, 1.5) << "the ruler follows the field";

    popup(d, D::kSurroundPopup)->setCurrentIndex(1);
    controlOf<QSpinBox>(d, D::kSignature, D::kBorderField)->setValue(96);
    clickOn(button(d, D::kOKButton));
    const VG_Preference* preference = get_preference();
    EXPECT_EQ(preference->size_corrections, (std::map<std::string, double>{{manager->display_names.at(id), 1.1}}));
    EXPECT_EQ(preference->viewing_surround, 1);
    EXPECT_EQ(preference->viewing_border, 96);
    EXPECT_DOUBLE_EQ(manager->display_pixels_per_mm(id), 1.1 * perMm);
}
