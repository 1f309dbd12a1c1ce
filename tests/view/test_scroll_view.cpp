// The scrolling and zooming view driven through real events: zoom steps and texts, the tool
// modes of the modifier keys and their cursors, clicks, drags, the wheel and the scroll bars.
#include "view_support.h"

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <functional>
#include <tuple>

using namespace vgtest;

namespace {

// Fixture for one scrolling view in one window. make builds the window, view and image, and points
// window and view at them. A second call to make points them at the new pair, while the first
// window stays open. The destructor closes every window the server holds.
class ScrollViewTest : public ::testing::Test {
protected:
    WindowServer server;
    Window* window = nullptr;
    ImageScrollViewC1* view = nullptr;
    GenericImageHolder image;

    // Closes the windows and pumps the event queue, so that the closing events run while the
    // server and the image are still alive.
    ~ScrollViewTest() override
    {
        server.close_all_window();
        pump();
    }
    // A 400 x 300 window filled by a scrolling view (its image view is 385 x 285) showing a
    // w x h image at 100 %.
    void make(int w, int h, int left = 100)
    {
        // R takes top, left, bottom, right, so this is a 400-wide, 300-high window. With left 100
        // it spans x 100 to 500. A second window made with left 600 therefore sits beside it
        // without overlap.
        window = newWindow(R(100, left, 400, left + 400));
        view = View::create_view<ImageScrollViewC1>();
        // The view is attached to the window before init, in the same order the HiDpi test uses.
        view->enter_to_super(window);
        view->init();
        // Fills the whole window. The 15-pixel bars take the right and bottom edges, which leaves
        // the 385 x 285 image view that the tests' numbers rely on.
        view->set_view_rect(R(0, 0, 300, 400));
        image = rgbImage(w, h);
        view->set_image(image);
        showActive(window);
        // One full draw, so that the port already holds a first paint before any test compares it
        // with sameAsFullDraw.
        window->draw();
    }
    ImageViewC1* imageView() const { return view->get_image_view(); }
    const ImageViewC1Engine& engine() const { return view->get_image_view()->get_engine(); }
    // The source-image pixel under a window point.
    QPoint imagePointAt(int x, int y) const
    {
        // Converts the window point into port coordinates in place. The engine then maps the port
        // point back to the image in long coordinates, and the result is truncated to int.
        imageView()->local_to_port(x, y);
        long ix = x, iy = y;
        engine().port_to_image(&ix, &iy);
        return QPoint(int(ix), int(iy));
    }
    void click(int x, int y)
    {
        press(window, x, y);
        release(window, x, y);
    }
    // The id of the cursor actually on screen, comparable with get_current_cursor. A theme cursor
    // gives its theme id directly. For any other cursor, the name is parsed as a number and
    // offset, so custom cursors come back as the ids they were registered under.
    int32_t cursorShown() const
    {
        pf::CursorState s = pf::GetCurrentCursorState();
        return s.theme >= 0 ? s.theme : std::atoi(s.name.c_str()) - 100;
    }
};

// The rectangle of one part of a bar (arrow, page area or thumb) in the coordinates of the bar's
// top-level window, so its centre can be clicked. The option copies the bar's range, steps and
// position, because the style places the thumb and page areas from them. The horizontal state flag
// is set alongside the orientation field.
QRect barPart(QScrollBar* bar, QStyle::SubControl part)
{
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    QRect r = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
    return QRect(bar->mapTo(bar->window(), r.topLeft()), r.size());
}

// The Qt widget behind the view's bar control. qobject_cast yields null when the widget is not a
// QScrollBar, which is why the bar test asserts both pointers.
QScrollBar* qbar(ScrollBar* bar)
{
    return qobject_cast<QScrollBar*>(pf::controlWidget(bar->get_control()));
}

} // namespace

