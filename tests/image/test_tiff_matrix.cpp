// The TIFF reader against libtiff over a matrix of layouts written at test time by ImageMagick
// and libtiff's tiffcp: RGB, CMYK, grey and Lab, with and without alpha, 8 and 16 bits; chunky
// and planar; strips of one row, of five rows and of every row, tiles with partial edge tiles;
// uncompressed, LZW, Deflate, PackBits, ZSTD and LZMA, with and without the predictor, and WebP;
// classic TIFF and BigTIFF. Every decoded sample equals libtiff's (after the reader's own WhiteIsZero and DotRange mappings), whole, on two
// threads and band by band.
#include "image/tiff/tiff.h"

#include "libtiff_reference.h"
#include "tiff_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace vemora;

namespace {

struct Base {
    std::string name, im_args;
};

// 45 x 37 pixels: 16-pixel tiles leave a partial column and row of edge tiles, 32 x 16 tiles too.
const Base kColours[] = {
    {"rgb", ""},
    {"cmyk", "-colorspace CMYK"},
    {"gray", "-colorspace Gray"},
    {"lab", "-colorspace Lab"},
};

const char* const kLayouts[][2] = {
    {"r1", "-r 1"}, {"r5", "-r 5"}, {"rall", "-r 1000"}, {"t16", "-t -w 16 -l 16"}, {"t32x16", "-t -w 32 -l 16"},
};

const char* const kCompressions[][2] = {
    {"none", "none"}, {"lzw", "lzw"},   {"lzwpred", "lzw:2"},   {"zip", "zip"},   {"zippred", "zip:2"},
    {"packbits", "packbits"}, {"zstd", "zstd"}, {"zstdpred", "zstd:2"}, {"lzma", "lzma"}, {"lzmapred", "lzma:2"},
    // WebP holds 8-bit RGB and RGBA only.
    {"webp", "webp"},
};

// ImageMagick's own layouts of the same pictures (its compressed planar Lab fails to write).
const char* const kImWrites[][2] = {
    {"im-lzwpred", "-compress LZW -define tiff:predictor=2"},
    {"im-zippred", "-compress Zip -define tiff:predictor=2"},
    {"im-rle-tiles", "-compress RLE -define tiff:tile-geometry=16x16"},
    {"im-none-planar-tiles", "-compress None -interlace Plane -define tiff:tile-geometry=32x16"},
};

// Runs a script of commands in `dir`, its output into `log`; true when every command succeeded.
bool run_script(const vgtest::TempDir& dir, const std::string& commands, const std::string& log)
{
    std::ofstream(dir / "script.sh") << "set -e\ncd '" << dir.str() << "'\n" << commands;
    const std::string cmd = "sh '" + (dir / "script.sh").string() + "' >>'" + (dir / log).string() + "' 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The picture of `from` in separate planes, one strip a plane, as libtiff writes it (tiffcp does
// not separate samples of more than 8 bits, ImageMagick writes CMYK chunky whatever it is asked).
bool write_planar(const std::string& from, const std::string& to)
{
    vgtest::Reference r;
    if (!vgtest::libtiff_decode(from, &r))
        return false;
    TIFF* in = TIFFOpen(from.c_str(), "r");
    TIFF* out = TIFFOpen(to.c_str(), "w");
    if (!in || !out) {
        if (in)
            TIFFClose(in);
        if (out)
            TIFFClose(out);
        return false;
    }
    uint16_t extra_count = 0, *extra = nullptr, inkset = 0;
    TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    if (extra_count)
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extra_count, extra);
    if (TIFFGetField(in, TIFFTAG_INKSET, &inkset))
        TIFFSetField(out, TIFFTAG_INKSET, inkset);
    TIFFClose(in);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, r.width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, r.length);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, r.spp);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, r.bits);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, r.photometric);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, r.length);
    const std::size_t bpc = r.bits / 8u;
    std::vector<unsigned char> row(r.width * bpc);
    bool ok = true;
    for (uint16_t p = 0; p < r.spp && ok; ++p)
        for (uint32_t y = 0; y < r.length && ok; ++y) {
            for (uint32_t x = 0; x < r.width; ++x)
                std::memcpy(&row[x * bpc], &r.pixels[((y * r.width + x) * r.spp + p) * bpc], bpc);
            ok = TIFFWriteScanline(out, row.data(), y, p) >= 0;
        }
    TIFFClose(out);
    return ok;
}

