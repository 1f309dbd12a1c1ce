/*
 * Builds a proof window: an image scroll view, an optional second pane with a title strip, and a
 * tool bar of read-out placards, image buttons and a legend. The buttons come from kButtons and
 * are laid out in groups that wrap into more rows when the window is narrow; the tool bar's height
 * in turn moves the panes below it. Button clicks become broadcast messages, and the receiver sets
 * the toggles back through set_view_toggles. The view's pointer callbacks update the read-outs and
 * broadcast samples and divider moves. The cascade position in lastWindowPosH_ and lastWindowPosV_
 * is shared by every proof window.
 */
#include "view/proof_window.h"

#include "toolkit/platform/display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vemora::nsp_Carbon {

using namespace platform;

// Shared by all windows: each fit_to_screen places its window here and moves it on by one cascade
// step.
int VGImageScrollWindowC1::lastWindowPosH_ = VGImageScrollWindowC1::kFirstWindowH;
int VGImageScrollWindowC1::lastWindowPosV_ = VGImageScrollWindowC1::kFirstWindowV;

namespace {

// Each entry's index in kButtons is also its index in buttons_; set_control_image and
// layout_toolbar rely on that. left is the button's x in the unwrapped first row.
struct ToolButton {
    // The value message identifies the button in get_button and handle_image_button.
    int32_t message;
    int left;
    int32_t pictures;
    // Buttons marked true act on mouse down rather than on release.
    bool on_mouse_down;
    bool toggles;
};

// In the order the buttons are made.
constexpr ToolButton kButtons[VGImageScrollWindowC1::kButtonCount] = {
    {kZoomInButton, 72, kZoomInPictures, true, false},
    {kZoomOutButton, 103, kZoomOutPictures, true, false},
    {kZoom100Button, 134, kZoom100Pictures, true, false},
    {kFitButton, 168, kFitPictures, true, false},
    {kHandButton, 230, kHandPictures, false, true},
    {kZoomToolButton, 261, kZoomToolPictures, false, true},
    {kWhiteBlackButton, 323, kWhiteBlackPictures, false, true},
    {kBlackInkButton, 354, kBlackInkPictures, false, true},
    {kGamutButton, 416, kGamutPictures, false, true},
    {kDeltaEButton, 447, kDeltaEPictures, false, true},
    {kInkButton, 478, kInkLimitPictures, false, true},
    {kProofOffButton, 540, kProofOffPictures, false, true},
    {kSplitButton, 571, kSplitPictures, false, true},
};
// The last button, at 571, plus its width and a margin must fit the narrowest allowed content
// width.
static_assert(VGImageScrollWindowC1::kMinToolBarContentWidth >= 571 + VGImageScrollWindowC1::kButtonWidth + 8,
              "the last tool-bar button fits the narrowest window");

// The buttons in groups (first button, count) that wrap together, in tool-bar order; the
// legend follows them as one more group while it is shown.
struct ToolGroup {
    int first, count;
};
// Indices into kButtons: zoom 0–3, hand and zoom tool 4–5, the two simulations 6–7, the three
// overlays 8–10, proof off and split 11–12. A group's buttons keep their spacing when it moves.
constexpr ToolGroup kGroups[] = {{0, 4}, {4, 2}, {6, 2}, {8, 3}, {11, 2}};
constexpr int kGroupCount = int(std::size(kGroups));
// The read-out placards at the left of the first row.
constexpr int kReadoutWidth = 60;

struct GroupPlace {
    int row = 0, left = 0;
};

// Each group where it goes at a content width: in the first row at its own place while every
// group up to it fits, then row by row from kWrappedRowLeft. Answers the number of rows.
int place_groups(int width, bool legend, GroupPlace* places)
{
    using W = VGImageScrollWindowC1;
    const int count = kGroupCount + (legend ? 1 : 0);
    // right starts at the read-out placards' width, so packed groups begin after them.
    int row = 0, right = kReadoutWidth;
    bool firstRow = true;
    for (int g = 0; g < count; ++g) {
        const bool isLegend = g == kGroupCount;
        const int left0 = isLegend ? W::kLegendLeft : kButtons[kGroups[g].first].left;
        const int right0 = isLegend ? W::kLegendLeft + W::kLegendWidth
                                    : kButtons[kGroups[g].first + kGroups[g].count - 1].left + W::kButtonWidth;
        const int span = right0 - left0;
        // firstRow is cleared for good by the first group that overflows, so every later group is
        // packed after it even if it would fit in the first row at its own place.
        if (firstRow && right0 <= width) {
            places[g] = {0, left0};
            right = right0;
            continue;
        }
        firstRow = false;
        int left = right + W::kGroupGap;
        // A group wraps only when the current row already reaches past kWrappedRowLeft; otherwise
        // it stays in the row even when it overflows the width.
        if (left + span > width && right > W::kWrappedRowLeft) {
            ++row;
            left = W::kWrappedRowLeft;
        }
        places[g] = {row, left};
        right = left + span;
    }
    // Rows are counted from 0, so one row is returned when nothing wraps.
    return row + 1;
}

// Placard texts take the theme's placard text colour, so they read on light and dark desktops.
void use_placard_text_color(ThemeTextBox* text)
{
    RGBColor c;
    // When the theme colour cannot be read, the text keeps its colour; the 16-bit channels are
    // scaled to 0–1.
    if (GetThemeTextColor(kThemeTextColorPlacardActive, 32, true, &c) == noErr)
        text->set_color({c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0, 1.0});
}

} // namespace

