// The colour sampler on the running application: one panel at a time with its menu item off,
// the readings of real proofs (the pointer moved over the image, and the pixels the pointer
// cannot reach told the way the proof window tells them), the stage colours against LittleCMS,
// the last reading kept for copying while the pointer is over the panel, and screenshots.
#include "panels/sample_panel.h"

#include "tests/panels/panel_support.h"
#include "tests/support/tiff_writer.h"

#include <QAccessible>
#include <QClipboard>
#include <QScreen>

#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <optional>

using namespace vgtest;

namespace {

using S = VG_SamplePanel;

class SamplePanel : public PanelTest {
protected:
    S* showSampler() { return showByCommand<S>(kCommandSamplePanel); }
    QLabel* label(S* p, int32_t id) { return controlOf<QLabel>(p, S::kSignature, id); }
    std::string text(S* p, int32_t id)
    {
        QLabel* l = label(p, id);
        return l ? l->text().toStdString() : "(missing)";
    }
    bool shown(S* p, int32_t id)
    {
        QLabel* l = label(p, id);
        return l && !l->isHidden();
    }
    // What the proof window tells about pixel (x, y) of its image.
    void tell(S* panel, Proof* proof, int32_t x, int32_t y, bool inside = true)
    {
        ProofSample sample;
        sample.window = proof->window;
        sample.image = proof->image.image.get();
        sample.message.inside = inside;
        sample.message.x = x;
        sample.message.y = y;
        SampleSignal signal;
        signal.active = true;
        signal.proof = proof;
        signal.sample = &sample;
        panel->listen(signal);
    }
    void addProof(Proof* proof, const fs::path& profile)
    {
        ProfilePack pack;
        ASSERT_TRUE(app_->get_manager()->get_profile_pack_by_location(&pack, FileLocation(refOf(profile)), 0));
        proof->setting.add_profile(pack);
        proof->update_link();
        app_->get_manager()->update_proof_window(proof);
    }
    void chooseSize(S* panel, int item)
    {
        auto* popup = controlOf<QComboBox>(panel, S::kSignature, S::kSizePopup);
        ASSERT_TRUE(choosePopupItem(popup, item - 1));
        ASSERT_EQ(popup->currentIndex(), item - 1);
    }
    // The chart at 100 % through the press profile, the sampler open, the proof the active window.
    struct Sampling {
        VGImageScrollWindowC1* window = nullptr;
        Proof* proof = nullptr;
        S* panel = nullptr;
    };
    Sampling chartThroughPress()
    {
        Sampling on;
        std::tie(on.window, on.proof) = open(kChart);
        if (!on.window)
            return on;
        on.window->zoom_100();
        pump();
        addProof(on.proof, kFogra);
        on.panel = showSampler();
        showActive(on.window);
        return on;
    }
    TempDir files_;
};

// LittleCMS's colour after each profile use of a proof's chain, from the same 8-bit RGB pixel,
// as the panel prints it.
std::vector<std::string> lcmsStages(const Proof& proof, const fs::path& source, const unsigned char rgb[3])
{
    std::vector<cmsHPROFILE> profiles = {cmsOpenProfileFromFile(source.c_str(), "r")};
    std::vector<cmsUInt32Number> intents = {cmsUInt32Number(proof.sequence[0].second.intent)};
    for (std::size_t i = 1; i < proof.sequence.size(); i += 2) {
        const fs::path file = proof.setting.nodes[(i + 1) / 2].pack.description.toUTF8() == "sRGB" ? kSrgb : kFogra;
        profiles.push_back(cmsOpenProfileFromFile(file.c_str(), "r"));
        profiles.push_back(profiles.back());
        intents.push_back(cmsUInt32Number(proof.sequence[i].second.intent));
        intents.push_back(cmsUInt32Number(proof.sequence[i + 1].second.intent));
    }
    cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
    std::vector<std::string> out;
    for (std::size_t n = 1; n <= profiles.size(); ++n) {
        // Odd counts end in the PCS (printed as Lab), even counts on a proof device.
        std::vector<cmsHPROFILE> chain(profiles.begin(), profiles.begin() + long(n));
        std::vector<cmsUInt32Number> ints(intents.begin(), intents.begin() + long(n));
        const bool pcs = n % 2 == 1;
        cmsColorSpaceSignature device = cmsGetColorSpace(chain.back());
        if (pcs) {
            chain.push_back(lab);
            ints.push_back(INTENT_RELATIVE_COLORIMETRIC);
        } else {
            chain.pop_back(); // the device colour: into the profile, not out again
            chain.push_back(profiles[n - 1]);
        }
        std::vector<cmsBool> bpc(chain.size(), FALSE);
        std::vector<cmsFloat64Number> adapt(chain.size(), 1.0);
        const cmsUInt32Number outFormat = pcs ? TYPE_Lab_DBL : device == cmsSigCmykData ? TYPE_CMYK_DBL : TYPE_RGB_DBL;
        cmsHTRANSFORM t = cmsCreateExtendedTransform(nullptr, cmsUInt32Number(chain.size()), chain.data(), bpc.data(),
                                                     ints.data(), adapt.data(), nullptr, 0, TYPE_RGB_8, outFormat,
                                                     cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        double v[4] = {};
        if (t) {
            cmsDoTransform(t, rgb, v, 1);
            cmsDeleteTransform(t);
        }
        char line[96];
        if (pcs)
            std::snprintf(line, sizeof line, "L: %ld a: %ld b: %ld", std::lround(v[0]), std::lround(v[1]), std::lround(v[2]));
        else if (device == cmsSigCmykData)
            std::snprintf(line, sizeof line, "C: %ld M: %ld Y: %ld K: %ld", std::lround(v[0]), std::lround(v[1]),
                          std::lround(v[2]), std::lround(v[3]));
        else
            std::snprintf(line, sizeof line, "R: %ld G: %ld B: %ld", std::lround(v[0] * 255), std::lround(v[1] * 255),
                          std::lround(v[2] * 255));
        out.push_back(line);
    }
    cmsCloseProfile(lab);
    for (std::size_t i = 0; i < profiles.size(); i += (i == 0 ? 1 : 2))
        cmsCloseProfile(profiles[i]);
    return out;
}

// The numbers of two read-outs of one format differ by at most `tolerance` each.
::testing::AssertionResult near(const std::string& got, const std::string& want, int tolerance)
{
    auto numbers = [](const std::string& s) {
        std::vector<long> n;
        std::string letters;
        for (std::size_t i = 0; i < s.size();) {
            if (std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
                std::size_t used = 0;
                n.push_back(std::stol(s.substr(i), &used));
                i += used;
            } else {
                letters.push_back(s[i++]);
            }
        }
        n.push_back(long(std::hash<std::string>()(letters) & 0xFFFF)); // the format itself must agree
        return n;
    };
    const std::vector<long> a = numbers(got), b = numbers(want);
    bool same = a.size() == b.size() && a.back() == b.back();
    for (std::size_t i = 0; same && i + 1 < a.size(); ++i)
        same = std::abs(a[i] - b[i]) <= tolerance;
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "panel \"" << got << "\", LittleCMS \"" << want << "\"";
}

} // namespace

TEST_F(SamplePanel, OneSamplerAtATimeWithItsMenuItemOff)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    EXPECT_TRUE(menuEnabled(kProofMenu, kProofSampleItem));
    S* panel = showSampler();
    ASSERT_TRUE(panel);
    EXPECT_EQ(app_->get_sample_panel(), panel);
    EXPECT_EQ(app_->get_manager()->get_sample_listener(), panel);
    EXPECT_FALSE(menuEnabled(kProofMenu, kProofSampleItem));
    EXPECT_TRUE(menuEnabled(kProofMenu, 1)) << "the sampler leaves the other menus on";
    EXPECT_TRUE(app_->is_ready_open_document());
    EXPECT_TRUE(panel->is_blank()) << "nothing sampled yet";
    EXPECT_EQ(pf::GetWindowTitle(panel->get_window_ref()).toUTF8(), "Colour Sampler");