// get_next_scale returns whether stepping changes the scale and writes the new scale. The table
// shows these rules. On a step, the scale moves to its neighbour (1 in gives 2). Between steps, it
// moves to the nearest step in that direction (0.3 out gives 0.25). Below 0.1, it multiplies or
// divides by 1.3, capped at 0.1 (0.09 × 1.3 = 0.117 gives 0.1, while 0.05 gives 0.065). At or
// above 24, zooming in changes nothing, and 30 out gives 24.
TEST(ScrollViewSteps, NextZoomStepInAndOut)
{
    ImageScrollViewC1 view;
    EXPECT_EQ(view.get_zoom_steps().size(), 32u);
    const struct {
        double current;
        bool in;
        bool changes;
        double next;
    } cases[] = {
        {0.75, true, true, 1},       {1, true, true, 2},          {24, true, false, 0},
        {1, false, true, 0.75},      {0.1, false, true, 0.1 / 1.3}, {0.3, false, true, 0.25},
        {0.05, true, true, 0.065},   {0.09, true, true, 0.1},     {0.077, true, true, 0.1},
        {0.1, true, true, 0.13},     {0.13, false, true, 0.1},    {0.2, true, true, 0.25},
        {2.5, true, true, 3},        {2.5, false, true, 2},       {24, false, true, 23},
        {30, false, true, 24},       {30, true, false, 0},        {0.05, false, true, 0.05 / 1.3},
    };
    for (const auto& c : cases) {
        // next is only compared when a change is expected; without a change it may be left
        // untouched.
        double next = -1;
        EXPECT_EQ(view.get_next_scale(c.current, c.in, &next), c.changes) << c.current << (c.in ? " in" : " out");
        if (c.changes) {
            EXPECT_DOUBLE_EQ(next, c.next) << c.current << (c.in ? " in" : " out");
        }
    }
}

// The text has one decimal below 10 % and whole percents from 10 % up. Rounding picks the form
// from the scale, not from the rounded text: 0.0999 gives "10.0%", not "10%". Also, 0.125 rounds
// up to "13%".
TEST_F(ScrollViewTest, ZoomTextFollowsTheScale)
{
    make(200, 200);
    const struct {
        double scale;
        const char* text;
    } cases[] = {{0.077, "7.7%"}, {0.05, "5.0%"}, {0.0999, "10.0%"}, {0.13, "13%"},
                 {0.125, "13%"},  {1, "100%"},    {2.5, "250%"},     {32, "3200%"}};
    for (const auto& c : cases) {
        view->zoom_to(c.scale);
        EXPECT_DOUBLE_EQ(engine().get_scale(), c.scale);
        EXPECT_EQ(view->get_scale_text()->get_text().toUTF8(), c.text) << c.scale;
    }
    // Zooming in from the last step changes nothing but says the scale again.
    view->zoom_to(24);
    // At 24, the top step, get_next_scale reports no change, yet zoom still rewrites the scale
    // text.
    view->zoom(true);
    EXPECT_EQ(engine().get_scale(), 24.0);
    EXPECT_EQ(view->get_scale_text()->get_text().toUTF8(), "2400%");
    // A view never given a window or image leaves the text empty instead of showing a percentage.
    ImageScrollViewC1 empty;
    empty.show_scale_message();
    EXPECT_TRUE(empty.get_scale_text()->get_text().toUTF8().empty());
}

