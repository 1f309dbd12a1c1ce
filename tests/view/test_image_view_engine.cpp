/*
 * Tests the tiled image view engine without a window. It checks the engine's scale, margin and
 * coordinate arithmetic, then its draw ports against a reference built by converting the whole
 * image at once (`expectedPage`), reduced first below 100 % and enlarged by nearest neighbour
 * above it (`expectedPort`). `Screen` replays ports the way the view paints them, so a chain of
 * scrolls can be compared with one fresh full draw. Later tests swap the multitask creator, shrink
 * the tile cache below the page and feed an image row by row, watching the tile count, the plan
 * pointer and the background task.
 */
#include "view/image_view_engine.h"
#include "render/page_convert.h"

#include "image/image_compressor.h"
#include "tests/view/test_images.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <cstring>
#include <thread>

using namespace vemora;
using vemora::cms::vemICC::nsp_VCE::ColorSpace;
using Engine = ImageViewC1Engine;
using vgtest::rgbImage;

namespace {

// A 2-point RGB link: the identity, or every channel turned over (v becomes 1 - v).
PointerHolder<ColorSpace> cornerLink(bool invert)
{
    // The table holds 8 corners times 3 outputs of 2-byte values: 48 bytes, filled as uint16
    // below.
    PointerHolder<ColorSpace> link(new ColorSpace);
    std::vector<unsigned char> table(8 * 3 * 2);
    auto* t = reinterpret_cast<uint16_t*>(table.data());
    // Corner k gives input channel o the bit (2 - o) of k, so output o copies that bit, flipped
    // when `invert` is set. For example k = 5 (binary 101) gives 65535, 0, 65535 for the identity
    // and 0, 65535, 0 inverted.
    for (int k = 0; k < 8; ++k)
        for (int o = 0; o < 3; ++o)
            t[k * 3 + o] = (((k >> (2 - o)) & 1) != invert) ? 65535 : 0;
    link->setupFromTable(std::move(table), colorModeRGB, colorModeRGB, 3, 3, 2);
    return link;
}

// What the engine should show at a scale: the image (reduced below 1) converted whole.
GenericImage expectedPage(const GenericImage& image, double scale, const ColorSpace* link)
{
    // A copy of the image, so at 1.0 and above the whole image is converted unchanged in size.
    GenericImage source = image;
    if (scale < 1.0) {
        // The same compressor calls the engine's reduction is expected to match; the reduced size
        // is the count of columns and rows in `info`.
        nsp_ImageCompressor::CompresseInfo info;
        nsp_ImageCompressor::get_compress_info(&info, scale, image);
        source = GenericImage();
        nsp_ImageCompressor::init_compress_image(&source, info);
        nsp_ImageCompressor::compress_rect(&source, 0, 0, long(info.columns.size()), long(info.rows.size()), info);
    }
    const BitmapFormat& f = source.get_bitmap_format();
    GenericImage page;
    page.create(page_format(f.width, f.height));
    // Converts the whole page in one call, so tile seams in the engine's result would show as
    // differences.
    convert_page_rect(&page, source, link, 0, 0, f.width, f.height);
    return page;
}

// Compares the first three of each pixel's four bytes and ignores the fourth. Sizes that differ
// fail before any pixel is read.
bool samePixels(const GenericImage& a, const GenericImage& b, long* firstDiff = nullptr)
{
    const BitmapFormat& fa = a.get_bitmap_format();
    const BitmapFormat& fb = b.get_bitmap_format();
    if (fa.width != fb.width || fa.height != fb.height)
        return false;
    for (int32_t y = 0; y < fa.height; ++y)
        for (int32_t x = 0; x < fa.width; ++x)
            if (std::memcmp(a.get_bitmap() + y * fa.row_bytes + x * 4, b.get_bitmap() + y * fb.row_bytes + x * 4, 3)) {
                // The first difference is packed as y * 100000 + x: row 3, column 17 reads 300017.
                if (firstDiff)
                    *firstDiff = y * 100000L + x;
                return false;
            }
    return true;
}

// The pixels of rectangle r of page, as an image of their own.
GenericImage cut(const GenericImage& page, long l, long t, long r, long b)
{
    // `r` and `b` are exclusive, so the cut is r - l by b - t pixels. The source rectangle must
    // lie inside the page.
    GenericImage out;
    out.create(page_format(int32_t(r - l), int32_t(b - t)));
    for (long y = t; y < b; ++y)
        std::memcpy(out.get_bitmap() + (y - t) * out.get_bitmap_format().row_bytes,
                    page.get_bitmap() + y * page.get_bitmap_format().row_bytes + l * 4, size_t(r - l) * 4);
    return out;
}

// What the engine should show in the port's first rectangle, from the whole page converted at
// once (above 100 %: the page at 100 % enlarged by nearest neighbour).
GenericImage expectedPort(const GenericImage& page, const Engine::DrawPort& port, double scale)
{
    // At or below 100 % the page is already at the port's scale, so the port's source rectangle is
    // cut straight out of it.
    if (scale <= 1.0)
        return cut(page, port.source1.left, port.source1.top, port.source1.right, port.source1.bottom);
    GenericImage expected;
    expected.create(page_format(port.source1.width(), port.source1.height()));
    // Port pixel x takes page column long((x + left) / scale). At 2.5 with left = 10, x = 0 reads
    // column 4, and x = 1 (11 / 2.5 = 4.4) reads column 4 again.
    for (long y = 0; y < port.source1.height(); ++y)
        for (long x = 0; x < port.source1.width(); ++x)
            std::memcpy(expected.get_bitmap() + y * expected.get_bitmap_format().row_bytes + x * 4,
                        page.get_bitmap() + long((y + port.source1.top) * (1.0 / scale)) * page.get_bitmap_format().row_bytes +
                            long((x + port.source1.left) * (1.0 / scale)) * 4,
                        4);
    return expected;
}

// A screen that receives draw ports the way the image view paints them: the image area moved
// by the shift first, then each rectangle copied to its place.
struct Screen {
    // The whole view bound, margins included, at four bytes a pixel.
    GenericImage pixels;
    explicit Screen(const Engine& e) { pixels.create(page_format(int32_t(e.get_bound_width()), int32_t(e.get_bound_height()))); }