    // The command again brings the same panel forward.
    sendCommand(*app_, kCommandSamplePanel);
    int samplers = 0;
    for (Window* w : server_.windows())
        samplers += dynamic_cast<S*>(w) != nullptr;
    EXPECT_EQ(samplers, 1);

    pf::windowFrameWidget(panel->get_window_ref())->close(); // the close box
    pump();
    EXPECT_FALSE(openPanel<S>(server_));
    EXPECT_EQ(app_->get_sample_panel(), nullptr);
    EXPECT_EQ(app_->get_manager()->get_sample_listener(), nullptr);
    EXPECT_TRUE(menuEnabled(kProofMenu, kProofSampleItem));
}

TEST_F(SamplePanel, ThePointerOverTheImageShowsEachStageAsLittleCMSComputesIt)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    addProof(proof, kFogra);
    addProof(proof, kSrgb);
    ASSERT_EQ(proof->sequence.size(), 5u);
    S* panel = showSampler();
    ASSERT_TRUE(panel);
    showActive(window);

    // Across the chart's patches and ramps: the pointer at several places of the image area.
    ImageViewC1* view = window->get_scroll_view()->get_image_view();
    const QRect area = imageArea(view);
    const GenericImage& image = *proof->image.image;
    int checked = 0;
    for (const auto& [fx, fy] : {std::pair{0.1, 0.12}, std::pair{0.5, 0.4}, std::pair{0.3, 0.62}, std::pair{0.8, 0.7}}) {
        moveTo(window, area.left() + int(area.width() * fx), area.top() + int(area.height() * fy));
        ASSERT_FALSE(panel->is_blank());
        int x = -1, y = -1;
        ASSERT_EQ(std::sscanf(text(panel, S::kPosition).c_str(), "H: %d V: %d", &x, &y), 2) << text(panel, S::kPosition);
        SCOPED_TRACE(text(panel, S::kPosition));
        const unsigned char* p = image.get_bitmap() + std::size_t(y) * image.format.row_bytes + std::size_t(x) * 4;
        char value[64];
        std::snprintf(value, sizeof value, "R: %d G: %d B: %d", p[0], p[1], p[2]);
        EXPECT_EQ(text(panel, S::kFirstValue), value);
        const std::vector<std::string> want = lcmsStages(*proof, kSrgb, p);
        ASSERT_EQ(want.size(), 5u);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(near(text(panel, S::kFirstValue + 1 + i), want[std::size_t(i)], 2)) << "stage " << i + 1;
        EXPECT_EQ(text(panel, 36), "");
        EXPECT_EQ(text(panel, 37), "");
        ++checked;
    }
    EXPECT_EQ(checked, 4);
    const char* names[] = {"sRGB", "Veriglow Coated FOGRA39", "sRGB", ""};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(text(panel, S::kFirstName + i), names[i]);

    // Off the image (over the tool bar): blank.
    moveTo(window, area.left() + 10, 5);
    EXPECT_TRUE(panel->is_blank());
    for (int32_t id : {int32_t(S::kPosition), 20, 23, 30, 37})
        EXPECT_FALSE(shown(panel, id)) << id;
    EXPECT_TRUE(shown(panel, S::kSizeLabel));
}