void VGImageScrollWindowC1::set(uint32_t windowClass, uint32_t attributes, const Rect& r)
{
    // Both forms of set build the contents only after the platform window exists.
    Window::set(windowClass, attributes, r);
    first_construct();
}

void VGImageScrollWindowC1::set(WindowRef w)
{
    Window::set(w);
    first_construct();
}

void VGImageScrollWindowC1::first_construct()
{
    // Anything made by an earlier call is deleted first, so calling set again rebuilds the
    // contents rather than adding to them.
    delete scroll_view_;
    scroll_view_ = nullptr;
    delete compare_view_;
    compare_view_ = nullptr;
    delete titles_;
    titles_ = nullptr;
    left_title_ = right_title_ = nullptr;
    // A tool bar made before goes too, with its read-out and buttons.
    delete toolbar_;
    toolbar_ = nullptr;
    std::fill(std::begin(buttons_), std::end(buttons_), nullptr);

    scroll_view_ = create_view<ImageScrollViewC1>();
    scroll_view_->enter_to_super(this);
    scroll_view_->init();
    // Pointer messages from the view reach show_message through handle_view_callback.
    scroll_view_->set_user_callback(&VGImageScrollWindowC1::handle_view_callback, this);

    toolbar_ = create_view<ThemePlacard>();
    toolbar_->enter_to_super(this);
    h_placard_ = create_view<ThemePlacard>();
    h_placard_->enter_to_super(toolbar_);
    v_placard_ = create_view<ThemePlacard>();
    v_placard_->enter_to_super(toolbar_);
    h_text_ = create_view<ThemeTextBox>();
    h_text_->enter_to_super(h_placard_);
    v_text_ = create_view<ThemeTextBox>();
    v_text_->enter_to_super(v_placard_);
    // The two read-outs are stacked in the 60-pixel readout column, H over V, and overlap by one
    // pixel.
    h_placard_->set_view_rect(rect_of(0, 0, 60, 16));
    h_placard_->set_draw_order(1);
    v_placard_->set_view_rect(rect_of(0, 15, 60, 30));
    v_placard_->set_draw_order(2);
    h_text_->set_view_rect(rect_of(4, 0, 59, 15));
    v_text_->set_view_rect(rect_of(5, 0, 60, 15));
    for (ThemeTextBox* t : {h_text_, v_text_}) {
        t->set_font(1);
        use_placard_text_color(t);
    }

    // buttons_[i] is made from kButtons[i], so the picture and layout loops can index both arrays
    // together.
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        const ToolButton& button = kButtons[i];
        auto* b = create_view<ImageButton>();
        b->enter_to_super(toolbar_);
        b->set_view_rect(rect_of(button.left, kButtonTop, button.left + kButtonWidth, kButtonBottom));
        b->init();
        b->set_click_callback(&VGImageScrollWindowC1::listen_image_button, this);
        b->set_value_message(button.message);
        // Only the zoom and fit buttons fire on mouse down.
        if (button.on_mouse_down)
            b->set_command_signal(ImageButton::kMouseDown);
        b->set_toggle_enable(button.toggles);
        buttons_[i] = b;
    }

    legend_ = create_view<ThemePlacard>();
    legend_->enter_to_super(toolbar_);
    // The legend starts with an empty rect; layout_toolbar gives it a place once it is shown.
    legend_->set_view_rect(rect_of(0, 0, 0, 0));
    legend_->set_draw_callback(&VGImageScrollWindowC1::draw_delta_e_legend, this);

    // The layout runs before the listeners are set, so updateToolBarSignal acts on buttons that
    // are already placed.
    update_view_size();
    updateToolBarSignal();
    // These two events arrive at handle_event_self: the tool-bar switch and the end of a window
    // drag.
    add_event({{kEventClassWindow, kEventWindowToolbarSwitchMode}, {kEventClassWindow, kEventWindowDragCompleted}});
    toolbar_->set_draw_callback(&VGImageScrollWindowC1::draw_control_pannel, this);
    // Both the tool bar and the V placard draw a line along their bottom edge.
    v_placard_->set_draw_callback(&VGImageScrollWindowC1::draw_control_pannel, this);
}

