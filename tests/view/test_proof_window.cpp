// The proof window: fitting to the screen and cascading, the tool bar and its buttons, the
// simulation toggles and the window's messages, driven through real events.
#include "view_support.h"

#include <QCursor>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <variant>

using namespace vgtest;

namespace {

// The messages a window broadcast, with copies of their payloads.
struct Recorder : dxListener {
    struct Entry {
        int32_t id = -1;
        void* window = nullptr;
        SimulationToggle toggle;
        ProofSample sample;
    };
    std::vector<Entry> seen;
    bool listener_message(int32_t id, void* data) override
    {
        Entry e;
        e.id = id;
        switch (id) {
        case kProofMovedMessage: e.window = data; break;
        case kSimulateWhiteBlackMessage:
        case kSimulateBlackInkMessage:
        case kProofViewMessage: e.toggle = *static_cast<SimulationToggle*>(data); break;
        case kProofSampleMessage: e.sample = *static_cast<ProofSample*>(data); break;
        default: break;
        }
        seen.push_back(e);
        return true;
    }
    // The messages of one id, in order (a finished move may be reported at any time).
    std::vector<Entry> of(int32_t id) const
    {
        std::vector<Entry> out;
        for (const Entry& e : seen)
            if (e.id == id)
                out.push_back(e);
        return out;
    }
};

class ProofWindowTest : public ::testing::Test {
protected:
    WindowServer server;
    ImgResourceMng pictures;
    Recorder recorder;
    VGImageScrollWindowC1* window = nullptr;
    GenericImageHolder image;

