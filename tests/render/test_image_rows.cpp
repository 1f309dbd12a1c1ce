// JPEG and PNG files read band by band through ImageRows, written by ImageMagick at test time:
// every band equals the same rows of the whole decode, bands asked for behind the decoder are
// decoded from the top again, and the rows of a plain proof asked for by several threads at
// once, as the writers ask for them, come out as the whole image's without going back.
#include "render/image_rows.h"
#include "render/proof_rows.h"

#include "foundation/carbon_file.h"
#include "image/jpeg/jpeg.h"
#include "image/png/png.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace vemora;

namespace {

// 900 x 1500 pixels: about 20 bands of the proof's band cache.
class ImageRowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new vgtest::TempDir;
        made_ = dir_->run_script("convert -size 900x1500 plasma:fractal -blur 0x1 -depth 8 base.ppm\n"
                                 "convert base.ppm -quality 90 rgb.jpg\n"
                                 "convert base.ppm -sampling-factor 2x2 -quality 80 rgb420.jpg\n"
                                 "convert base.ppm rgb.png\n"
                                 "convert base.ppm -colorspace Gray gray.png\n");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_) << "ImageMagick did not write the pictures"; }

    static dxStream open(const std::string& leaf)
    {
        dxStream s(dxStream::sourceFile);
        FSRef ref;
        if (!nsp_MacCarbonFile::getFSRefByPosixPath(&ref, (*dir_ / leaf).string()) ||
            !s.open(FileLocation(ref), dxStream::readPermission, false))
            ADD_FAILURE() << "cannot open " << leaf;
        return s;
    }

    static vgtest::TempDir* dir_;
    static bool made_;
};

vgtest::TempDir* ImageRowsTest::dir_ = nullptr;
bool ImageRowsTest::made_ = false;

DecodeOptions padded()
{
    DecodeOptions o;
    o.rgb8_padded = true;
    return o;
}

// The whole decode of the file by its format's reader.
PointerHolder<GenericImage> wholeImage(dxStream& s)
{
    if (dxJPEG::is_jpeg(s)) {
        dxJPEG jpeg;
        return jpeg.read_jpeg(dxJPEG::get_icc_profile_marker(), s, padded()) ? jpeg.get_image()
                                                                               : PointerHolder<GenericImage>();
    }
    dxPNG png;
    return png.read_png(s, padded()) ? png.get_image() : PointerHolder<GenericImage>();
}

const char* const kFiles[] = {"rgb.jpg", "rgb420.jpg", "rgb.png", "gray.png"};

// Bands in order, bands skipping rows, and a band behind the decoder: each equals the same rows
// of the whole image; only the last went back to the top.
TEST_F(ImageRowsTest, EveryBandIsTheWholeImagesRows)
{
    for (const char* leaf : kFiles) {
        SCOPED_TRACE(leaf);
        dxStream s = open(leaf);
        PointerHolder<GenericImage> whole = wholeImage(s);
        ASSERT_FALSE(whole.isNull());
        const BitmapFormat& w = whole->get_bitmap_format();
        ImageRows rows(s);
        ASSERT_TRUE(rows.begin(padded()));
        EXPECT_TRUE(rows.sequential());
        EXPECT_EQ(rows.stored_format().byte_size(), w.byte_size());
        EXPECT_EQ(rows.stored_format().bytes_per_pixel, w.bytes_per_pixel);
        const int32_t h = w.height;
        const int32_t bands[][2] = {{0, 16}, {16, 17}, {17, 300}, {640, 700}, {700, h}, {100, 164}};
        ImageRows::Buffers buffers;
        for (const auto& b : bands) {
            SCOPED_TRACE(std::to_string(b[0]) + ".." + std::to_string(b[1]));
            GenericImage band;
            ASSERT_TRUE(rows.decode(&band, b[0], b[1], &buffers));
            const std::size_t bytes = static_cast<std::size_t>(b[1] - b[0]) * static_cast<std::size_t>(w.row_bytes);
            ASSERT_EQ(band.get_bitmap_format().byte_size(), bytes);
            EXPECT_EQ(std::memcmp(band.get_bitmap(), whole->get_bitmap() + static_cast<std::size_t>(b[0]) * w.row_bytes, bytes), 0);
        }
        EXPECT_EQ(rows.restarts(), 1u);
        GenericImage band;
        EXPECT_FALSE(rows.decode(&band, h - 1, h + 1, &buffers)) << "rows past the end";
    }
}

// The rows of a plain proof (no link: the image's own RGB) asked for in chunks taken in order by
// several threads, each with the row above its chunk, as the PNG writer asks: the whole image's
// rows, and the file is never read from the top again.
TEST_F(ImageRowsTest, AProofsRowsOnSeveralThreadsComeInOrderOnce)
{
    for (const char* leaf : {"rgb.jpg", "rgb420.jpg", "rgb.png"}) {
        for (unsigned threads : {1u, 2u, 4u}) {
            SCOPED_TRACE(std::string(leaf) + " on " + std::to_string(threads) + " threads");
            dxStream s = open(leaf);
            PointerHolder<GenericImage> whole = wholeImage(s);
            ASSERT_FALSE(whole.isNull());
            const RowSource expected = proof_rows(*whole, nullptr);
            ImageRows rows(s);
            ASSERT_TRUE(rows.begin(padded()));
            RowFailure failure;
            const RowSource source = proof_rows(rows, nullptr, threads, &failure);
            ASSERT_EQ(source.height, expected.height);
            const int32_t chunk = 23;
            std::atomic<int32_t> next{0};
            std::atomic<int> mismatches{0};
            auto work = [&] {
                std::vector<unsigned char> a, b;
                for (int32_t k; (k = next.fetch_add(1)) * chunk < source.height;) {
                    const int32_t y0 = std::max(0, k * chunk - 1), y1 = std::min(source.height, (k + 1) * chunk);
                    std::size_t sa = 0, sb = 0;
                    const unsigned char* got = source.rows(y0, y1, &a, &sa);
                    const unsigned char* want = expected.rows(y0, y1, &b, &sb);
                    for (int32_t y = 0; y < y1 - y0; ++y)
                        if (std::memcmp(got + y * sa, want + y * sb, static_cast<std::size_t>(source.width) * 3) != 0)
                            ++mismatches;
                }
            };
            std::vector<std::thread> pool;
            for (unsigned t = 0; t < threads; ++t)
                pool.emplace_back(work);
            for (std::thread& t : pool)
                t.join();
            EXPECT_EQ(mismatches.load(), 0);
            EXPECT_FALSE(failure.failed()) << failure.message();
            EXPECT_EQ(rows.restarts(), 0u);
        }
    }
}

} // namespace
