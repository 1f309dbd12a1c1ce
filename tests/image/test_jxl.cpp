// The JPEG XL reader against libjxl's own decoding (djxl, read back by ImageMagick) of files cjxl
// writes at test time: lossy and lossless, 8 and 16 bits, RGB and grey, with and without alpha,
// sample for sample; the ICC profile; damaged files refused with words, the reader printing nothing.
#include "image/jxl/jxl.h"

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

// Directory of the ICC profiles in the source tree; IccProfileIsKept embeds one of them and
// expects it back unchanged.
const std::string kProfiles = std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/";

} // namespace

TEST(Jxl, DecodesLikeDjxl)
{
    vgtest::TempDir tmp;
    // Every case starts from the same seeded 45×37 plasma, so the cases differ only in depth,
    // colour, alpha and cjxl distance.
    const std::string plasma = "convert -size 45x37 -seed 7 plasma:red-blue ";
    struct Case {
        const char* name;
        std::string source; // ImageMagick's options after the plasma
        const char* cjxl;
        int depth;
        bool grey;
    };
    // cjxl -d 0 is lossless, and -d 1 or -d 2 is lossy. In the alpha cases alpha is set from the
    // column (i/w), so it varies across the image.
    const Case cases[] = {
        {"lossy 8", "-depth 8", "-d 1", 8, false},
        {"lossless 8", "-depth 8", "-d 0", 8, false},
        {"lossless 16", "-depth 16", "-d 0", 16, false},
        {"lossy 16", "-depth 16", "-d 1", 16, false},
        {"lossless grey 8", "-colorspace gray -depth 8", "-d 0", 8, true},
        {"lossless alpha 8", "-alpha set -channel A -fx i/w +channel -depth 8", "-d 0", 8, false},
        {"lossy alpha 8", "-alpha set -channel A -fx i/w +channel -depth 8", "-d 2", 8, false},
    };
    for (const Case& c : cases) {
        const std::string png = (tmp / "s.png").string(), path = (tmp / "t.jxl").string(),
                          ref = (tmp / "ref.png").string(), raw = (tmp / "t.raw").string();
        ASSERT_TRUE(run(plasma + c.source + " '" + png + "'")) << c.name;
        ASSERT_TRUE(run(std::string("cjxl --quiet ") + c.cjxl + " '" + png + "' '" + path + "' 2> /dev/null")) << c.name;
        ASSERT_TRUE(run("djxl '" + path + "' '" + ref + "' > /dev/null 2>&1")) << c.name;
        // The reference is flattened to raw samples without alpha, grey or RGB, little-endian for
        // 16 bits. This is the layout the reader's bitmap must have: alpha dropped, channels
        // packed.
        ASSERT_TRUE(run("convert '" + ref + "' -alpha off -depth " + std::to_string(c.depth) + " -endian LSB " +
                        (c.grey ? "gray" : "rgb") + ":'" + raw + "'"));
        const std::vector<unsigned char> want = read_all(raw);
        // Each file is decoded twice, plain and with rgb8_padded. Padding applies only to 8-bit
        // RGB, so grey and 16-bit cases keep their packed layout either way.
        for (const bool pad : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pad ? " padded" : ""));
            auto s = vgtest::file_stream(path);
            ASSERT_TRUE(s);
            EXPECT_TRUE(dxJXL::is_jxl(*s));
            dxJXL jxl;
            DecodeOptions options;
            options.rgb8_padded = pad;
            options.threads = 2;
            // Nothing may reach stderr during a successful decode, with two threads as well.
            testing::internal::CaptureStderr();
            const bool ok = jxl.read_jxl(*s, options);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            ASSERT_TRUE(ok) << jxl.message();
            const GenericImage& image = *jxl.get_image();
            const BitmapFormat& f = image.format;
            EXPECT_EQ(f.width, 45);
            EXPECT_EQ(f.height, 37);
            EXPECT_EQ(f.color_mode, c.grey ? BitmapFormat::modeGray : BitmapFormat::modeRGB);
            EXPECT_EQ(f.channel_count, c.grey ? 1 : 3);
            EXPECT_EQ(f.bytes_per_channel, c.depth / 8);
            const bool padded = pad && !c.grey && c.depth == 8;
            EXPECT_EQ(f.bytes_per_pixel, padded ? 4 : f.channel_count * c.depth / 8);
            std::vector<unsigned char> expect;
            if (padded) {
                // The padded expectation adds 255 after every three samples; the loop stops when
                // fewer than three bytes remain.
                for (std::size_t i = 0; i + 2 < want.size(); i += 3)
                    expect.insert(expect.end(), {want[i], want[i + 1], want[i + 2], 255});
            } else {
                expect = want;
            }
            ASSERT_EQ(image.bitmap_size, expect.size());
            EXPECT_TRUE(std::equal(expect.begin(), expect.end(), image.get_bitmap()));
            EXPECT_FALSE(jxl.icc_profile().empty());
        }
    }
}