// In every simulation mode the last proof profile is read out as the screen renders it
// (absolutely when paper white is simulated), and the value on screen is the pixel the proof
// window painted under the pointer.
TEST_F(SamplePanel, TheValueOnScreenIsThePaintedPixelInEveryMode)
{
    const auto [window, proof, panel] = chartThroughPress();
    ASSERT_TRUE(panel);
    ImageViewC1* view = window->get_scroll_view()->get_image_view();
    const QRect area = imageArea(view);
    std::string lastStage[3];
    for (int32_t mode : {kSimulateNone, kSimulateBlackInk, kSimulatePaperWhite}) {
        SCOPED_TRACE("simulation " + std::to_string(mode));
        proof->setting.simulate = mode;
        proof->update_link();
        app_->get_manager()->update_proof_window(proof);
        pump(50);
        const QImage port = portPixels(window);
        const long ox = view->get_engine().get_view_x(), oy = view->get_engine().get_view_y();
        for (const auto& [fx, fy] : {std::pair{0.2, 0.3}, std::pair{0.55, 0.5}, std::pair{0.8, 0.75}}) {
            moveTo(window, area.left() + int(area.width() * fx), area.top() + int(area.height() * fy));
            ASSERT_FALSE(panel->is_blank());
            int x = -1, y = -1;
            ASSERT_EQ(std::sscanf(text(panel, S::kPosition).c_str(), "H: %d V: %d", &x, &y), 2);
            const QRgb painted = port.pixel(area.left() + int(x - ox), area.top() + int(y - oy));
            char want[64];
            std::snprintf(want, sizeof want, "R: %d G: %d B: %d", qRed(painted), qGreen(painted), qBlue(painted));
            EXPECT_EQ(text(panel, S::kDisplayValue), want) << text(panel, S::kPosition);
            EXPECT_TRUE(shown(panel, S::kDisplayValue));
            if (fx == 0.2)
                lastStage[mode] = text(panel, S::kFirstValue + 3);
            // The analysis lines: ΔE00, the press's gamut, and the ink as the sum of the CMYK step.
            int c = 0, m = 0, yy = 0, k = 0, ink = -1;
            ASSERT_EQ(std::sscanf(text(panel, S::kFirstValue + 2).c_str(), "C: %d M: %d Y: %d K: %d", &c, &m, &yy, &k), 4);
            ASSERT_EQ(std::sscanf(text(panel, S::kInkValue).c_str(), "%d %%", &ink), 1) << text(panel, S::kInkValue);
            EXPECT_EQ(ink, c + m + yy + k);
            double dE = -1;
            EXPECT_EQ(std::sscanf(text(panel, S::kDeltaEValue).c_str(), "%lf", &dE), 1);
            EXPECT_GE(dE, 0);
            const std::string gamut = text(panel, S::kGamutValue);
            EXPECT_TRUE(gamut.rfind("inside (", 0) == 0 || gamut.rfind("outside (", 0) == 0) << gamut;
        }
    }
    // Black ink alone leaves the colorimetry relative; paper white reads the press's paper.
    EXPECT_EQ(lastStage[kSimulateNone], lastStage[kSimulateBlackInk]);
    EXPECT_NE(lastStage[kSimulateNone], lastStage[kSimulatePaperWhite]);
    EXPECT_EQ(text(panel, S::kDisplayLabel), "On screen:");
    EXPECT_EQ(text(panel, S::kInkLabel), "Total ink:");
    moveTo(window, area.left() + 10, 5);
    EXPECT_FALSE(shown(panel, S::kDisplayValue));
}