class TiffMatrix : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = std::make_unique<vgtest::TempDir>();
        // A few hundred small processes, in two scripts: the pictures first, then their layouts.
        std::string pictures, layouts;
        std::vector<std::string> bases;
        for (const Base& c : kColours)
            for (const bool alpha : {false, true})
                for (const int bits : {8, 16}) {
                    const std::string base = c.name + (alpha ? "a" : "") + std::to_string(bits);
                    bases.push_back(base);
                    // A deterministic picture with different values in every channel; the alpha
                    // channel a ramp.
                    const std::string picture = "convert -size 45x37 -seed 7 plasma:red-blue " + c.im_args +
                                                (alpha ? " -alpha set -channel A -fx 'i/w*0.8+j/h*0.2' +channel" : "") +
                                                " -depth " + std::to_string(bits) + " ";
                    pictures += picture + base + ".tif\n";
                    for (const auto& im : kImWrites) {
                        pictures += picture + im[1] + " " + base + "-" + im[0] + ".tif\n";
                        files.push_back(base + "-" + im[0] + ".tif");
                    }
                    // Planar files as tiffcp writes them from a planar file (its tiles of the
                    // planes interleaved in the file).
                    for (const std::string planar : {"contig", "sep"})
                        for (const auto& layout : kLayouts)
                            for (const auto& comp : kCompressions) {
                                if (std::string(comp[0]) == "webp" && !(c.name == std::string("rgb") && bits == 8 &&
                                                                        planar == "contig"))
                                    continue;
                                // Every LZMA strip sets up a dictionary of megabytes: strips of
                                // one row and of every row add nothing the others do not show.
                                if (std::string(comp[0]).rfind("lzma", 0) == 0 &&
                                    (std::string(layout[0]) == "r1" || std::string(layout[0]) == "rall"))
                                    continue;
                                const std::string out = base + "-" + planar + "-" + layout[0] + "-" + comp[0] + ".tif";
                                layouts += std::string("tiffcp -c ") + comp[1] + " " + layout[1] + " " + base +
                                           (planar == "sep" ? "-sep" : "") + ".tif " + out + "\n";
                                files.push_back(out);
                                // The same as BigTIFF (64-bit offsets and counts).
                                if (std::string(comp[0]) == "none" || std::string(comp[0]) == "zippred") {
                                    const std::string big = base + "-" + planar + "-" + layout[0] + "-" + comp[0] + "-big.tif";
                                    layouts += std::string("tiffcp -8 -c ") + comp[1] + " " + layout[1] + " " + base +
                                               (planar == "sep" ? "-sep" : "") + ".tif " + big + "\n";
                                    files.push_back(big);
                                }
                            }
                }
        made = run_script(*dir, pictures, "make.log");
        for (const std::string& base : bases)
            made = made && write_planar((*dir / (base + ".tif")).string(), (*dir / (base + "-sep.tif")).string());
        made = made && run_script(*dir, layouts, "make.log");
    }
    static void TearDownTestSuite() { dir.reset(); }

    static std::unique_ptr<vgtest::TempDir> dir;
    static std::vector<std::string> files;
    static bool made;
};

std::unique_ptr<vgtest::TempDir> TiffMatrix::dir;
std::vector<std::string> TiffMatrix::files;
bool TiffMatrix::made = false;

// Band by band, in bands of `bands` times band_rows() rows, into one buffer of the whole image.
std::vector<unsigned char> decode_bands(const std::string& path, uint32_t bands, BitmapFormat* format)
{
    auto s = vgtest::file_stream(path);
    dxTIFF tiff;
    tiff.Read(*s);
    tiff.begin_rows(0, {}, format);
    const std::size_t stride = static_cast<std::size_t>(format->row_bytes);
    const uint32_t height = static_cast<uint32_t>(format->height);
    std::vector<unsigned char> out(stride * height);
    const uint32_t step = tiff.band_rows() * bands;
    dxTIFF::RowScratch scratch;
    for (uint32_t y = 0; y < height; y += step)
        tiff.load_rows(out.data() + y * stride, stride, y, std::min(y + step, height), &scratch);
    tiff.end_rows();
    return out;
}

