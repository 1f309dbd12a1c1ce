// From a file handed to the application object to its proof window with every visible tile
// painted, and the decode alone of the same file: the bundled chart and a 100-megapixel TIFF.
// Headless (Qt's offscreen platform, one 1600 × 1000 screen, as scripts/time-startup's server);
// preferences and profiles in a private folder of the build tree, so a user's choices do not
// change the figures. At the end the run prints each file's window / decode ratio.
#include "shell/alert.h"
#include "app/application.h"
#include "shell/preferences.h"
#include "shell/string_table.h"
#include "bench/bench_ratios.h"
#include "bench/bench_profiles.h"
#include "foundation/carbon_file.h"
#include "toolkit/view.h"
#include "view/image_view.h"
#include "view/proof_window.h"
#include "render/image_arrival.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

using namespace vemora;
using namespace vemora::nsp_Carbon;
using namespace vemoraVeriglow;
namespace fs = std::filesystem;
namespace pf = vemora::platform;

using benchsupport::RatioReporter;

namespace {

enum Case { kChart = 0, kLarge = 1 };
const char* const kCaseNames[] = {"chart", "100MP"};

const std::string kChartPath = benchsupport::source("resources/samples/veriglow-chart.tif");
const std::string kLargePath = std::string(VERIGLOW_BINARY_DIR) + "/bench/rgb8-10000x10000-lzw.tif";

const std::string& path(Case c) { return c == kChart ? kChartPath : kLargePath; }

VG_Application* app = nullptr;

// Every tile under the visible part of the page is converted. The first full draw of the
// window converts them and paints them into the port, and the window's paint event shows the
// port, so after the events are processed this means painted on the screen too.
bool visibleTilesPainted(VGImageScrollWindowC1* window)
{
    const ImageViewC1Engine& e = window->get_scroll_view()->get_image_view()->get_engine();
    const ImageViewC1Engine::GridTable& grid = e.get_grid();
    if (!e.has_image() || e.get_visible_width() == 0 || e.get_visible_height() == 0 || grid.markers.empty())
        return false;
    // Tiles lie on the page; above 100 % the view shows an enlargement of it.
    double left = e.get_view_x(), top = e.get_view_y();
    double right = left + e.get_visible_width(), bottom = top + e.get_visible_height();
    if (e.get_scale_mode() == ImageViewC1Engine::kModeEnlargement) {
        const double sx = double(e.get_page_width()) / e.get_scaled_width();
        const double sy = double(e.get_page_height()) / e.get_scaled_height();
        left *= sx, right *= sx, top *= sy, bottom *= sy;
    }
    for (const ImageViewC1Engine::GridMarker& m : grid.markers)
        if (m.left < right && m.right > left && m.top < bottom && m.bottom > top && !m.drawn)
            return false;
    return true;
}

// Runs the event loop until done() holds; a timer wakes it now and then, so the wait never
// depends on an event that does not come. False after a minute.
template <typename Done>
bool processEventsUntil(Done done)
{
    QTimer wake;
    wake.start(5);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The window the manager opened last.
VGImageScrollWindowC1* onlyWindow()
{
    auto& proofs = app->get_manager()->proofs;
    return proofs.size() == 1 ? proofs.begin()->first : nullptr;
}

// open_one_image up to the painted tiles, then the window closed again (not timed).
void BM_OpenToPainted(benchmark::State& state)
{
    const Case c = Case(state.range(0));
    const FileLocation file = benchsupport::locationOf(path(c));
    VG_ProofManager* manager = app->get_manager();
    for (auto _ : state) {
        if (!manager->open_one_image(file) || !onlyWindow()) {
            state.SkipWithError("the file did not open in one window");
            break;
        }
        VGImageScrollWindowC1* window = onlyWindow();
        if (!processEventsUntil([&] { return visibleTilesPainted(window); })) {
            state.SkipWithError("the visible tiles were not painted within a minute");
            break;
        }
        state.PauseTiming();
        WindowServer::get_ptr()->close_window(window);
        QCoreApplication::processEvents();
        if (!manager->images.empty() || !manager->proofs.empty())
            state.SkipWithError("closing the window left its proof or image behind");
        state.ResumeTiming();
    }
}

// open_one_image up to the first painted tile of the image (the window shows the image as its
// bands arrive), then the window closed again, which cancels the rest of the decode (not timed).
void BM_OpenToFirstPixels(benchmark::State& state)
{
    const Case c = Case(state.range(0));
    const FileLocation file = benchsupport::locationOf(path(c));
    VG_ProofManager* manager = app->get_manager();
    auto anyTilePainted = [](VGImageScrollWindowC1* window) {
        for (const ImageViewC1Engine::GridMarker& m : window->get_scroll_view()->get_image_view()->get_engine().get_grid().markers)
            if (m.drawn)
                return true;
        return false;
    };
    for (auto _ : state) {
        if (!manager->open_one_image(file) || !onlyWindow()) {
            state.SkipWithError("the file did not open in one window");
            break;
        }
        VGImageScrollWindowC1* window = onlyWindow();
        if (!processEventsUntil([&] { return anyTilePainted(window); })) {
            state.SkipWithError("no tile was painted within a minute");
            break;
        }
        state.PauseTiming();
        WindowServer::get_ptr()->close_window(window);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// The decode of the same file through the manager, without a window.
void BM_DecodeOnly(benchmark::State& state)
{
    const Case c = Case(state.range(0));
    const FileLocation file = benchsupport::locationOf(path(c));
    VG_ProofManager* manager = app->get_manager();
    for (auto _ : state) {
        auto entry = manager->find_or_open_image(file);
        if (entry == manager->images.end()) {
            state.SkipWithError("the file did not decode");
            break;
        }
        // The application decodes in the background: the decode ends when its last row is in.
        if (entry->second.arrival)
            entry->second.arrival->wait();
        benchmark::DoNotOptimize(entry->second.image.get());
        state.PauseTiming();
        manager->images.erase(entry);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_OpenToPainted)->Arg(kChart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_DecodeOnly)->Arg(kChart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_OpenToFirstPixels)->Arg(kChart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_OpenToPainted)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenToFirstPixels)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DecodeOnly)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void printRatios(const RatioReporter& r)
{
    auto time = [&](const std::string& name) {
        for (const auto& [key, value] : r.times)
            if (key.compare(0, name.size() + 1, name + "/") == 0)
                return value;
        return -1.0;
    };
    std::printf("\nOpen to first painted pixels, to the painted window / decode alone:\n");
    for (Case c : {kChart, kLarge}) {
        const double first = time("BM_OpenToFirstPixels/" + std::to_string(c));
        const double window = time("BM_OpenToPainted/" + std::to_string(c));
        const double decode = time("BM_DecodeOnly/" + std::to_string(c));
        if (first > 0 && window > 0 && decode > 0)
            std::printf("%-6s first %8.1f ms, window %9.1f ms / decode %9.1f ms = %5.2f\n", kCaseNames[c], first,
                        window, decode, window / decode);
    }
}

// A private folder of the build tree for the variables the application reads its and the
// user's folders from.
void privateFolders()
{
    const fs::path home = fs::path(VERIGLOW_BINARY_DIR) / "bench/app-home";
    const char* const names[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
    for (const char* name : names) {
        const fs::path dir = home / name;
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        setenv(name, dir.c_str(), 1);
    }
}

// Without a large file the 100-megapixel cases report an error. ImageMagick's policy holds it
// to smaller images, so it makes a noisy gradient strip that libtiff's raw2tiff repeats ten
// times; tiffcp compresses it with LZW (about 1.5 : 1, as a photograph) in the common bit order
// (raw2tiff writes the reverse). raw2tiff's SampleFormat tag (one value per sample) is taken
// off: Veriglow's reader refuses it today.
bool makeLargeFile()
{
    if (fs::exists(kLargePath))
        return true;
    std::fprintf(stderr, "making %s\n", kLargePath.c_str());
    const std::string script = R"(set -e; t="$1.part"
convert -size 10000x1000 "gradient:#203060-#f0d090" -attenuate 3 +noise Uniform -depth 8 "rgb:$t.strip"
for i in 0 1 2 3 4 5 6 7 8 9; do cat "$t.strip"; done >"$t.rgb"
rm -f "$t.strip"
raw2tiff -w 10000 -l 10000 -b 3 -d byte -p rgb -c none "$t.rgb" "$t.raw.tif"
rm -f "$t.rgb"
tiffcp -f msb2lsb -c lzw "$t.raw.tif" "$t"
rm -f "$t.raw.tif"
tiffset -u 339 "$t"
mv "$t" "$1")";
    const std::string command = "bash -c '" + script + "' make '" + kLargePath + "' >&2";
    return std::system(command.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" VERIGLOW_SOURCE_DIR "/bench/app/screen-1600x1000.json", 1);
    setenv("WAYLAND_DISPLAY", "", 1); // a developer's session must not choose the display profile
    privateFolders();
    makeLargeFile();
    // The resources are found beside the executable's folder (build/share/veriglow), as the
    // application finds them; the build tree's root is said outright when they are not.
    FSRef bundle;
    if (!nsp_MacCarbonFile::getBundleResourceFolder(&bundle))
        nsp_MacCarbonFile::setBundleRoot(VERIGLOW_BINARY_DIR);

    int platformArgc = 1; // the benchmark's arguments are no files to open
    pf::InitPlatformApplication(platformArgc, argv);
    int status = 0;
    {
        WindowServer windows;
        VG_Application application;
        if (!application.is_ready()) {
            std::fprintf(stderr, "the application did not start (resources in %s/share/veriglow?)\n",
                         VERIGLOW_BINARY_DIR);
            status = 1;
        } else {
            app = &application;
            // The strings of the user's region, as the application's run() reads them.
            if (const VG_Preference* preference = get_preference())
                read_string_by_region_code(preference->region);
            // A modal alert would wait for a click that never comes.
            setAlertPresenter([](const AlertRequest& r) {
                std::fprintf(stderr, "alert: %s\n", r.message.toUTF8().c_str());
                return r.defaultButton;
            });
            RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            printRatios(reporter);
            windows.close_all_window();
            app = nullptr;
        }
    }
    pf::ShutdownPlatformApplication();
    benchmark::Shutdown();
    return status;
}
