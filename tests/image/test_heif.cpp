// The HEIF and AVIF reader against libheif's own decoding (heif-convert, read back by ImageMagick)
// of files heif-enc writes at test time: AVIF (AV1) and HEIC (HEVC) of 8, 10 and 12 bits, RGB and grey, sample for
// sample (8 bits exact; wider samples within one 16-bit step, where scaling rounds); the ICC
// profile and the nclx description; damaged files refused with libheif's words and nothing printed.
#include "image/heif/heif.h"

#include "reader_checks.h"
#include "tiff_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vemora;

namespace {

using vgtest::read_all;
using vgtest::run;

const std::string kProfiles = std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/";

} // namespace

TEST(Heif, AvifAndHeicDecodeLikeLibheif)
{
    vgtest::TempDir tmp;
    const std::string rgb8 = (tmp / "rgb8.png").string(), rgb16 = (tmp / "rgb16.png").string(),
                      grey = (tmp / "grey.png").string();
    // 10-bit AVIF does not encode with Debian 12's AV1 encoder at odd sizes; 12-bit does.
    ASSERT_TRUE(run("convert -size 45x37 -seed 7 plasma:red-blue -depth 8 '" + rgb8 + "'"));
    ASSERT_TRUE(run("convert -size 45x37 -seed 7 plasma:red-blue -depth 16 '" + rgb16 + "'"));
    ASSERT_TRUE(run("convert '" + rgb8 + "' -colorspace gray -depth 8 -profile '" + kProfiles +
                    "Veriglow Gray Gamma 2.2.icc' '" + grey + "'"));
    // Grey without a profile: coded monochrome (AV1's mono_chrome), with heif-enc's nclx.
    const std::string plain_grey = (tmp / "plain-grey.png").string();
    ASSERT_TRUE(run("convert '" + rgb8 + "' -colorspace gray -depth 8 -strip '" + plain_grey + "'"));
    // An alpha channel, which the padded decode must not leave in the fourth byte.
    const std::string rgba8 = (tmp / "rgba8.png").string();
    ASSERT_TRUE(run("convert '" + rgb8 + "' \\( -size 45x37 gradient:gray90-gray10 \\) -alpha off -compose CopyOpacity -composite '" + rgba8 + "'"));
    struct Case {
        const char* name;
        std::string encode; // heif-enc's options and source
        int bits;
        bool grey;
        bool icc = false;
    };
    const Case cases[] = {
        {"avif 8", "-q 80 '" + rgb8 + "'", 8, false},
        {"avif 12", "-q 80 -b 12 '" + rgb16 + "'", 12, false},
        {"heic 8", "-q 70 '" + rgb8 + "'", 8, false},
        {"heic 10", "-q 70 -b 10 '" + rgb16 + "'", 10, false},
        {"avif grey", "-q 80 '" + grey + "'", 8, true, true},
        {"avif grey without a profile", "-q 80 '" + plain_grey + "'", 8, true},
        {"avif 8 with alpha", "-q 80 '" + rgba8 + "'", 8, false},
    };
    for (const Case& c : cases) {
        const bool avif = std::strncmp(c.name, "avif", 4) == 0;
        const std::string path = (tmp / (avif ? "t.avif" : "t.heic")).string(), raw = (tmp / "t.raw").string();
        ASSERT_TRUE(run("heif-enc " + c.encode + " -o '" + path + "' > /dev/null")) << c.name;
        const int depth = c.bits > 8 ? 16 : 8;
        std::vector<unsigned char> want;
        if (c.grey) {
            // libpng will not write a grey profile into heif-convert's RGB PNG: the luma plane of
            // its YUV4MPEG2 output instead (after the stream's and the frame's header lines).
            const std::string y4m = (tmp / "ref.y4m").string();
            ASSERT_TRUE(run("heif-convert '" + path + "' '" + y4m + "' > /dev/null")) << c.name;
            const std::vector<unsigned char> all = read_all(y4m);
            auto first = std::find(all.begin(), all.end(), '\n');
            ASSERT_NE(first, all.end());
            auto second = std::find(first + 1, all.end(), '\n');
            ASSERT_GE(all.end() - second, 45 * 37 + 1);
            want.assign(second + 1, second + 1 + 45 * 37);
        } else {
            const std::string ref = (tmp / "ref.png").string();
            ASSERT_TRUE(run("heif-convert '" + path + "' '" + ref + "' > /dev/null")) << c.name;
            ASSERT_TRUE(run("convert '" + ref + "' -depth " + std::to_string(depth) + " -endian LSB rgb:'" + raw + "'"));
            want = read_all(raw);
        }
        for (const bool pad : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pad ? " padded" : ""));
            auto s = vgtest::file_stream(path);
            ASSERT_TRUE(s);
            EXPECT_TRUE(dxHEIF::is_heif(*s));
            // The image's rows are libheif's decoded image, kept alive by the image: they outlive
            // the reader (the sanitizer build sees any use after they are freed).
            GenericImage image;
            bool has_icc = false, is_srgb = false;
            {
                dxHEIF heif;
                DecodeOptions options;
                options.rgb8_padded = pad;
                testing::internal::CaptureStderr();
                const bool ok = heif.read_heif(*s, options);
                EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
                ASSERT_TRUE(ok) << heif.message();
                image = *heif.get_image();
                has_icc = !heif.icc_profile().empty();
                is_srgb = heif.is_srgb();
            }
            const BitmapFormat& f = image.format;
            EXPECT_EQ(f.width, 45);
            EXPECT_EQ(f.height, 37);
            EXPECT_EQ(f.color_mode, c.grey ? BitmapFormat::modeGray : BitmapFormat::modeRGB);
            EXPECT_EQ(f.channel_count, c.grey ? 1 : 3);
            EXPECT_EQ(f.bytes_per_channel, depth / 8);
            const bool padded = pad && !c.grey && depth == 8;
            EXPECT_EQ(f.bytes_per_pixel, padded ? 4 : f.channel_count * depth / 8);
            ASSERT_GE(f.row_bytes, f.width * f.bytes_per_pixel);
            ASSERT_GE(image.bitmap_size, f.byte_size());
            const std::size_t samples = 45u * 37u * static_cast<std::size_t>(f.channel_count);
            ASSERT_EQ(want.size(), samples * static_cast<std::size_t>(depth / 8));
            // heif-convert's 16-bit PNG holds the file's samples shifted to the top bits; the
            // reader's samples are those scaled to the full 16-bit range.
            const int shift = depth == 16 ? 16 - c.bits : 0;
            const double scale = depth == 16 ? 65535.0 / ((1 << c.bits) - 1) : 1.0;
            double worst = 0;
            for (std::size_t i = 0; i < samples; ++i) {
                const std::size_t pixel = i / static_cast<std::size_t>(f.channel_count),
                                  at = pixel / 45 * static_cast<std::size_t>(f.row_bytes) +
                                       pixel % 45 * static_cast<std::size_t>(f.bytes_per_pixel) +
                                       (i % static_cast<std::size_t>(f.channel_count)) * static_cast<std::size_t>(depth / 8);
                int got = image.get_bitmap()[at], stored = want[i * (depth / 8)];
                if (depth == 16) {
                    got |= image.get_bitmap()[at + 1] << 8;
                    stored |= want[i * 2 + 1] << 8;
                }
                worst = std::max(worst, std::abs(got - (stored >> shift) * scale));
            }
            // 8 bits exact; wider samples rounded to the nearest 16-bit step.
            EXPECT_LE(worst, depth == 16 ? 0.5 : 0.0);
            if (padded) {
                for (std::size_t p = 0; p < 45u * 37u; ++p)
                    ASSERT_EQ(image.get_bitmap()[p / 45 * static_cast<std::size_t>(f.row_bytes) + p % 45 * 4 + 3], 255);
            }
            EXPECT_EQ(has_icc, c.icc);
            EXPECT_EQ(is_srgb, !c.icc);
        }
    }
}

