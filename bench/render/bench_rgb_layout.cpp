// Whether 8-bit RGB can be held as three bytes a pixel instead of four without slowing the page
// conversion: the same 1024 × 1024 pixels as RGB (3 bytes) and RGBx (4 bytes) through the proof
// link (sRGB, FOGRA39 relative, sRGB: the table), the affine link (sRGB onto Adobe RGB) and no
// link (the native display's copy), at every conversion level, on one core. Prints the ratio of
// the RGB time to the RGBx time for each (above 1: three bytes are slower).
#include "render/page_convert.h"

#include "bench/bench_profiles.h"
#include "bench/bench_ratios.h"
#include "engine/clut_span.h"
#include "engine/color_space.h"
#include "engine/image_convert.h"
#include "foundation/stream.h"
#include "icc/profile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemora::cms::vemICC::nsp_VCE;

namespace {

constexpr int kSide = 1024;
enum Link { kProof = 0, kAffine = 1, kNative = 2 };
const char* const kLinkNames[] = {"proof link", "affine link", "no link"};

PointerHolder<BaseProfile> profile(const std::string& path)
{
    dxStream s(dxStream::sourceFile);
    s.open(benchsupport::locationOf(path), dxStream::readPermission, false);
    ICCProfile parsed;
    parsed.read(s);
    return getProcessProfile(parsed);
}

ColorSpace::Element use(const std::string& path, Intent intent)
{
    static std::map<std::string, PointerHolder<BaseProfile>> opened;
    PointerHolder<BaseProfile>& p = opened[path];
    if (p.isNull())
        p = profile(path);
    ColorSpace::Element e;
    e.first = p;
    e.second.intent = intent;
    return e;
}

const ColorSpace* link(int kind)
{
    static std::map<int, ColorSpace*> made;
    if (kind == kNative)
        return nullptr;
    ColorSpace*& l = made[kind];
    if (!l) {
        l = new ColorSpace;
        ColorSpace::Chain chain;
        if (kind == kProof)
            chain = {use(benchsupport::kSrgb, 0), use(benchsupport::kPress, 1), use(benchsupport::kPress, 1),
                     use(benchsupport::kSrgb, 1)};
        else
            chain = {use(benchsupport::kSrgb, 1), use("/usr/share/color/icc/colord/AdobeRGB1998.icc", 1)};
        l->setup(chain, colorModeRGB, true, 4);
    }
    return l;
}

// The same smooth, noisy picture as 3 or 4 bytes a pixel.
const GenericImage& picture(int bytes)
{
    static std::map<int, GenericImage*> made;
    GenericImage*& g = made[bytes];
    if (!g) {
        BitmapFormat f;
        f.width = f.height = kSide;
        f.color_mode = BitmapFormat::modeRGB;
        f.channel_count = 3;
        f.bytes_per_channel = 1;
        f.bytes_per_pixel = bytes;
        f.row_bytes = kSide * bytes;
        g = new GenericImage;
        g->create(f);
        std::mt19937 rng(5);
        unsigned char* p = g->get_bitmap();
        for (std::size_t i = 0; i < static_cast<std::size_t>(kSide) * kSide; ++i)
            for (int k = 0; k < 3; ++k)
                p[i * bytes + k] = static_cast<unsigned char>(((i * 3 + k) / 97) % 256 ^ (rng() & 7));
        if (bytes == 4)
            for (std::size_t i = 0; i < static_cast<std::size_t>(kSide) * kSide; ++i)
                p[i * 4 + 3] = 255;
    }
    return *g;
}

// Arguments: the link (Link), the bytes a pixel (3 or 4), the conversion level (0 scalar, 1
// SSE4.1, 2 AVX2; skipped where the processor lacks it).
void BM_PageFromRGB(benchmark::State& state)
{
    const GenericImage& source = picture(static_cast<int>(state.range(1)));
    GenericImage page;
    page.create(page_format(kSide, kSide));
    const auto level = static_cast<cms::ConversionLevel>(state.range(2));
    const cms::ConversionLevel kept = cms::conversionLevel();
    if (!cms::setConversionLevel(level)) {
        state.SkipWithError("the processor does not run this level");
        return;
    }
    const PageRectConversion conversion(link(static_cast<int>(state.range(0))), source.get_bitmap_format());
    if (!conversion.valid()) {
        state.SkipWithError("no conversion for this format");
        return;
    }
    for (auto _ : state) {
        conversion.run(&page, source, 0, 0, kSide, kSide);
        benchmark::ClobberMemory();
    }
    cms::setConversionLevel(kept);
    state.counters["MP/s"] = benchmark::Counter(kSide * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_PageFromRGB)->ArgsProduct({{kProof, kAffine, kNative}, {3, 4}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

void printRatios(const benchsupport::RatioReporter& r)
{
    // CPU time: the machine may be shared.
    for (int kind : {kProof, kAffine, kNative})
        for (int level : {0, 1, 2}) {
            const std::string tail = "/" + std::to_string(level);
            const std::string three = "BM_PageFromRGB/" + std::to_string(kind) + "/3" + tail;
            const std::string four = "BM_PageFromRGB/" + std::to_string(kind) + "/4" + tail;
            const auto a = r.cpu_times.find(three), b = r.cpu_times.find(four);
            if (a != r.cpu_times.end() && b != r.cpu_times.end() && a->second > 0 && b->second > 0)
                std::printf("ratio RGB/RGBx %-12s %-7s %6.2f\n", kLinkNames[kind],
                            cms::conversionLevelName(static_cast<cms::ConversionLevel>(level)), a->second / b->second);
        }
}

} // namespace

int main(int argc, char** argv) { return benchsupport::runWithRatios(argc, argv, printRatios); }