// The colour a node's well shows: its pixels, all one colour, or none when it shows the empty
// well's picture.
std::optional<QRgb> wellColour(S* panel, int32_t node)
{
    QWidget* well = controlOf<QWidget>(panel, S::kSignature, S::kFirstWell + node);
    const QImage port = portPixels(panel);
    const QRect r = well->geometry();
    const QRgb first = port.pixel(r.topLeft()) & 0xFFFFFF;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((port.pixel(x, y) & 0xFFFFFF) != first)
                return std::nullopt;
    return first;
}

// Each node's well shows the sampled colour as the screen shows it through the chain up to that
// node: the source's well the pixel the window paints with the proof off, the last proof
// profile's the pixel it paints with the proof on, a proof profile between them the pixel a
// chain ending there paints. Off the image the wells are empty.
TEST_F(SamplePanel, TheWellsShowTheSampledColoursAsTheProofPaintsThem)
{
    const auto [window, proof, panel] = chartThroughPress();
    ASSERT_TRUE(panel);
    ImageViewC1* view = window->get_scroll_view()->get_image_view();
    const QRect area = imageArea(view);
    const QPoint points[] = {{area.left() + area.width() / 5, area.top() + area.height() / 3},
                             {area.left() + area.width() / 2, area.top() + area.height() / 2},
                             {area.left() + area.width() * 4 / 5, area.top() + area.height() * 3 / 4}};
    auto painted = [proofWindow = window](const QPoint& at) {
        pump(50);
        return portPixels(proofWindow).pixel(at) & 0xFFFFFF;
    };
    // What the window paints: the proof off, through FOGRA39, through FOGRA39 and sRGB.
    QRgb off[3], fogra[3];
    VG_ProofManager* manager = app_->get_manager();
    for (int i = 0; i < 3; ++i) {
        manager->set_proof_off(proof, true);
        off[i] = painted(points[i]);
        manager->set_proof_off(proof, false);
        fogra[i] = painted(points[i]);
        moveTo(window, points[i].x(), points[i].y());
        ASSERT_FALSE(panel->is_blank());
        EXPECT_EQ(wellColour(panel, 0), off[i]) << i;
        EXPECT_EQ(wellColour(panel, 1), fogra[i]) << i;
        EXPECT_EQ(wellColour(panel, 2), std::nullopt) << "past the chain";
    }
    EXPECT_NE(fogra[0], off[0]) << "the proof changes the colour";
    addProof(proof, kSrgb);
    for (int i = 0; i < 3; ++i) {
        const QRgb both = painted(points[i]);
        moveTo(window, points[i].x(), points[i].y());
        EXPECT_EQ(wellColour(panel, 0), off[i]) << i;
        EXPECT_EQ(wellColour(panel, 1), fogra[i]) << i;
        EXPECT_EQ(wellColour(panel, 2), both) << i;
        EXPECT_EQ(wellColour(panel, 3), std::nullopt);
    }
    moveTo(window, area.left() + 10, 5);
    ASSERT_TRUE(panel->is_blank());
    for (int32_t node = 0; node < S::kNodeCount; ++node)
        EXPECT_EQ(wellColour(panel, node), std::nullopt) << node;
}

