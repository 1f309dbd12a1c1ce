// The zoom-to panel on the running application: the field starts at the proof's scale, OK zooms
// to what was typed (as the C library reads a number), Cancel and Escape do nothing, the menus
// are off while it is open, and it works from the keyboard in both languages.
#include "panels/sample_panel.h"
#include "panels/preference_dialog.h"
#include "panels/zoom_to_panel.h"

#include "tests/panels/panel_support.h"

#include <QAccessible>

using namespace vgtest;

namespace {

class ZoomToPanel : public PanelTest {
protected:
    // The panel over the chart's proof shown at 100 %.
    VG_ZoomToPanel* openAt100()
    {
        // The window is stored before the null check; on failure openAt100 returns nullptr, and
        // each caller's ASSERT_TRUE stops the test before scale() can follow a null proof_.
        auto [window, proof] = open(kChart);
        proof_ = window;
        if (!window)
            return nullptr;
        // Zooming to 100 % first makes the field start at "100" and sets the 1.0 scale that the
        // cancel and invalid-input cases expect to find unchanged.
        sendCommand(*app_, kCommandZoom100);
        return showByCommand<VG_ZoomToPanel>(kCommandZoomTo);
    }
    // Scale is a factor, not a percentage: 100 % reads as 1.0 and 250 % as 2.5.
    double scale() const { return proof_->get_scroll_view()->get_image_view()->get_engine().get_scale(); }
    QLineEdit* field(VG_ZoomToPanel* p) { return controlOf<QLineEdit>(p, VG_ZoomToPanel::kSignature, VG_ZoomToPanel::kField); }
    QPushButton* button(VG_ZoomToPanel* p, int32_t id) { return controlOf<QPushButton>(p, VG_ZoomToPanel::kSignature, id); }

    // This is the proof the panel was opened over. scale() keeps reading it after the panel
    // closes, so the tests can see whether OK changed that proof.
    VGImageScrollWindowC1* proof_ = nullptr;
};

} // namespace

TEST_F(ZoomToPanel, OKZoomsToTheTypedPercentageAndOnlyToAPositiveOne)
{
    // The typed text is read as a leading number: "75 %" gives 0.75 and " 40x" skips the space to
    // give 0.4. "0", "-5" and "abc" are not positive numbers, so the scale stays 1.0. byReturn
    // alternates between pressing Return and clicking OK, so both ways of confirming are tested.
    const struct {
        const char* typed;
        double scale; // 1: unchanged
        bool byReturn;
    } cases[] = {{"250", 2.5, false}, {"0", 1.0, false},   {"-5", 1.0, true},
                 {"abc", 1.0, false}, {"75 %", 0.75, true}, {" 40x", 0.4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Closing every window before each case gives it a fresh proof, so each case starts at 1.0
        // whatever the previous case zoomed to.
        server_.close_all_window();
        pump();
        VG_ZoomToPanel* panel = openAt100();
        ASSERT_TRUE(panel);
        QLineEdit* edit = field(panel);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->text().toStdString(), "100");
        EXPECT_TRUE(edit->hasFocus());
        // The whole text is selected, so keyClicks replaces it: typing "250" leaves "250", not
        // "100250".
        EXPECT_EQ(edit->selectedText(), edit->text()) << "typing replaces the number";
        EXPECT_FALSE(app_->is_ready_open_document());
        EXPECT_FALSE(menuEnabled(kFileMenu, 1)) << "the menus are off while the panel is open";
        QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        if (c.byReturn)
            typeKey(edit, Qt::Key_Return);
        else
            clickOn(button(panel, VG_ZoomToPanel::kOKButton));
        // The panel closes even for rejected input such as "abc", where the scale is left alone.
        EXPECT_FALSE(openPanel<VG_ZoomToPanel>(server_)) << "OK closes the panel in every case";
        EXPECT_DOUBLE_EQ(scale(), c.scale);
        EXPECT_TRUE(app_->is_ready_open_document());
        EXPECT_TRUE(menuEnabled(kFileMenu, 1));
        EXPECT_TRUE(menuEnabled(kProofMenu, 1));
    }
}

