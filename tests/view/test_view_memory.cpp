// What a view holds, measured from the process's heap: at every zoom no more than a quarter of
// the image it shows plus 64 MB, whatever the image's format, and a second view of the same
// image no more than its own tile cache. The bound is loose enough for any build type; a view
// that kept a page of the whole image at the zoom breaks it.
#include "view/image_view_engine.h"

#include "tests/view/test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live bytes (sanitizer/allocator_interface.h, which not every
// compiler installs).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace vemora;
using Engine = ImageViewC1Engine;

namespace {

constexpr uint32_t kViewWidth = 1600, kViewHeight = 1000;
constexpr double kMegabyte = 1024.0 * 1024.0;

// The bytes the program has allocated and not freed (freed memory the sanitizer still holds in
// quarantine does not count: the program gave it up).
double heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return double(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
#endif
}

GenericImageHolder cmyk16Image(int32_t w, int32_t h)
{
    GenericImageHolder img(new GenericImage);
    BitmapFormat f;
    f.width = w, f.height = h, f.row_bytes = 8 * w;
    f.color_mode = BitmapFormat::modeCMYK, f.channel_count = 4, f.bytes_per_channel = 2, f.bytes_per_pixel = 8;
    img->create(f);
    for (int32_t y = 0; y < h; ++y)
        std::memset(img->get_bitmap() + size_t(y) * f.row_bytes, y & 0xFF, size_t(f.row_bytes));
    return img;
}

void waitForBackground(const Engine& e)
{
    for (int i = 0; i < 12000 && e.is_task_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The most the heap grew over `base` while the view drew at each zoom and its background task
// ran to its end, and the largest tile cache budget the view had on the way.
double peakAcrossZooms(Engine& e, double base, double* budget)
{
    double peak = 0;
    *budget = 0;
    for (double zoom : {0.0, 1.0, 0.75, 3.0}) {
        e.set_scale(zoom > 0 ? zoom : e.get_scale_fit_rect(kViewWidth, kViewHeight));
        Engine::DrawPort port;
        e.draw_view(&port);
        peak = std::max(peak, heapInUse() - base);
        waitForBackground(e);
        peak = std::max(peak, heapInUse() - base);
        *budget = std::max(*budget, double(e.get_cache_budget()));
    }
    return peak;
}

} // namespace

TEST(ViewMemory, AViewHoldsAtMostAQuarterOfItsImagePlus64MegabytesAtEveryZoom)
{
    struct Case {
        const char* name;
        GenericImageHolder (*make)();
    };
    const Case cases[] = {
        {"8-bit RGB", [] { return vgtest::rgbImage(6000, 4000); }},
        {"16-bit CMYK", [] { return cmyk16Image(4000, 3000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GenericImageHolder image = c.make();
        const double imageBytes = double(image->get_bitmap_format().byte_size());
        const double bound = imageBytes / 4 + 64 * kMegabyte;
        const double base = heapInUse();
        {
            Engine first;
            first.set_view_bound_width(kViewWidth);
            first.set_view_bound_height(kViewHeight);
            first.set_image(image);
            double budget = 0;
            const double one = peakAcrossZooms(first, base, &budget);
            EXPECT_LE(one, bound) << one / kMegabyte << " MB over a " << imageBytes / kMegabyte << " MB image";

            // A second view of the same image at the same zooms: its tile cache and its ports.
            const double withFirst = heapInUse();
            Engine second;
            second.set_view_bound_width(kViewWidth);
            second.set_view_bound_height(kViewHeight);
            second.set_image(image);
            const double two = peakAcrossZooms(second, withFirst, &budget);
            const double port = double(kViewWidth) * kViewHeight * 4;
            EXPECT_LE(two, budget + 2 * port + 8 * kMegabyte)
                << two / kMegabyte << " MB for a second view";
        }
    }
}
