/*
 * Checks the image reducer and the screen scaler on tiny images whose outputs can be worked out by
 * hand. The reducer runs in a fixed order: get_compress_info fills a CompresseInfo for a scale
 * factor, with byte offsets and weights per output column and source row pointers per output row.
 * init_compress_image then sizes the output from that table, and compress_rect fills any rectangle
 * of it, so tiles must give the same bytes as one call. ScreenScaler is set up by
 * set_source_image, set_scale and set_process_coord before scale() writes repeated pixels into
 * target.
 */
#include "image/generic_image.h"
#include "image/image_compressor.h"
#include "image/screen_scaler.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vemora;
using namespace vemora::nsp_ImageCompressor;

namespace {

GenericImage make(int w, int h, int channels, int bpc, int bpp, int mode)
{
    BitmapFormat f;
    f.width = w;
    f.height = h;
    f.channel_count = channels;
    f.bytes_per_channel = bpc;
    f.bytes_per_pixel = bpp;
    f.row_bytes = w * bpp;
    f.color_mode = mode;
    GenericImage img;
    img.create(f);
    return img;
}

// The table must be filled before init_compress_image sizes dst from it, and the rectangle spans
// every output column and row, so the whole image is made in one call.
GenericImage reduce(const GenericImage& src, double factor, CompresseInfo* info)
{
    get_compress_info(info, factor, src);
    GenericImage dst;
    init_compress_image(&dst, *info);
    compress_rect(&dst, 0, 0, static_cast<long>(info->columns.size()), static_cast<long>(info->rows.size()), *info);
    return dst;
}

} // namespace

TEST(Reduction, HalfOfFiveSamplesEveryOtherColumn)
{
    GenericImage src = make(5, 1, 3, 1, 3, BitmapFormat::modeRGB);
    for (int i = 0; i < 15; ++i)
        src.get_bitmap()[i] = static_cast<unsigned char>(10 * i);
    CompresseInfo info;
    GenericImage dst = reduce(src, 0.5, &info);
    ASSERT_EQ(info.columns.size(), 3u);
    const int want[3] = {0, 2, 4};
    for (int i = 0; i < 3; ++i) {
        // offset0 counts bytes, so source column c starts at byte 3c, and weight 0 takes that
        // column alone; its red byte holds 10 × 3c, for example 120 for column 4.
        EXPECT_EQ(info.columns[i].offset0, 3 * want[i]);
        EXPECT_EQ(info.columns[i].weight, 0);
        EXPECT_EQ(dst.get_bitmap()[3 * i], 10 * 3 * want[i]);
    }
    EXPECT_EQ(dst.format.width, 3);
    EXPECT_EQ(dst.format.row_bytes, 9);
}

TEST(Reduction, FourToThreeAveragesTheMiddle)
{
    GenericImage src = make(4, 1, 3, 1, 3, BitmapFormat::modeRGB);
    const unsigned char px[12] = {0, 0, 0, 10, 100, 201, 21, 151, 0, 255, 255, 255};
    std::memcpy(src.get_bitmap(), px, 12);
    CompresseInfo info;
    GenericImage dst = reduce(src, 0.75, &info);
    ASSERT_EQ(info.columns.size(), 3u);
    // Output column 1 falls between source columns 1 and 2 (bytes 3 and 6) and weight 128 gives
    // each half, while output column 2 copies source column 3 (255).
    EXPECT_EQ(info.columns[1].offset0, 3);
    EXPECT_EQ(info.columns[1].offset1, 6);
    EXPECT_EQ(info.columns[1].weight, 128);
    // (10 + 21) / 2, (100 + 151) / 2 floor, and 201 → 0 falls by half (arithmetic shift).
    EXPECT_EQ(dst.get_bitmap()[3], 15);
    EXPECT_EQ(dst.get_bitmap()[4], 125);
    EXPECT_EQ(dst.get_bitmap()[5], 100);
    EXPECT_EQ(dst.get_bitmap()[6], 255);
}

TEST(Reduction, PaddingByteStaysZero)
{
    GenericImage src = make(6, 6, 3, 1, 4, BitmapFormat::modeRGB);
    std::memset(src.get_bitmap(), 200, src.bitmap_size);
    CompresseInfo info;
    GenericImage dst = reduce(src, 0.5, &info);
    ASSERT_EQ(dst.format.bytes_per_pixel, 4);
    for (long p = 0; p < dst.format.width * dst.format.height; ++p) {
        // Only the first and third channel bytes are checked against the source's 200; the fourth
        // byte of each pixel must read 0 even though the source's is 200.
        EXPECT_EQ(dst.get_bitmap()[4 * p], 200);
        EXPECT_EQ(dst.get_bitmap()[4 * p + 2], 200);
        EXPECT_EQ(dst.get_bitmap()[4 * p + 3], 0);
    }
}