    void paint(const Engine& e, const Engine::DrawPort& port)
    {
        ASSERT_TRUE(port.valid);
        // Only the image area moves; the margins around it are left as painted.
        const long mx = e.get_margin_x(), my = e.get_margin_y();
        const long w = e.get_visible_width(), h = e.get_visible_height();
        const int32_t rb = pixels.get_bitmap_format().row_bytes;
        if (port.scroll) {
            // Moved from a copy, so pixels already moved are never read a second time.
            GenericImage area = cut(pixels, mx, my, mx + w, my + h);
            for (long y = 0; y < h; ++y)
                for (long x = 0; x < w; ++x) {
                    // Pixel (x, y) takes what was at (x - shift_x, y - shift_y). With shift_x =
                    // -10 in a 200-wide area, x = 0 takes old column 10. Columns 190 to 199 have
                    // no source and keep stale pixels until the port's strip paints them.
                    const long sx = x - port.shift_x, sy = y - port.shift_y;
                    if (sx >= 0 && sy >= 0 && sx < w && sy < h)
                        std::memcpy(pixels.get_bitmap() + (my + y) * rb + (mx + x) * 4,
                                    area.get_bitmap() + sy * area.get_bitmap_format().row_bytes + sx * 4, 4);
                }
        }
        const GenericImage* images[2] = {&port.image1, &port.image2};
        const Engine::Bounds* dests[2] = {&port.dest1, &port.dest2};
        // Strips are painted after the move, so they overwrite the stale pixels it leaves. Each
        // image must be exactly the size of its destination.
        for (int i = 0; i < port.rect_count; ++i) {
            const Engine::Bounds& d = *dests[i];
            ASSERT_EQ(images[i]->get_bitmap_format().width, d.width());
            ASSERT_EQ(images[i]->get_bitmap_format().height, d.height());
            for (long y = 0; y < d.height(); ++y)
                std::memcpy(pixels.get_bitmap() + (d.top + y) * rb + d.left * 4,
                            images[i]->get_bitmap() + y * images[i]->get_bitmap_format().row_bytes, size_t(d.width()) * 4);
        }
    }

