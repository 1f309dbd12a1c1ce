// The corpus written by ImageMagick, libtiff's tools and libtiff itself: every readable file
// decodes sample for sample to what libtiff reads from it (after the reader's own mappings:
// WhiteIsZero inverted, DotRange applied), every refused kind gets its status and load_image
// refuses it.
#include "image/tiff/tiff.h"

#include "libtiff_reference.h"
#include "tiff_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace vemora;
using vgtest::Tag;
using vgtest::Reference;
using vgtest::libtiff_decode;
using vgtest::apply_reader_mappings;

namespace {

std::string corpus(const std::string& name)
{
    return std::string(VERIGLOW_SOURCE_DIR) + "/tests/image/tiff/" + name;
}

struct Loaded {
    bool read = false;
    bool loaded = false;
    dxTIFF::IFD_struct ifd0;
    std::size_t ifd_count = 0;
    GenericImage image;
};

Loaded load(const std::string& path, const DecodeOptions& options = {})
{
    Loaded l;
    auto s = vgtest::file_stream(path);
    if (!s)
        return l;
    dxTIFF tiff;
    try {
        l.read = tiff.Read(*s);
    } catch (const ExceptionDebuggErrorID&) {
        return l;
    }
    l.ifd0 = tiff.GetIFD(0);
    l.ifd_count = tiff.GetIFDCount();
    try {
        l.loaded = tiff.load_image(&l.image, 0, options);
    } catch (const ExceptionDebuggErrorID& e) {
        EXPECT_EQ(e.getId(), -1509);
    }
    return l;
}

const char* const kReadable[] = {
    "rgb8-none-mm.tif",          "rgb8-none-ii.tif",           "rgb16-none-mm.tif",
    "rgb16-lzw-ii.tif",          "rgba8-lzw.tif",              "cmyk8-none.tif",
    "cmyk16-lzw-mm.tif",         "gray8-minisblack.tif",       "gray16-minisblack-lzw.tif",
    "gray8-miniswhite.tif",      "lab8-im.tif",                "rgb8-icc.tif",
    "rgb8-lzw-pred-mm.tif",      "rgb8-lzw-pred-ii.tif",       "rgb16-lzw-pred-ii.tif",
    "rgb16-lzw-pred-mm.tif",     "rgb8-planar.tif",            "cmyk8-planar-lzw.tif",
    "rgb8-strips5.tif",          "rgb8-strips4-lzw-pred.tif",  "rgb8-planar-strips6-lzw.tif",
    "multi-ifd.tif",             "mixed-lzw-jpeg-palette.tif", "lab8.tif",
    "lab16-lzw.tif",             "cmyk8-dotrange.tif",         "cmyk16-dotrange-lzw.tif",
    "gray16-miniswhite.tif",     "gray8-miniswhite-lzw-pred.tif", "rgb8-extra2-lzw.tif",
    "rgb16-planar-lzw-pred-ii.tif", "cmyk16-planar-mm.tif",
    "rgba16-planar-lzw-mm.tif",  "lab16-planar-ii.tif",        "cmyk16-planar-lzw-pred-ii.tif",
    // Regressions: SampleFormat stored per sample outside its entry, tags left to their defaults.
    "fault-sampleformat-per-sample-rgb8.tif", "fault-sampleformat-per-sample-cmyk16-planar-lzw.tif",
    "fault-no-rowsperstrip.tif", "fault-no-samplesperpixel-gray8.tif",
    // Deflate (both codes, with and without the predictor) and PackBits.
    "rgb8-deflate.tif", "rgb8-deflate-im.tif", "rgb8-deflate-oldcode.tif", "rgb16-deflate-pred.tif",
    "cmyk8-deflate-pred-strips5.tif", "rgb16-planar-deflate.tif", "rgb8-packbits.tif", "rgb8-packbits-im.tif",
    "gray8-packbits-strips3.tif", "cmyk16-packbits.tif",
    // Tiles (16 x 16 and others over a 23 x 17 image: edge tiles only partly in the image).
    "rgb8-tiled.tif", "rgb8-tiled-lzw-pred.tif", "rgb16-tiled-deflate.tif", "rgb16-tiled-deflate-pred-ii.tif",
    "cmyk16-tiled-packbits.tif", "cmyk8-tiled-planar-lzw.tif", "cmyk16-tiled-planar-deflate-pred.tif",
    "lab16-tiled.tif", "gray8-tiled-lzw.tif", "rgba8-tiled-lzw.tif",
    // JPEG: YCbCr (subsampled) and RGB streams, tables in JPEGTables, strips, tiles, planes.
    "rgb8-jpeg-im.tif", "rgb8-jpeg-ycbcr.tif", "rgb8-jpeg-ycbcr-strips16.tif", "rgb8-jpeg-rgb.tif",
    "rgb8-tiled-jpeg-ycbcr.tif", "cmyk8-jpeg.tif", "gray8-jpeg.tif", "rgb8-planar-jpeg.tif",
    // Grey in the remaining layouts: an embedded grey profile, 16-bit Deflate tiles, WhiteIsZero
    // tiles and WhiteIsZero 16-bit Deflate.
    "gray8-icc.tif", "gray16-tiled-deflate-pred.tif", "gray8-miniswhite-tiled.tif", "gray16-miniswhite-deflate.tif",
};

} // namespace

