// Print size and the proof viewing mode on a real X server: Xvfb with two monitors of known
// millimetres side by side (LEFT 1000 px over 250 mm, RIGHT 1000 px over 200 mm), each with its
// own _ICC_PROFILE (sRGB, ProPhoto RGB). A 10 cm image at 300 ppi spans 10 cm on either monitor, with
// the user's correction; the viewing mode fills the monitor the window stands on, its surround
// is LittleCMS's rendering of L* 50, dark grey or the paper on that monitor's profile, and
// Escape gives the window back.
#include "app/application.h"

#include "shell/preferences.h"
#include "shell/string_table.h"

#include "tests/app/application_support.h"
#include "tests/app/x11_proof_support.h"
#include "tests/support/xvfb.h"
#include "tests/tools/proof_tool.h"
#include "tests/view/view_support.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QStyle>
#include <QScreen>
#include <QTest>

#include <lcms2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace vgtest;
using namespace vemoraVeriglow;
namespace fs = std::filesystem;

namespace {

// A wide-gamut display of gamma 1.8: its neutrals are other numbers than sRGB's.
const std::string kProPhoto = "/usr/share/color/icc/colord/ProPhotoRGB.icc";
const std::string kCmykImage = kSourceDir + "/tests/view/fixtures/cmyk16-plasma-lzw.tif"; // ImageMagick's
// Device pixels a millimetre of the two monitors.
constexpr double kLeftPerMm = 1000.0 / 250, kRightPerMm = 1000.0 / 200;
// 1181 pixels at 300 ppi: 99.99 mm.
constexpr int kTenCentimetresAt300 = 1181;

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// LittleCMS's rendering of a Lab colour (D50) on a display profile, relative colorimetric.
QRgb lcmsLabOnDisplay(double L, double a, double b, const std::string& display)
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE out = cmsOpenProfileFromFile(display.c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    const cmsCIELab in{L, a, b};
    unsigned char rgb[3] = {};
    cmsDoTransform(t, &in, rgb, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(out);
    cmsCloseProfile(lab);
    return qRgb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

// LittleCMS's paper of a CMYK profile: no ink at absolute colorimetric, as Lab.
cmsCIELab lcmsPaper(const std::string& press)
{
    cmsHPROFILE in = cmsOpenProfileFromFile(press.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_16, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
    const uint16_t none[4] = {0, 0, 0, 0};
    cmsCIELab paper{};
    cmsDoTransform(t, none, &paper, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(in);
    return paper;
}

::testing::AssertionResult near(QRgb got, QRgb want, int tolerance)
{
    const int d = std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                            std::abs(qBlue(got) - qBlue(want))});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << got << " against " << want << std::dec << " (" << d << " apart)";
}

// One server and application for the suite: Qt connects to a display once per process.
struct Session {
    Xvfb x;
    TempDir folder, config;
    std::string skip;
    std::string withResolution, without; // images made by ImageMagick and libtiff's tools
    X11AppEnvironment environment;
    int argc = 1;
    char name[24] = "app_print_viewing_x11";
    char* argv[2] = {name, nullptr};
};
Session* session = nullptr;

class PrintViewingX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        session = new Session();
        Session& s = *session;
        if (!Xvfb::available()) {
            s.skip = "Xvfb or xrandr is not installed";
            return;
        }
        if (!s.x.start(2000, 800) || !s.x.addMonitor("LEFT", 0, 0, 1000, 800, 250, 200) ||
            !s.x.addMonitor("RIGHT", 1000, 0, 1000, 800, 200, 160) ||
            !s.x.setRootProperty("_ICC_PROFILE", bytesOf(kSRGB)) ||
            !s.x.setRootProperty("_ICC_PROFILE_1", bytesOf(kProPhoto))) {
            s.skip = "Xvfb with two monitors did not start";
            return;
        }
        s.withResolution = (s.folder / "ten-cm-300ppi.tif").string();
        s.without = (s.folder / "no-resolution.tif").string();
        const std::string ppm = (s.folder / "patch.ppm").string();
        const std::string size = std::to_string(kTenCentimetresAt300) + "x591";
        if (std::system(("convert -size " + size + " xc:'rgb(200,80,60)' '" + ppm + "' && convert '" + ppm +
                         "' -units PixelsPerInch -density 300 '" + s.withResolution + "' && ppm2tiff '" + ppm +
                         "' '" + s.without + "'")
                            .c_str()) != 0) {
            s.skip = "ImageMagick or libtiff's tools are not installed";
            return;
        }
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
        if (!session->skip.empty())
            GTEST_SKIP() << session->skip;
        ASSERT_TRUE(fs::exists(kProPhoto));
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        VGImageScrollWindowC1::lastWindowPosH_ = VGImageScrollWindowC1::kFirstWindowH;
        VGImageScrollWindowC1::lastWindowPosV_ = VGImageScrollWindowC1::kFirstWindowV;
        app_ = std::make_unique<VG_Application>();
        ASSERT_TRUE(app_->is_ready());
        read_string_by_region_code(1); // English, as run() reads the preferences' language
        VG_Preference* preference = get_preference();
        ASSERT_TRUE(preference);
        preference->size_corrections.clear();
        preference->viewing_surround = 0;
        preference->viewing_border = kDefaultViewingBorder;
    }
    void TearDown() override
    {
        server_.close_all_window();
        pump();
        app_.reset();
    }

    VG_ProofManager& manager() { return *app_->get_manager(); }
    uint32_t displayAt(double x, double y) { return PlatformDisplayServices().display_id_by_point(x, y, 16); }

    std::pair<VGImageScrollWindowC1*, Proof*> open(const std::string& path) { return openProofWindow(manager(), path); }
    void moveCentreTo(VGImageScrollWindowC1* w, Proof* proof, int x, uint32_t expectedDisplay)
    {
        moveWindowCentreTo(w, proof, x, expectedDisplay);
    }
    // The painted width of the image: the run of its centre's colour along the row through it.
    static int paintedWidth(VGImageScrollWindowC1* w)
    {
        w->draw();
        pump();
        ImageViewC1* v = w->get_scroll_view()->get_image_view();
        const QImage port = portPixels(w);
        const QRect area = imageArea(v);
        const int y = area.center().y();
        const QRgb colour = port.pixel(area.center().x(), y);
        int count = 0;
        for (int x = 0; x < port.width(); ++x)
            count += port.pixel(x, y) == colour;
        return count;
    }
    static std::string placard(VGImageScrollWindowC1* w)
    {
        return w->get_scroll_view()->get_scale_text()->get_text().toUTF8();
    }

    WindowServer server_;
    std::unique_ptr<VG_Application> app_;
};

} // namespace