    // The view's image area only, in the same layout a full draw puts in image1.
    GenericImage image_area(const Engine& e) const
    {
        return cut(pixels, e.get_margin_x(), e.get_margin_y(), e.get_margin_x() + e.get_visible_width(),
                   e.get_margin_y() + e.get_visible_height());
    }
};

// Every engine in these tests is set up in the same order, so an engine built again with the same
// values (as in ScrollStripsMatchAFullDraw) can be compared with one that has been scrolled.
void setUp(Engine& e, const GenericImageHolder& image, double scale, uint32_t w, uint32_t h)
{
    e.set_view_bound_width(w);
    e.set_view_bound_height(h);
    e.set_image(image);
    e.set_scale(scale);
}

// Polls every 10 ms for up to 6000 rounds, about a minute, and reports whether the page finished.
bool waitForCompletePage(const Engine& e)
{
    for (int i = 0; i < 6000 && !e.is_page_complete(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return e.is_page_complete();
}

bool waitForTaskEnd(const Engine& e)
{
    // Waits for the background task to stop, with the same one-minute limit.
    for (int i = 0; i < 6000 && e.is_task_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !e.is_task_running();
}

size_t drawnTiles(const Engine& e)
{
    size_t n = 0;
    // Counts the markers whose tiles have been converted.
    for (const Engine::GridMarker& m : e.get_grid().markers)
        n += m.drawn;
    return n;
}

} // namespace

TEST(ViewEngine, GridCoversThePageWithPartialLastTiles)
{
    Engine::GridTable g;
    // 120 x 75 splits into 3 columns and 2 rows; with a last tile 20 x 25, the full tiles are 50
    // wide and 50 high.
    g.init(120, 75, true);
    ASSERT_EQ(g.columns, 3u);
    ASSERT_EQ(g.rows, 2u);
    const Engine::GridMarker& last = g.markers.back();
    EXPECT_EQ(last.right - last.left, 20u);
    EXPECT_EQ(last.bottom - last.top, 25u);
    // The top-left tile has its right, lower and lower-right neighbours only.
    const Engine::GridMarker& first = g.markers.front();
    // Markers are row-major, so with 3 columns index 1 is to the right, 3 below and 4 below-right.
    // Neighbour slots 4, 6 and 7 hold those; the slots for tiles above or to the left stay null.
    const Engine::GridMarker* expected[8] = {nullptr, nullptr, nullptr, nullptr, &g.markers[1],
                                             nullptr, &g.markers[3], &g.markers[4]};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(first.neighbours[k], expected[k]) << k;
    Engine::GridTable unlinked;
    // With linking off, no marker gets any neighbour.
    unlinked.init(120, 75, false);
    for (const Engine::GridMarker& m : unlinked.markers)
        for (const Engine::GridMarker* n : m.neighbours)
            EXPECT_EQ(n, nullptr);
}

TEST(ViewEngine, ScaleModesAndClamps)
{
    struct Case {
        int32_t w, h;
        double asked, scale;
        uint32_t mode, scaled_w, scaled_h;
    };
    // 50 is clamped down to 32. 0.0001 is raised to 5/800 so the shorter side shows 5 pixels: 800
    // * 5/800 = 5, and 1000 * 5/800 = 6.25 is shown as 6. At 1.0 a 3 x 3 image is raised to 5/3
    // and counts as an enlargement.
    const Case cases[] = {
        {1000, 800, 1.0, 1.0, Engine::kModeExact, 1000, 800},
        {1000, 800, 50.0, 32.0, Engine::kModeEnlargement, 32000, 25600},
        {1000, 800, 1.5, 1.5, Engine::kModeEnlargement, 1500, 1200},
        {1000, 800, 0.5, 0.5, Engine::kModeReduction, 500, 400},
        {1000, 800, 0.0001, 5.0 / 800, Engine::kModeReduction, 6, 5},
        {3, 3, 1.0, 5.0 / 3, Engine::kModeEnlargement, 5, 5}, // tiny images never show below 5 pixels
    };
    for (const Case& c : cases) {
        Engine e;
        setUp(e, rgbImage(c.w, c.h), c.asked, 400, 400);
        EXPECT_DOUBLE_EQ(e.get_scale(), c.scale) << c.asked;
        EXPECT_EQ(e.get_scale_mode(), c.mode) << c.asked;
        EXPECT_EQ(e.get_scaled_width(), c.scaled_w) << c.asked;
        EXPECT_EQ(e.get_scaled_height(), c.scaled_h) << c.asked;
    }
}

TEST(ViewEngine, SmallImageIsCentredWithTheOriginAtZero)
{
    Engine e;
    setUp(e, rgbImage(1000, 1000), 0.25, 400, 400);
    EXPECT_EQ(e.get_scale_mode(), Engine::kModeReduction);
    // At 0.25, 1000 pixels give a page of 250. The margin is (400 - 250) / 2 = 75 on each side.
    EXPECT_EQ(e.get_page_width(), 250u);
    EXPECT_EQ(e.get_page_height(), 250u);
    EXPECT_EQ(e.get_margin_x(), 75);
    EXPECT_EQ(e.get_margin_y(), 75);
    e.set_view_x(30);
    e.set_view_y(-5);
    // A page that fits in the view keeps its origin at 0 whatever is asked, negative or positive.
    EXPECT_EQ(e.get_view_x(), 0);
    EXPECT_EQ(e.get_view_y(), 0);
    // Larger than the view: no margin, the origin clamped to the far edge.
    e.set_scale(1.0);
    e.set_view_x(5000);
    EXPECT_EQ(e.get_margin_x(), 0);
    // At 1.0 the page is 1000 wide in a 400-wide view, so the origin can go no further than 1000 -
    // 400 = 600.
    EXPECT_EQ(e.get_view_x(), 600);
    EXPECT_EQ(e.get_visible_width(), 400u);
}

TEST(ViewEngine, PortToImage)
{
    struct Case {
        double scale;
        long vx, vy, x, y, ix, iy;
    };
    // An image point is (port point + origin) / scale, truncated. At 0.5, (0 + 100) / 0.5 = 200.
    // At 3.0, (2 + 30) / 3 = 10.67 gives 10.
    const Case cases[] = {
        {0.5, 100, 40, 0, 0, 200, 80},
        {2.0, 0, 0, 10, 10, 5, 5},
        {1.0, 13, 7, 5, 6, 18, 13},
        {3.0, 30, 0, 2, 2, 10, 0},
    };
    for (const Case& c : cases) {
        Engine e;
        setUp(e, rgbImage(1000, 1000), c.scale, 300, 300);
        e.set_view_x(c.vx);
        e.set_view_y(c.vy);
        long x = c.x, y = c.y;
        e.port_to_image(&x, &y);
        EXPECT_EQ(x, c.ix) << c.scale;
        EXPECT_EQ(y, c.iy) << c.scale;
        long sx = c.x, sy = c.y;
        // Either pointer may be null and only the other axis is converted. The scaled-image point
        // is the port point plus the origin, with no division.
        e.port_to_scaled_image(&sx, nullptr);
        e.port_to_scaled_image(nullptr, &sy);
        EXPECT_EQ(sx, c.x + c.vx);
        EXPECT_EQ(sy, c.y + c.vy);
    }
}

TEST(ViewEngine, ZoomKeepsThePointInTheMiddle)
{
    Engine e;
    setUp(e, rgbImage(1000, 1000), 1.0, 200, 100);
    // The point (600, 400) of the 1000-pixel image is placed proportionally on the halved page,
    // then the origin is set half a view back. 600 / 999 * 499 = 299.7 gives 299, minus 100 is
    // 199; 400 / 999 * 499 gives 199, minus 50 is 149.
    e.zoom(0.5, 600, 400);
    EXPECT_EQ(e.get_view_x(), long(600.0 / 999 * 499) - 100);
    EXPECT_EQ(e.get_view_y(), long(400.0 / 999 * 499) - 50);
    Engine none;
    // Zooming an engine with no image leaves its scale at 1.
    none.zoom(2.0, 10, 10);
    EXPECT_DOUBLE_EQ(none.get_scale(), 1.0);
    EXPECT_DOUBLE_EQ(e.get_scale_fit_rect(500, 250), 0.25);
}

TEST(ViewEngine, DrawWithoutAnImageIsInvalid)
{
    Engine e;
    Engine::DrawPort port;
    // Set beforehand so that the test proves draw_view clears it.
    port.valid = true;
    e.draw_view(&port);
    EXPECT_FALSE(port.valid);
    // A scroll without an image reports nothing to paint and leaves the port invalid too.
    EXPECT_FALSE(e.scroll_view(&port));
    EXPECT_FALSE(port.valid);
}

// The first draw at each scale shows the converted (and reduced or enlarged) image.
TEST(ViewEngine, FirstDrawShowsTheConvertedImage)
{
    const GenericImageHolder image = rgbImage(333, 217);
    const PointerHolder<ColorSpace> invert = cornerLink(true);
    for (double scale : {1.0, 0.6, 0.25, 2.0, 3.5}) {
        Engine e;
        // The 180 x 150 view is smaller than the image at every scale here but 0.25, so the origin
        // of (40, 25) is used wherever there is room.
        setUp(e, image, scale, 180, 150);
        e.set_colorspace(invert);
        e.set_view_x(40);
        e.set_view_y(25);
        Engine::DrawPort port;
        e.draw_view(&port);
        ASSERT_TRUE(port.valid);
        ASSERT_EQ(port.rect_count, 1);
        EXPECT_EQ(port.dest1.left, e.get_margin_x());
        // The page is built at min(scale, 1.0) because enlargement happens only when the port is
        // cut from it.
        const GenericImage expected = expectedPort(expectedPage(*image, std::min(scale, 1.0), invert.get()), port, scale);
        long diff = -1;
        EXPECT_TRUE(samePixels(port.image1, expected, &diff)) << "scale " << scale << " first difference " << diff;
    }
}

// A grey image through a one-input link (grey to RGB, turned over) shows one grey per pixel at
// every scale: at 100 % 255 - v in all three channels, below it the reduced grey the same way.
TEST(ViewEngine, GreyImagesShowThroughAOneInputLink)
{
    GenericImageHolder image(new GenericImage);
    BitmapFormat f;
    // One byte a pixel, 121 bytes a row, with no padding.
    f.width = 121, f.height = 77, f.row_bytes = 121;
    f.color_mode = BitmapFormat::modeGray, f.channel_count = 1, f.bytes_per_channel = 1, f.bytes_per_pixel = 1;
    image->create(f);
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x)
            image->get_bitmap()[y * f.row_bytes + x] = uint8_t(x * 2 + y);
    PointerHolder<ColorSpace> link(new ColorSpace);
    // Two input points times three outputs of two bytes. Input 0 gives 65535 in all three channels
    // and input 1 gives zeros, so grey v shows as about 255 - v.
    std::vector<unsigned char> table(2 * 3 * 2, 0);
    auto* t = reinterpret_cast<uint16_t*>(table.data());
    std::fill(t, t + 3, uint16_t(65535));
    ASSERT_TRUE(link->setupFromTable(std::move(table), colorModeGray, colorModeRGB, 1, 3, 2));
    for (double scale : {1.0, 0.5}) {
        SCOPED_TRACE(scale);
        Engine e;
        setUp(e, image, scale, 200, 150);
        e.set_colorspace(link);
        Engine::DrawPort port;
        e.draw_view(&port);
        ASSERT_TRUE(port.valid);
        const GenericImage page = expectedPage(*image, scale, link.get());
        EXPECT_TRUE(samePixels(port.image1, cut(page, port.source1.left, port.source1.top, port.source1.right,
                                                port.source1.bottom)));
        const BitmapFormat& pf = port.image1.get_bitmap_format();
        bool dark = false;
        for (int32_t y = 0; y < pf.height; ++y)
            for (int32_t x = 0; x < pf.width; ++x) {
                const unsigned char* p = port.image1.get_bitmap() + y * pf.row_bytes + x * 4;
                ASSERT_EQ(p[0], p[1]);
                ASSERT_EQ(p[1], p[2]);
                // Some pixel below 128 shows that the reduced image was converted and the port was
                // not left white.
                dark = dark || p[0] < 128;
                if (scale == 1.0) {
                    const int v = image->get_bitmap()[(y + port.source1.top) * f.row_bytes + x + port.source1.left];
                    // Allows one level of rounding. At x = 10, y = 5, v = 25, so every channel
                    // must be within one of 230.
                    ASSERT_NEAR(p[0], 255 - v, 1) << x << "," << y;
                }
            }
        EXPECT_TRUE(dark) << "the reduced grey is shown, not left blank";
    }
}

// After any scroll, moving what was shown and painting the exposed strips gives exactly what a
// full draw at the new origin gives.
TEST(ViewEngine, ScrollStripsMatchAFullDraw)
{
    struct Move {
        long dx, dy;
        bool scroll;
        int rects;
    };
    // From the start at (100, 60): pure horizontal or vertical moves expose one strip and diagonal
    // moves two. 160 columns is more than the 150-wide view and 125 rows more than its 120 rows,
    // so nothing can be kept and one full rectangle is drawn. 149, -119 still keeps one column and
    // one row.
    const Move moves[] = {{10, 0, true, 1},   {0, 7, true, 1},    {-13, -9, true, 2},   {37, -21, true, 2},
                          {-1, 30, true, 2},  {160, 0, false, 1}, {-200, 125, false, 1}, {149, -119, true, 2}};
    const GenericImageHolder image = rgbImage(700, 500);
    for (double scale : {1.0, 0.7, 2.5}) {
        Engine e;
        setUp(e, image, scale, 150, 120);
        e.set_view_x(100);
        e.set_view_y(60);
        Screen screen(e);
        Engine::DrawPort port;
        e.draw_view(&port);
        screen.paint(e, port);
        for (const Move& m : moves) {
            const long a = e.get_view_x(), c = e.get_view_y();
            e.set_view_x(a + m.dx);
            e.set_view_y(c + m.dy);
            // Moves are chosen to stay inside the page at every scale here, so the engine never
            // clamps them and the shift equals the move.
            ASSERT_EQ(e.get_view_x(), a + m.dx) << "the move stays inside the image";
            Engine::DrawPort moved;
            ASSERT_TRUE(e.scroll_view(&moved));
            EXPECT_EQ(moved.scroll, m.scroll) << m.dx << "," << m.dy;
            EXPECT_EQ(moved.rect_count, m.rects) << m.dx << "," << m.dy;
            if (m.scroll) {
                // The content moves opposite to the origin: an origin 10 further right shows
                // everything 10 further left.
                EXPECT_EQ(moved.shift_x, -m.dx);
                EXPECT_EQ(moved.shift_y, -m.dy);
            }
            screen.paint(e, moved);
            // A separate engine drawn once at the final origin is the reference the scrolled
            // screen must equal.
            Engine fresh;
            setUp(fresh, image, scale, 150, 120);
            fresh.set_view_x(e.get_view_x());
            fresh.set_view_y(e.get_view_y());
            Engine::DrawPort full;
            fresh.draw_view(&full);
            long diff = -1;
            EXPECT_TRUE(samePixels(screen.image_area(e), full.image1, &diff))
                << "scale " << scale << " move " << m.dx << "," << m.dy << " first difference " << diff;
        }
        Engine::DrawPort still;
        // With the origin unchanged since the last scroll there is nothing to move or paint.
        EXPECT_FALSE(e.scroll_view(&still));
        EXPECT_FALSE(still.scroll);
    }
}

TEST(ViewEngine, ScrollRightByTenExposesTheRightEdge)
{
    Engine e;
    setUp(e, rgbImage(600, 300), 1.0, 200, 100);
    Engine::DrawPort port;
    e.draw_view(&port);
    e.set_view_x(10);
    ASSERT_TRUE(e.scroll_view(&port));
    EXPECT_TRUE(port.scroll);
    EXPECT_EQ(port.shift_x, -10);
    EXPECT_EQ(port.shift_y, 0);
    ASSERT_EQ(port.rect_count, 1);
    // The page's columns 200 to 209 were just off the 200-wide view. They fill the last 10 columns
    // of the view, 190 to 199, over the full height.
    EXPECT_EQ(port.source1.left, 200);
    EXPECT_EQ(port.source1.right, 210);
    EXPECT_EQ(port.dest1.left, 190);
    EXPECT_EQ(port.dest1.right, 200);
    EXPECT_EQ(port.dest1.height(), 100);
}

// The background task finishes the page breadth first; the result is the whole image converted.
TEST(ViewEngine, BackgroundTaskCompletesThePage)
{
    const GenericImageHolder image = rgbImage(640, 480);
    const PointerHolder<ColorSpace> invert = cornerLink(true);
    for (double scale : {1.0, 0.45}) {
        Engine e;
        setUp(e, image, scale, 120, 100);
        e.set_colorspace(invert);
        Engine::DrawPort port;
        e.draw_view(&port);
        // Only the first draw starts the work. The page completes in the background, with no
        // further draws.
        ASSERT_TRUE(waitForCompletePage(e)) << scale;
        // Every tile is converted, not just those the view showed.
        EXPECT_EQ(drawnTiles(e), e.get_grid().markers.size());
        long diff = -1;
        EXPECT_TRUE(samePixels(e.get_page(), expectedPage(*image, scale, invert.get()), &diff))
            << "scale " << scale << " first difference " << diff;
    }
}

// A new link shows only after refresh; refresh then reconverts every tile.
TEST(ViewEngine, RefreshReconvertsAfterALinkChange)
{
    const GenericImageHolder image = rgbImage(400, 300);
    const PointerHolder<ColorSpace> identity = cornerLink(false), invert = cornerLink(true);
    Engine e;
    setUp(e, image, 1.0, 160, 120);
    e.set_colorspace(identity);
    Engine::DrawPort port;
    e.draw_view(&port);
    ASSERT_TRUE(waitForCompletePage(e));
    e.set_colorspace(invert);
    // The link changed but the tiles already converted are reused, so the draw still shows the
    // identity conversion, the image's own pixels.
    e.draw_view(&port);
    EXPECT_TRUE(samePixels(port.image1, cut(*image, 0, 0, 160, 120)));
    // refresh converts the view's tiles again at once, with the new link, and the rest in the
    // background.
    e.refresh(&port);
    const GenericImage inverted = expectedPage(*image, 1.0, invert.get());
    EXPECT_TRUE(samePixels(port.image1, cut(inverted, 0, 0, 160, 120)));
    ASSERT_TRUE(waitForCompletePage(e));
    EXPECT_TRUE(samePixels(e.get_page(), inverted));
}

// The tiles run one plan: draws, scrolls and refreshes keep it; a new link or overlay, or a
// tile source of another pixel format (a new image), makes a new one, which then serves only
// that format, and the tiles show the new image as a one-off conversion gives it.
TEST(ViewEngine, TilesRunOnePlanUntilTheLinkTheOverlayOrTheFormatChanges)
{
    const GenericImageHolder image = rgbImage(400, 300);
    const PointerHolder<ColorSpace> identity = cornerLink(false), invert = cornerLink(true);
    Engine e;
    setUp(e, image, 1.0, 160, 120);
    e.set_colorspace(identity);
    // The plan is shared; its pointer identity tells whether the engine made a new one.
    const std::shared_ptr<const PagePlan> first = e.get_plan();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->serves(image->get_bitmap_format()));
    Engine::DrawPort port;
    e.draw_view(&port);
    e.set_view_x(37);
    // Draws, scrolls and refreshes must leave that pointer as it was.
    e.scroll_view(&port);
    e.refresh(&port);
    ASSERT_TRUE(waitForCompletePage(e));
    EXPECT_EQ(e.get_plan(), first);

    e.set_colorspace(invert);
    const std::shared_ptr<const PagePlan> second = e.get_plan();
    EXPECT_NE(second, first);
    // Setting even an empty overlay makes a new plan.
    e.set_overlay(PointerHolder<PageOverlay>());
    EXPECT_NE(e.get_plan(), second);

    GenericImageHolder grey(new GenericImage);
    BitmapFormat f;
    f.width = 90, f.height = 70, f.row_bytes = 90 * 2;
    f.color_mode = BitmapFormat::modeGray, f.channel_count = 1, f.bytes_per_channel = 2, f.bytes_per_pixel = 2;
    grey->create(f);
    // Each 16-bit sample is i * 40503 reduced modulo 65536.
    for (int32_t i = 0; i < f.width * f.height; ++i) {
        const uint16_t v = uint16_t(i * 40503u);
        std::memcpy(grey->get_bitmap() + 2 * i, &v, 2);
    }
    // Without a link, so the grey page can be checked against a one-off conversion with no link.
    e.set_colorspace(PointerHolder<ColorSpace>());
    const std::shared_ptr<const PagePlan> rgbPlan = e.get_plan();
    e.set_image(grey);
    const std::shared_ptr<const PagePlan> greyPlan = e.get_plan();
    ASSERT_TRUE(greyPlan);
    EXPECT_NE(greyPlan, rgbPlan);
    EXPECT_TRUE(greyPlan->serves(f));
    // A plan built for 16-bit grey does not serve the RGB format of the first image.
    EXPECT_FALSE(greyPlan->serves(image->get_bitmap_format()));
    e.refresh(&port);
    ASSERT_TRUE(waitForCompletePage(e));
    EXPECT_TRUE(samePixels(e.get_page(), expectedPage(*grey, 1.0, nullptr)));
    EXPECT_EQ(e.get_plan(), greyPlan);
}

namespace {

using namespace vemora::nsp_Multiprocessing;

// A task whose thread begins its work only after a pause: a stop asked for in between must
// still be waited for.
class LateTask : public MultiTask {
public:
    // Joining here means a task object is never destroyed while its thread still runs.
    ~LateTask() override { stop_thread(); }
    bool start_thread(TaskEntry entry, void* data) override
    {
        // The pause comes before entry, so for 150 ms a stop finds a thread that has not yet begun
        // its work.
        thread_ = std::thread([entry, data] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            entry(data);
        });
        return true;
    }
    OSStatus stop_thread() override
    {
        // Blocks until the delayed thread has run entry to its end, however early the stop was
        // asked for.
        if (thread_.joinable())
            thread_.join();
        return kNoErr;
    }
    OSStatus set_weight(unsigned long) override { return kNoErr; }

private:
    std::thread thread_;
};

class NoTask : public MultiTask {
public:
    // Refusing to start leaves the engine with no background task at all.
    bool start_thread(TaskEntry, void*) override { return false; }
    OSStatus stop_thread() override { return kNoErr; }
    OSStatus set_weight(unsigned long) override { return kNoErr; }
};

struct TaskCreatorScope {
    // Installs the creator for the test's scope; the destructor restores the one it replaced, even
    // when an assertion leaves the test early.
    explicit TaskCreatorScope(MultiTaskCreator c) : old(set_multitask_creator(c)) {}
    ~TaskCreatorScope() { set_multitask_creator(old); }
    MultiTaskCreator old;
};

} // namespace