    ProofWindowTest()
    {
        VGImageScrollWindowC1::lastWindowPosH_ = VGImageScrollWindowC1::kFirstWindowH;
        VGImageScrollWindowC1::lastWindowPosV_ = VGImageScrollWindowC1::kFirstWindowV;
    }
    ~ProofWindowTest() override
    {
        server.close_all_window();
        pump();
    }
    // A 620 x 400 proof window (its tool bar in one row) at (100, 100) showing a w x h image at
    // 100 %.
    static constexpr int kWidth = 620;
    void make(int w, int h)
    {
        ASSERT_TRUE(pictures.size() || loadPictures(pictures));
        window = newProofWindow(R(100, 100, 500, 100 + kWidth));
        window->set_control_image(pictures);
        window->broadcaster_to(&recorder, 1);
        image = rgbImage(w, h);
        window->get_scroll_view()->set_image(image);
        showActive(window);
        window->draw();
    }
    const ImageViewC1Engine& engine() const { return window->get_scroll_view()->get_image_view()->get_engine(); }
    QRect buttonRect(int32_t message) const
    {
        Rect r = window->get_button(message)->get_local_view_rect();
        return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    void clickButton(int32_t message)
    {
        QPoint c = buttonRect(message).center();
        press(window, c.x(), c.y());
        release(window, c.x(), c.y());
    }
    // The toggle's "on" ring is drawn over the button's left edge.
    bool showsRing(int32_t message) const
    {
        QRect r = buttonRect(message);
        QRgb ring = pixel(window, r.left() + 3, r.top() + 13);
        return qBlue(ring) > 180 && qRed(ring) < 90;
    }
};

} // namespace

TEST_F(ProofWindowTest, FitToScreenChoosesTheZoomAndTheContentSize)
{
    ASSERT_TRUE(loadPictures(pictures));
    const double bigScale = std::min(0.8 * (1280 - 15) / 4000.0, 0.8 * (1024 - 93) / 3000.0);
    const struct {
        int w, h;
        double scale;
        int width, height; // the content; 0: the scaled size plus the bars and the tool bar
        const char* text;
    } cases[] = {
        {1000, 700, 1.0, 1015, 745, "100%"},
        {4000, 3000, bigScale, 0, 0, "25%"},
        // Small images open in small windows (at least 200 x 200), their tool bars in more rows.
        {50, 50, 1.0, 200, 200, "100%"},
        {300, 150, 1.0, 315, 150 + 15 + 2 * 30, "100%"},
        {150, 260, 1.0, 200, 260 + 15 + 3 * 30, "100%"},
        {1100, 300, 1.0, 1115, 345, "100%"},
        {1200, 300, 0.8 * 1265 / 1200, 0, 0, "84%"}, // too wide for 90 % of the screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        VGImageScrollWindowC1::lastWindowPosH_ = VGImageScrollWindowC1::kFirstWindowH;
        VGImageScrollWindowC1::lastWindowPosV_ = VGImageScrollWindowC1::kFirstWindowV;
        auto* w = newProofWindow(R(0, 0, 300, 300));
        w->get_scroll_view()->set_image(rgbImage(c.w, c.h));
        w->fit_to_screen();
        const ImageViewC1Engine& e = w->get_scroll_view()->get_image_view()->get_engine();
        EXPECT_NEAR(e.get_scale(), c.scale, 1e-12);
        const int width = c.width ? c.width : int(e.get_scaled_width()) + 15;
        const int height = c.height ? c.height : int(e.get_scaled_height()) + 45;
        EXPECT_NEAR(e.get_scaled_width(), c.w * c.scale, 1.0);
        EXPECT_NEAR(e.get_scaled_height(), c.h * c.scale, 1.0);
        EXPECT_EQ(w->get_view_rect(), R(52, 50, 52 + height, 50 + width));
        EXPECT_EQ(w->get_scroll_view()->get_scale_text()->get_text().toUTF8(), c.text);
        // The whole image is in view.
        EXPECT_EQ(e.get_visible_width(), e.get_scaled_width());
        EXPECT_EQ(e.get_visible_height(), e.get_scaled_height());
        server.close_window(w);
    }
}

// Each window opens 12 right and 24 below the one before; one that would pass the bottom of
// the screen starts at the top again, one column further right; one that would pass the right
// edge starts at the left.
TEST_F(ProofWindowTest, WindowsCascadeAndWrap)
{
    GenericImageHolder shared = rgbImage(1000, 700); // content 1015 x 745
    std::vector<QPoint> want;
    for (int i = 0; i < 10; ++i)
        want.emplace_back(50 + 12 * i, 52 + 24 * i);
    want.emplace_back(50 + 12 * 10 + 12, 52); // 292 + 745 would pass 1024
    want.emplace_back(50 + 12 * 12, 76);
    for (const QPoint& p : want) {
        auto* w = newProofWindow(R(0, 0, 300, 300));
        w->get_scroll_view()->set_image(shared);
        w->fit_to_screen();
        Rect r = w->get_view_rect();
        EXPECT_EQ(QPoint(r.left, r.top), p);
    }
    VGImageScrollWindowC1::lastWindowPosH_ = 270; // 270 + 1015 would pass 1280
    auto* w = newProofWindow(R(0, 0, 300, 300));
    w->get_scroll_view()->set_image(shared);
    w->fit_to_screen();
    Rect r = w->get_view_rect();
    EXPECT_EQ(QPoint(r.left, r.top), QPoint(50, 100));
    EXPECT_EQ(VGImageScrollWindowC1::lastWindowPosH_, 62);
    EXPECT_EQ(VGImageScrollWindowC1::lastWindowPosV_, 124);
    // Without an image nothing moves.
    auto* empty = newProofWindow(R(10, 10, 310, 310));
    empty->fit_to_screen();
    EXPECT_EQ(empty->get_view_rect(), R(10, 10, 310, 310));
    EXPECT_EQ(VGImageScrollWindowC1::lastWindowPosH_, 62);
}

TEST_F(ProofWindowTest, LayoutOfTheToolBarAndTheView)
{
    make(300, 200);
    EXPECT_EQ(window->get_toolbar()->get_view_rect(), R(0, 0, 30, kWidth));
    EXPECT_EQ(window->get_scroll_view()->get_view_rect(), R(30, 0, 400, kWidth));
    const struct {
        int32_t message;
        int left;
    } buttons[] = {{kZoomInButton, 72},    {kZoomOutButton, 103}, {kZoom100Button, 134}, {kFitButton, 168},
                   {kHandButton, 230},     {kZoomToolButton, 261}, {kWhiteBlackButton, 323}, {kBlackInkButton, 354}};
    for (const auto& b : buttons)
        EXPECT_EQ(window->get_button(b.message)->get_view_rect(), R(1, b.left, 28, b.left + 31)) << b.message;
    // The grey line along the tool bar's bottom row and the lower read-out's.
    const QRgb line = qRgb(156, 156, 156) & 0xFFFFFF;
    for (int x : {0, 30, 59, 65, 200, 499})
        EXPECT_EQ(pixel(window, x, 29), line) << x;
    // The view follows a resize of the window.
    QWidget* frame = pf::windowFrameWidget(window->get_window_ref());
    frame->resize(frame->width() + 100, frame->height() + 50);
    pump();
    EXPECT_EQ(window->get_scroll_view()->get_view_rect(), R(30, 0, 450, kWidth + 100));
    EXPECT_EQ(window->get_toolbar()->get_view_rect(), R(0, 0, 30, kWidth + 100));
    EXPECT_TRUE(sameAsFullDraw(window, window->get_scroll_view()->get_image_view()));
}

TEST_F(ProofWindowTest, HidingTheToolBarMovesTheViewUpAndSilencesTheButtons)
{
    make(600, 450);
    const QPoint zoomIn = buttonRect(kZoomInButton).center();
    sendWindowEvent(window, pf::kEventWindowToolbarSwitchMode);
    EXPECT_FALSE(window->is_toolbar_shown());
    EXPECT_EQ(window->get_scroll_view()->get_view_rect(), R(0, 0, 400, kWidth));
    EXPECT_EQ(window->get_toolbar()->get_view_rect(), R(-30, 0, 0, kWidth));
    for (int32_t m = kZoomInButton; m <= kBlackInkButton; ++m)
        EXPECT_FALSE(window->get_button(m)->is_listen_event()) << m;
    ImageViewC1* iv = window->get_scroll_view()->get_image_view();
    EXPECT_TRUE(showsImageAtOrigin(window, iv, *image)); // the image reaches the window's top
    press(window, zoomIn.x(), zoomIn.y());
    release(window, zoomIn.x(), zoomIn.y());
    EXPECT_EQ(engine().get_scale(), 1.0);
    // A button acts on the events sent to the window even when no point could reach it.
    pf::Event down;
    down.eventClass = pf::kEventClassMouse;
    down.kind = pf::kEventMouseDown;
    Rect g = window->get_view_rect();
    Rect b = window->get_button(kZoomInButton)->get_local_view_rect();
    down.mouseLocation = {g.left + b.left + 5.0, g.top + b.top + 5.0};
    pf::SendEventToWindow(window->get_window_ref(), down);
    EXPECT_EQ(engine().get_scale(), 1.0);

    sendWindowEvent(window, pf::kEventWindowToolbarSwitchMode);
    EXPECT_TRUE(window->is_toolbar_shown());
    EXPECT_EQ(window->get_scroll_view()->get_view_rect(), R(30, 0, 400, kWidth));
    press(window, zoomIn.x(), zoomIn.y());
    release(window, zoomIn.x(), zoomIn.y());
    EXPECT_EQ(engine().get_scale(), 2.0);
}

TEST_F(ProofWindowTest, ToolButtonsZoomAndChooseTheTool)
{
    make(1000, 800);
    ImageScrollViewC1* sv = window->get_scroll_view();
    const double fit = std::min(485 / 1000.0, 355 / 800.0);
    const struct {
        const char* what;
        std::function<void()> act;
        double scale;
        bool drag, zoom; // the tools on, and so the toggles
    } steps[] = {
        {"zoom in", [&] { clickButton(kZoomInButton); }, 2.0, false, false},
        {"zoom out", [&] { clickButton(kZoomOutButton); }, 1.0, false, false},
        {"zoom out again", [&] { clickButton(kZoomOutButton); }, 0.75, false, false},
        {"100 %", [&] { clickButton(kZoom100Button); }, 1.0, false, false},
        {"hand", [&] { clickButton(kHandButton); }, 1.0, true, false},
        {"zoom tool", [&] { clickButton(kZoomToolButton); }, 1.0, false, true},
        {"click with the zoom tool", [&] { press(window, 200, 200); release(window, 200, 200); }, 2.0, false, true},
        {"zoom in turns the zoom tool off", [&] { clickButton(kZoomInButton); }, 3.0, false, false},
        {"hand again", [&] { clickButton(kHandButton); }, 3.0, true, false},
        {"hand off", [&] { clickButton(kHandButton); }, 3.0, false, false},
        {"zoom tool again", [&] { clickButton(kZoomToolButton); }, 3.0, false, true},
        {"hand turns the zoom tool off", [&] { clickButton(kHandButton); }, 3.0, true, false},
        {"fit turns every tool off", [&] { clickButton(kFitButton); }, fit, false, false},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_DOUBLE_EQ(engine().get_scale(), s.scale) << s.what;
        EXPECT_EQ(sv->is_drag_enable(), s.drag) << s.what;
        EXPECT_EQ(sv->is_zoom_enable(), s.zoom) << s.what;
        EXPECT_EQ(window->get_button(kHandButton)->is_toggle(), s.drag) << s.what;
        EXPECT_EQ(window->get_button(kZoomToolButton)->is_toggle(), s.zoom) << s.what;
        EXPECT_EQ(showsRing(kHandButton), s.drag) << s.what;
        EXPECT_EQ(showsRing(kZoomToolButton), s.zoom) << s.what;
    }
}

// The two simulations are never on together; each click says the clicked one's new state.
TEST_F(ProofWindowTest, SimulationTogglesAreExclusiveAndBroadcast)
{
    make(300, 200);
    window->set_simulate_black_ink_toggle(true);
    EXPECT_TRUE(showsRing(kBlackInkButton));
    const struct {
        int32_t click;
        int32_t id;
        bool on;
        bool whiteBlack, blackInk; // the toggles afterwards
    } steps[] = {
        {kWhiteBlackButton, kSimulateWhiteBlackMessage, true, true, false},
        {kWhiteBlackButton, kSimulateWhiteBlackMessage, false, false, false},
        {kBlackInkButton, kSimulateBlackInkMessage, true, false, true},
        {kWhiteBlackButton, kSimulateWhiteBlackMessage, true, true, false},
        {kBlackInkButton, kSimulateBlackInkMessage, true, false, true},
        {kBlackInkButton, kSimulateBlackInkMessage, false, false, false},
    };
    for (const auto& s : steps) {
        recorder.seen.clear();
        clickButton(s.click);
        std::vector<Recorder::Entry> toggles = recorder.of(kSimulateWhiteBlackMessage);
        for (const Recorder::Entry& e : recorder.of(kSimulateBlackInkMessage))
            toggles.push_back(e);
        ASSERT_EQ(toggles.size(), 1u) << s.click;
        const Recorder::Entry& e = toggles[0];
        EXPECT_EQ(e.id, s.id);
        EXPECT_EQ(e.toggle.value_message, s.click);
        EXPECT_EQ(e.toggle.on, s.on);
        EXPECT_EQ(e.toggle.window, window);
        EXPECT_EQ(window->get_button(kWhiteBlackButton)->is_toggle(), s.whiteBlack);
        EXPECT_EQ(window->get_button(kBlackInkButton)->is_toggle(), s.blackInk);
        EXPECT_EQ(showsRing(kWhiteBlackButton), s.whiteBlack);
        EXPECT_EQ(showsRing(kBlackInkButton), s.blackInk);
        EXPECT_EQ(engine().get_scale(), 1.0);
    }
}

// The read-out shows the image pixel under the pointer and is cleared off the image; every
// pointer message goes to the listeners with the window and the image it shows.
TEST_F(ProofWindowTest, CoordinatesFollowThePointerAndClearOffTheImage)
{
    make(300, 200); // the image lies at (152, 107) to (452, 307) in the window
    auto texts = [&] {
        return window->get_h_text()->get_text().toUTF8() + "|" + window->get_v_text()->get_text().toUTF8();
    };
    const struct {
        int x, y;
        bool inside;
        int ix, iy;
        const char* shown;
    } moves[] = {
        {162, 127, true, 10, 20, "H: 10|V: 20"}, {152, 107, true, 0, 0, "H: 0|V: 0"},
        {451, 306, true, 299, 199, "H: 299|V: 199"}, {110, 200, false, 0, 0, "|"},
        {452, 200, false, 0, 0, "|"}, {260, 150, true, 108, 43, "H: 108|V: 43"},
    };
    for (const auto& m : moves) {
        recorder.seen.clear();
        moveTo(window, m.x, m.y);
        EXPECT_EQ(texts(), m.shown) << m.x << "," << m.y;
        const std::vector<Recorder::Entry> samples = recorder.of(kProofSampleMessage);
        ASSERT_FALSE(samples.empty());
        const Recorder::Entry& e = samples.back();
        EXPECT_EQ(e.sample.window, window);
        EXPECT_EQ(e.sample.image, image.get());
        EXPECT_EQ(e.sample.message.inside, m.inside ? 1 : 0);
        EXPECT_EQ(e.sample.message.not_dragging, 1);
        if (m.inside) {
            EXPECT_EQ(e.sample.message.x, m.ix);
            EXPECT_EQ(e.sample.message.y, m.iy);
        }
    }
    // The pointer leaving the window clears the read-out too.
    QCursor::setPos(QPoint(20, 20));
    QEvent leave(QEvent::Leave);
    QGuiApplication::sendEvent(handle(window), &leave);
    pump();
    EXPECT_EQ(texts(), "|");
    ASSERT_FALSE(recorder.of(kProofSampleMessage).empty());
    EXPECT_EQ(recorder.of(kProofSampleMessage).back().sample.message.inside, 0);
    // With the tool bar hidden the listeners still hear of the pointer.
    sendWindowEvent(window, pf::kEventWindowToolbarSwitchMode);
    recorder.seen.clear();
    moveTo(window, 270, 160); // a point Qt has not seen last: it drops a move to that one
    ASSERT_FALSE(recorder.of(kProofSampleMessage).empty());
    EXPECT_EQ(recorder.of(kProofSampleMessage).back().sample.message.inside, 1);
    EXPECT_EQ(texts(), "|");
}

TEST_F(ProofWindowTest, AFinishedMoveIsBroadcastWithTheWindow)
{
    make(300, 200);
    recorder.seen.clear();
    sendWindowEvent(window, pf::kEventWindowDragCompleted);
    ASSERT_FALSE(recorder.of(kProofMovedMessage).empty());
    for (const Recorder::Entry& e : recorder.of(kProofMovedMessage))
        EXPECT_EQ(e.window, static_cast<void*>(window));
    EXPECT_TRUE(recorder.of(kSimulateWhiteBlackMessage).empty());
}

// On a double-density screen a 100 % window is half the image's size in units, the image is
// painted one pixel a device pixel, and the button pictures are enlarged without blurring.
TEST(HiDpi, ProofWindowAtAHundredPercentAndCrispButtons)
{
    WindowServer server;
    ImgResourceMng pictures;
    ASSERT_TRUE(loadPictures(pictures));
    VGImageScrollWindowC1::lastWindowPosH_ = VGImageScrollWindowC1::kFirstWindowH;
    VGImageScrollWindowC1::lastWindowPosV_ = VGImageScrollWindowC1::kFirstWindowV;
    auto* w = newProofWindow(R(0, 0, 300, 300));
    w->set_control_image(pictures);
    GenericImageHolder image = rgbImage(1000, 700);
    w->get_scroll_view()->set_image(image);
    ASSERT_EQ(pf::GetWindowBackingScaleFactor(w->get_window_ref()), 2.0);
    w->fit_to_screen();
    // As wide as the image: the tool bar wraps its last group into a second row.
    const int width = 500 + 15, bar = VGImageScrollWindowC1::toolbar_height_for(width, false);
    EXPECT_EQ(bar, 2 * VGImageScrollWindowC1::kToolBarHeight);
    EXPECT_EQ(w->get_view_rect(), R(52, 50, 52 + 350 + 15 + bar, 50 + width));
    showActive(w);
    w->draw();
    ImageViewC1* iv = w->get_scroll_view()->get_image_view();
    EXPECT_EQ(iv->get_engine().get_scale(), 1.0);
    EXPECT_EQ(iv->get_engine().get_visible_width(), 1000u);
    EXPECT_EQ(imageArea(iv), QRect(((width - 15) * 2 - 1000) / 2, 2 * bar, 1000, 700));
    EXPECT_TRUE(showsImageAtOrigin(w, iv, *image));
    QImage port = portPixels(w);
    for (int32_t m : {kZoomInButton, kHandButton}) {
        Rect b = w->get_button(m)->get_local_view_rect();
        int flat = 0, blocks = 0;
        for (int y = 2 * b.top; y < 2 * b.bottom; y += 2)
            for (int x = 2 * b.left; x < 2 * b.right; x += 2) {
                QRgb p = port.pixel(x, y);
                ++blocks;
                flat += p == port.pixel(x + 1, y) && p == port.pixel(x, y + 1) && p == port.pixel(x + 1, y + 1);
            }
        EXPECT_EQ(flat, blocks) << m;
    }
    server.close_all_window();
    pump();
}

// A narrow window wraps the tool bar's groups of buttons into rows instead of cutting them off:
// every button lies whole inside the window, none on another, the view below the last row.
TEST_F(ProofWindowTest, ANarrowWindowWrapsTheToolBarIntoRows)
{
    make(100, 80);
    const struct {
        int width;
        int rows;
    } cases[] = {{kWidth, 1}, {VGImageScrollWindowC1::kMinToolBarContentWidth, 1}, {515, 2}, {400, 2},
                 {VGImageScrollWindowC1::kMinContentSize, 3}};
    QWidget* frame = pf::windowFrameWidget(window->get_window_ref());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        frame->resize(c.width, frame->height() - window->get_local_view_rect().bottom + 300);
        pump();
        ASSERT_EQ(window->get_local_view_rect().right, c.width);
        const int bar = c.rows * VGImageScrollWindowC1::kToolBarHeight;
        EXPECT_EQ(VGImageScrollWindowC1::toolbar_height_for(c.width, false), bar);
        EXPECT_EQ(window->get_toolbar()->get_view_rect(), R(0, 0, bar, c.width));
        EXPECT_EQ(window->get_scroll_view()->get_view_rect(), R(bar, 0, 300, c.width));
        std::vector<QRect> placed;
        for (int32_t m = kZoomInButton; m <= kSplitButton; ++m) {
            const QRect r = buttonRect(m);
            EXPECT_TRUE(QRect(0, 0, c.width, bar).contains(r)) << m;
            for (const QRect& other : placed)
                EXPECT_FALSE(other.intersects(r)) << m;
            placed.push_back(r);
        }
        // The first row keeps the buttons where a wide window has them.
        EXPECT_EQ(buttonRect(kZoomInButton).topLeft(), QPoint(72, 1));
        // A wrapped button is painted and takes its click.
        const QRect split = buttonRect(kSplitButton);
        recorder.seen.clear();
        clickButton(kSplitButton);
        ASSERT_EQ(recorder.of(kProofViewMessage).size(), 1u);
        EXPECT_EQ(recorder.of(kProofViewMessage)[0].toggle.value_message, kSplitButton);
        window->set_view_toggles(0, false, false);
        EXPECT_NE(pixel(window, split.center().x(), split.center().y()), pixel(window, split.left() - 3, split.top() + 3));
    }
}

