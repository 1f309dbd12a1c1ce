// The proof tool's files, written straight from a page: the PNG whose pixels are deflated in
// pieces on several threads, read back by libpng and by zlib as one stream; the TIFF in each
// compression, read back by libtiff and by the tiff tools.
#include "tool_run.h"
#include "output_files.h"
#include "render/proof_rows.h"
#include "image/tiff/codecs.h"
#include "render/page_convert.h"

#include <gtest/gtest.h>
#include <tiffio.h>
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
    // A piece is 1 MB of filtered rows: a single pixel, a few pieces with a short last one,
    // rows wider than a piece, a few rows.
    const std::vector<Size> sizes = {{1, 1}, {1000, 800}, {300, 2001}, {400001, 3}, {7, 5}};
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
            ASSERT_TRUE(write_png(out, rows_of(page), {}, "", &error, &warning, threads)) << error;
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
            const std::size_t rowsPerPiece = std::max<std::size_t>(1, 1024 * 1024 / rowBytes);
            const std::size_t pieces = (s.h + rowsPerPiece - 1) / rowsPerPiece;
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
    EXPECT_TRUE(write_png((dir / "p.png").string(), rows_of(page), profile, "bad", &error, &warning, 2)) << error;
    EXPECT_NE(warning.find("not embedded"), std::string::npos) << warning;
}

// ---- TIFF ----

struct TiffRead {
    uint32_t width = 0, height = 0;
    uint16_t compression = 0, photometric = 0, samples = 0, bits = 0, planar = 0;
    std::vector<unsigned char> rgb, profile;
};

// What libtiff reads: the tags that make the file 8-bit RGB, the profile, every strip decoded.
bool readTiff(const std::string& path, TiffRead* t)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return false;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t->width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t->height);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t->compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t->photometric);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t->samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t->bits);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t->planar);
    uint32_t length = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &data) && data)
        t->profile.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + length);
    bool ok = true;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
        std::vector<unsigned char> strip(static_cast<std::size_t>(TIFFStripSize(tif)));
        const tmsize_t n = TIFFReadEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size()));
        ok = ok && n > 0;
        if (n > 0)
            t->rgb.insert(t->rgb.end(), strip.begin(), strip.begin() + n);
    }
    TIFFClose(tif);
    return ok;
}

TEST(ProofFiles, TiffInEveryCompressionHoldsThePageAndTheProfile)
{
    using namespace nsp_TiffCodecs;
    struct Size {
        int32_t w, h;
    };
    // A strip is 64 KB of rows: a single pixel, several strips with a short last one, rows
    // wider than a strip.
    const std::vector<Size> sizes = {{1, 1}, {1000, 263}, {30001, 3}, {7, 5}};
    std::vector<unsigned char> profile(6923);
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<unsigned char>(i * 31 + 7);
    TempDir dir;
    for (const Size& s : sizes) {
        GenericImage page;
        makePage(&page, s.w, s.h);
        const std::vector<unsigned char> expected = pageRgb(page);
        for (int compression : {kCompressionNone, kCompressionLZW, kCompressionDeflate}) {
            std::vector<unsigned char> first;
            for (unsigned threads : {1u, 2u, 7u}) {
                SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + ", compression " +
                             std::to_string(compression) + ", " + std::to_string(threads) + " threads");
                const std::string out = (dir / "page.tif").string();
                std::string error;
                ASSERT_TRUE(write_tiff(out, rows_of(page), profile, compression, &error, threads)) << error;
                TiffRead t;
                ASSERT_TRUE(readTiff(out, &t));
                EXPECT_EQ(t.width, static_cast<uint32_t>(s.w));
                EXPECT_EQ(t.height, static_cast<uint32_t>(s.h));
                EXPECT_EQ(t.compression, compression);
                EXPECT_EQ(t.photometric, PHOTOMETRIC_RGB);
                EXPECT_EQ(t.samples, 3);
                EXPECT_EQ(t.bits, 8);
                EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
                EXPECT_TRUE(t.rgb == expected) << "libtiff reads other pixels";
                EXPECT_TRUE(t.profile == profile) << "the embedded profile differs";
                const std::vector<unsigned char> file = readFile(out);
                if (first.empty())
                    first = file;
                else
                    EXPECT_TRUE(file == first) << "the file depends on the number of threads";
            }
        }
    }
    // Without a profile there is no profile tag.
    GenericImage page;
    makePage(&page, 5, 4);
    std::string error;
    ASSERT_TRUE(write_tiff((dir / "bare.tif").string(), rows_of(page), {}, kCompressionLZW, &error, 1)) << error;
    TiffRead t;
    ASSERT_TRUE(readTiff((dir / "bare.tif").string(), &t));
    EXPECT_TRUE(t.profile.empty());
    EXPECT_TRUE(t.rgb == pageRgb(page));
}

// libtiff's own tools find nothing to object to, and tiffcmp sees the same pixels in all three
// compressions.
TEST(ProofFiles, TiffToolsReadTheFiles)
{
    using namespace nsp_TiffCodecs;
    if (std::system("command -v tiffinfo >/dev/null && command -v tiffcmp >/dev/null") != 0)
        GTEST_SKIP() << "libtiff's tools are not installed";
    TempDir dir;
    GenericImage page;
    makePage(&page, 613, 250);
    const std::vector<unsigned char> profile = readFile(VERIGLOW_SOURCE_DIR "/resources/profiles/Veriglow sRGB.icc");
    const char* names[] = {"none.tif", "lzw.tif", "deflate.tif"};
    const int codes[] = {kCompressionNone, kCompressionLZW, kCompressionDeflate};
    for (int k = 0; k < 3; ++k) {
        std::string error;
        ASSERT_TRUE(write_tiff((dir / names[k]).string(), rows_of(page), profile, codes[k], &error, 2)) << error;
        const std::string log = (dir / "log").string();
        const std::string info = "tiffinfo -D '" + (dir / names[k]).string() + "' >'" + log + "' 2>&1";
        EXPECT_EQ(std::system(info.c_str()), 0) << names[k];
        const std::string said = fileText(log);
        EXPECT_EQ(said.find("rror"), std::string::npos) << said;
        EXPECT_EQ(said.find("arning"), std::string::npos) << said;
        EXPECT_NE(said.find("ICC Profile: <present>, " + std::to_string(profile.size()) + " bytes"), std::string::npos) << said;
        if (k > 0) {
            // tiffcmp compares the decoded strips; it also names the differing compression tag.
            const std::string cmp = "tiffcmp -l '" + (dir / names[0]).string() + "' '" + (dir / names[k]).string() +
                                    "' >'" + log + "' 2>&1";
            std::system(cmp.c_str());
            const std::string diff = fileText(log);
            EXPECT_EQ(diff.find("differ"), std::string::npos) << diff;
            EXPECT_EQ(diff.find("Scanline"), std::string::npos) << diff;
        }
    }
}

} // namespace
