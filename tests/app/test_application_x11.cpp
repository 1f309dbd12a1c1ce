// The application on a real X server: Xvfb with two monitors side by side, each with its own
// _ICC_PROFILE. A proof window shows the rendering of the monitor under its centre, pixel for
// pixel what veriglow-proof renders for that display profile; a new calibration reaches it at
// once; the user's own choice of display profile wins and outlives the run.
#include "app/application.h"

#include "shell/preferences.h"

#include "tests/app/x11_proof_support.h"
#include "tests/support/xvfb.h"
#include "tests/tools/proof_tool.h"
#include "tests/view/view_support.h"

#include <QGuiApplication>
#include <QScreen>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace vgtest;
using namespace vemoraVeriglow;
namespace fs = std::filesystem;

namespace {

// Sixteen-bit CMYK image that the tool renders too, so the window and the tool can be compared
// pixel for pixel.
const std::string kImage = kSourceDir + "/tests/view/fixtures/cmyk16-plasma-lzw.tif"; // ImageMagick's
const std::string kChart = kSourceDir + "/resources/samples/veriglow-chart.tif";
// Display profiles no one here wrote.
const std::string kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const std::string kProPhoto = "/usr/share/color/icc/colord/ProPhotoRGB.icc";
const std::string kRec709 = "/usr/share/color/icc/colord/Rec709.icc";

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string.
std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One server and application for the suite: Qt connects to a display once per process.
struct Session {
    // Started by SetUpTestSuite; deleting the Session stops it.
    Xvfb x;
    TempDir folder, config, toolConfig;
    // Empty means every test runs. Otherwise it holds the reason each test is skipped.
    std::string skip;
    X11AppEnvironment environment;
    // These stay valid for the whole suite, as the Qt application handed them needs. The name
    // buffer fits "app_application_x11" with its terminator.
    int argc = 1;
    char name[24] = "app_application_x11";
    char* argv[2] = {name, nullptr};
};
// Created in SetUpTestSuite and deleted in TearDownTestSuite, so every test of the suite shares
// one server and one Qt connection.
Session* session = nullptr;

class ApplicationX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        session = new Session();
        Session& s = *session;
        // A missing tool or a failed start becomes a skip message, so SetUp skips each test
        // instead of failing it.
        if (!Xvfb::available()) {
            s.skip = "Xvfb or xrandr is not installed";
            return;
        }
        // The screen is 2000 × 800 with two 1000 px monitors. _ICC_PROFILE gives the first monitor
        // sRGB and _ICC_PROFILE_1 gives the second AdobeRGB. Evaluation stops at the first step
        // that fails.
        if (!s.x.start(2000, 800) || !s.x.addMonitor("LEFT", 0, 0, 1000, 800) ||
            !s.x.addMonitor("RIGHT", 1000, 0, 1000, 800) ||
            !s.x.setRootProperty("_ICC_PROFILE", bytesOf(kSRGB)) ||
            !s.x.setRootProperty("_ICC_PROFILE_1", bytesOf(kAdobeRgb))) {
            s.skip = "Xvfb with two monitors did not start";
            return;
        }
        // The application environment is entered only once the server and both profiles are in
        // place.
        s.environment.enter(s.x, s.folder, s.config, s.argc, s.argv);
    }
    static void TearDownTestSuite()
    {
        pf::ShutdownPlatformApplication(); // before the server goes away
        delete session;
        session = nullptr;
    }
    void SetUp() override
    {
        // A skip from SetUp also skips the test body and TearDown's assertions.
        if (!session->skip.empty())
            GTEST_SKIP() << session->skip;
        // The display profiles come from the system's colord package, and the tests need all
        // three.
        ASSERT_TRUE(fs::exists(kAdobeRgb) && fs::exists(kProPhoto) && fs::exists(kRec709));
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Every test's first window starts at the same place; the first test relies on it opening
        // on the left monitor.
        VGImageScrollWindowC1::lastWindowPosH_ = VGImageScrollWindowC1::kFirstWindowH;
        VGImageScrollWindowC1::lastWindowPosV_ = VGImageScrollWindowC1::kFirstWindowV;
        app_ = std::make_unique<VG_Application>();
        ASSERT_TRUE(app_->is_ready());
    }
    void TearDown() override
    {
        // The windows are closed and the events handled before the application is destroyed, so
        // each test gets a new application.
        server_.close_all_window();
        pump();
        app_.reset();
    }

    VG_ProofManager& manager() { return *app_->get_manager(); }
    // Returns the identifier of the display under a point; the tests treat 0 as no display.
    uint32_t displayAt(double x, double y) { return PlatformDisplayServices().display_id_by_point(x, y, 16); }

    std::pair<VGImageScrollWindowC1*, Proof*> open(const std::string& path) { return openProofWindow(manager(), path); }
    void moveCentreTo(VGImageScrollWindowC1* w, Proof* proof, int x, uint32_t expectedDisplay)
    {
        moveWindowCentreTo(w, proof, x, expectedDisplay);
    }
    // The window's image area is what the tool renders for the image and display profile.
    ::testing::AssertionResult showsToolRendering(VGImageScrollWindowC1* w, const std::string& display)
    {
        // The tool renders the same image for the given display profile into a temporary PNG. A
        // non-zero exit fails with the tool's error text.
        TempDir out;
        const std::string png = (out / "proof.png").string();
        const RunResult r = runTool({kImage, "-o", png, "--display", display}, session->toolConfig);
        if (r.status != 0)
            return ::testing::AssertionFailure() << "veriglow-proof: " << r.err;
        Png tool;
        if (!readPng(png, &tool))
            return ::testing::AssertionFailure() << "no PNG";
        // The pixel comparison only makes sense if the port is exactly the image width, that is,
        // the whole image at 100 %.
        if (w->get_scroll_view()->get_image_view()->get_port_width() != int32_t(tool.width))
            return ::testing::AssertionFailure() << "not the whole image at 100 %";
        // Compares the port against the tool's RGB rows, with the image width as the row length.
        return portShows(w, tool.rgb.data(), long(tool.width));
    }

    WindowServer server_;
    std::unique_ptr<VG_Application> app_;
};

} // namespace

