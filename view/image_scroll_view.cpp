/*
 * Puts an image view, two scroll bars and a placard with the zoom scale into one view, lays them
 * out, and keeps the bars and placard in step with the engine's scale and view origin. Window
 * events reach handle_event_self, whose handlers change the engine and then go through
 * scroll_draw_view or redraw_after_zoom; these redraw, reset the bars and placard, and call the
 * view-changed callback, which stays silent while follow copies another view. bare_ hides bars and
 * placard. print_size_ shows a caller's placard text until the next zoom. init needs the view to
 * be in a window already, since it registers the events with that window.
 */
#include "view/image_scroll_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vemora::nsp_Carbon {

using namespace platform;

namespace {

// Ascending scales: nine steps up to 100 %, then every whole scale from 2 to 24. The order
// matters, since get_next_scale searches the list with lower_bound.
std::vector<double> make_zoom_steps()
{
    std::vector<double> steps = {0.1, 0.13, 0.18, 0.25, 0.38, 0.5, 0.63, 0.75, 1};
    for (int i = 2; i <= 24; ++i)
        steps.push_back(i);
    return steps;
}

} // namespace

// The scale text is a child of the placard, so its rectangle is in the placard's coordinates. Both
// bars pass this view as callback data, which st_scroll_action casts back.
ImageScrollViewC1::ImageScrollViewC1() : zoom_steps_(make_zoom_steps())
{
    image_view_ = create_view<ImageViewC1>();
    image_view_->enter_to_super(this);
    h_bar_ = create_view<ScrollBar>();
    h_bar_->enter_to_super(this);
    v_bar_ = create_view<ScrollBar>();
    v_bar_->enter_to_super(this);
    scale_placard_ = create_view<ThemePlacard>();
    scale_placard_->enter_to_super(this);
    scale_text_ = create_view<ThemeTextBox>();
    scale_text_->enter_to_super(scale_placard_);
    scale_text_->set_font(1);
    scale_text_->set_draw_order(1);
    h_bar_->set_action_callback(&ImageScrollViewC1::st_scroll_action, this);
    v_bar_->set_action_callback(&ImageScrollViewC1::st_scroll_action, this);
}

void ImageScrollViewC1::init()
{
    // The bars are made where they belong, so each takes its orientation from its shape.
    adjust_all_size();
    h_bar_->create();
    v_bar_->create();
    // Theme colours come in 16-bit channels; dividing by 65535 maps them to 0..1 for set_color.
    RGBColor text;
    if (GetThemeTextColor(kThemeTextColorPlacardActive, 32, true, &text) == noErr)
        scale_text_->set_color({text.red / 65535.0, text.green / 65535.0, text.blue / 65535.0, 1.0});
    // Each view takes the events through its own window, so any number of proof windows work
    // side by side.
    if (Window* w = find_window())
        w->add_event({{kEventClassWindow, kEventWindowDeactivated},
                      {kEventClassMouse, kEventMouseDown},
                      {kEventClassMouse, kEventMouseUp},
                      {kEventClassMouse, kEventMouseMoved},
                      {kEventClassMouse, kEventMouseDragged},
                      {kEventClassMouse, kEventMouseWheelMoved},
                      {kEventClassKeyboard, kEventRawKeyDown},
                      {kEventClassKeyboard, kEventRawKeyUp},
                      {kEventClassKeyboard, kEventRawKeyModifiersChanged}});
}

// broadcaster_message calls this on every pointer event it handles; a null callback turns the
// messages off.
void ImageScrollViewC1::set_user_callback(UserCallback cb, void* data)
{
    user_callback_ = cb;
    user_data_ = data;
}

bool ImageScrollViewC1::is_window_active() const
{
    Window* w = find_window();
    return w && w->is_window_active();
}

// ---------------------------------------------------------------- geometry and drawing

