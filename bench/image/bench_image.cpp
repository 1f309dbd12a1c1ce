// Decoding 24-megapixel TIFFs (uncompressed, LZW, Deflate, PackBits, JPEG, ZSTD; strips, planes and
// tiles; 8-bit RGB, 16-bit CMYK, 32-bit integer and floating-point RGB) with this reader against libtiff's strip and tile reading,
// and the pixel
// operations and reduction on such an image. The inputs are written with libtiff on the first
// run into the build tree (never committed). Prints megapixels per second and, at the end, the
// ratio of each of our decodes to libtiff's (above 1: we are faster).
#include "foundation/carbon_file.h"
#include "foundation/location.h"
#include "foundation/stream.h"
#include "image/generic_image.h"
#include "image/image_compressor.h"
#include "image/pixel_ops.h"
#include "image/tiff/tiff.h"

#include "bench/bench_ratios.h"
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace vemora;

using benchsupport::RatioReporter;

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000; // 24 megapixels
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

std::string data_path(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(VERIGLOW_BINARY_DIR) / "bench-data";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// A photograph-like picture: smooth gradients, a few edges and a little noise, so that LZW
// with the predictor compresses it about as well as real scans.
template <class Sample>
void fill_row(std::vector<Sample>& row, uint32_t y, int spp, std::mt19937& rng)
{
    double full = 1.0; // floating point: 0..1
    if constexpr (!std::is_floating_point_v<Sample>)
        full = static_cast<double>(std::numeric_limits<Sample>::max());
    for (uint32_t x = 0; x < kWidth; ++x)
        for (int k = 0; k < spp; ++k) {
            double v = 0.5 + 0.35 * std::sin(x * 0.0011 * (k + 1) + y * 0.0007) * std::cos(y * 0.0013 - k);
            if (((x / 700) + (y / 500)) % 3 == 0)
                v = 1 - v;
            v += (static_cast<int>(rng() % 7) - 3) / 255.0;
            v = std::min(1.0, std::max(0.0, v));
            row[x * spp + k] = static_cast<Sample>(v * full);
        }
}

// How a benchmark file is stored.
struct Storage {
    uint16_t compression = COMPRESSION_LZW;
    bool predictor = true;
    uint32_t tile = 0; // square tiles of this size; 0: strips
    bool planar = false;
    bool big_endian = false; // Motorola byte order, as Mac writers store it: the reader swaps
};

template <class Sample>
void write_tiff(const std::string& path, int spp, uint16_t photometric, Storage how = {})
{
    if (std::filesystem::exists(path))
        return;
    const std::string tmp = path + ".part";
    TIFF* t = TIFFOpen(tmp.c_str(), how.big_endian ? "wb" : "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<int>(8 * sizeof(Sample)));
    if constexpr (std::is_floating_point_v<Sample>)
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, how.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, how.compression);
    if (how.compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_RGB) {
        // As cameras and scanners store JPEG: YCbCr, 2 x 2 subsampled, quality 90.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    }
    if (how.predictor)
        TIFFSetField(t, TIFFTAG_PREDICTOR,
                     std::is_floating_point_v<Sample> ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    std::vector<Sample> row(static_cast<std::size_t>(kWidth) * spp);
    std::mt19937 rng(1);
    if (how.tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, how.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, how.tile);
        // The picture row by row into a band one tile high, written tile by tile.
        std::vector<Sample> band(static_cast<std::size_t>(kWidth) * spp * how.tile);
        std::vector<Sample> tile(static_cast<std::size_t>(how.tile) * how.tile * spp);
        for (uint32_t y0 = 0; y0 < kHeight; y0 += how.tile) {
            for (uint32_t y = y0; y < std::min(y0 + how.tile, kHeight); ++y) {
                fill_row(row, y, spp, rng);
                std::copy(row.begin(), row.end(), band.begin() + static_cast<long>((y - y0) * kWidth * spp));
            }
            for (uint32_t x0 = 0; x0 < kWidth; x0 += how.tile) {
                for (uint32_t y = 0; y < how.tile; ++y)
                    for (uint32_t x = 0; x < how.tile; ++x)
                        for (int k = 0; k < spp; ++k)
                            tile[(y * how.tile + x) * spp + k] =
                                x0 + x < kWidth ? band[(y * kWidth + x0 + x) * spp + k] : Sample(0);
                TIFFWriteTile(t, tile.data(), x0, y0, 0, 0);
            }
        }
    } else if (how.planar) {
        // Plane after plane: the picture made anew for each plane, its samples of that plane.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        std::vector<Sample> plane(kWidth);
        for (int k = 0; k < spp; ++k) {
            std::mt19937 again(1);
            for (uint32_t y = 0; y < kHeight; ++y) {
                fill_row(row, y, spp, again);
                for (uint32_t x = 0; x < kWidth; ++x)
                    plane[x] = row[x * spp + k];
                TIFFWriteScanline(t, plane.data(), y, static_cast<uint16_t>(k));
            }
        }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, how.compression == COMPRESSION_JPEG ? 16 : TIFFDefaultStripSize(t, 0));
        for (uint32_t y = 0; y < kHeight; ++y) {
            fill_row(row, y, spp, rng);
            TIFFWriteScanline(t, row.data(), y, 0);
        }
    }
    TIFFClose(t);
    std::filesystem::rename(tmp, path);
}

// One stored layout of the benchmark picture.
struct Layout {
    std::string name; // also the file's name
    int spp;
    bool wide; // 16-bit samples
    uint16_t photometric;
    Storage how;
    int kind = 0; // 0: 8 or 16 bits as `wide` says; 32: 32-bit integers; -32: 32-bit floating point
};

// Every layout the reader decodes that files commonly use: strips and tiles, chunky and planar,
// uncompressed, LZW, Deflate (both with the predictor, as writers store photographs) and
// PackBits, 8-bit RGB and 16-bit CMYK; and YCbCr JPEG.
const std::vector<Layout>& layouts()
{
    static const std::vector<Layout> all = [] {
        std::vector<Layout> v;
        const struct {
            const char* name;
            uint16_t compression;
            bool predictor;
        } codecs[] = {{"none", COMPRESSION_NONE, false},
                      {"lzw-pred", COMPRESSION_LZW, true},
                      {"deflate-pred", COMPRESSION_ADOBE_DEFLATE, true},
                      {"packbits", COMPRESSION_PACKBITS, false}};
        for (const auto& c : codecs) {
            v.push_back({std::string("rgb8-") + c.name, 3, false, PHOTOMETRIC_RGB, {c.compression, c.predictor, 0, false}});
            v.push_back({std::string("cmyk16-") + c.name, 4, true, PHOTOMETRIC_SEPARATED,
                         {c.compression, c.predictor, 0, false}});
            v.push_back({std::string("rgb8-planar-") + c.name, 3, false, PHOTOMETRIC_RGB,
                         {c.compression, c.predictor, 0, true}});
            v.push_back({std::string("rgb8-tiled256-") + c.name, 3, false, PHOTOMETRIC_RGB,
                         {c.compression, c.predictor, 256, false}});
            v.push_back({std::string("cmyk16-tiled256-") + c.name, 4, true, PHOTOMETRIC_SEPARATED,
                         {c.compression, c.predictor, 256, false}});
        }
        v.push_back({"rgb8-jpeg-ycbcr", 3, false, PHOTOMETRIC_RGB, {COMPRESSION_JPEG, false, 0, false}});
        // Sample kinds and compressions beside those: 32-bit integers and floating point (scaled
        // to 16 bits by the reader, as stored by libtiff), Zstandard.
        v.push_back({"rgb32-lzw-pred", 3, true, PHOTOMETRIC_RGB, {COMPRESSION_LZW, true, 0, false}, 32});
        v.push_back({"rgb32f-deflate-fpred", 3, true, PHOTOMETRIC_RGB, {COMPRESSION_ADOBE_DEFLATE, true, 0, false}, -32});
        v.push_back({"rgb8-zstd-pred", 3, false, PHOTOMETRIC_RGB, {COMPRESSION_ZSTD, true, 0, false}});
        // 16-bit samples in the other byte order: every band is swapped.
        v.push_back({"cmyk16-mm-none", 4, true, PHOTOMETRIC_SEPARATED, {COMPRESSION_NONE, false, 0, false, true}});
        v.push_back({"cmyk16-mm-packbits", 4, true, PHOTOMETRIC_SEPARATED, {COMPRESSION_PACKBITS, false, 0, false, true}});
        return v;
    }();
    return all;
}

// The benchmark file of a layout, written on first use.
std::string made(const Layout& l)
{
    const std::string s = data_path(l.name + "-24mp.tif");
    if (l.kind == 32)
        write_tiff<uint32_t>(s, l.spp, l.photometric, l.how);
    else if (l.kind == -32)
        write_tiff<float>(s, l.spp, l.photometric, l.how);
    else if (l.wide)
        write_tiff<uint16_t>(s, l.spp, l.photometric, l.how);
    else
        write_tiff<uint8_t>(s, l.spp, l.photometric, l.how);
    return s;
}

const std::string& rgb8_file()
{
    static const std::string p = made(layouts()[5]); // 8-bit RGB, LZW + predictor
    return p;
}

bool load_ours(const std::string& path, GenericImage* image, const DecodeOptions& options = {})
{
    FSRef ref;
    if (!nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path))
        return false;
    dxStream s;
    if (!s.open(FileLocation(ref), dxStream::readPermission, false))
        return false;
    dxTIFF tiff;
    return tiff.Read(s) && tiff.Is_IFDOK(0) && tiff.load_image(image, 0, options);
}