TEST(TiffCorpus, DecodesLikeLibtiff)
{
    for (const char* name : kReadable) {
        SCOPED_TRACE(name);
        Reference ref;
        ASSERT_TRUE(libtiff_decode(corpus(name), &ref));
        Loaded l = load(corpus(name));
        ASSERT_TRUE(l.read);
        ASSERT_EQ(l.ifd0.status, 0);
        ASSERT_TRUE(l.loaded);
        apply_reader_mappings(&ref, l.ifd0.dot_range);
        const BitmapFormat& f = l.image.format;
        EXPECT_EQ(static_cast<uint32_t>(f.width), ref.width);
        EXPECT_EQ(static_cast<uint32_t>(f.height), ref.length);
        EXPECT_EQ(f.channel_count, ref.spp);
        EXPECT_EQ(f.bytes_per_channel, ref.bits / 8);
        ASSERT_EQ(l.image.bitmap_size, ref.pixels.size());
        EXPECT_TRUE(std::equal(ref.pixels.begin(), ref.pixels.end(), l.image.get_bitmap()));
        const int want_mode = ref.photometric <= 1                         ? BitmapFormat::modeGray
                              : ref.photometric == 2 || ref.photometric == 6 ? BitmapFormat::modeRGB
                              : ref.photometric == 5 ? BitmapFormat::modeCMYK
                                                     : BitmapFormat::modeTiffLab;
        EXPECT_EQ(f.color_mode, want_mode);
    }
}

// What the reader should give under `options` for libtiff's decoding: 8-bit RGB of three samples
// padded with a fourth byte of 255 when asked, everything else as it is.
std::vector<unsigned char> expected_under(const Reference& ref, const DecodeOptions& options, int* bytes_per_pixel)
{
    const bool pad = options.rgb8_padded && ref.bits == 8 && ref.spp == 3 &&
                     (ref.photometric == PHOTOMETRIC_RGB || ref.photometric == PHOTOMETRIC_YCBCR);
    *bytes_per_pixel = ref.spp * ref.bits / 8 + (pad ? 1 : 0);
    if (!pad)
        return ref.pixels;
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < ref.pixels.size(); i += 3)
        out.insert(out.end(), {ref.pixels[i], ref.pixels[i + 1], ref.pixels[i + 2], 255});
    return out;
}

// Every readable file decodes the same padded or not, on one thread or several: the same
// samples as libtiff's, 8-bit RGB with a fourth byte of 255 when padded.
TEST(TiffCorpus, PaddedAndThreadedDecodesLikeLibtiff)
{
    for (const char* name : kReadable)
        for (const bool pad : {false, true})
            for (const unsigned threads : {1u, 3u}) {
                SCOPED_TRACE(std::string(name) + (pad ? " padded, " : " as stored, ") + std::to_string(threads) +
                             " threads");
                DecodeOptions options;
                options.rgb8_padded = pad;
                options.threads = threads;
                Reference ref;
                ASSERT_TRUE(libtiff_decode(corpus(name), &ref));
                Loaded l = load(corpus(name), options);
                ASSERT_TRUE(l.loaded);
                apply_reader_mappings(&ref, l.ifd0.dot_range);
                int bpp = 0;
                const std::vector<unsigned char> want = expected_under(ref, options, &bpp);
                const BitmapFormat& f = l.image.format;
                EXPECT_EQ(f.channel_count, ref.spp) << "the padding is no channel";
                EXPECT_EQ(f.bytes_per_pixel, bpp);
                EXPECT_EQ(f.row_bytes, f.width * bpp);
                ASSERT_EQ(l.image.bitmap_size, want.size());
                EXPECT_TRUE(std::equal(want.begin(), want.end(), l.image.get_bitmap()));
            }
}

