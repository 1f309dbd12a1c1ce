/*
 * Tests the in-memory image container, the pixel operations on it and the reading of resolution
 * fields. The helpers build formats whose rows are packed with no padding, and images whose bytes
 * count upwards, so after an operation each byte shows where it came from. Expected offsets are
 * computed as y × row_bytes + x × bytes_per_pixel, which holds only for these packed formats.
 * Ownership tests follow the buffer through create, set_bitmap, set_kept_bitmap, copies and shared
 * holders.
 */
#include "image/generic_image.h"
#include "image/pixel_ops.h"
#include "image/resolution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

using namespace vemora;

namespace {

// Rows are exactly width × bytes per pixel and colour starts at offset 0; for example 3 × 2 pixels
// of 4 one-byte channels give 12-byte rows.
BitmapFormat make_format(int w, int h, int channels, int bpc, int mode = BitmapFormat::modeRGB)
{
    BitmapFormat f;
    f.width = w;
    f.height = h;
    f.channel_count = channels;
    f.bytes_per_channel = bpc;
    f.bytes_per_pixel = channels * bpc;
    f.row_bytes = w * f.bytes_per_pixel;
    f.channel_offset = 0;
    f.color_mode = mode;
    return f;
}

// An image whose bytes count up from `start`.
GenericImage counting_image(int w, int h, int channels, int bpc, int start = 1)
{
    GenericImage img;
    img.create(make_format(w, h, channels, bpc));
    // The count is kept in unsigned char, so it wraps after 255; a 19 × 3 image of 5 two-byte
    // channels (570 bytes) repeats values, which is why such tests compare against a saved copy
    // rather than the position.
    std::iota(img.get_bitmap(), img.get_bitmap() + img.bitmap_size, static_cast<unsigned char>(start));
    return img;
}

std::vector<unsigned char> bytes_of(const GenericImage& img)
{
    // Copies all bitmap_size bytes, so any bytes past the last row are compared too.
    return std::vector<unsigned char>(img.get_bitmap(), img.get_bitmap() + img.bitmap_size);
}

} // namespace

TEST(GenericImage, CreateGivesZeroedOwnedBuffer)
{
    // 3 pixels × 4 bytes = 12 bytes a row, and 2 rows make the 24 zero bytes checked below.
    BitmapFormat f = make_format(3, 2, 4, 1);
    ASSERT_EQ(f.row_bytes, 12);
    GenericImage img;
    img.create(f);
    EXPECT_EQ(img.bitmap_size, 24u);
    EXPECT_EQ(img.bitmap_kind, GenericImage::bitmapOwned);
    EXPECT_EQ(img.format, f);
    EXPECT_EQ(bytes_of(img), std::vector<unsigned char>(24, 0));
}

TEST(GenericImage, CreateOnForeignBufferLeavesItAlone)
{
    std::vector<unsigned char> foreign(6, 0xAB);
    GenericImage img;
    img.set_bitmap(foreign.data(), foreign.size());
    // create replaces a foreign buffer with a new owned one of 2 × 1 × 3 = 6 bytes and leaves the
    // foreign bytes (still 0xAB) untouched.
    img.create(make_format(2, 1, 3, 1));
    EXPECT_EQ(foreign, std::vector<unsigned char>(6, 0xAB));
    EXPECT_NE(img.get_bitmap(), foreign.data());
    EXPECT_EQ(img.bitmap_kind, GenericImage::bitmapOwned);
    EXPECT_EQ(img.bitmap_size, 6u);
}

TEST(GenericImage, SetBitmapReleasesCreatedBuffer)
{
    GenericImage img;
    img.create(make_format(2, 2, 1, 1));
    // A use count of 1 means the image alone holds its created pixels, so set_bitmap below is what
    // lets them go.
    EXPECT_EQ(img.pixels.getUseCount(), 1);
    unsigned char foreign[4] = {1, 2, 3, 4};
    img.set_bitmap(foreign, 4);
    EXPECT_EQ(img.get_bitmap(), foreign);
    EXPECT_TRUE(img.pixels.isNull());
    EXPECT_EQ(img.bitmap_kind, GenericImage::bitmapForeign);
    EXPECT_EQ(img.bitmap_size, 4u);
}

