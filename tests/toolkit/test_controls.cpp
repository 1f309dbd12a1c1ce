/*
 * Exercises image buttons, a scroll bar, theme text, a placard and controls loaded from an
 * interface file inside real windows, judging them by the pixels they draw, the states they report
 * and the callbacks they fire. The Controls fixture owns the window server and every picture it
 * makes, and tears them down in that order. makeButton wires a four-picture button to a Clicks
 * counter, and recordPart logs scroll-bar parts into Actions. Each test builds a window, attaches
 * views with enter_to_super, shows it active, then drives it with synthetic presses and moves or
 * Qt events.
 */
#include "gui_support.h"

#include "toolkit/carbon_helpers.h"
#include "toolkit/picture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>

using namespace vgtest;

namespace {

class Controls : public ::testing::Test {
public:
    WindowServer server;
    // Owns the ToolkitImage behind each CGImageRef that solid() hands out, for the whole life of
    // the fixture.
    std::vector<ToolkitImageHolder> keep;
    // Every CGImageRef solid() returned; each is released once in the destructor.
    std::vector<pf::CGImageRef> images;
    // Windows are closed and pending events pumped before the pictures are released, so teardown
    // runs from the views down to the images they were given.
    ~Controls() override
    {
        server.close_all_window();
        pump();
        for (pf::CGImageRef i : images)
            pf::CGImageRelease(i);
    }
    // A picture of one colour; top_half_only leaves the lower half transparent.
    pf::CGImageRef solid(QRgb c, bool topHalfOnly = false)
    {
        auto* img = new ToolkitImage();
        ToolkitImageFormat f;
        // A 20 by 20 RGBA bitmap with one byte per channel, so a row is 20 * 4 = 80 bytes, which
        // row_bytes must match.
        f.width = f.height = 20;
        f.color_mode = ToolkitImageFormat::modeRGB;
        f.channel_count = 4;
        f.bytes_per_channel = 1;
        f.bytes_per_pixel = 4;
        f.row_bytes = 80;
        img->create(f);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                // The pixel at (x, y) starts at y * 80 + x * 4; for example (3, 2) starts at byte
                // 172.
                unsigned char* p = img->get_bitmap() + y * 80 + x * 4;
                // With topHalfOnly, rows 0 to 9 are painted and rows 10 to 19 stay off.
                bool on = !topHalfOnly || y < 10;
                p[0] = on ? qRed(c) : 0;
                p[1] = on ? qGreen(c) : 0;
                p[2] = on ? qBlue(c) : 0;
                // Off pixels get zero colour as well as zero alpha, which keeps them valid under
                // the premultiplied alpha requested below.
                p[3] = on ? 255 : 0;
            }
        keep.emplace_back(img);
        // Premultiplied alpha last matches the R, G, B, A byte order written above.
        pf::CGImageRef r = get_CGImageRef_by_gimage(*img, pf::kCGImageAlphaPremultipliedLast);
        images.push_back(r);
        return r;
    }
};

// Shared between a test and countClick through the void pointer given to set_click_callback.
struct Clicks {
    int count = 0;
};

void countClick(ImageButton*, void* data)
{
    ++static_cast<Clicks*>(data)->count;
}

ImageButton* makeButton(Window* w, Controls* t, Clicks* clicks, ImageButton::CommandSignal signal)
{
    auto* b = View::create_view<ImageButton>();
    b->enter_to_super(w);
    // R takes top, left, bottom, right, as the probe's rectangle at the end of the file shows, so
    // the button covers x and y from 10 up to but not including 50.
    b->set_view_rect(R(10, 10, 50, 50));
    b->init();
    b->set_command_signal(signal);
    b->set_click_callback(&countClick, clicks);
    // The pictures the tests read back: red normal, green with the pointer over, blue pressed and
    // gray inactive.
    b->set_button_image(t->solid(0xFF0000), t->solid(0x00FF00), t->solid(0x0000FF), t->solid(0x808080));
    return b;
}

struct Actions {
    std::vector<int> parts;
};

// Appends each part code in the order the bar reports it, so a test can compare the whole
// sequence.
void recordPart(ScrollBar::ControlPartT part, ScrollBar*, void* data)
{
    static_cast<Actions*>(data)->parts.push_back(part);
}

} // namespace