TEST(ViewEngine, StopAskedBeforeTheTaskBeganIsWaitedFor)
{
    TaskCreatorScope scope([] { return PointerHolder<MultiTask>(new LateTask); });
    const GenericImageHolder image = rgbImage(500, 400);
    Engine e;
    setUp(e, image, 1.0, 100, 100);
    Engine::DrawPort port;
    e.draw_view(&port);
    // The tiles the first draw converted itself, before the task could begin.
    const size_t visible = drawnTiles(e);
    e.set_colorspace(cornerLink(true)); // stops the task before it has begun
    EXPECT_FALSE(e.is_task_running());
    // 300 ms is twice the task's pause, so a task that went on after the stop would have converted
    // tiles by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(drawnTiles(e), visible) << "the task converted tiles after it was stopped";
    EXPECT_FALSE(e.is_page_complete());

    // Destroying the engine while its task has not begun waits for it too.
    for (int i = 0; i < 3; ++i) {
        // Engines are destroyed within the task's pause, so each destruction must wait for a
        // thread that has not yet run.
        auto* doomed = new Engine;
        setUp(*doomed, image, 1.0, 100, 100);
        doomed->draw_view(&port);
        delete doomed;
    }
}

TEST(ViewEngine, WithoutBackgroundTasksEveryDrawConvertsWhatItShows)
{
    TaskCreatorScope scope([] { return PointerHolder<MultiTask>(new NoTask); });
    const GenericImageHolder image = rgbImage(500, 400);
    Engine e;
    setUp(e, image, 1.0, 100, 100);
    Screen screen(e);
    Engine::DrawPort port;
    e.draw_view(&port);
    screen.paint(e, port);
    // A 100 x 100 view at the origin, with the 50-pixel tiles of the grid test, covers 2 x 2
    // tiles. Nothing beyond them is converted.
    EXPECT_EQ(drawnTiles(e), 4u);
    e.set_view_x(260);
    e.set_view_y(130);
    ASSERT_TRUE(e.scroll_view(&port));
    screen.paint(e, port);
    // No link is set, so the view at (260, 130) must show the image's own pixels there.
    EXPECT_TRUE(samePixels(screen.image_area(e), cut(*image, 260, 130, 360, 230)));
    EXPECT_FALSE(e.is_page_complete());
    // Only what draws and scrolls showed was converted, so part of the grid stays unconverted.
    EXPECT_LT(drawnTiles(e), e.get_grid().markers.size());
}

