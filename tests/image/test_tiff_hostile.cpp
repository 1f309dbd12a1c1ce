// Structures no sound writer makes: each must end in a clear failure (or status), never a
// crash, a hang or a read outside the file.
#include "image/tiff/codecs.h"
#include "image/tiff/tiff.h"

#include "lzw_codes.h"
#include "tiff_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

extern "C" {
#include <jpeglib.h>
}

using namespace vemora;
using vgtest::Tag;
using vgtest::TiffBuilder;

namespace {

enum class Outcome { readFails, loadFails, loads };

struct Result {
    Outcome outcome = Outcome::readFails;
    long error = 0;
    std::vector<dxTIFF::IFD_struct> ifds;
    GenericImage image;
};

Result run(const std::vector<unsigned char>& bytes)
{
    Result r;
    auto s = vgtest::memory_stream(bytes);
    dxTIFF tiff;
    try {
        tiff.Read(*s);
    } catch (const ExceptionDebuggErrorID& e) {
        r.error = e.getId();
        return r;
    }
    for (std::size_t i = 0; i < tiff.GetIFDCount(); ++i)
        r.ifds.push_back(tiff.GetIFD(i));
    try {
        tiff.load_image(&r.image, 0);
        r.outcome = Outcome::loads;
    } catch (const ExceptionDebuggErrorID& e) {
        r.error = e.getId();
        r.outcome = Outcome::loadFails;
    }
    return r;
}

std::vector<unsigned char> rgb_pixels(uint32_t w, uint32_t h)
{
    std::vector<unsigned char> p(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<unsigned char>(i * 13 + 5);
    return p;
}

// A 4 × 3 RGB image with one uncompressed strip, the tags passed through `edit` first.
template <class Edit>
std::vector<unsigned char> rgb_file(Edit edit)
{
    TiffBuilder b;
    const auto px = rgb_pixels(4, 3);
    const uint32_t strip = b.add(px);
    std::vector<Tag> tags = vgtest::strip_image_tags(4, 3, 3, 2, strip, static_cast<uint32_t>(px.size()));
    edit(b, tags);
    b.ifd(tags);
    return b.b;
}

void set_tag(std::vector<Tag>& tags, Tag t)
{
    for (Tag& x : tags)
        if (x.tag == t.tag) {
            x = t;
            return;
        }
    tags.push_back(t);
}

void drop_tag(std::vector<Tag>& tags, uint16_t tag)
{
    tags.erase(std::remove_if(tags.begin(), tags.end(), [&](const Tag& t) { return t.tag == tag; }), tags.end());
}

} // namespace

TEST(TiffHostile, PlainFileLoads)
{
    Result r = run(rgb_file([](TiffBuilder&, std::vector<Tag>&) {}));
    ASSERT_EQ(r.outcome, Outcome::loads);
    const auto px = rgb_pixels(4, 3);
    ASSERT_EQ(r.image.bitmap_size, px.size());
    EXPECT_EQ(0, std::memcmp(r.image.get_bitmap(), px.data(), px.size()));
}

TEST(TiffHostile, HeaderFailures)
{
    const std::vector<std::vector<unsigned char>> files = {
        {},
        {'I', 'I'},
        {'X', 'X', 42, 0, 8, 0, 0, 0},
        {'I', 'I', 43, 0, 8, 0, 0, 0},
        {'I', 'I', 42, 0, 0, 0, 0, 0},     // no first IFD
        {'I', 'I', 42, 0, 0xF0, 0, 0, 0},  // first IFD beyond the end
        {'M', 'M', 0, 42, 0, 0, 0, 8, 0},  // IFD cut inside its entry count
        {'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0}, // five entries announced, none there
    };
    for (const auto& f : files) {
        Result r = run(f);
        EXPECT_EQ(r.outcome, Outcome::readFails);
        EXPECT_EQ(r.error, -1503);
    }
}

TEST(TiffHostile, IFDChainThatLoopsEnds)
{
    TiffBuilder b;
    const auto px = rgb_pixels(4, 3);
    const uint32_t strip = b.add(px);
    const uint32_t a = b.ifd(vgtest::strip_image_tags(4, 3, 3, 2, strip, 36));
    const uint32_t c = b.ifd(vgtest::strip_image_tags(4, 3, 3, 2, strip, 36), a);
    b.set_next(a, c); // a -> c -> a
    Result r = run(b.b);
    EXPECT_EQ(r.outcome, Outcome::loads);
    EXPECT_EQ(r.ifds.size(), 2u);
    // An IFD naming itself as the next one.
    TiffBuilder self;
    const uint32_t s2 = self.add(px);
    const uint32_t only = self.ifd(vgtest::strip_image_tags(4, 3, 3, 2, s2, 36));
    self.set_next(only, only);
    EXPECT_EQ(run(self.b).ifds.size(), 1u);
}

TEST(TiffHostile, NextIFDBeyondTheFileFailsRead)
{
    Result r = run(rgb_file([](TiffBuilder&, std::vector<Tag>&) {}));
    ASSERT_EQ(r.outcome, Outcome::loads);
    auto bytes = rgb_file([](TiffBuilder&, std::vector<Tag>&) {});
    // The next-IFD field is the file's last four bytes.
    TiffBuilder patch;
    patch.b = bytes;
    patch.patch32(bytes.size() - 4, 0x7FFFFFF0);
    EXPECT_EQ(run(patch.b).error, -1503);
}

TEST(TiffHostile, ValuesOutsideTheFile)
{
    struct Case {
        const char* name;
        Tag tag;
    };
    const Case cases[] = {
        {"strip offsets far away", {273, 4, 3, 0xFFFFFF00u}},
        {"count that overflows 32 bits", {273, 4, 0x40000001u, 16}},
        {"huge count inline", {279, 4, 0xFFFFFFFFu, 36}},
        {"bits per sample beyond the end", {258, 3, 3, 0x7FFFFFFFu}},
        {"dot range count overflow", {336, 3, 0x80000001u, 8}},
        {"rational beyond the end", {282, 5, 1, 0x7FFFFFF0u}},
    };
    for (const Case& c : cases) {
        Result r = run(rgb_file([&](TiffBuilder&, std::vector<Tag>& t) { set_tag(t, c.tag); }));
        EXPECT_EQ(r.outcome, Outcome::readFails) << c.name;
        EXPECT_EQ(r.error, -1503) << c.name;
    }
}

TEST(TiffHostile, StripsThatDoNotHoldTheirRows)
{
    struct Case {
        const char* name;
        Tag tag;
    };
    const Case cases[] = {
        {"strip offset beyond the file", {273, 4, 1, 100000}},
        {"zero rows per strip", {278, 4, 1, 0}},
        {"too few strips for the rows", {278, 4, 1, 1}},
    };
    for (const Case& c : cases) {
        Result r = run(rgb_file([&](TiffBuilder&, std::vector<Tag>& t) { set_tag(t, c.tag); }));
        EXPECT_EQ(r.outcome, Outcome::loadFails) << c.name;
        EXPECT_EQ(r.error, -1509) << c.name;
    }
    // A single uncompressed strip whose byte count is short of its rows, past the end of the file
    // or 0 is taken from the rows, as libtiff takes it ("Bogus StripByteCounts"): the rows are
    // read where they lie in the file, and refused where the file ends before them (1000 rows).
    const Case counts[] = {
        {"strip shorter than its rows", {279, 4, 1, 35}},
        {"strip ends beyond the file", {279, 4, 1, 100000}},
        {"strip reaching past 4 GB", {279, 4, 1, 0xFFFFFFFFu}},
        {"strip of no bytes", {279, 4, 1, 0}},
    };
    const auto px = rgb_pixels(4, 3);
    for (const Case& c : counts) {
        Result r = run(rgb_file([&](TiffBuilder&, std::vector<Tag>& t) { set_tag(t, c.tag); }));
        ASSERT_EQ(r.outcome, Outcome::loads) << c.name;
        ASSERT_EQ(r.image.bitmap_size, px.size()) << c.name;
        EXPECT_EQ(0, std::memcmp(r.image.get_bitmap(), px.data(), px.size())) << c.name;
        Result tall = run(rgb_file([&](TiffBuilder&, std::vector<Tag>& t) {
            set_tag(t, c.tag);
            set_tag(t, {257, 4, 1, 1000});
            set_tag(t, {278, 4, 1, 1000});
        }));
        EXPECT_EQ(tall.outcome, Outcome::loadFails) << c.name << ", 1000 rows";
        EXPECT_EQ(tall.error, -1509) << c.name << ", 1000 rows";
    }
}

TEST(TiffHostile, ImageLargerThanTheMachineIsRefusedBeforeAllocating)
{
    // 65535 × 65535 × 3 × 2 bytes is 24 GB, 2^32 - 1 square is beyond any machine; both are
    // refused from their tags alone (the sanitizer build would abort on such an allocation).
    for (uint32_t side : {0xFFFFu, 0xFFFFFFFFu}) {
        for (uint16_t bits : {8, 16}) {
            if (static_cast<unsigned long long>(side) * side * 3 * (bits / 8) <= dxTIFF::max_image_bytes())
                continue;
            // One strip for all rows, so nothing but the size stands in the way.
            Result r = run(rgb_file([&](TiffBuilder&, std::vector<Tag>& t) {
                set_tag(t, {256, 4, 1, side});
                set_tag(t, {257, 4, 1, side});
                set_tag(t, {258, 3, 1, bits});
                set_tag(t, {278, 4, 1, 0xFFFFFFFFu});
                set_tag(t, {279, 4, 1, 0xFFFFFFFFu});
            }));
            EXPECT_EQ(r.outcome, Outcome::loadFails) << side;
            EXPECT_EQ(r.error, -1509);
        }
    }
    // A tiny LZW strip cannot stand for a large image: it is refused before the image is made.
    Result lzw = run(rgb_file([&](TiffBuilder&, std::vector<Tag>& t) {
        set_tag(t, {256, 4, 1, 20000});
        set_tag(t, {257, 4, 1, 20000});
        set_tag(t, {259, 3, 1, 5});
        set_tag(t, {278, 4, 1, 0xFFFFFFFFu});
    }));
    EXPECT_EQ(lzw.outcome, Outcome::loadFails);
    EXPECT_EQ(lzw.image.bitmap_size, 0u);
    // A row wider than the format's 32-bit fields.
    Result wide = run(rgb_file([&](TiffBuilder&, std::vector<Tag>& t) {
        set_tag(t, {256, 4, 1, 0x40000000u});
        set_tag(t, {257, 4, 1, 1});
    }));
    EXPECT_EQ(wide.outcome, Outcome::loadFails);
}

TEST(TiffHostile, LayoutsWithoutASampleModel)
{
    struct Case {
        const char* name;
        std::vector<Tag> set;
        std::vector<uint16_t> drop;
    };
    const std::vector<Case> cases = {
        {"no compression tag", {}, {259}},
        {"no samples per pixel", {}, {277}},
        {"no strips", {}, {273}},
        // Sample kinds that are not decoded (1, 2 and 4 bits are, and a missing BitsPerSample
        // is 1 bit).
        {"6-bit samples", {{258, 3, 1, 6}}, {}},
        {"signed samples", {{339, 3, 1, 2}}, {}},
        {"palette of 16-bit indices", {{258, 3, 1, 16}, {262, 3, 1, 3}, {277, 3, 1, 1}}, {}},
        {"fewer samples than RGB needs", {{277, 3, 1, 1}}, {}},
        {"planar configuration 3", {{284, 3, 1, 3}}, {}},
        {"floating-point samples", {{339, 3, 1, 3}}, {}},
        {"zero width", {{256, 4, 1, 0}}, {}},
    };
    for (const Case& c : cases) {
        Result r = run(rgb_file([&](TiffBuilder&, std::vector<Tag>& t) {
            for (const Tag& x : c.set)
                set_tag(t, x);
            for (uint16_t d : c.drop)
                drop_tag(t, d);
        }));
        EXPECT_EQ(r.outcome, Outcome::loadFails) << c.name;
        EXPECT_EQ(r.error, -1509) << c.name;
        if (c.name == std::string("no compression tag")) {
            ASSERT_FALSE(r.ifds.empty());
            EXPECT_EQ(r.ifds[0].compression, 0);
        }
    }
}

TEST(TiffHostile, StatusCodes)
{
    struct Case {
        const char* name;
        std::vector<Tag> set;
        int status;
    };
    const std::vector<Case> cases = {
        {"resolution unit 0", {{296, 3, 1, 0}}, 4},
        {"resolution unit 4", {{296, 3, 1, 4}}, 4},
        {"resolution unit 2", {{296, 3, 1, 2}}, 0},
        {"width as RATIONAL", {{256, 5, 1, 8}}, 6},
        {"strip offsets as BYTE", {{273, 1, 1, 8}}, 6},
        {"dot range as LONG", {{336, 4, 2, 0}}, 6},
        {"two rows-per-strip values for one strip", {{278, 3, 2, 0x00030003u}}, 7},
        {"compression 34712 (JPEG 2000)", {{259, 3, 1, 34712}}, 1},
        {"photometric LogL", {{262, 3, 1, 32844}}, 2},
        // The table of tags: each entry's type and count by its tag's rule.
        {"width of no values", {{256, 4, 0, 4}}, 6},
        {"strip offsets as LONG8 outside BigTIFF", {{273, 16, 1, 8}}, 6},
        {"compression of an unknown type beyond 31", {{259, 40000, 1, 1}}, 6},
        {"two subsampling values but three given", {{530, 3, 3, 0x00010001u}}, 6},
        {"x resolution as SHORT is skipped", {{282, 3, 1, 72}}, 0},
        {"profile position of any type is kept", {{34675, 4, 1, 8}}, 0},
    };
    for (const Case& c : cases) {
        Result r = run(rgb_file([&](TiffBuilder&, std::vector<Tag>& t) {
            for (const Tag& x : c.set)
                set_tag(t, x);
        }));
        ASSERT_FALSE(r.ifds.empty()) << c.name;
        EXPECT_EQ(r.ifds[0].status, c.status) << c.name;
        EXPECT_EQ(r.outcome, c.status ? Outcome::loadFails : Outcome::loads) << c.name;
    }
    // Uncompressed rows labelled Deflate or PackBits are a known compression whose data does not
    // decode to its rows.
    for (uint32_t compression : {8u, 32946u, 32773u}) {
        Result r = run(rgb_file([&](TiffBuilder&, std::vector<Tag>& t) { set_tag(t, {259, 3, 1, compression}); }));
        ASSERT_FALSE(r.ifds.empty()) << compression;
        EXPECT_EQ(r.ifds[0].status, 0) << compression;
        EXPECT_EQ(r.outcome, Outcome::loadFails) << compression;
    }
}

TEST(TiffHostile, TagsAfterABadResolutionUnitAreNotRead)
{
    Result r = run(rgb_file([](TiffBuilder&, std::vector<Tag>& t) {
        // Entries are read in file order; PlanarConfiguration follows ResolutionUnit.
        t.push_back({296, 3, 1, 0});
        t.push_back({284, 3, 1, 2});
    }));
    ASSERT_EQ(r.ifds.size(), 1u);
    EXPECT_EQ(r.ifds[0].status, 4);
    EXPECT_EQ(r.ifds[0].planar_config, 1);
}

TEST(TiffHostile, RowsPerStripStatusWithThreeStrips)
{
    TiffBuilder b;
    const auto px = rgb_pixels(4, 3);
    const uint32_t strip = b.add(px);
    const uint32_t offs = b.add32({strip, strip + 12, strip + 24});
    const uint32_t counts = b.add32({12, 12, 12});
    std::vector<Tag> t = vgtest::strip_image_tags(4, 3, 3, 2, 0, 0);
    set_tag(t, {273, 4, 3, offs});
    set_tag(t, {279, 4, 3, counts});
    set_tag(t, {278, 3, 2, 0x00010001u});
    b.ifd(t);
    Result r = run(b.b);
    ASSERT_EQ(r.ifds.size(), 1u);
    EXPECT_EQ(r.ifds[0].status, 7);
    // One value for all three strips is fine.
    set_tag(t, {278, 3, 1, 1});
    TiffBuilder ok;
    ok.add(px);
    ok.add32({strip, strip + 12, strip + 24});
    ok.add32({12, 12, 12});
    ok.ifd(t);
    Result good = run(ok.b);
    ASSERT_EQ(good.outcome, Outcome::loads);
    EXPECT_EQ(0, std::memcmp(good.image.get_bitmap(), px.data(), px.size()));
}

TEST(TiffHostile, LzwStrips)
{
    const auto px = rgb_pixels(4, 3);
    const auto lzw = vgtest::lzw_encode(px);
    auto file = [&](const std::vector<unsigned char>& data, uint32_t count) {
        TiffBuilder b;
        const uint32_t strip = b.add(data);
        b.ifd(vgtest::strip_image_tags(4, 3, 3, 2, strip, count, 5));
        return b.b;
    };
    Result good = run(file(lzw, static_cast<uint32_t>(lzw.size())));
    ASSERT_EQ(good.outcome, Outcome::loads);
    EXPECT_EQ(0, std::memcmp(good.image.get_bitmap(), px.data(), px.size()));
    // A strip that claims more bytes than the file holds.
    EXPECT_EQ(run(file(lzw, static_cast<uint32_t>(lzw.size()) + 1000)).error, -1509);
    // Too little data for the rows, a corrupt code, and too much data (cut at the rows).
    EXPECT_EQ(run(file(std::vector<unsigned char>(lzw.begin(), lzw.end() - 8), static_cast<uint32_t>(lzw.size()) - 8))
                  .error,
              -1509);
    EXPECT_EQ(run(file(vgtest::pack_codes({{256, 9}, {65, 9}, {300, 9}}), 4)).error, -1509);
    auto longer = px;
    longer.insert(longer.end(), 50, 7);
    const auto more = vgtest::lzw_encode(longer);
    Result cut = run(file(more, static_cast<uint32_t>(more.size())));
    ASSERT_EQ(cut.outcome, Outcome::loads);
    EXPECT_EQ(0, std::memcmp(cut.image.get_bitmap(), px.data(), px.size()));
}

TEST(TiffHostile, PlanarWithExtraStripsWritesInsideTheImage)
{
    // Four planes of strips for a three-sample image: the fourth is not a sample and is left.
    TiffBuilder b;
    std::vector<unsigned char> planes(4 * 12);
    for (std::size_t i = 0; i < planes.size(); ++i)
        planes[i] = static_cast<unsigned char>(i);
    const uint32_t strip = b.add(planes);
    const uint32_t offs = b.add32({strip, strip + 12, strip + 24, strip + 36});
    std::vector<Tag> t = vgtest::strip_image_tags(4, 3, 3, 2, 0, 12);
    set_tag(t, {273, 4, 4, offs});
    set_tag(t, {284, 3, 1, 2});
    b.ifd(t);
    Result r = run(b.b);
    ASSERT_EQ(r.outcome, Outcome::loads);
    for (int p = 0; p < 12; ++p)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(r.image.get_bitmap()[p * 3 + k], k * 12 + p);
}

TEST(TiffHostile, DegenerateDotRangeKeepsValues)
{
    for (uint32_t range : {0x00640064u, 0x00320064u /* high 50 below low 100 */}) {
        TiffBuilder b;
        std::vector<unsigned char> px(4 * 3 * 4);
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<unsigned char>(i * 5);
        const uint32_t strip = b.add(px);
        std::vector<Tag> t = vgtest::strip_image_tags(4, 3, 4, 5, strip, static_cast<uint32_t>(px.size()));
        // Two SHORT values inline: low in the first half of the field.
        set_tag(t, {336, 3, 2, range == 0x00640064u ? range : 0x00320064u});
        b.ifd(t);
        Result r = run(b.b);
        ASSERT_EQ(r.outcome, Outcome::loads);
        EXPECT_EQ(0, std::memcmp(r.image.get_bitmap(), px.data(), px.size()));
    }
}

TEST(TiffHostile, IsTIFF)
{
    auto tif = vgtest::memory_stream(rgb_file([](TiffBuilder&, std::vector<Tag>&) {}));
    tif->setPos(5, true);
    tif->setByteOrder(dxStream::bigEndian);
    EXPECT_TRUE(dxTIFF::IsTIFF(*tif));
    EXPECT_EQ(tif->getPos(), 5);
    EXPECT_EQ(tif->getByteOrder(), dxStream::bigEndian);
    auto jpeg = vgtest::memory_stream({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});
    jpeg->setPos(3, true);
    jpeg->setByteOrder(dxStream::littleEndian);
    EXPECT_FALSE(dxTIFF::IsTIFF(*jpeg));
    EXPECT_EQ(jpeg->getPos(), 3);
    EXPECT_EQ(jpeg->getByteOrder(), dxStream::littleEndian);
    auto empty = vgtest::memory_stream({});
    EXPECT_FALSE(dxTIFF::IsTIFF(*empty));
}

TEST(TiffHostile, ByteSwapAndPredictorHelpers)
{
    unsigned char b[5] = {1, 2, 3, 4, 9};
    dxTIFF::byteorder_to_host(b, 5, 2, dxTIFF::orderMM);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[4], 9); // a trailing part shorter than a sample is left alone
    unsigned char c[4] = {1, 2, 3, 4};
    dxTIFF::byteorder_to_host(c, 4, 4, dxTIFF::orderMM);
    EXPECT_EQ(c[0], 4);
    EXPECT_EQ(c[3], 1);
    unsigned char d[4] = {1, 2, 3, 4};
    dxTIFF::byteorder_to_host(d, 4, 2, dxTIFF::orderII);
    EXPECT_EQ(d[0], 1);
    // Two rows of 3 one-sample pixels, differences wrap modulo 256.
    unsigned char p[6] = {250, 10, 1, 5, 5, 5};
    dxTIFF::predict_accumulate(p, 3, 6, 1, 1);
    EXPECT_EQ(p[1], 4);
    EXPECT_EQ(p[2], 5);
    EXPECT_EQ(p[5], 15);
    uint16_t q[4] = {65535, 2, 1, 1}; // two 2-sample pixels
    dxTIFF::predict_accumulate(reinterpret_cast<unsigned char*>(q), 2, 8, 2, 2);
    EXPECT_EQ(q[2], 0);
    EXPECT_EQ(q[3], 3);
}

// The Deflate and PackBits strip codecs on streams no writer makes: each gives exactly the
// bytes asked for or fails, never writing past them.
TEST(TiffHostile, DeflateAndPackBitsStreams)
{
    namespace c = nsp_TiffCodecs;
    const std::vector<unsigned char> plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10, 10, 10, 10, 10};
    // zlib's own stream of the plain bytes (level 9), then broken ways.
    const std::vector<unsigned char> z = {120, 218, 99, 100, 98, 102, 97, 101, 99, 231,
                                          224, 228, 130, 0,  0,  3,   8,   0,  116};
    struct Case {
        const char* what;
        int compression;
        std::vector<unsigned char> src;
        std::size_t expected;
        bool ok;
    };
    std::vector<unsigned char> damaged = z;
    damaged[0] = 0x00; // no zlib header
    const Case cases[] = {
        {"deflate", c::kCompressionDeflate, z, plain.size(), true},
        {"deflate, fewer bytes wanted", c::kCompressionDeflate, z, 10, true},
        {"deflate, more bytes wanted than it holds", c::kCompressionDeflate, z, plain.size() + 1, false},
        {"deflate cut short", c::kCompressionDeflate, std::vector<unsigned char>(z.begin(), z.begin() + 9), 16, false},
        {"deflate damaged", c::kCompressionDeflate, damaged, plain.size(), false},
        {"deflate empty", c::kCompressionDeflate, {}, 4, false},
        {"packbits literal and run", c::kCompressionPackBits, {9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFB, 10}, 16, true},
        {"packbits no-op byte", c::kCompressionPackBits, {0x80, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFB, 10}, 16, true},
        {"packbits literal past the data", c::kCompressionPackBits, {20, 1, 2}, 16, false},
        {"packbits run without its byte", c::kCompressionPackBits, {9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFB}, 16, false},
        {"packbits run past the rows", c::kCompressionPackBits, {0x81, 7}, 16, false},
        {"packbits literal past the rows", c::kCompressionPackBits, {17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, 16, false},
        {"packbits short", c::kCompressionPackBits, {2, 1, 2, 3}, 16, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A guard byte after the rows shows any write past them.
        std::vector<unsigned char> out(k.expected + 1, 0xEE);
        const bool ok = k.compression == c::kCompressionPackBits
                            ? c::unpack_bits(out.data(), k.expected, k.src.data(), k.src.size())
                            : c::inflate_strip(out.data(), k.expected, k.src.data(), k.src.size());
        EXPECT_EQ(ok, k.ok);
        EXPECT_EQ(out.back(), 0xEE);
        if (ok) {
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(k.expected), plain.begin()));
        }
    }
    // What a strip can claim to expand to bounds the image before it is allocated.
    EXPECT_EQ(c::max_expansion(c::kCompressionPackBits, 2), 128u);
    EXPECT_GE(c::max_expansion(c::kCompressionDeflate, 1000), 1000u * 1032);
    EXPECT_EQ(c::max_expansion(c::kCompressionNone, 77), 77u);
    EXPECT_EQ(c::max_expansion(34712, 77), 0u) << "a compression without a codec (JPEG 2000)";
}