// Reads `path` and decodes its first image on `threads` threads; throws as the reader does.
void decode_whole(const std::string& path, unsigned threads, dxTIFF* tiff, GenericImage* image)
{
    auto s = vgtest::file_stream(path);
    DecodeOptions options;
    options.threads = threads;
    tiff->Read(*s);
    tiff->load_image(image, 0, options);
}

// What is wrong with the reader's decoding of one file, empty when nothing is.
std::string check_file(const std::string& path)
{
    vgtest::Reference ref;
    if (!vgtest::libtiff_decode(path, &ref))
        return "libtiff cannot read it";
    vgtest::Reference want;
    for (const unsigned threads : {1u, 2u}) {
        const std::string where = std::to_string(threads) + " thread(s): ";
        dxTIFF tiff;
        GenericImage image;
        try {
            decode_whole(path, threads, &tiff, &image);
        } catch (const ExceptionDebuggErrorID& e) {
            return where + "refused, " + std::to_string(e.getId());
        }
        want = ref;
        vgtest::apply_reader_mappings(&want, tiff.GetIFD(0).dot_range);
        const BitmapFormat& f = image.format;
        if (f.channel_count != want.spp || f.bytes_per_channel != want.bits / 8 ||
            image.bitmap_size != want.pixels.size())
            return where + "format " + std::to_string(f.channel_count) + " channels of " +
                   std::to_string(f.bytes_per_channel) + " bytes";
        const auto wrong = std::mismatch(want.pixels.begin(), want.pixels.end(), image.get_bitmap());
        if (wrong.first != want.pixels.end())
            return where + "first wrong sample in row " +
                   std::to_string((wrong.first - want.pixels.begin()) / f.row_bytes);
        if (threads == 1)
            for (const uint32_t bands : {1u, 2u, 3u}) {
                BitmapFormat bf;
                try {
                    const std::vector<unsigned char> rows = decode_bands(path, bands, &bf);
                    if (!(bf == f) || !std::equal(rows.begin(), rows.end(), image.get_bitmap()))
                        return "in bands of " + std::to_string(bands) + " x band_rows(): differs";
                } catch (const ExceptionDebuggErrorID& e) {
                    return "in bands: refused, " + std::to_string(e.getId());
                }
            }
    }
    return {};
}

} // namespace

TEST_F(TiffMatrix, EveryLayoutDecodesLikeLibtiff)
{
    if (!made) {
        std::ifstream log(*dir / "make.log");
        FAIL() << "ImageMagick or tiffcp failed:\n" << std::string(std::istreambuf_iterator<char>(log), {});
    }
    ASSERT_GE(files.size(), 1700u);
    std::vector<std::string> failures;
    for (const std::string& name : files) {
        const std::string why = check_file((*dir / name).string());
        if (!why.empty())
            failures.push_back(name + ": " + why);
    }
    std::string all;
    for (const std::string& f : failures)
        all += f + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << files.size() << " files:\n" << all;
}
// The wrong proof of a 16-bit planar tiled file as `tiffcp -t` makes it from a planar file is in
// the file: tiffcp 4.5 puts sample s of each pixel at byte s instead of s x 2 when it writes
// separate tiles of more than 8 bits, so bytes of neighbouring planes land in each other. libtiff
// (and every program using it) reads the same mixed samples back; the reader decodes them alike,
// and the same picture tiled by ImageMagick decodes to the planar original.
TEST_F(TiffMatrix, PlanarSixteenBitTilesOfTiffcpAreDamagedByTheWriter)
{
    ASSERT_TRUE(made);
    for (const char* colour : {"rgb16", "cmyk16"}) {
        SCOPED_TRACE(colour);
        vgtest::Reference original, tiffcp, magick;
        ASSERT_TRUE(vgtest::libtiff_decode((*dir / (std::string(colour) + "-sep.tif")).string(), &original));
        ASSERT_TRUE(vgtest::libtiff_decode((*dir / (std::string(colour) + "-sep-t16-none.tif")).string(), &tiffcp));
        ASSERT_TRUE(
            vgtest::libtiff_decode((*dir / (std::string(colour) + "-im-none-planar-tiles.tif")).string(), &magick));
        EXPECT_NE(tiffcp.pixels, original.pixels) << "tiffcp has been mended: the test can go";
        EXPECT_EQ(magick.pixels, original.pixels);
        EXPECT_EQ(check_file((*dir / (std::string(colour) + "-sep-t16-none.tif")).string()), "");
        EXPECT_EQ(check_file((*dir / (std::string(colour) + "-im-none-planar-tiles.tif")).string()), "");
    }
}