// A kMouseDown button counts its click on the press itself; dragging out returns it to normal, and
// releasing outside adds nothing.
TEST_F(Controls, MouseDownButtonActsOnceOnPress)
{
    Clicks clicks;
    Window* w = newWindow(R(100, 100, 200, 300));
    ImageButton* b = makeButton(w, this, &clicks, ImageButton::kMouseDown);
    showActive(w);
    EXPECT_EQ(pixel(w, 30, 30), 0xFF0000u); // normal
    moveTo(w, 30, 30);
    EXPECT_EQ(b->get_state(), ImageButton::kOver);
    EXPECT_EQ(pixel(w, 30, 30), 0x00FF00u);
    press(w, 30, 30);
    EXPECT_EQ(clicks.count, 1);
    EXPECT_EQ(b->get_state(), ImageButton::kPressed);
    EXPECT_EQ(pixel(w, 30, 30), 0x0000FFu);
    moveTo(w, 120, 80); // dragged out
    EXPECT_EQ(b->get_state(), ImageButton::kNormal);
    release(w, 120, 80);
    EXPECT_EQ(clicks.count, 1);
    EXPECT_EQ(pixel(w, 30, 30), 0xFF0000u);
}

// A kMouseUp button counts only a release inside after its own press, and while tracking it shows
// the pressed picture only when the pointer is inside.
TEST_F(Controls, MouseUpButtonActsOnceOnReleaseInside)
{
    Clicks clicks;
    Window* w = newWindow(R(100, 100, 200, 300));
    ImageButton* b = makeButton(w, this, &clicks, ImageButton::kMouseUp);
    showActive(w);
    press(w, 20, 20);
    EXPECT_EQ(clicks.count, 0);
    moveTo(w, 100, 80); // out
    EXPECT_EQ(pixel(w, 30, 30), 0xFF0000u);
    moveTo(w, 45, 45); // back in
    EXPECT_EQ(pixel(w, 30, 30), 0x0000FFu);
    release(w, 45, 45);
    EXPECT_EQ(clicks.count, 1);
    // The pointer is still on the button after the release, so it settles in the over state rather
    // than normal.
    EXPECT_EQ(b->get_state(), ImageButton::kOver);
    EXPECT_FALSE(b->is_tracking());
    // A release without a press of its own does nothing.
    release(w, 45, 45);
    EXPECT_EQ(clicks.count, 1);
    // Right and bottom edges are outside.
    press(w, 50, 30);
    release(w, 50, 30);
    EXPECT_EQ(clicks.count, 1);
}

// Only the third and fourth toggle pictures are given; they are painted in the top half only, so
// the plain button picture shows through the lower half.
TEST_F(Controls, ToggleFlipsAndShowsTheOnOverlayOnly)
{
    Clicks clicks;
    Window* w = newWindow(R(100, 100, 200, 300));
    ImageButton* b = makeButton(w, this, &clicks, ImageButton::kMouseUp);
    b->set_toggle_enable(true);
    b->set_toggle_image(nullptr, nullptr, solid(0xFFFF00, true), solid(0x00FFFF, true));
    showActive(w);
    press(w, 30, 30);
    release(w, 30, 30);
    EXPECT_TRUE(b->is_toggle());
    // After the first click the toggle is on, and its yellow overlay covers rows 10 to 19 of the
    // button.
    EXPECT_EQ(pixel(w, 30, 15), 0xFFFF00u); // overlay, upper half
    // Row 45 lies in the overlay's transparent half, so the green over picture underneath shows.
    EXPECT_EQ(pixel(w, 30, 45), 0x00FF00u); // pointer over, not covered
    press(w, 30, 30);
    release(w, 30, 30);
    EXPECT_FALSE(b->is_toggle());
    // Toggled off, the overlay is gone and the upper half shows the over picture too.
    EXPECT_EQ(pixel(w, 30, 15), 0x00FF00u);
    EXPECT_EQ(clicks.count, 2);
}