void ImageScrollViewC1::set_view_rect(const Rect& r)
{
    // A rectangle smaller than the minimum grows from its top-left corner. For example, a width
    // below kMinWidth gets right = left + kMinWidth. The cast back to int16_t is needed because
    // Rect fields are 16-bit.
    Rect wide = r;
    if (wide.right - wide.left < kMinWidth)
        wide.right = int16_t(wide.left + kMinWidth);
    if (wide.bottom - wide.top < kMinHeight)
        wide.bottom = int16_t(wide.top + kMinHeight);
    View::set_view_rect(wide);
    adjust_all_size();
    adjust_scollbar();
    if (find_window())
        draw();
}

// With a view w by h and bar width b, the image takes (w − b) by (h − b). The vertical bar takes
// the right column and the bottom row holds the placard then the horizontal bar. The b by b corner
// is left to no sub-view; paint_bar_background fills it.
void ImageScrollViewC1::adjust_all_size()
{
    Rect r = get_view_rect();
    const int w = std::max(r.right - r.left, int(kMinWidth)), h = std::max(r.bottom - r.top, int(kMinHeight));
    if (bare_) {
        // The placard goes out of sight as a hidden tool bar does: to an empty rectangle.
        image_view_->set_view_rect(rect_of(0, 0, w, h));
        scale_placard_->set_view_rect(rect_of(0, 0, 0, 0));
        scale_text_->set_view_rect(rect_of(0, 0, 0, 0));
        return;
    }
    // In print-size mode the placard has its own width, so the horizontal bar starts further
    // right.
    const int bar = kBarWidth, placard = int(print_size_ ? kPrintPlacardWidth : kPlacardWidth);
    image_view_->set_view_rect(rect_of(0, 0, w - bar, h - bar));
    v_bar_->set_view_rect(rect_of(w - bar, 0, w, h - bar));
    h_bar_->set_view_rect(rect_of(placard, h - bar, w - bar, h));
    scale_placard_->set_view_rect(rect_of(0, h - bar, placard, h));
    scale_text_->set_view_rect(rect_of(int(kTextInset), 0, placard, bar));
}

// Each bar's range is 0..total − visible, so its value is the view origin itself. For example, a
// scaled width of 2000 seen through 800 device pixels gives values 0 to 1200. Without an image
// every bar field is zero.
void ImageScrollViewC1::adjust_scollbar()
{
    const ImageViewC1Engine& e = image_view_->get_engine();
    const bool image = e.has_image();
    struct {
        ScrollBar* bar;
        long total, visible, origin;
    } bars[2] = {{h_bar_, long(e.get_scaled_width()), long(e.get_visible_width()), e.get_view_x()},
                 {v_bar_, long(e.get_scaled_height()), long(e.get_visible_height()), e.get_view_y()}};
    bool changed = false;
    for (const auto& b : bars) {
        b.bar->set_min_value(0);
        b.bar->set_max_value(image ? int32_t(b.total - b.visible) : 0);
        b.bar->set_bar_size(image ? int32_t(b.visible) : 0);
        b.bar->set_value(image ? int32_t(b.origin) : 0);
        // A bar has nothing to scroll when the image fits that way: it goes.
        const bool needed = image && b.total > b.visible && !bare_;
        if (needed != b.bar->is_show()) {
            if (needed)
                b.bar->show();
            else
                b.bar->hide();
            changed = true;
        }
    }
    // Repainting is only needed when a bar appeared or vanished, since only then does a strip
    // change hands.
    if (changed)
        paint_bar_background();
}

// Paints the theme background over the areas no sub-view draws: the corner square and the strip of
// any hidden bar. The horizontal strip starts where the placard ends.
void ImageScrollViewC1::paint_bar_background()
{
    Window* w = find_window();
    if (!w || !w->get_window_ref())
        return;
    if (bare_)
        return;
    WindowRef wr = w->get_window_ref();
    const Rect r = get_local_view_rect();
    const int bar = kBarWidth;
    SetThemePen(wr, kThemeBrushDocumentWindowBackground, 32, true);
    // The square between the bars belongs to no sub-view: without this a resize leaves image
    // pixels there.
    PaintRect(wr, rect_of(r.right - bar, r.bottom - bar, r.right, r.bottom));
    if (!v_bar_->is_show())
        PaintRect(wr, rect_of(r.right - bar, r.top, r.right, r.bottom - bar));
    if (!h_bar_->is_show())
        PaintRect(wr, rect_of(r.left + int(scale_placard_->get_view_rect().right), r.bottom - bar, r.right - bar,
                              r.bottom));
}

