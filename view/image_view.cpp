/*
 * Connects an ImageViewC1Engine to a window. It sizes the engine in device pixels from the view's
 * rectangle and the window's backing scale, and turns window points into port coordinates. It
 * paints each DrawPort the engine fills through a CoreGraphics context on the window, in a fixed
 * order: screen pixels are scrolled first, then the port's images, then the surround, the frame
 * and the progress bar. While an image arrives, a repeating timer redraws when more rows are
 * ready; once the decode has ended, it ends the arrival, the busy cursor and the timer.
 */
#include "view/image_view.h"

#include "toolkit/carbon_helpers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vemora::nsp_Carbon {

using namespace platform;

double ImageViewC1::window_backing_scale() const
{
    // A view not yet in a window gets a scale of 1.0, so an engine sized before insertion uses
    // window units as device pixels.
    Window* w = find_window();
    return w && w->get_window_ref() ? GetWindowBackingScaleFactor(w->get_window_ref()) : 1.0;
}

long ImageViewC1::to_device(double units) const
{
    // Rounds half away from zero: at a scale of 1.5, 3 units give 4.5, which becomes 5; at 2.0,
    // 100.5 units give 201.
    return std::lround(units * backing_scale_);
}

ImageViewC1::DeviceRect ImageViewC1::device_rect() const
{
    Rect r = get_local_view_rect();
    // Each corner is rounded on its own, so sizes come from rounded corners. At 1.5 a rectangle
    // from 1 to 4 units becomes 2 to 6, a width of 4 rather than the rounded 4.5.
    return {to_device(r.left), to_device(r.top), to_device(r.right), to_device(r.bottom)};
}

void ImageViewC1::apply_bounds()
{
    DeviceRect d = device_rect();
    // Clamped at zero, so an empty or inverted rectangle gives a zero bound instead of a negative
    // long cast to uint32_t.
    engine_.set_view_bound_width(uint32_t(std::max(0L, d.right - d.left)));
    engine_.set_view_bound_height(uint32_t(std::max(0L, d.bottom - d.top)));
}

void ImageViewC1::set_view_rect(const Rect& r)
{
    View::set_view_rect(r);
    // The scale is read again on each resize, after the base class has stored the new rectangle
    // that apply_bounds reads back.
    backing_scale_ = window_backing_scale();
    apply_bounds();
}

bool ImageViewC1::update_backing_scale()
{
    double s = window_backing_scale();
    // Compared exactly. Only a changed factor resizes the engine, so calling this from every draw
    // does nothing while the window stays on one screen.
    if (s == backing_scale_)
        return false;
    backing_scale_ = s;
    apply_bounds();
    return true;
}

ImageViewC1::~ImageViewC1()
{
    // The timer's lambda captures this, so the timer must be removed before the view goes; this
    // also balances the busy cursor.
    end_arrival();
}

void ImageViewC1::set_image(const GenericImageHolder& image)
{
    // A new image ends any arrival first, so the timer no longer polls an arrival that belongs to
    // the previous image.
    end_arrival();
    engine_.set_image(image);
}

void ImageViewC1::set_arrival(const std::shared_ptr<ImageArrival>& arrival,
                              std::function<void(const std::string&)> failed)
{
    // Ending the previous arrival keeps at most one timer and one BeginBusyCursor; end_arrival
    // calls EndBusyCursor only while an arrival is held, which pairs with the begin below.
    end_arrival();
    // The engine is told even about a null arrival, which clears the engine's own arrival.
    engine_.set_arrival(arrival);
    if (!arrival)
        return;
    arrival_ = arrival;
    arrival_failed_ = std::move(failed);
    BeginBusyCursor();
    // The first tick comes after one period, then one every period, until end_arrival removes the
    // timer.
    InstallEventLoopTimer(kArrivalPollSeconds, kArrivalPollSeconds, [this](EventLoopTimerRef) { arrival_tick(); },
                          &arrival_timer_);
}

bool ImageViewC1::cancel_arrival()
{
    // Also false for an arrival that has already ended, so the caller learns whether a cancel was
    // actually sent.
    if (!arrival_ || arrival_->ended())
        return false;
    arrival_->cancel();
    return true;
}