TEST_F(PrintViewingX11, ATenCentimetreImageSpansTenCentimetresOnEitherMonitor)
{
    const uint32_t right = displayAt(1500, 400);
    auto [w, proof] = open(session->withResolution);
    ASSERT_TRUE(w);
    EXPECT_NEAR(proof->image.resolution.x_ppi, 300, 1e-9);
    ASSERT_TRUE(pf::ProcessCommand(kCommandPrintSize) == pf::noErr);
    pump();
    EXPECT_TRUE(w->get_scroll_view()->is_print_size());
    EXPECT_EQ(placard(w), "print size");
    EXPECT_NEAR(paintedWidth(w), 100 * kLeftPerMm, 1.5) << "10 cm at 4 pixels a millimetre";

    // The placard and the size follow the window to the other monitor.
    moveCentreTo(w, proof, 1500, right);
    EXPECT_TRUE(w->get_scroll_view()->is_print_size());
    EXPECT_NEAR(paintedWidth(w), 100 * kRightPerMm, 1.5) << "10 cm at 5 pixels a millimetre";

    // Any other zoom leaves the printed size.
    ASSERT_TRUE(pf::ProcessCommand(kCommandZoom100) == pf::noErr);
    pump();
    EXPECT_FALSE(w->get_scroll_view()->is_print_size());
    EXPECT_EQ(placard(w), "100%");
}