TEST(GenericImage, HoldersShareOneImage)
{
    GenericImageHolder a(new GenericImage);
    a->create(make_format(4, 4, 3, 1));
    // Copying the holder shares one GenericImage, so the format change made through b shows
    // through a and the count is 2.
    GenericImageHolder b = a;
    EXPECT_EQ(a->get_bitmap(), b->get_bitmap());
    BitmapFormat f = a->format;
    f.color_mode = BitmapFormat::modeCMYK;
    b->set_bitmap_format(f);
    EXPECT_EQ(a->format.color_mode, BitmapFormat::modeCMYK);
    EXPECT_EQ(a.getUseCount(), 2);
}

TEST(PixelOps, WidenAfterAndBefore)
{
    for (bool before : {false, true}) {
        GenericImage img;
        img.create(make_format(2, 1, 3, 1));
        const unsigned char rgb[6] = {10, 20, 30, 40, 50, 60};
        std::memcpy(img.get_bitmap(), rgb, 6);
        // Adds one byte of value 255 to each pixel, after the colour or (with before) in front of
        // it; the channel count stays 3 because the added byte is not a channel, and 6-byte rows
        // become 8.
        canvas_pixel_byte(&img, 1, before, 255);
        EXPECT_EQ(img.format.bytes_per_pixel, 4);
        EXPECT_EQ(img.format.row_bytes, 8);
        EXPECT_EQ(img.bitmap_size, 8u);
        EXPECT_EQ(img.format.channel_count, 3);
        if (before) {
            EXPECT_EQ(img.format.channel_offset, 1);
            EXPECT_EQ(bytes_of(img), (std::vector<unsigned char>{255, 10, 20, 30, 255, 40, 50, 60}));
        } else {
            EXPECT_EQ(img.format.channel_offset, 0);
            EXPECT_EQ(bytes_of(img), (std::vector<unsigned char>{10, 20, 30, 255, 40, 50, 60, 255}));
        }
    }
}

TEST(PixelOps, WidenManyPixelsAndSizes)
{
    // Past the unrolled block of eight, for every specialised size and an odd one, 16-bit too.
    for (int channels : {1, 2, 3, 4, 5}) {
        for (int bpc : {1, 2}) {
            GenericImage img = counting_image(19, 3, channels, bpc);
            const GenericImage before_img = img;
            // Taken before the widening, so it holds the original packed layout that the check
            // compares against.
            const std::vector<unsigned char> old = bytes_of(before_img);
            canvas_pixel_byte(&img, 2, false, 7);
            // With 3 channels of 2 bytes, ob is 6 and nb is 8: colour at 0 … 5 and the two added
            // bytes, both 7, at 6 and 7.
            const int ob = channels * bpc, nb = ob + 2;
            ASSERT_EQ(img.bitmap_size, static_cast<unsigned long>(19 * 3 * nb));
            for (int p = 0; p < 19 * 3; ++p) {
                for (int k = 0; k < ob; ++k)
                    ASSERT_EQ(img.get_bitmap()[p * nb + k], old[p * ob + k]) << channels << " " << bpc;
                ASSERT_EQ(img.get_bitmap()[p * nb + ob], 7);
                ASSERT_EQ(img.get_bitmap()[p * nb + ob + 1], 7);
            }
        }
    }
}

TEST(PixelOps, WidenKeepsColourBytesBehindAnOffset)
{
    // A second widening in front of an already padded pixel moves the colour bytes only.
    GenericImage img;
    img.create(make_format(1, 1, 3, 1));
    const unsigned char rgb[3] = {1, 2, 3};
    std::memcpy(img.get_bitmap(), rgb, 3);
    canvas_pixel_byte(&img, 1, true, 9);
    // The result {8, 8, 1, 2, 3} shows that the earlier added byte is rewritten with 8 as well, so
    // only the colour bytes keep their values.
    canvas_pixel_byte(&img, 1, true, 8);
    EXPECT_EQ(img.format.channel_offset, 2);
    EXPECT_EQ(bytes_of(img), (std::vector<unsigned char>{8, 8, 1, 2, 3}));
}