// A page larger than the tile cache: the cache keeps what is around the view and forgets the
// least recently shown, stays within its budget wherever the view goes, and a tile it forgot
// comes back with the right pixels.
TEST(ViewEngine, TileCacheStaysWithinItsBudgetAndForgottenTilesComeBackRight)
{
    // 2600 * 1800 pixels at four bytes each is 18.72 MB.
    const GenericImageHolder image = rgbImage(2600, 1800); // 18.7 MB of page at 100 %
    const PointerHolder<ColorSpace> invert = cornerLink(true);
    // The 100000 positions are clamped to the page's far edges, moving the view to corners far
    // from the tiles cached before.
    const long positions[][2] = {{0, 0}, {100000, 100000}, {1200, 0}, {0, 100000}, {0, 0}, {37, 51}};
    for (double scale : {1.0, 0.95, 2.0}) {
        const GenericImage page = expectedPage(*image, std::min(scale, 1.0), invert.get());
        Engine e;
        setUp(e, image, scale, 200, 150);
        e.set_colorspace(invert);
        for (const auto& p : positions) {
            e.set_view_x(p[0]);
            e.set_view_y(p[1]);
            Engine::DrawPort port;
            e.draw_view(&port);
            long diff = -1;
            EXPECT_TRUE(samePixels(port.image1, expectedPort(page, port, scale), &diff))
                << "scale " << scale << " at " << e.get_view_x() << "," << e.get_view_y() << " first difference " << diff;
            // The cache is measured once the task has stopped, so no conversion is still adding
            // tiles.
            ASSERT_TRUE(waitForTaskEnd(e));
            EXPECT_LE(e.get_cache_bytes(), e.get_cache_budget()) << scale;
            // The budget is below the whole page, so the page can never be complete in the cache.
            EXPECT_LT(e.get_cache_budget(), page.get_bitmap_format().byte_size()) << scale;
            EXPECT_FALSE(e.is_page_complete()) << scale;
            EXPECT_LT(drawnTiles(e), e.get_grid().markers.size());
        }
        // Scrolled by steps across the page and back: each step's strips come from the cache or
        // a new conversion, and the screen always shows the page.
        Screen screen(e);
        e.set_view_x(0);
        e.set_view_y(0);
        Engine::DrawPort port;
        e.draw_view(&port);
        screen.paint(e, port);
        for (int step = 0; step < 24; ++step) {
            // Twelve steps down and to the right, then twelve back, so tiles dropped on the way
            // out must be converted again on the way back.
            const long dx = step < 12 ? 170 : -170, dy = step < 12 ? 95 : -95;
            e.set_view_x(e.get_view_x() + dx);
            e.set_view_y(e.get_view_y() + dy);
            Engine::DrawPort moved;
            // Clamped steps at the far edge may not move the origin; then there is nothing to
            // paint.
            if (e.scroll_view(&moved))
                screen.paint(e, moved);
            const Engine::DrawPort whole = [&] {
                // A port covering the whole visible area, so expectedPort gives the full reference
                // for the screen.
                Engine::DrawPort w;
                w.rect_count = 1;
                w.source1 = {int32_t(e.get_view_x()), int32_t(e.get_view_y()),
                             int32_t(e.get_view_x() + e.get_visible_width()), int32_t(e.get_view_y() + e.get_visible_height())};
                return w;
            }();
            long diff = -1;
            EXPECT_TRUE(samePixels(screen.image_area(e), expectedPort(page, whole, scale), &diff))
                << "scale " << scale << " step " << step << " first difference " << diff;
            // During scrolls the cache may go over its budget by two view-sized images of
            // four-byte pixels, 200 * 150 * 4 each.
            EXPECT_LE(e.get_cache_bytes(), e.get_cache_budget() + 200 * 150 * 4 * 2) << scale;
        }
    }
}