// What differs between the reader's decoding of each of `files` in `dir` and libtiff's samples
// (within one 16-bit step where the reader rounds a scaled value), whole on 1 and 2 threads and
// band by band; one line a file that differs.
static std::vector<std::string> differences_from_libtiff(const vgtest::TempDir& tmp, const std::vector<std::string>& files)
{
    std::vector<std::string> failures;
    for (const std::string& name : files) {
        const std::string path = (tmp / name).string();
        vgtest::Reference want;
        int tolerance = 0;
        if (!vgtest::libtiff_decode_any(path, &want, &tolerance)) {
            failures.push_back(name + ": libtiff cannot read it");
            continue;
        }
        for (const unsigned threads : {1u, 2u}) {
            dxTIFF tiff;
            GenericImage image;
            try {
                decode_whole(path, threads, &tiff, &image);
            } catch (const ExceptionDebuggErrorID&) {
                failures.push_back(name + ": refused (" + tiff.unsupported(0) + ")");
                break;
            }
            vgtest::Reference w = want;
            vgtest::apply_reader_mappings(&w, {});
            const BitmapFormat& f = image.format;
            if (f.channel_count != w.spp || f.bytes_per_channel != w.bits / 8 || image.bitmap_size != w.pixels.size()) {
                failures.push_back(name + ": format " + std::to_string(f.channel_count) + " x " +
                                   std::to_string(f.bytes_per_channel));
                break;
            }
            if (want.photometric == PHOTOMETRIC_PALETTE && f.color_mode != BitmapFormat::modeRGB)
                failures.push_back(name + ": a palette image is no RGB image");
            const std::size_t n = w.pixels.size() / (w.bits / 8);
            for (std::size_t i = 0; i < n; ++i) {
                long a, b;
                if (w.bits == 16) {
                    uint16_t x, y;
                    std::memcpy(&x, w.pixels.data() + 2 * i, 2);
                    std::memcpy(&y, image.get_bitmap() + 2 * i, 2);
                    a = x, b = y;
                } else {
                    a = w.pixels[i], b = image.get_bitmap()[i];
                }
                if (std::labs(a - b) > tolerance) {
                    failures.push_back(name + ": sample " + std::to_string(i) + " is " + std::to_string(b) +
                                       ", libtiff's " + std::to_string(a));
                    break;
                }
            }
            // Band by band alike.
            if (threads == 1) {
                BitmapFormat bf;
                const std::vector<unsigned char> rows = decode_bands(path, 2, &bf);
                if (!std::equal(rows.begin(), rows.end(), image.get_bitmap()))
                    failures.push_back(name + ": band by band differs");
            }
        }
    }
    return failures;
}

// Fails with one line a file for every file of `files` whose decoding differs from libtiff's.
static void expect_like_libtiff(const vgtest::TempDir& tmp, const std::vector<std::string>& files)
{
    const std::vector<std::string> failures = differences_from_libtiff(tmp, files);
    std::string all;
    for (const std::string& f : failures)
        all += f + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << files.size() << " files:\n" << all;
}