// Large enough that uncompressed strips are read in several pieces and strips, tiles and
// pieces are shared among threads: 8-bit RGB (chunky and planar, one strip or many, tiles) and
// 16-bit CMYK, written by libtiff, decode as libtiff decodes them.
TEST(TiffCorpus, WideImagesInPiecesAndOnThreads)
{
    vgtest::TempDir tmp;
    struct Case {
        const char* name;
        uint16_t spp, bits, photometric, planar, compression;
        uint32_t rows_per_strip, tile; // tile: 0 for strips
    };
    const Case cases[] = {
        {"rgb8-one-strip.tif", 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 301, 0},
        {"rgb8-planar-one-strip.tif", 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 301, 0},
        {"rgb8-lzw-strips.tif", 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 7, 0},
        {"rgb8-deflate-tiles.tif", 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 0, 64},
        {"cmyk16-one-strip.tif", 4, 16, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 301, 0},
        // Small strips and tiles one after another in the file are read several at a time.
        {"rgb8-packbits-row-strips.tif", 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, 1, 0},
        {"cmyk16-strips3.tif", 4, 16, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 3, 0},
        {"rgb8-planar-packbits-strips2.tif", 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, COMPRESSION_PACKBITS, 2, 0},
        {"rgb8-tiles.tif", 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 32},
        {"cmyk16-packbits-tiles.tif", 4, 16, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, 0, 48},
    };
    const uint32_t width = 3001, length = 301;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (tmp / c.name).string();
        {
            TIFF* t = TIFFOpen(path.c_str(), "w");
            ASSERT_NE(t, nullptr);
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, length);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.spp);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bits);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, c.planar);
            TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
            const std::size_t bpc = c.bits / 8u, spp = c.planar == PLANARCONFIG_CONTIG ? c.spp : 1;
            auto sample = [&](uint32_t x, uint32_t y, uint32_t k) {
                return static_cast<uint16_t>((x * 7 + y * 13 + k * 101 + (x * y) % 251) * (c.bits == 16 ? 257 : 1));
            };
            auto put = [&](unsigned char* p, uint16_t v) {
                if (bpc == 1)
                    *p = static_cast<unsigned char>(v);
                else
                    std::memcpy(p, &v, 2);
            };
            if (c.tile) {
                TIFFSetField(t, TIFFTAG_TILEWIDTH, c.tile);
                TIFFSetField(t, TIFFTAG_TILELENGTH, c.tile);
                std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(t)), 0);
                for (uint32_t y0 = 0; y0 < length; y0 += c.tile)
                    for (uint32_t x0 = 0; x0 < width; x0 += c.tile) {
                        for (uint32_t y = 0; y < c.tile; ++y)
                            for (uint32_t x = 0; x < c.tile; ++x)
                                for (uint32_t k = 0; k < spp; ++k)
                                    put(&tile[((y * c.tile + x) * spp + k) * bpc], sample(x0 + x, y0 + y, k));
                        ASSERT_GE(TIFFWriteTile(t, tile.data(), x0, y0, 0, 0), 0);
                    }
            } else {
                TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rows_per_strip);
                std::vector<unsigned char> row(width * spp * bpc);
                for (uint16_t p = 0; p < (c.planar == PLANARCONFIG_CONTIG ? 1 : c.spp); ++p)
                    for (uint32_t y = 0; y < length; ++y) {
                        for (uint32_t x = 0; x < width; ++x)
                            for (uint32_t k = 0; k < spp; ++k)
                                put(&row[(x * spp + k) * bpc], sample(x, y, k + p));
                        ASSERT_GE(TIFFWriteScanline(t, row.data(), y, p), 0);
                    }
            }
            TIFFClose(t);
        }
        Reference ref;
        ASSERT_TRUE(libtiff_decode(path, &ref));
        for (const bool pad : {false, true})
            for (const unsigned threads : {1u, 2u, 5u}) {
                SCOPED_TRACE(std::to_string(threads) + " threads" + (pad ? ", padded" : ""));
                DecodeOptions options;
                options.rgb8_padded = pad;
                options.threads = threads;
                Loaded l = load(path, options);
                ASSERT_TRUE(l.loaded);
                int bpp = 0;
                const std::vector<unsigned char> want = expected_under(ref, options, &bpp);
                EXPECT_EQ(l.image.format.bytes_per_pixel, bpp);
                ASSERT_EQ(l.image.bitmap_size, want.size());
                EXPECT_TRUE(std::equal(want.begin(), want.end(), l.image.get_bitmap()));
            }
    }
}