// The bars must be reset when the backing scale changes, because the engine's scaled and visible
// sizes are in device pixels.
void ImageScrollViewC1::draw_self()
{
    // A window moved to a screen of another density gives its image view new device sizes.
    if (image_view_->update_backing_scale())
        adjust_scollbar();
    paint_bar_background();
}

// Layout and bars come before the placard text, which reads the scale the new image got.
void ImageScrollViewC1::set_image(const GenericImageHolder& image)
{
    image_view_->set_image(image);
    adjust_all_size();
    adjust_scollbar();
    show_scale_message();
}

void ImageScrollViewC1::set_colorspace(const ImageViewC1Engine::ColorSpaceHolder& link)
{
    image_view_->set_colorspace(link);
}

// The engine fills the port with what must be drawn, and the image view then draws it.
void ImageScrollViewC1::refresh_draw()
{
    ImageViewC1::DrawPort port;
    image_view_->get_engine().refresh(&port);
    image_view_->do_draw(port);
}

// scroll_view reports false when nothing needs drawing. Listeners are told of the change either
// way.
void ImageScrollViewC1::scroll_draw_view()
{
    ImageViewC1::DrawPort port;
    if (image_view_->get_engine().scroll_view(&port))
        image_view_->do_draw(port);
    view_changed();
}

void ImageScrollViewC1::set_view_changed_callback(ViewChangedCallback cb, void* data)
{
    view_changed_ = cb;
    view_changed_data_ = data;
}

// Silent while following_ is set, so a view copying a leader does not report that copy as its own
// change.
void ImageScrollViewC1::view_changed()
{
    if (view_changed_ && !following_)
        view_changed_(this, view_changed_data_);
}

// Does nothing unless both views have an image. A change of scale takes the full redraw path,
// while a move alone only scrolls.
void ImageScrollViewC1::follow(const ImageScrollViewC1& leader)
{
    ImageViewC1Engine& e = image_view_->get_engine();
    const ImageViewC1Engine& l = leader.image_view_->get_engine();
    if (!e.has_image() || !l.has_image())
        return;
    following_ = true;
    const bool zoomed = e.get_scale() != l.get_scale();
    if (zoomed)
        e.set_scale(l.get_scale());
    e.set_view_x(l.get_view_x());
    e.set_view_y(l.get_view_y());
    if (zoomed) {
        redraw_after_zoom();
    } else {
        scroll_draw_view();
        adjust_scollbar();
    }
    following_ = false;
}

// A print-size text replaces the percentage while an image is shown. Below 10 % one decimal is
// kept (0.05 gives "5.0%"); otherwise the scale is rounded, so step 0.38 gives "38%". Without an
// image the text is empty.
void ImageScrollViewC1::show_scale_message()
{
    const ImageViewC1Engine& e = image_view_->get_engine();
    if (print_size_ && e.has_image()) {
        scale_text_->set_text(print_text_);
        if (find_window() && !bare_)
            scale_placard_->draw();
        return;
    }
    char text[32] = "";
    if (e.has_image()) {
        const double scale = e.get_scale();
        if (scale < 0.1)
            std::snprintf(text, sizeof text, "%.1f%%", 100 * scale);
        else
            std::snprintf(text, sizeof text, "%d%%", int(100 * scale + 0.5));
    }
    scale_text_->set_text(UniString::fromUTF8(text));
    if (find_window() && !bare_)
        scale_placard_->draw();
}

// zoom_to runs first because any zoom clears print_size_; setting the flag afterwards lets it
// survive.
void ImageScrollViewC1::show_print_size(double scale, const UniString& placard)
{
    if (!image_view_->get_engine().has_image())
        return;
    zoom_to(scale);
    print_size_ = true;
    print_text_ = placard;
    adjust_all_size();
    if (find_window())
        draw();
    show_scale_message();
}