// A window made smaller than 200 x 200 of content comes back to that size: its tool bar and
// scroll bars stay whole.
TEST_F(ProofWindowTest, TheWindowKeepsItsMinimumSize)
{
    make(1000, 800);
    QWidget* frame = pf::windowFrameWidget(window->get_window_ref());
    const int extraH = frame->height() - window->get_local_view_rect().bottom;
    frame->resize(120, 90 + extraH);
    pump();
    pump(20);
    const Rect r = window->get_local_view_rect();
    EXPECT_EQ(r.right, VGImageScrollWindowC1::kMinContentSize);
    EXPECT_EQ(r.bottom, VGImageScrollWindowC1::kMinContentSize);
    const Rect bar = window->get_scroll_view()->get_v_bar()->get_local_view_rect();
    EXPECT_LE(bar.right, r.right);
    EXPECT_LE(window->get_scroll_view()->get_h_bar()->get_local_view_rect().bottom, r.bottom);
}

// The square between the two bars shows the window's background, also after a resize that
// moved it over pixels of the image; a bar the image does not need is not there, and its strip
// is background too.
TEST_F(ProofWindowTest, TheCornerAndUnneededBarsShowTheWindowBackground)
{
    make(2000, 1500);
    const QRgb background = QApplication::palette().color(QPalette::Active, QPalette::Window).rgb() & 0xFFFFFF;
    auto solid = [&](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (pixel(window, x, y) != background)
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex
                                                         << pixel(window, x, y);
        return ::testing::AssertionSuccess();
    };
    QWidget* frame = pf::windowFrameWidget(window->get_window_ref());
    ImageScrollViewC1* sv = window->get_scroll_view();
    for (int shrink : {0, 40, 73}) {
        SCOPED_TRACE(shrink);
        frame->resize(frame->width() - shrink, frame->height() - shrink);
        pump();
        const Rect c = window->get_local_view_rect();
        EXPECT_TRUE(sv->get_h_bar()->is_show());
        EXPECT_TRUE(sv->get_v_bar()->is_show());
        EXPECT_TRUE(solid(QRect(c.right - 15, c.bottom - 15, 15, 15)));
    }
    // Images that fit one way or both: only the bars they need.
    const struct {
        int w, h;
        bool h_bar, v_bar;
    } images[] = {{300, 200, false, false}, {2000, 100, true, false}, {100, 1500, false, true}, {2000, 1500, true, true}};
    for (const auto& i : images) {
        SCOPED_TRACE(testing::Message() << i.w << " x " << i.h);
        sv->set_image(rgbImage(i.w, i.h));
        sv->zoom_to_100();
        const Rect c = window->get_local_view_rect();
        const int top = window->get_toolbar()->get_local_view_rect().bottom;
        EXPECT_EQ(sv->get_h_bar()->is_show(), i.h_bar);
        EXPECT_EQ(sv->get_v_bar()->is_show(), i.v_bar);
        if (!i.v_bar)
            EXPECT_TRUE(solid(QRect(c.right - 15, top, 15, c.bottom - 15 - top)));
        if (!i.h_bar)
            EXPECT_TRUE(solid(QRect(int(ImageScrollViewC1::kPlacardWidth), c.bottom - 15, c.right - 15 - 50, 15)));
        EXPECT_TRUE(solid(QRect(c.right - 15, c.bottom - 15, 15, 15)));
    }
}