// The readings follow the pointer over any proof window: over one that is not the active window
// they read that window's proof.
TEST_F(SamplePanel, ThePointerOverAnInactiveProofWindowIsRead)
{
    auto [chart, chartProof] = open(kChart);
    auto [plasma, plasmaProof] = open(kSourceDir / "tests/view/fixtures/rgb8-plasma-icc.jpg");
    ASSERT_TRUE(chart && plasma);
    S* panel = showSampler();
    ASSERT_TRUE(panel);
    showActive(chart);
    ASSERT_FALSE(plasma->is_window_active());
    const QRect area = imageArea(plasma->get_scroll_view()->get_image_view());
    const GenericImage& image = *plasmaProof->image.image;
    const long ox = plasma->get_scroll_view()->get_image_view()->get_engine().get_view_x();
    for (const QPoint& at : {area.topLeft() + QPoint(3, 4), area.center(), area.bottomRight() - QPoint(2, 2)}) {
        moveTo(plasma, at.x(), at.y());
        ASSERT_FALSE(panel->is_blank());
        int x = -1, y = -1;
        ASSERT_EQ(std::sscanf(text(panel, S::kPosition).c_str(), "H: %d V: %d", &x, &y), 2);
        EXPECT_EQ(x, ox + at.x() - area.left());
        const unsigned char* p = image.get_bitmap() + std::size_t(y) * image.format.row_bytes + std::size_t(x) * 4;
        char value[64];
        std::snprintf(value, sizeof value, "R: %d G: %d B: %d", p[0], p[1], p[2]);
        EXPECT_EQ(text(panel, S::kFirstValue), value);
        EXPECT_EQ(wellColour(panel, 0), portPixels(plasma).pixel(at) & 0xFFFFFF);
    }
    EXPECT_FALSE(plasma->is_window_active());
    EXPECT_EQ(text(panel, S::kFirstName), plasmaProof->setting.nodes[0].pack.description.toUTF8());
}

