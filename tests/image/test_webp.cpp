// The WebP reader against libwebp's own decoding (dwebp) of files cwebp writes at test time, lossy
// and lossless, with and without alpha, sample for sample; lossless also against ImageMagick's
// source pixels; the ICCP chunk; damaged files refused with words and nothing printed.
#include "image/webp/webp.h"

#include "reader_checks.h"
#include "tiff_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vemora;

namespace {

using vgtest::read_all;
using vgtest::run;

// The samples of a binary PPM (P6, maxval 255) as ImageMagick writes it without comments.
std::vector<unsigned char> ppm_samples(const std::string& path)
{
    // Skips the header by counting three newlines ("P6", the size line, the maxval line), so every
    // byte after the third newline is a sample; with fewer than three newlines the result is
    // empty.
    std::vector<unsigned char> bytes = read_all(path);
    int newlines = 0;
    std::size_t at = 0;
    while (at < bytes.size() && newlines < 3)
        if (bytes[at++] == '\n')
            ++newlines;
    return std::vector<unsigned char>(bytes.begin() + static_cast<long>(at), bytes.end());
}

// Appends a fourth byte of 255 after each RGB triple, so 14985 bytes for 45x37 become 19980; one
// or two leftover bytes at the end are dropped because `i + 2 < rgb.size()` fails for them.
std::vector<unsigned char> padded(const std::vector<unsigned char>& rgb)
{
    std::vector<unsigned char> p;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        p.insert(p.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    return p;
}

} // namespace

TEST(WebP, LossyAndLosslessDecodeLikeLibwebp)
{
    vgtest::TempDir tmp;
    const std::string source = (tmp / "source.png").string(), source_rgb = (tmp / "source.rgb").string();
    // An odd size, so chroma subsampling and rows meet an edge; alpha varies across the image.
    ASSERT_TRUE(run("convert -size 45x37 -seed 7 plasma:red-blue -alpha set -channel A -fx i/w +channel -depth 8 '" +
                    source + "'"));
    // The raw RGB of the source with alpha removed, used to show that the lossless files keep
    // every sample; `-exact` on the alpha case keeps the colour under transparent pixels so this
    // comparison can hold.
    ASSERT_TRUE(run("convert '" + source + "' -alpha off -depth 8 rgb:'" + source_rgb + "'"));
    struct Case {
        const char* name;
        const char* cwebp;
        bool lossless;
    };
    const Case cases[] = {
        {"lossy", "-q 80 -noalpha", false},
        {"lossy alpha", "-q 60", false},
        {"lossless", "-lossless -noalpha", true},
        {"lossless alpha", "-lossless -exact", true},
    };
    // Each case overwrites the same `t.webp` and `t.ppm`, so the reader always sees the file cwebp
    // has just written.
    for (const Case& c : cases) {
        const std::string path = (tmp / "t.webp").string(), ppm = (tmp / "t.ppm").string();
        ASSERT_TRUE(run(std::string("cwebp -quiet ") + c.cwebp + " '" + source + "' -o '" + path + "'"));
        ASSERT_TRUE(run("dwebp -quiet '" + path + "' -ppm -o '" + ppm + "'"));
        const std::vector<unsigned char> want = ppm_samples(ppm);
        // 45 × 37 pixels × 3 samples gives 14985 bytes, with no header bytes left over.
        ASSERT_EQ(want.size(), 45u * 37u * 3u);
        if (c.lossless) {
            // dwebp must match the source before the reader is judged against dwebp, so a lossless
            // failure here points at the encoding, not at the reader.
            EXPECT_EQ(want, read_all(source_rgb)) << c.name;
        }
        for (const bool pad : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pad ? " padded" : ""));
            auto s = vgtest::file_stream(path);
            ASSERT_TRUE(s);
            EXPECT_TRUE(dxWebP::is_webp(*s));
            dxWebP webp;
            DecodeOptions options;
            options.rgb8_padded = pad;
            // The reader must write nothing to stderr; the capture brackets only the read.
            testing::internal::CaptureStderr();
            const bool ok = webp.read_webp(*s, options);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            ASSERT_TRUE(ok) << webp.message();
            const GenericImage& image = *webp.get_image();
            const BitmapFormat& f = image.format;
            EXPECT_EQ(f.width, 45);
            EXPECT_EQ(f.height, 37);
            // Even the alpha cases are expected as three-channel RGB, matching dwebp's PPM, which
            // carries no alpha.
            EXPECT_EQ(f.color_mode, BitmapFormat::modeRGB);
            EXPECT_EQ(f.channel_count, 3);
            EXPECT_EQ(f.bytes_per_channel, 1);
            EXPECT_EQ(f.bytes_per_pixel, pad ? 4 : 3);
            const std::vector<unsigned char> expect = pad ? padded(want) : want;
            // Rows are expected tightly packed: 45 × 3 = 135 bytes a row × 37 rows gives 14985,
            // and padded 180 × 37 gives 6660, with no per-row alignment.
            ASSERT_EQ(image.bitmap_size, expect.size());
            EXPECT_TRUE(std::equal(expect.begin(), expect.end(), image.get_bitmap()));
            EXPECT_TRUE(webp.icc_profile().empty());
        }
    }
}

