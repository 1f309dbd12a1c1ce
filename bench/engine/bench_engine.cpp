// The colour engine against LittleCMS on the same profiles and buffers: building a proof link,
// and converting images into the display page (8-bit RGBx). Prints MP/s and, at the end, the
// ratio of LittleCMS's time to ours for each pair (above 1: we are faster).
#include "engine/clut_span.h"
#include "engine/color_space.h"
#include "engine/image_convert.h"
#include "icc/profile.h"

#include "bench/bench_ratios.h"
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemora::cms::vemICC::nsp_VCE;

using benchsupport::RatioReporter;

namespace {

std::string source(const char* rel) { return std::string(VERIGLOW_SOURCE_DIR) + "/" + rel; }

struct Side {
    ICCProfile parsed;
    PointerHolder<BaseProfile> engine;
    cmsHPROFILE lcms = nullptr;
};

Side* open(const std::string& path)
{
    auto* s = new Side;
    FSRef ref;
    nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path);
    dxStream st;
    st.open(FileLocation(ref), dxStream::readPermission, false);
    s->parsed.read(st);
    s->engine = getProcessProfile(s->parsed);
    s->lcms = cmsOpenProfileFromFile(path.c_str(), "r");
    return s;
}

Side& srgb()
{
    static Side* s = open(source("resources/profiles/Veriglow sRGB.icc"));
    return *s;
}
Side& gray()
{
    static Side* s = open(source("resources/profiles/Veriglow Gray Gamma 2.2.icc"));
    return *s;
}
Side& press()
{
    static Side* s = open(source("resources/profiles/Veriglow Coated FOGRA39.icc"));
    return *s;
}

ColorSpace::Element use(Side& s, Intent i)
{
    ColorSpace::Element e;
    e.first = s.engine;
    e.second.intent = i;
    return e;
}

// source, printer in, printer out, display: the proof link without simulation.
ColorSpace::Chain proofChain(Side* src)
{
    ColorSpace::Chain c;
    if (src)
        c.push_back(use(*src, 0));
    c.push_back(use(press(), 1));
    c.push_back(use(press(), 1));
    c.push_back(use(srgb(), 1));
    return c;
}

void BM_LinkOurs(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    ColorSpace::Chain chain = proofChain(kind == 0 ? &srgb() : kind == 1 ? &press() : nullptr);
    const ColorMode mode = kind == 0 ? colorModeRGB : kind == 1 ? colorModeCMYK : colorModeLab;
    for (auto _ : state) {
        ColorSpace link;
        link.setup(chain, mode, true, kind == 2 ? 5 : 4);
        benchmark::DoNotOptimize(link.table().data());
    }
}

