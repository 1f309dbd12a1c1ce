// The cost of an analysis overlay against the plain proof, measured in the same run: the first
// draw of a 1600 × 1000 view at 100 % and the whole page (first draw and background task), for an
// 8-bit RGB image through sRGB, FOGRA39 (relative, with BPC) and sRGB and a 16-bit CMYK one
// through FOGRA39 and sRGB, 2 megapixels each; the overlays are the gamut warning, the difference
// map, the ink limit and the display gamut warning. The analysis table is built once, as the
// proof keeps it; building it (with the display's round trip) is reported on its own.
#include "documents/manager.h"
#include "bench/bench_ratios.h"
#include "bench/bench_images.h"
#include "bench/bench_profiles.h"
#include "view/image_view_engine.h"
#include "render/page_convert.h"
#include "render/page_overlay.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

using namespace vemora;
using namespace vemoraVeriglow;
using Engine = ImageViewC1Engine;

namespace {

using namespace benchsupport;

constexpr uint32_t kViewWidth = 1600, kViewHeight = 1000;
enum Kind { kRgb8 = 0, kCmyk16 = 1 };
const char* const kKindNames[] = {"rgb8", "cmyk16"};
const char* const kOverlayNames[] = {"plain", "gamut", "delta-e", "ink", "display"};
constexpr int kOverlayCount = 5;

VG_Manager& manager()
{
    static VG_Manager* m = [] {
        return new VG_Manager;
    }();
    return *m;
}

GenericImageHolder& image(Kind kind)
{
    static GenericImageHolder images[2];
    if (images[kind].isNull())
        images[kind] = gradientImage(1800, 1100, kind == kCmyk16);
    return images[kind];
}

// The proof of the view benchmarks' chains, kept whole: its link and its analysis.
Proof& proof(Kind kind)
{
    static std::unique_ptr<Proof> proofs[2];
    if (!proofs[kind]) {
        ProfilePack srgb, press;
        manager().get_profile_pack_by_location(&srgb, locationOf(kSrgb), 0);
        manager().get_profile_pack_by_location(&press, locationOf(kPress), 0);
        auto p = std::make_unique<Proof>();
        p->display.second = srgb;
        if (kind == kRgb8) {
            p->setting.add_profile(srgb);
            p->setting.add_profile(press);
            p->setting.nodes[1].intent_in = 1;
            p->setting.nodes[1].bpc = true;
        } else {
            p->setting.color_mode = colorModeCMYK;
            p->setting.add_profile(press);
        }
        p->setting.update_consistency_intent();
        p->update_link();
        p->chain_analysis();
        proofs[kind] = std::move(p);
    }
    return *proofs[kind];
}

std::unique_ptr<Engine> makeEngine(Kind kind, int overlay)
{
    Proof& p = proof(kind);
    p.overlay = PageOverlay::Kind(overlay);
    auto e = std::make_unique<Engine>();
    e->set_view_bound_width(kViewWidth);
    e->set_view_bound_height(kViewHeight);
    e->set_image(image(kind));
    e->set_colorspace(p.link);
    e->set_overlay(p.page_overlay());
    e->set_scale(1.0);
    return e;
}

// From a new view to its first draw, or to the whole page converted (first draw and background
// task), with the overlay of state.range(1).
void overlayDraw(benchmark::State& state, bool wholePage)
{
    const Kind kind = Kind(state.range(0));
    const int overlay = int(state.range(1));
    image(kind);
    // The overlay's cells, as the proof keeps them while the overlay stays on (BM_OverlayCells
    // times making them).
    proof(kind).overlay = PageOverlay::Kind(overlay);
    proof(kind).page_overlay();
    for (auto _ : state) {
        std::unique_ptr<Engine> e = makeEngine(kind, overlay);
        Engine::DrawPort port;
        e->draw_view(&port);
        while (wholePage && !e->is_page_complete())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        benchmark::DoNotOptimize(port.image1.get_bitmap());
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
    }
}

void BM_OverlayFirstDraw(benchmark::State& state) { overlayDraw(state, false); }
void BM_OverlayWholePage(benchmark::State& state) { overlayDraw(state, true); }

// Building the analysis table of a chain (once per chain edit, when an overlay is on).
void BM_AnalysisTable(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    Proof& p = proof(kind);
    for (auto _ : state) {
        cms::vemICC::nsp_VCE::ColorSpace::Chain uses = p.link->chain();
        const cms::vemICC::nsp_VCE::ColorSpace::Element display = uses.back();
        uses.pop_back();
        cms::vemICC::nsp_VCE::ChainAnalysis a;
        benchmark::DoNotOptimize(a.setup(uses, p.setting.color_mode, link_grid_bits(p.setting.color_mode), display));
    }
}

// One core: converting the whole image into a page (overlay 0), or converting it with an overlay
// (1 … 4, in one pass where it applies): the overlay's cost per pixel against the conversion's.
// In one rectangle (tile 0), or in the engine's tiles one after another, through one plan (the
// engine makes it once a link, overlay or image format; BM_PagePlan times that).
void pagePass(benchmark::State& state, long tile)
{
    const Kind kind = Kind(state.range(0));
    Proof& p = proof(kind);
    const BitmapFormat& f = image(kind)->get_bitmap_format();
    GenericImage page;
    page.create(page_format(f.width, f.height));
    p.overlay = PageOverlay::Kind(state.range(1));
    const PointerHolder<PageOverlay> o = p.page_overlay();
    const long w = tile ? tile : f.width, h = tile ? tile : f.height;
    const PagePlan plan(p.link.get(), o.get(), f);
    for (auto _ : state) {
        for (long y = 0; y < f.height; y += h)
            for (long x = 0; x < f.width; x += w)
                plan.run(&page, *image(kind), x, y, x + w, y + h);
        benchmark::DoNotOptimize(page.get_bitmap());
    }
    if (!o.isNull())
        state.SetLabel(plan.fused() ? "one pass" : "two passes");
}

void BM_PagePass(benchmark::State& state) { pagePass(state, 0); }
void BM_TilePass(benchmark::State& state) { pagePass(state, Engine::kTileSize); }

// Making a plan (once a link, overlay or image format): with an overlay on the link's grid, the
// one pass's table (the link's with one more value a node) is most of it.
void BM_PagePlan(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    Proof& p = proof(kind);
    p.overlay = PageOverlay::Kind(state.range(1));
    const PointerHolder<PageOverlay> o = p.page_overlay();
    for (auto _ : state) {
        const PagePlan plan(p.link.get(), o.get(), image(kind)->get_bitmap_format());
        benchmark::DoNotOptimize(&plan);
    }
}

// Preparing an overlay's cells (once per overlay, settings or chain edit).
void BM_OverlayCells(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    Proof& p = proof(kind);
    PageOverlay o;
    o.kind = PageOverlay::Kind(state.range(1));
    o.analysis = p.chain_analysis();
    for (auto _ : state) {
        prepare_page_overlay(&o);
        benchmark::DoNotOptimize(o.cells.get());
    }
}

void kindsAndOverlays(benchmark::internal::Benchmark* b)
{
    for (int k : {kRgb8, kCmyk16})
        for (int o = 0; o < kOverlayCount; ++o)
            b->Args({k, o});
}

BENCHMARK(BM_OverlayFirstDraw)->Apply(kindsAndOverlays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OverlayWholePage)->Apply(kindsAndOverlays)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_PagePass)->Apply(kindsAndOverlays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TilePass)->Apply(kindsAndOverlays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PagePlan)->Apply(kindsAndOverlays)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OverlayCells)
    ->Args({kRgb8, 1})->Args({kRgb8, 2})->Args({kRgb8, 4})->Args({kCmyk16, 1})->Args({kCmyk16, 2})->Args({kCmyk16, 4})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalysisTable)->Arg(kRgb8)->Arg(kCmyk16)->Unit(benchmark::kMillisecond)->UseRealTime();

void printRatios(const RatioReporter& r)
{
    auto time = [&](const std::string& name) {
        auto it = r.times.find(name + "/real_time");
        return it == r.times.end() ? -1.0 : it->second;
    };
    std::printf("\nRatios to the plain proof (goal in brackets):\n");
    for (int k : {kRgb8, kCmyk16}) {
        const std::string a = "/" + std::to_string(k) + "/";
        const double draw = time("BM_OverlayFirstDraw" + a + "0");
        const double whole = time("BM_OverlayWholePage" + a + "0/min_time:0.500");
        for (int o = 1; o < kOverlayCount; ++o) {
            std::printf("%-7s %-8s first draw: %5.2f  whole page: %5.2f  [< 1.3]\n", kKindNames[k], kOverlayNames[o],
                        time("BM_OverlayFirstDraw" + a + std::to_string(o)) / draw,
                        time("BM_OverlayWholePage" + a + std::to_string(o) + "/min_time:0.500") / whole);
        }
    }
}

} // namespace

int main(int argc, char** argv) { return benchsupport::runWithRatios(argc, argv, printRatios); }
