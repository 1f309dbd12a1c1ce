/*
 * Keeps a tiled, cached conversion of an image at the current zoom. set_image builds a pyramid of
 * reduced levels, and calc_scale_parameter picks the level and the mode (exact, reduction or
 * enlargement) and resets the grid of kTileSize tiles. draw_view and scroll_view convert the
 * visible tiles on every core, assemble them into a DrawPort, then plan the surrounding tiles
 * nearest first for a background task. Tiles live in an LRU cache bounded by cache_budget_, and
 * stamp_ protects the tiles of the current draw from eviction. Foreground and task share markers,
 * tiles and lists under region_, so anything that changes the image, scale, plan or arrival first
 * stops the task.
 */
#include "view/image_view_engine.h"

#include "image/pixel_ops.h"
#include "render/page_convert.h"
#include "foundation/thread_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vemora {

using nsp_Multiprocessing::CriticalRegion;
using nsp_Multiprocessing::kDurationForever;

namespace {

// The (column, row) offsets of the eight neighbours, indexed by the same k that init uses for
// neighbours[k].
constexpr long kNeighbourOffsets[ImageViewC1Engine::GridMarker::kNeighbours][2] = {
    {-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

} // namespace

// ---------------------------------------------------------------- grid

void ImageViewC1Engine::GridTable::init(uint32_t w, uint32_t h, bool link)
{
    width = w;
    height = h;
    // Ceiling division, so the last column and row hold the remainder; a width or height of zero
    // gives no markers at all.
    columns = (w + kTileSize - 1) / kTileSize;
    rows = (h + kTileSize - 1) / kTileSize;
    // Built in one pass: a 100-megapixel image has 40 000 tiles, and this runs before its first
    // draw.
    markers.clear();
    // The vector is sized before the loop, so the neighbour pointers computed into it stay valid
    // until the next init.
    markers.resize(static_cast<size_t>(columns) * rows);
    GridMarker* m = markers.data();
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c, ++m) {
            m->column = c;
            m->row = r;
            m->left = kTileSize * c;
            // Edge tiles are clipped to the image, so tiles in the last column or row can be
            // narrower or shorter.
            m->right = std::min(m->left + kTileSize, w);
            m->top = kTileSize * r;
            m->bottom = std::min(m->top + kTileSize, h);
            if (!link)
                continue;
            for (int k = 0; k < GridMarker::kNeighbours; ++k) {
                const long nc = long(c) + kNeighbourOffsets[k][0], nr = long(r) + kNeighbourOffsets[k][1];
                const bool inside = nc >= 0 && nr >= 0 && nc < long(columns) && nr < long(rows);
                // The neighbour lies dy rows and dx columns away in the row-major vector; an
                // outside neighbour gets null.
                m->neighbours[k] = inside ? m + kNeighbourOffsets[k][1] * long(columns) + kNeighbourOffsets[k][0] : nullptr;
            }
        }
}

ImageViewC1Engine::GridMarker* ImageViewC1Engine::GridTable::get_leaf(long column, long row)
{
    // Out-of-range cells give null, and callers skip them.
    if (column < 0 || row < 0 || column >= long(columns) || row >= long(rows))
        return nullptr;
    return &markers[static_cast<size_t>(row) * columns + static_cast<size_t>(column)];
}

// ---------------------------------------------------------------- set-up

ImageViewC1Engine::ImageViewC1Engine()
{
    set_default();
}

ImageViewC1Engine::~ImageViewC1Engine()
{
    // The background thread uses this engine's members, so it is stopped before they are
    // destroyed.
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
    // The task reads the image, the levels and the tiles, so it is stopped before any of them
    // change.
    wait_back_task_terminate();
    arrival_.reset();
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
        clear_cache();
        grid_.init(0, 0, false);
        back_list_.clear();
        priority_list_.clear();
        return;
    }
    // The order is required: the minimum scale is read by the page adjustment, the scale table
    // feeds the levels, and set_scale comes last to pick a level.
    calc_min_scale();
    determine_min_scale_page();
    make_scale_table();
    dispatch_image_to_page();
    // The current zoom is applied to the new image and clamped by calc_scale_parameter to the new
    // limits.
    set_scale(scale_);
}

void ImageViewC1Engine::set_arrival(const std::shared_ptr<const ImageArrival>& arrival)
{
    wait_back_task_terminate();
    arrival_ = arrival;
    // Tiles converted before may hold rows that had not arrived.
    if (has_image())
        calc_scale_parameter();
}