TEST(PixelOps, CopyRectangle)
{
    GenericImage src = counting_image(5, 4, 3, 1);
    GenericImage dst;
    dst.create(make_format(6, 6, 3, 1));
    // The expected region below is 3 pixels wide and 2 high at (2, 3), read from source (1, 1):
    // the last two arguments end the source rectangle, exclusive, at (4, 3) rather than giving its
    // size.
    copy_gimage(&dst, 2, 3, src, 1, 1, 4, 3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            for (int k = 0; k < 3; ++k) {
                const unsigned char got = dst.get_bitmap()[y * 18 + x * 3 + k];
                const bool inside = x >= 2 && x < 5 && y >= 3 && y < 5;
                const int sx = x - 2 + 1, sy = y - 3 + 1;
                const unsigned char want = inside ? src.get_bitmap()[sy * 15 + sx * 3 + k] : 0;
                ASSERT_EQ(got, want) << x << "," << y;
            }
}

TEST(PixelOps, TiffLabToPxLab)
{
    GenericImage img;
    img.create(make_format(1, 1, 3, 1, BitmapFormat::modeTiffLab));
    // The a and b bytes are signed in TIFF Lab; the conversion flips their top bit (0x80 to 0x00,
    // 0x7F to 0xFF) and leaves L alone.
    const unsigned char lab[3] = {50, 0x80, 0x7F};
    std::memcpy(img.get_bitmap(), lab, 3);
    ASSERT_TRUE(convert_tifflab_to_pxlab(&img));
    EXPECT_EQ(bytes_of(img), (std::vector<unsigned char>{50, 0x00, 0xFF}));
    EXPECT_EQ(img.format.color_mode, BitmapFormat::modePxLab);

    GenericImage img16;
    img16.create(make_format(1, 1, 3, 2, BitmapFormat::modeTiffLab));
    // Copied in the machine's byte order; 16-bit a and b flip their top bit the same way, 0x0000
    // to 0x8000 and 0xFFFF to 0x7FFF.
    const uint16_t lab16[3] = {0x1234, 0x0000, 0xFFFF};
    std::memcpy(img16.get_bitmap(), lab16, 6);
    ASSERT_TRUE(convert_tifflab_to_pxlab(&img16));
    uint16_t got[3];
    std::memcpy(got, img16.get_bitmap(), 6);
    EXPECT_EQ(got[0], 0x1234);
    EXPECT_EQ(got[1], 0x8000);
    EXPECT_EQ(got[2], 0x7FFF);
}

TEST(PixelOps, TiffLabRefusesOtherSampleSizes)
{
    GenericImage img;
    img.create(make_format(1, 1, 3, 4, BitmapFormat::modeTiffLab));
    // A marker byte shows that a refused 4-byte sample leaves both the pixels and the colour mode
    // as they were.
    img.get_bitmap()[4] = 0x55;
    EXPECT_FALSE(convert_tifflab_to_pxlab(&img));
    EXPECT_EQ(img.format.color_mode, BitmapFormat::modeTiffLab);
    EXPECT_EQ(img.get_bitmap()[4], 0x55);
    // A pixel too small to hold a and b is refused rather than written past.
    GenericImage gray;
    gray.create(make_format(2, 1, 1, 1, BitmapFormat::modeTiffLab));
    EXPECT_FALSE(convert_tifflab_to_pxlab(&gray));
}

TEST(PixelOps, SampleSquare)
{
    // Counting from 0 in a 6 × 6 RGB image with 18-byte rows.
    GenericImage img = counting_image(6, 6, 3, 1, 0);
    long out[3];
    // Size 1 is the pixel itself.
    ASSERT_TRUE(get_pixel_sample(out, 4, 2, 1, img));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(out[k], img.get_bitmap()[2 * 18 + 4 * 3 + k]);
    // Size 5 at the corner clips to the 3 × 3 pixels 0 ... 2.
    ASSERT_TRUE(get_pixel_sample(out, 0, 0, 5, img));
    for (int k = 0; k < 3; ++k) {
        long sum = 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                sum += img.get_bitmap()[y * 18 + x * 3 + k];
        EXPECT_EQ(out[k], sum / 9);
    }
    // Beyond the right edge: the square misses the image.
    EXPECT_FALSE(get_pixel_sample(out, 6 + 2, 0, 5, img));
    EXPECT_FALSE(get_pixel_sample(out, 0, -3, 5, img));
    // At the far corner with size 5 the square still reaches the last pixels.
    EXPECT_TRUE(get_pixel_sample(out, 7, 7, 5, img));
    EXPECT_EQ(out[0], img.get_bitmap()[5 * 18 + 5 * 3]);
}

TEST(PixelOps, SampleEvenSizeTruncates)
{
    GenericImage img;
    img.create(make_format(2, 1, 3, 1));
    std::memset(img.get_bitmap() + 3, 255, 3);
    long out[3];
    // Both pixels are averaged: (0 + 255) / 2 = 127.5, truncated to 127 in every channel.
    ASSERT_TRUE(get_pixel_sample(out, 1, 0, 2, img));
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[1], 127);
    EXPECT_EQ(out[2], 127);
}