ImageButton* VGImageScrollWindowC1::get_button(int32_t valueMessage) const
{
    // A linear search by value message; it answers null before the buttons are made or for an
    // unknown message.
    for (ImageButton* b : buttons_)
        if (b && b->get_value_message() == valueMessage)
            return b;
    return nullptr;
}

void VGImageScrollWindowC1::set_control_image(ImgResourceMng& pictures)
{
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        ImageButton* b = buttons_[i];
        if (!b)
            continue;
        const int32_t c = kButtons[i].pictures;
        b->set_button_image(pictures.get_cgimage(c, kPictureNormal), pictures.get_cgimage(c, kPictureOver),
                            pictures.get_cgimage(c, kPicturePressed), pictures.get_cgimage(c, kPictureInactive));
        // Toggle buttons get only the on-state overlays, active and inactive; their normal and
        // rollover overlays stay null.
        if (kButtons[i].toggles)
            b->set_toggle_image(nullptr, nullptr, pictures.get_cgimage(kToggleOverlayPictures, kToggleOnActive),
                                pictures.get_cgimage(kToggleOverlayPictures, kToggleOnInactive));
    }
}

// ---------------------------------------------------------------- layout

void VGImageScrollWindowC1::set_view_rect(const Rect& r)
{
    // Every change of the window's rect lays out the tool bar and panes again.
    Window::set_view_rect(r);
    update_view_size();
}

int VGImageScrollWindowC1::toolbar_height_for(int width, bool legend)
{
    GroupPlace places[kGroupCount + 1];
    // The places array has room for the legend's slot after the button groups.
    return place_groups(width, legend, places) * kToolBarHeight;
}

int VGImageScrollWindowC1::get_toolbar_height() const
{
    // The local rect's right edge is taken as the content width.
    return toolbar_height_for(get_local_view_rect().right, legend_shown_);
}

int VGImageScrollWindowC1::layout_toolbar(int width)
{
    GroupPlace places[kGroupCount + 1];
    const int rows = place_groups(width, legend_shown_, places);
    for (int g = 0; g < kGroupCount; ++g) {
        // A group moves by the distance between its place and its first button's first-row left.
        // If the overlay group {8,3} goes to kWrappedRowLeft L in row 1, the shift is L − 416, and
        // button 9 moves from 447 to L + 31.
        const int shift = places[g].left - kButtons[kGroups[g].first].left;
        const int top = places[g].row * kToolBarHeight;
        for (int i = kGroups[g].first; i < kGroups[g].first + kGroups[g].count; ++i)
            if (buttons_[i])
                buttons_[i]->set_view_rect(rect_of(kButtons[i].left + shift, top + kButtonTop,
                                                   kButtons[i].left + shift + kButtonWidth, top + kButtonBottom));
    }
    if (legend_) {
        const GroupPlace& l = places[kGroupCount];
        legend_->set_view_rect(legend_shown_ ? rect_of(l.left, l.row * kToolBarHeight + kButtonTop, l.left + kLegendWidth,
                                                       l.row * kToolBarHeight + kButtonBottom)
                                             : rect_of(0, 0, 0, 0));
    }
    return rows;
}

void VGImageScrollWindowC1::calc_all_view(int toolBarBottom)
{
    Rect c = get_local_view_rect();
    // The tool bar's height comes from the same placement as its buttons, so the panes start right
    // under the last row.
    const int height = layout_toolbar(c.right) * kToolBarHeight;
    const int top = toolBarBottom + (titles_ ? kTitleStripHeight : 0);
    // Side by side the panes share the width equally (the left pane's scroll bar between them);
    // split, the titles stand over each half.
    const int half = c.right / 2;
    // With an odd width one column stays between the panes: at 801, half is 400, the left pane
    // covers 0–400 and the right one 401–801.
    if (compare_view_) {
        compare_view_->set_view_rect(rect_of(0, top, half, c.bottom));
        scroll_view_->set_view_rect(rect_of(c.right - half, top, c.right, c.bottom));
    } else {
        scroll_view_->set_view_rect(rect_of(0, top, c.right, c.bottom));
    }
    if (titles_) {
        titles_->set_view_rect(rect_of(0, toolBarBottom, c.right, top));
        left_title_->set_view_rect(rect_of(6, 1, half - 4, kTitleStripHeight - 1));
        right_title_->set_view_rect(rect_of(c.right - half + 6, 1, c.right - 4, kTitleStripHeight - 1));
    }
    // A hidden tool bar lies above the window's content.
    toolbar_->set_view_rect(rect_of(0, toolBarBottom - height, c.right, toolBarBottom));
}

