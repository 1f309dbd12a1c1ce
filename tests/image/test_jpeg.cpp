/*
 * Checks the JPEG reader against djpeg, the libjpeg command-line decoder, run on a small corpus.
 * Each test decodes a file with read_jpeg, which builds a fresh dxJPEG and keeps it next to the
 * decoded image, then compares the bitmap and its format with djpeg's PGM or PPM output. Helpers
 * build test files by splicing APP2 segments, including ICC_PROFILE chunks, right after the corpus
 * file's SOI marker, and write them to a temporary directory. Those files exercise profile
 * assembly and damaged-marker handling. Other tests cover the stream position, stderr silence, the
 * static colour-mode mapping and the lifetime of the id-checker registry shared by readers.
 */
#include "image/jpeg/jpeg.h"

#include "../support/temp_dir.h"
#include "tiff_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace vemora;

namespace {

using Bytes = std::vector<unsigned char>;

// Builds the path from the VERIGLOW_SOURCE_DIR macro, so the corpus is found whatever the working
// directory.
std::string corpus(const std::string& name)
{
    return std::string(VERIGLOW_SOURCE_DIR) + "/tests/image/jpeg/" + name;
}

// A path that cannot be opened gives an empty vector, since the two stream iterators then compare
// equal at once.
Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& b)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Reference image as djpeg writes it: rows packed with channels interleaved, 1 channel for P5 and
// 3 for anything else.
struct Pnm {
    int width = 0, height = 0, channels = 0;
    Bytes pixels;
};

// djpeg's own decoding, as PGM or PPM.
bool djpeg(const std::string& jpeg, const std::string& out, Pnm* p)
{
    // Both paths are single-quoted and djpeg's stderr is discarded; -pnm makes djpeg write PGM for
    // grey output and PPM otherwise.
    const std::string cmd = "djpeg -pnm -outfile '" + out + "' '" + jpeg + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return false;
    Bytes b = read_file(out);
    // The header (magic, width, height, maxval) is parsed from at most the first 64 bytes, enough
    // for the corpus sizes.
    std::string head(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 64));
    std::istringstream is(head);
    std::string magic;
    int maxval = 0;
    is >> magic >> p->width >> p->height >> maxval;
    p->channels = magic == "P5" ? 1 : 3;
    // tellg stands right after maxval, and the one whitespace byte ending the header is skipped.
    // For example, "P6\n45 37\n255\n" leaves tellg at 12, so pixels start at 13.
    const std::size_t start = static_cast<std::size_t>(is.tellg()) + 1;
    p->pixels.assign(b.begin() + static_cast<long>(start), b.end());
    // Only 8-bit output whose pixel block is exactly width × height × channels bytes counts as a
    // usable reference.
    return maxval == 255 && p->pixels.size() == static_cast<std::size_t>(p->width) * p->height * p->channels;
}

// The reader is kept alongside the image so tests can still ask it for the profile, the chunks and
// its message after the read.
struct Read {
    bool ok = false;
    PointerHolder<GenericImage> image;
    std::unique_ptr<dxJPEG> reader;
};

Read read_jpeg(const std::string& path, const DecodeOptions& options = {})
{
    Read r;
    // The reader exists before the stream is opened, so even a file that cannot be opened leaves a
    // reader the test can inspect.
    r.reader = std::make_unique<dxJPEG>();
    auto s = vgtest::file_stream(path);
    if (!s)
        return r;
    // Passing the ICC marker list makes the reader collect APP2 segments for get_icc_profile. The
    // image is fetched only on success; otherwise r.image stays default-constructed.
    r.ok = r.reader->read_jpeg(dxJPEG::get_icc_profile_marker(), *s, options);
    if (r.ok)
        r.image = r.reader->get_image();
    return r;
}