// PackBits streams of every run length, literal and repeated, long enough that the decoder
// moves runs in whole pieces: each decodes to its bytes exactly, never writing past them, and
// fails when cut short.
TEST(TiffHostile, PackBitsRunsOfEveryLength)
{
    std::mt19937 rng(5);
    for (int kind = 0; kind < 3; ++kind)
        for (const std::size_t size : {1u, 130u, 700u, 5000u}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(size) + " bytes");
            // The plain bytes and their PackBits stream: literals and runs of random lengths.
            std::vector<unsigned char> plain, packed;
            while (plain.size() < size) {
                const std::size_t left = size - plain.size();
                const std::size_t n = std::min<std::size_t>(left, 1 + rng() % 128);
                const bool repeat = n >= 2 && (kind == 1 || (kind == 2 && rng() % 2));
                if (repeat) {
                    const unsigned char v = static_cast<unsigned char>(rng());
                    packed.push_back(static_cast<unsigned char>(1 - static_cast<int>(n)));
                    packed.push_back(v);
                    plain.insert(plain.end(), n, v);
                } else {
                    packed.push_back(static_cast<unsigned char>(n - 1));
                    for (std::size_t k = 0; k < n; ++k) {
                        plain.push_back(static_cast<unsigned char>(rng()));
                        packed.push_back(plain.back());
                    }
                }
            }
            std::vector<unsigned char> out(size + 1, 0xEE);
            ASSERT_TRUE(nsp_TiffCodecs::unpack_bits(out.data(), size, packed.data(), packed.size()));
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
            EXPECT_EQ(out.back(), 0xEE);
            // Cut short, a stream fails and still writes nothing past the rows.
            std::fill(out.begin(), out.end(), 0xEE);
            EXPECT_FALSE(nsp_TiffCodecs::unpack_bits(out.data(), size, packed.data(), packed.size() - 1));
            EXPECT_EQ(out.back(), 0xEE);
        }
}