uint32_t ImageViewC1Engine::ready_page_rows() const
{
    // With no arrival, or a complete one, every page row counts as ready.
    if (!arrival_ || arrival_->complete())
        return page_height_;
    const long ready = std::max<int32_t>(0, arrival_->rows_ready());
    // Exact and enlargement pages are the level image's own rows, so the count only needs capping
    // at the page height.
    if (scale_mode_ != kModeReduction)
        return uint32_t(std::min<long>(ready, long(page_height_)));
    // A reduced row is ready when the lower of the two source rows it blends has arrived.
    const BitmapFormat& lf = level_image_->get_bitmap_format();
    // end is the address just past the last arrived row of the level image; each reduced row's
    // VIndex points row1 into that same image.
    const unsigned char* end = level_image_->get_bitmap() + size_t(ready) * size_t(lf.row_bytes);
    const auto& rows = reduce_info_.rows;
    // Counts the leading reduced rows whose row1 lies before end. For example, with row1 at level
    // rows 0, 2, 4, 6 and 5 rows ready, 3 reduced rows are ready.
    const auto first = std::partition_point(rows.begin(), rows.end(),
                                            [end](const nsp_ImageCompressor::VIndex& v) { return v.row1 < end; });
    return uint32_t(first - rows.begin());
}

bool ImageViewC1Engine::arrival_moved() const
{
    // Compared with ready_rows_ as captured at the last draw, so a timer tick paints only when the
    // count has moved.
    return has_image() && arrival_ && ready_page_rows() != ready_rows_;
}

void ImageViewC1Engine::set_page_info(double pageScale, uint32_t pageCount)
{
    page_scale_ = pageScale;
    // A count of zero is treated as one level.
    page_count_ = std::max<uint32_t>(1, pageCount);
    if (has_image())
        set_image(image_);
}

void ImageViewC1Engine::set_colorspace(const ColorSpaceHolder& link)
{
    wait_back_task_terminate();
    colorspace_ = link;
    // Forced, because the plan depends on the colour space even when the tile format is unchanged.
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
    else if (always || !plan_ || !plan_->serves(tile_source_format_))
        plan_ = std::make_shared<const PagePlan>(colorspace_.get(), overlay_.get(), tile_source_format_);
}

void ImageViewC1Engine::calc_min_scale()
{
    const BitmapFormat& f = image_->get_bitmap_format();
    // The smallest zoom shows the shorter side at 5 pixels: 1000 by 500 gives 0.01.
    min_scale_ = 5.0 / std::min(f.width, f.height);
}

void ImageViewC1Engine::determine_min_scale_page()
{
    if (page_count_ <= 1)
        return;
    const BitmapFormat& f = image_->get_bitmap_format();
    // When the smallest level would be under 5 pixels on a side, the table restarts at min_scale_
    // with the same step. For example, 0.001 over 4 levels has a step of 0.333; with a minimum of
    // 0.01 that gives 1 + 0.99 / 0.333 = 3.97, so 3 levels.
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
    // The last level is the image itself. Each lower level is reduced from the one above it by the
    // ratio of their scales, such as 0.75 / 1.0 and then 0.5 / 0.75.
    levels_.back() = image_;
    // Runs from size - 2 down to 0; with a single level the loop does not run.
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
    // The first level at or above the scale, so a reduction always reads from larger pixels. With
    // 0.25, 0.5, 0.75, 1.0, a scale of 0.6 picks 0.75, and a scale of 2 falls past the end and
    // picks the full image.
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
    // The origin is clamped again to the new scaled size.
    set_view_x(view_x_);
    set_view_y(view_y_);
}