void VGImageScrollWindowC1::update_view_size()
{
    // Before first_construct there is nothing to lay out.
    if (!scroll_view_ || !toolbar_)
        return;
    calc_all_view(toolbar_shown_ ? get_toolbar_height() : 0);
    // Laying out needs no platform window, but drawing does.
    if (!get_window_ref())
        return;
    if (toolbar_shown_)
        toolbar_->draw();
    scroll_view_->draw();
}

void VGImageScrollWindowC1::updateToolBarSignal()
{
    // Buttons take mouse events only while the tool bar is shown.
    for (ImageButton* b : buttons_)
        if (b)
            b->set_lister_event(toolbar_shown_);
}

void VGImageScrollWindowC1::switchToolBar()
{
    if (viewing_) // the viewing mode shows nothing but the image
        return;
    toolbar_shown_ = !toolbar_shown_;
    updateToolBarSignal();
    update_view_size();
}

void VGImageScrollWindowC1::set_surround_colors(const ImageViewC1::RGB& margin, const ImageViewC1::RGB& viewing)
{
    margin_color_ = margin;
    viewing_color_ = viewing;
    if (scroll_view_)
        scroll_view_->get_image_view()->set_background_color(viewing_ ? viewing_color_ : margin_color_);
}

void VGImageScrollWindowC1::set_viewing_mode(bool on, int border)
{
    if (!scroll_view_ || !get_window_ref())
        return;
    ImageViewC1* view = scroll_view_->get_image_view();
    viewing_border_ = std::max(0, border);
    // Asking for the current mode changes nothing but the border, so only the fit runs again.
    if (on == viewing_) {
        if (on)
            fit_viewing();
        return;
    }
    viewing_ = on;
    if (on) {
        // Entering saves the tool bar's state and the scale, and leaving puts both back.
        toolbar_before_viewing_ = toolbar_shown_;
        scale_before_viewing_ = view->get_engine().get_scale();
        toolbar_shown_ = false;
        scroll_view_->set_bare(true);
        view->set_draw_frame(false);
        view->set_background_color(viewing_color_);
    } else {
        toolbar_shown_ = toolbar_before_viewing_;
        scroll_view_->set_bare(false);
        view->set_draw_frame(true);
        view->set_background_color(margin_color_);
    }
    // The order matters: listeners follow the hidden or restored tool bar, then the window changes
    // size, then the views are laid out, and only then is the image fitted to the new bounds.
    updateToolBarSignal();
    SetWindowFullScreen(get_window_ref(), on);
    update_view_size();
    if (on)
        fit_viewing();
    else if (!scroll_view_->is_print_size())
        scroll_view_->zoom_to(scale_before_viewing_);
    draw();
}

void VGImageScrollWindowC1::fit_viewing()
{
    // A view at print size is never fitted.
    if (!viewing_ || scroll_view_->is_print_size())
        return;
    ImageViewC1* view = scroll_view_->get_image_view();
    ImageViewC1Engine& e = view->get_engine();
    if (!e.has_image())
        return;
    // The border is taken at both sides in device pixels: bounds of 1920 × 1080 with a border of
    // 40 device pixels fit the image into 1840 × 1000.
    const double inset = 2.0 * view->to_device(viewing_border_);
    // At least one unit is kept, so a border wider than the bounds cannot make the fit zero or
    // negative.
    const double w = std::max(1.0, e.get_bound_width() - inset), h = std::max(1.0, e.get_bound_height() - inset);
    scroll_view_->zoom_to(e.get_scale_fit_rect(w, h));
}

