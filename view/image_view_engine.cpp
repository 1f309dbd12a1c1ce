#include "view/image_view_engine.h"

#include "image/pixel_ops.h"
#include "render/page_convert.h"
#include "foundation/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace vemora {

using nsp_Multiprocessing::CriticalRegion;
using nsp_Multiprocessing::kDurationForever;

namespace {

constexpr long kNeighbourOffsets[ImageViewC1Engine::GridMarker::kNeighbours][2] = {
    {-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

} // namespace

// ---------------------------------------------------------------- grid

void ImageViewC1Engine::GridTable::init(uint32_t w, uint32_t h, bool link)
{
    width = w;
    height = h;
    columns = (w + kTileSize - 1) / kTileSize;
    rows = (h + kTileSize - 1) / kTileSize;
    // Built in one pass: a 100-megapixel image has 40 000 tiles, and this runs before its first
    // draw.
    markers.clear();
    markers.resize(static_cast<size_t>(columns) * rows);
    GridMarker* m = markers.data();
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c, ++m) {
            m->column = c;
            m->row = r;
            m->left = kTileSize * c;
            m->right = std::min(m->left + kTileSize, w);
            m->top = kTileSize * r;
            m->bottom = std::min(m->top + kTileSize, h);
            if (!link)
                continue;
            for (int k = 0; k < GridMarker::kNeighbours; ++k) {
                const long nc = long(c) + kNeighbourOffsets[k][0], nr = long(r) + kNeighbourOffsets[k][1];
                const bool inside = nc >= 0 && nr >= 0 && nc < long(columns) && nr < long(rows);
                m->neighbours[k] = inside ? m + kNeighbourOffsets[k][1] * long(columns) + kNeighbourOffsets[k][0] : nullptr;
            }
        }
}

ImageViewC1Engine::GridMarker* ImageViewC1Engine::GridTable::get_leaf(long column, long row)
{
    if (column < 0 || row < 0 || column >= long(columns) || row >= long(rows))
        return nullptr;
    return &markers[static_cast<size_t>(row) * columns + static_cast<size_t>(column)];
}

void ImageViewC1Engine::GridTable::push_priority_list_by_rect(std::list<GridMarker*>& list, long left, long top,
                                                             long right, long bottom)
{
    left = std::max(0L, left);
    top = std::max(0L, top);
    right = std::min(right, long(width));
    bottom = std::min(bottom, long(height));
    if (right <= left || bottom <= top)
        return;
    for (long r = top / long(kTileSize); r <= (bottom - 1) / long(kTileSize); ++r)
        for (long c = left / long(kTileSize); c <= (right - 1) / long(kTileSize); ++c) {
            GridMarker* m = get_leaf(c, r);
            if (m && !m->drawn)
                list.push_front(m);
        }
}

// ---------------------------------------------------------------- set-up

ImageViewC1Engine::ImageViewC1Engine()
{
    set_default();
}

ImageViewC1Engine::~ImageViewC1Engine()
{
    stop_engine();
}

void ImageViewC1Engine::set_default()
{
    page_scale_ = 1.0;
    page_count_ = 1;
    scale_ = 1.0;
    view_x_ = view_y_ = 0;
    bound_width_ = bound_height_ = 400;
    scaled_width_ = scaled_height_ = 1;
    use_back_task_ = true;
    task_running_ = false;
    stop_request_ = false;
    page_complete_ = false;
}

void ImageViewC1Engine::set_image(const GenericImageHolder& image)
{
    wait_back_task_terminate();
    image_ = image;
    if (image_.isNull() || image_->get_bitmap_format().width <= 0 || image_->get_bitmap_format().height <= 0 ||
        !image_->get_bitmap()) {
        // Nothing to show: an empty engine draws invalid ports.
        image_ = GenericImageHolder();
        levels_.clear();
        level_scales_.clear();
        level_image_ = nullptr;
        tile_source_ = nullptr;
        plan_.reset();
        grid_.init(0, 0, false);
        back_list_.clear();
        priority_list_.clear();
        return;
    }
    calc_min_scale();
    determine_min_scale_page();
    make_scale_table();
    dispatch_image_to_page();
    set_scale(scale_);
}

void ImageViewC1Engine::set_page_info(double pageScale, uint32_t pageCount)
{
    page_scale_ = pageScale;
    page_count_ = std::max<uint32_t>(1, pageCount);
    if (has_image())
        set_image(image_);
}

void ImageViewC1Engine::set_colorspace(const ColorSpaceHolder& link)
{
    wait_back_task_terminate();
    colorspace_ = link;
    replan(true);
}

void ImageViewC1Engine::set_overlay(const PointerHolder<PageOverlay>& overlay)
{
    wait_back_task_terminate();
    overlay_ = overlay;
    replan(true);
}

void ImageViewC1Engine::replan(bool always)
{
    if (!tile_source_)
        plan_.reset();
    else if (always || !plan_ || !plan_->serves(tile_source_->get_bitmap_format()))
        plan_ = std::make_shared<const PagePlan>(colorspace_.get(), overlay_.get(), tile_source_->get_bitmap_format());
}

void ImageViewC1Engine::calc_min_scale()
{
    const BitmapFormat& f = image_->get_bitmap_format();
    min_scale_ = 5.0 / std::min(f.width, f.height);
}

void ImageViewC1Engine::determine_min_scale_page()
{
    if (page_count_ <= 1)
        return;
    const BitmapFormat& f = image_->get_bitmap_format();
    if (long(page_scale_ * f.width) < 5 || long(page_scale_ * f.height) < 5) {
        const double step = (1.0 - page_scale_) / (page_count_ - 1);
        page_scale_ = min_scale_;
        page_count_ = step > 0 ? uint32_t(1 + (1.0 - min_scale_) / step) : 1;
        page_count_ = std::max<uint32_t>(1, page_count_);
    }
}

void ImageViewC1Engine::make_scale_table()
{
    level_scales_.clear();
    if (page_count_ <= 1) {
        level_scales_.push_back(1.0);
        return;
    }
    for (uint32_t i = 0; i < page_count_; ++i)
        level_scales_.push_back(page_scale_ + (1.0 - page_scale_) * i / (page_count_ - 1));
}

void ImageViewC1Engine::dispatch_image_to_page()
{
    levels_.assign(level_scales_.size(), GenericImageHolder());
    levels_.back() = image_;
    for (size_t i = levels_.size() - 1; i-- > 0;) {
        nsp_ImageCompressor::CompresseInfo info;
        const GenericImage& above = *levels_[i + 1];
        nsp_ImageCompressor::get_compress_info(&info, level_scales_[i] / level_scales_[i + 1], above);
        GenericImageHolder level(new GenericImage);
        nsp_ImageCompressor::init_compress_image(level.get(), info);
        nsp_ImageCompressor::compress_rect(level.get(), 0, 0, long(info.columns.size()), long(info.rows.size()), info);
        levels_[i] = level;
    }
}

size_t ImageViewC1Engine::find_image_num_by_scale(double scale) const
{
    auto it = std::lower_bound(level_scales_.begin(), level_scales_.end(), scale);
    if (it == level_scales_.end())
        return level_scales_.size() - 1;
    return size_t(it - level_scales_.begin());
}

void ImageViewC1Engine::set_scale(double scale)
{
    scale_ = scale;
    if (has_image())
        calc_scale_parameter();
    set_view_x(view_x_);
    set_view_y(view_y_);
}

void ImageViewC1Engine::build_rgb_buffer_page(uint32_t width, uint32_t height)
{
    page_ = GenericImage();
    page_buffer_.reset();
    const BitmapFormat f = page_format(int32_t(width), int32_t(height));
    const size_t bytes = f.byte_size();
    page_buffer_.reset(static_cast<unsigned char*>(std::calloc(bytes ? bytes : 1, 1)));
    if (!page_buffer_)
        throw std::bad_alloc();
    page_.set_bitmap_format(f);
    page_.set_bitmap(page_buffer_.get(), bytes);
}

void ImageViewC1Engine::calc_scale_parameter()
{
    if (use_back_task_)
        wait_back_task_terminate();
    back_list_.clear();
    priority_list_.clear();

    if (scale_ < min_scale_)
        scale_ = min_scale_;
    if (scale_ > kMaxScale)
        scale_ = kMaxScale;

    const size_t level = find_image_num_by_scale(scale_);
    level_image_ = levels_[level].get();
    level_scale_ = level_scales_[level];
    const BitmapFormat& lf = level_image_->get_bitmap_format();
    reduced_image_ = GenericImage();

    if (scale_ == level_scale_) {
        scale_mode_ = kModeExact;
        scaled_width_ = page_width_ = uint32_t(lf.width);
        scaled_height_ = page_height_ = uint32_t(lf.height);
        tile_source_ = level_image_;
        build_rgb_buffer_page(page_width_, page_height_);
    } else if (scale_ < 1.0) {
        scale_mode_ = kModeReduction;
        nsp_ImageCompressor::get_compress_info(&reduce_info_, scale_ / level_scale_, *level_image_);
        scaled_width_ = page_width_ = uint32_t(reduce_info_.columns.size());
        scaled_height_ = page_height_ = uint32_t(reduce_info_.rows.size());
        build_rgb_buffer_page(page_width_, page_height_);
        nsp_ImageCompressor::init_compress_image(&reduced_image_, reduce_info_);
        tile_source_ = &reduced_image_;
    } else {
        scale_mode_ = kModeEnlargement;
        page_width_ = uint32_t(lf.width);
        page_height_ = uint32_t(lf.height);
        build_rgb_buffer_page(page_width_, page_height_);
        scaler_.set_source_image(page_.get_bitmap(), page_width_, page_height_);
        scaler_.set_scale(scale_);
        scaled_width_ = scaler_.scaledWidth;
        scaled_height_ = scaler_.scaledHeight;
        tile_source_ = level_image_;
    }

    replan(false);
    grid_.init(page_width_, page_height_, true);
    page_complete_ = false;
    calc_view_width();
    calc_view_height();
}

void ImageViewC1Engine::zoom(double scale, long x, long y)
{
    if (!has_image())
        return;
    const uint32_t sw = scaled_width_, sh = scaled_height_;
    set_scale(scale);
    const long nx = sw <= 1 ? 0 : long(double(x) / (sw - 1) * (double(scaled_width_) - 1));
    const long ny = sh <= 1 ? 0 : long(double(y) / (sh - 1) * (double(scaled_height_) - 1));
    if (!centered_x_)
        set_view_x(nx - long(visible_width_ / 2));
    if (!centered_y_)
        set_view_y(ny - long(visible_height_ / 2));
}

double ImageViewC1Engine::get_scale_fit_rect(double width, double height) const
{
    if (!has_image())
        return 1.0;
    const BitmapFormat& f = image_->get_bitmap_format();
    return std::min(width / f.width, height / f.height);
}

// ---------------------------------------------------------------- geometry

void ImageViewC1Engine::calc_view_width()
{
    if (bound_width_ < scaled_width_) {
        margin_x_ = 0;
        visible_width_ = bound_width_;
        centered_x_ = false;
    } else {
        margin_x_ = long(bound_width_ - scaled_width_) / 2;
        visible_width_ = scaled_width_;
        view_x_ = 0;
        centered_x_ = true;
    }
}

void ImageViewC1Engine::calc_view_height()
{
    if (bound_height_ < scaled_height_) {
        margin_y_ = 0;
        visible_height_ = bound_height_;
        centered_y_ = false;
    } else {
        margin_y_ = long(bound_height_ - scaled_height_) / 2;
        visible_height_ = scaled_height_;
        view_y_ = 0;
        centered_y_ = true;
    }
}

void ImageViewC1Engine::possible_x()
{
    if (centered_x_ || view_x_ < 0)
        view_x_ = 0;
    else if (view_x_ > long(scaled_width_) - long(visible_width_))
        view_x_ = long(scaled_width_) - long(visible_width_);
}

void ImageViewC1Engine::possible_y()
{
    if (centered_y_ || view_y_ < 0)
        view_y_ = 0;
    else if (view_y_ > long(scaled_height_) - long(visible_height_))
        view_y_ = long(scaled_height_) - long(visible_height_);
}

void ImageViewC1Engine::set_view_x(long x)
{
    view_x_ = x;
    if (has_image())
        possible_x();
}

void ImageViewC1Engine::set_view_y(long y)
{
    view_y_ = y;
    if (has_image())
        possible_y();
}

void ImageViewC1Engine::set_view_bound_width(uint32_t width)
{
    bound_width_ = width;
    if (has_image()) {
        calc_view_width();
        possible_x();
    }
}

void ImageViewC1Engine::set_view_bound_height(uint32_t height)
{
    bound_height_ = height;
    if (has_image()) {
        calc_view_height();
        possible_y();
    }
}

void ImageViewC1Engine::port_to_scaled_image(long* x, long* y) const
{
    if (x)
        *x += view_x_;
    if (y)
        *y += view_y_;
}

void ImageViewC1Engine::port_to_image(long* x, long* y) const
{
    if (!has_image())
        return;
    const BitmapFormat& f = image_->get_bitmap_format();
    if (scale_ <= 1.0) {
        if (x)
            *x = long(double(*x + view_x_) / scaled_width_ * f.width + 0.5);
        if (y)
            *y = long(double(*y + view_y_) / scaled_height_ * f.height + 0.5);
    } else {
        if (x)
            *x = long(double(*x + view_x_) * (1.0 / scale_));
        if (y)
            *y = long(double(*y + view_y_) * (1.0 / scale_));
    }
}

// ---------------------------------------------------------------- tiles

void ImageViewC1Engine::build_priority_part(long left, long top, long right, long bottom)
{
    if (scale_mode_ == kModeEnlargement) {
        scaler_.set_process_coord(static_cast<unsigned long>(std::max(0L, left)),
                                  static_cast<unsigned long>(std::max(0L, top)),
                                  static_cast<unsigned long>(std::max(0L, right)),
                                  static_cast<unsigned long>(std::max(0L, bottom)));
        unsigned long l, t, r, b;
        scaler_.get_source_coord(&l, &t, &r, &b);
        left = long(l), top = long(t), right = long(r), bottom = long(b);
    }
    grid_.push_priority_list_by_rect(priority_list_, left, top, right, bottom);
}

void ImageViewC1Engine::draw_grid(GridMarker* tile)
{
    if (scale_mode_ == kModeReduction)
        nsp_ImageCompressor::compress_rect(&reduced_image_, tile->left, tile->top, tile->right, tile->bottom,
                                           reduce_info_);
    plan_->run(&page_, *tile_source_, tile->left, tile->top, tile->right, tile->bottom);
}

void ImageViewC1Engine::draw_grid_list_in_region()
{
    // A failed conversion leaves the region to the background task, which would wait forever.
    try {
        draw_grid_list();
    } catch (...) {
        exit_region();
        throw;
    }
}

void ImageViewC1Engine::draw_grid_list()
{
    // The visible tiles are what the user waits for (a first paint, a previewed chain edit), so
    // they are converted on every core; each tile writes only its own part of the page.
    std::vector<GridMarker*> pending;
    for (GridMarker* tile : priority_list_)
        if (!tile->drawn)
            pending.push_back(tile);
    // A tile whose conversion throws stays undrawn, like those not begun after it, so the next
    // draw converts them again; the tiles finished are kept, and the caller gets the error.
    std::vector<char> done(pending.size(), 0);
    try {
        parallel_for(pending.size(), 0, [&](std::size_t i) {
            draw_grid(pending[i]);
            done[i] = 1;
        });
    } catch (...) {
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (done[i])
                pending[i]->drawn = pending[i]->queued = true;
        throw;
    }
    for (GridMarker* tile : pending)
        tile->drawn = tile->queued = true;
    while (!priority_list_.empty()) {
        GridMarker* tile = priority_list_.front();
        if (!tile->drawn) {
            draw_grid(tile);
            tile->drawn = tile->queued = true;
        }
        for (GridMarker*& n : tile->neighbours) {
            if (!n)
                continue;
            if (n->drawn) {
                n = nullptr;
            } else {
                back_list_.push_front(n);
                n->queued = true;
            }
        }
        tile->expanded = true;
        priority_list_.pop_front();
    }
}

void ImageViewC1Engine::draw_back_grid_list()
{
    // task_running was set, and stop_request cleared, by the thread that started the task: a
    // stop asked for before this point is still seen below.
    bool stopped = false;
    for (;;) {
        enter_region();
        if (stop_request_.load()) {
            stopped = true;
            break;
        }
        if (back_list_.empty())
            break;
        GridMarker* tile = back_list_.front();
        if (!tile->drawn) {
            draw_grid(tile);
            tile->drawn = tile->queued = true;
        }
        if (!tile->expanded) {
            for (GridMarker*& n : tile->neighbours) {
                if (n && !n->queued) {
                    back_list_.push_back(n);
                    n->queued = true;
                }
                n = nullptr;
            }
            tile->expanded = true;
        }
        back_list_.pop_front();
        exit_region();
    }
    page_complete_ = !stopped;
    if (!stopped)
        reduced_image_ = GenericImage(); // every tile is in the page now
    task_running_ = false;
    exit_region();
}

void* ImageViewC1Engine::task_begin_run_point(void* engine)
{
    static_cast<ImageViewC1Engine*>(engine)->draw_back_grid_list();
    return nullptr;
}

void ImageViewC1Engine::size_port_image(GenericImage* image, int32_t width, int32_t height)
{
    // An owned buffer at least as large is reused; a borrowed one never is.
    const BitmapFormat f = page_format(width, height);
    if (image->get_bitmap_kind() != GenericImage::bitmapOwned || image->get_bitmap_size() < f.byte_size())
        image->create(f);
    else
        image->set_bitmap_format(f);
}

void ImageViewC1Engine::build_port_image(DrawPort* port) const
{
    const Bounds* sources[2] = {&port->source1, &port->source2};
    GenericImage* images[2] = {&port->image1, &port->image2};
    for (int i = 0; i < port->rect_count; ++i) {
        const Bounds& s = *sources[i];
        if (s.width() <= 0 || s.height() <= 0)
            continue;
        if (scale_mode_ == kModeEnlargement) {
            size_port_image(images[i], s.width(), s.height());
            ScreenScaler scaler = scaler_;
            scaler.set_process_coord(uint32_t(s.left), uint32_t(s.top), uint32_t(s.right), uint32_t(s.bottom));
            scaler.target = images[i]->get_bitmap();
            scaler.scale();
        } else {
            // The rectangle of the page itself, not a copy: its tiles are converted and stay
            // as they are until the next change of scale or link, which happens on this thread.
            BitmapFormat f = page_format(s.width(), s.height());
            f.row_bytes = page_.get_bitmap_format().row_bytes;
            const size_t offset = size_t(s.top) * size_t(f.row_bytes) + size_t(s.left) * 4;
            *images[i] = GenericImage();
            images[i]->set_bitmap_format(f);
            images[i]->set_bitmap(const_cast<unsigned char*>(page_.get_bitmap()) + offset,
                                  size_t(s.height() - 1) * size_t(f.row_bytes) + size_t(s.width()) * 4);
        }
    }
    port->valid = true;
}

void ImageViewC1Engine::draw_view(DrawPort* port)
{
    if (!has_image()) {
        port->valid = false;
        return;
    }
    enter_region();
    const int32_t w = int32_t(visible_width_), h = int32_t(visible_height_);
    port->rect_count = 1;
    port->source1 = {int32_t(view_x_), int32_t(view_y_), int32_t(view_x_) + w, int32_t(view_y_) + h};
    port->dest1 = {int32_t(margin_x_), int32_t(margin_y_), int32_t(margin_x_) + w, int32_t(margin_y_) + h};
    port->scroll = false;
    port->shift_x = port->shift_y = 0;
    if (!page_complete_) {
        build_priority_part(port->source1.left, port->source1.top, port->source1.right, port->source1.bottom);
        draw_grid_list_in_region();
    }
    build_port_image(port);
    last_x_ = view_x_;
    last_y_ = view_y_;
    exit_region();
    // A finished page needs no task: every later draw (each expose of the window) would start
    // a thread only to see the queue empty.
    if (!task_running_ && !page_complete_)
        create_back_task();
}

bool ImageViewC1Engine::scroll_view(DrawPort* port)
{
    if (!has_image()) {
        port->valid = false;
        return false;
    }
    enter_region();
    const long a = last_x_, c = last_y_, b = view_x_, d = view_y_;
    const long w = long(visible_width_), h = long(visible_height_);
    port->scroll = false;
    port->shift_x = port->shift_y = 0;
    if (a == b && c == d) {
        exit_region();
        return false;
    }
    auto inside = [&](long x, long y) { return x >= b && x < b + w && y >= d && y < d + h; };
    const bool overlap = inside(a, c) || inside(a + w - 1, c) || inside(a, c + h - 1) || inside(a + w - 1, c + h - 1);
    Bounds strips[2];
    int count = 0;
    if (overlap) {
        port->scroll = true;
        port->shift_x = int32_t(a - b);
        port->shift_y = int32_t(c - d);
        // The columns the move uncovered, over the rows the old rectangle still covers.
        if (b != a) {
            const long x0 = b > a ? a + w : b, x1 = b > a ? b + w : a;
            strips[count++] = {int32_t(x0), int32_t(std::max(c, d)), int32_t(x1), int32_t(std::min(c, d) + h)};
        }
        // The rows the move uncovered, over the whole new width.
        if (d != c) {
            const long y0 = d > c ? c + h : d, y1 = d > c ? d + h : c;
            strips[count++] = {int32_t(b), int32_t(y0), int32_t(b + w), int32_t(y1)};
        }
    } else {
        strips[count++] = {int32_t(b), int32_t(d), int32_t(b + w), int32_t(d + h)};
    }
    port->rect_count = count;
    Bounds* sources[2] = {&port->source1, &port->source2};
    Bounds* dests[2] = {&port->dest1, &port->dest2};
    for (int i = 0; i < count; ++i) {
        const Bounds& s = strips[i];
        *sources[i] = s;
        *dests[i] = {int32_t(s.left - b + margin_x_), int32_t(s.top - d + margin_y_), int32_t(s.right - b + margin_x_),
                     int32_t(s.bottom - d + margin_y_)};
        if (!page_complete_)
            build_priority_part(s.left, s.top, s.right, s.bottom);
    }
    draw_grid_list_in_region();
    build_port_image(port);
    last_x_ = view_x_;
    last_y_ = view_y_;
    exit_region();
    return true;
}

void ImageViewC1Engine::refresh(DrawPort* port)
{
    if (has_image())
        calc_scale_parameter();
    draw_view(port);
}

// ---------------------------------------------------------------- the background task

void ImageViewC1Engine::enter_region()
{
    if (!region_.isNull())
        region_->enter(CriticalRegion::kWaitForever, kDurationForever);
}

void ImageViewC1Engine::exit_region()
{
    if (!region_.isNull())
        region_->exit();
}

void ImageViewC1Engine::create_back_task()
{
    if (region_.isNull())
        region_ = nsp_Multiprocessing::create_critical_region_holder();
    if (task_.isNull())
        task_ = nsp_Multiprocessing::create_multitask_holder();
    // Reaps a task that has finished, then marks the new one running before it starts, so a
    // stop asked for at once is waited for.
    task_->stop_thread();
    stop_request_ = false;
    task_running_ = true;
    if (!task_->start_thread(&task_begin_run_point, this))
        task_running_ = false; // no background work: every draw converts what it shows
}

void ImageViewC1Engine::wait_back_task_terminate()
{
    if (region_.isNull())
        return;
    enter_region();
    stop_request_ = true;
    exit_region();
    while (task_running_.load()) {
        enter_region();
        exit_region();
        std::this_thread::yield();
    }
    if (!task_.isNull())
        task_->stop_thread();
    stop_request_ = false;
}

void ImageViewC1Engine::stop_engine()
{
    wait_back_task_terminate();
}

} // namespace vemora