void ImageViewC1Engine::calc_scale_parameter()
{
    if (use_back_task_)
        wait_back_task_terminate();
    back_list_.clear();
    priority_list_.clear();
    clear_cache();

    // Clamped here, so scale_ after set_scale can differ from the value asked for.
    if (scale_ < min_scale_)
        scale_ = min_scale_;
    if (scale_ > kMaxScale)
        scale_ = kMaxScale;

    const size_t level = find_image_num_by_scale(scale_);
    level_image_ = levels_[level].get();
    level_scale_ = level_scales_[level];
    const BitmapFormat& lf = level_image_->get_bitmap_format();
    tile_source_ = level_image_;
    tile_source_format_ = lf;

    // A scale equal to a level is drawn from that level's pixels unchanged.
    if (scale_ == level_scale_) {
        scale_mode_ = kModeExact;
        scaled_width_ = page_width_ = uint32_t(lf.width);
        scaled_height_ = page_height_ = uint32_t(lf.height);
    } else if (scale_ < 1.0) {
        // Reduction: tiles hold pixels of the level reduced again by scale_ / level_scale_, each
        // tile reduced on its own in draw_grid.
        scale_mode_ = kModeReduction;
        nsp_ImageCompressor::get_compress_info(&reduce_info_, scale_ / level_scale_, *level_image_);
        scaled_width_ = page_width_ = uint32_t(reduce_info_.columns.size());
        scaled_height_ = page_height_ = uint32_t(reduce_info_.rows.size());
        reduced_format_ = nsp_ImageCompressor::get_format_by_compress_info(reduce_info_);
        tile_source_format_ = reduced_format_;
    } else {
        // Only a scale above 1.0 gets here, since lower_bound maps it to the full image. Tiles
        // stay in image pixels, and the enlargement is made per draw in build_port_image.
        scale_mode_ = kModeEnlargement;
        page_width_ = uint32_t(lf.width);
        page_height_ = uint32_t(lf.height);
        // The scaler reads from a buffer the draw fills from the cache.
        scaler_.set_source_image(nullptr, page_width_, page_height_);
        scaler_.set_scale(scale_);
        scaled_width_ = scaler_.scaledWidth;
        scaled_height_ = scaler_.scaledHeight;
    }

    replan(false);
    grid_.init(page_width_, page_height_, false);
    // clear_cache emptied these, so resizing fills them with null tiles and default positions.
    tiles_.resize(grid_.markers.size());
    lru_pos_.resize(grid_.markers.size());
    tile_stamp_.assign(grid_.markers.size(), 0);
    page_complete_ = false;
    // The margins and visible sizes need the scaled sizes computed above.
    calc_view_width();
    calc_view_height();
}

void ImageViewC1Engine::zoom(double scale, long x, long y)
{
    if (!has_image())
        return;
    const uint32_t sw = scaled_width_, sh = scaled_height_;
    set_scale(scale);
    // x and y, in scaled pixels before the zoom, are carried over in proportion: sw = 1000, x =
    // 500 and a new width of 2000 give 1000. That point is then put in the middle of the visible
    // area.
    const long nx = sw <= 1 ? 0 : long(double(x) / (sw - 1) * (double(scaled_width_) - 1));
    const long ny = sh <= 1 ? 0 : long(double(y) / (sh - 1) * (double(scaled_height_) - 1));
    // A centred axis keeps the origin of 0 that calc_view_width set.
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
    // The fit uses the full image's size, so the scale is comparable with level scales.
    return std::min(width / f.width, height / f.height);
}

// ---------------------------------------------------------------- geometry

void ImageViewC1Engine::calc_view_width()
{
    // An image wider than the bound fills it and can scroll. A narrower one is centred: a bound of
    // 800 and a width of 500 give a margin of 150 and an origin of 0.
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
    // Clamps the origin to the range from 0 to scaled minus visible; a centred axis is always 0.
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
    // Without an image, the origin is stored unclamped and clamped again by a later set_scale.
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
        // The margins follow the new bound before the origin is clamped against the new visible
        // size.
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
    // At or below 1.0 the position is proportional and rounded: a scaled width of 500, an image
    // 1000 wide and port x = 100 give 200. Above 1.0 it truncates: at scale 4, x = 10 gives 2.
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
        // In enlargement, the rectangle is in scaled pixels; the scaler turns it into the page
        // pixels it reads.
        scaler_.set_process_coord(static_cast<unsigned long>(std::max(0L, left)),
                                  static_cast<unsigned long>(std::max(0L, top)),
                                  static_cast<unsigned long>(std::max(0L, right)),
                                  static_cast<unsigned long>(std::max(0L, bottom)));
        unsigned long l, t, r, b;
        scaler_.get_source_coord(&l, &t, &r, &b);
        left = long(l), top = long(t), right = long(r), bottom = long(b);
    }
    left = std::max(0L, left);
    top = std::max(0L, top);
    right = std::min(right, long(page_width_));
    bottom = std::min(bottom, long(page_height_));
    // A rectangle that clipping empties queues nothing.
    if (right <= left || bottom <= top)
        return;
    const long t = long(kTileSize);
    for (long r = top / t; r <= (bottom - 1) / t; ++r)
        for (long c = left / t; c <= (right - 1) / t; ++c) {
            GridMarker* m = grid_.get_leaf(c, r);
            // Tiles reaching past the ready rows are skipped; copy_page_rect shows them as grey.
            if (!m || m->bottom > ready_rows_)
                continue; // its rows have not all arrived
            // In use by this draw: kept in the cache until the next draw. A tile met twice in one
            // draw (a strip and the view around it) is taken once.
            if (tile_stamp_[tile_index(m)] == stamp_)
                continue;
            tile_stamp_[tile_index(m)] = stamp_;
            // A cached tile moves to the front of the LRU; a missing one is converted in this
            // draw.
            if (m->drawn)
                touch_tile(m);
            else
                priority_list_.push_back(m);
        }
}

