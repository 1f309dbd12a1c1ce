// Decoding band by band: every band of every layout of the corpus is, byte for byte, the same
// rows of the whole decoded image, whatever the band heights and on several threads at once;
// a layout the whole decode refuses is refused alike, and a strip that does not decode fails
// its band only.
#include "image/tiff/tiff.h"

#include "tiff_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace vemora;
using namespace vgtest;

namespace {

std::vector<std::string> corpusFiles()
{
    std::vector<std::string> files;
    for (const char* dir : {"/tests/image/tiff", "/tests/image/corpus/tiff_file"})
        for (const auto& e : std::filesystem::directory_iterator(std::string(VERIGLOW_SOURCE_DIR) + dir))
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

struct Whole {
    bool decoded = false;
    BitmapFormat format;
    std::vector<unsigned char> pixels;
};

// The file through the file system (mapped while it decodes) or from memory (read under a lock).
std::unique_ptr<dxStream> open(const std::string& path, bool memory)
{
    return memory ? vgtest::memory_stream(readFile(path)) : vgtest::file_stream(path);
}

Whole decodeWhole(const std::string& path, const DecodeOptions& options)
{
    Whole w;
    try {
        const std::unique_ptr<dxStream> s = open(path, false);
        if (!s)
            return w;
        dxTIFF tiff;
        tiff.Read(*s);
        GenericImage image;
        tiff.load_image(&image, 0, options);
        w.format = image.get_bitmap_format();
        w.pixels.assign(image.get_bitmap(), image.get_bitmap() + w.format.byte_size());
        w.decoded = true;
    } catch (...) {
    }
    return w;
}

// The image decoded in bands of `rows` rows (0: of band_rows()), bands shared out among
// `threads` threads; empty when begin_rows refuses the image or a band fails.
std::vector<unsigned char> decodeBands(const std::string& path, bool memory, const DecodeOptions& options,
                                       uint32_t rows, unsigned threads, BitmapFormat* format)
{
    const std::unique_ptr<dxStream> s = open(path, memory);
    if (!s)
        return {};
    dxTIFF tiff;
    try {
        tiff.Read(*s);
        tiff.begin_rows(0, options, format);
    } catch (...) {
        return {};
    }
    const uint32_t band = rows ? rows : std::max(1u, tiff.band_rows());
    const uint32_t height = static_cast<uint32_t>(format->height);
    const std::size_t stride = static_cast<std::size_t>(format->row_bytes);
    std::vector<unsigned char> out(format->byte_size(), 0xA5);
    std::atomic<uint32_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&]() {
        dxTIFF::RowScratch scratch;
        for (uint32_t y0; (y0 = next.fetch_add(band)) < height;) {
            try {
                tiff.load_rows(out.data() + y0 * stride, stride, y0, std::min(height, y0 + band), &scratch);
            } catch (...) {
                failed = true;
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    tiff.end_rows();
    return failed ? std::vector<unsigned char>() : out;
}

} // namespace

TEST(TiffBands, EveryBandIsTheWholeDecodesRows)
{
    int layouts = 0;
    for (const std::string& path : corpusFiles()) {
        for (const bool padded : {false, true}) {
            SCOPED_TRACE(path + (padded ? " padded" : ""));
            DecodeOptions options;
            options.rgb8_padded = padded;
            options.threads = 1;
            const Whole whole = decodeWhole(path, options);
            // Bands of the file's own height, of one row, of a few rows across strips and tiles,
            // and the whole image in one band; on one and on two threads.
            for (const uint32_t rows : {0u, 1u, 3u, 7u, 1u << 20})
                for (const unsigned threads : {1u, 2u}) {
                    BitmapFormat format;
                    const bool memory = rows == 3; // one pass from memory
                    const std::vector<unsigned char> bands = decodeBands(path, memory, options, rows, threads, &format);
                    if (!whole.decoded) {
                        EXPECT_TRUE(bands.empty()) << "refused whole, decoded in bands";
                        continue;
                    }
                    ASSERT_FALSE(bands.empty()) << "bands of " << rows << " rows on " << threads << " threads";
                    EXPECT_TRUE(format == whole.format);
                    EXPECT_TRUE(bands == whole.pixels) << "bands of " << rows << " rows on " << threads << " threads";
                }
            layouts += whole.decoded;
        }
    }
    EXPECT_GT(layouts, 100); // most of the corpus decodes, twice
}

TEST(TiffBands, BadRowsAreRefused)
{
    const auto s = vgtest::file_stream(std::string(VERIGLOW_SOURCE_DIR) + "/tests/image/tiff/rgb8-strips5.tif");
    ASSERT_TRUE(s);
    dxTIFF tiff;
    tiff.Read(*s);
    std::vector<unsigned char> row(1 << 16);
    dxTIFF::RowScratch scratch;
    // Before begin_rows there is nothing to decode.
    EXPECT_ANY_THROW(tiff.load_rows(row.data(), 4096, 0, 1, &scratch));
    BitmapFormat f;
    tiff.begin_rows(0, {}, &f);
    const uint32_t height = static_cast<uint32_t>(f.height);
    EXPECT_ANY_THROW(tiff.load_rows(row.data(), 4096, 0, height + 1, &scratch));
    EXPECT_ANY_THROW(tiff.load_rows(row.data(), 4096, 3, 2, &scratch));
    // Rows closer than the image's rows.
    EXPECT_ANY_THROW(tiff.load_rows(row.data(), static_cast<std::size_t>(f.row_bytes) - 1, 0, 1, &scratch));
    EXPECT_NO_THROW(tiff.load_rows(row.data(), static_cast<std::size_t>(f.row_bytes), 0, 2, &scratch));
    tiff.end_rows();
    EXPECT_ANY_THROW(tiff.load_rows(row.data(), 4096, 0, 1, &scratch));
}

TEST(TiffBands, DamagedStripFailsItsBandsOnly)
{
    // A copy of a file of several LZW strips whose last strip is garbage: the bands before it
    // decode, the band over it throws.
    TempDir dir;
    const std::string source = std::string(VERIGLOW_SOURCE_DIR) + "/tests/image/tiff/rgb8-strips4-lzw-pred.tif";
    const std::string damaged = (dir / "damaged.tif").string();
    std::vector<unsigned char> bytes = readFile(source);
    uint32_t offset = 0, count = 0, rows = 0;
    {
        const auto s = vgtest::file_stream(source);
        ASSERT_TRUE(s);
        dxTIFF tiff;
        tiff.Read(*s);
        const dxTIFF::IFD_struct& ifd = tiff.GetIFD(0);
        ASSERT_GE(ifd.GetStripCount(), 3u);
        offset = ifd.strip_offsets.back();
        count = ifd.strip_byte_counts.back();
        rows = ifd.GetRowCountPerStrip(0);
        ASSERT_LE(static_cast<std::size_t>(offset) + count, bytes.size());
    }
    std::fill(bytes.begin() + offset, bytes.begin() + offset + count, 0xFF);
    writeFile(damaged, bytes);

    const auto s = vgtest::file_stream(damaged);
    ASSERT_TRUE(s);
    dxTIFF tiff;
    tiff.Read(*s);
    BitmapFormat f;
    tiff.begin_rows(0, {}, &f);
    std::vector<unsigned char> out(f.byte_size());
    dxTIFF::RowScratch scratch;
    const std::size_t stride = static_cast<std::size_t>(f.row_bytes);
    EXPECT_NO_THROW(tiff.load_rows(out.data(), stride, 0, rows, &scratch));
    EXPECT_ANY_THROW(tiff.load_rows(out.data(), stride, 0, static_cast<uint32_t>(f.height), &scratch));
    // The whole decode refuses the file.
    GenericImage image;
    EXPECT_ANY_THROW(tiff.load_image(&image, 0));
}