TEST_F(PrintViewingX11, TheMeasuredCorrectionAndTheAssumedResolution)
{
    auto [w, proof] = open(session->without);
    ASSERT_TRUE(w);
    EXPECT_FALSE(proof->image.resolution.from_file());
    manager().show_print_size(proof);
    EXPECT_EQ(placard(w), "print size, 300 ppi assumed");
    EXPECT_NEAR(paintedWidth(w), 100 * kLeftPerMm, 1.5);

    // The user's ruler measured the monitor 10 % larger than it says: 10 cm take 10 % more pixels.
    get_preference()->size_corrections["LEFT"] = 1.1;
    manager().apply_viewing_settings();
    EXPECT_NEAR(paintedWidth(w), 110 * kLeftPerMm, 1.5);
    EXPECT_EQ(placard(w), "print size, 300 ppi assumed");
}

TEST_F(PrintViewingX11, TheViewingModeFillsItsOwnMonitorOnTheSurroundAndEscapeLeavesIt)
{
    const uint32_t right = displayAt(1500, 400);
    auto [w, proof] = open(kCmykImage);
    ASSERT_TRUE(w);
    moveCentreTo(w, proof, 1500, right);
    QWidget* frame = pf::windowFrameWidget(w->get_window_ref());
    const QRect before = frame->geometry();
    const double scaleBefore = w->get_scroll_view()->get_image_view()->get_engine().get_scale();

    const struct {
        const char* what;
        int surround;
        bool paperWhite;
        QRgb want;
    } cases[] = {
        {"mid grey", 0, false, lcmsLabOnDisplay(50, 0, 0, kProPhoto)},
        {"dark grey", 1, false, lcmsLabOnDisplay(kDarkGreyLightness, 0, 0, kProPhoto)},
        {"paper without the simulation: the monitor's white", 2, false, lcmsLabOnDisplay(100, 0, 0, kProPhoto)},
        {"mid grey chosen, paper white simulated: the paper", 0, true,
         [] {
             const cmsCIELab p = lcmsPaper(kFogra);
             return lcmsLabOnDisplay(p.L, p.a, p.b, kProPhoto);
         }()},
    };
    ASSERT_EQ(proof->setting.nodes.size(), 1u);
    ASSERT_EQ(proof->setting.nodes[0].pack.description.toUTF8(), "Veriglow Coated FOGRA39");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        get_preference()->viewing_surround = c.surround;
        get_preference()->viewing_border = 64;
        proof->setting.simulate = c.paperWhite ? kSimulatePaperWhite : kSimulateNone;
        proof->update_link();
        manager().update_proof_window(proof);
        ASSERT_TRUE(pf::ProcessCommand(kCommandViewingMode) == pf::noErr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry() == QRect(1000, 0, 1000, 800); }, 10000))
            << "full screen on its own monitor, not the main one";
        pump();
        EXPECT_TRUE(w->is_viewing_mode());
        EXPECT_EQ(proof->display_id, right);
        w->draw();
        pump();
        const QImage port = portPixels(w);
        ASSERT_EQ(port.size(), QSize(1000, 800)) << "nothing but the image view in the window";
        ImageViewC1* v = w->get_scroll_view()->get_image_view();
        const QRect area = imageArea(v);
        EXPECT_GE(area.left(), 64);
        EXPECT_GE(area.top(), 64);
        EXPECT_TRUE(area.left() == 64 || area.top() == 64) << "the image fits inside the border";
        // The surround all round, corners and the strip next to the image alike.
        for (const QPoint p : {QPoint(0, 0), QPoint(999, 799), QPoint(area.left() - 1, area.center().y()),
                               QPoint(area.center().x(), area.bottom() + 1)})
            EXPECT_TRUE(near(port.pixel(p) & 0xFFFFFF, c.want, 1)) << p.x() << "," << p.y();

        QTest::keyClick(pf::windowContentWidget(w->get_window_ref()), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry() == before; }, 10000)) << "Escape restores the window";
        pump();
        EXPECT_FALSE(w->is_viewing_mode());
        EXPECT_TRUE(w->is_toolbar_shown());
        EXPECT_DOUBLE_EQ(v->get_engine().get_scale(), scaleBefore);
    }
    // The window's own margins: the paper in paper-white simulation, else mid grey on its display.
    manager().show_print_size(proof); // small enough to leave margins
    for (const bool paperWhite : {true, false}) {
        proof->setting.simulate = paperWhite ? kSimulatePaperWhite : kSimulateNone;
        proof->update_link();
        manager().update_proof_window(proof);
        w->draw();
        pump();
        const QRect area = imageArea(w->get_scroll_view()->get_image_view());
        ASSERT_GT(area.left(), 2);
        EXPECT_TRUE(near(portPixels(w).pixel(area.left() - 2, area.center().y()) & 0xFFFFFF,
                         paperWhite ? cases[3].want : cases[0].want, 1))
            << (paperWhite ? "paper white" : "no simulation");
    }
}