// The sampler is a tool window (kept above the proofs by the window manager) that opens along
// the right edge of the front proof's display, wholly on it. Run on one screen and on two (the
// proof moved to the second one).
TEST_F(SamplePanel, OpensAsAToolWindowAtTheRightEdgeOfTheFrontProofsDisplay)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QRect last = screens.back()->geometry();
    Rect r = window->get_view_rect();
    const int width = std::min(r.right - r.left, last.width() - 100), height = std::min(r.bottom - r.top, last.height() - 100);
    window->set_view_rect(R(last.top() + 50, last.left() + 40, last.top() + 50 + height, last.left() + 40 + width));
    showActive(window);
    pump();
    S* panel = showSampler();
    ASSERT_TRUE(panel);
    QWidget* frame = pf::windowFrameWidget(panel->get_window_ref());
    EXPECT_EQ(frame->windowType(), Qt::Tool);
    const QRect placed = frame->frameGeometry();
    EXPECT_TRUE(last.contains(placed)) << "on " << last.x() << "," << last.y() << " " << last.width() << "x"
                                       << last.height() << ": " << placed.x() << "," << placed.y() << " "
                                       << placed.width() << "x" << placed.height();
    EXPECT_GE(placed.right(), last.right() - 40) << "along the right edge";
}

TEST_F(SamplePanel, TheLastReadingComesBackOverThePanelToBeSelectedAndCopied)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    S* panel = showSampler();
    ASSERT_TRUE(panel);
    showActive(window);
    const QRect area = imageArea(window->get_scroll_view()->get_image_view());
    moveTo(window, area.left() + area.width() / 2, area.top() + area.height() / 2);
    const std::string value = text(panel, S::kFirstValue), position = text(panel, S::kPosition);
    ASSERT_FALSE(panel->is_blank());
    // The pointer leaves the proof for the panel: the proof blanks it, the panel shows the
    // reading it left with again.
    moveTo(window, area.left() + 10, 5);
    EXPECT_TRUE(panel->is_blank());
    QWidget* frame = pf::windowFrameWidget(panel->get_window_ref());
    QTest::mouseMove(frame->windowHandle(), QPoint(4, frame->height() - 4));
    pump();
    EXPECT_FALSE(panel->is_blank());
    EXPECT_EQ(text(panel, S::kFirstValue), value);
    EXPECT_EQ(text(panel, S::kPosition), position);
    // The values are selectable text: selected with the mouse, copied as text with Ctrl+C.
    QLabel* l = label(panel, S::kFirstValue);
    EXPECT_TRUE(l->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(l->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    const QPoint start = l->mapTo(frame, QPoint(1, l->height() / 2));
    const QPoint end = l->mapTo(frame, QPoint(l->width() - 1, l->height() / 2));
    QTest::mousePress(frame->windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(frame->windowHandle(), end);
    QTest::mouseRelease(frame->windowHandle(), Qt::LeftButton, Qt::NoModifier, end);
    pump();
    EXPECT_EQ(l->selectedText().toStdString(), value);
    QApplication::clipboard()->clear();
    QTest::keyClick(l, Qt::Key_C, Qt::ControlModifier);
    pump();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), value);
    // Closing the proof blanks the panel for good.
    ASSERT_TRUE(server_.close_window(window));
    pump();
    QTest::mouseMove(frame->windowHandle(), QPoint(8, frame->height() - 8));
    pump();
    EXPECT_TRUE(panel->is_blank());
}

