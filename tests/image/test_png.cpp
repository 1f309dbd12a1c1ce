// The PNG reader against ImageMagick's decoding of files it writes at test time: every colour
// type and bit depth, interlaced (Adam7) or not, sample for sample; the iCCP profile and the sRGB
// chunk; damaged files refused with libpng's words and nothing printed.
#include "image/png/png.h"

#include "tiff_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vemora;

namespace {

// Reads the whole file at path as raw bytes; the ImageMagick dumps and the PNG files are compared
// or edited byte for byte through it.
std::vector<unsigned char> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// True only when the shell reports exit status zero, so a missing convert or identify, or a
// command ImageMagick rejects, fails the ASSERT around each call.
bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

} // namespace

// Each of the 14 type and depth pairs is written by ImageMagick both plain and interlaced, each
// file is decoded with rgb8_padded off and on, 56 decodes in all, and each decode is compared with
// ImageMagick's own raw samples.
TEST(Png, EveryColourTypeAndDepthDecodesLikeImageMagick)
{
    vgtest::TempDir tmp;
    struct Case {
        // PNG colour type (0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with alpha) and bit
        // depth; the list holds only pairs the PNG standard allows.
        int type, depth;
    };
    const Case cases[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                          {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    for (const Case& c : cases)
        for (const bool interlaced : {false, true})
            for (const bool padded : {false, true}) {
                // The name leaves out padded, so both passes over padded write the same file again
                // before decoding it.
                const std::string name = "t" + std::to_string(c.type) + "-" + std::to_string(c.depth) +
                                         (interlaced ? "-adam7" : "") + ".png";
                SCOPED_TRACE(name + (padded ? " padded" : ""));
                const std::string path = (tmp / name).string();
                const bool grey = c.type == 0 || c.type == 4, alpha = c.type == 4 || c.type == 6;
                std::string make = "convert -size 45x37 -seed 7 plasma:red-blue ";
                if (grey)
                    make += "-colorspace gray ";
                if (alpha)
                    make += "-alpha set -channel A -fx i/w +channel ";
                if (c.type == 3)
                    make += "-colors " + std::to_string(c.depth == 8 ? 200 : 1 << c.depth) + " ";
                make += "-define png:color-type=" + std::to_string(c.type) + " -define png:bit-depth=" +
                        std::to_string(c.depth) + " -depth " + std::to_string(c.depth) +
                        (interlaced ? " -interlace PNG " : " ") + "'" + path + "'";
                ASSERT_TRUE(run(make));
                // ImageMagick's samples in the reader's layout: 1 to 8 bits as 8, 16 bits as 16
                // (little-endian), palettes as RGB, alpha after the colours.
                const int out_depth = c.depth == 16 ? 16 : 8;
                const std::string map = std::string(grey ? "gray" : "rgb") + (alpha ? "a" : "");
                const std::string raw = (tmp / "raw").string();
                // convert dumps the decoded samples as headerless gray, graya, rgb or rgba bytes
                // at the depth the reader gives, 16-bit ones low byte first.
                ASSERT_TRUE(run("convert '" + path + "' -depth " + std::to_string(out_depth) + " -endian LSB " + map +
                                ":'" + raw + "'"));
                std::vector<unsigned char> want = read_all(raw);
                // Padding applies only to 8-bit RGB without alpha; then each 3-byte pixel of the
                // dump gains a fourth byte of 255, so 45 × 37 pixels grow from 4995 to 6660 bytes.
                const bool pad = padded && !grey && !alpha && out_depth == 8;
                if (pad) {
                    std::vector<unsigned char> p;
                    for (std::size_t i = 0; i + 2 < want.size(); i += 3)
                        p.insert(p.end(), {want[i], want[i + 1], want[i + 2], 255});
                    want.swap(p);
                }
                auto s = vgtest::file_stream(path);
                ASSERT_TRUE(s);
                EXPECT_TRUE(dxPNG::is_png(*s));
                dxPNG png;
                DecodeOptions options;
                options.rgb8_padded = padded;
                // Capturing stderr around the decode checks that libpng's warnings and errors stay
                // inside the reader rather than reaching the console.
                testing::internal::CaptureStderr();
                const bool ok = png.read_png(*s, options);
                EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
                ASSERT_TRUE(ok) << png.message();
                const GenericImage& image = *png.get_image();
                const BitmapFormat& f = image.format;
                EXPECT_EQ(f.width, 45);
                EXPECT_EQ(f.height, 37);
                EXPECT_EQ(f.color_mode, grey ? BitmapFormat::modeGray : BitmapFormat::modeRGB);
                EXPECT_EQ(f.channel_count, (grey ? 1 : 3) + (alpha ? 1 : 0));
                EXPECT_EQ(f.bytes_per_channel, out_depth / 8);
                ASSERT_EQ(image.bitmap_size, want.size());
                EXPECT_TRUE(std::equal(want.begin(), want.end(), image.get_bitmap()));
            }
}

// A PNG chunk of `type` and `data` with its CRC (ISO 3309, as PNG defines it).
std::vector<unsigned char> chunk(const std::string& type, const std::vector<unsigned char>& data)
{
    // The CRC covers the four type letters and the data but not the length field, so type and data
    // are joined before hashing.
    std::vector<unsigned char> body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : body) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    std::vector<unsigned char> out;
    // The length counts the data only and is written big-endian, most significant byte first,
    // ahead of type, data and CRC.
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (uint32_t v : {n})
        out.insert(out.end(), {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                               static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                           static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)});
    return out;
}