// ---------------------------------------------------------------- the tile cache

size_t ImageViewC1Engine::tile_bytes(const GridMarker* tile) const
{
    // Four bytes per pixel, matching page_format.
    return size_t(tile->right - tile->left) * size_t(tile->bottom - tile->top) * 4;
}

void ImageViewC1Engine::clear_cache()
{
    tiles_.clear();
    lru_.clear();
    lru_pos_.clear();
    tile_stamp_.clear();
    cache_bytes_ = 0;
    held_tiles_ = 0;
    assembled_ = GenericImage();
}

void ImageViewC1Engine::touch_tile(const GridMarker* tile)
{
    const size_t i = tile_index(tile);
    // splice moves the node in constant time, and the stored iterator stays valid.
    lru_.splice(lru_.begin(), lru_, lru_pos_[i]);
}

void ImageViewC1Engine::evict_tile(size_t index)
{
    GridMarker& m = grid_.markers[index];
    cache_bytes_ -= tile_bytes(&m);
    --held_tiles_;
    tiles_[index].reset();
    lru_.erase(lru_pos_[index]);
    // The flags are cleared so plan_background can queue the tile again.
    m.drawn = m.queued = m.expanded = false;
    // Cleared so start_background can start a task for the evicted tile.
    page_complete_ = false;
}

bool ImageViewC1Engine::make_room(size_t bytes)
{
    while (cache_bytes_ + bytes > cache_budget_ && !lru_.empty()) {
        const size_t oldest = lru_.back();
        // Tiles used in this draw are spliced or pushed to the front, so once the back tile
        // carries this stamp, every tile does.
        if (tile_stamp_[oldest] == stamp_)
            return false; // the rest is in use
        evict_tile(oldest);
    }
    // True only when the room was actually freed.
    return cache_bytes_ + bytes <= cache_budget_;
}

void ImageViewC1Engine::keep_tile(GridMarker* tile, std::unique_ptr<unsigned char[]> pixels)
{
    const size_t i = tile_index(tile);
    tiles_[i] = std::move(pixels);
    lru_.push_front(i);
    lru_pos_[i] = lru_.begin();
    cache_bytes_ += tile_bytes(tile);
    ++held_tiles_;
    tile->drawn = tile->queued = true;
    // The page is complete when every marker holds a tile.
    if (held_tiles_ == grid_.markers.size())
        page_complete_ = true;
}

namespace {

// An image of the whole page's (or source's) size whose pixels are only those of one tile: a
// buffer of the tile's rows, `rowBytes` apart, whose origin is the pixel (left, top) of the
// whole. Conversions and overlays address pixels by their place in the whole image (the split
// divider and the gamut pattern depend on it), so the tile is converted with its own coordinates
// and no other pixel is ever read or written.
GenericImage tileWindow(BitmapFormat whole, unsigned char* pixels, long left, long top, long rowBytes, size_t bytes)
{
    // The stride is the tile's row, not the whole page's.
    whole.row_bytes = int32_t(rowBytes);
    GenericImage window;
    window.set_bitmap_format(whole);
    window.set_bitmap(pixels, static_cast<unsigned long>(bytes));
    window.origin_x = left;
    window.origin_y = top;
    return window;
}

} // namespace