TEST(Reduction, RowsWeightedAndSixteenBitCmyk)
{
    // Two rows 0 and 65535 reduced 2 → ... with a vertical weight: rows of 3 to 2 gives the ends.
    GenericImage src = make(1, 3, 4, 2, 8, BitmapFormat::modeCMYK);
    uint16_t* s = reinterpret_cast<uint16_t*>(src.get_bitmap());
    for (int k = 0; k < 4; ++k) {
        s[k] = 0;
        s[4 + k] = 30000;
        s[8 + k] = 65535;
    }
    CompresseInfo info;
    GenericImage dst = reduce(src, 2.0 / 3.0, &info);
    ASSERT_EQ(info.rows.size(), 2u);
    // With 8 bytes per row, 3 rows at 2/3 keep source rows 0 and 2, so output row 1 begins at the
    // last source row and its K sample holds 65535.
    EXPECT_EQ(info.rows[0].row0, src.get_bitmap());
    EXPECT_EQ(info.rows[1].row0, src.get_bitmap() + 2 * 8);
    const uint16_t* d = reinterpret_cast<const uint16_t*>(dst.get_bitmap());
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[4 + 3], 65535);
    // 4 → 3 rows: the middle row halfway between rows 1 and 2, 16-bit samples kept whole.
    GenericImage tall = make(1, 4, 4, 2, 8, BitmapFormat::modeCMYK);
    uint16_t* t = reinterpret_cast<uint16_t*>(tall.get_bitmap());
    for (int k = 0; k < 4; ++k) {
        t[4 + k] = 40000;
        t[8 + k] = 60001;
    }
    GenericImage r = reduce(tall, 0.75, &info);
    // Sample 4 is the first of output row 1: (40000 + 60001) / 2 = 50000.5 floors to 50000.
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(r.get_bitmap())[4], 50000);
}

TEST(Reduction, SingleColumnAndRowSampleTheFirst)
{
    GenericImage src = make(7, 5, 3, 1, 3, BitmapFormat::modeRGB);
    for (std::size_t i = 0; i < src.bitmap_size; ++i)
        src.get_bitmap()[i] = static_cast<unsigned char>(i + 1);
    CompresseInfo info;
    GenericImage dst = reduce(src, 0.1, &info);
    // 7 × 0.1 and 5 × 0.1 are both under one, yet one column and one row remain, taken from the
    // first source pixel, whose first byte is 1.
    ASSERT_EQ(info.columns.size(), 1u);
    ASSERT_EQ(info.rows.size(), 1u);
    EXPECT_EQ(info.columns[0].offset0, 0);
    EXPECT_EQ(info.columns[0].weight, 0);
    EXPECT_EQ(dst.get_bitmap()[0], 1);
    // A one-pixel source enlarged by the reducer: every sample is that pixel.
    GenericImage one = make(1, 1, 3, 1, 3, BitmapFormat::modeRGB);
    one.get_bitmap()[0] = 77;
    GenericImage big = reduce(one, 3.0, &info);
    ASSERT_EQ(info.columns.size(), 3u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(big.get_bitmap()[3 * i], 77);
}

TEST(Reduction, UnsupportedModeWritesNothing)
{
    GenericImage src = make(4, 4, 1, 1, 1, BitmapFormat::modeUndefined);
    std::memset(src.get_bitmap(), 9, src.bitmap_size);
    CompresseInfo info;
    // With modeUndefined every output byte must still read 0, not the source's 9.
    GenericImage dst = reduce(src, 0.5, &info);
    for (std::size_t i = 0; i < dst.bitmap_size; ++i)
        EXPECT_EQ(dst.get_bitmap()[i], 0);
}

// Grey reduces its one sample like any other channel, in both depths; an extra sample after it
// (grey with alpha) is not shown and stays zero.
TEST(Reduction, GreyOfBothDepths)
{
    GenericImage g8 = make(4, 1, 1, 1, 1, BitmapFormat::modeGray);
    const unsigned char px[4] = {0, 10, 21, 255};
    std::memcpy(g8.get_bitmap(), px, 4);
    CompresseInfo info;
    GenericImage d8 = reduce(g8, 0.75, &info);
    ASSERT_EQ(d8.format.bytes_per_pixel, 1);
    EXPECT_EQ(d8.get_bitmap()[0], 0);
    EXPECT_EQ(d8.get_bitmap()[1], 15);
    EXPECT_EQ(d8.get_bitmap()[2], 255);

    GenericImage g16 = make(1, 4, 2, 2, 4, BitmapFormat::modeGray);
    uint16_t* t = reinterpret_cast<uint16_t*>(g16.get_bitmap());
    const uint16_t rows[4] = {0, 40000, 60001, 65535};
    for (int y = 0; y < 4; ++y) {
        t[2 * y] = rows[y];
        t[2 * y + 1] = 1234;
    }
    // Two samples per pixel and one pixel per row, so d[0], d[2] and d[4] are the grey of output
    // rows 0 to 2, and d[1] is row 0's second sample.
    GenericImage d16 = reduce(g16, 0.75, &info);
    const uint16_t* d = reinterpret_cast<const uint16_t*>(d16.get_bitmap());
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[2], 50000);
    EXPECT_EQ(d[4], 65535);
    EXPECT_EQ(d[1], 0) << "the extra sample";
}