// The big-endian length counts its own two bytes but not the FF E2 marker, so a 2-byte payload
// gives length 4.
Bytes app2(const Bytes& payload)
{
    Bytes seg = {0xFF, 0xE2, static_cast<unsigned char>((payload.size() + 2) >> 8),
                 static_cast<unsigned char>(payload.size() + 2)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    return seg;
}

// ICC_PROFILE chunk layout: the NUL-terminated identifier, the 1-based sequence number, the total
// chunk count, then this chunk's slice of the profile.
Bytes icc_segment(unsigned char seq, unsigned char count, const Bytes& data)
{
    Bytes p = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, seq, count};
    p.insert(p.end(), data.begin(), data.end());
    return app2(p);
}

// The corpus file with segments inserted right after SOI.
Bytes with_segments(const std::vector<Bytes>& segments)
{
    // Keeps the two SOI bytes, inserts the segments, then appends the rest unchanged, so the image
    // itself still decodes.
    Bytes b = read_file(corpus("ycbcr.jpg"));
    Bytes out(b.begin(), b.begin() + 2);
    for (const Bytes& s : segments)
        out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), b.begin() + 2, b.end());
    return out;
}

} // namespace

TEST(Jpeg, DecodesLikeDjpeg)
{
    vgtest::TempDir tmp;
    struct Case {
        const char* name;
        int channels;
        int mode;
    };
    // Grey files must come out one byte per pixel in modeGray. YCbCr files, baseline or
    // progressive, must come out as packed RGB. The -icc files check that an embedded profile
    // leaves the samples as djpeg gives them.
    const Case cases[] = {{"gray.jpg", 1, BitmapFormat::modeGray},
                          {"gray-cjpeg.jpg", 1, BitmapFormat::modeGray},
                          {"gray-icc.jpg", 1, BitmapFormat::modeGray},
                          {"ycbcr.jpg", 3, BitmapFormat::modeRGB},
                          {"ycbcr-progressive.jpg", 3, BitmapFormat::modeRGB},
                          {"ycbcr-icc.jpg", 3, BitmapFormat::modeRGB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pnm ref;
        // Every case writes djpeg's output to the same temporary file, overwritten each time.
        ASSERT_TRUE(djpeg(corpus(c.name), (tmp.path() / "out.pnm").string(), &ref));
        Read r = read_jpeg(corpus(c.name));
        ASSERT_TRUE(r.ok);
        const BitmapFormat& f = r.image->format;
        EXPECT_EQ(f.width, ref.width);
        EXPECT_EQ(f.height, ref.height);
        EXPECT_EQ(f.channel_count, c.channels);
        EXPECT_EQ(f.bytes_per_pixel, c.channels);
        EXPECT_EQ(f.bytes_per_channel, 1);
        EXPECT_EQ(f.row_bytes, f.width * c.channels);
        EXPECT_EQ(f.color_mode, c.mode);
        ASSERT_EQ(r.image->bitmap_size, ref.pixels.size());
        // A byte-for-byte match means the reader's colour conversion must be libjpeg's own, with
        // nothing applied on top.
        EXPECT_TRUE(std::equal(ref.pixels.begin(), ref.pixels.end(), r.image->get_bitmap()));
    }
}

// Padded decoding: RGB gets a fourth byte of 255 from libjpeg itself, the samples those djpeg
// writes; grey is left as it is.
TEST(Jpeg, PaddedRgbDecodesLikeDjpeg)
{
    vgtest::TempDir tmp;
    DecodeOptions padded;
    padded.rgb8_padded = true;
    for (const char* name : {"ycbcr.jpg", "ycbcr-progressive.jpg", "ycbcr-icc.jpg", "gray.jpg"}) {
        SCOPED_TRACE(name);
        Pnm ref;
        ASSERT_TRUE(djpeg(corpus(name), (tmp.path() / "out.pnm").string(), &ref));
        Read r = read_jpeg(corpus(name), padded);
        ASSERT_TRUE(r.ok);
        const BitmapFormat& f = r.image->format;
        // The reference's channel count decides the expected layout: 3-channel output gains a
        // fourth byte, grey stays one byte per pixel.
        const bool rgb = ref.channels == 3;
        EXPECT_EQ(f.channel_count, ref.channels);
        EXPECT_EQ(f.bytes_per_pixel, rgb ? 4 : 1);
        EXPECT_EQ(f.row_bytes, f.width * f.bytes_per_pixel);
        EXPECT_EQ(f.color_mode, rgb ? BitmapFormat::modeRGB : BitmapFormat::modeGray);
        Bytes want;
        // Builds the padded expectation from djpeg's packed samples; for example, the pixel 10 20
        // 30 becomes 10 20 30 255.
        for (std::size_t i = 0; i < ref.pixels.size(); i += ref.channels) {
            want.insert(want.end(), ref.pixels.begin() + static_cast<long>(i),
                        ref.pixels.begin() + static_cast<long>(i) + ref.channels);
            if (rgb)
                want.push_back(255);
        }
        ASSERT_EQ(r.image->bitmap_size, want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), r.image->get_bitmap()));
    }
}