// Screenshots to look at (build/print-<palette>-<language>-<what>.png): the window at print size
// with the placard of a file without resolution, and the viewing mode with each surround (which
// no palette may tint), on a light and a dark palette, in English and German.
TEST_F(PrintViewingX11, ScreenshotsOfThePlacardAndEachSurround)
{
    auto [w, proof] = open(session->without);
    ASSERT_TRUE(w);
    QWidget* frame = pf::windowFrameWidget(w->get_window_ref());
    const QPalette original = QApplication::palette();
    const char* surrounds[] = {"mid-grey", "dark-grey", "paper"};
    std::vector<QRgb> surroundColours[3];
    forEachLook([&](const std::string& palette, const std::string& language) {
        const long region = language == "en" ? 1 : 2;
        app_->refresh_menu_by_language();
        manager().show_print_size(proof);
        EXPECT_EQ(placard(w), region == 1 ? "print size, 300 ppi assumed" : "Druckgröße, 300 ppi angenommen");
        // The placard holds its whole text.
        const QFontMetrics metrics(QApplication::font());
        EXPECT_LT(metrics.horizontalAdvance(QString::fromStdString(placard(w))),
                  int(ImageScrollViewC1::kPrintPlacardWidth - ImageScrollViewC1::kTextInset));
        w->draw();
        pump();
        const std::string stem = std::string(VERIGLOW_BINARY_DIR) + "/print-" + palette + "-" + language;
        EXPECT_TRUE(frame->grab().toImage().save(QString::fromStdString(stem + "-placard.png")));
        for (int s = 0; s < 3; ++s) {
            get_preference()->viewing_surround = s;
            manager().set_viewing_mode(proof, true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry() == QRect(0, 0, 1000, 800); }, 10000));
            w->draw();
            pump();
            const QImage shot = frame->grab().toImage();
            EXPECT_TRUE(shot.save(QString::fromStdString(stem + "-viewing-" + surrounds[s] + ".png")));
            surroundColours[s].push_back(shot.pixel(3, 3) & 0xFFFFFF);
            manager().set_viewing_mode(proof, false);
            ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry() != QRect(0, 0, 1000, 800); }, 10000));
        }
    });
    QApplication::setPalette(original);
    read_string_by_region_code(1);
    for (const auto& colours : surroundColours)
        EXPECT_EQ(std::count(colours.begin(), colours.end(), colours.front()), long(colours.size()))
            << "a surround changed with the palette or the language";
}