// Setting the same value again is a no-op, so no relayout happens.
void ImageScrollViewC1::set_bare(bool bare)
{
    if (bare == bare_)
        return;
    bare_ = bare;
    adjust_all_size();
    adjust_scollbar();
}

// ---------------------------------------------------------------- scroll bars

void ImageScrollViewC1::st_scroll_action(ScrollBar::ControlPartT part, ScrollBar* bar, void* data)
{
    // Static trampoline: data is the view the constructor registered.
    static_cast<ImageScrollViewC1*>(data)->handle_scroll_action(part, bar);
}

// An arrow click moves one scaled pixel below 100 %, else the scale rounded: at 2.6 it moves 3,
// about one image pixel. Page parts move by a visible width or height. Dragging the thumb takes
// the bar's value. Other parts are ignored.
void ImageScrollViewC1::handle_scroll_action(ScrollBar::ControlPartT part, ScrollBar* bar)
{
    ImageViewC1Engine& e = image_view_->get_engine();
    if (!e.has_image())
        return;
    const bool horizontal = bar == h_bar_;
    long origin = horizontal ? e.get_view_x() : e.get_view_y();
    const long page = long(horizontal ? e.get_visible_width() : e.get_visible_height());
    const long arrow = e.get_scale() < 1.0 ? 1 : long(e.get_scale() + 0.5);
    switch (part) {
    case kControlUpButtonPart: origin -= arrow; break;
    case kControlDownButtonPart: origin += arrow; break;
    case kControlPageUpPart: origin -= page; break;
    case kControlPageDownPart: origin += page; break;
    case kControlIndicatorPart: origin = bar->get_value(); break;
    default: return;
    }
    if (horizontal)
        e.set_view_x(origin);
    else
        e.set_view_y(origin);
    // The bar is set from the value read back from the engine rather than from origin, so the bar
    // shows whatever origin the engine kept.
    bar->set_value(int32_t(horizontal ? e.get_view_x() : e.get_view_y()));
    scroll_draw_view();
}

// ---------------------------------------------------------------- zoom

bool ImageScrollViewC1::get_next_scale(double current, bool in, double* next) const
{
    const std::vector<double>& steps = zoom_steps_;
    auto it = std::lower_bound(steps.begin(), steps.end(), current);
    if (it == steps.end()) {
        // Above the last step (a typed zoom): out comes back to it, in has nowhere to go.
        if (in)
            return false;
        *next = steps.back();
        return true;
    }
    const size_t k = size_t(it - steps.begin());
    if (!in) {
        *next = k == 0 ? current / kZoomFactor : steps[k - 1];
        return true;
    }
    if (k == 0) {
        if (current * kZoomFactor < steps[0])
            *next = current * kZoomFactor;
        else
            *next = current != steps[0] ? steps[0] : steps[1];
        return true;
    }
    if (current != steps[k]) {
        *next = steps[k];
        return true;
    }
    if (k + 1 >= steps.size())
        return false;
    *next = steps[k + 1];
    return true;
}

// Drawing the whole view repaints the narrower placard area and the bar that print mode had
// shifted.
void ImageScrollViewC1::redraw_after_zoom()
{
    // Any zoom leaves the printed size; show_print_size says it again after its own.
    if (print_size_) {
        print_size_ = false;
        adjust_all_size();
        if (find_window() && !bare_)
            draw();
    }
    image_view_->draw();
    adjust_scollbar();
    show_scale_message();
    view_changed();
}

void ImageScrollViewC1::zoom_about_scaled_point(double scale, long x, long y)
{
    image_view_->get_engine().zoom(scale, x, y);
    redraw_after_zoom();
}

// Without an image, or with no further step, nothing zooms and false is returned; the placard is
// still redrawn.
bool ImageScrollViewC1::next_zoom_scale(bool in, double* next)
{
    const ImageViewC1Engine& e = image_view_->get_engine();
    if (!e.has_image())
        return false;
    if (get_next_scale(e.get_scale(), in, next))
        return true;
    show_scale_message();
    return false;
}