// Rounded to the nearest integer, halves up: the mean the sampler prints.
TEST(PixelOps, SampleRoundsToNearestWhenAsked)
{
    // A size-3 square at x = 1 covers all three grey pixels: 0, 1, 1 sum to 2, a mean of 0.67,
    // truncated 0 and nearest 1; 254, 255, 255 give 254.67, so 254 and 255.
    const struct {
        int bytes;
        uint16_t a, b, c;
        long truncated, nearest;
    } cases[] = {{1, 0, 255, 255, 170, 170}, {1, 0, 0, 1, 0, 0}, {1, 0, 1, 1, 0, 1}, {1, 254, 255, 255, 254, 255},
                 {2, 65535, 65534, 65534, 65534, 65534}, {2, 65535, 65535, 65534, 65534, 65535}};
    for (const auto& c : cases) {
        GenericImage img;
        img.create(make_format(3, 1, 1, c.bytes, BitmapFormat::modeGray));
        const uint16_t v[3] = {c.a, c.b, c.c};
        for (int i = 0; i < 3; ++i) {
            if (c.bytes == 1)
                img.get_bitmap()[i] = static_cast<unsigned char>(v[i]);
            else
                std::memcpy(img.get_bitmap() + 2 * i, &v[i], 2);
        }
        long out[1];
        ASSERT_TRUE(get_pixel_sample(out, 1, 0, 3, img));
        EXPECT_EQ(out[0], c.truncated) << c.a << " " << c.b << " " << c.c;
        ASSERT_TRUE(get_pixel_sample(out, 1, 0, 3, img, true));
        EXPECT_EQ(out[0], c.nearest) << c.a << " " << c.b << " " << c.c;
    }
}

TEST(PixelOps, Sample16Bit)
{
    GenericImage img;
    img.create(make_format(2, 1, 1, 2, BitmapFormat::modeGray));
    // 65535 + 65534 = 131069 needs more than 16 bits; halved it is 65534.5, truncated to 65534.
    const uint16_t v[2] = {65535, 65534};
    std::memcpy(img.get_bitmap(), v, 4);
    long out[1];
    ASSERT_TRUE(get_pixel_sample(out, 1, 0, 2, img));
    EXPECT_EQ(out[0], 65534);
}

TEST(PixelOps, RotateThreeByTwoRight)
{
    // Source rows: (1 2 3) / (4 5 6), one byte a pixel.
    GenericImage src = counting_image(3, 2, 1, 1, 1);
    GenericImage dst;
    // The destination takes the source's height as its width: 2 wide, 3 high, 2-byte rows for
    // one-byte pixels.
    gimage_rotate_right(&dst, src);
    EXPECT_EQ(dst.format.width, 2);
    EXPECT_EQ(dst.format.height, 3);
    EXPECT_EQ(dst.format.row_bytes, 2);
    // First row is the first column read from bottom to top.
    EXPECT_EQ(bytes_of(dst), (std::vector<unsigned char>{4, 1, 5, 2, 6, 3}));
    GenericImage left;
    gimage_rotate_left(&left, src);
    // Turning left makes the first row the last column read top to bottom: 3, 6.
    EXPECT_EQ(bytes_of(left), (std::vector<unsigned char>{3, 6, 2, 5, 1, 4}));
}

