/*
 * Tests image_color_convert and image_color_convert_to_page, which carry a source rectangle's
 * pixels through a ColorSpace link into a destination GenericImage. Each test builds images with
 * the image helper and a link, mostly IdentityLink, then checks destination bytes: padding kept,
 * the page filler set to 255, 16-bit values, rectangle placement, empty rectangles, and grey and
 * TIFF Lab sources.
 */
#include "engine/image_convert.h"
#include "engine/matrix_profile.h"

#include "tests/engine/engine_test_support.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// A link whose table is the identity on RGB: a 2-point grid with corner values.
struct IdentityLink {
    ColorSpace link;
    IdentityLink()
    {
        // Eight grid corners times three outputs, each a 16-bit value taking two bytes.
        std::vector<unsigned char> table(8 * 3 * 2);
        auto* t = reinterpret_cast<uint16_t*>(table.data());
        // Output o of corner k is 65535 when bit (2 - o) of k is set: k = 5, binary 101, gives
        // (65535, 0, 65535).
        for (int k = 0; k < 8; ++k)
            for (int o = 0; o < 3; ++o)
                t[k * 3 + o] = ((k >> (2 - o)) & 1) ? 65535 : 0;
        link.setupFromTable(std::move(table), colorModeRGB, colorModeRGB, 3, 3, 2);
    }
};

// Rows are packed with no gap, since row_bytes is w * bytesPerPixel; a bytesPerPixel above
// channels * bytesPerChannel leaves padding, e.g. 3 one-byte channels in 4 bytes leave byte 3 of
// each pixel.
GenericImage image(int mode, int channels, int bytesPerChannel, int bytesPerPixel, int w, int h, int offset = 0)
{
    BitmapFormat f;
    f.width = w;
    f.height = h;
    f.color_mode = mode;
    f.channel_count = channels;
    f.bytes_per_channel = bytesPerChannel;
    f.bytes_per_pixel = bytesPerPixel;
    f.channel_offset = offset;
    f.row_bytes = w * bytesPerPixel;
    GenericImage g;
    g.create(f);
    return g;
}

TEST(ImageConvert, EightBitRedSurvivesAnIdentityLinkAndPaddingIsKept)
{
    IdentityLink id;
    GenericImage src = image(BitmapFormat::modeRGB, 3, 1, 3, 2, 1);
    const unsigned char px[6] = {255, 0, 0, 10, 128, 254};
    std::memcpy(src.get_bitmap(), px, 6);
    // Four bytes per pixel against three channels; the 0xAB fill shows which bytes the conversion
    // leaves alone.
    GenericImage dst = image(BitmapFormat::modeRGB, 3, 1, 4, 2, 1);
    std::memset(dst.get_bitmap(), 0xAB, 8);
    image_color_convert(&dst, 0, 0, id.link, src, 0, 0, 2, 1);
    const unsigned char* d = dst.get_bitmap();
    EXPECT_EQ(d[0], 255);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[2], 0);
    EXPECT_EQ(d[3], 0xAB) << "the padding byte is not written";
    EXPECT_EQ(d[4], 10);
    EXPECT_EQ(d[5], 128);
    EXPECT_EQ(d[6], 254);
}

// Into a display page every pixel is written whole: the same colour as into any RGB image,
// and the filler byte 255. Other destinations are left alone.
TEST(ImageConvert, PageDestinationGetsOpaquePixels)
{
    IdentityLink id;
    for (int bpc : {1, 2}) {
        // The source has a fourth, unused channel slot, so a pixel is 4 * bpc bytes wide.
        GenericImage src = image(BitmapFormat::modeRGB, 3, bpc, 4 * bpc, 5, 2);
        // A varying byte pattern gives every pixel and channel a different value, so a misplaced
        // write shows.
        for (unsigned i = 0; i < src.get_bitmap_size(); ++i)
            src.get_bitmap()[i] = static_cast<unsigned char>(i * 37 + 11);
        GenericImage page = image(BitmapFormat::modeRGB, 3, 1, 4, 5, 2), plain = page;
        plain.create(plain.get_bitmap_format());
        std::memset(page.get_bitmap(), 0, page.get_bitmap_size());
        image_color_convert_to_page(&page, 0, 0, id.link, src, 0, 0, 5, 2);
        image_color_convert(&plain, 0, 0, id.link, src, 0, 0, 5, 2);
        for (int p = 0; p < 10; ++p) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(page.get_bitmap()[p * 4 + k], plain.get_bitmap()[p * 4 + k]) << bpc << " " << p;
            EXPECT_EQ(page.get_bitmap()[p * 4 + 3], 255) << bpc << " " << p;
        }
    }
    // A destination with two bytes per channel is not handled as a page; every byte must keep its
    // 0xAB fill.
    GenericImage src = image(BitmapFormat::modeRGB, 3, 1, 3, 2, 1);
    GenericImage wide = image(BitmapFormat::modeRGB, 3, 2, 8, 2, 1);
    std::memset(wide.get_bitmap(), 0xAB, 16);
    image_color_convert_to_page(&wide, 0, 0, id.link, src, 0, 0, 2, 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(wide.get_bitmap()[i], 0xAB) << "a 16-bit image is no page";
}