// With the proof off no overlay is drawn, and no overlay button shows pressed; the proof's
// overlay comes back with the proof. Asking for an overlay while the proof is off turns the
// proof on first.
TEST_F(ProofWindowTest, WithTheProofOffNoOverlayButtonStaysPressed)
{
    make(300, 200);
    window->set_view_toggles(kGamutButton, false, false);
    EXPECT_TRUE(window->get_button(kGamutButton)->is_toggle());
    EXPECT_TRUE(showsRing(kGamutButton));
    window->set_view_toggles(kGamutButton, true, false);
    EXPECT_FALSE(window->get_button(kGamutButton)->is_toggle());
    EXPECT_FALSE(showsRing(kGamutButton));
    EXPECT_TRUE(showsRing(kProofOffButton));
    window->set_view_toggles(kDeltaEButton, true, false);
    EXPECT_FALSE(showsRing(kDeltaEButton));
    EXPECT_EQ(window->get_toolbar()->get_view_rect().bottom, VGImageScrollWindowC1::kToolBarHeight)
        << "no legend of a map that is not drawn";

    recorder.seen.clear();
    clickButton(kInkButton);
    const std::vector<Recorder::Entry> asked = recorder.of(kProofViewMessage);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].toggle.value_message, kProofOffButton);
    EXPECT_FALSE(asked[0].toggle.on);
    EXPECT_EQ(asked[1].toggle.value_message, kInkButton);
    EXPECT_TRUE(asked[1].toggle.on);
    window->set_view_toggles(kInkButton, false, false); // as the document manager answers
    EXPECT_TRUE(showsRing(kInkButton));
    EXPECT_FALSE(showsRing(kProofOffButton));
    // With the proof on, an overlay click asks for that overlay alone.
    recorder.seen.clear();
    clickButton(kGamutButton);
    ASSERT_EQ(recorder.of(kProofViewMessage).size(), 1u);
    EXPECT_EQ(recorder.of(kProofViewMessage)[0].toggle.value_message, kGamutButton);
}

