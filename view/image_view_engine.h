#pragma once
// The tiled view engine: shows an image through a colour link at any zoom without converting
// the whole image before the first paint. The image (reduced below 100 %) is cut into 50 × 50
// tiles, each converted into RGBx pixels when first needed: the visible tiles during a draw,
// those around them on a background task. Converted tiles live in a cache of a few screens that
// forgets the least recently shown first, so what the window holds follows the screen, not the
// image; a page small enough for the cache is kept whole.
#include "engine/color_space.h"
#include "image/generic_image.h"
#include "image/image_compressor.h"
#include "image/screen_scaler.h"
#include "view/multitask.h"
#include "render/image_arrival.h"
#include "render/page_overlay.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <memory>
#include <vector>

namespace vemora {

class ImageViewC1Engine {
public:
    using ColorSpace = cms::vemICC::nsp_VCE::ColorSpace;
    using ColorSpaceHolder = PointerHolder<ColorSpace>;

    static constexpr uint32_t kTileSize = 50;
    static constexpr double kMaxScale = 32.0;
    // The tile cache holds at least this much, so a page of a few megapixels is kept whole.
    static constexpr size_t kTileCacheMinBytes = size_t(16) << 20;
    // The background task converts the tiles within this share of the visible size around it
    // (page pixels, each side).
    static constexpr double kPrefetchMargin = 0.25;
    // What the view shows where the image has not arrived yet (a light neutral grey).
    static constexpr unsigned char kNotArrivedGrey = 0xD0;

    enum ScaleMode : uint32_t { kModeExact = 0, kModeReduction = 1, kModeEnlargement = 2 };

    struct Bounds {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        int32_t width() const { return right - left; }
        int32_t height() const { return bottom - top; }
    };

    struct GridMarker {
        // Neighbours in the order (-1,-1), (0,-1), (+1,-1), (-1,0), (+1,0), (-1,+1), (0,+1), (+1,+1).
        static constexpr int kNeighbours = 8;

        uint32_t column = 0, row = 0;
        uint32_t left = 0, right = 0, top = 0, bottom = 0; // right and bottom exclusive
        GridMarker* neighbours[kNeighbours] = {};
        bool queued = false, drawn = false, expanded = false;
    };

    struct GridTable {
        void init(uint32_t width, uint32_t height, bool link);
        GridMarker* get_leaf(long column, long row);
        // Every undrawn tile under the rectangle goes to the front of list.
        void push_priority_list_by_rect(std::list<GridMarker*>& list, long left, long top, long right, long bottom);

        uint32_t columns = 0, rows = 0;
        uint32_t width = 0, height = 0;
        std::vector<GridMarker> markers;
    };

    // What a draw produced: up to two rectangles of pixels (page format, owned by the port,
    // whose buffers the next draw into the same port reuses) and where they go, and after a
    // scroll the move of the pixels already shown.
    struct DrawPort {
        bool valid = false;
        int32_t rect_count = 0;
        GenericImage image1, image2;
        Bounds source1, dest1, source2, dest2;
        bool scroll = false;
        int32_t shift_x = 0, shift_y = 0;
    };

    ImageViewC1Engine();
    ~ImageViewC1Engine();
    ImageViewC1Engine(const ImageViewC1Engine&) = delete;
    ImageViewC1Engine& operator=(const ImageViewC1Engine&) = delete;