void ImageViewC1::arrival_tick()
{
    if (!arrival_)
        return;
    const bool ended = arrival_->ended();
    // Paints only when the decode ended or the engine counts a different number of ready rows; a
    // tick with nothing new paints nothing.
    if (ended || engine_.arrival_moved()) {
        if (ended) {
            // The last paint shows no progress bar.
            const std::shared_ptr<ImageArrival> arrival = arrival_;
            // The arrival and callback are taken out before end_arrival clears the members. The
            // final draw_self then runs with arrival_ null, and the failure can still be reported
            // afterwards.
            std::function<void(const std::string&)> failed = std::move(arrival_failed_);
            end_arrival();
            draw_self();
            // Reported after the last paint. Because arrival_ is already cleared, no later tick
            // can report it again.
            if (arrival->failed() && failed)
                failed(arrival->message());
            return;
        }
        draw_self();
    }
}

void ImageViewC1::end_arrival()
{
    // Each step checks what is held, so repeated calls, as from set_image, set_arrival and the
    // destructor, do nothing more.
    if (arrival_timer_) {
        RemoveEventLoopTimer(arrival_timer_);
        arrival_timer_ = nullptr;
    }
    if (arrival_) {
        arrival_.reset();
        EndBusyCursor();
    }
    // Cleared so a later arrival can never call an earlier callback.
    arrival_failed_ = nullptr;
}

void ImageViewC1::set_colorspace(const ImageViewC1Engine::ColorSpaceHolder& link)
{
    engine_.set_colorspace(link);
}

void ImageViewC1::draw_self()
{
    DrawPort port;
    // An engine without an image returns an invalid port, and do_draw then fills the whole view
    // with the background.
    engine_.draw_view(&port);
    do_draw(port);
}

void ImageViewC1::scroll_draw(int dx, int dy)
{
    // A drag to the right moves the origin left, so the content follows the pointer: at scale 2,
    // dx = 10 moves view_x by -20 device pixels. The engine clamps the result.
    engine_.set_view_x(engine_.get_view_x() - to_device(dx));
    engine_.set_view_y(engine_.get_view_y() - to_device(dy));
    // While the image arrives the whole view is drawn, so the progress bar is never moved.
    if (arrival_) {
        draw_self();
        return;
    }
    DrawPort port;
    // False when the clamped origin did not change, for example when dragging at an edge; nothing
    // is painted then.
    if (engine_.scroll_view(&port))
        do_draw(port);
}

bool ImageViewC1::is_control_point_in_port(int x, int y) const
{
    // The port is the image area inside the margins, half-open on the right and bottom.
    return x >= get_port_x() && x < get_port_x() + get_port_width() && y >= get_port_y() &&
           y < get_port_y() + get_port_height();
}

void ImageViewC1::control_to_port(int& x, int& y) const
{
    x -= get_port_x();
    y -= get_port_y();
}