TEST(Jpeg, AdobeCmykIsStoredInverted)
{
    // djpeg writes CMYK as RGB: r = c·k / 255 rounded, with the file's (Adobe, inverted) values.
    vgtest::TempDir tmp;
    Pnm ref;
    ASSERT_TRUE(djpeg(corpus("cmyk-adobe.jpg"), (tmp.path() / "out.ppm").string(), &ref));
    Read r = read_jpeg(corpus("cmyk-adobe.jpg"));
    ASSERT_TRUE(r.ok);
    const BitmapFormat& f = r.image->format;
    EXPECT_EQ(f.channel_count, 4);
    EXPECT_EQ(f.color_mode, BitmapFormat::modeCMYK);
    // djpeg gives three bytes per pixel here while the reader keeps four CMYK channels, so only
    // the pixel counts can be compared directly.
    ASSERT_EQ(static_cast<std::size_t>(f.width) * f.height * 3, ref.pixels.size());
    // The reader's bytes are the complements of the file's values, so they are inverted back
    // before applying djpeg's formula. Example: stored c = 55 and k = 5 give 200 and 250, and want
    // = round(200 × 250 / 255) = round(196.08) = 196.
    for (std::size_t p = 0; p < static_cast<std::size_t>(f.width) * f.height; ++p) {
        const unsigned char* px = r.image->get_bitmap() + 4 * p;
        const double k = 255 - px[3];
        for (int ch = 0; ch < 3; ++ch) {
            const double decoded = 255 - px[ch];
            const int want = static_cast<int>(decoded * k / 255.0 + 0.5);
            ASSERT_EQ(ref.pixels[3 * p + ch], want) << p;
        }
    }
}

TEST(Jpeg, EmbeddedProfile)
{
    Read r = read_jpeg(corpus("ycbcr-icc.jpg"));
    ASSERT_TRUE(r.ok);
    Bytes profile;
    ASSERT_TRUE(r.reader->get_icc_profile(profile));
    // The corpus file embeds the sRGB profile at this system path, so the test needs that file
    // installed.
    EXPECT_EQ(profile, read_file("/usr/share/color/icc/colord/sRGB.icc"));
    Bytes again;
    // The profile can be fetched once; a second call on the same reader reports none.
    EXPECT_FALSE(r.reader->get_icc_profile(again));
    Read none = read_jpeg(corpus("ycbcr.jpg"));
    ASSERT_TRUE(none.ok);
    Bytes nothing;
    // A file with no ICC chunk reports no profile.
    EXPECT_FALSE(none.reader->get_icc_profile(nothing));
}