// Sample kinds beside 8- and 16-bit integers, as ImageMagick writes them and tiffcp lays them out
// (strips of one row, 16-pixel tiles, LZW and Deflate, the horizontal and floating-point
// predictors): 1, 2 and 4-bit grey of both polarities to 8 bits, palettes of 2 to 8 bits to
// 16-bit RGB, 10 to 32-bit integers and 16, 32 and 64-bit floating point to 16 bits, each held to
// libtiff's samples (within one 16-bit step where the reader rounds a scaled value).
TEST(TiffVariants, DecodeLikeLibtiff)
{
    vgtest::TempDir tmp;
    const std::string picture = "convert -size 45x37 -seed 7 plasma:red-blue ";
    const std::string fp = "-define quantum:format=floating-point ";
    const char* const bases[][2] = {
        {"gray1", "-type bilevel -depth 1"},
        {"gray2", "-colorspace gray -depth 2"},
        {"gray4", "-colorspace gray -depth 4"},
        {"palette1", "-type palette -colors 2"},
        {"palette2", "-type palette -colors 4"},
        {"palette4", "-type palette -colors 14"},
        {"palette8", "-type palette"},
        {"rgb10", "-depth 10"},
        {"rgb12", "-depth 12"},
        {"gray14", "-colorspace gray -depth 14"},
        {"cmyk12", "-colorspace CMYK -depth 12"},
        {"rgb24", "-depth 24"},
        {"rgb32", "-depth 32"},
        {"rgbf16", "-define quantum:format=floating-point -depth 16"},
        {"rgbf32", "-define quantum:format=floating-point -depth 32"},
        {"grayf32", "-colorspace gray -define quantum:format=floating-point -depth 32"},
        {"rgbf64", "-define quantum:format=floating-point -depth 64"},
    };
    std::string commands;
    std::vector<std::string> files;
    for (const auto& b : bases) {
        const std::string base = b[0];
        const bool is_float = base.find('f') != std::string::npos;
        const bool predictable = base.find("32") != std::string::npos || is_float; // 32-bit and float
        // ImageMagick 6 ends floating-point writes with a complaint about the predictor tag
        // (exit status 1) after writing the file whole.
        commands += picture + b[1] + " " + base + ".tif 2>/dev/null || test -s " + base + ".tif\n";
        files.push_back(base + ".tif");
        std::vector<std::pair<std::string, std::string>> layouts = {
            {"r1-lzw", "-r 1 -c lzw"}, {"t16-zip", "-t -w 16 -l 16 -c zip"}, {"r5-packbits", "-r 5 -c packbits"}};
        if (predictable)
            layouts.push_back({"r7-pred", is_float ? "-r 7 -c zip:3" : "-r 7 -c lzw:2"});
        // libtiff also differences floating-point words as integers under the horizontal predictor.
        if (is_float)
            layouts.push_back({"r3-hpred", "-r 3 -c lzw:2"});
        if (base == "rgb12" || base == "rgbf32" || base == "rgb24") {
            // tiffcp separates 8-bit samples only.
            commands += picture + b[1] + " -interlace Plane " + base + "-planar.tif 2>/dev/null || test -s " + base +
                        "-planar.tif\n";
            files.push_back(base + "-planar.tif");
        }
        for (const auto& l : layouts) {
            commands += "tiffcp " + l.second + " " + base + ".tif " + base + "-" + l.first + ".tif\n";
            files.push_back(base + "-" + l.first + ".tif");
        }
        // The same samples meaning the opposite polarity.
        if (base.rfind("gray", 0) == 0 && !is_float) {
            commands += "cp " + base + ".tif " + base + "-white.tif && tiffset -s 262 0 " + base + "-white.tif\n";
            files.push_back(base + "-white.tif");
        }
    }
    if (!run_script(tmp, commands, "make.log")) {
        std::ifstream log(tmp / "make.log");
        FAIL() << "ImageMagick, tiffcp or tiffset failed:\n" << std::string(std::istreambuf_iterator<char>(log), {});
    }
    expect_like_libtiff(tmp, files);
}

