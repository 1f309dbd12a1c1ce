// The tiled view against the naive viewer's cost before its first paint: LittleCMS converting
// the whole image. An 8-bit RGB image goes through sRGB, FOGRA39 (relative, with BPC) and sRGB;
// a 16-bit CMYK one through FOGRA39 and sRGB. Each at about 2 and 100 megapixels, in a
// 1600 × 1000 view. At the end the run prints the ratios the view is held to.
#include "documents/manager.h"
#include "engine/vce_color.h"
#include "bench/bench_ratios.h"
#include "bench/bench_images.h"
#include "bench/bench_profiles.h"
#include "view/image_view_engine.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

using namespace vemora;
using namespace vemoraVeriglow;
using vemora::cms::vemICC::nsp_VCE::ColorSpace;
using Engine = ImageViewC1Engine;

namespace {

constexpr uint32_t kViewWidth = 1600, kViewHeight = 1000;
enum Kind { kRgb8 = 0, kCmyk16 = 1 };
enum Size { kSmall = 0, kLarge = 1 };
const char* const kKindNames[] = {"rgb8", "cmyk16"};
const char* const kSizeNames[] = {"2MP", "100MP"};
constexpr int32_t kDims[2][2] = {{1800, 1100}, {12500, 8000}};

using namespace benchsupport;

GenericImageHolder makeImage(Kind kind, Size size)
{
    return gradientImage(kDims[size][0], kDims[size][1], kind == kCmyk16);
}

GenericImageHolder& image(Kind kind, Size size)
{
    static GenericImageHolder images[2][2];
    if (images[kind][size].isNull())
        images[kind][size] = makeImage(kind, size);
    return images[kind][size];
}

size_t imageBytes(Kind kind, Size size)
{
    return image(kind, size)->get_bitmap_format().byte_size();
}

VG_Manager& manager()
{
    static VG_Manager* m = [] {
        return new VG_Manager;
    }();
    return *m;
}

// The proof link the window would use: the chain through the engine's own profiles.
PointerHolder<ColorSpace> link(Kind kind)
{
    static PointerHolder<ColorSpace> links[2];
    if (links[kind].isNull()) {
        ProfilePack srgb, press;
        manager().get_profile_pack_by_location(&srgb, locationOf(kSrgb), 0);
        manager().get_profile_pack_by_location(&press, locationOf(kPress), 0);
        Proof p;
        p.display.second = srgb;
        if (kind == kRgb8) {
            p.setting.add_profile(srgb);
            p.setting.add_profile(press);
            p.setting.nodes[1].intent_in = 1;
            p.setting.nodes[1].bpc = true;
        } else {
            p.setting.color_mode = colorModeCMYK;
            p.setting.add_profile(press);
        }
        p.setting.update_consistency_intent();
        p.update_link();
        links[kind] = p.link;
    }
    return links[kind];
}

// A stand-in task maker that cannot start: draws then pay for every tile they show, with no
// background help, which is the cost a user sees while scrolling on a busy machine.
class NoTask : public nsp_Multiprocessing::MultiTask {
public:
    bool start_thread(nsp_Multiprocessing::TaskEntry, void*) override { return false; }
    nsp_Multiprocessing::OSStatus stop_thread() override { return 0; }
    nsp_Multiprocessing::OSStatus set_weight(unsigned long) override { return 0; }
};

std::unique_ptr<Engine> makeEngine(Kind kind, Size size, bool fit)
{
    auto e = std::make_unique<Engine>();
    e->set_view_bound_width(kViewWidth);
    e->set_view_bound_height(kViewHeight);
    e->set_image(image(kind, size));
    e->set_colorspace(link(kind));
    e->set_scale(fit ? e->get_scale_fit_rect(kViewWidth, kViewHeight) : 1.0);
    return e;
}

// From a new view to the first paint: setting the image, the link and the scale, and the draw.
void BM_FirstDraw(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const Size size = Size(state.range(1));
    const bool fit = state.range(2) != 0;
    image(kind, size);
    link(kind);
    for (auto _ : state) {
        std::unique_ptr<Engine> e = makeEngine(kind, size, fit);
        Engine::DrawPort port;
        e->draw_view(&port);
        benchmark::DoNotOptimize(port.image1.get_bitmap());
        state.PauseTiming();
        e.reset(); // stops the background task the draw started
        state.ResumeTiming();
    }
}

// One scroll step of 100 pixels down, each converting the 1600 × 100 strip it exposes.
void BM_Scroll100(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const Size size = Size(state.range(1));
    auto old = nsp_Multiprocessing::set_multitask_creator(
        [] { return PointerHolder<nsp_Multiprocessing::MultiTask>(new NoTask); });
    std::unique_ptr<Engine> e = makeEngine(kind, size, false);
    Engine::DrawPort port;
    e->draw_view(&port);
    for (auto _ : state) {
        if (e->get_view_y() + 100 + long(kViewHeight) > long(e->get_scaled_height())) {
            state.PauseTiming();
            e = makeEngine(kind, size, false); // fresh tiles: every step converts its strip
            e->draw_view(&port);
            state.ResumeTiming();
        }
        e->set_view_y(e->get_view_y() + 100);
        e->scroll_view(&port);
        benchmark::DoNotOptimize(port.image1.get_bitmap());
    }
    nsp_Multiprocessing::set_multitask_creator(old);
}

long rssKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

size_t pageBytes(const Engine& e)
{
    return size_t(e.get_page_width()) * e.get_page_height() * 4;
}

void waitForBackground(const Engine& e)
{
    while (e.is_task_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // an idle main thread, as in the application
}

// A zoom change in a view at fit whose background task has ended: the new scale and the draw
// of what is visible at it (100 %, 75 % and 300 %, in tenths of a per cent).
void BM_ZoomChange(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const Size size = Size(state.range(1));
    const double target = double(state.range(2)) / 1000.0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Engine> e = makeEngine(kind, size, true);
        Engine::DrawPort port;
        e->draw_view(&port);
        waitForBackground(*e);
        state.ResumeTiming();
        e->set_scale(target);
        e->draw_view(&port);
        benchmark::DoNotOptimize(port.image1.get_bitmap());
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
    }
}

// The bytes the program has allocated and not freed (mallinfo2: the main arena's chunks in use
// and the chunks mapped on their own).
double heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

// The process's peak memory over a view's life at one zoom (fit, 100 % or 300 %): a new view,
// its first draw and its background task, against the image the view shows. Two measures: the
// heap in use, sampled every 2 ms (what the view holds, whichever memory the allocator reuses),
// and the kernel's high-water mark after the allocator gave its free memory back.
void BM_PeakMemory(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const Size size = Size(state.range(1));
    const long zoom = state.range(2); // 0: fit, else tenths of a per cent
    image(kind, size);
    link(kind);
    double peakOver = 0, rssOver = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double heap = heapInUse();
        const long before = rssKiB("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5"; // restarts the peak (VmHWM)
        std::unique_ptr<Engine> e = makeEngine(kind, size, true);
        if (zoom)
            e->set_scale(double(zoom) / 1000.0);
        Engine::DrawPort port;
        e->draw_view(&port);
        double held = heapInUse() - heap;
        while (e->is_task_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            held = std::max(held, heapInUse() - heap);
        }
        peakOver = std::max({peakOver, held, heapInUse() - heap});
        rssOver = std::max(rssOver, (rssKiB("VmHWM") - before) * 1024.0);
        e.reset();
    }
    const double img = double(imageBytes(kind, size));
    state.counters["peak_over_image_MB"] = peakOver / 1e6;
    state.counters["rss_over_image_MB"] = rssOver / 1e6;
}

// From a new view to the end of its background task (the page around the view converted; the
// whole page where it fits the tile cache). The peak memory of the view's life is reported
// against the image and a page of the whole image at the zoom.
void BM_WholePage(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const Size size = Size(state.range(1));
    image(kind, size);
    link(kind);
    double peakRatio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const long before = rssKiB("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5"; // restarts the peak (VmHWM)
        state.ResumeTiming();
        std::unique_ptr<Engine> e = makeEngine(kind, size, false);
        Engine::DrawPort port;
        e->draw_view(&port);
        waitForBackground(*e);
        state.PauseTiming();
        const double held = double(imageBytes(kind, size) + pageBytes(*e));
        const double peak = double(imageBytes(kind, size)) + (rssKiB("VmHWM") - before) * 1024.0;
        peakRatio = std::max(peakRatio, peak / held);
        e.reset();
        state.ResumeTiming();
    }
    state.counters["peak_memory_ratio"] = peakRatio;
}

// The naive viewer: the whole image through the same chain before anything is shown.
void BM_LcmsWholeImage(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const Size size = Size(state.range(1));
    const GenericImage& img = *image(kind, size);
    cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
    cmsHPROFILE press = cmsOpenProfileFromFile(kPress.c_str(), "r");
    cmsHTRANSFORM t;
    if (kind == kRgb8) {
        cmsHPROFILE chain[4] = {srgb, press, press, srgb};
        cmsBool bpc[4] = {0, 1, 0, 1};
        cmsUInt32Number intents[4] = {1, 1, 1, 1};
        cmsFloat64Number adaptation[4] = {1, 1, 1, 1};
        t = cmsCreateExtendedTransform(nullptr, 4, chain, bpc, intents, adaptation, nullptr, 0, TYPE_RGBA_8,
                                       TYPE_RGBA_8, cmsFLAGS_COPY_ALPHA);
    } else {
        t = cmsCreateTransform(press, TYPE_CMYK_16, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
    }
    const size_t pixels = size_t(img.get_bitmap_format().width) * img.get_bitmap_format().height;
    for (auto _ : state) {
        // The viewer makes its display buffer, as the view makes its page.
        std::unique_ptr<unsigned char[]> out(new unsigned char[pixels * 4]);
        cmsDoTransform(t, img.get_bitmap(), out.get(), cmsUInt32Number(pixels));
        benchmark::DoNotOptimize(out.get());
        state.PauseTiming();
        out.reset();
        state.ResumeTiming();
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(press);
    cmsCloseProfile(srgb);
}

void allKindsAndSizes(benchmark::internal::Benchmark* b)
{
    for (int k : {kRgb8, kCmyk16})
        for (int s : {kSmall, kLarge})
            b->Args({k, s});
}

void firstDrawArgs(benchmark::internal::Benchmark* b)
{
    for (int k : {kRgb8, kCmyk16})
        for (int s : {kSmall, kLarge})
            for (int fit : {0, 1})
                b->Args({k, s, fit});
}

void zoomArgs(benchmark::internal::Benchmark* b)
{
    for (int k : {kRgb8, kCmyk16})
        for (int s : {kSmall, kLarge})
            for (int z : {1000, 750, 3000})
                b->Args({k, s, z});
}

void peakArgs(benchmark::internal::Benchmark* b)
{
    for (int k : {kRgb8, kCmyk16})
        for (int s : {kSmall, kLarge})
            for (int z : {0, 1000, 3000})
                b->Args({k, s, z});
}

BENCHMARK(BM_FirstDraw)->Apply(firstDrawArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scroll100)->Apply(allKindsAndSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholePage)->Apply(allKindsAndSizes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ZoomChange)->Apply(zoomArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PeakMemory)->Apply(peakArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_LcmsWholeImage)->Apply(allKindsAndSizes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

std::string args(int k, int s) { return "/" + std::to_string(k) + "/" + std::to_string(s); }

void printRatios(const RatioReporter& r)
{
    auto time = [&](const std::string& name) {
        auto it = r.times.find(name + "/real_time");
        return it == r.times.end() ? -1.0 : it->second;
    };
    std::printf("\nRatios (goal in brackets):\n");
    for (int k : {kRgb8, kCmyk16}) {
        const double draw2 = time("BM_FirstDraw" + args(k, kSmall) + "/0");
        const double draw100 = time("BM_FirstDraw" + args(k, kLarge) + "/0");
        std::printf("%-7s first draw at 100 %%, 100 MP / 2 MP:             %6.2f  [<= 1.2]\n", kKindNames[k],
                    draw100 / draw2);
        for (int s : {kSmall, kLarge}) {
            const double lcms = time("BM_LcmsWholeImage" + args(k, s) + "/min_time:1.000");
            const double fit = time("BM_FirstDraw" + args(k, s) + "/1");
            const double first = time("BM_FirstDraw" + args(k, s) + "/0");
            const double scroll = time("BM_Scroll100" + args(k, s));
            const double whole = time("BM_WholePage" + args(k, s) + "/min_time:1.000");
            std::printf("%-7s %-5s first draw at fit / LittleCMS whole image: %6.3f  [<= 0.25]\n", kKindNames[k],
                        kSizeNames[s], fit / lcms);
            std::printf("%-7s %-5s 100-pixel scroll / first draw at 100 %%:    %6.3f  [<= 0.2]\n", kKindNames[k],
                        kSizeNames[s], scroll / first);
            std::printf("%-7s %-5s whole page in the view / LittleCMS:        %6.3f  [< 1]\n", kKindNames[k],
                        kSizeNames[s], whole / lcms);
            auto peak = r.counters.find("BM_WholePage" + args(k, s) + "/min_time:1.000/real_time:peak_memory_ratio");
            if (peak != r.counters.end())
                std::printf("%-7s %-5s peak memory / (image + page):              %6.3f  [<= 1.1]\n", kKindNames[k],
                            kSizeNames[s], peak->second);
            const double fitDraw = time("BM_FirstDraw" + args(k, s) + "/1");
            for (int z : {1000, 750, 3000})
                std::printf("%-7s %-5s zoom from fit to %3d %% / first draw at fit:  %6.3f\n", kKindNames[k],
                            kSizeNames[s], z / 10, time("BM_ZoomChange" + args(k, s) + "/" + std::to_string(z) + "/iterations:5") / fitDraw);
            const double img = double(imageBytes(Kind(k), Size(s)));
            for (int z : {0, 1000, 3000}) {
                const std::string name = "BM_PeakMemory" + args(k, s) + "/" + std::to_string(z) + "/iterations:2/real_time:";
                auto over = r.counters.find(name + "peak_over_image_MB");
                auto rss = r.counters.find(name + "rss_over_image_MB");
                if (over == r.counters.end() || rss == r.counters.end())
                    continue;
                const double goal = 0.25 * img / 1e6 + 64;
                std::printf("%-7s %-5s peak memory at %-4s over the image: heap %7.1f MB (%.2f x image), "
                            "VmHWM %7.1f MB  [<= %.0f MB]\n",
                            kKindNames[k], kSizeNames[s], z ? (std::to_string(z / 10) + "%").c_str() : "fit",
                            over->second, (img + over->second * 1e6) / img, rss->second, goal);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) { return benchsupport::runWithRatios(argc, argv, printRatios); }
