// The window's image decoded in the background: TIFF, JPEG and PNG files written by ImageMagick
// at test time open at once with their pixels to come, the rows arrive from the top, the image
// ends equal to the whole decode, a damaged band stops the decode with the rows above it intact,
// and a cancel (or the manager closing) stops it early.
#include "documents/manager.h"
#include "documents/sample_readout.h"
#include "image/pixel_ops.h"
#include "foundation/carbon_file.h"
#include "render/image_arrival.h"
#include "shell/alert.h"
#include "shell/profile_catalogue.h"
#include "shell/string_table.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace vemora;
using namespace vemoraVeriglow;

namespace {

FileLocation locationOf(const std::string& path)
{
    FSRef ref;
    if (!nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path))
        return FileLocation();
    return FileLocation(ref);
}

// The pictures, 1600 x 1200: every format and colour mode the background decode reads.
struct Picture {
    const char* leaf;
    const char* im_args; // ImageMagick's options for it
};
const Picture kPictures[] = {
    {"rgb-lzw.tif", "-compress LZW -define tiff:rows-per-strip=7"},
    {"rgb-tiles.tif", "-compress Zip -define tiff:tile-geometry=128x128"},
    {"cmyk16.tif", "-colorspace CMYK -depth 16 -compress LZW -define tiff:rows-per-strip=16"},
    {"rgb.jpg", "-quality 90"},
    {"gray.jpg", "-colorspace Gray -quality 90"},
    {"cmyk.jpg", "-colorspace CMYK -quality 90"},
    {"rgb.png", ""},
    {"rgb16.png", "-depth 16"},
};

// The images written once for every test.
class BackgroundDecode : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new vgtest::TempDir;
        std::string script = "convert -size 1600x1200 plasma:fractal -blur 0x1 -depth 8 base.ppm\n";
        for (const Picture& p : kPictures)
            script += std::string("convert base.ppm ") + p.im_args + " " + p.leaf + "\n";
        made_ = dir_->run_script(script);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(made_) << "ImageMagick did not write the pictures";
        ASSERT_TRUE(open_parambase_file("param.txt"));
        ASSERT_TRUE(open_stringbase_file(get_param_string_by_id(100)));
        setAlertPresenter([this](const AlertRequest& r) {
            alerts_.push_back(r.message.toUTF8());
            return r.defaultButton;
        });
    }
    void TearDown() override
    {
        setAlertPresenter(nullptr);
        close_stringbase_file();
        close_parambase_file();
    }
    static std::string path(const std::string& leaf) { return (*dir_ / leaf).string(); }

    static vgtest::TempDir* dir_;
    static bool made_;
    std::vector<std::string> alerts_;
};

vgtest::TempDir* BackgroundDecode::dir_ = nullptr;
bool BackgroundDecode::made_ = false;

// The pixels of the file as the manager decodes it whole at the open.
std::vector<unsigned char> wholeDecode(const std::string& file, BitmapFormat* format)
{
    VG_Manager manager;
    auto entry = manager.find_or_open_image(locationOf(file));
    if (entry == manager.images.end() || entry->second.arrival || entry->second.image.isNull())
        return {};
    const GenericImage& image = *entry->second.image;
    *format = image.get_bitmap_format();
    return std::vector<unsigned char>(image.get_bitmap(), image.get_bitmap() + format->byte_size());
}