// Shows another window active so that w turns inactive; the button, already toggled on, must then
// draw its gray and cyan inactive pictures and refuse a press.
TEST_F(Controls, InactiveWindowShowsInactivePictureAndIgnoresClicks)
{
    Clicks clicks;
    Window* w = newWindow(R(100, 100, 200, 300));
    ImageButton* b = makeButton(w, this, &clicks, ImageButton::kMouseDown);
    b->set_toggle_enable(true);
    b->set_toggle(true);
    b->set_toggle_image(nullptr, nullptr, solid(0xFFFF00, true), solid(0x00FFFF, true));
    Window* other = newWindow(R(300, 400, 400, 600));
    showActive(w);
    showActive(other); // w is now inactive
    ASSERT_FALSE(w->is_window_active());
    // Redraws explicitly so the pixels reflect the inactive state before they are read.
    w->draw();
    EXPECT_EQ(pixel(w, 30, 45), 0x808080u);
    EXPECT_EQ(pixel(w, 30, 15), 0x00FFFFu); // the inactive "on" overlay
    pf::Event e;
    e.eventClass = pf::kEventClassMouse;
    e.kind = pf::kEventMouseDown;
    pf::Rect g = w->get_view_rect();
    // The event carries a global position: the window's rectangle origin plus 30 on each axis,
    // over the button's centre.
    e.mouseLocation = {g.left + 30.0, g.top + 30.0};
    EXPECT_EQ(w->handle_event(nullptr, &e), pf::eventNotHandledErr);
    EXPECT_EQ(clicks.count, 0);
}

TEST_F(Controls, ScrollBarPartsReachTheActionCallback)
{
    Actions actions;
    Window* w = newWindow(R(100, 100, 200, 400));
    auto* bar = View::create_view<ScrollBar>();
    bar->enter_to_super(w);
    // Sixteen pixels tall and 300 wide, from which the bar takes a horizontal orientation.
    bar->set_view_rect(R(80, 0, 96, 300));
    bar->create();
    ASSERT_NE(bar->get_control(), nullptr);
    EXPECT_TRUE(bar->owns_control());
    bar->set_action_callback(&recordPart, &actions);
    // The test expects a range of 0 to 300 from these arguments, that is 400 minus 100 at the top.
    bar->set_bar_ratio(100, 0, 400);
    EXPECT_EQ(bar->get_max_value(), 300);
    EXPECT_EQ(bar->get_min_value(), 0);
    showActive(w);
    auto* qbar = qobject_cast<QScrollBar*>(pf::controlWidget(bar->get_control()));
    ASSERT_NE(qbar, nullptr);
    EXPECT_EQ(qbar->orientation(), Qt::Horizontal);
    // Four actions go through the Qt slider directly; step add, step sub, page sub and page add
    // come back as 21, 20, 22 and 23, and the thumb move as 129.
    qbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    qbar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    qbar->triggerAction(QAbstractSlider::SliderPageStepSub);
    qbar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    qbar->setSliderPosition(120); // a thumb drag
    EXPECT_EQ(actions.parts, (std::vector<int>{21, 20, 22, 23, 129}));
    EXPECT_EQ(bar->get_value(), 120); // arrows and pages move only by what the callback does
    // A real click in the trough right of the thumb: page down.
    actions.parts.clear();
    // Point (280, 88) sits midway through the bar's 80 to 96 rows and right of a thumb held at 120
    // of 300; contentOffset turns content coordinates into those of the native window.
    QTest::mouseClick(handle(w), Qt::LeftButton, Qt::NoModifier, QPoint(280, 88) + contentOffset(w));
    pump();
    ASSERT_FALSE(actions.parts.empty());
    EXPECT_EQ(actions.parts.front(), 23);
}

TEST_F(Controls, ThemeTextInInactiveWindowIsMidGray)
{
    Window* w = newWindow(R(100, 100, 200, 400));
    auto* text = View::create_view<ThemeTextBox>();
    text->enter_to_super(w);
    text->set_view_rect(R(10, 10, 60, 290));
    text->set_text(UniString::fromUTF8("WWWW MMMM ####"));
    showActive(w);
    // Scans the text box's area, rows 10 to 59 and columns 10 to 289, and returns the lowest
    // channel value seen, so one black stroke gives a value near 0.
    auto darkest = [&] {
        int d = 255;
        for (int y = 10; y < 60; ++y)
            for (int x = 10; x < 290; ++x) {
                QRgb p = pixel(w, x, y);
                d = std::min(d, std::min(qRed(p), std::min(qGreen(p), qBlue(p))));
            }
        return d;
    };
    EXPECT_LT(darkest(), 60); // black text while active
    pf::Event deactivate;
    deactivate.eventClass = pf::kEventClassWindow;
    deactivate.kind = pf::kEventWindowDeactivated;
    // The theme background is set and the deactivate event handed straight to the window's
    // listener, instead of showing another window.
    pf::SetThemeWindowBackground(w->get_window_ref(), 1, true);
    w->listener_carbon_event(nullptr, &deactivate);
    EXPECT_EQ(text->get_draw_state(), pf::kThemeStateInactive);
    int d = darkest();
    EXPECT_GE(d, 120);
    // An inactive draw state must turn the strokes into a gray between 120 and 136.
    EXPECT_LE(d, 136); // mid-gray strokes
}

