// One previewed edit of the profile-setting panel: a new proof link for the edited chain and the
// repaint of a 1600 × 1000 visible area through it, beside LittleCMS creating the transform of
// the same chain. An 8-bit RGB image goes sRGB → FOGRA39 → FOGRA29 → sRGB display, a 16-bit CMYK
// one FOGRA39 → FOGRA29 → FOGRA39 → sRGB display; every proof step relative colorimetric with
// black point compensation, as a user comparing two presses would set it. The repaint runs with
// no background task, so what is timed is what the user waits for before the visible area
// changes. At the end the run prints each edit's cost against LittleCMS's.
#include "documents/manager.h"
#include "engine/vce_color.h"
#include "bench/bench_ratios.h"
#include "bench/bench_images.h"
#include "bench/bench_profiles.h"
#include "view/image_view_engine.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

using namespace vemora;
using namespace vemoraVeriglow;
using namespace benchsupport;
using vemora::cms::vemICC::nsp_VCE::ColorSpace;
using Engine = ImageViewC1Engine;

namespace {

constexpr uint32_t kViewWidth = 1600, kViewHeight = 1000;
constexpr Intent kRelative = 1;
enum Kind { kRgb8 = 0, kCmyk16 = 1 };
const char* const kKindNames[] = {"rgb8", "cmyk16"};
const std::string kNewspaper = source("tests/icc/profiles/fogra29-xyz-v2.icc");

// A 2400 × 1600 photograph stand-in.
GenericImageHolder makeImage(Kind kind) { return gradientImage(2400, 1600, kind == kCmyk16); }

VG_Manager& manager()
{
    static VG_Manager* m = [] {
        return new VG_Manager;
    }();
    return *m;
}

ProfilePack pack(const std::string& path)
{
    ProfilePack p;
    if (!manager().get_profile_pack_by_location(&p, locationOf(path), 0))
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return p;
}

// The proof as the panel leaves it after the edit: source, two proof profiles, the display.
Proof makeProof(Kind kind)
{
    Proof p;
    p.display.second = pack(kSrgb);
    if (kind == kRgb8) {
        p.setting.add_profile(pack(kSrgb));
    } else {
        p.setting.color_mode = colorModeCMYK;
        p.setting.add_profile(pack(kPress));
    }
    p.setting.add_profile(pack(kind == kRgb8 ? kPress : kNewspaper));
    p.setting.add_profile(pack(kind == kRgb8 ? kNewspaper : kPress));
    for (long i = 0; i < p.setting.get_node_count(); ++i) {
        p.setting.nodes[i].intent_in = p.setting.nodes[i].intent_out = kRelative;
        p.setting.nodes[i].bpc = i > 0;
    }
    p.setting.update_consistency_intent();
    return p;
}

class NoTask : public nsp_Multiprocessing::MultiTask {
public:
    bool start_thread(nsp_Multiprocessing::TaskEntry, void*) override { return false; }
    nsp_Multiprocessing::OSStatus stop_thread() override { return 0; }
    nsp_Multiprocessing::OSStatus set_weight(unsigned long) override { return 0; }
};

// The panel's preview: the proof's link rebuilt for the edited chain, handed to the view, and
// the visible area reconverted and drawn.
void BM_PreviewedEdit(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    auto old = nsp_Multiprocessing::set_multitask_creator(
        [] { return PointerHolder<nsp_Multiprocessing::MultiTask>(new NoTask); });
    Proof proof = makeProof(kind);
    proof.update_link();
    Engine engine;
    engine.set_view_bound_width(kViewWidth);
    engine.set_view_bound_height(kViewHeight);
    engine.set_image(makeImage(kind));
    engine.set_colorspace(proof.link);
    engine.set_scale(1.0);
    Engine::DrawPort port;
    engine.draw_view(&port);
    bool bpc = false;
    for (auto _ : state) {
        // The edit itself: black point compensation of the second proof step toggled.
        bpc = !bpc;
        proof.setting.nodes[2].bpc = bpc;
        proof.update_link();
        engine.set_colorspace(proof.link);
        engine.refresh(&port);
        benchmark::DoNotOptimize(port.image1.get_bitmap());
    }
    nsp_Multiprocessing::set_multitask_creator(old);
}

// The edit's first half alone: the new link, so a slow edit shows which half to look at.
void BM_NewLink(benchmark::State& state)
{
    Proof proof = makeProof(Kind(state.range(0)));
    bool bpc = false;
    for (auto _ : state) {
        bpc = !bpc;
        proof.setting.nodes[2].bpc = bpc;
        proof.update_link();
        benchmark::DoNotOptimize(proof.link.get());
    }
}

// LittleCMS's transform of the same chain: each proof profile entered and left, as its proofing
// transforms chain them, with the same intents and black point compensation.
void BM_LcmsCreateTransform(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
    cmsHPROFILE press = cmsOpenProfileFromFile(kPress.c_str(), "r");
    cmsHPROFILE news = cmsOpenProfileFromFile(kNewspaper.c_str(), "r");
    cmsHPROFILE first = kind == kRgb8 ? press : news, second = kind == kRgb8 ? news : press;
    cmsHPROFILE chain[6] = {kind == kRgb8 ? srgb : press, first, first, second, second, srgb};
    cmsBool bpc[6] = {0, 1, 0, 1, 0, 0};
    cmsUInt32Number intents[6] = {1, 1, 1, 1, 1, 1};
    cmsFloat64Number adaptation[6] = {1, 1, 1, 1, 1, 1};
    const cmsUInt32Number in = kind == kRgb8 ? TYPE_RGBA_8 : TYPE_CMYK_16;
    bool toggle = false;
    for (auto _ : state) {
        toggle = !toggle;
        bpc[3] = toggle;
        cmsHTRANSFORM t = cmsCreateExtendedTransform(nullptr, 6, chain, bpc, intents, adaptation, nullptr, 0, in,
                                                     TYPE_RGBA_8, 0);
        benchmark::DoNotOptimize(t);
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(news);
    cmsCloseProfile(press);
    cmsCloseProfile(srgb);
}

BENCHMARK(BM_PreviewedEdit)->Arg(kRgb8)->Arg(kCmyk16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NewLink)->Arg(kRgb8)->Arg(kCmyk16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LcmsCreateTransform)->Arg(kRgb8)->Arg(kCmyk16)->Unit(benchmark::kMillisecond)->UseRealTime();

void printRatios(const RatioReporter& reporter)
{
    std::printf("\nRatios (goal in brackets):\n");
    for (int k : {kRgb8, kCmyk16}) {
        const std::string arg = "/" + std::to_string(k) + "/real_time";
        auto edit = reporter.times.find("BM_PreviewedEdit" + arg);
        auto lcms = reporter.times.find("BM_LcmsCreateTransform" + arg);
        if (edit != reporter.times.end() && lcms != reporter.times.end())
            std::printf("%-7s previewed edit / LittleCMS transform creation: %6.3f  [< 1]\n", kKindNames[k],
                        edit->second / lcms->second);
    }
}

} // namespace

int main(int argc, char** argv) { return benchsupport::runWithRatios(argc, argv, printRatios); }
