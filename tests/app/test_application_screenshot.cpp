// The running application on the sample chart: the home window and two proof windows (the
// second simulating paper white), on a light and a dark palette, in English and German. The
// screenshots go to the build folder (app-<palette>-<language>-<window>.png) to be looked at.
#include "app/application.h"

#include "app/menus.h"
#include "shell/string_table.h"
#include "foundation/carbon_file.h"

#include "tests/support/temp_dir.h"
#include "tests/view/view_support.h"

#include <QLabel>
#include <QStyle>

#include <filesystem>

using namespace vgtest;
using namespace vemoraVeriglow;
namespace fs = std::filesystem;

namespace {

// Weights each 0–255 channel by its Rec. 709 share. The weights sum to 1, so the result is also
// 0–255: white gives 255, and pure red (255, 0, 0) gives about 54.
double luminance(QRgb c)
{
    return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c);
}

// The size check comes first so that s.size() - end.size() never wraps below zero. For example,
// "ab" against "abc" returns false before compare runs.
bool endsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

TEST(Screenshot, TheApplicationWithTwoProofsInBothPalettesAndLanguages)
{
    // Settings go to a fresh temporary folder, so every run starts from the same empty
    // configuration.
    TempDir config;
    ScopedEnv env{"XDG_CONFIG_HOME", config.str()};
    WindowServer server;
    // Resets the shared cascade position so the proof windows open at the same places on every
    // run.
    VGImageScrollWindowC1::lastWindowPosH_ = VGImageScrollWindowC1::kFirstWindowH;
    VGImageScrollWindowC1::lastWindowPosV_ = VGImageScrollWindowC1::kFirstWindowV;
    // The loop below changes the application-wide palette, so the old one is restored once the
    // application is gone.
    const QPalette original = QApplication::palette();
    {
        VG_Application app;
        ASSERT_TRUE(app.is_ready());
        pf::ShowWindow(pf::GetHomeWindow());
        FSRef chart;
        ASSERT_TRUE(nsp_MacCarbonFile::getFSRefByPosixPath(&chart, VERIGLOW_SOURCE_DIR "/resources/samples/veriglow-chart.tif"));
        // Opening the same chart twice gives two separate proofs, and the next lines expect
        // exactly two.
        ASSERT_TRUE(app.get_manager()->open_one_image(FileLocation(chart)));
        ASSERT_TRUE(app.get_manager()->open_one_image(FileLocation(chart)));
        // The manager's proofs are keyed by window, so their order says nothing about which opened
        // later; the left edges decide instead.
        std::vector<VGImageScrollWindowC1*> proofs;
        for (auto& entry : app.get_manager()->proofs)
            proofs.push_back(entry.first);
        ASSERT_EQ(proofs.size(), 2u);
        // The later window simulates paper white.
        VGImageScrollWindowC1* paper = proofs[0]->get_view_rect().left > proofs[1]->get_view_rect().left ? proofs[0] : proofs[1];
        // The window is shown and made active before the click, so the button receives it. The
        // click lands on the button's centre: a rect from 10 to 30 is pressed at 20.
        showActive(paper);
        Rect b = paper->get_button(kWhiteBlackButton)->get_local_view_rect();
        press(paper, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
        release(paper, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
        // The click has to have switched this proof to paper-white simulation before any
        // screenshot is taken.
        ASSERT_EQ(app.get_manager()->proofs.at(paper).setting.simulate, kSimulatePaperWhite);

        const struct {
            const char* name;
            QPalette palette;
        } looks[] = {{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
        const struct {
            long region;
            const char* name;
            const char* fileMenu;
        } languages[] = {{1, "en", "&File"}, {2, "de", "&Datei"}};
        for (const auto& look : looks)
            for (const auto& language : languages) {
                SCOPED_TRACE(std::string(look.name) + " " + language.name);
                QApplication::setPalette(look.palette);
                read_string_by_region_code(language.region);
                app.refresh_menu_by_language();
                // After the language switch and the menu refresh, the File menu must carry the new
                // title.
                EXPECT_EQ(pf::GetMenuTitle(pf::GetMenuHandle(kFileMenu)).toUTF8(), language.fileMenu);
                // The home window's first QLabel must show string 2250 in the language just
                // loaded.
                QLabel* hint = pf::windowFrameWidget(pf::GetHomeWindow())->findChild<QLabel*>();
                ASSERT_TRUE(hint);
                EXPECT_EQ(hint->text().toStdString(), get_string_by_id(2250).toUTF8());
                // The paper proof's title must end with string 2316 of the current language.
                EXPECT_TRUE(endsWith(pf::GetWindowTitle(paper->get_window_ref()).toUTF8(),
                                     get_string_by_id(2316).toUTF8()));
                // Each proof is redrawn and the pending events are handled, so the grabs show the
                // current palette and language.
                for (VGImageScrollWindowC1* w : proofs)
                    w->draw();
                pump();
                const std::string stem = std::string(VERIGLOW_BINARY_DIR) + "/app-" + look.name + "-" + language.name;
                QWidget* home = pf::windowFrameWidget(pf::GetHomeWindow());
                const QImage homeShot = home->grab().toImage();
                EXPECT_TRUE(homeShot.save(QString::fromStdString(stem + "-home.png")));
                // The home window takes the palette: light behind light text, dark behind dark.
                const double background = luminance(homeShot.pixel(homeShot.width() / 2, homeShot.height() - 4));
                // The pixel sampled at the bottom centre, 4 px above the edge, must be darker than
                // 100 on the dark palette and lighter than 150 on the light one.
                if (std::string(look.name) == "dark")
                    EXPECT_LT(background, 100);
                else
                    EXPECT_GT(background, 150);
                // Counts the windows grabbed, so the test fails if the proof list is not exactly
                // two long.
                int n = 0;
                for (VGImageScrollWindowC1* w : proofs) {
                    const QImage shot = pf::windowFrameWidget(w->get_window_ref())->grab().toImage();
                    EXPECT_TRUE(shot.save(QString::fromStdString(stem + (w == paper ? "-proof-paper.png" : "-proof.png"))));
                    EXPECT_GT(shot.width(), 400);
                    ++n;
                }
                EXPECT_EQ(n, 2);
            }
        // The windows are closed and their events handled while the application still exists,
        // before it leaves scope.
        server.close_all_window();
        pump();
    }
    QApplication::setPalette(original);
}