TEST(TiffCorpus, RefusedKinds)
{
    struct Case {
        const char* name;
        int status; // of the first IFD
    };
    // Palette, bilevel and floating-point files (named from when they were refused) are read now
    // (the variants test holds them to libtiff).
    const Case cases[] = {
        {"refused-int16-signed.tif", 9},
        // Signed samples whose format, misread, looked unsigned.
        {"fault-sampleformat-int8-misread.tif", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l = load(corpus(c.name));
        ASSERT_TRUE(l.read);
        EXPECT_EQ(l.ifd0.status, c.status);
        EXPECT_FALSE(l.loaded);
    }
}

// A BigTIFF (header version 43, as tiffcp -8 writes it) is read as a TIFF and told apart from a
// classic one; it decodes like libtiff (the matrix holds every layout as BigTIFF too).
TEST(TiffCorpus, BigTiffIsRead)
{
    auto big = vgtest::file_stream(corpus("fault-bigtiff.tif"));
    ASSERT_TRUE(big);
    EXPECT_TRUE(dxTIFF::IsBigTIFF(*big));
    EXPECT_TRUE(dxTIFF::IsTIFF(*big));
    EXPECT_EQ(big->getPos(), 0);
    auto classic = vgtest::file_stream(corpus("rgb8-none-mm.tif"));
    ASSERT_TRUE(classic);
    EXPECT_FALSE(dxTIFF::IsBigTIFF(*classic));
    EXPECT_TRUE(dxTIFF::IsTIFF(*classic));
    Reference ref;
    ASSERT_TRUE(libtiff_decode(corpus("fault-bigtiff.tif"), &ref));
    Loaded l = load(corpus("fault-bigtiff.tif"));
    ASSERT_TRUE(l.loaded);
    ASSERT_EQ(l.image.bitmap_size, ref.pixels.size());
    EXPECT_TRUE(std::equal(ref.pixels.begin(), ref.pixels.end(), l.image.get_bitmap()));
}

TEST(TiffCorpus, ByteOrdersAndLayoutsAgree)
{
    const GenericImage mm = load(corpus("rgb8-none-mm.tif")).image;
    for (const char* other : {"rgb8-none-ii.tif", "rgb8-planar.tif", "rgb8-strips5.tif", "rgb8-lzw-pred-ii.tif",
                              "rgb8-planar-strips6-lzw.tif", "rgb8-deflate.tif", "rgb8-deflate-oldcode.tif",
                              "rgb8-packbits.tif", "rgb8-tiled.tif", "rgb8-tiled-lzw-pred.tif"}) {
        SCOPED_TRACE(other);
        const GenericImage o = load(corpus(other)).image;
        ASSERT_EQ(o.format, mm.format);
        EXPECT_EQ(0, std::memcmp(o.get_bitmap(), mm.get_bitmap(), mm.bitmap_size));
    }
    const GenericImage mm16 = load(corpus("rgb16-none-mm.tif")).image;
    for (const char* other : {"rgb16-lzw-pred-ii.tif", "rgb16-deflate-pred.tif", "rgb16-tiled-deflate.tif"}) {
        const GenericImage o = load(corpus(other)).image;
        ASSERT_EQ(o.format, mm16.format);
        EXPECT_EQ(0, std::memcmp(o.get_bitmap(), mm16.get_bitmap(), mm16.bitmap_size));
    }
}

// Grey samples mean what a grey profile's curve expects, 0 black, whatever the photometric:
// ImageMagick's WhiteIsZero file holds the very bytes of its BlackIsZero file, so it is the
// negative picture (ImageMagick reads pixel (0, 0) as 176 in one and 79 in the other) and decodes
// to 255 − v of it. Other layouts of a picture decode alike.
TEST(TiffCorpus, GreyOfEitherPolarityDecodesZeroAsBlack)
{
    const GenericImage black = load(corpus("gray8-minisblack.tif")).image;
    ASSERT_EQ(black.get_bitmap()[0], 79);
    for (const char* same : {"gray8-icc.tif", "gray8-tiled-lzw.tif", "gray8-packbits-strips3.tif"}) {
        SCOPED_TRACE(same);
        const GenericImage o = load(corpus(same)).image;
        ASSERT_EQ(o.format, black.format);
        EXPECT_EQ(0, std::memcmp(o.get_bitmap(), black.get_bitmap(), black.bitmap_size));
    }
    for (const char* negative : {"gray8-miniswhite.tif", "gray8-miniswhite-tiled.tif"}) {
        SCOPED_TRACE(negative);
        const GenericImage o = load(corpus(negative)).image;
        ASSERT_EQ(o.format, black.format);
        EXPECT_EQ(o.get_bitmap()[0], 176);
        for (std::size_t i = 0; i < black.bitmap_size; ++i)
            ASSERT_EQ(o.get_bitmap()[i], 255 - black.get_bitmap()[i]) << i;
    }
    const GenericImage black16 = load(corpus("gray16-minisblack-lzw.tif")).image;
    const GenericImage tiles16 = load(corpus("gray16-tiled-deflate-pred.tif")).image;
    ASSERT_EQ(tiles16.format, black16.format);
    EXPECT_EQ(0, std::memcmp(tiles16.get_bitmap(), black16.get_bitmap(), black16.bitmap_size));
    const GenericImage white16 = load(corpus("gray16-miniswhite.tif")).image;
    const GenericImage deflate16 = load(corpus("gray16-miniswhite-deflate.tif")).image;
    ASSERT_EQ(deflate16.format, white16.format);
    EXPECT_EQ(0, std::memcmp(deflate16.get_bitmap(), white16.get_bitmap(), white16.bitmap_size));
}

TEST(TiffCorpus, DirectoryFields)
{
    Loaded icc = load(corpus("rgb8-icc.tif"));
    EXPECT_TRUE(icc.ifd0.has_icc_profile);
    EXPECT_GT(icc.ifd0.icc_profile_offset, 8u);
    EXPECT_FALSE(load(corpus("rgb8-none-mm.tif")).ifd0.has_icc_profile);

    Loaded strips = load(corpus("rgb8-strips5.tif"));
    ASSERT_EQ(strips.ifd0.GetStripCount(), 4u);
    EXPECT_EQ(strips.ifd0.GetRowCountPerStrip(0), 5u);
    EXPECT_EQ(strips.ifd0.GetRowCountPerStrip(2), 5u);
    EXPECT_EQ(strips.ifd0.GetRowCountPerStrip(3), 2u); // 17 rows: the last strip holds the rest

    EXPECT_EQ(load(corpus("multi-ifd.tif")).ifd_count, 3u);

    // A file mixing LZW, JPEG and palette images: three pages, each readable; the palette
    // comes out as 16-bit RGB.
    auto s = vgtest::file_stream(corpus("mixed-lzw-jpeg-palette.tif"));
    dxTIFF tiff;
    ASSERT_TRUE(tiff.Read(*s));
    ASSERT_EQ(tiff.GetIFDCount(), 3u);
    EXPECT_EQ(tiff.page_count(), 3u);
    EXPECT_TRUE(tiff.Is_IFDOK(0));
    EXPECT_TRUE(tiff.Is_IFDOK(1));
    EXPECT_TRUE(tiff.Is_IFDOK(2));
    GenericImage img;
    EXPECT_TRUE(tiff.load_image(&img, 1));
    EXPECT_TRUE(tiff.load_image(&img, 2));
    EXPECT_EQ(img.format.color_mode, BitmapFormat::modeRGB);
    EXPECT_EQ(img.format.channel_count, 3);
    EXPECT_EQ(img.format.bytes_per_channel, 2);
    EXPECT_TRUE(tiff.load_image(&img, 0));
    // Reading a second file with the same reader is refused.
    try {
        tiff.Read(*s);
        ADD_FAILURE();
    } catch (const ExceptionDebuggErrorID& e) {
        EXPECT_EQ(e.getId(), -1503);
    }
}

TEST(TiffCorpus, DotRangeMapping)
{
    // DotRange (0, 200): 200 becomes 255, 100 becomes 128, values above the range stay 255.
    Loaded l = load(corpus("cmyk8-dotrange.tif"));
    ASSERT_TRUE(l.loaded);
    Reference raw;
    ASSERT_TRUE(libtiff_decode(corpus("cmyk8-dotrange.tif"), &raw));
    bool saw200 = false, saw100 = false;
    for (std::size_t i = 0; i < raw.pixels.size(); ++i) {
        const unsigned char v = raw.pixels[i], got = l.image.get_bitmap()[i];
        if (v == 200) {
            saw200 = true;
            EXPECT_EQ(got, 255);
        }
        if (v == 100) {
            saw100 = true;
            EXPECT_EQ(got, 128);
        }
        if (v > 200) {
            EXPECT_EQ(got, 255);
        }
    }
    EXPECT_TRUE(saw200 && saw100);
    // Without DotRange every value is kept.
    Reference plain;
    ASSERT_TRUE(libtiff_decode(corpus("cmyk8-none.tif"), &plain));
    Loaded p = load(corpus("cmyk8-none.tif"));
    EXPECT_TRUE(std::equal(plain.pixels.begin(), plain.pixels.end(), p.image.get_bitmap()));
}

namespace {

// The file's bytes with the first value of tag `tag` of IFD 0 replaced (little-endian files,
// values of the entry's own type, inline or at its offset).
std::vector<unsigned char> with_first_value(const std::string& path, uint16_t tag, uint32_t value)
{
    std::vector<unsigned char> b = vgtest::readFile(path);
    auto u16 = [&](std::size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const std::size_t ifd = u32(4);
    for (uint32_t i = 0; i < u16(ifd); ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        if (u16(e) != tag)
            continue;
        const uint32_t size = u16(e + 2) == 3 ? 2 : 4, count = u32(e + 4);
        const std::size_t at = size * count > 4 ? u32(e + 8) : e + 8;
        for (uint32_t k = 0; k < size; ++k)
            b[at + k] = static_cast<unsigned char>(value >> (8 * k));
    }
    return b;
}

} // namespace

// Tiles that cannot hold their rows or lie outside the file are refused before the image is
// allocated; a tile table shorter than the tiles is too.
TEST(TiffCorpus, HostileTiles)
{
    const std::string tiled = corpus("rgb8-tiled.tif");
    const struct {
        const char* what;
        uint16_t tag;
        uint32_t value;
    } cases[] = {
        {"first tile of 1 byte", 325, 1},          {"first tile beyond the file", 324, 0x7FFFFFF0},
        {"tiles 0 wide", 322, 0},                  {"tiles 60000 long, more rows than the bytes", 323, 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> bytes = with_first_value(tiled, c.tag, c.value);
        auto s = vgtest::memory_stream(bytes);
        dxTIFF tiff;
        testing::internal::CaptureStdout();
        bool loaded = false;
        try {
            tiff.Read(*s);
            GenericImage image;
            loaded = tiff.load_image(&image, 0);
        } catch (const ExceptionDebuggErrorID&) {
        }
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(loaded);
    }
}

namespace {

void write_file(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// PackBits of `plain` as literal runs of up to 128 bytes.
std::vector<unsigned char> packbits(const unsigned char* plain, std::size_t n)
{
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < n; i += 128) {
        const std::size_t run = std::min<std::size_t>(128, n - i);
        out.push_back(static_cast<unsigned char>(run - 1));
        out.insert(out.end(), plain + i, plain + i + run);
    }
    return out;
}

} // namespace

// Strips and tiles that do not follow one another in the file (stored backwards, with bytes
// between them, uncompressed ones longer than their rows) decode from where each lies, on one
// thread and several; those that do are read together and decode alike.
TEST(TiffCorpus, StripAndTileOrderInTheFile)
{
    vgtest::TempDir tmp;
    constexpr uint32_t w = 40, h = 37, rows_per_strip = 2, tile = 16;
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>(i * 29 + i / 97);
    const std::size_t row = w * 3;
    enum Order { forward, backward, gaps, overlong };
    for (const bool tiled : {false, true})
        for (const uint16_t compression : {uint16_t(1), uint16_t(32773)})
            for (const Order order : {forward, backward, gaps, overlong}) {
                if (order == overlong && compression != 1)
                    continue;
                SCOPED_TRACE(std::string(tiled ? "tiles" : "strips") + ", compression " + std::to_string(compression) +
                             ", order " + std::to_string(order));
                // The chunks' plain bytes, in image order.
                std::vector<std::vector<unsigned char>> chunks;
                if (tiled) {
                    for (uint32_t y0 = 0; y0 < h; y0 += tile)
                        for (uint32_t x0 = 0; x0 < w; x0 += tile) {
                            std::vector<unsigned char> t(tile * tile * 3, 0);
                            for (uint32_t y = y0; y < std::min(h, y0 + tile); ++y)
                                for (uint32_t x = x0; x < std::min(w, x0 + tile); ++x)
                                    std::memcpy(&t[((y - y0) * tile + (x - x0)) * 3], &px[y * row + x * 3], 3);
                            chunks.push_back(t);
                        }
                } else {
                    for (uint32_t y = 0; y < h; y += rows_per_strip)
                        chunks.emplace_back(px.begin() + static_cast<long>(y * row),
                                            px.begin() + static_cast<long>(std::min(h, y + rows_per_strip) * row));
                }
                vgtest::TiffBuilder b;
                std::vector<uint32_t> offsets(chunks.size()), counts(chunks.size());
                for (std::size_t n = 0; n < chunks.size(); ++n) {
                    const std::size_t k = order == backward ? chunks.size() - 1 - n : n;
                    std::vector<unsigned char> data =
                        compression == 1 ? chunks[k] : packbits(chunks[k].data(), chunks[k].size());
                    if (order == gaps)
                        b.add({0xAB, 0xCD, 0xEF, 0x01});
                    if (order == overlong)
                        data.insert(data.end(), 6, 0x5A); // counted, not rows
                    // Odd lengths would be padded to even offsets: keep them even to keep the
                    // chunks touching where the order says they do.
                    if (data.size() % 2)
                        data.push_back(0x80); // a PackBits no-op, or a byte past the rows
                    offsets[k] = b.add(data);
                    counts[k] = static_cast<uint32_t>(data.size());
                }
                std::vector<Tag> tags = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, compression},
                                         {262, 3, 1, 2}, {277, 3, 1, 3}, {284, 3, 1, 1}};
                const uint32_t off = b.add32(offsets), cnt = b.add32(counts), n = static_cast<uint32_t>(chunks.size());
                if (tiled) {
                    tags.push_back({322, 4, 1, tile});
                    tags.push_back({323, 4, 1, tile});
                    tags.push_back({324, 4, n, off});
                    tags.push_back({325, 4, n, cnt});
                } else {
                    tags.push_back({273, 4, n, off});
                    tags.push_back({278, 4, 1, rows_per_strip});
                    tags.push_back({279, 4, n, cnt});
                }
                std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& c) { return a.tag < c.tag; });
                b.ifd(tags);
                const std::string path = (tmp / "order.tif").string();
                write_file(path, b.b);
                for (const unsigned threads : {1u, 3u}) {
                    SCOPED_TRACE(std::to_string(threads) + " threads");
                    DecodeOptions options;
                    options.threads = threads;
                    Loaded l = load(path, options);
                    ASSERT_TRUE(l.loaded);
                    ASSERT_EQ(l.image.bitmap_size, px.size());
                    EXPECT_TRUE(std::equal(px.begin(), px.end(), l.image.get_bitmap()));
                }
            }
}