// FillOrder 2 (the bits of each byte from the least significant, as raw2tiff writes by default
// and tiffcp keeps or makes with -f lsb2msb): the stored bytes of every compression but JPEG
// are reversed before they are decoded, as libtiff reads them. 1-bit and 8-bit samples,
// uncompressed, PackBits, LZW (with the predictor), Deflate and JPEG, strips and tiles.
TEST(TiffVariants, FillOrderTwoDecodesLikeLibtiff)
{
    vgtest::TempDir tmp;
    const std::string picture = "convert -size 45x37 -seed 7 plasma:red-blue ";
    std::string commands = picture + "-depth 8 rgb:rgb.raw\n" + picture + "-colorspace gray -depth 8 gray:gray.raw\n" +
                           picture + "-type bilevel -depth 1 gray1.tif\n";
    const char* const files[][2] = {
        {"raw-rgb8-packbits.tif", "raw2tiff -w 45 -l 37 -b 3 -p rgb rgb.raw"},
        {"raw-rgb8-none.tif", "raw2tiff -c none -r 5 -w 45 -l 37 -b 3 -p rgb rgb.raw"},
        {"raw-rgb8-lzw-pred.tif", "raw2tiff -c lzw:2 -r 8 -w 45 -l 37 -b 3 -p rgb rgb.raw"},
        {"raw-rgb8-jpeg.tif", "raw2tiff -c jpeg:r:90 -r 16 -w 45 -l 37 -b 3 -p rgb rgb.raw"},
        {"raw-gray8-zip.tif", "raw2tiff -c zip -w 45 -l 37 -b 1 -p minisblack gray.raw"},
        {"raw-gray8-white.tif", "raw2tiff -c none -w 45 -l 37 -b 1 -p miniswhite gray.raw"},
        // tiffcp keeps the fill order of what it copies.
        {"cp-rgb8-zip-tiles.tif", "tiffcp -c zip -t -w 16 -l 16 raw-rgb8-none.tif"},
        {"cp-gray8-lzw.tif", "tiffcp -c lzw -r 3 raw-gray8-zip.tif"},
        {"cp-gray1-none.tif", "tiffcp -f lsb2msb -c none gray1.tif"},
        {"cp-gray1-packbits.tif", "tiffcp -f lsb2msb -c packbits -r 4 gray1.tif"},
        {"cp-gray1-lzw.tif", "tiffcp -f lsb2msb -c lzw gray1.tif"},
        {"cp-gray1-zip-tiles.tif", "tiffcp -f lsb2msb -c zip -t -w 16 -l 16 gray1.tif"},
    };
    std::vector<std::string> names;
    for (const auto& f : files) {
        commands += std::string(f[1]) + " " + f[0] + "\n";
        names.push_back(f[0]);
    }
    if (!run_script(tmp, commands, "make.log")) {
        std::ifstream log(tmp / "make.log");
        FAIL() << "ImageMagick, raw2tiff or tiffcp failed:\n" << std::string(std::istreambuf_iterator<char>(log), {});
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TIFF* t = TIFFOpen((tmp / name).string().c_str(), "r");
        ASSERT_TRUE(t);
        uint16_t fill = 0;
        TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill);
        TIFFClose(t);
        EXPECT_EQ(fill, FILLORDER_LSB2MSB) << "the file holds FillOrder 2";
    }
    expect_like_libtiff(tmp, names);
}

