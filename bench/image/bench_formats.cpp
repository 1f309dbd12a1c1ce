// Decoding 6-megapixel PNG, WebP (lossy, lossless), AVIF and JPEG XL (lossy, lossless) files with
// our readers against the reference library's own decode of the same bytes to 8-bit RGB, in the
// same run and on one thread: libpng (its simplified API), libwebp, libheif, libjxl. Both sides read the file into memory first.
// The inputs are made by ImageMagick, cwebp, heif-enc and cjxl from an ImageMagick picture on the first run,
// into the build tree (never committed). Prints the ratio of the reference's CPU time to ours
// (above 1: we are faster).
#include "foundation/carbon_file.h"
#include "foundation/location.h"
#include "foundation/stream.h"
#include "image/generic_image.h"
#include "image/heif/heif.h"
#include "image/jxl/jxl.h"
#include "image/png/png.h"
#include "image/webp/webp.h"

#include "bench/bench_ratios.h"
#include <benchmark/benchmark.h>
#include <jxl/decode.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/decode.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vemora;

namespace {

constexpr int kWidth = 3000, kHeight = 2000;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

enum class Format { png, webp, heif, jxl };

// One benchmark input: `name` goes into both the file name and the benchmark names, and `format`
// picks the extension and the decoder on each side.
struct Input {
    const char* name;
    Format format;
    // SRC and OUT are replaced by single-quoted paths in made(), so paths with spaces still work
    // in the shell command.
    const char* make; // the command that writes the file from the source picture: SRC and OUT
};

const Input kInputs[] = {
    {"png", Format::png, "convert SRC -define png:compression-level=6 OUT"},
    {"webp-lossy", Format::webp, "cwebp -quiet -q 85 SRC -o OUT"},
    {"webp-lossless", Format::webp, "cwebp -quiet -lossless -z 1 SRC -o OUT"},
    {"avif", Format::heif, "heif-enc -q 80 SRC -o OUT > /dev/null"},
    {"jxl-lossy", Format::jxl, "cjxl --quiet -d 1 SRC OUT 2> /dev/null"},
    {"jxl-lossless", Format::jxl, "cjxl --quiet -d 0 -e 2 SRC OUT 2> /dev/null"},
};

// Creates the bench-data directory under the build tree on every call, so callers need no setup
// step.
std::string data_path(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(VERIGLOW_BINARY_DIR) / "bench-data";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Each pass searches from the start of the string again and replaces every occurrence of `what`.
std::string replace(std::string s, const std::string& what, const std::string& with)
{
    for (std::size_t at; (at = s.find(what)) != std::string::npos;)
        s.replace(at, what.size(), with);
    return s;
}

// A photograph-like picture: smooth colour fields with a little noise.
std::string made(const Input& in)
{
    // The source picture is made once with ImageMagick from a fixed seed, so rebuilding it gives
    // the same picture; the exit status of std::system is not checked, so a missing tool only
    // shows up later as a failed decode.
    const std::string src = data_path("formats-source.png");
    if (!std::filesystem::exists(src))
        std::system(("convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                     " -seed 5 plasma:orange-teal -attenuate 0.3 +noise Gaussian -depth 8 '" + src + "'")
                        .c_str());
    // The extension follows the format; HEIF inputs are written as .avif, and any format not
    // matched earlier gets .jxl.
    const std::string ext = in.format == Format::png    ? ".png"
                            : in.format == Format::webp ? ".webp"
                            : in.format == Format::heif ? ".avif"
                                                        : ".jxl";
    const std::string out = data_path(std::string("formats-") + in.name + ext);
    // An existing file is kept as it is, even if its command in kInputs has since changed; delete
    // the bench-data file to make it again.
    if (!std::filesystem::exists(out))
        std::system(replace(replace(in.make, "SRC", "'" + src + "'"), "OUT", "'" + out + "'").c_str());
    return out;
}

// A missing or unreadable file gives an empty vector, because the stream fails and the iterator
// range is empty.
std::vector<unsigned char> read_all(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// Returns false if the path cannot be resolved or opened. One thread keeps our decode comparable
// with the single-threaded reference decoders. The reader, and with it the decoded image, is
// dropped at the end of its case.
bool ours(const Input& in, const std::string& path, bool padded)
{
    FSRef ref;
    dxStream s;
    if (!nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path) || !s.open(FileLocation(ref), dxStream::readPermission, false))
        return false;
    DecodeOptions o;
    o.rgb8_padded = padded;
    o.threads = 1;
    switch (in.format) {
    case Format::png: {
        dxPNG r;
        return r.read_png(s, o);
    }
    case Format::webp: {
        dxWebP r;
        return r.read_webp(s, o);
    }
    case Format::heif: {
        dxHEIF r;
        return r.read_heif(s, o);
    }
    case Format::jxl: {
        dxJXL r;
        return r.read_jxl(s, o);
    }
    }
    // Reached only for a value outside the enum.
    return false;
}

bool reference(const Input& in, const std::string& path)
{
    // The reference reads the whole file from disk on every call, so file reading is timed on both
    // sides.
    const std::vector<unsigned char> bytes = read_all(path);
    if (in.format == Format::png) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
            return false;
        // The format is set after begin_read, so libpng converts to 8-bit RGB and PNG_IMAGE_SIZE
        // uses it: 3000 x 2000 x 3 = 18,000,000 bytes. Row stride 0 means packed rows.
        image.format = PNG_FORMAT_RGB;
        std::vector<unsigned char> out(PNG_IMAGE_SIZE(image));
        const bool ok = png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
        png_image_free(&image);
        return ok;
    }
    if (in.format == Format::webp) {
        int w = 0, h = 0;
        // The buffer is freed at once; afterwards only the pointer's value is tested, to report
        // success.
        uint8_t* rgb = WebPDecodeRGB(bytes.data(), bytes.size(), &w, &h);
        WebPFree(rgb);
        return rgb != nullptr;
    }
    if (in.format == Format::heif) {
        heif_context* ctx = heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_image* img = nullptr;
        // The && chain stops at the first error, so later steps run only on a valid context and
        // handle.
        bool ok = heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code ==
                      heif_error_Ok &&
                  heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
                  heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
                      heif_error_Ok;
        heif_image_release(img);
        heif_image_handle_release(handle);
        heif_context_free(ctx);
        return ok;
    }
    // Only JXL_DEC_FULL_IMAGE is requested, and closing the input tells the decoder that all bytes
    // are present.
    JxlDecoder* dec = JxlDecoderCreate(nullptr);
    JxlDecoderSubscribeEvents(dec, JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(dec, bytes.data(), bytes.size());
    JxlDecoderCloseInput(dec);
    // The pixel format has 3 channels of uint8 in native order, with alignment 0 (packed rows).
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<unsigned char> out;
    bool ok = false;
    // Each buffer request is met with a buffer of the size the decoder asks for. Any other status
    // ends the loop: FULL_IMAGE counts as success, and errors or a request for more input count as
    // failure.
    for (;;) {
        const JxlDecoderStatus st = JxlDecoderProcessInput(dec);
        if (st == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t size = 0;
            JxlDecoderImageOutBufferSize(dec, &format, &size);
            out.resize(size);
            JxlDecoderSetImageOutBuffer(dec, &format, out.data(), size);
        } else {
            ok = st == JXL_DEC_FULL_IMAGE;
            break;
        }
    }
    JxlDecoderDestroy(dec);
    return ok;
}

// The input file is made before the timed loop, so writing it is never measured. The rate counter
// reports 6 MP per iteration divided by the elapsed time.
void BM_Decode(benchmark::State& state, const Input& in, int side) // 0 ours, 1 ours padded, 2 reference
{
    const std::string path = made(in);
    for (auto _ : state)
        if (!(side == 2 ? reference(in, path) : ours(in, path, side == 1)))
            state.SkipWithError("decode failed");
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// Indexed by the `side` value of BM_Decode.
const char* const kSides[] = {"ours", "ours-padded", "reference"};

} // namespace

int main(int argc, char** argv)
{
    // Registers 18 benchmarks, 6 inputs times 3 sides. Their names must match the ones looked up
    // in the ratio callback.
    for (const Input& in : kInputs)
        for (int side = 0; side < 3; ++side)
            benchmark::RegisterBenchmark((std::string("BM_Decode/") + in.name + "/" + kSides[side]).c_str(), BM_Decode,
                                         in, side)
                ->Unit(benchmark::kMillisecond);
    // Runs after all benchmarks. The ratio is reference time over ours, and the division by 1e3
    // treats the times as milliseconds. For example, ours at 50 ms and the reference at 75 ms
    // print 1.50 (120.0 vs 80.0 MP/s).
    return benchsupport::runWithRatios(argc, argv, [](const benchsupport::RatioReporter& r) {
        for (const Input& in : kInputs) {
            const std::string base = std::string("BM_Decode/") + in.name + "/";
            // Only the unpadded side is compared. A pair with a missing or zero time prints
            // nothing.
            auto a = r.cpu_times.find(base + "ours"), b = r.cpu_times.find(base + "reference");
            if (a != r.cpu_times.end() && b != r.cpu_times.end() && a->second > 0 && b->second > 0)
                std::printf("%-20s reference/ours CPU time %.2f (%.1f vs %.1f MP/s)\n", in.name, b->second / a->second,
                            kMegapixels / (a->second / 1e3), kMegapixels / (b->second / 1e3));
        }
    });
}