// The image as ours gives it (chunky rows, top to bottom), through libtiff's strip and tile
// reading, into a buffer allocated as ours is (not zeroed first, huge pages offered), so that the
// two differ only in decoding: chunky strips straight into it, tiles through one tile buffer into
// the rows they cover, planar strips through one strip buffer a plane, interleaved.
bool load_libtiff(const std::string& path, PixelBuffer* buffer)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return false;
    uint16_t photometric = 0, compression = 0, spp = 1, bits = 8, planar = PLANARCONFIG_CONTIG;
    uint32_t width = 0, length = 0;
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    // Like ours, libtiff gives RGB for YCbCr JPEG.
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const std::size_t bpc = bits / 8, pixel = bpc * spp, row = pixel * width;
    buffer->resize(row * length);
    bool ok = true;
    if (TIFFIsTiled(t)) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(t)));
        for (uint32_t y0 = 0; y0 < length && ok; y0 += tl)
            for (uint32_t x0 = 0; x0 < width && ok; x0 += tw) {
                ok = TIFFReadTile(t, tile.data(), x0, y0, 0, 0) >= 0;
                const std::size_t cols = std::min(tw, width - x0) * pixel;
                for (uint32_t y = 0; y < tl && y0 + y < length; ++y)
                    std::memcpy(buffer->data() + (y0 + y) * row + x0 * pixel, tile.data() + y * tw * pixel, cols);
            }
    } else if (planar == PLANARCONFIG_SEPARATE) {
        const tmsize_t strip = TIFFStripSize(t);
        uint32_t rps = length;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
        const uint32_t per_plane = TIFFNumberOfStrips(t) / spp;
        std::vector<unsigned char> planes(static_cast<std::size_t>(strip) * spp);
        for (uint32_t s = 0; s < per_plane && ok; ++s) {
            for (uint16_t p = 0; p < spp && ok; ++p)
                ok = TIFFReadEncodedStrip(t, p * per_plane + s, planes.data() + static_cast<std::size_t>(strip) * p,
                                          strip) >= 0;
            for (uint32_t y = s * rps; y < std::min(length, (s + 1) * rps); ++y) {
                unsigned char* d = buffer->data() + y * row;
                const std::size_t in_strip = static_cast<std::size_t>(y - s * rps) * width * bpc;
                for (uint32_t x = 0; x < width; ++x)
                    for (uint16_t p = 0; p < spp; ++p, d += bpc) {
                        const unsigned char* from = planes.data() + static_cast<std::size_t>(strip) * p + in_strip + x * bpc;
                        if (bpc == 1)
                            *d = *from;
                        else
                            std::memcpy(d, from, 2);
                    }
            }
        }
    } else {
        const tmsize_t strip = TIFFStripSize(t);
        const uint32_t strips = TIFFNumberOfStrips(t);
        for (uint32_t s = 0; s < strips && ok; ++s)
            ok = TIFFReadEncodedStrip(t, s, buffer->data() + static_cast<std::size_t>(strip) * s, -1) >= 0;
    }
    TIFFClose(t);
    return ok;
}