TEST_F(SamplePanel, ReadingsOfRgbCmykAndLabFilesAndTheirSampleSizes)
{
    // 6 × 6 RGB, R = 20x + 5, G = 20y + 5, B = 100, with orange at (2, 2) and white at (5, 5).
    std::vector<uint16_t> rgb;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            std::vector<uint16_t> px = {uint16_t(20 * x + 5), uint16_t(20 * y + 5), 100};
            if (x == 2 && y == 2)
                px = {255, 128, 0};
            if (x == 5 && y == 5)
                px = {255, 255, 255};
            rgb.insert(rgb.end(), px.begin(), px.end());
        }
    writeTiff(files_ / "rgb8.tif", 6, 6, PHOTOMETRIC_RGB, 3, 8, rgb);
    writeTiff(files_ / "cmyk16.tif", 2, 1, PHOTOMETRIC_SEPARATED, 4, 16, {32768, 0, 65535, 13107, 327, 328, 1000, 64880});
    writeTiff(files_ / "lab8.tif", 2, 1, PHOTOMETRIC_CIELAB, 3, 8, {255, 0, 0, 128, 20, 236});
    // WhiteIsZero grey: the samples read inverted, 0 black.
    writeTiff(files_ / "gray8.tif", 3, 1, PHOTOMETRIC_MINISWHITE, 1, 8, {255, 0, 127});
    S* panel = showSampler();
    ASSERT_TRUE(panel);

    const struct {
        const char* file;
        int sizeItem; // 1 … 5: 1, 3, 5, 10, 20 px
        int32_t x, y;
        const char* value30; // null: blank
        const char* value31;
        int stages;          // stage controls filled after the value
    } cases[] = {
        {"rgb8.tif", 1, 2, 2, "R: 255 G: 128 B: 0", nullptr, 1},
        // Size 10 at (0, 0): the square from (-5, -5) keeps pixels 0 … 4 of each axis.
        {"rgb8.tif", 4, 0, 0, nullptr, nullptr, 1},
        {"rgb8.tif", 1, 6, 0, nullptr, nullptr, 0}, // one beyond the right edge
        {"rgb8.tif", 1, 5, 5, "R: 255 G: 255 B: 255", "L: 100 a: 0 b: 0", 1}, // the source's white is D50
        {"cmyk16.tif", 1, 0, 0, "C: 50 M: 0 Y: 100 K: 20", nullptr, 1},
        {"cmyk16.tif", 1, 1, 0, "C: 0 M: 1 Y: 2 K: 99", nullptr, 1},
        {"lab8.tif", 1, 0, 0, "", "L: 100 a: 0 b: 0", 0},
        {"lab8.tif", 1, 1, 0, "", "L: 50 a: 20 b: -20", 0},
        {"gray8.tif", 1, 0, 0, "Gray: 0", "L: 0 a: 0 b: 0", 1},
        {"gray8.tif", 1, 1, 0, "Gray: 255", "L: 100 a: 0 b: 0", 1},
        // Gamma 2.2: 128 is Y 0.218, L* 53.8.
        {"gray8.tif", 1, 2, 0, "Gray: 128", "L: 54 a: 0 b: 0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " size item " + std::to_string(c.sizeItem) + " at " + std::to_string(c.x) +
                     "," + std::to_string(c.y));
        auto [window, proof] = open(files_ / c.file);
        ASSERT_TRUE(window);
        chooseSize(panel, c.sizeItem);
        EXPECT_EQ(panel->get_sample_size(), S::kSampleSizes[c.sizeItem - 1]);
        tell(panel, proof, c.x, c.y);
        const bool blank = c.stages == 0 && c.value31 == nullptr;
        EXPECT_EQ(panel->is_blank(), blank);
        if (blank) {
            for (int32_t id = 30; id <= 37; ++id)
                EXPECT_FALSE(shown(panel, id)) << id;
            server_.close_window(window);
            continue;
        }
        char position[32];
        std::snprintf(position, sizeof position, "H: %d V: %d", c.x, c.y);
        EXPECT_EQ(text(panel, S::kPosition), position);
        const bool lab = std::string(c.file) == "lab8.tif";
        if (c.value30) {
            EXPECT_EQ(text(panel, 30), c.value30);
        }
        if (c.value31) {
            EXPECT_EQ(text(panel, 31), c.value31);
        }
        const int firstStage = lab ? 32 : 31;
        for (int32_t id = firstStage; id <= 37; ++id)
            EXPECT_EQ(text(panel, id).empty(), id >= firstStage + c.stages) << id;
        const std::string file = c.file;
        EXPECT_EQ(text(panel, 20), lab                     ? get_string_by_id(2450).toUTF8()
                                   : file == "cmyk16.tif" ? std::string("Veriglow Coated FOGRA39")
                                   : file == "gray8.tif"  ? std::string("Veriglow Gray Gamma 2.2")
                                                          : std::string("sRGB"));
        EXPECT_EQ(text(panel, 21), "");
        server_.close_window(window);
    }
    // The mean of the 5 × 5 corner: R = 20 · 2 + 5, G likewise, B 100, but the orange pixel.
    auto [window, proof] = open(files_ / "rgb8.tif");
    chooseSize(panel, 4);
    tell(panel, proof, 0, 0);
    long sum[3] = {};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            for (int k = 0; k < 3; ++k)
                sum[k] += rgb[std::size_t((y * 6 + x) * 3 + k)];
    char mean[96];
    // Rounded to the nearest, as the screen shows a pixel of that colour.
    std::snprintf(mean, sizeof mean, "R: %ld G: %ld B: %ld", (sum[0] + 12) / 25, (sum[1] + 12) / 25, (sum[2] + 12) / 25);
    EXPECT_EQ(text(panel, 30), mean);
}