namespace {

// Pumps the event loop until done() holds or two seconds have passed.
template <typename Done>
bool pumpUntil(Done done)
{
    for (int i = 0; i < 200 && !done(); ++i)
        pump(10);
    return done();
}

} // namespace

// An image that arrives while the window is open: the rows there are painted (within a poll),
// the rest is grey with the progress bar along the bottom of the image area and the busy cursor
// up; a failed decode is told once, and then bar and busy cursor are gone.
TEST_F(ProofWindowTest, AnArrivingImageIsPaintedAsItsRowsComeWithProgressUntilItEnds)
{
    make(300, 200);
    const GenericImageHolder whole = image;
    GenericImageHolder live(new GenericImage);
    live->create(whole->get_bitmap_format());
    ImageViewC1* view = window->get_scroll_view()->get_image_view();
    window->get_scroll_view()->set_image(live);
    auto arrival = std::make_shared<ImageArrival>(200);
    int failures = 0;
    std::string told;
    view->set_arrival(arrival, [&](const std::string& message) {
        ++failures;
        told = message;
    });
    EXPECT_TRUE(pf::IsBusyCursorShown());
    const size_t rowBytes = size_t(whole->get_bitmap_format().row_bytes);
    std::memcpy(live->get_bitmap(), whole->get_bitmap(), 120 * rowBytes);
    arrival->publish_rows(120);
    const QRect area = imageArea(view);
    const QRgb grey = qRgb(ImageViewC1Engine::kNotArrivedGrey, ImageViewC1Engine::kNotArrivedGrey,
                           ImageViewC1Engine::kNotArrivedGrey) & 0xFFFFFF;
    auto at = [&](int x, int y) { return portPixels(window).pixel(area.left() + x, area.top() + y) & 0xFFFFFF; };
    // The window showed the whole image before: the first paint of the arrival turns the rows
    // not there yet grey.
    ASSERT_TRUE(pumpUntil([&] { return at(10, 150) == grey; })) << "the arriving image not painted";
    for (int y : {0, 49, 99})
        for (int x : {0, 150, 299})
            EXPECT_EQ(at(x, y), imagePixel(*whole, x, y)) << x << "," << y;
    // The bar: 120 of 200 rows, so three fifths of the width.
    const int bar = area.height() - 1;
    const QRgb blue = qRgb(int(ImageViewC1::kProgressColor.red * 255 + 0.5), int(ImageViewC1::kProgressColor.green * 255 + 0.5),
                           int(ImageViewC1::kProgressColor.blue * 255 + 0.5)) & 0xFFFFFF;
    EXPECT_EQ(at(10, bar), blue);
    EXPECT_EQ(at(175, bar), blue);
    EXPECT_EQ(at(185, bar), grey);

    arrival->fail("damaged strip");
    ASSERT_TRUE(pumpUntil([&] { return failures > 0; }));
    pump(100);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(told, "damaged strip");
    EXPECT_FALSE(pf::IsBusyCursorShown());
    EXPECT_FALSE(view->is_arriving());
    EXPECT_EQ(at(10, bar), grey) << "the bar stayed";
    EXPECT_EQ(at(10, 60), imagePixel(*whole, 10, 60));
}

// Escape while the image decodes cancels the decode and closes the window; once the image is
// whole, Escape does neither.
TEST_F(ProofWindowTest, EscapeCancelsADecodeInProgressAndClosesTheWindow)
{
    make(300, 200);
    auto done = std::make_shared<ImageArrival>(200);
    window->get_scroll_view()->get_image_view()->set_arrival(done);
    done->finish();
    ASSERT_TRUE(pumpUntil([&] { return !window->get_scroll_view()->get_image_view()->is_arriving(); }));
    QTest::keyClick(handle(window), Qt::Key_Escape);
    pump(50);
    ASSERT_TRUE(server.find(window)) << "Escape closed a window whose image was whole";

    auto arriving = std::make_shared<ImageArrival>(200);
    window->get_scroll_view()->get_image_view()->set_arrival(arriving);
    QTest::keyClick(handle(window), Qt::Key_Escape);
    EXPECT_TRUE(arriving->cancelled());
    EXPECT_TRUE(pumpUntil([&] { return !server.find(window); })) << "the window stayed open";
    EXPECT_FALSE(pf::IsBusyCursorShown());
}