TEST(Reduction, RectanglesComposeAndClip)
{
    GenericImage src = make(40, 30, 3, 1, 3, BitmapFormat::modeRGB);
    for (std::size_t i = 0; i < src.bitmap_size; ++i)
        src.get_bitmap()[i] = static_cast<unsigned char>(i * 7 + i / 13);
    CompresseInfo info;
    GenericImage whole = reduce(src, 0.37, &info);
    GenericImage tiles;
    init_compress_image(&tiles, info);
    // 40 × 0.37 is 14.8 and 30 × 0.37 is 11.1, so both output sides are under 20 and the 6 × 5
    // tiles spanning 0 to 24 and 0 to 20 cover them; the result must match the one-call reduction
    // byte for byte.
    for (long y = 0; y < 20; y += 5)
        for (long x = 0; x < 20; x += 6)
            compress_rect(&tiles, x, y, x + 6, y + 5, info); // the last tiles reach past the edge
    ASSERT_EQ(tiles.bitmap_size, whole.bitmap_size);
    EXPECT_EQ(0, std::memcmp(tiles.get_bitmap(), whole.get_bitmap(), whole.bitmap_size));
}

TEST(ScreenScaler, ScaledSizeRounding)
{
    // Products round up, 4.5 to 5, but one within a tiny tolerance of a whole number lands on it:
    // 0.9999999 gives 1 and 100.0000004 gives 100, not 101.
    EXPECT_EQ(ScreenScaler::calc_scaled_size(1.5, 3), 5u);
    EXPECT_EQ(ScreenScaler::calc_scaled_size(2, 100), 200u);
    EXPECT_EQ(ScreenScaler::calc_scaled_size(0.3333333, 3), 1u);
    EXPECT_EQ(ScreenScaler::calc_scaled_size(1.000000004, 100), 100u);
    EXPECT_EQ(ScreenScaler::calc_scaled_size(1.01, 100), 101u);
    EXPECT_EQ(ScreenScaler::calc_scaled_size(3, 0), 0u);
}

TEST(ScreenScaler, SourceCoordinates)
{
    ScreenScaler s;
    unsigned char px[4 * 10 * 10] = {};
    s.set_source_image(px, 10, 10);
    s.set_scale(2);
    EXPECT_EQ(s.scaledWidth, 20u);
    EXPECT_EQ(s.sourceRowBytes, 40u);
    s.set_process_coord(3, 3, 7, 7);
    // 4 × 4 target pixels of 4 bytes each give 64 bytes.
    EXPECT_EQ(s.processBytes, 4u * 4 * 4);
    unsigned long l, t, r, b;
    // Target 3 to 7 maps back at scale 2: 3 / 2 = 1.5 floors to 1 and 7 / 2 = 3.5 rounds up to 4,
    // so the source rectangle holds every pixel the target needs.
    s.get_source_coord(&l, &t, &r, &b);
    EXPECT_EQ(l, 1u);
    EXPECT_EQ(t, 1u);
    EXPECT_EQ(r, 4u);
    EXPECT_EQ(b, 4u);
}

TEST(ScreenScaler, RepeatsPixels)
{
    // 3 × 2 source of distinct pixels, doubled.
    uint32_t src[6] = {1, 2, 3, 4, 5, 6};
    ScreenScaler s;
    s.set_source_image(reinterpret_cast<unsigned char*>(src), 3, 2);
    s.set_scale(2);
    s.set_process_coord(0, 0, 6, 4);
    uint32_t out[24] = {};
    s.target = reinterpret_cast<unsigned char*>(out);
    s.scale();
    const uint32_t want[24] = {1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6};
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
    // A rectangle inside, packed: columns 3 ... 4 of rows 1 ... 2.
    uint32_t part[4] = {};
    // Target columns 3 and 4 map to source columns 1 and 2 (values 2 and 3), target rows 1 and 2
    // to source rows 0 and 1, and the 2 × 2 block is written contiguously into part.
    s.set_process_coord(3, 1, 5, 3);
    s.target = reinterpret_cast<unsigned char*>(part);
    s.scale();
    EXPECT_EQ(part[0], 2u);
    EXPECT_EQ(part[1], 3u);
    EXPECT_EQ(part[2], 5u);
    EXPECT_EQ(part[3], 6u);
}

TEST(ScreenScaler, NeverReadsPastTheSource)
{
    // 1.5 × 3 = 4.5 is shown as 5 pixels; the last one must still read source pixel 2.
    uint32_t src[3] = {7, 8, 9};
    ScreenScaler s;
    s.set_source_image(reinterpret_cast<unsigned char*>(src), 3, 1);
    s.set_scale(1.5);
    ASSERT_EQ(s.scaledWidth, 5u);
    // The rectangle runs two columns past scaledWidth; column 6 maps to 6 / 1.5 = 4, beyond the
    // 3-pixel source, and the expected 9 shows it is held at the last source pixel.
    s.set_process_coord(0, 0, s.scaledWidth + 2, 1);
    uint32_t out[7] = {};
    s.target = reinterpret_cast<unsigned char*>(out);
    s.scale();
    EXPECT_EQ(out[0], 7u);
    EXPECT_EQ(out[4], 9u);
    EXPECT_EQ(out[6], 9u);
}