void set_rate(benchmark::State& state)
{
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// One decode of the file per iteration: ours into a GenericImage (one thread unless `threads`
// says otherwise; padded 8-bit RGB when `padded`), libtiff's into a buffer.
void BM_Decode(benchmark::State& state, const Layout& layout, bool ours, unsigned threads, bool padded)
{
    const std::string path = made(layout);
    DecodeOptions options;
    options.threads = threads;
    options.rgb8_padded = padded;
    for (auto _ : state) {
        GenericImage img;
        PixelBuffer buf;
        if (!(ours ? load_ours(path, &img, options) : load_libtiff(path, &buf)))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(ours ? img.get_bitmap() : buf.data());
    }
    set_rate(state);
}

const GenericImage& rgb8_image()
{
    static GenericImage img = [] {
        GenericImage i;
        load_ours(rgb8_file(), &i);
        return i;
    }();
    return img;
}

const GenericImage& rgbx_image()
{
    static GenericImage img = [] {
        GenericImage i;
        load_ours(rgb8_file(), &i);
        canvas_pixel_byte(&i, 1, false, 255);
        return i;
    }();
    return img;
}

void BM_WidenRGB8To32(benchmark::State& state)
{
    const GenericImage& src = rgb8_image();
    for (auto _ : state) {
        state.PauseTiming();
        GenericImage img;
        img.create(src.format);
        std::memcpy(img.get_bitmap(), src.get_bitmap(), src.bitmap_size);
        state.ResumeTiming();
        canvas_pixel_byte(&img, 1, false, 255);
        benchmark::DoNotOptimize(img.get_bitmap());
    }
    set_rate(state);
}

void BM_Rotate(benchmark::State& state, const GenericImage& (*image)(), bool right)
{
    const GenericImage& src = image();
    for (auto _ : state) {
        GenericImage dst;
        (right ? gimage_rotate_right : gimage_rotate_left)(&dst, src);
        benchmark::DoNotOptimize(dst.get_bitmap());
    }
    set_rate(state);
}

// The floor for every whole-image operation: copying the 32-bit image once.
void BM_CopyReference_RGBx(benchmark::State& state)
{
    const GenericImage& src = rgbx_image();
    for (auto _ : state) {
        std::vector<unsigned char> dst(src.get_bitmap(), src.get_bitmap() + src.bitmap_size);
        benchmark::DoNotOptimize(dst.data());
    }
    set_rate(state);
}

void BM_ReduceQuarter_RGBx(benchmark::State& state)
{
    const GenericImage& src = rgbx_image();
    for (auto _ : state) {
        nsp_ImageCompressor::CompresseInfo info;
        nsp_ImageCompressor::get_compress_info(&info, 0.25, src);
        GenericImage dst;
        nsp_ImageCompressor::init_compress_image(&dst, info);
        nsp_ImageCompressor::compress_rect(&dst, 0, 0, static_cast<long>(info.columns.size()),
                                           static_cast<long>(info.rows.size()), info);
        benchmark::DoNotOptimize(dst.get_bitmap());
    }
    // Rate in source megapixels.
    set_rate(state);
}

BENCHMARK(BM_CopyReference_RGBx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidenRGB8To32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate, Right_RGBx, rgbx_image, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate, Left_RGBx, rgbx_image, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate, Right_RGB8, rgb8_image, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceQuarter_RGBx)->Unit(benchmark::kMillisecond);

// What Google Benchmark appends to the names below.
const std::string kMin = "/min_time:1.000";

// Ours then libtiff's for every layout; then ours on two threads and padded, where they apply.
void register_decodes()
{
    for (const Layout& l : layouts()) {
        const std::string base = "BM_Decode/" + l.name;
        benchmark::RegisterBenchmark((base + "/ours").c_str(), BM_Decode, l, true, 1u, false)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark((base + "/libtiff").c_str(), BM_Decode, l, false, 1u, false)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    for (const std::size_t k : {0u, 1u}) { // 8-bit RGB, uncompressed and LZW
        const Layout& l = layouts()[k * 5];
        benchmark::RegisterBenchmark(("BM_Decode/" + l.name + "/ours-padded").c_str(), BM_Decode, l, true, 1u, true)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("BM_Decode/" + l.name + "/ours-padded-2threads").c_str(), BM_Decode, l, true,
                                     2u, true)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0)
            ->UseRealTime();
    }
}

} // namespace