void VGImageScrollWindowC1::fit_to_screen()
{
    const ImageViewC1Engine& e = scroll_view_->get_image_view()->get_engine();
    if (!e.has_image())
        return;
    namespace display = nsp_MacDisplayCalibrateUtility;
    Rect screen;
    if (!display::getDisplayBounds(display::getMainDisplayID(), &screen))
        return;
    const double sw = screen.right - screen.left, sh = screen.bottom - screen.top;
    // At 100 % an image pixel is a device pixel: in window units the image is that much smaller.
    const double ratio = get_window_ref() ? GetWindowBackingScaleFactor(get_window_ref()) : 1.0;
    const BitmapFormat& f = e.get_image()->get_bitmap_format();
    // On a backing scale of 2, an image of 4000 × 3000 pixels takes 2000 × 1500 window units at
    // 100 %.
    const double w = f.width / ratio, h = f.height / ratio;
    const double menuAndBars = 93; // room the screen's and the window's bars take
    int width = 0, height = 0;
    // An image under 90 % of the room left by the window's extra width and the bars is shown at
    // 100 %; a larger one is scaled to fill 80 % of that room.
    if (w < 0.9 * (sw - kExtraWidth) && h < 0.9 * (sh - menuAndBars)) {
        scroll_view_->zoom_to_100();
        width = int(std::ceil(w)) + kExtraWidth;
        height = int(std::ceil(h)) + kExtraHeight;
    } else {
        scroll_view_->zoom_to(std::min(0.8 * (sw - kExtraWidth) / w, 0.8 * (sh - menuAndBars) / h));
        // The scaled size is in device pixels and is brought back to window units.
        width = int(std::ceil(e.get_scaled_width() / ratio)) + kExtraWidth;
        height = int(std::ceil(e.get_scaled_height() / ratio)) + kExtraHeight;
    }
    // A small image keeps a small window: the tool bar wraps into more rows instead.
    width = std::max(width, int(kMinContentSize));
    if (toolbar_shown_)
        height += toolbar_height_for(width, legend_shown_) - kToolBarHeight;
    height = std::max(height, int(kMinContentSize));
    // A window that would reach past the screen's bottom restarts at the top, one cascade step
    // further right; one that would reach past the right edge restarts at the left.
    if (sh < height + lastWindowPosV_) {
        lastWindowPosV_ = kFirstWindowV;
        lastWindowPosH_ += kCascadeH;
    }
    if (sw < width + lastWindowPosH_)
        lastWindowPosH_ = kFirstWindowH;
    const int left = screen.left + lastWindowPosH_, top = screen.top + lastWindowPosV_;
    set_view_rect(rect_of(left, top, left + width, top + height));
    lastWindowPosH_ += kCascadeH;
    lastWindowPosV_ += kCascadeV;
}

// ---------------------------------------------------------------- commands

void VGImageScrollWindowC1::zoom_in()
{
    scroll_view_->zoom(true);
    // Every zoom command leaves the zoom tool, and fit also leaves the hand tool.
    off_zoom_mode();
}

void VGImageScrollWindowC1::zoom_out()
{
    scroll_view_->zoom(false);
    off_zoom_mode();
}

void VGImageScrollWindowC1::zoom_100()
{
    scroll_view_->zoom_to_100();
    off_zoom_mode();
}

void VGImageScrollWindowC1::zoom_fit()
{
    scroll_view_->zoom_to_fit_view();
    off_zoom_mode();
    off_drag_mode();
}

void VGImageScrollWindowC1::set_toggle(ImageButton* button, bool on)
{
    if (!button)
        return;
    // The toggle is redrawn at once.
    button->set_toggle(on);
    button->draw();
}

void VGImageScrollWindowC1::off_zoom_mode()
{
    scroll_view_->set_zoom_enable(false);
    set_toggle(get_button(kZoomToolButton), false);
}

void VGImageScrollWindowC1::off_drag_mode()
{
    scroll_view_->set_drag_enable(false);
    set_toggle(get_button(kHandButton), false);
}

void VGImageScrollWindowC1::set_simulate_white_black_toggle(bool on)
{
    set_toggle(get_button(kWhiteBlackButton), on);
}

void VGImageScrollWindowC1::set_simulate_black_ink_toggle(bool on)
{
    set_toggle(get_button(kBlackInkButton), on);
}