TEST(Jpeg, ProfileSegments)
{
    vgtest::TempDir tmp;
    const std::string path = (tmp.path() / "t.jpg").string();
    const Bytes a = {1, 2, 3}, b = {4, 5};
    struct Case {
        const char* name;
        std::vector<Bytes> segments;
        bool found;
        Bytes profile;
    };
    // Chunks are joined in sequence-number order, whatever order they appear in and with other
    // APP2 segments between them. A count of 0 is taken as a single chunk. A missing chunk, or a
    // chunk carrying no data, leaves no profile at all.
    const std::vector<Case> cases = {
        {"out of order", {icc_segment(2, 2, b), icc_segment(1, 2, a)}, true, {1, 2, 3, 4, 5}},
        {"in order with another APP2 between", {icc_segment(1, 2, a), app2({'X', 'Y'}), icc_segment(2, 2, b)},
         true, {1, 2, 3, 4, 5}},
        {"count 0 is one segment", {icc_segment(1, 0, a)}, true, a},
        {"only the second of two", {icc_segment(2, 2, b)}, false, {}},
        {"the second missing", {icc_segment(1, 2, a)}, false, {}},
        {"header-only segment ignored", {icc_segment(1, 1, {})}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, with_segments(c.segments));
        Read r = read_jpeg(path);
        ASSERT_TRUE(r.ok);
        Bytes got;
        EXPECT_EQ(r.reader->get_icc_profile(got), c.found);
        // Assembly removes the one or two ICC chunks from get_chunks. The case with another APP2
        // between keeps 3 − 2 = 1 segment; the others keep 0.
        if (c.found) {
            EXPECT_EQ(got, c.profile);
            // The unused APP2 segment stays.
            EXPECT_EQ(r.reader->get_chunks().size(), c.segments.size() - (c.segments.size() == 1 ? 1 : 2));
        }
    }
}

