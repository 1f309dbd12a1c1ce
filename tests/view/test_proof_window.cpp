// The proof window: fitting to the screen and cascading, the tool bar and its buttons, the
// simulation toggles and the window's messages, driven through real events.
#include "view_support.h"

#include <QCursor>

#include <cmath>
#include <functional>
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
        case kSimulateBlackInkMessage: e.toggle = *static_cast<SimulationToggle*>(data); break;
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
    // A 500 x 400 proof window at (100, 100) showing a w x h image at 100 %.
    void make(int w, int h)
    {
        ASSERT_TRUE(pictures.size() || loadPictures(pictures));
        window = newProofWindow(R(100, 100, 500, 600));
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
        {50, 50, 1.0, VGImageScrollWindowC1::kMinToolBarContentWidth, 200, "100%"}, // as wide as the tool bar's buttons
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
    EXPECT_EQ(window->get_toolbar()->get_view_rect(), R(0, 0, 30, 500));
    EXPECT_EQ(window->get_scroll_view()->get_view_rect(), R(30, 0, 400, 500));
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
    EXPECT_EQ(window->get_scroll_view()->get_view_rect(), R(30, 0, 450, 600));
    EXPECT_EQ(window->get_toolbar()->get_view_rect(), R(0, 0, 30, 600));
    EXPECT_TRUE(sameAsFullDraw(window, window->get_scroll_view()->get_image_view()));
}

TEST_F(ProofWindowTest, HidingTheToolBarMovesTheViewUpAndSilencesTheButtons)
{
    make(600, 450);
    const QPoint zoomIn = buttonRect(kZoomInButton).center();
    sendWindowEvent(window, pf::kEventWindowToolbarSwitchMode);
    EXPECT_FALSE(window->is_toolbar_shown());
    EXPECT_EQ(window->get_scroll_view()->get_view_rect(), R(0, 0, 400, 500));
    EXPECT_EQ(window->get_toolbar()->get_view_rect(), R(-30, 0, 0, 500));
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
    EXPECT_EQ(window->get_scroll_view()->get_view_rect(), R(30, 0, 400, 500));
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
    make(300, 200); // the image lies at (92, 107) to (392, 307) in the window
    auto texts = [&] {
        return window->get_h_text()->get_text().toUTF8() + "|" + window->get_v_text()->get_text().toUTF8();
    };
    const struct {
        int x, y;
        bool inside;
        int ix, iy;
        const char* shown;
    } moves[] = {
        {102, 127, true, 10, 20, "H: 10|V: 20"}, {92, 107, true, 0, 0, "H: 0|V: 0"},
        {391, 306, true, 299, 199, "H: 299|V: 199"}, {50, 200, false, 0, 0, "|"},
        {392, 200, false, 0, 0, "|"}, {200, 150, true, 108, 43, "H: 108|V: 43"},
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
    moveTo(window, 210, 160); // a point Qt has not seen last: it drops a move to that one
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
    // As wide as the tool bar needs: the image is centred in the wider view.
    const int width = std::max(500 + 15, int(VGImageScrollWindowC1::kMinToolBarContentWidth));
    EXPECT_EQ(w->get_view_rect(), R(52, 50, 52 + 350 + 45, 50 + width));
    showActive(w);
    w->draw();
    ImageViewC1* iv = w->get_scroll_view()->get_image_view();
    EXPECT_EQ(iv->get_engine().get_scale(), 1.0);
    EXPECT_EQ(iv->get_engine().get_visible_width(), 1000u);
    EXPECT_EQ(imageArea(iv), QRect(((width - 15) * 2 - 1000) / 2, 60, 1000, 700));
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