    void set_default();
    void set_image(const GenericImageHolder& image);
    void set_page_info(double pageScale, uint32_t pageCount);
    // The image still decodes: only tiles whose rows have arrived are converted; the rest shows
    // kNotArrivedGrey until a draw after they arrive. Null: the image is whole. Set it after
    // set_image (which forgets it); the tiles converted before are forgotten.
    void set_arrival(const std::shared_ptr<const ImageArrival>& arrival);
    const std::shared_ptr<const ImageArrival>& get_arrival() const { return arrival_; }
    // Whether rows arrived that the last draw did not show, so a draw now paints more.
    bool arrival_moved() const;
    // Tiles already converted keep their pixels until the next refresh.
    void set_colorspace(const ColorSpaceHolder& link);
    // An analysis overlay drawn over the converted tiles (null: none); like a link, it applies
    // to tiles converted from now on: refresh to redraw the others.
    void set_overlay(const PointerHolder<PageOverlay>& overlay);
    const PointerHolder<PageOverlay>& get_overlay() const { return overlay_; }
    void set_scale(double scale);
    // Changes the scale keeping the scaled-image point (x, y) in the middle of the view.
    void zoom(double scale, long x, long y);
    double get_scale_fit_rect(double width, double height) const;
    void set_view_x(long x);
    void set_view_y(long y);
    void set_view_bound_width(uint32_t width);
    void set_view_bound_height(uint32_t height);

    // What a visible tile's conversion throws reaches the caller; the tiles converted stay, the
    // others are converted by the next draw.
    void draw_view(DrawPort* port);
    // Draws what moving the origin since the last draw exposed; false when it did not move.
    bool scroll_view(DrawPort* port);
    // Reconverts every tile (after a change of link or image content) and draws.
    void refresh(DrawPort* port);

    // A point of the image area (0, 0 = top-left of the visible part) in source-image pixels.
    void port_to_image(long* x, long* y) const;
    void port_to_scaled_image(long* x, long* y) const;

    // Stops the background task and waits until it has left.
    void stop_engine();

    bool has_image() const { return !image_.isNull(); }
    const GenericImageHolder& get_image() const { return image_; }
    const ColorSpaceHolder& get_colorspace() const { return colorspace_; }
    double get_scale() const { return scale_; }
    double get_min_scale() const { return min_scale_; }
    uint32_t get_scale_mode() const { return scale_mode_; }
    uint32_t get_scaled_width() const { return scaled_width_; }
    uint32_t get_scaled_height() const { return scaled_height_; }
    uint32_t get_page_width() const { return page_width_; }
    uint32_t get_page_height() const { return page_height_; }
    long get_view_x() const { return view_x_; }
    long get_view_y() const { return view_y_; }
    long get_margin_x() const { return margin_x_; }
    long get_margin_y() const { return margin_y_; }
    uint32_t get_visible_width() const { return visible_width_; }
    uint32_t get_visible_height() const { return visible_height_; }
    uint32_t get_bound_width() const { return bound_width_; }
    uint32_t get_bound_height() const { return bound_height_; }
    bool is_centered_x() const { return centered_x_; }
    bool is_centered_y() const { return centered_y_; }
    const GridTable& get_grid() const { return grid_; }
    // How tiles are converted now: made when the link, the overlay or the tiles' pixel format
    // changes (null without an image).
    const std::shared_ptr<const PagePlan>& get_plan() const { return plan_; }
    // The page as the cache holds it, put together (tiles not held are kNotArrivedGrey); for checks: it
    // costs a whole page (read it only while no background task runs).
    const GenericImage& get_page() const;
    // Every tile of the page is converted and held.
    bool is_page_complete() const { return page_complete_.load(); }
    // What the tile cache holds now, and what it may hold at the current view size.
    size_t get_cache_bytes() const { return cache_bytes_; }
    size_t get_cache_budget() const { return cache_budget_; }
    bool is_task_running() const { return task_running_.load(); }
    const std::vector<double>& get_level_scales() const { return level_scales_; }

private:
    void calc_min_scale();
    void determine_min_scale_page();
    void make_scale_table();
    void dispatch_image_to_page();
    void calc_scale_parameter();
    size_t find_image_num_by_scale(double scale) const;
    void calc_view_width();
    void calc_view_height();
    void possible_x();
    void possible_y();