TEST(Png, ProfileAndSrgbChunk)
{
    vgtest::TempDir tmp;
    const std::string icc = (tmp / "icc.png").string(), srgb = (tmp / "srgb.png").string(),
                      none = (tmp / "none.png").string();
    // convert embeds a profile from the source tree, so the reader must hand back exactly that
    // file's bytes as icc_profile.
    const std::string profile = std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/Veriglow sRGB.icc";
    ASSERT_TRUE(run("convert -size 20x10 -seed 3 plasma: -profile '" + profile + "' '" + icc + "'"));
    ASSERT_TRUE(run("convert -size 20x10 -seed 3 plasma: -strip '" + none + "'"));
    // The same file with an sRGB chunk (perceptual) right after its header.
    std::vector<unsigned char> bytes = read_all(none);
    const std::vector<unsigned char> s = chunk("sRGB", {0});
    // Offset 33 is the 8-byte signature plus the 25-byte header chunk (4 length, 4 type, 13 data,
    // 4 CRC).
    bytes.insert(bytes.begin() + 33, s.begin(), s.end());
    vgtest::writeFile(srgb, bytes);
    dxPNG a, b, c;
    ASSERT_TRUE(a.read_png(*vgtest::file_stream(icc)));
    EXPECT_EQ(a.icc_profile(), read_all(profile));
    ASSERT_TRUE(b.read_png(*vgtest::file_stream(srgb))) << b.message();
    EXPECT_TRUE(b.is_srgb());
    EXPECT_TRUE(b.icc_profile().empty());
    ASSERT_TRUE(c.read_png(*vgtest::file_stream(none)));
    EXPECT_FALSE(c.is_srgb());
    EXPECT_TRUE(c.icc_profile().empty());
    // The sRGB chunk changes only the reported colour description: both files decode to the same
    // pixels, compared over c's bitmap size.
    EXPECT_EQ(0, std::memcmp(b.get_image()->get_bitmap(), c.get_image()->get_bitmap(), c.get_image()->bitmap_size));
}