TEST_F(ZoomToPanel, CancelEscapeAndTheCloseBoxLeaveTheScale)
{
    // returnOnCancel checks that Return on a focused Cancel button triggers Cancel, not OK.
    enum How { cancelButton, escape, returnOnCancel, closeBox };
    for (How how : {cancelButton, escape, returnOnCancel, closeBox}) {
        SCOPED_TRACE(how);
        server_.close_all_window();
        pump();
        VG_ZoomToPanel* panel = openAt100();
        ASSERT_TRUE(panel);
        QTest::keyClicks(field(panel), "300");
        QPushButton* cancel = button(panel, VG_ZoomToPanel::kCancelButton);
        switch (how) {
        case cancelButton: clickOn(cancel); break;
        case escape: typeKey(field(panel), Qt::Key_Escape); break;
        case returnOnCancel: // Return on the focused Cancel button is Cancel
            cancel->setFocus(Qt::TabFocusReason);
            typeKey(cancel, Qt::Key_Return);
            break;
        // The frame's close is processed only when events are pumped, so pump() runs before the
        // checks.
        case closeBox: pf::windowFrameWidget(panel->get_window_ref())->close(); pump(); break;
        }
        EXPECT_FALSE(openPanel<VG_ZoomToPanel>(server_));
        EXPECT_DOUBLE_EQ(scale(), 1.0);
        EXPECT_TRUE(app_->is_ready_open_document());
    }
}

TEST_F(ZoomToPanel, WorksFromTheKeyboardWithNamedControls)
{
    // Each region loads its strings before the panel opens, so the labels, title and buttons
    // checked below are in that region's language.
    for (long region : {1L, 2L}) {
        SCOPED_TRACE(region);
        read_string_by_region_code(region);
        server_.close_all_window();
        pump();
        VG_ZoomToPanel* panel = openAt100();
        ASSERT_TRUE(panel);
        QLineEdit* edit = field(panel);
        QPushButton* ok = button(panel, VG_ZoomToPanel::kOKButton);
        QPushButton* cancel = button(panel, VG_ZoomToPanel::kCancelButton);
        // Tab goes field, OK, Cancel and round again.
        typeKey(edit, Qt::Key_Tab);
        EXPECT_TRUE(ok->hasFocus());
        typeKey(edit, Qt::Key_Tab);
        EXPECT_TRUE(cancel->hasFocus());
        typeKey(edit, Qt::Key_Tab);
        EXPECT_TRUE(edit->hasFocus());
        // The label's mnemonic takes the focus to the field.
        auto* label = controlOf<QLabel>(panel, VG_ZoomToPanel::kSignature, VG_ZoomToPanel::kLabel);
        ASSERT_TRUE(label);
        const QString text = label->text();
        const int amp = text.indexOf('&');
        ASSERT_GE(amp, 0) << text.toStdString();
        EXPECT_EQ(label->buddy(), edit);
        // Focus is first moved away to Cancel. Otherwise the Alt shortcut could not show that the
        // mnemonic moves focus, since the field had focus already after the Tab cycle.
        cancel->setFocus();
        typeKey(edit, mnemonicKey(text), Qt::AltModifier);
        EXPECT_TRUE(edit->hasFocus());
        // Screen readers name the field by its label.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(edit);
        ASSERT_TRUE(a);
        QString name = a->text(QAccessible::Name);
        // The accessible name is the label text with its mnemonic '&' removed.
        EXPECT_EQ(name.toStdString(), QString(text).remove('&').toStdString());
        EXPECT_EQ(pf::GetWindowTitle(panel->get_window_ref()).toUTF8(), get_string_by_id(2500).toUTF8());
        EXPECT_EQ(ok->text().toStdString(), get_string_by_id(1001).toUTF8());
        EXPECT_EQ(cancel->text().toStdString(), get_string_by_id(1002).toUTF8());
    }
}