    // A new plan for the link, the overlay and the tiles' source; with `always` false only where
    // the source's pixel format is not the plan's.
    void replan(bool always);
    void build_priority_part(long left, long top, long right, long bottom);
    // The page rows whose source rows have all arrived (the whole page without an arrival).
    uint32_t ready_page_rows() const;
    // Converts the tile into its buffer (tile-sized, RGBx rows 4 × its width apart).
    void draw_grid(const GridMarker* tile, unsigned char* pixels) const;
    void draw_grid_list();
    void draw_grid_list_in_region(); // draw_grid_list, leaving the region if it throws
    void draw_back_grid_list();
    // The tiles around the visible part that the background task converts, nearest first, and
    // the cache's budget for the view's size.
    void plan_background();
    void build_port_image(DrawPort* port);
    static void size_port_image(GenericImage* image, int32_t width, int32_t height);

    // The tile cache. Tiles in use by the current draw carry its stamp and are never evicted.
    size_t tile_index(const GridMarker* tile) const { return size_t(tile - grid_.markers.data()); }
    size_t tile_bytes(const GridMarker* tile) const;
    void clear_cache();
    void touch_tile(const GridMarker* tile);
    // Evicts least recently used tiles not in use until `bytes` more fit the budget; false when
    // they do not.
    bool make_room(size_t bytes);
    void keep_tile(GridMarker* tile, std::unique_ptr<unsigned char[]> pixels);
    void evict_tile(size_t index);
    // Copies the page rectangle, as far as the cache holds it, into rows `row_bytes` apart.
    void copy_page_rect(unsigned char* out, size_t row_bytes, long left, long top, long right, long bottom) const;

    void start_background();
    void create_back_task();
    void wait_back_task_terminate();
    static void* task_begin_run_point(void* engine);
    void enter_region();
    void exit_region();

    double page_scale_ = 1.0;
    uint32_t page_count_ = 1;
    double min_scale_ = 1.0;
    std::vector<GenericImageHolder> levels_;
    GenericImageHolder image_;
    std::vector<double> level_scales_;
    double scale_ = 1.0;
    uint32_t scaled_width_ = 1, scaled_height_ = 1;
    uint32_t page_width_ = 0, page_height_ = 0;
    nsp_ImageCompressor::CompresseInfo reduce_info_;
    ScreenScaler scaler_;
    GenericImage* level_image_ = nullptr;
    double level_scale_ = 1.0;
    // The format of the reduced image that tiles are converted from below 100 % (each tile is
    // reduced on its own, never the whole image).
    BitmapFormat reduced_format_;
    const GenericImage* tile_source_ = nullptr;
    BitmapFormat tile_source_format_;
    std::vector<std::unique_ptr<unsigned char[]>> tiles_;
    std::list<size_t> lru_; // most recently used first
    std::vector<std::list<size_t>::iterator> lru_pos_;
    std::vector<uint32_t> tile_stamp_;
    uint32_t stamp_ = 1;
    size_t cache_bytes_ = 0, cache_budget_ = kTileCacheMinBytes, held_tiles_ = 0;
    mutable GenericImage assembled_;
    std::vector<unsigned char> enlarge_source_;
    std::shared_ptr<const ImageArrival> arrival_;
    uint32_t ready_rows_ = 0; // ready_page_rows() at the last draw
    uint32_t scale_mode_ = kModeExact;
    long view_x_ = 0, view_y_ = 0;
    long last_x_ = 0, last_y_ = 0;
    long margin_x_ = 0, margin_y_ = 0;
    uint32_t visible_width_ = 0, visible_height_ = 0;
    uint32_t bound_width_ = 400, bound_height_ = 400;
    bool centered_x_ = false, centered_y_ = false;
    GridTable grid_;
    std::list<GridMarker*> back_list_;
    std::vector<GridMarker*> priority_list_;
    ColorSpaceHolder colorspace_;
    PointerHolder<PageOverlay> overlay_;
    std::shared_ptr<const PagePlan> plan_;
    bool use_back_task_ = true;
    // Read by the main thread outside the region, so atomic.
    std::atomic<bool> task_running_{false};
    std::atomic<bool> stop_request_{false};
    std::atomic<bool> page_complete_{false};
    PointerHolder<nsp_Multiprocessing::MultiTask> task_;
    PointerHolder<nsp_Multiprocessing::CriticalRegion> region_;
};

} // namespace vemora
