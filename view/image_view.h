#pragma once
// The view that shows an image through a tiled view engine: gives the engine its size, paints
// what the engine draws into the window, moves what is already on the screen after a scroll,
// and paints the surround of an image smaller than the view with a thin frame along the image.
//
// The engine works in device pixels of the window's backing store, so that 100 % shows one
// image pixel per screen pixel on any pixel density; the port (the image area inside the view)
// and every port coordinate are device pixels. Window and view coordinates are the toolkit's.
#include "toolkit/view.h"
#include "view/image_view_engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vemora::nsp_Carbon {

// A rectangle from its corners in (x, y) order.
inline Rect rect_of(int left, int top, int right, int bottom)
{
    Rect r;
    r.top = int16_t(top);
    r.left = int16_t(left);
    r.bottom = int16_t(bottom);
    r.right = int16_t(right);
    return r;
}

class ImageViewC1 : public View {
public:
    struct RGB {
        double red = 0, green = 0, blue = 0;
    };
    // The surround a proofing user judges an image against: a neutral mid grey (sRGB 119,
    // L* 50), never a colour of the desktop's theme.
    static constexpr RGB kMarginColor{119 / 255.0, 119 / 255.0, 119 / 255.0};
    static constexpr RGB kFrameColor{0, 0, 0};
    // While the image arrives: how often the view looks for new rows (about 30 times a second),
    // and the bar along the bottom of the image area that shows how much has arrived.
    static constexpr double kArrivalPollSeconds = 1.0 / 30;
    static constexpr long kProgressBarHeight = 4; // device pixels
    static constexpr RGB kProgressColor{0.16, 0.42, 0.85};

    using DrawPort = ImageViewC1Engine::DrawPort;

    ImageViewC1() = default;
    ~ImageViewC1() override;
    ImageViewC1(const ImageViewC1&) = delete;
    ImageViewC1& operator=(const ImageViewC1&) = delete;

    void set_view_rect(const Rect& r) override;
    // Draws the whole view.
    void draw_self() override;

    // Forgets an arrival (set it again after the image).
    void set_image(const GenericImageHolder& image);
    // The image still decodes in the background: the view paints its rows as they arrive, with
    // the progress bar and the busy cursor until the decode has ended; `failed` is told once,
    // with the decoder's message, when it failed.
    void set_arrival(const std::shared_ptr<ImageArrival>& arrival,
                     std::function<void(const std::string&)> failed = nullptr);
    bool is_arriving() const { return arrival_ != nullptr; }
    // Asks the decode in progress to stop; false when none is in progress.
    bool cancel_arrival();
    void set_colorspace(const ImageViewC1Engine::ColorSpaceHolder& link);
    // Moves the origin so that the content follows a drag by (dx, dy) window units and paints
    // what that uncovers.
    void scroll_draw(int dx, int dy);
    // Paints a draw's result.
    void do_draw(const DrawPort& port);

    // Points of the view in device pixels (0, 0 = the view's top-left corner).
    bool is_control_point_in_port(int x, int y) const;
    void control_to_port(int& x, int& y) const;
    // Window points: in the view (left and top inclusive), over the image area, and the image
    // area's device pixel under the point (what the engine's port_to_image takes).
    bool is_local_point_in_control(int x, int y) const;
    bool is_local_point_in_port(int x, int y) const;
    void local_to_port(int& x, int& y) const;
    // A window point to the view's device pixels.
    void local_to_control(int& x, int& y) const;

    int32_t get_port_x() const { return int32_t(engine_.get_margin_x()); }
    int32_t get_port_y() const { return int32_t(engine_.get_margin_y()); }
    int32_t get_port_width() const { return int32_t(engine_.get_visible_width()); }
    int32_t get_port_height() const { return int32_t(engine_.get_visible_height()); }

    ImageViewC1Engine& get_engine() { return engine_; }
    const ImageViewC1Engine& get_engine() const { return engine_; }
    // Device pixels per window unit the engine was last sized for.
    double get_backing_scale() const { return backing_scale_; }
    // Sizes the engine again when the window's pixel density changed; true when it did.
    bool update_backing_scale();
    // Window units to device pixels and back, for distances.
    long to_device(double units) const;
    double to_units(long devicePixels) const { return devicePixels / backing_scale_; }

    void set_background_color(const RGB& c) { background_color_ = c; }
    void set_draw_frame(bool b) { draw_frame_ = b; }

private:
    struct DeviceRect {
        long left = 0, top = 0, right = 0, bottom = 0;
    };
    // The view's rectangle in device pixels of the window.
    DeviceRect device_rect() const;
    double window_backing_scale() const;
    void apply_bounds();
    // A look for new rows: paints them, and once the decode has ended, ends the arrival.
    void arrival_tick();
    void end_arrival();

    ImageViewC1Engine engine_;
    RGB background_color_ = kMarginColor;
    bool draw_frame_ = true;
    RGB frame_color_ = kFrameColor;
    uint32_t alpha_info_ = platform::kCGImageAlphaNoneSkipLast;
    double backing_scale_ = 1.0;
    std::shared_ptr<ImageArrival> arrival_;
    std::function<void(const std::string&)> arrival_failed_;
    platform::EventLoopTimerRef arrival_timer_ = nullptr;
};

} // namespace vemora::nsp_Carbon