// Waits for the decode to end, for as long as a sanitised build may take.
bool waitForEnd(const ImageArrival& arrival)
{
    for (int i = 0; i < 60000 && !arrival.ended(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return arrival.ended();
}

// The proof of an entry on the bundle's sRGB display profile, its link made.
bool buildProof(VG_Manager& manager, VG_Manager::ImageMap::iterator entry, Proof* proof)
{
    VG_Manager::DisplayPair display;
    return get_generic_rgb_profile(&display.first) &&
           manager.get_profile_pack_by_location(&display.second, display.first, 0) &&
           manager.build_proof_by_image(proof, entry, display, 0);
}

// Whether rows [0, n) of `image` equal the same rows of `expected`.
bool rowsEqual(const GenericImage& image, const std::vector<unsigned char>& expected, int32_t n)
{
    const std::size_t bytes = static_cast<std::size_t>(n) * static_cast<std::size_t>(image.get_bitmap_format().row_bytes);
    return bytes <= expected.size() && std::memcmp(image.get_bitmap(), expected.data(), bytes) == 0;
}

// Each picture opens at once with its rows to come; whatever rows are published hold their
// final pixels when they are seen (the last published row equals the whole decode's), the count
// only grows, and the image ends equal to the whole decode.
TEST_F(BackgroundDecode, RowsArriveFromTheTopAndEndAsTheWholeDecode)
{
    int partialSeen = 0;
    for (const Picture& p : kPictures) {
        SCOPED_TRACE(p.leaf);
        BitmapFormat wholeFormat;
        const std::vector<unsigned char> whole = wholeDecode(path(p.leaf), &wholeFormat);
        ASSERT_FALSE(whole.empty());

        VG_Manager manager;
        manager.set_decode_in_background(true);
        auto entry = manager.find_or_open_image(locationOf(path(p.leaf)));
        ASSERT_NE(entry, manager.images.end());
        const ImagePack& pack = entry->second;
        ASSERT_TRUE(pack.arrival);
        EXPECT_FALSE(pack.rows);
        const GenericImage& image = *pack.image;
        const BitmapFormat& f = image.get_bitmap_format();
        EXPECT_EQ(f.byte_size(), wholeFormat.byte_size());
        EXPECT_EQ(f.color_mode, wholeFormat.color_mode);
        EXPECT_EQ(f.bytes_per_pixel, wholeFormat.bytes_per_pixel);
        EXPECT_EQ(pack.arrival->total_rows(), f.height);

        // The proof and its link need no pixels: built while the rows arrive.
        Proof proof;
        ASSERT_TRUE(buildProof(manager, entry, &proof));
        EXPECT_FALSE(proof.link.isNull());

        int32_t last = 0;
        bool partial = false;
        while (!pack.arrival->ended()) {
            const int32_t n = pack.arrival->rows_ready();
            ASSERT_GE(n, last);
            if (n > last && n < f.height) {
                partial = true;
                const std::size_t row = static_cast<std::size_t>(f.row_bytes);
                ASSERT_EQ(std::memcmp(image.get_bitmap() + (n - 1) * row, whole.data() + (n - 1) * row, row), 0)
                    << "row " << n - 1 << " published before its pixels";
            }
            last = n;
            std::this_thread::yield();
        }
        partialSeen += partial;
        EXPECT_TRUE(pack.arrival->complete()) << pack.arrival->message();
        EXPECT_EQ(pack.arrival->rows_ready(), f.height);
        EXPECT_TRUE(rowsEqual(image, whole, f.height));
    }
    // Seen from the test's thread, the decodes did not all finish between two looks.
    EXPECT_GT(partialSeen, 0);
}

// A band that does not decode ends the decode failed, with the rows above it published and
// equal to the intact file's: a TIFF strip overwritten halfway down, a PNG cut off halfway.
TEST_F(BackgroundDecode, ADamagedBandStopsWithTheRowsAboveItIntact)
{
    vgtest::TempDir dir;
    // The TIFF's middle strip overwritten, as a broken copy would leave it.
    const std::string tiff = (dir / "broken.tif").string();
    {
        std::vector<unsigned char> bytes = vgtest::readFile(path("rgb-lzw.tif"));
        TIFF* t = TIFFOpen(path("rgb-lzw.tif").c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint64_t* offsets = nullptr;
        uint64_t* counts = nullptr;
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts));
        const uint32_t middle = TIFFNumberOfStrips(t) / 2;
        ASSERT_LE(offsets[middle] + counts[middle], bytes.size());
        std::fill(bytes.begin() + static_cast<long>(offsets[middle]),
                  bytes.begin() + static_cast<long>(offsets[middle] + counts[middle]), 0xFF);
        TIFFClose(t);
        vgtest::writeFile(tiff, bytes);
    }
    const std::string png = (dir / "cut.png").string();
    {
        std::vector<unsigned char> bytes = vgtest::readFile(path("rgb.png"));
        bytes.resize(bytes.size() / 2);
        vgtest::writeFile(png, bytes);
    }
    const struct {
        std::string broken, intact;
    } cases[] = {{tiff, path("rgb-lzw.tif")}, {png, path("rgb.png")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        BitmapFormat format;
        const std::vector<unsigned char> whole = wholeDecode(c.intact, &format);
        ASSERT_FALSE(whole.empty());
        VG_Manager manager;
        manager.set_decode_in_background(true);
        auto entry = manager.find_or_open_image(locationOf(c.broken));
        ASSERT_NE(entry, manager.images.end());
        const ImagePack& pack = entry->second;
        ASSERT_TRUE(pack.arrival);
        ASSERT_TRUE(waitForEnd(*pack.arrival));
        EXPECT_TRUE(pack.arrival->failed());
        EXPECT_FALSE(pack.arrival->complete());
        EXPECT_FALSE(pack.arrival->message().empty());
        const int32_t ready = pack.arrival->rows_ready();
        EXPECT_GT(ready, format.height / 4);
        EXPECT_LT(ready, format.height);
        EXPECT_TRUE(rowsEqual(*pack.image, whole, ready));

        // The sampler reads the rows that are there and shows nothing below them; the image
        // does not turn.
        Proof proof;
        ASSERT_TRUE(buildProof(manager, entry, &proof));
        SampleReadout readout;
        EXPECT_TRUE(read_sample(&readout, proof, *pack.image, 10, ready - 2, 3));
        EXPECT_FALSE(read_sample(&readout, proof, *pack.image, 10, ready - 1, 3));
        EXPECT_FALSE(read_sample(&readout, proof, *pack.image, 10, format.height - 1, 1));
        rotate_proof_image(&proof, true);
        EXPECT_EQ(proof.image.image.get(), pack.image.get());
    }
}

// Turning the image waits for the rows still to come and turns the whole image.
TEST_F(BackgroundDecode, TurningWaitsForTheWholeImage)
{
    for (const char* leaf : {"rgb.png", "rgb-lzw.tif"}) {
        SCOPED_TRACE(leaf);
        BitmapFormat format;
        const std::vector<unsigned char> whole = wholeDecode(path(leaf), &format);
        ASSERT_FALSE(whole.empty());
        GenericImage expected, source;
        source.create(format);
        std::memcpy(source.get_bitmap(), whole.data(), whole.size());
        gimage_rotate_right(&expected, source);

        VG_Manager manager;
        manager.set_decode_in_background(true);
        auto entry = manager.find_or_open_image(locationOf(path(leaf)));
        ASSERT_NE(entry, manager.images.end());
        Proof proof;
        ASSERT_TRUE(buildProof(manager, entry, &proof));
        rotate_proof_image(&proof, true);
        EXPECT_TRUE(entry->second.arrival->complete());
        EXPECT_FALSE(proof.image.arrival);
        const BitmapFormat& f = proof.image.image->get_bitmap_format();
        ASSERT_EQ(f.byte_size(), expected.get_bitmap_format().byte_size());
        EXPECT_EQ(std::memcmp(proof.image.image->get_bitmap(), expected.get_bitmap(), f.byte_size()), 0);
    }
}

// A cancel stops the decode at its next band, failed with rows still missing; a manager closed
// while its images decode stops them and waits for its threads.
TEST_F(BackgroundDecode, ACancelAndTheManagersEndStopTheDecodeEarly)
{
    for (const char* leaf : {"rgb.png", "rgb.jpg", "rgb-lzw.tif"}) {
        SCOPED_TRACE(leaf);
        VG_Manager manager;
        manager.set_decode_in_background(true);
        auto entry = manager.find_or_open_image(locationOf(path(leaf)));
        ASSERT_NE(entry, manager.images.end());
        const ImagePack& pack = entry->second;
        ASSERT_TRUE(pack.arrival);
        pack.arrival->cancel();
        ASSERT_TRUE(waitForEnd(*pack.arrival));
        EXPECT_TRUE(pack.arrival->failed());
        EXPECT_LT(pack.arrival->rows_ready(), pack.arrival->total_rows());
    }
    for (const char* leaf : {"rgb.png", "cmyk16.tif"}) {
        SCOPED_TRACE(leaf);
        ImagePack kept;
        {
            VG_Manager manager;
            manager.set_decode_in_background(true);
            auto entry = manager.find_or_open_image(locationOf(path(leaf)));
            ASSERT_NE(entry, manager.images.end());
            kept = entry->second;
        }
        ASSERT_TRUE(kept.arrival);
        EXPECT_TRUE(kept.arrival->ended());
        EXPECT_TRUE(kept.arrival->failed());
        EXPECT_LT(kept.arrival->rows_ready(), kept.arrival->total_rows());
    }
}

} // namespace