TEST_F(ZoomToPanel, ComesOnlyWithAProofAndLeavesTheSamplerItemOffWhenItCloses)
{
    // No proof is open yet, so the command must not open a panel.
    sendCommand(*app_, kCommandZoomTo);
    EXPECT_FALSE(openPanel<VG_ZoomToPanel>(server_)) << "no proof, no panel";
    // The sampler stays open throughout. Closing the zoom panel must then re-enable the proof menu
    // while the sampler's own item stays disabled.
    sendCommand(*app_, kCommandSamplePanel);
    ASSERT_TRUE(openPanel<VG_SamplePanel>(server_));
    VG_ZoomToPanel* panel = openAt100();
    ASSERT_TRUE(panel);
    clickOn(button(panel, VG_ZoomToPanel::kCancelButton));
    EXPECT_FALSE(openPanel<VG_ZoomToPanel>(server_));
    EXPECT_TRUE(menuEnabled(kProofMenu, 1));
    EXPECT_FALSE(menuEnabled(kProofMenu, kProofSampleItem)) << "the sampler is still open";
}

// The panel and the preference dialog are not modal: the proof takes a wheel zoom while one of
// them is open.
TEST_F(ZoomToPanel, ThePanelAndThePreferencesLeaveTheProofUsable)
{
    VG_ZoomToPanel* panel = openAt100();
    ASSERT_TRUE(panel);
    // For each dialog, the lambda checks that its frame is a non-modal tool window. It then checks
    // that a Ctrl wheel step of -1 at the centre of the image lowers the proof's scale.
    auto wheelZoomsOut = [this](Window* dialog) {
        QWidget* frame = pf::windowFrameWidget(dialog->get_window_ref());
        EXPECT_EQ(frame->windowModality(), Qt::NonModal);
        EXPECT_EQ(frame->windowType(), Qt::Tool);
        const double before = scale();
        const QRect area = imageArea(proof_->get_scroll_view()->get_image_view());
        wheel(proof_, area.center().x(), area.center().y(), -1, Qt::ControlModifier);
        EXPECT_LT(scale(), before) << "the proof zoomed out under the wheel";
    };
    QTest::keyClicks(field(panel), "250");
    wheelZoomsOut(panel);
    // The wheel only changed the proof, so the typed "250" survives. OK then sets the absolute
    // 2.5, replacing whatever scale the wheel left.
    EXPECT_EQ(field(panel)->text().toStdString(), "250");
    clickOn(button(panel, VG_ZoomToPanel::kOKButton));
    EXPECT_EQ(scale(), 2.5);

    auto* preferences = showByCommand<VG_PreferenceDlg>(kCommandPreferences);
    ASSERT_TRUE(preferences);
    wheelZoomsOut(preferences);
    // The preferences stay open after the wheel, so they are closed explicitly.
    ASSERT_EQ(openPanel<VG_PreferenceDlg>(server_), preferences);
    server_.close_window(preferences);
}

TEST_F(ZoomToPanel, AProofClosedWhileThePanelIsOpenIsNotZoomed)
{
    VG_ZoomToPanel* panel = openAt100();
    ASSERT_TRUE(panel);
    // The proof the panel was opened for is closed first. OK must then only close the panel and
    // must not zoom a window that no longer exists.
    ASSERT_TRUE(server_.close_window(proof_));
    pump();
    QTest::keyClicks(field(panel), "200");
    clickOn(button(panel, VG_ZoomToPanel::kOKButton));
    EXPECT_FALSE(openPanel<VG_ZoomToPanel>(server_));
}

TEST_F(ZoomToPanel, ScreenshotsInBothPalettesAndLanguages)
{
    // The lambda starts from no windows each time, so every palette and language gets a fresh
    // panel at 100 %.
    screenshotEachLook("zoom-to", [&] {
        server_.close_all_window();
        pump();
        return openAt100();
    });
}