// An image that arrives row by row (as a decoder in the background fills it): each draw shows
// the converted image down to the last whole tile row that has arrived and grey below, never a
// pixel converted from rows not there yet, and once the image is whole it shows all of it.
TEST(ViewEngine, ArrivingImageShowsTheRowsThereAndGreyBelow)
{
    const GenericImageHolder whole = rgbImage(300, 400);
    const PointerHolder<ColorSpace> invert = cornerLink(true);
    const BitmapFormat& f = whole->get_bitmap_format();
    for (double scale : {1.0, 0.5, 2.0}) {
        SCOPED_TRACE(scale);
        // The rows not there yet hold bytes no conversion of the image gives.
        GenericImageHolder live(new GenericImage);
        live->create(f);
        // Rows not yet arrived are filled with 0x5A.
        std::memset(live->get_bitmap(), 0x5A, f.byte_size());
        auto arrival = std::make_shared<ImageArrival>(f.height);
        auto arrive = [&](int32_t rows) {
            // Rows arrive from the top only, and the count is published after the bytes are in
            // place.
            std::memcpy(live->get_bitmap(), whole->get_bitmap(), size_t(rows) * size_t(f.row_bytes));
            arrival->publish_rows(rows);
        };
        const GenericImage page = expectedPage(*whole, std::min(scale, 1.0), invert.get());
        Engine e;
        setUp(e, live, scale, 400, 420);
        e.set_colorspace(invert);
        // A draw before the arrival is known converts the rows not there yet: those tiles go.
        Engine::DrawPort early;
        // Draws before set_arrival, so tiles built from the 0x5A rows exist and the engine must
        // discard them once it learns they were not there.
        e.draw_view(&early);
        e.set_arrival(arrival);
        for (int32_t rows : {0, 1, 120, 260, 399}) {
            arrive(rows);
            Engine::DrawPort port;
            e.draw_view(&port);
            // A draw takes in the arrival it saw, so straight afterwards nothing new is pending.
            EXPECT_FALSE(e.arrival_moved());
            ASSERT_TRUE(waitForTaskEnd(e));
            const GenericImage expected = expectedPort(page, port, scale);
            const BitmapFormat& pf = port.image1.get_bitmap_format();
            long shown = 0; // image rows of the port that show the image
            for (long y = 0; y < pf.height; ++y) {
                const unsigned char* got = port.image1.get_bitmap() + y * pf.row_bytes;
                const unsigned char* want = expected.get_bitmap() + y * expected.get_bitmap_format().row_bytes;
                bool grey = true;
                for (long x = 0; x < pf.width * 4; ++x)
                    grey = grey && got[x] == Engine::kNotArrivedGrey;
                // shown counts only rows reached before the first grey one, so an image row below
                // grey fails the check.
                if (!grey) {
                    EXPECT_EQ(y, shown) << "an image row below a grey one at " << rows << " rows";
                    ++shown;
                    for (long x = 0; x < pf.width; ++x)
                        ASSERT_EQ(std::memcmp(got + x * 4, want + x * 4, 3), 0) << "row " << y << " at " << rows;
                }
            }
            // Every whole tile row that has arrived is shown, and nothing from rows beyond.
            const double pageRow = scale >= 1.0 ? 1.0 : double(page.get_bitmap_format().height) / f.height;
            // Rounded down to whole tile rows. With 50-row tiles at 1.0, 120 arrived rows give 100
            // and mostRows gives 120, so between 99 and 121 rows must show.
            const long tileRows = long(rows * pageRow) / long(Engine::kTileSize) * long(Engine::kTileSize);
            const long mostRows = long(std::ceil(rows * pageRow));
            // Above 100 % each page row covers scale port rows, and one extra page row's worth is
            // allowed either way for rounding.
            const double toPort = scale > 1.0 ? scale : 1.0;
            EXPECT_GE(shown, std::min<long>(long(tileRows * toPort), pf.height) - long(toPort)) << rows;
            EXPECT_LE(shown, long(mostRows * toPort) + long(toPort)) << rows;
        }
        arrive(f.height);
        arrival->finish();
        // Finishing with new rows pending marks the arrival as moved until the next draw takes it
        // in.
        EXPECT_TRUE(e.arrival_moved());
        Engine::DrawPort port;
        e.draw_view(&port);
        EXPECT_FALSE(e.arrival_moved());
        long diff = -1;
        EXPECT_TRUE(samePixels(port.image1, expectedPort(page, port, scale), &diff)) << "first difference " << diff;
        ASSERT_TRUE(waitForCompletePage(e));
        // Above 100 % the engine's page is kept at 100 %, so it is compared with the unenlarged
        // conversion.
        EXPECT_TRUE(samePixels(e.get_page(), scale > 1.0 ? expectedPage(*whole, 1.0, invert.get()) : page, &diff))
            << "first difference " << diff;
    }
}