void ImageViewC1Engine::draw_grid(const GridMarker* tile, unsigned char* pixels) const
{
    const long w = long(tile->right - tile->left), h = long(tile->bottom - tile->top);
    // The destination is the tile's own buffer, addressed in page coordinates.
    GenericImage page = tileWindow(page_format(int32_t(page_width_), int32_t(page_height_)), pixels, tile->left,
                                   tile->top, w * 4, size_t(w * h * 4));
    // Exact and enlargement tiles convert straight from the tile source at the tile's page
    // coordinates.
    if (scale_mode_ != kModeReduction) {
        plan_->run(&page, *tile_source_, tile->left, tile->top, tile->right, tile->bottom);
        return;
    }
    // The tile's part of the reduced image, reduced on its own from the tile's columns and rows.
    nsp_ImageCompressor::CompresseInfo part;
    part.format = reduce_info_.format;
    // reduce_info_ has one entry per reduced column and row, so the tile's slice is its own range
    // of entries.
    part.columns.assign(reduce_info_.columns.begin() + tile->left, reduce_info_.columns.begin() + tile->right);
    part.rows.assign(reduce_info_.rows.begin() + tile->top, reduce_info_.rows.begin() + tile->bottom);
    // One buffer per thread, so parallel tiles reuse memory without locking. source points into it
    // and is used only before this thread's next tile.
    thread_local std::vector<unsigned char> reduced;
    const long rowBytes = w * long(reduced_format_.bytes_per_pixel);
    reduced.resize(size_t(rowBytes * h));
    GenericImage part_image;
    BitmapFormat pf = reduced_format_;
    pf.width = int32_t(w);
    pf.height = int32_t(h);
    pf.row_bytes = int32_t(rowBytes);
    part_image.set_bitmap_format(pf);
    part_image.set_bitmap(reduced.data(), static_cast<unsigned long>(reduced.size()));
    nsp_ImageCompressor::compress_rect(&part_image, 0, 0, w, h, part);
    const GenericImage source =
        tileWindow(reduced_format_, reduced.data(), tile->left, tile->top, rowBytes, reduced.size());
    // The reduced source is placed at the tile's origin, so the plan reads the same coordinates it
    // writes.
    plan_->run(&page, source, tile->left, tile->top, tile->right, tile->bottom);
}

void ImageViewC1Engine::draw_grid_list_in_region()
{
    // A failed conversion leaves the region to the background task, which would wait forever.
    try {
        draw_grid_list();
    } catch (...) {
        // draw_view and scroll_view hold the region, and a throw skips their exit.
        exit_region();
        throw;
    }
}

void ImageViewC1Engine::draw_grid_list()
{
    // The visible tiles are what the user waits for (a first paint, a zoom, a previewed chain
    // edit), so they are converted on every core; each tile writes only its own buffer.
    std::vector<GridMarker*> pending;
    std::vector<std::unique_ptr<unsigned char[]>> buffers;
    for (GridMarker* tile : priority_list_) {
        // A tile listed twice, or drawn since it was listed, is skipped.
        if (tile->drawn)
            continue;
        // Tiles in use are never evicted, so a view larger than the budget still draws whole.
        make_room(tile_bytes(tile));
        pending.push_back(tile);
    }
    priority_list_.clear();
    buffers.resize(pending.size());
    // A tile whose conversion throws stays undrawn, like those not begun after it, so the next
    // draw converts them again; the tiles finished are kept, and the caller gets the error.
    std::vector<char> done(pending.size(), 0);
    try {
        // Each index writes only its own buffer and done flag, so the tiles need no lock between
        // them.
        parallel_for(pending.size(), 0, [&](std::size_t i) {
            buffers[i].reset(new unsigned char[tile_bytes(pending[i])]);
            draw_grid(pending[i], buffers[i].get());
            done[i] = 1;
        });
    } catch (...) {
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (done[i])
                keep_tile(pending[i], std::move(buffers[i]));
        throw;
    }
    // Kept one after another after the parallel part, because keep_tile changes the LRU and the
    // counters.
    for (std::size_t i = 0; i < pending.size(); ++i)
        keep_tile(pending[i], std::move(buffers[i]));
}

