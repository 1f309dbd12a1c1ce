// The proof tool's files, written straight from a page: the PNG whose pixels are deflated in
// pieces on several threads, read back by libpng and by zlib as one stream.
#include "tool_run.h"
#include "render.h"
#include "view/page_convert.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

using namespace vgtest;
using namespace vemora;
using namespace vemoraVeriglow;

namespace {

// Smooth ramps with hashed noise and a flat band: both runs and changing bytes for the filter.
void makePage(GenericImage* page, int32_t w, int32_t h)
{
    page->create(page_format(w, h));
    const BitmapFormat& f = page->get_bitmap_format();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            unsigned char* p = page->get_bitmap() + static_cast<std::size_t>(y) * f.row_bytes + x * 4;
            const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u) >> 28;
            const bool flat = y % 40 < 10;
            p[0] = static_cast<unsigned char>(flat ? 200 : x * 7 + noise);
            p[1] = static_cast<unsigned char>(flat ? 17 : y * 3 - noise);
            p[2] = static_cast<unsigned char>(flat ? 90 : (x ^ y) + noise);
            p[3] = 0xA5; // the filler, never written
        }
}

std::vector<unsigned char> pageRgb(const GenericImage& page)
{
    const BitmapFormat& f = page.get_bitmap_format();
    std::vector<unsigned char> rgb;
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) {
            const unsigned char* p = page.get_bitmap() + static_cast<std::size_t>(y) * f.row_bytes + x * 4;
            rgb.insert(rgb.end(), p, p + 3);
        }
    return rgb;
}

uint32_t be32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The IDAT chunks joined, each chunk's CRC checked; empty when a CRC is wrong.
std::vector<unsigned char> idatStream(const std::vector<unsigned char>& file, int* idatCount)
{
    std::vector<unsigned char> stream;
    *idatCount = 0;
    for (std::size_t p = 8; p + 12 <= file.size();) {
        const uint32_t length = be32(&file[p]);
        if (p + 12 + length > file.size())
            return {};
        if (be32(&file[p + 8 + length]) != crc32(0, &file[p + 4], length + 4))
            return {};
        if (std::memcmp(&file[p + 4], "IDAT", 4) == 0) {
            stream.insert(stream.end(), file.begin() + static_cast<long>(p + 8), file.begin() + static_cast<long>(p + 8 + length));
            ++*idatCount;
        }
        p += 12 + length;
    }
    return stream;
}

// ---- PNG ----

TEST(ProofFiles, PngPiecesMakeOneZlibStreamAndThePagesPixels)
{
    struct Size {
        int32_t w, h;
    };
    // A piece is 256 KB of filtered rows: one row, a few pieces with a short last one, rows
    // wider than a piece, a single pixel.
    const std::vector<Size> sizes = {{1, 1}, {1000, 263}, {300, 2001}, {90001, 3}, {7, 5}};
    const std::vector<unsigned char> profile(3000, 0x33); // not an ICC profile: libpng leaves it out
    TempDir dir;
    for (const Size& s : sizes) {
        GenericImage page;
        makePage(&page, s.w, s.h);
        const std::vector<unsigned char> expected = pageRgb(page);
        std::vector<unsigned char> first;
        for (unsigned threads : {1u, 2u, 7u}) {
            SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + ", " + std::to_string(threads) + " threads");
            const std::string out = (dir / "page.png").string();
            std::string error, warning;
            ASSERT_TRUE(write_png(out, page, {}, "", &error, &warning, threads)) << error;
            Png png;
            ASSERT_TRUE(readPng(out, &png));
            EXPECT_EQ(png.width, static_cast<unsigned>(s.w));
            EXPECT_EQ(png.height, static_cast<unsigned>(s.h));
            EXPECT_TRUE(png.rgb == expected) << "libpng reads other pixels";
            // zlib inflates the joined IDAT data as one stream, its checksum included.
            const std::vector<unsigned char> file = readFile(out);
            int idats = 0;
            std::vector<unsigned char> stream = idatStream(file, &idats);
            ASSERT_FALSE(stream.empty());
            const std::size_t rowBytes = static_cast<std::size_t>(s.w) * 3 + 1;
            const std::size_t pieces = (s.h + std::max<std::size_t>(1, 256 * 1024 / rowBytes) - 1) /
                                       std::max<std::size_t>(1, 256 * 1024 / rowBytes);
            EXPECT_EQ(static_cast<std::size_t>(idats), pieces);
            std::vector<unsigned char> raw(rowBytes * s.h + 1);
            z_stream z{};
            inflateInit(&z);
            z.next_in = stream.data();
            z.avail_in = static_cast<uInt>(stream.size());
            z.next_out = raw.data();
            z.avail_out = static_cast<uInt>(raw.size());
            EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
            EXPECT_EQ(z.total_out, rowBytes * s.h);
            EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
            inflateEnd(&z);
            if (first.empty())
                first = file;
            else
                EXPECT_TRUE(file == first) << "the file depends on the number of threads";
        }
    }
    // The profile left out is said once, the proof is still written.
    GenericImage page;
    makePage(&page, 3, 3);
    std::string error, warning;
    EXPECT_TRUE(write_png((dir / "p.png").string(), page, profile, "bad", &error, &warning, 2)) << error;
    EXPECT_NE(warning.find("not embedded"), std::string::npos) << warning;
}

} // namespace