TEST_F(Controls, PlacardDrawsAFramedPanel)
{
    Window* w = newWindow(R(100, 100, 200, 300));
    pf::SetThemeWindowBackground(w->get_window_ref(), 1, true);
    auto* placard = View::create_view<ThemePlacard>();
    placard->enter_to_super(w);
    placard->set_view_rect(R(10, 10, 40, 110));
    showActive(w);
    // Sampled outside the placard, which covers rows 10 to 39 and columns 10 to 109.
    QRgb background = pixel(w, 150, 80);
    QRgb inside = pixel(w, 60, 25);
    bool frameDiffers = false;
    // Scans the top row and bottom row of the placard; any pixel there differing from the interior
    // shows that a frame was drawn.
    for (int x = 10; x < 110; ++x)
        frameDiffers |= pixel(w, x, 10) != inside || pixel(w, x, 39) != inside;
    EXPECT_TRUE(frameDiffers);
    EXPECT_EQ(pixel(w, 150, 80), background);
}

namespace {

// Counts each event that reaches handle_event_self and reports it unhandled, so the test sees
// whether dispatch got that far.
struct ProbeControl : Control {
    int seen = 0;
    OSStatus handle_event_self(EventHandlerCallRef, EventRef) override
    {
        ++seen;
        return pf::eventNotHandledErr;
    }
};

// One entry per command event: its command id and the control the event names.
struct CommandLog {
    std::vector<std::pair<uint32_t, pf::ControlRef>> commands;
};

} // namespace

