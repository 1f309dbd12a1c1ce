// A conversion that throws on one of the pool's threads (here: an allocation that fails while a
// rectangle is analysed for the gamut warning) reaches the caller instead of ending the process.
// render_page then leaves no page; the view engine keeps the tiles it finished, converts the
// others on the next draw and leaves the region to its background task.
#include "render/proof_rows.h"
#include "view/image_view_engine.h"

#include "foundation/carbon_file.h"
#include "icc/profile.h"
#include "tests/view/test_images.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemora::cms::vemICC::nsp_VCE;

namespace {

// Counted down by every allocation the size of a rectangle's buffers (not of a page, not of the
// small ones all code makes); the one that takes it from 1 to 0 fails.
std::atomic<long> gFailIn{0};
constexpr std::size_t kRectBuffer = 8192, kPage = std::size_t(1) << 20;

void failAfter(long allocations)
{
    gFailIn = allocations;
}

} // namespace

// The replacements pair malloc with free throughout, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n)
{
    if (n >= kRectBuffer && n < kPage && gFailIn.load() > 0 && gFailIn.fetch_sub(1) == 1)
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

PointerHolder<BaseProfile> bundledProfile(const std::string& leaf)
{
    static std::vector<std::unique_ptr<ICCProfile>> kept;
    FSRef ref;
    EXPECT_TRUE(
        nsp_MacCarbonFile::getFSRefByPosixPath(&ref, std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/" + leaf));
    dxStream s;
    EXPECT_TRUE(s.open(FileLocation(ref), dxStream::readPermission, false));
    kept.push_back(std::make_unique<ICCProfile>());
    kept.back()->read(s);
    return getProcessProfile(*kept.back());
}

// sRGB images proofed on the bundled press profile with its gamut warning, the overlay left
// unprepared so that every rectangle analyses its own pixels (and allocates for it).
struct GamutProof {
    PointerHolder<ColorSpace> link;
    PointerHolder<PageOverlay> overlay;
    GamutProof()
    {
        ColorSpace::Chain chain;
        for (const char* leaf : {"Veriglow sRGB.icc", "Veriglow Coated FOGRA39.icc", "Veriglow Coated FOGRA39.icc"}) {
            ColorSpace::Element e;
            e.first = bundledProfile(leaf);
            e.second.intent = kIntentRelative;
            chain.push_back(e);
        }
        PointerHolder<ChainAnalysis> analysis(new ChainAnalysis);
        EXPECT_TRUE(analysis->setup(chain, colorModeRGB, 4));
        chain.push_back(chain.front()); // onto an sRGB display
        link.allocate(new ColorSpace, true);
        EXPECT_TRUE(link->setup(chain, colorModeRGB, true, 4));
        overlay.allocate(new PageOverlay, true);
        overlay->kind = PageOverlay::kGamut;
        overlay->analysis = analysis;
    }
};

const GamutProof& proof()
{
    static const GamutProof p;
    return p;
}

bool samePage(const GenericImage& a, const GenericImage& b)
{
    const BitmapFormat& f = a.get_bitmap_format();
    return f.width == b.get_bitmap_format().width && f.height == b.get_bitmap_format().height && a.get_bitmap() &&
           b.get_bitmap() && std::memcmp(a.get_bitmap(), b.get_bitmap(), f.byte_size()) == 0;
}

} // namespace

TEST(FailedConversion, RenderPageGivesTheErrorAndNoPage)
{
    const GamutProof& p = proof();
    // 20 bands, rows wide enough that a band's working buffers are counted; the page is over kPage.
    const GenericImageHolder image = vgtest::rgbImage(2100, 1000);
    GenericImage expected;
    render_page(&expected, *image, p.link.get(), 1, p.overlay.get());
    for (unsigned threads : {1u, 2u, 0u})
        for (long failing : {1L, 5L, 15L}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, allocation " + std::to_string(failing));
            GenericImage page;
            failAfter(failing);
            EXPECT_THROW(render_page(&page, *image, p.link.get(), threads, p.overlay.get()), std::bad_alloc);
            failAfter(0);
            EXPECT_EQ(page.get_bitmap(), nullptr) << "a page with bands missing was left";
            render_page(&page, *image, p.link.get(), threads, p.overlay.get());
            EXPECT_TRUE(samePage(page, expected));
        }
}

TEST(FailedConversion, TheViewKeepsItsTilesAndDrawsTheRestNextTime)
{
    const GamutProof& p = proof();
    const GenericImageHolder image = vgtest::rgbImage(320, 1000);
    auto makeEngine = [&](ImageViewC1Engine& e) {
        e.set_view_bound_width(320);
        e.set_view_bound_height(500); // 70 visible tiles, 70 for the background task
        e.set_image(image);
        e.set_scale(1.0);
        e.set_colorspace(p.link);
        e.set_overlay(p.overlay);
    };
    auto complete = [](const ImageViewC1Engine& e) {
        for (int i = 0; i < 3000 && !e.is_page_complete(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return e.is_page_complete();
    };
    ImageViewC1Engine reference;
    makeEngine(reference);
    ImageViewC1Engine::DrawPort port;
    reference.draw_view(&port);
    ASSERT_TRUE(complete(reference));

    for (long failing : {1L, 25L}) {
        SCOPED_TRACE("allocation " + std::to_string(failing));
        ImageViewC1Engine e;
        makeEngine(e);
        e.draw_view(&port); // the background task exists from here on
        ASSERT_TRUE(complete(e));
        failAfter(failing);
        EXPECT_THROW(e.refresh(&port), std::bad_alloc);
        failAfter(0);
        std::size_t drawn = 0;
        for (const ImageViewC1Engine::GridMarker& m : e.get_grid().markers)
            drawn += m.drawn;
        EXPECT_LT(drawn, 70u) << "the tile that failed counts as drawn";
        if (failing > 1) {
            EXPECT_GT(drawn, 0u) << "the tiles finished before the failure were dropped";
        }
        // The next draw converts what is missing, and the background task (which would wait
        // forever for a region the failed refresh kept) finishes the page.
        e.draw_view(&port);
        EXPECT_TRUE(port.valid);
        ASSERT_TRUE(complete(e));
        EXPECT_TRUE(samePage(e.get_page(), reference.get_page()));
    }
}