// Keeps the median of repeated runs where there are repetitions (--benchmark_repetitions=N with
// --benchmark_enable_random_interleaving=true interleaves ours and libtiff's, so that a load that
// comes and goes on a shared machine falls on both), else the one run.
class MedianReporter : public RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        RatioReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                times[r.run_name.str()] = r.GetAdjustedRealTime();
                cpu_times[r.run_name.str()] = r.GetAdjustedCPUTime();
            }
    }
};

int main(int argc, char** argv)
{
    TIFFSetWarningHandler(nullptr);
    register_decodes();
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& what, const std::string& ours, const std::string& theirs) {
        auto a = reporter.cpu_times.find(ours), b = reporter.cpu_times.find(theirs);
        if (a != reporter.cpu_times.end() && b != reporter.cpu_times.end() && a->second > 0 && b->second > 0)
            std::printf("%-36s %s/ours CPU time %.2f (%.0f vs %.0f MP/s)\n", what.c_str(),
                        theirs.find("libtiff") != std::string::npos ? "libtiff" : "copy", b->second / a->second,
                        kMegapixels / (a->second / 1e3), kMegapixels / (b->second / 1e3));
    };
    for (const Layout& l : layouts())
        ratio("24 MP " + l.name, "BM_Decode/" + l.name + "/ours" + kMin, "BM_Decode/" + l.name + "/libtiff" + kMin);
    // Real time for the threaded decode: its CPU time is spread over two threads.
    for (const std::size_t k : {0u, 1u}) {
        const std::string base = "BM_Decode/" + layouts()[k * 5].name;
        auto one = reporter.times.find(base + "/ours-padded" + kMin),
             two = reporter.times.find(base + "/ours-padded-2threads" + kMin + "/real_time");
        if (one != reporter.times.end() && two != reporter.times.end() && two->second > 0)
            std::printf("%-36s padded, 2 threads over 1: %.2f\n", ("24 MP " + layouts()[k * 5].name).c_str(),
                        one->second / two->second);
    }
    for (const char* op : {"BM_WidenRGB8To32", "BM_Rotate/Right_RGBx", "BM_Rotate/Left_RGBx", "BM_Rotate/Right_RGB8",
                           "BM_ReduceQuarter_RGBx"})
        ratio(op, op, "BM_CopyReference_RGBx");
    return 0;
}
