// The proof tool's page: an 8-bit RGB photograph-sized image through source, press (into with
// black point compensation, out of it) and display, as the tool renders it on one thread and on
// every core, against LittleCMS's transform of the same chain on one thread; and the tool's
// writers converting and encoding it.
#include "documents/manager.h"
#include "engine/vce_color.h"
#include "bench/bench_profiles.h"
#include "image/tiff/codecs.h"
#include "output_files.h"
#include "render/proof_rows.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>

using namespace vemora;
using namespace vemoraVeriglow;

namespace {

constexpr int32_t kWidth = 2400, kHeight = 1600;

using namespace benchsupport;

// Smooth gradients with noise: interpolation cells change from pixel to pixel, as in a photo.
const GenericImage& image()
{
    static GenericImage* img = [] {
        auto* g = new GenericImage;
        BitmapFormat f;
        f.width = kWidth, f.height = kHeight, f.row_bytes = kWidth * 4;
        f.color_mode = BitmapFormat::modeRGB, f.channel_count = 3, f.bytes_per_channel = 1, f.bytes_per_pixel = 4;
        g->create(f);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-12, 12);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                unsigned char* p = g->get_bitmap() + y * f.row_bytes + x * 4;
                const int base[3] = {x * 255 / kWidth, y * 255 / kHeight, (x + y) * 255 / (kWidth + kHeight)};
                for (int k = 0; k < 3; ++k)
                    p[k] = static_cast<unsigned char>(std::clamp(base[k] + noise(rng), 0, 255));
                p[3] = 255;
            }
        return g;
    }();
    return *img;
}

Proof& proof()
{
    static Proof* p = [] {
        static VG_Manager manager;
        auto* pr = new Proof;
        ProfilePack srgb, press;
        manager.get_profile_pack_by_location(&srgb, locationOf(kSrgb), 0);
        manager.get_profile_pack_by_location(&press, locationOf(kPress), 0);
        pr->display.second = srgb;
        pr->setting.add_profile(srgb);
        pr->setting.add_profile(press);
        pr->setting.nodes[1].intent_in = 1;
        pr->setting.nodes[1].bpc = true;
        pr->setting.update_consistency_intent();
        pr->update_link();
        return pr;
    }();
    return *p;
}

void BM_RenderOurs(benchmark::State& state)
{
    const auto threads = static_cast<unsigned>(state.range(0));
    Proof& p = proof();
    GenericImage page;
    for (auto _ : state) {
        render_page(&page, image(), p.link.get(), threads);
        benchmark::DoNotOptimize(page.get_bitmap());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.counters["threads"] = threads;
}

void BM_RenderLcms(benchmark::State& state)
{
    cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
    cmsHPROFILE press = cmsOpenProfileFromFile(kPress.c_str(), "r");
    cmsHPROFILE chain[4] = {srgb, press, press, srgb};
    cmsBool bpc[4] = {0, 1, 0, 1};
    cmsUInt32Number intents[4] = {1, 1, 1, 1};
    cmsFloat64Number adaptation[4] = {1, 1, 1, 1};
    cmsHTRANSFORM t = cmsCreateExtendedTransform(nullptr, 4, chain, bpc, intents, adaptation, nullptr, 0, TYPE_RGBA_8,
                                                 TYPE_RGBA_8, cmsFLAGS_COPY_ALPHA);
    std::vector<unsigned char> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        cmsDoTransform(t, image().get_bitmap(), out.data(), static_cast<cmsUInt32Number>(kWidth) * kHeight);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    cmsDeleteTransform(t);
    cmsCloseProfile(press);
    cmsCloseProfile(srgb);
}

// The tool's whole output path: the image converted band by band and written as the PNG or the
// LZW TIFF the tool writes (to a file in the temporary folder, flushed to disk), on one thread
// and on every core. Against BM_RenderOurs it shows what the encoding costs.
void BM_WriteOurs(benchmark::State& state)
{
    const bool tiff = state.range(0) != 0;
    const auto threads = static_cast<unsigned>(state.range(1));
    const RowSource rows = proof_rows(image(), proof().link.get());
    const std::string path = std::string(P_tmpdir) + "/veriglow-bench-proof" + (tiff ? ".tif" : ".png");
    const std::vector<unsigned char> profile = {}; // the pixels are the work
    std::string error;
    for (auto _ : state) {
        const bool ok = tiff ? write_tiff(path, rows, profile, nsp_TiffCodecs::kCompressionLZW, &error, threads)
                             : write_png(path, rows, profile, "", &error, nullptr, threads);
        if (!ok)
            state.SkipWithError(error.c_str());
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.SetLabel(tiff ? "TIFF LZW" : "PNG");
    state.counters["threads"] = threads;
}

BENCHMARK(BM_WriteOurs)
    ->ArgsProduct({{0, 1}, {1, static_cast<long>(std::max(2u, std::thread::hardware_concurrency()))}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RenderOurs)->Arg(1)->Arg(static_cast<long>(std::max(2u, std::thread::hardware_concurrency())))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderLcms)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