TEST(Jxl, IccProfileIsKept)
{
    vgtest::TempDir tmp;
    const std::string profile = kProfiles + "Veriglow sRGB.icc";
    const std::string png = (tmp / "s.png").string(), path = (tmp / "t.jxl").string();
    // The PNG carries the source-tree sRGB profile; after lossless cjxl the reader must hand it
    // back byte for byte.
    ASSERT_TRUE(run("convert -size 20x10 -seed 3 plasma: -depth 8 -profile '" + profile + "' '" + png + "'"));
    ASSERT_TRUE(run("cjxl --quiet -d 0 '" + png + "' '" + path + "' 2> /dev/null"));
    dxJXL jxl;
    ASSERT_TRUE(jxl.read_jxl(*vgtest::file_stream(path))) << jxl.message();
    EXPECT_EQ(jxl.icc_profile(), read_all(profile));
}

TEST(Jxl, DamagedFilesAreRefusedQuietly)
{
    vgtest::TempDir tmp;
    const std::string good = (tmp / "good.jxl").string(), png = (tmp / "g.png").string();
    ASSERT_TRUE(run("convert -size 40x30 -seed 3 plasma: -depth 8 '" + png + "'"));
    ASSERT_TRUE(run("cjxl --quiet -d 1 '" + png + "' '" + good + "' 2> /dev/null"));
    const std::vector<unsigned char> whole = read_all(good);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool quiet = true; // false: libjxl's own notes may come (see below)
    };
    std::vector<unsigned char> garbled = whole;
    // Every byte after the first 12 is scrambled with an affine map mod 256, and the untouched
    // start keeps is_jxl accepting the file.
    for (std::size_t i = 12; i < garbled.size(); ++i)
        garbled[i] = static_cast<unsigned char>(garbled[i] * 7 + 13);
    // Only the garbled case may let libjxl print; the other three cut files must leave stderr
    // empty.
    const Case cases[] = {
        {"signature only", std::vector<unsigned char>(whole.begin(), whole.begin() + 2)},
        {"cut in the image data", std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))},
        {"garbled after the header", garbled, false},
        {"cut after the header", std::vector<unsigned char>(whole.begin(), whole.begin() + 40), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (tmp / "bad.jxl").string();
        vgtest::writeFile(path, c.bytes);
        auto s = vgtest::file_stream(path);
        EXPECT_TRUE(dxJXL::is_jxl(*s));
        dxJXL jxl;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(jxl.read_jxl(*s));
        // libjxl 0.7 prints a note when a closed input ends early; the reader leaves it open, so
        // a file cut short prints nothing. Debian's libjxl 0.7 also writes notes of its own for
        // a damaged codestream ("./lib/jxl/toc.cc:30: JXL_FAILURE: too many toc entries"), and
        // no call turns them off (the decoder has no log hook in 0.7); the reader adds nothing.
        const std::string printed = testing::internal::GetCapturedStderr();
        if (c.quiet) {
            EXPECT_EQ(printed, "");
        }
        // Anything printed must come from libjxl: each line has to start with its source prefix,
        // so a line the reader wrote would fail.
        std::size_t line = 0;
        while (line < printed.size()) {
            EXPECT_EQ(printed.compare(line, 10, "./lib/jxl/"), 0) << printed;
            const std::size_t end = printed.find('\n', line);
            line = end == std::string::npos ? printed.size() : end + 1;
        }
        // Every refusal leaves an explanation in message() and no image.
        EXPECT_FALSE(jxl.message().empty());
        EXPECT_TRUE(jxl.get_image().isNull());
    }
}