void VGImageScrollWindowC1::set_compare(const std::string& leftTitle, const std::string& rightTitle, bool sideBySide)
{
    // Comparing means at least one non-empty title; two empty titles remove the strip and the
    // second pane.
    const bool comparing = !leftTitle.empty() || !rightTitle.empty();
    if (comparing && !titles_) {
        titles_ = create_view<ThemePlacard>();
        titles_->enter_to_super(this);
        left_title_ = create_view<ThemeTextBox>();
        left_title_->enter_to_super(titles_);
        right_title_ = create_view<ThemeTextBox>();
        right_title_->enter_to_super(titles_);
        for (ThemeTextBox* t : {left_title_, right_title_}) {
            t->set_font(1);
            use_placard_text_color(t);
        }
    } else if (!comparing && titles_) {
        // Deleting the strip also removes its two texts.
        delete titles_; // with its texts
        titles_ = nullptr;
        left_title_ = right_title_ = nullptr;
    }
    if (titles_) {
        left_title_->set_text(UniString::fromUTF8(leftTitle));
        right_title_->set_text(UniString::fromUTF8(rightTitle));
    }
    // A second pane exists only for a side-by-side comparison; a split comparison shows the titles
    // over one view.
    const bool panes = comparing && sideBySide;
    if (panes && !compare_view_) {
        compare_view_ = create_view<ImageScrollViewC1>();
        compare_view_->enter_to_super(this);
        compare_view_->init();
        compare_view_->set_user_callback(&VGImageScrollWindowC1::handle_view_callback, this);
        // Each pane reports its moves to handle_pane_moved, so scrolling or zooming either one
        // moves the other.
        compare_view_->set_view_changed_callback(&VGImageScrollWindowC1::handle_pane_moved, this);
        scroll_view_->set_view_changed_callback(&VGImageScrollWindowC1::handle_pane_moved, this);
    } else if (!panes && compare_view_) {
        // The pane's engine is stopped before the pane is deleted.
        compare_view_->get_image_view()->get_engine().stop_engine();
        delete compare_view_;
        compare_view_ = nullptr;
        // The main view stops reporting moves, so it no longer tries to move a pane that is gone.
        scroll_view_->set_view_changed_callback(nullptr, nullptr);
    }
    update_view_size();
    if (titles_ && get_window_ref())
        titles_->draw();
}

void VGImageScrollWindowC1::handle_pane_moved(ImageScrollViewC1* view, void* data)
{
    auto* w = static_cast<VGImageScrollWindowC1*>(data);
    // A move that arrives after the second pane is gone is ignored.
    if (!w->compare_view_)
        return;
    (view == w->scroll_view_ ? w->compare_view_ : w->scroll_view_)->follow(*view);
}

void VGImageScrollWindowC1::set_view_toggles(int32_t overlayButton, bool proofOff, bool split, bool differenceLegend)
{
    // With the proof off no overlay is drawn, so none shows pressed; the proof's overlay is kept
    // and comes back with the proof.
    proof_off_ = proofOff;
    // 0 matches no button, so no overlay shows pressed.
    const int32_t shown = proofOff ? 0 : overlayButton;
    for (int32_t b : {kGamutButton, kDeltaEButton, kInkButton}) {
        ImageButton* button = get_button(b);
        // Buttons already in the requested state are not set again, which avoids redrawing them.
        if (button && button->is_toggle() != (b == shown))
            set_toggle(button, b == shown);
    }
    if (ImageButton* button = get_button(kProofOffButton); button && button->is_toggle() != proofOff)
        set_toggle(button, proofOff);
    if (ImageButton* button = get_button(kSplitButton); button && button->is_toggle() != split)
        set_toggle(button, split);
    // The difference map's legend also serves an overlay without a button (the proof difference).
    delta_e_shown_ = shown == kDeltaEButton || (differenceLegend && !proofOff);
    update_legend();
    toolbar_->draw();
    // The tools and the view's split handling change only when the split state changes.
    if (split_mode_ != split) {
        split_mode_ = split;
        // A drag moves the divider, not the image.
        off_drag_mode();
        off_zoom_mode();
        scroll_view_->set_split_enable(split);
    }
}

void VGImageScrollWindowC1::set_display_gamut_legend(bool shown, const UniString& text)
{
    display_gamut_shown_ = shown;
    display_gamut_text_ = text;
    update_legend();
    if (legend_shown_)
        legend_->draw();
}

void VGImageScrollWindowC1::update_legend()
{
    const bool legend = delta_e_shown_ || display_gamut_shown_;
    // The tool bar is laid out again only when the legend appears or goes, since only then can its
    // row count change.
    if (legend != legend_shown_) {
        legend_shown_ = legend;
        update_view_size(); // the legend may take a row of its own
    }
}

void VGImageScrollWindowC1::listen_image_button(ImageButton* button, void* data)
{
    // data is the window given when the button was made in first_construct.
    static_cast<VGImageScrollWindowC1*>(data)->handle_image_button(button);
}