TEST(Jpeg, DamagedFiles)
{
    vgtest::TempDir tmp;
    const std::string path = (tmp.path() / "t.jpg").string();
    const Bytes whole = read_file(corpus("ycbcr.jpg"));
    std::size_t sos = 0;
    // Finds the first SOS marker (FF DA) so the file can be cut just before the scan or just
    // inside it.
    for (std::size_t i = 0; i + 1 < whole.size(); ++i)
        if (whole[i] == 0xFF && whole[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    ASSERT_GT(sos, 0u);
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
    };
    // A cut 10 bytes before SOS ends inside the headers and fails. A cut 40 bytes past it leaves a
    // partial scan that still yields an image. APP2 lengths of 1 and 0xFFFF are refused, and a
    // TIFF header is not a JPEG.
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"SOI only", {0xFF, 0xD8}, false},
        {"ends before the first scan", Bytes(whole.begin(), whole.begin() + static_cast<long>(sos) - 10), false},
        {"ends inside the scan", Bytes(whole.begin(), whole.begin() + static_cast<long>(sos) + 40), true},
        {"marker length below 2", with_segments({{0xFF, 0xE2, 0x00, 0x01}}), false},
        {"marker swallowing the rest of the file", with_segments({{0xFF, 0xE2, 0xFF, 0xFF, 'I', 'C', 'C'}}), false},
        {"not a JPEG", {'I', 'I', 42, 0, 8, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.bytes);
        // libjpeg's messages must go to the reader's message(), not to stderr, on success and on
        // failure alike.
        testing::internal::CaptureStderr();
        Read r = read_jpeg(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "libjpeg's words are kept, not printed";
        EXPECT_EQ(r.ok, c.ok);
        if (!c.ok) {
            EXPECT_TRUE(r.reader->get_image().isNull());
            // A file that does not open at all never reaches libjpeg.
            if (!c.bytes.empty())
                EXPECT_FALSE(r.reader->message().empty());
        } else {
            // A scan cut short still yields an image, with libjpeg's "Premature end" warning kept
            // in message().
            EXPECT_FALSE(r.reader->get_image().isNull());
            EXPECT_NE(r.reader->message().find("Premature end"), std::string::npos) << r.reader->message();
        }
        // The reader is destroyed normally here, on the failure path too.
    }
}

TEST(Jpeg, StreamWithoutFile)
{
    auto mem = vgtest::memory_stream(read_file(corpus("gray.jpg")));
    dxJPEG reader;
    // read_jpeg needs a stream opened on a file, so a valid JPEG held only in memory is refused.
    EXPECT_FALSE(reader.read_jpeg(dxJPEG::get_icc_profile_marker(), *mem));
}

TEST(Jpeg, IsJpeg)
{
    auto tif = vgtest::memory_stream({'M', 'M', 0, 42, 0, 0, 0, 8});
    // The position is set to 3 first: is_jpeg must judge from the stream's start and put the
    // position back, whether the answer is yes or no.
    tif->setPos(3, true);
    EXPECT_FALSE(dxJPEG::is_jpeg(*tif));
    EXPECT_EQ(tif->getPos(), 3);
    auto jpg = vgtest::memory_stream(read_file(corpus("gray.jpg")));
    jpg->setPos(7, true);
    EXPECT_TRUE(dxJPEG::is_jpeg(*jpg));
    EXPECT_EQ(jpg->getPos(), 7);
    auto empty = vgtest::memory_stream({});
    // An empty stream is not a JPEG.
    EXPECT_FALSE(dxJPEG::is_jpeg(*empty));
}

TEST(Jpeg, ColourSpaceCodes)
{
    EXPECT_EQ(dxJPEG::get_pixel_color_by_jpeg_color(1), BitmapFormat::modeGray);
    EXPECT_EQ(dxJPEG::get_pixel_color_by_jpeg_color(2), BitmapFormat::modeRGB);
    EXPECT_EQ(dxJPEG::get_pixel_color_by_jpeg_color(4), BitmapFormat::modeCMYK);
    EXPECT_EQ(dxJPEG::get_pixel_color_by_jpeg_color(3), BitmapFormat::modeUndefined);
    // The marker list names only APP2 (0xE2), the segment the ICC_PROFILE chunks above are written
    // into.
    EXPECT_EQ(dxJPEG::get_icc_profile_marker(), std::vector<uint32_t>{0xE2});
}

TEST(Jpeg, RegistryLivesWhileReadersDo)
{
    // The checker is registered with the first reader and stays until the last one is destroyed,
    // so resetting one of two keeps it.
    EXPECT_FALSE(dxJPEG::has_id_checker());
    {
        Read a = read_jpeg(corpus("gray.jpg"));
        Read b = read_jpeg(corpus("ycbcr.jpg"));
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_TRUE(dxJPEG::has_id_checker());
        a.reader.reset();
        EXPECT_TRUE(dxJPEG::has_id_checker());
    }
    // Both readers are destroyed at the end of the inner scope, and with them the checker.
    EXPECT_FALSE(dxJPEG::has_id_checker());
}

// The reader decodes the file the stream opened, from its first byte, and leaves the stream's
// position alone: another program replacing the file on disk after the open changes nothing.
TEST(Jpeg, ReadsTheFileTheStreamOpenedFromItsStart)
{
    vgtest::TempDir tmp;
    const std::string path = (tmp / "image.jpg").string(), next = (tmp / "next.jpg").string();
    write_file(path, read_file(corpus("ycbcr-icc.jpg")));
    write_file(next, read_file(corpus("gray.jpg")));
    auto s = vgtest::file_stream(path);
    ASSERT_TRUE(s);
    // Replaces the path with the grey file after the stream has opened it; the decode must still
    // see the colour file with its profile.
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
    // A non-zero position checks that decoding starts at byte 0 and leaves the position at 5.
    s->setPos(5, true);
    dxJPEG reader;
    ASSERT_TRUE(reader.read_jpeg(dxJPEG::get_icc_profile_marker(), *s)) << reader.message();
    EXPECT_EQ(s->getPos(), 5);
    Read expected = read_jpeg(corpus("ycbcr-icc.jpg"));
    ASSERT_TRUE(expected.ok);
    const GenericImage& got = *reader.get_image();
    ASSERT_EQ(got.get_bitmap_size(), expected.image->get_bitmap_size());
    // The bitmap must match a fresh decode of the original file, which shows the grey replacement
    // was never read.
    EXPECT_EQ(0, std::memcmp(got.get_bitmap(), expected.image->get_bitmap(), got.get_bitmap_size()));
    Bytes profile, expectedProfile;
    EXPECT_TRUE(reader.get_icc_profile(profile));
    EXPECT_TRUE(expected.reader->get_icc_profile(expectedProfile));
    EXPECT_EQ(profile, expectedProfile);
}