// Zooms about the centre of the visible area, taken in scaled-image coordinates, the form the
// engine's zoom takes.
void ImageScrollViewC1::zoom(bool in)
{
    ImageViewC1Engine& e = image_view_->get_engine();
    double next = 0;
    if (!next_zoom_scale(in, &next))
        return;
    long x = long(e.get_visible_width() / 2), y = long(e.get_visible_height() / 2);
    e.port_to_scaled_image(&x, &y);
    zoom_about_scaled_point(next, x, y);
}

// The clicked point goes from local to port to scaled-image coordinates before the zoom.
void ImageScrollViewC1::zoom(int x, int y, bool in)
{
    ImageViewC1Engine& e = image_view_->get_engine();
    double next = 0;
    if (!next_zoom_scale(in, &next))
        return;
    image_view_->local_to_port(x, y);
    long sx = x, sy = y;
    e.port_to_scaled_image(&sx, &sy);
    zoom_about_scaled_point(next, sx, sy);
}

// The scaled sizes are read before set_scale, because they change with it. Traced: the point 500
// of a scaled width of 1000 maps to 500 / 999 × 1999 ≈ 1000 after doubling. The origin is then set
// so that point sits at the pointer's offset inside the margins.
void ImageScrollViewC1::zoom_under_pointer(int x, int y, bool in)
{
    ImageViewC1Engine& e = image_view_->get_engine();
    double next = 0;
    if (!next_zoom_scale(in, &next))
        return;
    int cx = x, cy = y;
    image_view_->local_to_control(cx, cy);
    long sx = cx - e.get_margin_x(), sy = cy - e.get_margin_y();
    e.port_to_scaled_image(&sx, &sy);
    const uint32_t sw = e.get_scaled_width(), sh = e.get_scaled_height();
    e.set_scale(next);
    // The same point of the scaled image as the engine's zoom maps it, put back under the
    // pointer (the margins may have changed with the scale).
    const long nx = sw <= 1 ? 0 : long(double(sx) / (sw - 1) * (double(e.get_scaled_width()) - 1));
    const long ny = sh <= 1 ? 0 : long(double(sy) / (sh - 1) * (double(e.get_scaled_height()) - 1));
    e.set_view_x(nx - (cx - e.get_margin_x()));
    e.set_view_y(ny - (cy - e.get_margin_y()));
    redraw_after_zoom();
}

void ImageScrollViewC1::zoom_to(double scale)
{
    ImageViewC1Engine& e = image_view_->get_engine();
    if (!e.has_image())
        return;
    long x = long(e.get_visible_width() / 2), y = long(e.get_visible_height() / 2);
    e.port_to_scaled_image(&x, &y);
    zoom_about_scaled_point(scale, x, y);
}

void ImageScrollViewC1::zoom_to_100()
{
    zoom_to(1.0);
}

// The fit scale is taken for the engine's bound size, and the view is redrawn as after any zoom.
void ImageScrollViewC1::zoom_to_fit_view()
{
    ImageViewC1Engine& e = image_view_->get_engine();
    if (!e.has_image())
        return;
    e.set_scale(e.get_scale_fit_rect(e.get_bound_width(), e.get_bound_height()));
    redraw_after_zoom();
}

// ---------------------------------------------------------------- events