// gAMA and cHRM as ImageMagick writes them, and a cHRM of other primaries put into its file:
// the reader gives libpng's values, and ImageMagick reads the same from the file.
TEST(Png, GammaAndChromaticityChunks)
{
    vgtest::TempDir tmp;
    const std::string base = (tmp / "base.png").string();
    ASSERT_TRUE(run("convert -size 20x10 -seed 3 plasma: -depth 8 '" + base + "'"));
    // Chunks named in png:exclude-chunks are left out of the written files; this list drops sRGB
    // among others so that gAMA and cHRM remain, and cHRM is added to it where a file should carry
    // gAMA alone.
    const std::string keep = "sRGB,bKGD,tIME,date,tEXt,zTXt,vpAg";
    auto make = [&](const std::string& name, const std::string& options, const std::string& excluded) {
        const std::string path = (tmp / name).string();
        EXPECT_TRUE(run("convert '" + base + "' " + options + " -set gamma 0.6 -define png:exclude-chunks=" +
                        excluded + " '" + path + "'"));
        return path;
    };
    const std::string both = make("both.png", "", keep), gamma = make("gamma.png", "", "cHRM," + keep),
                      grey = make("grey.png", "-colorspace Gray", "cHRM," + keep);
    // cHRM of BT.2020 primaries with a D65 white right after the gAMA-only file's header; and one
    // of zeros, for which libpng drops the file's whole colour description (gAMA too).
    auto with_chrm = [&](const std::string& name, const std::vector<uint32_t>& values) {
        std::vector<unsigned char> body;
        for (uint32_t v : values)
            body.insert(body.end(), {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                     static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
        std::vector<unsigned char> bytes = read_all(gamma);
        const std::vector<unsigned char> c = chunk("cHRM", body);
        bytes.insert(bytes.begin() + 33, c.begin(), c.end());
        const std::string path = (tmp / name).string();
        vgtest::writeFile(path, bytes);
        return path;
    };
    // cHRM stores each coordinate times 100000, so 31270 reads back as 0.3127 and 70800 as 0.708;
    // the eight values are the white, red, green and blue x,y pairs, in bt2020's order below.
    const std::string wide = with_chrm("wide.png", {31270, 32900, 70800, 29200, 17000, 79700, 13100, 4600});
    const std::string zero = with_chrm("zero.png", std::vector<uint32_t>(8, 0));
    // identify's gamma is written without a newline, so the file holds just 0.6; grep -q makes the
    // shell status tell whether ImageMagick reads the inserted red primary.
    const std::string magick = "identify -format '%[gamma]' '" + wide + "' > '" + (tmp / "g.txt").string() +
                               "' && identify -verbose '" + wide + "' | grep -q 'red primary: (0.708,0.292)'";
    ASSERT_TRUE(run(magick));
    EXPECT_EQ(read_all((tmp / "g.txt").string()), (std::vector<unsigned char>{'0', '.', '6'}));

    const double srgb[8] = {0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
    const double bt2020[8] = {0.3127, 0.329, 0.708, 0.292, 0.17, 0.797, 0.131, 0.046};
    // Each case names a file, the eight chromaticities expected or nullptr where none may be
    // reported, and the expected gamma; the zero cHRM case expects gamma 0 as well.
    const struct {
        const std::string& path;
        const double* chromaticities;
        double gamma;
    } cases[] = {{both, srgb, 0.6}, {gamma, nullptr, 0.6}, {grey, nullptr, 0.6}, {wide, bt2020, 0.6}, {zero, nullptr, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path);
        dxPNG png;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(png.read_png(*vgtest::file_stream(k.path))) << png.message();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_DOUBLE_EQ(png.file_gamma(), k.gamma);
        EXPECT_FALSE(png.is_srgb());
        ASSERT_EQ(png.chromaticities() != nullptr, k.chromaticities != nullptr);
        for (int i = 0; k.chromaticities && i < 8; ++i)
            EXPECT_DOUBLE_EQ(png.chromaticities()[i], k.chromaticities[i]) << i;
    }
    // A stripped copy has no gAMA or cHRM, and the reader must report gamma 0 and no
    // chromaticities for it.
    const std::string stripped = (tmp / "stripped.png").string();
    ASSERT_TRUE(run("convert '" + base + "' -strip '" + stripped + "'"));
    dxPNG none;
    ASSERT_TRUE(none.read_png(*vgtest::file_stream(stripped)));
    EXPECT_EQ(none.file_gamma(), 0);
    EXPECT_EQ(none.chromaticities(), nullptr);
}

TEST(Png, DamagedFilesAreRefusedQuietly)
{
    vgtest::TempDir tmp;
    const std::string good = (tmp / "good.png").string();
    ASSERT_TRUE(run("convert -size 40x30 -seed 3 plasma: '" + good + "'"));
    const std::vector<unsigned char> whole = read_all(good);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> crc = whole;
    // Byte 30 lies in the header chunk's stored CRC (bytes 29 to 32), so flipping it leaves the
    // header data intact but makes its check fail.
    crc[30] ^= 0xFF; // inside the header chunk: its CRC no longer holds
    const Case cases[] = {
        {"signature only", std::vector<unsigned char>(whole.begin(), whole.begin() + 8)},
        {"cut in the image data", std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))},
        {"header CRC wrong", crc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (tmp / "bad.png").string();
        vgtest::writeFile(path, c.bytes);
        dxPNG png;
        // A refusal must print nothing, leave a non-empty message and no image, so callers learn
        // the cause only from message().
        testing::internal::CaptureStderr();
        EXPECT_FALSE(png.read_png(*vgtest::file_stream(path)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(png.message().empty());
        EXPECT_TRUE(png.get_image().isNull());
    }
}

// The reader decodes the file the stream opened, from its first byte, and leaves the stream's
// position alone: another program replacing the file on disk after the open changes nothing.
TEST(Png, ReadsTheFileTheStreamOpenedFromItsStart)
{
    vgtest::TempDir tmp;
    const std::string dir = std::string(VERIGLOW_SOURCE_DIR) + "/tests/image/corpus/png_file/";
    const std::string path = (tmp / "image.png").string(), next = (tmp / "next.png").string();
    // The two corpus files differ in colour type and depth, so decoding the wrong one would show
    // in the bitmap size and the ICC profile.
    vgtest::writeFile(path, read_all(dir + "seed-rgb8-iccp.png"));
    vgtest::writeFile(next, read_all(dir + "seed-gray16.png"));
    auto s = vgtest::file_stream(path);
    ASSERT_TRUE(s);
    // rename replaces path on disk after the stream opened it; on POSIX the open stream still
    // reads the first file, which the reader must decode.
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
    // The stream is moved to position 3 before the read; the reader must still start at byte 0 and
    // leave position 3 in place afterwards.
    s->setPos(3, true);
    dxPNG reader, expected;
    ASSERT_TRUE(reader.read_png(*s)) << reader.message();
    EXPECT_EQ(s->getPos(), 3);
    ASSERT_TRUE(expected.read_png(*vgtest::file_stream(dir + "seed-rgb8-iccp.png")));
    const GenericImage& got = *reader.get_image();
    ASSERT_EQ(got.get_bitmap_size(), expected.get_image()->get_bitmap_size());
    EXPECT_EQ(0, std::memcmp(got.get_bitmap(), expected.get_image()->get_bitmap(), got.get_bitmap_size()));
    EXPECT_FALSE(reader.icc_profile().empty());
    EXPECT_EQ(reader.icc_profile(), expected.icc_profile());
}
