#pragma once
// The scrolling and zooming view a proof window is filled with: an image view, two scroll bars
// and a placard with the zoom factor in the bottom-left corner. It turns scroll-bar actions,
// clicks, drags, the wheel, modifier keys and zoom commands into engine calls, keeps the bars
// and the zoom text in step, shows the tools' cursors and reports the pointer's image pixel to
// one callback.
#include "toolkit/controls.h"
#include "toolkit/image_resources.h"
#include "view/image_view.h"

#include <cstdint>
#include <vector>

namespace vemora::nsp_Carbon {

class ImageScrollViewC1 : public View {
public:
    // What the keyboard (or the tool bar through drag_enable and zoom_enable) makes a click do.
    enum ToolMode : uint32_t { kToolZoomIn = 0, kToolZoomOut = 1, kToolHand = 2, kToolPlain = 3 };

    // The application's own cursors of the two zoom tools.
    static constexpr int32_t kZoomInCursor = 300;
    static constexpr int32_t kZoomOutCursor = 301;

    // What the user callback receives for every mouse event over the view.
    struct Message {
        int32_t not_dragging = 1; // no drag is under way
        int32_t inside = 0;       // the point is over the image area
        int32_t x = 0, y = 0;     // the point in source-image pixels
    };
    using UserCallback = void (*)(const Message& message, void* data);

    static constexpr int32_t kMinWidth = 100, kMinHeight = 100;
    static constexpr int32_t kBarWidth = 15;
    static constexpr uint32_t kPlacardWidth = 50, kTextInset = 5;
    // The placard while the image shows at its printed size: room for its words.
    static constexpr uint32_t kPrintPlacardWidth = 220;
    static constexpr char kEscapeCharacter = 27;
    static constexpr double kZoomFactor = 1.3;
    // How far one wheel step scrolls, in window units.
    static constexpr int32_t kWheelStep = 48;
    // The theme brush of the corner between the bars and of a hidden bar's strip.
    static constexpr int16_t kThemeBrushDocumentWindowBackground = 15;

    ImageScrollViewC1();
    ~ImageScrollViewC1() override = default;

    void set_view_rect(const Rect& r) override;
    OSStatus handle_event_self(EventHandlerCallRef call, EventRef event) override;
    // Sizes the image view again when the window moved to a screen of another pixel density.
    void draw_self() override;

    // Makes the scroll bars and asks the window for the mouse, keyboard and deactivation
    // events; the view must be in its window.
    void init();
    void set_image(const GenericImageHolder& image);
    // The caller redraws with refresh_draw.
    void set_colorspace(const ImageViewC1Engine::ColorSpaceHolder& link);
    void refresh_draw();

    // One zoom step about the image area's centre, or about a window point (which comes to
    // the middle of the view).
    void zoom(bool in);
    void zoom(int x, int y, bool in);
    // One zoom step that keeps the image pixel under a window point where it is.
    void zoom_under_pointer(int x, int y, bool in);
    void zoom_to(double scale);
    void zoom_to_100();
    void zoom_to_fit_view();
    // The image at its printed size: the zoom the caller worked out for the display, the
    // placard saying so with `placard`; until the next zoom of any kind.
    void show_print_size(double scale, const UniString& placard);
    bool is_print_size() const { return print_size_; }
    // Nothing but the image: no bars, no placard, the image view over the whole view.
    void set_bare(bool bare);
    bool is_bare() const { return bare_; }
    // The zoom step after current; false when there is none.
    bool get_next_scale(double current, bool in, double* next) const;

    void set_drag_enable(bool b) { drag_enable_ = b; }
    void set_zoom_enable(bool b) { zoom_enable_ = b; }
    // A press and drag reports the pointer (not dragging the image): the split comparison's divider.
    void set_split_enable(bool b) { split_enable_ = b; }
    bool is_drag_enable() const { return drag_enable_; }
    bool is_zoom_enable() const { return zoom_enable_; }
    void set_user_callback(UserCallback cb, void* data);
    // Called after the user scrolled or zoomed the view (not after follow): the other pane of a
    // side-by-side comparison follows it.
    using ViewChangedCallback = void (*)(ImageScrollViewC1* view, void* data);
    void set_view_changed_callback(ViewChangedCallback cb, void* data);
    // Takes the leader's zoom and origin and draws what changed.
    void follow(const ImageScrollViewC1& leader);
    void set_cursor_mng(const CarbonCursorMng& cursors) { cursors_ = cursors; }
    void set_cursor_zoom_in(int32_t id) { cursor_zoom_in_ = id; }
    void set_cursor_zoom_out(int32_t id) { cursor_zoom_out_ = id; }

    ImageViewC1* get_image_view() const { return image_view_; }
    ScrollBar* get_h_bar() const { return h_bar_; }
    ScrollBar* get_v_bar() const { return v_bar_; }
    ThemeTextBox* get_scale_text() const { return scale_text_; }
    ThemePlacard* get_scale_placard() const { return scale_placard_; }
    uint32_t get_tool_mode() const { return tool_mode_; }
    bool is_dragging() const { return dragging_; }
    int32_t get_current_cursor() const { return current_cursor_; }
    const std::vector<double>& get_zoom_steps() const { return zoom_steps_; }

    void adjust_all_size();
    // The bars' values from the engine; a bar the image does not need (it fits that way) hides.
    void adjust_scollbar();
    // The window's background in the corner between the bars and under a hidden bar.
    void paint_bar_background();
    void show_scale_message();
    void show_cursor();

private:
    static void st_scroll_action(ScrollBar::ControlPartT part, ScrollBar* bar, void* data);
    void handle_scroll_action(ScrollBar::ControlPartT part, ScrollBar* bar);
    // Paints what a change of origin uncovered.
    void scroll_draw_view();
    // The scale one step in or out; false without an image or a step (the text is refreshed).
    bool next_zoom_scale(bool in, double* next);
    void redraw_after_zoom();
    void zoom_about_scaled_point(double scale, long x, long y);

    OSStatus handle_keyboard(EventRef event);
    OSStatus handle_mouse_down(int x, int y);
    OSStatus handle_mouse_up(int x, int y);
    OSStatus handle_mouse_moved(int x, int y);
    OSStatus handle_mouse_dragged(int x, int y);
    OSStatus handle_mouse_wheel(int x, int y, EventRef event);
    void broadcaster_message(int x, int y);
    bool is_window_active() const;

    ImageViewC1* image_view_ = nullptr;
    ScrollBar* h_bar_ = nullptr;
    ScrollBar* v_bar_ = nullptr;
    ThemeTextBox* scale_text_ = nullptr;
    ThemePlacard* scale_placard_ = nullptr;
    uint32_t tool_mode_ = kToolPlain;
    bool drag_enable_ = false;
    bool zoom_enable_ = false;
    bool split_enable_ = false;
    bool print_size_ = false;
    UniString print_text_;
    bool bare_ = false;
    bool dragging_ = false;
    int16_t last_v_ = 0, last_h_ = 0;
    std::vector<double> zoom_steps_;
    void view_changed();
    ViewChangedCallback view_changed_ = nullptr;
    void* view_changed_data_ = nullptr;
    bool following_ = false;
    UserCallback user_callback_ = nullptr;
    void* user_data_ = nullptr;
    bool in_port_ = false;
    int32_t current_cursor_ = -1;
    CarbonCursorMng cursors_;
    int32_t cursor_zoom_in_ = 0;
    int32_t cursor_zoom_out_ = 0;
};

} // namespace vemora::nsp_Carbon