OSStatus ImageScrollViewC1::handle_event_self(EventHandlerCallRef, EventRef event)
{
    // Without an image no event is handled, keys included.
    if (!image_view_->get_engine().has_image())
        return eventNotHandledErr;
    switch (event->eventClass) {
    case kEventClassWindow:
        if (event->kind == kEventWindowDeactivated) {
            current_cursor_ = kThemeArrowCursor;
            cursors_.show(current_cursor_);
        }
        return eventNotHandledErr;
    case kEventClassKeyboard:
        return handle_keyboard(event);
    case kEventClassMouse: {
        Window* w = find_window();
        if (!w)
            return eventNotHandledErr;
        // The window's rectangle is global, so subtracting its corner makes the floored mouse
        // location local to this view. in_port_ is set before dispatch because each handler reads
        // it.
        Rect content = w->get_view_rect(); // global
        const int x = int(std::floor(event->mouseLocation.x)) - content.left;
        const int y = int(std::floor(event->mouseLocation.y)) - content.top;
        in_port_ = image_view_->is_local_point_in_port(x, y);
        switch (event->kind) {
        case kEventMouseDown: return handle_mouse_down(x, y);
        case kEventMouseUp: return handle_mouse_up(x, y);
        case kEventMouseMoved: return handle_mouse_moved(x, y);
        case kEventMouseDragged: return handle_mouse_dragged(x, y);
        case kEventMouseWheelMoved: return handle_mouse_wheel(x, y, event);
        default: return eventNotHandledErr;
        }
    }
    default:
        return eventNotHandledErr;
    }
}

OSStatus ImageScrollViewC1::handle_keyboard(EventRef event)
{
    const uint32_t m = event->modifiers;
    bool handled = false;
    switch (event->kind) {
    case kEventRawKeyModifiersChanged:
        // Command selects zoom in and control zoom out. Shift or option alone leaves the mode as
        // it was, and no modifier at all makes it plain.
        if (m & cmdKey)
            tool_mode_ = kToolZoomIn;
        else if (m & controlKey)
            tool_mode_ = kToolZoomOut;
        else if (!(m & (shiftKey | optionKey)))
            tool_mode_ = kToolPlain;
        break;
    case kEventRawKeyUp:
        // Releasing any key ends a mode, including the hand that a space press set. Command-0 fits
        // the image and control-0 shows it at 100 %, both acting on key up.
        tool_mode_ = kToolPlain;
        if (is_window_active() && event->character == '0') {
            if (m & cmdKey) {
                zoom_to_fit_view();
                handled = true;
            } else if (m & controlKey) {
                zoom_to_100();
                handled = true;
            }
        }
        break;
    case kEventRawKeyDown:
        if (event->character == ' ')
            tool_mode_ = kToolHand;
        if (event->character == kEscapeCharacter && image_view_->cancel_arrival()) {
            // Escape while the image still decodes: the decode stops and its window closes,
            // once this event has been handled (closing deletes the window and this view).
            Window* w = find_window();
            EventLoopTimerRef t = nullptr;
            // A zero-delay timer closes the window from the event loop after this handler returns.
            // It first checks the window still exists, in case it was closed meanwhile.
            InstallEventLoopTimer(0, 0,
                                  [w](EventLoopTimerRef timer) {
                                      RemoveEventLoopTimer(timer);
                                      WindowServer* server = WindowServer::get_ptr();
                                      if (server && server->find(w))
                                          server->close_window(w);
                                  },
                                  &t);
            handled = true;
        }
        break;
    default:
        return eventNotHandledErr;
    }
    show_cursor();
    return handled ? noErr : eventNotHandledErr;
}

OSStatus ImageScrollViewC1::handle_mouse_down(int x, int y)
{
    // Only the active window reacts to clicks, and only inside the image's port. In plain mode
    // dragging takes precedence over zooming, and the start point is kept for the drag deltas.
    if (!is_window_active() || !in_port_)
        return eventNotHandledErr;
    auto start_drag = [&] {
        dragging_ = true;
        last_h_ = int16_t(x);
        last_v_ = int16_t(y);
    };
    switch (tool_mode_) {
    case kToolHand: start_drag(); break;
    case kToolZoomIn: zoom(x, y, true); break;
    case kToolZoomOut: zoom(x, y, false); break;
    default:
        if (drag_enable_ || split_enable_)
            start_drag();
        else if (zoom_enable_)
            zoom(x, y, true);
        else
            return eventNotHandledErr;
        break;
    }
    show_cursor();
    broadcaster_message(x, y);
    return noErr;
}