TEST_F(Controls, InterfaceFileControlsFoundByNameAndCommandIds)
{
    pf::NibRef nib = nullptr;
    ASSERT_EQ(pf::CreateNibReference(VERIGLOW_SOURCE_DIR "/tests/toolkit/fixtures/interface", &nib), pf::noErr);
    pf::WindowRef ref = nullptr;
    ASSERT_EQ(pf::CreateWindowFromNib(nib, UniString::fromUTF8("demo"), &ref), pf::noErr);
    // Asking for a window name the file lacks must fail.
    EXPECT_NE(pf::CreateWindowFromNib(nib, UniString::fromUTF8("missing"), &ref), pf::noErr);
    Window* w = View::create_view<Window>();
    w->set(ref);
    CommandLog log;
    // Command-process events are routed to the window's callback, which logs them and returns
    // unhandled so that normal handling still runs.
    w->add_event(pf::kEventClassCommand, pf::kEventCommandProcess);
    w->set_event_callback(
        [](EventHandlerCallRef, EventRef e, void* d) {
            uint32_t cmd = 0;
            if (get_event_command(cmd, e))
                static_cast<CommandLog*>(d)->commands.emplace_back(cmd, event_get_control(e));
            return pf::eventNotHandledErr;
        },
        &log);
    showActive(w);
    // Every control looked up below uses this signature together with a numeric id.
    const uint32_t DEMO = pf::fourCC("DEMO");

    // No control in the file has id 99, so the lookup yields null.
    EXPECT_EQ(get_control_by_id(ref, DEMO, 99), nullptr);
    pf::ControlRef label = get_control_by_id(ref, DEMO, 4);
    ASSERT_NE(label, nullptr);
    // A non-ASCII character checks that the text survives the UTF-8 round trip through the
    // platform control.
    EXPECT_TRUE(set_statictext_string_by_id(ref, DEMO, 4, UniString::fromUTF8("Intent: é")));
    UniString got;
    EXPECT_TRUE(get_edit_text_by(got, label));
    EXPECT_EQ(got.toUTF8(), "Intent: é");
    // Setting text by an id the file lacks fails.
    EXPECT_FALSE(set_statictext_string_by_id(ref, DEMO, 77, got));

    pf::ControlRef edit = get_control_by_id(ref, DEMO, 5);
    EXPECT_TRUE(set_edit_text_by(edit, UniString()));
    // Primed with "x", so an empty result proves get_edit_text_by overwrote it.
    got = UniString::fromUTF8("x");
    EXPECT_TRUE(get_edit_text_by(got, edit));
    EXPECT_TRUE(got.empty());

    pf::ControlRef popup = get_control_by_id(ref, DEMO, 2);
    pf::MenuRef menu = get_menu_pupup_button(popup);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(pf::CountMenuItems(menu), 5);
    auto* combo = qobject_cast<QComboBox*>(pf::controlWidget(popup));
    // The third of the five items is a separator and has no text.
    EXPECT_TRUE(combo->itemText(2).isEmpty()); // "-" became a separator
    // Item number 4 selects "Saturation", and the control's value becomes that same 4.
    EXPECT_TRUE(set_popup_button_item_number(popup, 4));
    EXPECT_EQ(combo->currentText(), QStringLiteral("Saturation"));
    EXPECT_EQ(pf::GetControl32BitValue(popup), 4);
    EXPECT_TRUE(clear_menu_item(menu));
    EXPECT_EQ(pf::CountMenuItems(menu), 0);
    // Clearing a menu that is already empty still reports success.
    EXPECT_TRUE(clear_menu_item(menu)); // nothing to clear
    EXPECT_TRUE(append_menu_item(menu, UniString::fromUTF8("sRGB")));
    // A "-" appended later is still counted as an item.
    EXPECT_TRUE(append_menu_item(menu, UniString::fromUTF8("-")));
    EXPECT_EQ(pf::CountMenuItems(menu), 2);

    // A check box sends its command with itself as the control, to its window first.
    pf::ControlRef check = get_control_by_id(ref, DEMO, 3);
    QWidget* box = pf::controlWidget(check);
    // Clicks 8 pixels in from the check box's left edge at half its height, mapped into its
    // top-level window's coordinates.
    QTest::mouseClick(box->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      box->mapTo(box->window(), QPoint(8, box->height() / 2)));
    pump();
    // Exactly one command must arrive from the single click.
    ASSERT_EQ(log.commands.size(), 1u);
    EXPECT_EQ(log.commands[0].first, pf::fourCC("bpc "));
    EXPECT_EQ(log.commands[0].second, check);
    EXPECT_EQ(pf::GetControl32BitValue(check), 1);

    // A control view adopting a control of the file; it ignores events while the control is
    // disabled, hidden or inactive.
    auto* probe = View::create_view<ProbeControl>();
    probe->enter_to_super(w);
    // Adopts control 6 from the file instead of creating one, so the view does not own it and
    // takes its position from the file.
    ASSERT_TRUE(probe->use_control_by_id(DEMO, 6));
    EXPECT_FALSE(probe->owns_control());
    EXPECT_EQ(probe->get_view_rect().left, 270); // where the file placed it
    EXPECT_EQ(probe->get_view_rect().top, 140);
    pf::Event e;
    e.eventClass = pf::kEventClassKeyboard;
    e.kind = pf::kEventRawKeyDown;
    probe->handle_event(nullptr, &e);
    EXPECT_EQ(probe->seen, 1);
    // Each of disabled, hidden and inactive is tried alone, with the previous state undone first,
    // so each must block the event on its own.
    probe->disable();
    probe->handle_event(nullptr, &e);
    probe->enable();
    probe->hide();
    probe->handle_event(nullptr, &e);
    probe->show();
    probe->deactive();
    probe->handle_event(nullptr, &e);
    EXPECT_EQ(probe->seen, 1);
    probe->active();
    // Reactivating leaves the control enabled, and the next event reaches the handler again.
    EXPECT_TRUE(probe->is_enable());
    probe->handle_event(nullptr, &e);
    EXPECT_EQ(probe->seen, 2);
    probe->set_text(UniString::fromUTF8("Done"));
    EXPECT_EQ(probe->get_text().toUTF8(), "Done");
    // Its rectangle is kept by the platform control.
    probe->set_view_rect(R(150, 200, 178, 300));
    // Left 200 and top 150 from R(150, 200, ...) confirm R's order: top, then left.
    EXPECT_EQ(probe->get_view_rect().left, 200);
    EXPECT_EQ(probe->get_view_rect().top, 150);
    pf::DisposeNibReference(nib);
}