// The requested rect is 80 wide and 60 high. It grows to 100 x 100 from the same top-left corner
// (10, 20). The 85 x 85 image view gets the vertical bar on its right and the horizontal bar below
// it, from x 50. The scale placard takes the bottom-left 50 x 15, and the text sits inside the
// placard.
TEST_F(ScrollViewTest, ViewRectIsWidenedToTheMinimumAndLaidOut)
{
    make(50, 50);
    view->set_view_rect(R(20, 10, 80, 90)); // 80 x 60
    EXPECT_EQ(view->get_view_rect(), R(20, 10, 120, 110));
    EXPECT_EQ(imageView()->get_view_rect(), R(0, 0, 85, 85));
    EXPECT_EQ(view->get_v_bar()->get_view_rect(), R(0, 85, 85, 100));
    EXPECT_EQ(view->get_h_bar()->get_view_rect(), R(85, 50, 100, 85));
    EXPECT_EQ(view->get_scale_placard()->get_view_rect(), R(85, 0, 100, 50));
    EXPECT_EQ(view->get_scale_text()->get_view_rect(), R(0, 5, 15, 50));
    EXPECT_EQ(qbar(view->get_h_bar())->orientation(), Qt::Horizontal);
    EXPECT_EQ(qbar(view->get_v_bar())->orientation(), Qt::Vertical);
    // The bars are placed in the window, below and right of the image view.
    EXPECT_EQ(qbar(view->get_v_bar())->geometry(), QRect(95, 20, 15, 85));
}