OSStatus ImageScrollViewC1::handle_mouse_dragged(int x, int y)
{
    // The last point is updated even when nothing scrolls, so the next delta counts from the
    // pointer's latest position.
    if (dragging_ && (drag_enable_ || tool_mode_ == kToolHand) && (x != last_h_ || y != last_v_)) {
        image_view_->scroll_draw(x - last_h_, y - last_v_);
        adjust_scollbar();
    }
    last_h_ = int16_t(x);
    last_v_ = int16_t(y);
    show_cursor();
    broadcaster_message(x, y);
    return noErr;
}

OSStatus ImageScrollViewC1::handle_mouse_up(int x, int y)
{
    // A drag ends even when the button is released outside the port; only the message is skipped
    // there.
    dragging_ = false;
    show_cursor();
    if (!in_port_)
        return eventNotHandledErr;
    broadcaster_message(x, y);
    return noErr;
}

OSStatus ImageScrollViewC1::handle_mouse_moved(int x, int y)
{
    last_h_ = int16_t(x);
    last_v_ = int16_t(y);
    show_cursor();
    broadcaster_message(x, y);
    // Not handled, so the move still reaches other handlers.
    return eventNotHandledErr;
}

// The wheel scrolls (Shift or a sideways wheel: horizontally); with the command key it zooms,
// keeping the pixel under the pointer in place.
OSStatus ImageScrollViewC1::handle_mouse_wheel(int x, int y, EventRef event)
{
    Rect r = get_local_view_rect();
    // A wheel outside this view, or with no movement, is left to others.
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom || event->wheelDelta == 0)
        return eventNotHandledErr;
    const int steps = event->wheelDelta;
    ImageViewC1Engine& e = image_view_->get_engine();
    if (event->modifiers & cmdKey) {
        // One zoom step for each wheel unit; positive deltas zoom in.
        for (int i = 0; i < std::abs(steps); ++i)
            zoom_under_pointer(x, y, steps > 0);
    } else {
        // The step is in device pixels. Subtracting it means a positive delta moves the origin up
        // or left.
        const long distance = image_view_->to_device(kWheelStep) * steps;
        if (event->wheelAxis == kEventMouseWheelAxisX || (event->modifiers & shiftKey))
            e.set_view_x(e.get_view_x() - distance);
        else
            e.set_view_y(e.get_view_y() - distance);
        scroll_draw_view();
        adjust_scollbar();
    }
    // The image moved under a still pointer, so whether it is over the port is checked again.
    in_port_ = image_view_->is_local_point_in_port(x, y);
    show_cursor();
    broadcaster_message(x, y);
    return noErr;
}

void ImageScrollViewC1::broadcaster_message(int x, int y)
{
    if (!user_callback_)
        return;
    // Local coordinates go to the port, then to image pixels. not_dragging is 1 when no drag is
    // under way.
    image_view_->local_to_port(x, y);
    long ix = x, iy = y;
    image_view_->get_engine().port_to_image(&ix, &iy);
    Message m;
    m.not_dragging = dragging_ ? 0 : 1;
    m.inside = in_port_ ? 1 : 0;
    m.x = int32_t(ix);
    m.y = int32_t(iy);
    user_callback_(m, user_data_);
}

void ImageScrollViewC1::show_cursor()
{
    // The cursor is only set for the active window. Outside the port it is the arrow, and it only
    // changes when the id differs from the one shown.
    if (!is_window_active())
        return;
    int32_t id = kThemeArrowCursor;
    if (in_port_) {
        switch (tool_mode_) {
        case kToolHand: id = dragging_ ? kThemeClosedHandCursor : kThemeOpenHandCursor; break;
        case kToolZoomIn: id = cursor_zoom_in_; break;
        case kToolZoomOut: id = cursor_zoom_out_; break;
        default:
            id = drag_enable_ ? (dragging_ ? kThemeClosedHandCursor : kThemeOpenHandCursor)
                 : zoom_enable_ ? cursor_zoom_in_
                                : kThemeCrossCursor;
            break;
        }
    }
    if (id != current_cursor_) {
        current_cursor_ = id;
        cursors_.show(id);
    }
}

} // namespace vemora::nsp_Carbon