TEST(WebP, IccpChunkIsKept)
{
    vgtest::TempDir tmp;
    const std::string plain = (tmp / "plain.webp").string(), icc = (tmp / "icc.webp").string();
    const std::string profile = std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/Veriglow sRGB.icc";
    ASSERT_TRUE(run("convert -size 20x10 -seed 3 plasma: -strip '" + (tmp / "s.png").string() + "'"));
    ASSERT_TRUE(run("cwebp -quiet -lossless '" + (tmp / "s.png").string() + "' -o '" + plain + "'"));
    ASSERT_TRUE(run("webpmux -set icc '" + profile + "' '" + plain + "' -o '" + icc + "'"));
    dxWebP a, b;
    // Default DecodeOptions here, so the bitmap is unpadded RGB.
    ASSERT_TRUE(a.read_webp(*vgtest::file_stream(icc))) << a.message();
    EXPECT_EQ(a.icc_profile(), read_all(profile));
    ASSERT_TRUE(b.read_webp(*vgtest::file_stream(plain))) << b.message();
    EXPECT_TRUE(b.icc_profile().empty());
    // The ICCP chunk must not change the pixels: a's bytes are compared with b's over a's bitmap
    // size.
    EXPECT_TRUE(std::equal(a.get_image()->get_bitmap(), a.get_image()->get_bitmap() + a.get_image()->bitmap_size,
                           b.get_image()->get_bitmap()));
}

TEST(WebP, DamagedFilesAreRefusedQuietly)
{
    vgtest::TempDir tmp;
    const std::string good = (tmp / "good.webp").string(), png = (tmp / "g.png").string();
    ASSERT_TRUE(run("convert -size 40x30 -seed 3 plasma: '" + png + "'"));
    ASSERT_TRUE(run("cwebp -quiet -q 70 '" + png + "' -o '" + good + "'"));
    const std::vector<unsigned char> whole = read_all(good);
    std::vector<unsigned char> fourcc = whole;
    // Byte 12 starts the first chunk's fourcc, right after the 12-byte RIFF header of "RIFF", size
    // and "WEBP".
    fourcc[12] = 'X'; // "VP8 " no longer names a known chunk
    std::vector<unsigned char> header = whole;
    // 12 for the RIFF header, plus 8 for the chunk header, plus 3 for the frame tag gives 23.
    header[23] ^= 0xFF; // the VP8 key frame's start code
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"RIFF header only", std::vector<unsigned char>(whole.begin(), whole.begin() + 12)},
        {"cut in the image data", std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))},
        {"unknown first chunk", fourcc},
        {"bad start code", header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (tmp / "bad.webp").string();
        vgtest::writeFile(path, c.bytes);
        auto s = vgtest::file_stream(path);
        // Every damaged file still passes `is_webp`, even the header-only one and the one with the
        // unknown fourcc, so the refusal must come from `read_webp`.
        EXPECT_TRUE(dxWebP::is_webp(*s));
        dxWebP webp;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(webp.read_webp(*s));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(webp.message().empty());
        // A refused read leaves no image behind, only the message.
        EXPECT_TRUE(webp.get_image().isNull());
    }
}