// Palette images with an extra sample after each index (an alpha, as office programs write
// them), written by libtiff: 8-bit indices in LZW strips, 4-bit indices in Deflate tiles. The
// index is looked up, the extra sample dropped.
TEST(TiffVariants, PaletteWithExtraSamplesDecodesLikeLibtiff)
{
    vgtest::TempDir tmp;
    struct Case {
        const char* name;
        uint16_t bits, compression;
        uint32_t tile; // 0: strips of 3 rows
    };
    const Case cases[] = {{"palette8-alpha-lzw.tif", 8, COMPRESSION_LZW, 0},
                          {"palette4-alpha-zip-tiles.tif", 4, COMPRESSION_ADOBE_DEFLATE, 16}};
    const uint32_t width = 45, length = 37;
    std::vector<std::string> names;
    for (const Case& c : cases) {
        TIFF* t = TIFFOpen((tmp / c.name).string().c_str(), "w");
        ASSERT_TRUE(t);
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, length);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 2);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bits);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
        const std::size_t entries = std::size_t{1} << c.bits;
        std::vector<uint16_t> map(3 * entries);
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = static_cast<uint16_t>(i * 40503u + 977u); // distinct, scattered entries
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
        // Index and extra sample differ, so a reader taking the wrong one shows it.
        const uint32_t across = c.tile ? c.tile : width, down = c.tile ? c.tile : 3;
        auto pixel = [&](uint32_t x, uint32_t y, int k) {
            const unsigned index = (x * 7 + y * 3) % entries, alpha = (x + 5 * y + 1) % entries;
            return k == 0 ? index : alpha;
        };
        const std::size_t row = (static_cast<std::size_t>(across) * 2 * c.bits + 7) / 8;
        std::vector<unsigned char> chunk(row * down);
        if (c.tile) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, c.tile);
            TIFFSetField(t, TIFFTAG_TILELENGTH, c.tile);
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, down);
        }
        uint32_t number = 0;
        for (uint32_t y0 = 0; y0 < length; y0 += down)
            for (uint32_t x0 = 0; x0 < width; x0 += across, ++number) {
                std::fill(chunk.begin(), chunk.end(), 0);
                for (uint32_t y = 0; y < down; ++y)
                    for (uint32_t x = 0; x < across; ++x)
                        for (int k = 0; k < 2; ++k) {
                            const std::size_t bit = y * row * 8 + (x * 2 + static_cast<uint32_t>(k)) * c.bits;
                            const unsigned v = pixel(x0 + x, y0 + y, k);
                            chunk[bit / 8] |= static_cast<unsigned char>(c.bits == 8 ? v : v << (4 - bit % 8));
                        }
                const std::size_t rows = c.tile ? down : std::min(down, length - y0);
                ASSERT_GE(c.tile ? TIFFWriteEncodedTile(t, number, chunk.data(), static_cast<tmsize_t>(chunk.size()))
                                 : TIFFWriteEncodedStrip(t, number, chunk.data(), static_cast<tmsize_t>(row * rows)),
                          0);
            }
        TIFFClose(t);
        names.push_back(c.name);
    }
    expect_like_libtiff(tmp, names);
}

// Files of public test suites that libtiff reads and the reader once refused (tests/image/peer_tiff,
// MANIFEST there): 64-bit floating point under the horizontal predictor in either byte order, a
// single strip whose byte count runs past the end of the file, BitsPerSample with more values than
// samples, FillOrder 2 of 16-bit grey and of 2 and 4-bit grey of either polarity.
TEST(TiffVariants, PeerFilesDecodeLikeLibtiff)
{
    vgtest::TempDir tmp;
    const std::string from = std::string(VERIGLOW_SOURCE_DIR) + "/tests/image/peer_tiff/";
    const std::vector<std::string> names = {"test_float64_predictor2_be_lzw.tif", "test_float64_predictor2_le_lzw.tif",
                                            "tiff_wrong_bits_per_sample.tiff", "tiff_wrong_bits_per_sample_2.tiff",
                                            "16bit.r.tif", "hopper2IR.tif", "hopper4R.tif"};
    for (const std::string& name : names)
        std::filesystem::copy_file(from + name, tmp / name);
    expect_like_libtiff(tmp, names);
}