bool ImageViewC1::is_local_point_in_control(int x, int y) const
{
    Rect r = get_local_view_rect();
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void ImageViewC1::local_to_control(int& x, int& y) const
{
    // The device pixel under the point's top-left corner.
    DeviceRect d = device_rect();
    // Uses floor, not rounding: at 1.5, window x = 3 gives 4.5, which becomes device pixel 4, the
    // one holding the point's top-left corner. The view's device left is then subtracted.
    x = int(std::floor(x * backing_scale_)) - int(d.left);
    y = int(std::floor(y * backing_scale_)) - int(d.top);
}

bool ImageViewC1::is_local_point_in_port(int x, int y) const
{
    // Checked in window units first, so a point outside the view is rejected before any
    // conversion.
    if (!is_local_point_in_control(x, y))
        return false;
    local_to_control(x, y);
    return is_control_point_in_port(x, y);
}

void ImageViewC1::local_to_port(int& x, int& y) const
{
    local_to_control(x, y);
    control_to_port(x, y);
}

void ImageViewC1::do_draw(const DrawPort& port)
{
    Window* w = find_window();
    // A view outside a window paints nothing.
    if (!w || !w->get_window_ref())
        return;
    WindowRef wr = w->get_window_ref();
    const DeviceRect d = device_rect();
    const long mx = engine_.get_margin_x(), my = engine_.get_margin_y();
    const long vw = long(engine_.get_visible_width()), vh = long(engine_.get_visible_height());
    const long ix = d.left + mx, iy = d.top + my; // the image area's top-left corner

    // Pixels already on the screen move first, before anything is painted over them.
    if (port.valid && port.scroll) {
        // The shift is old origin minus new origin, so pixels move opposite to the origin. Only
        // the image area is moved, which leaves the margins in place.
        ScrollDeviceRect(wr, rect_of(int(ix), int(iy), int(ix + vw), int(iy + vh)), int16_t(port.shift_x),
                         int16_t(port.shift_y));
    }

    CGContextRef ctx = QDBeginCGContext(wr);
    if (!ctx)
        return;
    CGContextSetShouldAntialias(ctx, false);
    // From here every coordinate is a device pixel, as the engine's ports are.
    CGContextScaleCTM(ctx, 1.0 / backing_scale_, 1.0 / backing_scale_); // device pixels from here on
    auto fill = [ctx](long l, long t, long r, long b) {
        // Empty or inverted rectangles, such as an absent margin, are skipped.
        if (r > l && b > t)
            CGContextFillRect(ctx, {double(l), double(t), double(r - l), double(b - t)});
    };
    // A line covers the pixels from one end to the other, both included.
    auto line = [ctx](long x1, long y1, long x2, long y2) {
        CGContextMoveToPoint(ctx, double(x1), double(y1));
        CGContextAddLineToPoint(ctx, double(x2), double(y2));
        CGContextStrokePath(ctx);
    };
    const RGB& bg = background_color_;
    // An invalid port is painted as background only, with no frame and no progress bar.
    if (!port.valid) {
        CGContextSetRGBFillColor(ctx, bg.red, bg.green, bg.blue, 1.0);
        fill(d.left, d.top, d.right, d.bottom);
        CGContextSynchronize(ctx);
        QDEndCGContext(wr, &ctx);
        return;
    }

    // Images are kept until the context has ended and are released after it.
    std::vector<CGImageRef> images;
    const GenericImage* pictures[2] = {&port.image1, &port.image2};
    const ImageViewC1Engine::Bounds* dests[2] = {&port.dest1, &port.dest2};
    for (int i = 0; i < port.rect_count && i < 2; ++i) {
        // An image that cannot be made is skipped, and that area keeps what was on the screen.
        CGImageRef image = get_CGImageRef_by_gimage(*pictures[i], alpha_info_);
        if (!image)
            continue;
        images.push_back(image);
        const ImageViewC1Engine::Bounds& b = *dests[i];
        // Port destinations are relative to the view, so they are offset by the view's device
        // corner.
        CGContextDrawImage(ctx, {double(d.left + b.left), double(d.top + b.top), double(b.width()), double(b.height())},
                           image);
    }

    // The surround, and the frame in the surround's pixels next to the image, so it never
    // covers an image pixel.
    const long p = mx > 0 ? mx - 1 : 0;
    // The horizontal lines end one past the image, unless that is the view's right edge; they then
    // end on the last pixel inside the view.
    const long q = ix + vw == d.right ? ix + vw - 1 : ix + vw;
    // A side gets its fill and its frame line only when there is surround on that side.
    const bool top = my > 0, bottom = d.bottom > iy + vh, left = mx > 0, right = d.right > ix + vw;
    CGContextSetRGBFillColor(ctx, bg.red, bg.green, bg.blue, 1.0);
    CGContextSetRGBStrokeColor(ctx, frame_color_.red, frame_color_.green, frame_color_.blue, 1.0);
    if (top) {
        fill(d.left, d.top, d.right, iy);
        if (draw_frame_)
            line(d.left + p, iy - 1, q, iy - 1);
    }
    if (bottom) {
        fill(d.left, iy + vh, d.right, d.bottom);
        if (draw_frame_)
            line(d.left + p, iy + vh, q, iy + vh);
    }
    if (left) {
        fill(d.left, iy, ix, iy + vh);
        if (draw_frame_)
            line(ix - 1, iy, ix - 1, iy + vh - 1);
    }
    if (right) {
        fill(ix + vw, iy, d.right, iy + vh);
        if (draw_frame_)
            line(ix + vw, iy, ix + vw, iy + vh - 1);
    }
    // Checking total_rows keeps the ratio from dividing by zero.
    if (arrival_ && arrival_->total_rows() > 0) {
        const double done = double(arrival_->rows_ready()) / arrival_->total_rows();
        const long h = std::min(kProgressBarHeight, vh);
        CGContextSetRGBFillColor(ctx, kProgressColor.red, kProgressColor.green, kProgressColor.blue, 1.0);
        // The bar's width is proportional to the rows ready: vw = 800 with 300 of 1200 rows ready
        // gives 200 pixels.
        fill(ix, iy + vh - h, ix + std::lround(vw * done), iy + vh);
    }
    CGContextSynchronize(ctx);
    QDEndCGContext(wr, &ctx);
    for (CGImageRef image : images)
        CGImageRelease(image);
}

} // namespace vemora::nsp_Carbon