void ImageViewC1Engine::plan_background()
{
    // Runs under the region, since the task pops from back_list_.
    back_list_.clear();
    // The visible part in page pixels.
    double left = double(view_x_), top = double(view_y_);
    double right = left + visible_width_, bottom = top + visible_height_;
    if (scale_mode_ == kModeEnlargement) {
        // In enlargement, scaled pixels divided by the scale give page pixels.
        left /= scale_, top /= scale_, right /= scale_, bottom /= scale_;
    }
    // The prefetch reaches kPrefetchMargin of the visible size beyond each side.
    const double mx = (right - left) * kPrefetchMargin, my = (bottom - top) * kPrefetchMargin;
    const long t = long(kTileSize);
    auto tiles = [&](double l, double tp, double r, double b) {
        const long c0 = std::max(0L, long(l) / t), r0 = std::max(0L, long(tp) / t);
        // Ranges are half-open: c1 is one past the tile holding ceil(r), and it is clamped to the
        // grid. max keeps an empty range from turning inverted.
        const long c1 = std::min(long(grid_.columns), long(std::ceil(r)) / t + 1);
        const long r1 = std::min(long(grid_.rows), long(std::ceil(b)) / t + 1);
        return std::array<long, 4>{c0, r0, std::max(c0, c1), std::max(r0, r1)};
    };
    const std::array<long, 4> shown = tiles(left, top, right, bottom);
    std::array<long, 4> wanted = tiles(left - mx, top - my, right + mx, bottom + my);
    auto area = [&](const std::array<long, 4>& a) { return size_t(a[2] - a[0]) * size_t(a[3] - a[1]); };
    const size_t tileBytes = size_t(kTileSize) * kTileSize * 4;
    // Room for the tiles around the view and one more view's worth, so what was just left is
    // still there when the user comes back.
    cache_budget_ = std::max(kTileCacheMinBytes, (area(wanted) + area(shown)) * tileBytes);
    size_t pageBytes = 0;
    for (const GridMarker& m : grid_.markers)
        pageBytes += tile_bytes(&m);
    // When the whole page fits the budget, every tile is wanted.
    if (pageBytes <= cache_budget_)
        wanted = {0, 0, long(grid_.columns), long(grid_.rows)};
    // Nearest first: by the distance in tiles from the visible ones.
    std::vector<std::pair<long, GridMarker*>> order;
    for (long r = wanted[1]; r < wanted[3]; ++r)
        for (long c = wanted[0]; c < wanted[2]; ++c) {
            GridMarker* m = grid_.get_leaf(c, r);
            if (!m || m->drawn || m->bottom > ready_rows_)
                continue;
            // The distance is the larger of the column and row gaps: a tile two columns right of
            // the shown range is at distance 2.
            const long dx = c < shown[0] ? shown[0] - c : c >= shown[2] ? c - shown[2] + 1 : 0;
            const long dy = r < shown[1] ? shown[1] - r : r >= shown[3] ? r - shown[3] + 1 : 0;
            order.emplace_back(std::max(dx, dy), m);
        }
    // Ties in the order of the page, so the order never depends on the sort.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        // Markers sit in a row-major vector, so comparing addresses orders ties by page order.
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    for (const auto& o : order) {
        back_list_.push_back(o.second);
        o.second->queued = true;
    }
}

void ImageViewC1Engine::draw_back_grid_list()
{
    // task_running was set, and stop_request cleared, by the thread that started the task: a
    // stop asked for before this point is still seen below.
    for (;;) {
        // Each tile is converted while the region is held, so a draw waits for at most one tile.
        enter_region();
        // Breaks with the region held; it is released below after task_running_ is cleared.
        if (stop_request_.load() || back_list_.empty())
            break;
        GridMarker* tile = back_list_.front();
        back_list_.pop_front();
        if (tile->drawn) {
            exit_region();
            continue;
        }
        // The cache is full of what the view shows and surrounds: the rest waits for a draw.
        if (!make_room(tile_bytes(tile))) {
            // Whatever is left waits for a later draw to plan it again.
            back_list_.clear();
            break;
        }
        std::unique_ptr<unsigned char[]> pixels;
        bool converted = false;
        // What a conversion throws must not end the process: the tile stays for a draw, which
        // reports it.
        try {
            pixels.reset(new unsigned char[tile_bytes(tile)]);
            draw_grid(tile, pixels.get());
            converted = true;
        } catch (...) {
        }
        if (!converted) {
            // queued is cleared so a later plan takes the tile again.
            tile->queued = false;
            back_list_.clear();
            break;
        }
        keep_tile(tile, std::move(pixels));
        exit_region();
    }
    // Cleared inside the region, so wait_back_task_terminate, which enters the region, sees it
    // once the task has finished.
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
    // A borrowed bitmap is replaced, so the port never writes into memory it does not own.
    if (image->get_bitmap_kind() != GenericImage::bitmapOwned || image->get_bitmap_size() < f.byte_size())
        image->create(f);
    else
        image->set_bitmap_format(f);
}