TEST_F(ApplicationX11, AWindowShowsTheRenderingOfTheMonitorUnderItsCentre)
{
    // The centres of the two monitors must map to two different, non-zero displays, or the rest
    // proves nothing.
    const uint32_t left = displayAt(500, 400), right = displayAt(1500, 400);
    ASSERT_NE(left, 0u);
    ASSERT_NE(right, 0u);
    ASSERT_NE(left, right);
    auto [w, proof] = open(kImage);
    ASSERT_TRUE(w);
    // Because of the reset in SetUp, a new window opens on the left monitor.
    EXPECT_EQ(proof->display_id, left);
    w->draw();
    pump();
    EXPECT_TRUE(showsToolRendering(w, kSRGB));

    // 1500 is the centre of the right monitor, which carries AdobeRGB.
    moveCentreTo(w, proof, 1500, right);
    EXPECT_EQ(proof->display_id, right);
    EXPECT_TRUE(showsToolRendering(w, kAdobeRgb));

    // Returning the window to the left must reuse the profile object the manager already keeps for
    // that display, compared by pointer, not a newly loaded one.
    const auto leftProfile = manager().display_profiles.at(left).second.profile.get();
    moveCentreTo(w, proof, 400, left);
    EXPECT_EQ(proof->display.second.profile.get(), leftProfile) << "back on the left: its cached profile";
    EXPECT_TRUE(showsToolRendering(w, kSRGB));
}

TEST_F(ApplicationX11, ANewCalibrationChangesTheWindowAtOnce)
{
    auto [w, proof] = open(kImage);
    ASSERT_TRUE(w);
    const auto before = proof->display.first;
    // Replacing the root property acts as a new calibration. The application picks it up through
    // the X server, so the test waits up to 10 s for the display entry to change.
    ASSERT_TRUE(session->x.setRootProperty("_ICC_PROFILE", bytesOf(kProPhoto)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !(proof->display.first == before); }, 10000));
    w->draw();
    pump();
    EXPECT_TRUE(showsToolRendering(w, kProPhoto));
    // Puts sRGB back and waits for the original entry, so later tests on the shared server start
    // from it.
    ASSERT_TRUE(session->x.setRootProperty("_ICC_PROFILE", bytesOf(kSRGB)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return proof->display.first == before; }, 10000));
}

TEST_F(ApplicationX11, TheUsersDisplayProfileWinsAndOutlivesARestart)
{
    auto [w, proof] = open(kImage);
    ASSERT_TRUE(w);
    const uint32_t left = proof->display_id;
    // The user's choice for the left display overrides the profile the X server reports.
    ASSERT_TRUE(manager().set_display_override(left, kRec709));
    w->draw();
    pump();
    EXPECT_TRUE(showsToolRendering(w, kRec709));

    // Quit and start again.
    server_.close_all_window();
    pump();
    app_.reset();
    app_ = std::make_unique<VG_Application>();
    ASSERT_TRUE(app_->is_ready());
    auto [again, againProof] = open(kImage);
    ASSERT_TRUE(again);
    again->draw();
    pump();
    EXPECT_TRUE(showsToolRendering(again, kRec709));
    // An empty path clears the override, and the window falls back to the server's sRGB.
    ASSERT_TRUE(manager().set_display_override(left, std::string()));
    again->draw();
    pump();
    EXPECT_TRUE(showsToolRendering(again, kSRGB));
}

// What a user sees: two proofs of the chart, the second simulating paper white, on the left
// monitor. The screenshot is written to the build folder (app-x11.png) to be looked at.
TEST_F(ApplicationX11, Screenshot)
{
    pf::ShowWindow(pf::GetHomeWindow());
    auto [first, firstProof] = open(kChart);
    auto [second, secondProof] = open(kChart);
    ASSERT_TRUE(first && second);
    pf::SelectWindow(second->get_window_ref());
    Rect b = second->get_button(kWhiteBlackButton)->get_local_view_rect();
    // A real mouse click on the native window, shifted by the content offset. The simulation then
    // changes through the event queue, so the test waits up to 5 s.
    QTest::mouseClick(handle(second), Qt::LeftButton, Qt::NoModifier,
                      QPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2) + contentOffset(second));
    EXPECT_TRUE(QTest::qWaitFor([&] { return secondProof->setting.simulate == kSimulatePaperWhite; }, 5000));
    first->draw();
    second->draw();
    pump(300);
    // Screen 0 grabs the whole root window of the primary screen. At least 1000 px wide means at
    // least the left monitor.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(shot.save(VERIGLOW_BINARY_DIR "/app-x11.png"));
    EXPECT_GE(shot.width(), 1000);
}