// Tool modes follow the modifier keys and Space; the cursor follows the tool over the image
// and is the arrow elsewhere. A held Space repeats without leaving the hand tool.
TEST_F(ScrollViewTest, KeysChooseTheToolAndItsCursor)
{
    // The 300 x 200 image is centred in 385 x 285: (385 − 300) / 2 and (285 − 200) / 2 both
    // truncate to 42.
    make(300, 200); // the image lies at (42, 42) to (342, 242)
    ImgResourceMng pictures;
    ASSERT_TRUE(loadPictures(pictures));
    CarbonCursorMng cursors;
    // Registers the two zoom cursors under the view's own ids, so that get_current_cursor and
    // cursorShown can be checked against those ids.
    ASSERT_TRUE(cursors.add_cursor(ImageScrollViewC1::kZoomInCursor, pictures.get_image(1010, 2),
                                   pictures.get_image(1010, 3), 6, 7));
    ASSERT_TRUE(cursors.add_cursor(ImageScrollViewC1::kZoomOutCursor, pictures.get_image(1010, 4),
                                   pictures.get_image(1010, 5), 6, 7));
    view->set_cursor_mng(cursors);
    view->set_cursor_zoom_in(ImageScrollViewC1::kZoomInCursor);
    view->set_cursor_zoom_out(ImageScrollViewC1::kZoomOutCursor);
    QWindow* h = handle(window);
    using Mode = ImageScrollViewC1::ToolMode;
    // The steps run in order, and each starts from the state the previous one left. After each
    // action the events are pumped, then the tool mode, the view's cursor and the on-screen cursor
    // are all checked. Off the image, the cursor stays the arrow even while a zoom or hand tool is
    // active.
    const struct {
        const char* what;
        std::function<void()> act;
        uint32_t mode;
        int32_t cursor;
    } steps[] = {
        {"over the image", [&] { moveTo(window, 150, 100); }, Mode::kToolPlain, pf::kThemeCrossCursor},
        {"command down", [&] { QTest::keyPress(h, Qt::Key_Control); }, Mode::kToolZoomIn,
         ImageScrollViewC1::kZoomInCursor},
        {"command up", [&] { QTest::keyRelease(h, Qt::Key_Control, Qt::ControlModifier); }, Mode::kToolPlain,
         pf::kThemeCrossCursor},
        {"control down", [&] { QTest::keyPress(h, Qt::Key_Meta); }, Mode::kToolZoomOut,
         ImageScrollViewC1::kZoomOutCursor},
        {"control up", [&] { QTest::keyRelease(h, Qt::Key_Meta, Qt::MetaModifier); }, Mode::kToolPlain,
         pf::kThemeCrossCursor},
        {"shift alone", [&] { QTest::keyPress(h, Qt::Key_Shift); }, Mode::kToolPlain, pf::kThemeCrossCursor},
        {"shift up", [&] { QTest::keyRelease(h, Qt::Key_Shift, Qt::ShiftModifier); }, Mode::kToolPlain,
         pf::kThemeCrossCursor},
        {"off the image", [&] { moveTo(window, 20, 20); }, Mode::kToolPlain, pf::kThemeArrowCursor},
        {"command down off the image", [&] { QTest::keyPress(h, Qt::Key_Control); }, Mode::kToolZoomIn,
         pf::kThemeArrowCursor},
        {"command up", [&] { QTest::keyRelease(h, Qt::Key_Control, Qt::ControlModifier); }, Mode::kToolPlain,
         pf::kThemeArrowCursor},
        {"space down", [&] { QTest::keyPress(h, Qt::Key_Space); }, Mode::kToolHand, pf::kThemeArrowCursor},
        {"back over the image", [&] { moveTo(window, 150, 100); }, Mode::kToolHand, pf::kThemeOpenHandCursor},
        {"space repeats",
         [&] {
             for (int i = 0; i < 3; ++i) {
                 // Release-then-press pairs flagged as auto-repeat, as a held key produces. The
                 // repeated release must not end the hand tool.
                 QTest::simulateEvent(h, false, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
                 QTest::simulateEvent(h, true, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
             }
             pump();
         },
         Mode::kToolHand, pf::kThemeOpenHandCursor},
        {"press", [&] { press(window, 150, 100); }, Mode::kToolHand, pf::kThemeClosedHandCursor},
        {"release", [&] { release(window, 150, 100); }, Mode::kToolHand, pf::kThemeOpenHandCursor},
        {"space up", [&] { QTest::keyRelease(h, Qt::Key_Space); }, Mode::kToolPlain, pf::kThemeCrossCursor},
    };
    for (const auto& s : steps) {
        s.act();
        pump();
        EXPECT_EQ(view->get_tool_mode(), s.mode) << s.what;
        EXPECT_EQ(view->get_current_cursor(), s.cursor) << s.what;
        EXPECT_EQ(cursorShown(), s.cursor) << s.what;
    }
    // A deactivated window gives the pointer its arrow back.
    moveTo(window, 150, 100);
    ASSERT_EQ(cursorShown(), pf::kThemeCrossCursor);
    sendWindowEvent(window, pf::kEventWindowDeactivated);
    EXPECT_EQ(cursorShown(), pf::kThemeArrowCursor);
}

// A click in the surround of a small image is not over the image area: it neither zooms nor
// drags whatever the tool, while the same click on the image does.
TEST_F(ScrollViewTest, ClickInTheSurroundNeitherZoomsNorDrags)
{
    // 600 is wider than the 385-pixel view, so the image scrolls sideways. 200 is shorter than
    // 285, so it is centred vertically from y 42, and y 20 and 30 fall in the surround above it.
    make(600, 200); // wider than the view: a surround above and below, from y 42
    QWindow* h = handle(window);
    const struct {
        const char* tool;
        std::function<void()> on, off;
    } tools[] = {
        {"command key", [&] { QTest::keyPress(h, Qt::Key_Control); },
         [&] { QTest::keyRelease(h, Qt::Key_Control, Qt::ControlModifier); }},
        {"space", [&] { QTest::keyPress(h, Qt::Key_Space); }, [&] { QTest::keyRelease(h, Qt::Key_Space); }},
        {"hand button", [&] { view->set_drag_enable(true); }, [&] { view->set_drag_enable(false); }},
        {"zoom button", [&] { view->set_zoom_enable(true); }, [&] { view->set_zoom_enable(false); }},
    };
    // Each round starts at origin x 50 and scale 1. zoom_to_100 at the end restores the scale. The
    // origin is reset at the top of every round.
    for (const auto& t : tools) {
        view->get_image_view()->get_engine().set_view_x(50);
        window->draw();
        t.on();
        pump();
        // The press lands in the surround, so no drag may start. The move and release then check
        // that neither the zoom nor the origin changed.
        press(window, 200, 20);
        EXPECT_FALSE(view->is_dragging()) << t.tool;
        moveTo(window, 150, 30);
        release(window, 150, 30);
        EXPECT_EQ(engine().get_scale(), 1.0) << t.tool;
        EXPECT_EQ(engine().get_view_x(), 50) << t.tool;
        EXPECT_EQ(view->get_current_cursor(), pf::kThemeArrowCursor) << t.tool;
        // The same gesture on the image acts.
        press(window, 200, 100);
        QTest::mouseMove(handle(window), windowPoint(window, 150, 110));
        pump();
        release(window, 150, 110);
        // A zoom tool changes the scale and a hand tool changes the origin, so either change shows
        // the tool acted.
        EXPECT_TRUE(engine().get_scale() != 1.0 || engine().get_view_x() != 50) << t.tool;
        t.off();
        pump();
        view->zoom_to_100();
    }
}

TEST_F(ScrollViewTest, ClickZoomBringsThePointToTheMiddle)
{
    make(1000, 800);
    QWindow* h = handle(window);
    // The image pixel under the click is recorded before zooming. That way its new place can be
    // compared with the view's middle, (192, 142) in 385 x 285.
    const QPoint clicked = imagePointAt(200, 150);
    QTest::keyPress(h, Qt::Key_Control);
    click(200, 150);
    QTest::keyRelease(h, Qt::Key_Control, Qt::ControlModifier);
    pump();
    EXPECT_EQ(engine().get_scale(), 2.0);
    EXPECT_EQ(view->get_scale_text()->get_text().toUTF8(), "200%");
    const QPoint middle = imagePointAt(385 / 2, 285 / 2);
    EXPECT_LE(std::abs(middle.x() - clicked.x()), 1);
    EXPECT_LE(std::abs(middle.y() - clicked.y()), 1);
    // The repaint after the zoom must equal a whole new draw at the new scale and origin.
    EXPECT_TRUE(sameAsFullDraw(window, imageView()));
    QTest::keyPress(h, Qt::Key_Meta);
    // Zooming out at the middle, with Meta, steps from 200 % back to 100 %.
    click(192, 142);
    QTest::keyRelease(h, Qt::Key_Meta, Qt::MetaModifier);
    pump();
    EXPECT_EQ(engine().get_scale(), 1.0);
}

TEST_F(ScrollViewTest, CommandZeroFitsAndControlZeroShowsAHundredPercent)
{
    make(1000, 800);
    QWindow* h = handle(window);
    QTest::keyClick(h, Qt::Key_0, Qt::ControlModifier);
    pump();
    // Fit takes the smaller ratio: min(0.385, 0.35625) = 0.35625, shown rounded as "36%".
    EXPECT_DOUBLE_EQ(engine().get_scale(), std::min(385 / 1000.0, 285 / 800.0));
    EXPECT_EQ(view->get_scale_text()->get_text().toUTF8(), "36%");
    // The Control press and release inside the key click must leave the plain tool, not the zoom
    // tool.
    EXPECT_EQ(view->get_tool_mode(), ImageScrollViewC1::kToolPlain);
    QTest::keyClick(h, Qt::Key_0, Qt::MetaModifier);
    pump();
    EXPECT_EQ(engine().get_scale(), 1.0);
    QTest::keyClick(h, Qt::Key_0); // no modifier: nothing
    pump();
    EXPECT_EQ(engine().get_scale(), 1.0);
}

// The wheel scrolls by 48 units a step, Shift or a sideways wheel horizontally; with the
// command key it zooms one step and keeps the image pixel under the pointer.
TEST_F(ScrollViewTest, WheelScrollsAndCommandWheelZoomsAboutThePointer)
{
    // Negative steps scroll down or right by 48 each, and the origin is clamped to the range.
    // Traced: y goes 48, 144, then back to 96. Shift moves x to 48, and three sideways steps bring
    // it to 192. Shift +5 would reach −48 and clamps to 0. −20 would pass the end and clamps to
    // 800 − 285 = 515. +30 returns to 0.
    make(1000, 800);
    const struct {
        int steps;
        Qt::KeyboardModifiers mods;
        Qt::Orientation orientation;
        long x, y;
    } turns[] = {
        {-1, Qt::NoModifier, Qt::Vertical, 0, 48},       {-2, Qt::NoModifier, Qt::Vertical, 0, 144},
        {1, Qt::NoModifier, Qt::Vertical, 0, 96},        {-1, Qt::ShiftModifier, Qt::Vertical, 48, 96},
        {-3, Qt::NoModifier, Qt::Horizontal, 192, 96},   {5, Qt::ShiftModifier, Qt::Vertical, 0, 96},
        {-20, Qt::NoModifier, Qt::Vertical, 0, 800 - 285}, {30, Qt::NoModifier, Qt::Vertical, 0, 0},
    };
    for (const auto& t : turns) {
        wheel(window, 150, 100, t.steps, t.mods, t.orientation);
        EXPECT_EQ(engine().get_view_x(), t.x) << t.steps;
        EXPECT_EQ(engine().get_view_y(), t.y) << t.steps;
        EXPECT_EQ(view->get_h_bar()->get_value(), t.x);
        EXPECT_EQ(view->get_v_bar()->get_value(), t.y);
        // The pixels on screen must be the image at the new origin. Comparing with a full draw
        // also catches a wrongly scrolled or unrepainted strip.
        EXPECT_TRUE(showsImageAtOrigin(window, imageView(), *image)) << t.steps;
        EXPECT_TRUE(sameAsFullDraw(window, imageView())) << t.steps;
    }
    // Away from the edges, so that every zoom can keep the pixel in place.
    wheel(window, 150, 100, -3);
    wheel(window, 150, 100, -6, Qt::ShiftModifier);
    ASSERT_EQ(engine().get_view_x(), 288);
    const QPoint under = imagePointAt(150, 100);
    const struct {
        int steps;
        double scale;
    } zooms[] = {{1, 2.0}, {1, 3.0}, {-2, 1.0}, {-1, 0.75}};
    for (const auto& z : zooms) {
        wheel(window, 150, 100, z.steps, Qt::ControlModifier);
        EXPECT_EQ(engine().get_scale(), z.scale);
        // Within one screen pixel: below 100 % that is more than one image pixel.
        const int slack = z.scale < 1 ? 2 : 1;
        const QPoint now = imagePointAt(150, 100);
        EXPECT_LE(std::abs(now.x() - under.x()), slack) << z.scale;
        EXPECT_LE(std::abs(now.y() - under.y()), slack) << z.scale;
        EXPECT_TRUE(sameAsFullDraw(window, imageView()));
    }
}

// Arrows, pages and the thumb move the origin; what is on the screen afterwards is exactly what
// a whole new draw at that origin paints.
TEST_F(ScrollViewTest, ScrollBarsMoveTheOriginAndRepaintTheUncoveredStrip)
{
    make(1000, 800);
    QScrollBar* v = qbar(view->get_v_bar());
    QScrollBar* hz = qbar(view->get_h_bar());
    ASSERT_TRUE(v && hz);
    // The bar ranges are the image size less the visible size: 515 vertically and 615
    // horizontally. The vertical page step is the visible height.
    EXPECT_EQ(v->maximum(), 800 - 285);
    EXPECT_EQ(hz->maximum(), 1000 - 385);
    EXPECT_EQ(v->pageStep(), 285);
    QWindow* h = handle(window);
    // Clicks the centre of the part. barPart already maps it into window coordinates, which QTest
    // expects on the QWindow.
    auto clickPart = [&](QScrollBar* bar, QStyle::SubControl part) {
        QTest::mouseClick(h, Qt::LeftButton, Qt::NoModifier, barPart(bar, part).center());
        pump();
    };
    const struct {
        const char* what;
        std::function<void()> act;
        long x, y;
    } steps[] = {
        {"down arrow", [&] { clickPart(v, QStyle::SC_ScrollBarAddLine); }, 0, 1},
        {"down arrow again", [&] { clickPart(v, QStyle::SC_ScrollBarAddLine); }, 0, 2},
        {"page down", [&] { clickPart(v, QStyle::SC_ScrollBarAddPage); }, 0, 287},
        {"up arrow", [&] { clickPart(v, QStyle::SC_ScrollBarSubLine); }, 0, 286},
        {"right page", [&] { clickPart(hz, QStyle::SC_ScrollBarAddPage); }, 385, 286},
        {"left arrow", [&] { clickPart(hz, QStyle::SC_ScrollBarSubLine); }, 384, 286},
        {"page up past the top", [&] { clickPart(v, QStyle::SC_ScrollBarSubPage); clickPart(v, QStyle::SC_ScrollBarSubPage); },
         384, 0},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(engine().get_view_x(), s.x) << s.what;
        EXPECT_EQ(engine().get_view_y(), s.y) << s.what;
        EXPECT_EQ(hz->value(), s.x) << s.what;
        EXPECT_EQ(v->value(), s.y) << s.what;
        EXPECT_TRUE(showsImageAtOrigin(window, imageView(), *image)) << s.what;
        EXPECT_TRUE(sameAsFullDraw(window, imageView())) << s.what;
    }
    // The thumb dragged down: the origin is the bar's value.
    QPoint thumb = barPart(v, QStyle::SC_ScrollBarSlider).center();
    QTest::mousePress(h, Qt::LeftButton, Qt::NoModifier, thumb);
    QTest::mouseMove(h, thumb + QPoint(0, 40));
    QTest::mouseRelease(h, Qt::LeftButton, Qt::NoModifier, thumb + QPoint(0, 40));
    pump();
    EXPECT_GT(engine().get_view_y(), 0);
    EXPECT_EQ(engine().get_view_y(), v->value());
    EXPECT_TRUE(showsImageAtOrigin(window, imageView(), *image));
    EXPECT_TRUE(sameAsFullDraw(window, imageView()));
    // Above 100 % an arrow moves by the scale.
    view->zoom_to(3);
    const long y = engine().get_view_y();
    clickPart(v, QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(engine().get_view_y(), y + 3);
    EXPECT_TRUE(sameAsFullDraw(window, imageView()));
}

// A drag with the hand follows the pointer; the scroll bars follow the origin.
TEST_F(ScrollViewTest, HandDragMovesTheImageWithThePointer)
{
    // The origin starts at (300, 300), well inside the 615 x 515 range, so no move on the path is
    // clamped. Each move sets the origin to 300 minus the pointer's offset from the press at (200,
    // 200). For example, (150, 220) gives x 350 and y 280.
    make(1000, 800);
    view->set_drag_enable(true);
    view->get_image_view()->get_engine().set_view_x(300);
    view->get_image_view()->get_engine().set_view_y(300);
    window->draw();
    press(window, 200, 200);
    EXPECT_TRUE(view->is_dragging());
    const QPoint path[] = {{190, 195}, {150, 220}, {160, 160}, {300, 100}};
    for (const QPoint& p : path) {
        QTest::mouseMove(handle(window), windowPoint(window, p.x(), p.y()));
        pump();
        EXPECT_EQ(engine().get_view_x(), 300 - (p.x() - 200));
        EXPECT_EQ(engine().get_view_y(), 300 - (p.y() - 200));
        EXPECT_EQ(view->get_h_bar()->get_value(), engine().get_view_x());
        EXPECT_TRUE(showsImageAtOrigin(window, imageView(), *image));
    }
    release(window, 300, 100);
    EXPECT_FALSE(view->is_dragging());
    EXPECT_TRUE(sameAsFullDraw(window, imageView()));
}

// Every view takes its events through its own window: keys and clicks in one window leave the
// other window's view alone.
TEST_F(ScrollViewTest, TwoWindowsEachTakeTheirOwnEvents)
{
    // make is called twice. The fixture's window and view end up on the second pair, and the
    // destructor closes both windows.
    make(1000, 800);
    Window* first = window;
    ImageScrollViewC1* firstView = view;
    make(1000, 800, 600);
    Window* second = window;
    ImageScrollViewC1* secondView = view;
    bool firstTurn = true;
    // Each turn works one window and checks the other view. In the first turn, the second view is
    // still at 100 %. In the second turn, the first view keeps the 200 % it took in the first
    // turn, which firstTurn tracks.
    for (auto [w, v, other] : {std::tuple{first, firstView, secondView}, std::tuple{second, secondView, firstView}}) {
        showActive(w);
        QTest::keyPress(handle(w), Qt::Key_Control);
        pump();
        EXPECT_EQ(v->get_tool_mode(), ImageScrollViewC1::kToolZoomIn);
        EXPECT_EQ(other->get_tool_mode(), ImageScrollViewC1::kToolPlain);
        press(w, 150, 100);
        release(w, 150, 100);
        QTest::keyRelease(handle(w), Qt::Key_Control, Qt::ControlModifier);
        pump();
        EXPECT_EQ(v->get_image_view()->get_engine().get_scale(), 2.0);
        EXPECT_EQ(other->get_image_view()->get_engine().get_scale(), firstTurn ? 1.0 : 2.0);
        const long y = v->get_image_view()->get_engine().get_view_y();
        wheel(w, 150, 100, -1);
        EXPECT_EQ(v->get_image_view()->get_engine().get_view_y(), y + 48);
        firstTurn = false;
    }
    EXPECT_EQ(firstView->get_image_view()->get_engine().get_scale(), 2.0);
    EXPECT_EQ(secondView->get_image_view()->get_engine().get_scale(), 2.0);
}

// On a double-density screen the engine works in device pixels: the bars count device pixels,
// and a wheel step scrolls 48 units, 96 device pixels.
TEST(HiDpi, ScrollViewCountsDevicePixels)
{
    // Stands alone without the fixture, so it opens and closes its own server and windows. It
    // expects a screen with a backing scale of 2, which the first assert checks.
    WindowServer server;
    Window* window = newWindow(R(100, 100, 400, 500));
    auto* view = View::create_view<ImageScrollViewC1>();
    view->enter_to_super(window);
    view->init();
    view->set_view_rect(R(0, 0, 300, 400));
    GenericImageHolder image = rgbImage(1600, 1200);
    view->set_image(image);
    showActive(window);
    window->draw();
    ASSERT_EQ(view->get_image_view()->get_backing_scale(), 2.0);
    const ImageViewC1Engine& e = view->get_image_view()->get_engine();
    // The visible size is the 385 x 285 view in device pixels: 770 x 570. The bar's range is
    // therefore 1200 − 570 = 630.
    EXPECT_EQ(e.get_visible_width(), 770u);
    EXPECT_EQ(e.get_visible_height(), 570u);
    EXPECT_EQ(view->get_v_bar()->get_max_value(), 1200 - 570);
    EXPECT_TRUE(showsImageAtOrigin(window, view->get_image_view(), *image));
    wheel(window, 150, 100, -1);
    EXPECT_EQ(e.get_view_y(), 96);
    EXPECT_TRUE(showsImageAtOrigin(window, view->get_image_view(), *image));
    EXPECT_TRUE(sameAsFullDraw(window, view->get_image_view()));
    view->set_drag_enable(true);
    press(window, 200, 200);
    QTest::mouseMove(handle(window), windowPoint(window, 190, 195));
    pump();
    release(window, 190, 195);
    // Dragging the pointer 10 left and 5 up moves the origin 20 and 10 device pixels. Since y was
    // already 96, it becomes 106.
    EXPECT_EQ(e.get_view_x(), 20);
    EXPECT_EQ(e.get_view_y(), 106);
    EXPECT_TRUE(sameAsFullDraw(window, view->get_image_view()));
    server.close_all_window();
    pump();
}