void ImageViewC1Engine::copy_page_rect(unsigned char* out, size_t row_bytes, long left, long top, long right,
                                       long bottom) const
{
    const long t = long(kTileSize);
    for (long r = top / t; r <= (bottom - 1) / t; ++r)
        for (long c = left / t; c <= (right - 1) / t; ++c) {
            // Direct indexing: the rectangle must lie within the page.
            const GridMarker* m = &grid_.markers[size_t(r) * grid_.columns + size_t(c)];
            const unsigned char* pixels = tiles_[tile_index(m)].get();
            const long x0 = std::max(left, long(m->left)), x1 = std::min(right, long(m->right));
            const long y0 = std::max(top, long(m->top)), y1 = std::min(bottom, long(m->bottom));
            const size_t tileRow = size_t(m->right - m->left) * 4;
            for (long y = y0; y < y1; ++y) {
                unsigned char* o = out + size_t(y - top) * row_bytes + size_t(x0 - left) * 4;
                // A null tile, whose rows had not arrived or whose conversion failed, shows as
                // grey.
                if (pixels)
                    std::memcpy(o, pixels + size_t(y - long(m->top)) * tileRow + size_t(x0 - long(m->left)) * 4,
                                size_t(x1 - x0) * 4);
                else
                    std::memset(o, kNotArrivedGrey, size_t(x1 - x0) * 4); // the filler byte too: opaque
            }
        }
}

const GenericImage& ImageViewC1Engine::get_page() const
{
    // The returned reference stays valid until the next get_page or clear_cache.
    assembled_ = GenericImage();
    // Without an image the result is an empty image.
    if (!has_image() || page_width_ == 0 || page_height_ == 0)
        return assembled_;
    assembled_.create(page_format(int32_t(page_width_), int32_t(page_height_)));
    copy_page_rect(assembled_.get_bitmap(), size_t(assembled_.get_bitmap_format().row_bytes), 0, 0, long(page_width_),
                   long(page_height_));
    return assembled_;
}