void VGImageScrollWindowC1::handle_image_button(ImageButton* button)
{
    switch (button->get_value_message()) {
    case kZoomInButton: zoom_in(); break;
    case kZoomOutButton: zoom_out(); break;
    case kZoom100Button: zoom_100(); break;
    case kFitButton: zoom_fit(); break;
    case kHandButton:
        // The hand and zoom tools are never on together: choosing one turns the other off.
        off_zoom_mode();
        scroll_view_->set_drag_enable(button->is_toggle());
        break;
    case kZoomToolButton:
        off_drag_mode();
        scroll_view_->set_zoom_enable(button->is_toggle());
        break;
    case kWhiteBlackButton:
    case kBlackInkButton: {
        const bool whiteBlack = button->get_value_message() == kWhiteBlackButton;
        SimulationToggle toggle;
        toggle.value_message = button->get_value_message();
        toggle.on = button->is_toggle();
        toggle.window = this;
        broadcaster_message(whiteBlack ? kSimulateWhiteBlackMessage : kSimulateBlackInkMessage, &toggle);
        // The two simulations are never on together.
        set_toggle(get_button(whiteBlack ? kBlackInkButton : kWhiteBlackButton), false);
        break;
    }
    case kGamutButton:
    case kDeltaEButton:
    case kInkButton:
        // Turning an overlay on while the proof is off first sends a message asking for the proof
        // back, then falls through to send the overlay request itself.
        if (proof_off_ && button->is_toggle()) {
            // An overlay analyses the proof: asking for one brings the proof back.
            SimulationToggle on;
            on.value_message = kProofOffButton;
            on.on = false;
            on.window = this;
            broadcaster_message(kProofViewMessage, &on);
        }
        [[fallthrough]];
    case kProofOffButton:
    case kSplitButton: {
        // The document manager decides; it sets the buttons back as the proof has them.
        SimulationToggle toggle;
        toggle.value_message = button->get_value_message();
        toggle.on = button->is_toggle();
        toggle.window = this;
        // The toggle's state is only a request; set_view_toggles later sets every button to the
        // state that was actually applied.
        broadcaster_message(kProofViewMessage, &toggle);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------- events and messages

OSStatus VGImageScrollWindowC1::handle_event_self(EventHandlerCallRef, EventRef event)
{
    if (event->eventClass == kEventClassWindow) {
        switch (event->kind) {
        case kEventWindowBoundsChanged:
            if (event->attributes & kWindowBoundsChangeSizeChanged) {
                // Smaller than its minimum the tool bar and the scroll bars would be cut.
                Rect r = get_view_rect();
                // A window below the minimum is enlarged, and set_view_rect then lays it out, so
                // the steps below are not repeated for this event.
                if (r.right - r.left < kMinContentSize || r.bottom - r.top < kMinContentSize) {
                    r.right = int16_t(std::max<int>(r.right, r.left + kMinContentSize));
                    r.bottom = int16_t(std::max<int>(r.bottom, r.top + kMinContentSize));
                    set_view_rect(r);
                    break;
                }
                update_view_size();
                // Full screen arrives as a resize: the image fits the screen inside the border.
                fit_viewing();
            }
            break;
        case kEventWindowDragCompleted: broadcaster_message(kProofMovedMessage, this); break;
        case kEventWindowToolbarSwitchMode: switchToolBar(); break;
        default: break;
        }
    }
    // Escape matters only in viewing mode: it leaves the mode, tells listeners, and only then is
    // the event reported as handled.
    if (viewing_ && event->eventClass == kEventClassKeyboard && event->kind == kEventRawKeyDown &&
        event->character == ImageScrollViewC1::kEscapeCharacter) {
        set_viewing_mode(false);
        broadcaster_message(kViewingModeLeftMessage, this);
        return noErr;
    }
    return eventNotHandledErr;
}

void VGImageScrollWindowC1::handle_view_callback(const ImageScrollViewC1::Message& message, void* data)
{
    static_cast<VGImageScrollWindowC1*>(data)->show_message(message);
}

// In any proof window, not only the active one: the sampler reads wherever the pointer is, as
// the pointer moves from one proof to another to compare them.
void VGImageScrollWindowC1::show_message(const ImageScrollViewC1::Message& message)
{
    if (toolbar_shown_) {
        char h[32] = "", v[32] = "";
        // Outside the image the read-outs are cleared rather than kept at the last position.
        if (message.inside) {
            std::snprintf(h, sizeof h, "H: %d", int(message.x));
            std::snprintf(v, sizeof v, "V: %d", int(message.y));
        }
        h_text_->set_text(UniString::fromUTF8(h));
        v_text_->set_text(UniString::fromUTF8(v));
        h_placard_->draw();
        v_placard_->draw();
    }
    // Dragging in split mode reports the pointer's x so that the divider can follow it.
    if (split_mode_ && !message.not_dragging) {
        SplitMove move;
        move.window = this;
        move.x = message.x;
        broadcaster_message(kSplitMovedMessage, &move);
    }
    // A sample is broadcast for every message, whether or not the tool bar is shown.
    ProofSample sample;
    sample.window = this;
    sample.image = scroll_view_->get_image_view()->get_engine().get_image().get();
    sample.message = message;
    broadcaster_message(kProofSampleMessage, &sample);
}

void VGImageScrollWindowC1::draw_display_gamut_legend(CGContextRef ctx, const Rect& r) const
{
    // The pattern as the overlay draws it (its colours are fixed), in blocks of its own size.
    const PageOverlay::Settings settings;
    // The swatch is centred vertically: in a rect from 0 to 30 a 16-pixel swatch starts at 7.
    const int top = (r.top + r.bottom - kLegendSwatch) / 2;
    for (int y = 0; y < kLegendSwatch; y += int(kDisplayGamutPatternBlock))
        for (int x = 0; x < kLegendSwatch; x += int(kDisplayGamutPatternBlock)) {
            const uint8_t* c = display_gamut_mark_color(settings, x, y);
            CGContextSetRGBFillColor(ctx, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1);
            CGContextFillRect(ctx, {double(r.left + 4 + x), double(top + y), double(kDisplayGamutPatternBlock),
                                    double(kDisplayGamutPatternBlock)});
        }
    RGBColor text;
    if (GetThemeTextColor(kThemeTextColorPlacardActive, 32, true, &text) == noErr)
        CGContextSetRGBFillColor(ctx, text.red / 65535.0, text.green / 65535.0, text.blue / 65535.0, 1);
    // The text starts 6 pixels to the right of the swatch.
    DrawThemeTextBox(display_gamut_text_, 1, kThemeStateActive, false,
                     rect_of(r.left + 4 + kLegendSwatch + 6, r.top + 5, r.right - 2, r.bottom - 4), 0, ctx);
}

void VGImageScrollWindowC1::draw_delta_e_legend(View* view, void* data)
{
    Window* w = view->find_window();
    const Rect r = view->get_local_view_rect();
    if (!w || !w->get_window_ref() || r.right <= r.left)
        return;
    CGContextRef ctx = QDBeginCGContext(w->get_window_ref());
    if (!ctx)
        return;
    const auto* self = static_cast<const VGImageScrollWindowC1*>(data);
    // The display gamut legend is drawn only when the difference map's legend is not wanted, since
    // both share the same placard.
    if (self && self->display_gamut_shown_ && !self->delta_e_shown_) {
        self->draw_display_gamut_legend(ctx, r);
        CGContextSynchronize(ctx);
        QDEndCGContext(w->get_window_ref(), &ctx);
        return;
    }
    RGBColor text;
    const bool themed = GetThemeTextColor(kThemeTextColorPlacardActive, 32, true, &text) == noErr;
    for (int i = 0; i < kDeltaESteps; ++i) {
        const int left = r.left + 4 + i * kLegendStep;
        const uint8_t* c = kDeltaEScale[i].rgb;
        CGContextSetRGBFillColor(ctx, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1);
        CGContextFillRect(ctx, {double(left), double(r.top + 7), 12, 12});
        char label[16];
        // Labels come from the bounds: the first five read "<1" to "<10", and the last reads "10+"
        // from the bound before it, because its own bound only closes the scale.
        if (i < kDeltaESteps - 1)
            std::snprintf(label, sizeof label, "<%g", kDeltaEScale[i].upto);
        else
            std::snprintf(label, sizeof label, "%g+", kDeltaEScale[i - 1].upto);
        if (themed)
            CGContextSetRGBFillColor(ctx, text.red / 65535.0, text.green / 65535.0, text.blue / 65535.0, 1);
        // Each step takes kLegendStep pixels: a 12-pixel swatch, then its label.
        DrawThemeTextBox(UniString::fromUTF8(label), 1, kThemeStateActive, false,
                         rect_of(left + 14, r.top + 5, left + kLegendStep, r.bottom - 4), 0, ctx);
    }
    CGContextSynchronize(ctx);
    QDEndCGContext(w->get_window_ref(), &ctx);
}

void VGImageScrollWindowC1::draw_control_pannel(View* view, void*)
{
    Window* w = view->find_window();
    if (!w || !w->get_window_ref())
        return;
    WindowRef wr = w->get_window_ref();
    Rect r = view->get_local_view_rect();
    // A one-pixel line along the bottom edge of the view separates the panel from what lies below.
    RGBForeColor(wr, {kPanelLineGray, kPanelLineGray, kPanelLineGray});
    MoveTo(wr, r.left, int16_t(r.bottom - 1));
    LineTo(wr, int16_t(r.right - 1), int16_t(r.bottom - 1));
}

} // namespace vemora::nsp_Carbon