TEST(ImageConvert, SixteenBitDestinationGetsTheLinkValues)
{
    IdentityLink id;
    GenericImage src = image(BitmapFormat::modeRGB, 3, 2, 6, 1, 1);
    const uint16_t px[3] = {65535, 1234, 0};
    std::memcpy(src.get_bitmap(), px, 6);
    GenericImage dst = image(BitmapFormat::modeRGB, 3, 2, 6, 1, 1);
    image_color_convert(&dst, 0, 0, id.link, src, 0, 0, 1, 1);
    uint16_t out[3];
    std::memcpy(out, dst.get_bitmap(), 6);
    EXPECT_EQ(out[0], 65535);
    // A value between grid points passes through interpolation, so one unit of error is allowed.
    EXPECT_NEAR(out[1], 1234, 1);
    EXPECT_EQ(out[2], 0);
}

TEST(ImageConvert, RectanglesMapOntoTheDestinationAndEmptyOnesWriteNothing)
{
    IdentityLink id;
    GenericImage src = image(BitmapFormat::modeRGB, 3, 1, 3, 4, 4);
    for (int i = 0; i < 48; ++i)
        src.get_bitmap()[i] = static_cast<unsigned char>(i * 5);
    GenericImage dst = image(BitmapFormat::modeRGB, 3, 1, 4, 3, 3);
    std::memset(dst.get_bitmap(), 7, 36);
    // The last two arguments are the exclusive right and bottom edges: x from 2 to 2 is zero
    // pixels wide, so nothing is written.
    image_color_convert(&dst, 1, 1, id.link, src, 2, 2, 2, 4);
    // Here y runs from 3 to 3, a rectangle of no height, which also writes nothing.
    image_color_convert(&dst, 1, 1, id.link, src, 2, 3, 4, 3);
    for (int i = 0; i < 36; ++i)
        ASSERT_EQ(dst.get_bitmap()[i], 7) << i;
    // Source x and y from 2 up to 4 give a 2 by 2 block placed at destination (1, 1).
    image_color_convert(&dst, 1, 1, id.link, src, 2, 2, 4, 4);
    // Source (3, 3) is at destination (2, 2).
    const unsigned char* d = dst.get_bitmap() + 2 * 12 + 2 * 4;
    // Source (3, 3) starts at byte (3 * 4 + 3) * 3 = 45, filled with 45 * 5 = 225, which the
    // identity link keeps.
    EXPECT_EQ(d[0], (3 * 4 + 3) * 3 * 5);
    // Destination (0, 0) lies outside the written block and keeps its fill.
    EXPECT_EQ(dst.get_bitmap()[0], 7);
}

TEST(ImageConvert, GraySourcesReadOneChannelAndLabEncodingsRoundTrip)
{
    // A 1-input, 3-output link: grey value to (v, v, 65535 - v).
    ColorSpace gray;
    std::vector<unsigned char> table(2 * 3 * 2);
    // Grey 0 maps to (0, 0, 65535) and full grey to (65535, 65535, 0).
    const uint16_t values[6] = {0, 0, 65535, 65535, 65535, 0};
    std::memcpy(table.data(), values, sizeof values);
    ASSERT_TRUE(gray.setupFromTable(std::move(table), colorModeGray, colorModeRGB, 1, 3, 2));
    GenericImage src = image(BitmapFormat::modeGray, 1, 1, 1, 1, 1);
    src.get_bitmap()[0] = 255;
    GenericImage dst = image(BitmapFormat::modeRGB, 3, 1, 3, 1, 1);
    image_color_convert(&dst, 0, 0, gray, src, 0, 0, 1, 1);
    // A grey byte of 255 is the top grid point, so red is full and blue is zero.
    EXPECT_EQ(dst.get_bitmap()[0], 255);
    EXPECT_EQ(dst.get_bitmap()[2], 0);

    IdentityLink id;
    GenericImage lab = image(BitmapFormat::modeTiffLab, 3, 1, 3, 1, 1);
    const unsigned char tl[3] = {200, 0x90, 0x10};
    std::memcpy(lab.get_bitmap(), tl, 3);
    GenericImage px = image(BitmapFormat::modeTiffLab, 3, 1, 3, 1, 1);
    // TIFF Lab is decoded on input and encoded again on output; through an identity link the three
    // bytes must come back unchanged.
    image_color_convert(&px, 0, 0, id.link, lab, 0, 0, 1, 1);
    EXPECT_EQ(px.get_bitmap()[0], 200);
    EXPECT_EQ(px.get_bitmap()[1], 0x90);
    EXPECT_EQ(px.get_bitmap()[2], 0x10);
}

} // namespace