// YCbCr without JPEG compression, written by libtiff from data units made here (libtiff writes
// them as given): subsampling 1 x 1 to 4 x 4 over 45 x 37 pixels (partial units at the edges),
// uncompressed, LZW and Deflate, strips and tiles, the default and other coefficients and
// ReferenceBlackWhite. The reader's RGB is libtiff's RGBA conversion within 2 of 255 (libtiff
// converts through fixed-point tables that truncate), within 3 where ReferenceBlackWhite scales
// the samples too.
TEST(TiffVariants, YCbCrDecodesLikeLibtiff)
{
    vgtest::TempDir tmp;
    struct Case {
        uint16_t h, v, compression;
        uint32_t tile; // 0: strips of 8 rows
        bool rec709;
    };
    const Case cases[] = {
        {1, 1, COMPRESSION_NONE, 0, false},  {2, 1, COMPRESSION_LZW, 0, false},
        {2, 2, COMPRESSION_NONE, 0, false},  {2, 2, COMPRESSION_ADOBE_DEFLATE, 0, true},
        {4, 2, COMPRESSION_LZW, 0, false},   {4, 4, COMPRESSION_NONE, 0, false},
        {1, 2, COMPRESSION_NONE, 0, false},  {2, 2, COMPRESSION_NONE, 16, false},
        {4, 4, COMPRESSION_LZW, 16, true},
    };
    const uint32_t width = 45, length = 37;
    for (const Case& c : cases) {
        const std::string name = "ycbcr-" + std::to_string(c.h) + "x" + std::to_string(c.v) + "-" +
                                 std::to_string(c.compression) + (c.tile ? "-tiles" : "") + (c.rec709 ? "-709" : "");
        SCOPED_TRACE(name);
        const std::string path = (tmp / (name + ".tif")).string();
        {
            TIFF* t = TIFFOpen(path.c_str(), "w");
            ASSERT_NE(t, nullptr);
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, length);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, c.h, c.v);
            if (c.rec709) {
                float luma[3] = {0.2126f, 0.7152f, 0.0722f};
                float ref[6] = {16, 235, 128, 240, 128, 240};
                TIFFSetField(t, TIFFTAG_YCBCRCOEFFICIENTS, luma);
                TIFFSetField(t, TIFFTAG_REFERENCEBLACKWHITE, ref);
            }
            // The units of the rows [y0, y0 + rows) and columns [x0, x0 + cols).
            auto units = [&](uint32_t x0, uint32_t y0, uint32_t cols, uint32_t rows) {
                std::vector<unsigned char> u;
                for (uint32_t uy = y0; uy < y0 + rows; uy += c.v)
                    for (uint32_t ux = x0; ux < x0 + cols; ux += c.h) {
                        for (uint32_t j = 0; j < c.v; ++j)
                            for (uint32_t i = 0; i < c.h; ++i)
                                u.push_back(static_cast<unsigned char>(40 + ((ux + i) * 5 + (uy + j) * 3) % 180));
                        u.push_back(static_cast<unsigned char>(90 + (ux * 3 + uy) % 80));
                        u.push_back(static_cast<unsigned char>(170 - (ux + uy * 2) % 90));
                    }
                return u;
            };
            if (c.tile) {
                TIFFSetField(t, TIFFTAG_TILEWIDTH, c.tile);
                TIFFSetField(t, TIFFTAG_TILELENGTH, c.tile);
                for (uint32_t y0 = 0; y0 < length; y0 += c.tile)
                    for (uint32_t x0 = 0; x0 < width; x0 += c.tile) {
                        std::vector<unsigned char> u = units(x0, y0, c.tile, c.tile);
                        ASSERT_GE(TIFFWriteEncodedTile(t, TIFFComputeTile(t, x0, y0, 0, 0), u.data(),
                                                       static_cast<tmsize_t>(u.size())), 0);
                    }
            } else {
                TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
                for (uint32_t y0 = 0; y0 < length; y0 += 8) {
                    std::vector<unsigned char> u = units(0, y0, width, std::min<uint32_t>(8, length - y0));
                    ASSERT_GE(TIFFWriteEncodedStrip(t, y0 / 8, u.data(), static_cast<tmsize_t>(u.size())), 0);
                }
            }
            TIFFClose(t);
        }
        std::vector<uint32_t> raster(width * length);
        {
            TIFF* t = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(t, nullptr);
            ASSERT_TRUE(TIFFReadRGBAImageOriented(t, width, length, raster.data(), ORIENTATION_TOPLEFT, 0));
            TIFFClose(t);
        }
        for (const unsigned threads : {1u, 2u}) {
            dxTIFF tiff;
            GenericImage image;
            ASSERT_NO_THROW(decode_whole(path, threads, &tiff, &image)) << tiff.unsupported(0);
            ASSERT_EQ(image.format.color_mode, BitmapFormat::modeRGB);
            ASSERT_EQ(image.format.bytes_per_pixel, 3);
            int worst = 0;
            for (std::size_t i = 0; i < raster.size(); ++i)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(static_cast<int>((raster[i] >> (8 * k)) & 0xFF) -
                                                     static_cast<int>(image.get_bitmap()[3 * i + static_cast<std::size_t>(k)])));
            EXPECT_LE(worst, c.rec709 ? 3 : 2);
            if (threads == 1) {
                BitmapFormat bf;
                for (const uint32_t bands : {1u, 2u}) {
                    const std::vector<unsigned char> rows = decode_bands(path, bands, &bf);
                    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), image.get_bitmap())) << "band by band";
                }
            }
        }
    }
}
