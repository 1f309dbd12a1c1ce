// Opening a big image for a window: decoded whole at the open, against the open that returns at
// once and decodes in the background (first rows published, every row there), on the image
// named by VERIGLOW_BENCH_IMAGE (say a 100-megapixel 8-bit RGB LZW TIFF made with ImageMagick).
// Peak memory (the process's high-water mark, reset before each benchmark) in MB; run one
// benchmark a process (--benchmark_filter) for figures that do not include the other's.
#include "documents/manager.h"
#include "render/image_arrival.h"

#include "bench/bench_profiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using namespace vemora;
using namespace vemoraVeriglow;
using Clock = std::chrono::steady_clock;

namespace {

std::string image()
{
    const char* path = std::getenv("VERIGLOW_BENCH_IMAGE");
    return path ? path : "";
}

// The process's resident high-water mark restarts from what it holds now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakMB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_OpenWhole(benchmark::State& state)
{
    if (image().empty()) {
        state.SkipWithError("VERIGLOW_BENCH_IMAGE names no image");
        return;
    }
    resetPeak();
    double ms = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        VG_Manager manager;
        if (manager.find_or_open_image(benchsupport::locationOf(image())) == manager.images.end()) {
            state.SkipWithError("the image does not open");
            return;
        }
        ms = msSince(start);
    }
    state.counters["whole_ms"] = ms;
    state.counters["peak_MB"] = peakMB();
}

void BM_OpenInBackground(benchmark::State& state)
{
    if (image().empty()) {
        state.SkipWithError("VERIGLOW_BENCH_IMAGE names no image");
        return;
    }
    resetPeak();
    double opened = 0, first = 0, whole = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        VG_Manager manager;
        manager.set_decode_in_background(true);
        auto entry = manager.find_or_open_image(benchsupport::locationOf(image()));
        if (entry == manager.images.end() || !entry->second.arrival) {
            state.SkipWithError("the image does not open in the background");
            return;
        }
        opened = msSince(start);
        const ImageArrival& arrival = *entry->second.arrival;
        while (arrival.rows_ready() == 0 && !arrival.ended())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        first = msSince(start);
        arrival.wait();
        whole = msSince(start);
        if (!arrival.complete())
            state.SkipWithError("the decode failed");
    }
    state.counters["open_ms"] = opened;
    state.counters["first_rows_ms"] = first;
    state.counters["whole_ms"] = whole;
    state.counters["peak_MB"] = peakMB();
}

BENCHMARK(BM_OpenWhole)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenInBackground)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