void ImageViewC1Engine::build_port_image(DrawPort* port)
{
    const Bounds* sources[2] = {&port->source1, &port->source2};
    GenericImage* images[2] = {&port->image1, &port->image2};
    for (int i = 0; i < port->rect_count; ++i) {
        const Bounds& s = *sources[i];
        // An empty source rectangle leaves its image as it was.
        if (s.width() <= 0 || s.height() <= 0)
            continue;
        size_port_image(images[i], s.width(), s.height());
        if (scale_mode_ != kModeEnlargement) {
            copy_page_rect(images[i]->get_bitmap(), size_t(images[i]->get_bitmap_format().row_bytes), s.left, s.top,
                           s.right, s.bottom);
            continue;
        }
        // The page pixels the enlargement reads, gathered from the cache, then enlarged.
        ScreenScaler scaler = scaler_;
        scaler.set_process_coord(uint32_t(s.left), uint32_t(s.top), uint32_t(s.right), uint32_t(s.bottom));
        unsigned long l, t, r, b;
        scaler.get_source_coord(&l, &t, &r, &b);
        // Clipped to the page, which the scaler's source rectangle may pass at the edges.
        r = std::min<unsigned long>(r, page_width_);
        b = std::min<unsigned long>(b, page_height_);
        if (r <= l || b <= t)
            continue;
        const size_t rowBytes = size_t(r - l) * 4;
        enlarge_source_.resize(rowBytes * size_t(b - t));
        copy_page_rect(enlarge_source_.data(), rowBytes, long(l), long(t), long(r), long(b));
        // The scaler reads a buffer whose origin is the page pixel (l, t).
        scaler.source = enlarge_source_.data();
        scaler.originX = uint32_t(l);
        scaler.originY = uint32_t(t);
        scaler.sourceRowBytes = uint32_t(rowBytes);
        scaler.target = images[i]->get_bitmap();
        scaler.scale();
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
    // A new stamp per draw leaves the previous draw's tiles free to evict.
    ++stamp_;
    // Captured once, so tile choice and the background plan agree for this draw.
    ready_rows_ = ready_page_rows();
    const int32_t w = int32_t(visible_width_), h = int32_t(visible_height_);
    port->rect_count = 1;
    port->source1 = {int32_t(view_x_), int32_t(view_y_), int32_t(view_x_) + w, int32_t(view_y_) + h};
    // The source is in scaled pixels; the destination is in the view's device pixels, offset by
    // the margins.
    port->dest1 = {int32_t(margin_x_), int32_t(margin_y_), int32_t(margin_x_) + w, int32_t(margin_y_) + h};
    port->scroll = false;
    port->shift_x = port->shift_y = 0;
    build_priority_part(port->source1.left, port->source1.top, port->source1.right, port->source1.bottom);
    draw_grid_list_in_region();
    build_port_image(port);
    // Recorded so the next scroll_view knows how far the origin moved.
    last_x_ = view_x_;
    last_y_ = view_y_;
    plan_background();
    exit_region();
    // Called after the region is released, since the task enters it.
    start_background();
}

void ImageViewC1Engine::start_background()
{
    // A finished page needs no task: every later draw (each expose of the window) would start
    // a thread only to see the queue empty.
    if (!task_running_ && !page_complete_ && !back_list_.empty())
        create_back_task();
}

bool ImageViewC1Engine::scroll_view(DrawPort* port)
{
    if (!has_image()) {
        port->valid = false;
        return false;
    }
    enter_region();
    // (a, c) is the previous origin and (b, d) the new one.
    const long a = last_x_, c = last_y_, b = view_x_, d = view_y_;
    const long w = long(visible_width_), h = long(visible_height_);
    port->scroll = false;
    port->shift_x = port->shift_y = 0;
    if (a == b && c == d) {
        exit_region();
        return false;
    }
    ++stamp_;
    ready_rows_ = ready_page_rows();
    auto inside = [&](long x, long y) { return x >= b && x < b + w && y >= d && y < d + h; };
    // The two rectangles are the same size, so they overlap when a corner of the old one lies in
    // the new. With w = 800, moving from 0 to 100 gives overlap and shift_x = -100.
    const bool overlap = inside(a, c) || inside(a + w - 1, c) || inside(a, c + h - 1) || inside(a + w - 1, c + h - 1);
    Bounds strips[2];
    int count = 0;
    if (overlap) {
        port->scroll = true;
        port->shift_x = int32_t(a - b);
        port->shift_y = int32_t(c - d);
        // The columns the move uncovered, over the rows the old rectangle still covers.
        if (b != a) {
            // Moving right from 0 to 100 uncovers columns 800 to 900, taken only over the rows
            // both rectangles share.
            const long x0 = b > a ? a + w : b, x1 = b > a ? b + w : a;
            strips[count++] = {int32_t(x0), int32_t(std::max(c, d)), int32_t(x1), int32_t(std::min(c, d) + h)};
        }
        // The rows the move uncovered, over the whole new width.
        if (d != c) {
            // New rows over the full new width, which also covers the corner the column strip
            // leaves.
            const long y0 = d > c ? c + h : d, y1 = d > c ? d + h : c;
            strips[count++] = {int32_t(b), int32_t(y0), int32_t(b + w), int32_t(y1)};
        }
    } else {
        // Without overlap, the whole view is redrawn and nothing is scrolled.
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
        build_priority_part(s.left, s.top, s.right, s.bottom);
    }
    // The rest of the view stays in use: the background must not evict what is on the screen.
    build_priority_part(b, d, b + w, d + h);
    draw_grid_list_in_region();
    build_port_image(port);
    last_x_ = view_x_;
    last_y_ = view_y_;
    plan_background();
    exit_region();
    start_background();
    return true;
}

void ImageViewC1Engine::refresh(DrawPort* port)
{
    // Recomputing clears the cache, so the full draw that follows converts every tile again.
    if (has_image())
        calc_scale_parameter();
    draw_view(port);
}

// ---------------------------------------------------------------- the background task

void ImageViewC1Engine::enter_region()
{
    // Before the first task there is no region, and the engine runs on one thread only.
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
    // No region means no task was ever started.
    if (region_.isNull())
        return;
    enter_region();
    // Set under the region, so the task sees it at its next check.
    stop_request_ = true;
    exit_region();
    // Entering and leaving the region lets the task finish its current tile before the flag is
    // read again.
    while (task_running_.load()) {
        enter_region();
        exit_region();
        std::this_thread::yield();
    }
    if (!task_.isNull())
        task_->stop_thread();
    // Cleared so the next task starts with no stop pending.
    stop_request_ = false;
}

void ImageViewC1Engine::stop_engine()
{
    wait_back_task_terminate();
}

} // namespace vemora