TEST(Heif, ColourDescriptions)
{
    vgtest::TempDir tmp;
    const std::string png = (tmp / "s.png").string(), icc_png = (tmp / "icc.png").string();
    ASSERT_TRUE(run("convert -size 20x10 -seed 3 plasma: -depth 8 -strip '" + png + "'"));
    ASSERT_TRUE(run("convert '" + png + "' -profile '" + kProfiles + "Veriglow sRGB.icc' '" + icc_png + "'"));
    struct Case {
        const char* name;
        std::string encode;
        bool icc, srgb;
        int primaries, transfer; // written into the colr box; 2 leaves heif-enc's "unspecified"
    };
    const Case cases[] = {
        {"ICC profile", "'" + icc_png + "'", true, false, 2, 2},
        {"nclx unspecified", "'" + png + "'", false, true, 2, 2},
        {"nclx BT.709 sRGB", "'" + png + "'", false, true, 1, 13},
        {"nclx BT.2020 BT.709 curve", "'" + png + "'", false, false, 9, 14},
        {"nclx Display P3", "'" + png + "'", false, false, 12, 13},
        {"nclx BT.2020 PQ", "'" + png + "'", false, false, 9, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (tmp / "t.avif").string();
        ASSERT_TRUE(run("heif-enc -q 80 " + c.encode + " -o '" + path + "' > /dev/null"));
        if (!c.icc) {
            // heif-enc 1.15 writes primaries and transfer "unspecified" whatever it is told: the
            // colr box's values (big-endian after "colrnclx") are set here.
            std::vector<unsigned char> bytes = read_all(path);
            const std::string colr = "colrnclx";
            auto at = std::search(bytes.begin(), bytes.end(), colr.begin(), colr.end());
            ASSERT_NE(at, bytes.end());
            at += static_cast<long>(colr.size());
            at[0] = 0, at[1] = static_cast<unsigned char>(c.primaries), at[2] = 0,
            at[3] = static_cast<unsigned char>(c.transfer);
            vgtest::writeFile(path, bytes);
        }
        dxHEIF heif;
        ASSERT_TRUE(heif.read_heif(*vgtest::file_stream(path))) << heif.message();
        if (c.icc) {
            EXPECT_EQ(heif.icc_profile(), read_all(kProfiles + "Veriglow sRGB.icc"));
        } else {
            EXPECT_TRUE(heif.icc_profile().empty());
        }
        EXPECT_EQ(heif.is_srgb(), c.srgb);
        EXPECT_EQ(heif.nclx_primaries(), c.primaries);
        EXPECT_EQ(heif.nclx_transfer(), c.transfer);
    }
}

// A file whose major brand is the general image brand 'mif1' (libheif's own example.heic) is
// taken and decoded like the same file of brand 'heic'; a file type box of another brand is not.
TEST(Heif, GeneralImageBrandIsProbed)
{
    vgtest::TempDir tmp;
    const std::string dir = std::string(VERIGLOW_SOURCE_DIR) + "/tests/image/corpus/heif_file/";
    const std::vector<unsigned char> heic = read_all(dir + "seed-heic8.heic");
    ASSERT_EQ(std::string(heic.begin() + 8, heic.begin() + 12), "heic");
    const struct {
        const char* brand;
        bool taken;
    } cases[] = {{"heic", true}, {"mif1", true}, {"isom", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.brand);
        std::vector<unsigned char> bytes = heic;
        std::copy(k.brand, k.brand + 4, bytes.begin() + 8);
        // The compatible brands go too, or libheif finds 'heic' among them.
        if (!k.taken)
            std::fill(bytes.begin() + 16, bytes.begin() + 24, 'x');
        const std::string path = (tmp / "brand.heic").string();
        vgtest::writeFile(path, bytes);
        auto s = vgtest::file_stream(path);
        EXPECT_EQ(dxHEIF::is_heif(*s), k.taken);
        if (!k.taken)
            continue;
        dxHEIF heif;
        ASSERT_TRUE(heif.read_heif(*s)) << heif.message();
        EXPECT_EQ(heif.get_image()->format.width, 23);
    }
    // libheif's message for a sequence brand ends in a full stop and a line break, which the
    // reader drops (the alert ends the sentence).
    std::vector<unsigned char> sequence = heic;
    std::copy_n("msf1xxxxxxxxxxxx", 16, sequence.begin() + 8);
    const std::string path = (tmp / "sequence.heif").string();
    vgtest::writeFile(path, sequence);
    dxHEIF heif;
    ASSERT_FALSE(heif.read_heif(*vgtest::file_stream(path)));
    EXPECT_EQ(heif.message(), "Unsupported file-type: Unspecified: File does not include any supported brands");
}

TEST(Heif, DamagedFilesAreRefusedQuietly)
{
    vgtest::TempDir tmp;
    const std::string good = (tmp / "good.avif").string(), png = (tmp / "g.png").string();
    ASSERT_TRUE(run("convert -size 40x30 -seed 3 plasma: -depth 8 '" + png + "'"));
    ASSERT_TRUE(run("heif-enc -q 70 '" + png + "' -o '" + good + "' > /dev/null"));
    const std::vector<unsigned char> whole = read_all(good);
    std::vector<unsigned char> tail_cut(whole.begin(), whole.end() - 40);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"file type box only", std::vector<unsigned char>(whole.begin(), whole.begin() + 32)},
        {"cut in the meta box", std::vector<unsigned char>(whole.begin(), whole.begin() + 120)},
        {"cut in the image data", tail_cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (tmp / "bad.avif").string();
        vgtest::writeFile(path, c.bytes);
        auto s = vgtest::file_stream(path);
        EXPECT_TRUE(dxHEIF::is_heif(*s));
        dxHEIF heif;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(heif.read_heif(*s));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(heif.message().empty());
        EXPECT_TRUE(heif.get_image().isNull());
    }
}