void BM_LinkLcms(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE in = kind == 0 ? srgb().lcms : kind == 1 ? press().lcms : lab;
    const cmsUInt32Number fmt = kind == 0 ? TYPE_RGBA_8 : kind == 1 ? TYPE_CMYK_8 : TYPE_Lab_16;
    for (auto _ : state) {
        cmsHTRANSFORM t = cmsCreateProofingTransform(in, fmt, srgb().lcms, TYPE_RGBA_8, press().lcms, 0, 1,
                                                     cmsFLAGS_SOFTPROOFING);
        benchmark::DoNotOptimize(t);
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(lab);
}

constexpr int kSide = 1024;

GenericImage makeImage(int mode, int channels, int bytes, int bpp)
{
    BitmapFormat f;
    f.width = f.height = kSide;
    f.color_mode = mode;
    f.channel_count = channels;
    f.bytes_per_channel = bytes;
    f.bytes_per_pixel = bpp;
    f.row_bytes = kSide * bpp;
    GenericImage g;
    g.create(f);
    std::mt19937 rng(5);
    // Smooth content with noise, like a photograph: neighbouring pixels near each other.
    unsigned char* p = g.get_bitmap();
    for (std::size_t i = 0; i < g.get_bitmap_size(); ++i)
        p[i] = static_cast<unsigned char>((i / 97) % 256 ^ (rng() & 7));
    return g;
}

struct Convert {
    GenericImage src, dst;
    ColorSpace link;
    cmsHTRANSFORM lcms = nullptr;
    bool page = true; // into the display page, else into an image of the destination's format
};

Side& adobe()
{
    static Side* s = open("/usr/share/color/icc/colord/AdobeRGB1998.icc");
    return *s;
}

Convert* setupConvert(int kind)
{
    auto* c = new Convert;
    if (kind == 4) {
        // No proof profile: an sRGB image on a wide-gamut (Adobe RGB) display.
        c->src = makeImage(BitmapFormat::modeRGB, 3, 1, 4);
        c->dst = makeImage(BitmapFormat::modeRGB, 3, 1, 4);
        ColorSpace::Chain chain{use(srgb(), 1), use(adobe(), 1)};
        c->link.setup(chain, colorModeRGB, true, 4);
        c->lcms = cmsCreateTransform(srgb().lcms, TYPE_RGBA_8, adobe().lcms, TYPE_RGBA_8, 1, 0);
        return c;
    }
    if (kind == 7) {
        // A CMYK destination (four outputs): an sRGB image separated for FOGRA39, 8-bit CMYK out.
        c->src = makeImage(BitmapFormat::modeRGB, 3, 1, 4);
        c->dst = makeImage(BitmapFormat::modeCMYK, 4, 1, 4);
        ColorSpace::Chain chain{use(srgb(), 1), use(press(), 1)};
        c->link.setup(chain, colorModeRGB, true, 4);
        c->lcms = cmsCreateTransform(srgb().lcms, TYPE_RGBA_8, press().lcms, TYPE_CMYK_8, 1, 0);
        c->page = false;
        return c;
    }
    if (kind == 8) {
        // 16-bit output: a 16-bit RGB image's proof written as 16-bit RGB.
        c->src = makeImage(BitmapFormat::modeRGB, 3, 2, 6);
        c->dst = makeImage(BitmapFormat::modeRGB, 3, 2, 6);
        ColorSpace::Chain chain = proofChain(&srgb());
        c->link.setup(chain, colorModeRGB, true, 4);
        c->lcms = cmsCreateProofingTransform(srgb().lcms, TYPE_RGB_16, srgb().lcms, TYPE_RGB_16, press().lcms, 0, 1,
                                             cmsFLAGS_SOFTPROOFING);
        c->page = false;
        return c;
    }
    if (kind == 9 || kind == 10) {
        // The affine map with one input (a grey image on an sRGB display) and from 16-bit RGB
        // (sRGB on Adobe RGB), no proof profile.
        const bool grey = kind == 9;
        c->src = grey ? makeImage(BitmapFormat::modeGray, 1, 1, 1) : makeImage(BitmapFormat::modeRGB, 3, 2, 6);
        c->dst = makeImage(BitmapFormat::modeRGB, 3, 1, 4);
        ColorSpace::Chain chain{use(grey ? gray() : srgb(), 1), use(grey ? srgb() : adobe(), 1)};
        c->link.setup(chain, grey ? colorModeGray : colorModeRGB, true, 4);
        c->lcms = cmsCreateTransform(grey ? gray().lcms : srgb().lcms, grey ? TYPE_GRAY_8 : TYPE_RGB_16,
                                     grey ? srgb().lcms : adobe().lcms, TYPE_RGBA_8, 1, 0);
        return c;
    }
    if (kind == 6) {
        // A 16-bit Lab image (the ICC version 4 encoding on both sides), its 33-point link.
        c->src = makeImage(BitmapFormat::modePxLab, 3, 2, 6);
        c->dst = makeImage(BitmapFormat::modeRGB, 3, 1, 4);
        ColorSpace::Chain chain = proofChain(nullptr);
        c->link.setup(chain, colorModeLab, true, 5);
        static cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        c->lcms = cmsCreateProofingTransform(lab, TYPE_Lab_16, srgb().lcms, TYPE_RGBA_8, press().lcms, 0, 1,
                                             cmsFLAGS_SOFTPROOFING);
        return c;
    }
    const bool cmyk = kind == 2 || kind == 5, grey = kind == 3;
    c->src = kind == 0   ? makeImage(BitmapFormat::modeRGB, 3, 1, 4)
             : kind == 1 ? makeImage(BitmapFormat::modeRGB, 3, 2, 6)
             : grey      ? makeImage(BitmapFormat::modeGray, 1, 1, 1)
             : kind == 5 ? makeImage(BitmapFormat::modeCMYK, 4, 2, 8)
                         : makeImage(BitmapFormat::modeCMYK, 4, 1, 4);
    c->dst = makeImage(BitmapFormat::modeRGB, 3, 1, 4);
    Side& src = cmyk ? press() : grey ? gray() : srgb();
    ColorSpace::Chain chain = proofChain(&src);
    // A grey source has one input: the proof samples it finer (129 points), linearly.
    c->link.setup(chain, cmyk ? colorModeCMYK : grey ? colorModeGray : colorModeRGB, true, grey ? 7 : 4);
    const cmsUInt32Number fmt = kind == 0   ? TYPE_RGBA_8
                                : kind == 1 ? TYPE_RGB_16
                                : grey      ? TYPE_GRAY_8
                                : kind == 5 ? TYPE_CMYK_16
                                            : TYPE_CMYK_8;
    c->lcms = cmsCreateProofingTransform(src.lcms, fmt, srgb().lcms, TYPE_RGBA_8, press().lcms, 0, 1,
                                         cmsFLAGS_SOFTPROOFING);
    return c;
}

Convert& convert(int kind)
{
    static std::map<int, Convert*> made;
    auto& c = made[kind];
    if (!c)
        c = setupConvert(kind);
    return *c;
}

// Second argument: the link's interpolation, 0 multilinear, 1 tetrahedral (the default). Third:
// the conversion level, 0 scalar, 1 SSE4.1, 2 AVX2 (skipped where the processor lacks it).
void BM_ConvertOurs(benchmark::State& state)
{
    Convert& c = convert(static_cast<int>(state.range(0)));
    const ColorSpace link = c.link.withMethod(state.range(1) ? cms::CLUTInterpolator::Method::tetrahedral
                                                             : cms::CLUTInterpolator::Method::multilinear);
    const auto level = static_cast<cms::ConversionLevel>(state.range(2));
    const cms::ConversionLevel kept = cms::conversionLevel();
    if (!cms::setConversionLevel(level)) {
        state.SkipWithError("the processor does not run this level");
        return;
    }
    for (auto _ : state) {
        if (c.page)
            image_color_convert_to_page(&c.dst, 0, 0, link, c.src, 0, 0, kSide, kSide);
        else
            image_color_convert(&c.dst, 0, 0, link, c.src, 0, 0, kSide, kSide);
        benchmark::ClobberMemory();
    }
    cms::setConversionLevel(kept);
    state.counters["MP/s"] = benchmark::Counter(kSide * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ConvertLcms(benchmark::State& state)
{
    Convert& c = convert(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cmsDoTransform(c.lcms, c.src.get_bitmap(), c.dst.get_bitmap(), kSide * kSide);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(kSide * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// 0: RGB source (33^3: a table profile in the chain), 1: CMYK source (17^4), 2: Lab input (41^3).
BENCHMARK(BM_LinkOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkLcms)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// 0: 8-bit RGBx, 1: 16-bit RGB, 2: 8-bit CMYK, 5: 16-bit CMYK, 6: 16-bit Lab, each into the
// 8-bit RGBx page; 3: 8-bit grey, whose one-input link has a single method (the second argument
// 1 only). 4: 8-bit RGBx from sRGB straight onto an Adobe RGB display, no proof profile (the
// affine map: one method). 7: 8-bit RGBx into 8-bit CMYK (a CMYK destination); 8: 16-bit RGB
// into 16-bit RGB. 9: 8-bit grey on an sRGB display and 10: 16-bit RGB on Adobe RGB (the affine
// map).
BENCHMARK(BM_ConvertOurs)
    ->ArgsProduct({{0, 1, 2, 5, 6, 7, 8}, {0, 1}, {0, 1, 2}})
    ->ArgsProduct({{3, 4, 9, 10}, {1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLcms)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* names[] = {"RGB link 33^3", "CMYK link 17^4", "Lab link 41^3"};
    const char* conv[] = {"8-bit RGBx to page",   "16-bit RGB to page",  "8-bit CMYK to page",
                          "8-bit grey to page",   "sRGB on Adobe RGB",   "16-bit CMYK to page",
                          "16-bit Lab to page",   "8-bit RGBx to CMYK",  "16-bit RGB to 16-bit",
                          "grey on sRGB",         "16-bit sRGB on Adobe"};
    for (int i = 0; i < 3; ++i) {
        const std::string a = "BM_LinkOurs/" + std::to_string(i), b = "BM_LinkLcms/" + std::to_string(i);
        if (reporter.times.count(a) && reporter.times.count(b))
            std::printf("ratio LittleCMS/ours %-22s %6.2f\n", names[i], reporter.times[b] / reporter.times[a]);
    }
    // CPU time: the machine may be shared, and both sides run on one core.
    for (int i = 0; i < 11; ++i) {
        const std::string b = "BM_ConvertLcms/" + std::to_string(i);
        for (int m : {1, 0})
            for (int level : {0, 1, 2}) {
                const std::string a =
                    "BM_ConvertOurs/" + std::to_string(i) + "/" + std::to_string(m) + "/" + std::to_string(level);
                if (reporter.cpu_times.count(a) && reporter.cpu_times.count(b) && reporter.cpu_times[a] > 0)
                    std::printf("ratio LittleCMS/ours %-22s %-12s %-7s %6.2f\n", conv[i],
                                i == 4 || i == 9 || i == 10 ? "matrix"
                                : i == 3                    ? "one input"
                                : m                         ? "tetrahedral"
                                                            : "multilinear",
                                cms::conversionLevelName(static_cast<cms::ConversionLevel>(level)),
                                reporter.cpu_times[b] / reporter.cpu_times[a]);
            }
    }
    benchmark::Shutdown();
    return 0;
}
