// The about panel on the running application: from the menu it stays until a key, a modifier
// or a click; as the splash it closes itself, and a click before that removes its timer; the
// picture spans its top, the version, licence and libraries follow; the menus are off while it
// is open.
#include "panels/about_panel.h"

#include "tests/panels/panel_support.h"

#include <zlib.h>

#include <tuple>

using namespace vgtest;

namespace {

class AboutPanel : public PanelTest {
protected:
    VG_AboutPanel* about() { return openPanel<VG_AboutPanel>(server_); }
};

} // namespace

TEST_F(AboutPanel, FromTheMenuItStaysUntilAKeyAModifierOrAClick)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    enum How { key, modifier, click };
    for (How how : {key, modifier, click}) {
        SCOPED_TRACE(how);
        VG_AboutPanel* panel = showByCommand<VG_AboutPanel>(kCommandAbout);
        ASSERT_TRUE(panel);
        EXPECT_FALSE(panel->has_timer()) << "from the menu it never closes by itself";
        EXPECT_FALSE(menuEnabled(kApplicationMenu, 1));
        EXPECT_FALSE(menuEnabled(kProofMenu, 1));
        QWidget* frame = pf::windowFrameWidget(panel->get_window_ref());
        showActive(panel);
        ASSERT_TRUE(about()) << "showing it and moving the pointer over it close nothing";
        switch (how) {
        case key: QTest::keyClick(frame->windowHandle(), Qt::Key_Space); break;
        case modifier: QTest::keyPress(frame->windowHandle(), Qt::Key_Shift); break;
        case click: QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 120)); break;
        }
        pump();
        EXPECT_FALSE(about());
        if (how == modifier)
            QTest::keyRelease(handle(window), Qt::Key_Shift);
        EXPECT_TRUE(menuEnabled(kApplicationMenu, 1));
        EXPECT_TRUE(menuEnabled(kProofMenu, 1)) << "a proof is open";
    }
}

TEST_F(AboutPanel, TheSplashClosesItselfAndAClickBeforeThatRemovesItsTimer)
{
    // Closing by itself; with no proof open the proof menu comes back off.
    ASSERT_TRUE(app_->show_panel(PanelKind::about, 0.1));
    VG_AboutPanel* splash = about();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->has_timer());
    EXPECT_TRUE(QTest::qWaitFor([&] { return about() == nullptr; }, 10000));
    EXPECT_TRUE(menuEnabled(kFileMenu, 1));
    EXPECT_FALSE(menuEnabled(kProofMenu, 1));

    // Clicked away first: the timer must not fire on the panel that is gone (the sanitizers
    // would see it), nor close anything else.
    ASSERT_TRUE(app_->show_panel(PanelKind::about, 0.2));
    splash = about();
    ASSERT_TRUE(splash);
    QWidget* frame = pf::windowFrameWidget(splash->get_window_ref());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    pump();
    EXPECT_FALSE(about());
    VG_AboutPanel* second = showByCommand<VG_AboutPanel>(kCommandAbout);
    ASSERT_TRUE(second);
    pump(400); // past the first one's time
    EXPECT_EQ(about(), second) << "the removed timer closed nothing";
    EXPECT_FALSE(menuEnabled(kFileMenu, 1));
}

TEST_F(AboutPanel, ThePictureSpansTheTopOfTheWindow)
{
    VG_AboutPanel* panel = showByCommand<VG_AboutPanel>(kCommandAbout);
    ASSERT_TRUE(panel);
    panel->draw();
    pump();
    const ToolkitImageHolder picture = app_->get_image_manager()->get_image(2000, 1);
    ASSERT_FALSE(picture.isNull());
    const Rect r = panel->get_local_view_rect();
    ASSERT_EQ(r.right, picture->format.width);
    ASSERT_GT(r.bottom, picture->format.height) << "the texts below it";
    const QImage port = portPixels(panel);
    int differing = 0;
    for (int y = 0; y < picture->format.height; y += 7)
        for (int x = 0; x < picture->format.width; x += 7) {
            const unsigned char* p = picture->get_bitmap() + std::size_t(y) * picture->format.row_bytes + std::size_t(x) * 4;
            const QRgb got = port.pixel(x, y);
            differing += std::abs(qRed(got) - p[0]) > 1 || std::abs(qGreen(got) - p[1]) > 1 || std::abs(qBlue(got) - p[2]) > 1;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(pf::GetWindowTitle(panel->get_window_ref()).toUTF8(), get_string_by_id(2204).toUTF8());
    // In the middle of the main display.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const Rect at = panel->get_view_rect();
    EXPECT_NEAR((at.left + at.right) / 2, screen.center().x(), 1);
    EXPECT_NEAR((at.top + at.bottom) / 2, screen.center().y(), 1);
}

// Below the picture: the version, the licence and every library the application runs on with
// the version loaded (Qt's and zlib's as the libraries themselves answer) and its licence, in
// both languages.
TEST_F(AboutPanel, ShowsTheVersionTheLicenceAndTheLibrariesWithTheirVersions)
{
    for (const auto& [region, version, heading] :
         {std::tuple{1L, "Veriglow version ", "Built on:"}, std::tuple{2L, "Veriglow Version ", "Verwendete Bibliotheken:"}}) {
        SCOPED_TRACE(region);
        read_string_by_region_code(region);
        server_.close_all_window();
        pump();
        VG_AboutPanel* panel = showByCommand<VG_AboutPanel>(kCommandAbout);
        ASSERT_TRUE(panel);
        auto text = [&](int32_t id) {
            QLabel* l = controlOf<QLabel>(panel, VG_AboutPanel::kSignature, id);
            return l && l->isVisible() ? l->text().toStdString() : std::string("(not shown)");
        };
        EXPECT_EQ(text(VG_AboutPanel::kVersionText), version + std::string(VERIGLOW_PROJECT_VERSION));
        EXPECT_EQ(text(VG_AboutPanel::kLicenceText), get_string_by_id(2701).toUTF8());
        const std::string libraries = text(VG_AboutPanel::kLibrariesText);
        EXPECT_EQ(libraries.rfind(heading, 0), 0u) << libraries;
        for (const std::string& line : {"\nQt " + std::string(qVersion()) + " (LGPL-3.0-only)",
                                        "\nzlib " + std::string(zlibVersion()) + " (Zlib)", std::string("\nlibjpeg-turbo "),
                                        std::string("\nlibdeflate "), std::string("\nlibxcb ")})
            EXPECT_NE(libraries.find(line), std::string::npos) << line << " in " << libraries;
        EXPECT_TRUE(nothingClipped(panel));
        // A click on the texts closes it too.
        QWidget* frame = pf::windowFrameWidget(panel->get_window_ref());
        QLabel* l = controlOf<QLabel>(panel, VG_AboutPanel::kSignature, VG_AboutPanel::kLibrariesText);
        QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, Qt::NoModifier, l->mapTo(frame, l->rect().center()));
        pump();
        EXPECT_FALSE(about());
    }
    read_string_by_region_code(1);
}

TEST_F(AboutPanel, ScreenshotsInBothPalettesAndLanguages)
{
    screenshotEachLook("about", [&] {
        server_.close_all_window();
        pump();
        return showByCommand<VG_AboutPanel>(kCommandAbout);
    });
}