// JPEG chunks that are no JPEG, or do not have the rows and components the TIFF declares, fail;
// nothing is written past the rows asked for.
TEST(TiffHostile, JpegChunks)
{
    namespace c = nsp_TiffCodecs;
    const std::vector<unsigned char> garbage(64, 0x5A);
    std::vector<unsigned char> out(3 * 8 * 4 + 1, 0xEE);
    EXPECT_FALSE(c::decode_jpeg_chunk(out.data(), 24, 4, garbage.data(), garbage.size(), nullptr, 0, 2, 3));
    EXPECT_FALSE(c::decode_jpeg_chunk(out.data(), 24, 4, nullptr, 0, garbage.data(), garbage.size(), 2, 3));
    EXPECT_EQ(out.back(), 0xEE);
}

namespace {

enum class JpegForm { whole, withoutTables, tablesOnly, firstTablesOnly };

// A 16 x 8 RGB gradient through libjpeg at a quality: the whole stream, the stream without its
// tables (as TIFF strips hold it), the tables alone (as the JPEGTables tag holds them), or only
// the luminance tables (slot 0; the colour components use slot 1).
std::vector<unsigned char> libjpegStream(int quality, JpegForm form)
{
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = 16;
    c.image_height = 8;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (form == JpegForm::tablesOnly || form == JpegForm::firstTablesOnly) {
        if (form == JpegForm::firstTablesOnly)
            c.quant_tbl_ptrs[1] = nullptr, c.dc_huff_tbl_ptrs[1] = nullptr, c.ac_huff_tbl_ptrs[1] = nullptr;
        jpeg_write_tables(&c);
    } else {
        if (form == JpegForm::withoutTables)
            jpeg_suppress_tables(&c, TRUE);
        jpeg_start_compress(&c, form == JpegForm::whole ? TRUE : FALSE);
        unsigned char row[16 * 3];
        for (JDIMENSION y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                row[3 * x] = static_cast<unsigned char>(x * 16);
                row[3 * x + 1] = static_cast<unsigned char>(y * 32);
                row[3 * x + 2] = static_cast<unsigned char>(255 - x * 8 - y * 8);
            }
            JSAMPROW r = row;
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
    }
    std::vector<unsigned char> bytes(buffer, buffer + size);
    std::free(buffer);
    jpeg_destroy_compress(&c);
    return bytes;
}

struct JpegChunkCall {
    const std::vector<unsigned char>* data;
    const std::vector<unsigned char>* tables;
};

// Decodes the chunks in order on one new thread (whose decompressor starts empty): the pixels of
// each, empty where the chunk failed.
std::vector<std::vector<unsigned char>> decodeOnOneThread(const std::vector<JpegChunkCall>& calls)
{
    std::vector<std::vector<unsigned char>> results;
    std::thread([&]() {
        for (const JpegChunkCall& call : calls) {
            std::vector<unsigned char> out(16 * 3 * 8);
            const bool ok = nsp_TiffCodecs::decode_jpeg_chunk(
                out.data(), 16 * 3, 8, call.data->data(), call.data->size(),
                call.tables ? call.tables->data() : nullptr, call.tables ? call.tables->size() : 0, 6, 3);
            results.push_back(ok ? out : std::vector<unsigned char>());
        }
    }).join();
    return results;
}

} // namespace