TEST(PixelOps, RotationRoundTripsEveryPixelSize)
{
    // Sizes wider than the copy blocks, with specialised and unspecialised pixel sizes.
    for (int bpp : {1, 2, 3, 4, 5, 6, 8, 10}) {
        GenericImage src = counting_image(37, 70, bpp, 1, 3);
        // A colour mode other than the default shows that the whole format, not just the sizes,
        // comes back after two turns.
        src.format.color_mode = BitmapFormat::modeCMYK;
        GenericImage r, back;
        gimage_rotate_right(&r, src);
        gimage_rotate_left(&back, r);
        EXPECT_EQ(back.format, src.format) << bpp;
        EXPECT_EQ(bytes_of(back), bytes_of(src)) << bpp;
        // Right then right is a half turn: pixel (x, y) goes to (W-1-x, H-1-y).
        GenericImage half;
        gimage_rotate_right(&half, r);
        for (int y = 0; y < 70; y += 13)
            for (int x = 0; x < 37; x += 5)
                ASSERT_EQ(0, std::memcmp(half.get_bitmap() + ((69 - y) * 37 + (36 - x)) * bpp,
                                         src.get_bitmap() + (y * 37 + x) * bpp, bpp));
    }
}

TEST(PixelOps, RotateInPlace)
{
    GenericImage img = counting_image(3, 2, 1, 1, 1);
    // Source and destination are the same image, and the result still matches the separate
    // rotation above.
    gimage_rotate_right(&img, img);
    EXPECT_EQ(bytes_of(img), (std::vector<unsigned char>{4, 1, 5, 2, 6, 3}));
}

// The units of the three formats, and fields that give no printed size: no unit, zero, negative,
// not a number, beyond any printer.
TEST(ImageResolution, UnitsAndFieldsThatGiveNone)
{
    // Centimetre units are multiplied by 2.54 (TIFF 100 gives 254, JFIF 118 gives 299.72) and pHYs
    // metres by 0.0254 (11811 gives 299.9994); from_file is true only for a positive result, and
    // or_default gives kDefaultPrintPpi otherwise.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        ImageResolution got;
        double x, y; // 0: none
    } cases[] = {
        {"TIFF inch", tiff_resolution(300, 150, 2), 300, 150},
        {"TIFF without a unit: inch", tiff_resolution(72, 72, 0), 72, 72},
        {"TIFF centimetre", tiff_resolution(100, 50, 3), 254, 127},
        {"TIFF no absolute unit", tiff_resolution(300, 300, 1), 0, 0},
        {"TIFF zero", tiff_resolution(0, 300, 2), 0, 0},
        {"TIFF negative", tiff_resolution(300, -1, 2), 0, 0},
        {"TIFF not a number", tiff_resolution(nan, 300, 2), 0, 0},
        {"TIFF beyond any printer", tiff_resolution(1e9, 300, 2), 0, 0},
        {"JFIF inch", jfif_resolution(1, 300, 300), 300, 300},
        {"JFIF centimetre", jfif_resolution(2, 118, 59), 299.72, 149.86},
        {"JFIF aspect only", jfif_resolution(0, 1, 1), 0, 0},
        {"JFIF zero", jfif_resolution(1, 0, 0), 0, 0},
        {"pHYs metre", png_resolution(11811, 5906, 1), 299.9994, 150.0124},
        {"pHYs aspect only", png_resolution(1, 1, 0), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.got.x_ppi, c.x, 1e-3);
        EXPECT_NEAR(c.got.y_ppi, c.y, 1e-3);
        EXPECT_EQ(c.got.from_file(), c.x > 0);
        EXPECT_EQ(c.got.or_default().x_ppi, c.x > 0 ? c.got.x_ppi : kDefaultPrintPpi);
    }
}

// A kept foreign buffer lives as long as an image or a copy of it holds it, and no longer: taking
// other pixels lets it go.
TEST(GenericImage, KeptBitmapLivesWithItsImages)
{
    auto backing = std::make_shared<std::vector<unsigned char>>(8, 0x5A);
    // The weak pointer watches the buffer's life without keeping it alive; after the reset below
    // only the image holds it.
    const std::weak_ptr<std::vector<unsigned char>> watch = backing;
    GenericImage img;
    img.set_kept_bitmap(backing->data(), 8, backing);
    backing.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(img.bitmap_kind, GenericImage::bitmapForeign);
    GenericImage copy = img;
    // create drops img's hold on the kept buffer, but the copy made above still holds it, so its
    // bytes stay readable.
    img.create(make_format(2, 1, 3, 1));
    EXPECT_FALSE(watch.expired()) << "the copy still holds it";
    EXPECT_EQ(copy.get_bitmap()[7], 0x5A);
    unsigned char other[4] = {};
    // Giving the copy other pixels drops the last holder, and the weak pointer expires.
    copy.set_bitmap(other, 4);
    EXPECT_TRUE(watch.expired());
}