// A file cut short by another program after its directory was read fails to load with the
// reader's error; it never ends the process.
TEST(TiffCorpus, FileCutShortWhileItLoads)
{
    vgtest::TempDir tmp;
    for (const char* name : {"rgb8-none-ii.tif", "rgb8-tiled.tif", "rgb8-packbits.tif"}) {
        SCOPED_TRACE(name);
        const std::string path = (tmp / name).string();
        std::filesystem::copy_file(corpus(name), path);
        auto s = vgtest::file_stream(path);
        ASSERT_TRUE(s);
        dxTIFF tiff;
        ASSERT_TRUE(tiff.Read(*s));
        std::filesystem::resize_file(path, 200);
        GenericImage image;
        bool loaded = false;
        long error = 0;
        try {
            loaded = tiff.load_image(&image, 0);
        } catch (const ExceptionDebuggErrorID& e) {
            error = e.getId();
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(error, -1509);
    }
}

// A refusal names what the file holds that the reader does not decode; damage names nothing.
TEST(TiffCorpus, UnsupportedNamesWhatIsNotRead)
{
    vgtest::TempDir tmp;
    struct Case {
        const char* name;
        const char* command; // ImageMagick's, run in the folder; empty for a corpus file
        const char* words;
    };
    const Case cases[] = {
        {"g4.tif", "convert -size 50x40 xc:white -fill black -draw 'circle 20,20 10,10' -type bilevel -compress Group4",
         "the compression CCITT Group 4"},
        {"gray6.tif", "convert -size 20x20 gradient: -depth 6", "6-bit samples"},
        {"lab12.tif", "convert -size 20x20 gradient: -colorspace Lab -depth 12", "CIELab of 12-bit samples"},
        // 64-bit floating point is read; 24-bit under the horizontal predictor libtiff refuses too.
        {"f64.tif", "convert -size 20x20 gradient: -define quantum:format=floating-point -depth 64", ""},
        {"f24-hpred.tif", "convert -size 20x20 gradient: -define quantum:format=floating-point -depth 24 -compress lzw -define tiff:predictor=2",
         "the horizontal predictor on 24-bit floating-point samples"},
        // raw2tiff writes FillOrder 2 (every byte's bits reversed): read, nothing to name.
        {"fill-order-2.tif", "r=$(mktemp) && trap 'rm -f $r' EXIT && head -c 1200 /dev/urandom > $r && raw2tiff -w 20 -l 20 -b 3 -p rgb $r",
         ""},
        {"refused-int16-signed.tif", "", "signed integer samples"},
        {"rgb8-lzw-pred-ii.tif", "", ""},
        // Damage: a strip beyond the end of the file.
        {"strip-offset-beyond-file.tif", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = corpus(c.name);
        if (*c.command) {
            path = (tmp / c.name).string();
            // ImageMagick 6 may end a floating-point write with a complaint after writing it whole.
            ASSERT_EQ(std::system((std::string(c.command) + " '" + path + "' 2>/dev/null || test -s '" + path + "'").c_str()), 0);
        } else if (!std::filesystem::exists(path)) {
            path = std::string(VERIGLOW_SOURCE_DIR) + "/tests/image/corpus/tiff_file/" + c.name;
        }
        auto s = vgtest::file_stream(path);
        ASSERT_TRUE(s);
        dxTIFF tiff;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(tiff.Read(*s));
        EXPECT_EQ(tiff.unsupported(0), c.words);
        GenericImage image;
        try {
            tiff.load_image(&image, 0);
        } catch (const ExceptionDebuggErrorID&) {
        }
        const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "") << "the reader prints nothing";
    }
}

// The DotRange of a CMYK file is read without a word on any output.
TEST(TiffCorpus, DotRangeIsReadSilently)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Loaded l = load(corpus("cmyk8-dotrange.tif"));
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(l.loaded);
    EXPECT_FALSE(l.ifd0.dot_range.empty());
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

// Tiles whose offsets and byte counts a writer stored under the strip tags (273, 279) decode
// as the same file with the tile tags does, as libtiff reads it.
TEST(TiffCorpus, TilesUnderTheStripTags)
{
    vgtest::TempDir tmp;
    const std::string tiled = corpus("rgb8-tiled-lzw-pred.tif");
    std::vector<unsigned char> b = vgtest::readFile(tiled);
    ASSERT_EQ(b[0], 'I');
    auto get16 = [&](std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
    const std::size_t ifd = b[4] | b[5] << 8 | b[6] << 16 | static_cast<std::size_t>(b[7]) << 24;
    const uint16_t n = get16(ifd);
    std::vector<std::vector<unsigned char>> entries;
    for (uint16_t i = 0; i < n; ++i) {
        std::vector<unsigned char> e(b.begin() + static_cast<long>(ifd + 2 + 12 * i),
                                     b.begin() + static_cast<long>(ifd + 14 + 12 * i));
        const uint16_t tag = static_cast<uint16_t>(e[0] | e[1] << 8);
        const uint16_t renamed = tag == 324 ? 273 : tag == 325 ? 279 : tag;
        e[0] = static_cast<unsigned char>(renamed);
        e[1] = static_cast<unsigned char>(renamed >> 8);
        entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return (x[0] | x[1] << 8) < (y[0] | y[1] << 8); });
    for (uint16_t i = 0; i < n; ++i)
        std::copy(entries[i].begin(), entries[i].end(), b.begin() + static_cast<long>(ifd + 2 + 12 * i));
    const std::string moved = (tmp / "tiles-under-strip-tags.tif").string();
    vgtest::writeFile(moved, b);
    Reference ref;
    ASSERT_TRUE(libtiff_decode(moved, &ref));
    Loaded l = load(moved);
    ASSERT_TRUE(l.loaded);
    EXPECT_FALSE(l.ifd0.tile_offsets.empty());
    ASSERT_EQ(l.image.bitmap_size, ref.pixels.size());
    EXPECT_TRUE(std::equal(ref.pixels.begin(), ref.pixels.end(), l.image.get_bitmap()));
    EXPECT_EQ(0, std::memcmp(l.image.get_bitmap(), load(tiled).image.get_bitmap(), l.image.bitmap_size));
}