// A chunk decodes alike whatever the same thread decoded before: a chunk without tables fails
// even after chunks that brought their own, and one leaning on JPEGTables gets those tables even
// after a chunk that replaced them inline.
TEST(TiffHostile, JpegChunkSeesOnlyItsOwnTables)
{
    const auto whole90 = libjpegStream(90, JpegForm::whole);
    const auto whole50 = libjpegStream(50, JpegForm::whole);
    const auto bare90 = libjpegStream(90, JpegForm::withoutTables);
    const auto tables90 = libjpegStream(90, JpegForm::tablesOnly);
    const auto alone = decodeOnOneThread({{&whole90, nullptr}, {&whole50, nullptr}, {&bare90, nullptr}});
    ASSERT_FALSE(alone[0].empty());
    ASSERT_FALSE(alone[1].empty());
    ASSERT_NE(alone[0], alone[1]) << "the two qualities must decode apart for the test to say anything";
    EXPECT_TRUE(alone[2].empty()) << "a chunk without tables after chunks that had them";

    const auto mixed = decodeOnOneThread({{&bare90, &tables90},
                                          {&whole50, &tables90},
                                          {&bare90, &tables90},
                                          {&bare90, nullptr},
                                          {&bare90, &tables90}});
    EXPECT_EQ(mixed[0], alone[0]);
    EXPECT_EQ(mixed[1], alone[1]) << "inline tables go before the JPEGTables";
    EXPECT_EQ(mixed[2], alone[0]) << "after a chunk that replaced the JPEGTables inline";
    EXPECT_TRUE(mixed[3].empty()) << "a chunk without tables after chunks given JPEGTables";
    EXPECT_EQ(mixed[4], alone[0]);

    // JPEGTables that fill slot 0 only: a chunk that brings slot 1 inline decodes, and the next
    // chunk, which needs slot 1 from the JPEGTables, fails as it does alone.
    const auto tables0 = libjpegStream(90, JpegForm::firstTablesOnly);
    EXPECT_TRUE(decodeOnOneThread({{&bare90, &tables0}})[0].empty()) << "slot 1 is missing";
    const auto partial = decodeOnOneThread({{&whole90, &tables0}, {&bare90, &tables0}});
    EXPECT_EQ(partial[0], alone[0]);
    EXPECT_TRUE(partial[1].empty()) << "a chunk borrowed slot 1 from the chunk before";
}