TEST_F(SamplePanel, ItsControlsAreReachedAndNamedFromTheKeyboard)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    S* panel = showSampler();
    ASSERT_TRUE(panel);
    tell(panel, proof, 600, 344);
    ASSERT_FALSE(panel->is_blank());
    showActive(panel);
    auto* popup = controlOf<QComboBox>(panel, S::kSignature, S::kSizePopup);
    auto* sizeLabel = label(panel, S::kSizeLabel);
    EXPECT_EQ(sizeLabel->buddy(), popup);
    typeKey(popup, mnemonicKey(sizeLabel->text()), Qt::AltModifier);
    EXPECT_TRUE(popup->hasFocus());
    // Tab walks the pop-up, the position, then each node's name and its two values.
    const int32_t order[] = {S::kPosition, 20, 30, 31, 21, 32, 33};
    for (int32_t id : order) {
        typeKey(popup, Qt::Key_Tab);
        EXPECT_TRUE(label(panel, id)->hasFocus()) << id;
    }
    // The read-outs' names are what they show; the pop-up is labelled by its title.
    QAccessibleInterface* value = QAccessible::queryAccessibleInterface(label(panel, 30));
    EXPECT_EQ(value->text(QAccessible::Name).toStdString(), "R: 128 G: 128 B: 128");
    QAccessibleInterface* pop = QAccessible::queryAccessibleInterface(popup);
    bool labelled = false;
    for (const auto& [other, relation] : pop->relations(QAccessible::Label))
        labelled = labelled || other->object() == sizeLabel;
    EXPECT_TRUE(labelled);
}

TEST_F(SamplePanel, ScreenshotsInBothPalettesAndLanguages)
{
    auto [window, proof] = open(kChart);
    ASSERT_TRUE(window);
    addProof(proof, kFogra);
    addProof(proof, kSrgb);
    screenshotEachLook("sampler", [&, proof = proof]() -> S* {
        if (S* old = openPanel<S>(server_))
            server_.close_window(old);
        S* panel = showSampler();
        if (panel) {
            chooseSize(panel, 2);
            tell(panel, proof, 1148, 680); // paper white
        }
        return panel;
    });
}