// BigTIFF's 64-bit counts and offsets are held to the file as classic TIFF's are: an entry count,
// a value count or a strip offset beyond the file fails before anything is allocated for it.
TEST(TiffHostile, BigTiffCountsAndOffsets)
{
    // A 2 x 1 8-bit grey BigTIFF: header, pixels at 16, IFD at 18.
    auto make = [](uint64_t entry_count, uint64_t strip_count, uint64_t strip_offset) {
        std::vector<unsigned char> b = {'I', 'I', 43, 0, 8, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0, 7, 9};
        auto put = [&](uint64_t v, int n) {
            for (int i = 0; i < n; ++i)
                b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        const uint16_t tags[][2] = {{256, 3}, {257, 3}, {258, 3}, {259, 3}, {262, 3}, {273, 16}, {278, 3}, {279, 16}};
        const uint64_t values[] = {2, 1, 8, 1, 1, strip_offset, 1, 2};
        put(entry_count, 8);
        for (std::size_t i = 0; i < 8; ++i) {
            put(tags[i][0], 2);
            put(tags[i][1], 2);
            put(tags[i][0] == 273 || tags[i][0] == 279 ? strip_count : 1, 8);
            put(values[i], 8);
        }
        put(0, 8);
        return b;
    };
    Result plain = run(make(8, 1, 16));
    ASSERT_EQ(plain.outcome, Outcome::loads);
    EXPECT_EQ(plain.image.get_bitmap()[0], 7);
    EXPECT_EQ(plain.image.get_bitmap()[1], 9);
    EXPECT_EQ(run(make(uint64_t{1} << 40, 1, 16)).error, -1503) << "an entry count beyond the file";
    EXPECT_EQ(run(make(8, uint64_t{1} << 61, 16)).error, -1503) << "a value count whose bytes overflow";
    EXPECT_EQ(run(make(8, 1, uint64_t{1} << 40)).outcome, Outcome::loadFails) << "a strip beyond the file";
}
