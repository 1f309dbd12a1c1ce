/*
 * Tests picture loading from end to end. ImgResourceMng reads a description table that names TIFF
 * files by class and index, get_image and get_cgimage hand them back, CarbonCursorMng builds
 * cursors from them, and get_CGImageRef_by_gimage wraps an image's pixels for the platform. The
 * Pictures fixture installs the libtiff-based readTiffPicture as the picture file reader when it
 * is built and clears it when it is destroyed. A test that sets the reader to nullptr therefore
 * exercises the built-in reader for the rest of that test only. The helpers write small one-colour
 * TIFFs and description files so each test controls exactly what is read.
 */
#include "gui_support.h"
#include "tiff_test_reader.h"

#include "toolkit/carbon_helpers.h"
#include "toolkit/image_resources.h"

#include "../support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace vgtest;

namespace {

class Pictures : public ::testing::Test {
protected:
    // Each test in the fixture starts with the test reader installed, even if an earlier test
    // cleared it.
    Pictures() { set_picture_file_reader(&readTiffPicture); }
    ~Pictures() override { set_picture_file_reader(nullptr); }

    // Converts a POSIX path to the DirLocation that read_image takes, going through an FSRef.
    static DirLocation dirOf(const std::filesystem::path& p)
    {
        FSRef ref;
        nsp_MacCarbonFile::getFSRefByPosixPath(&ref, p.string());
        return DirLocation(ref);
    }
    static void writeText(const std::filesystem::path& p, const std::string& text)
    {
        // Binary mode keeps the bytes exactly as given, with no newline translation, so the table
        // parser sees the test's text unchanged.
        std::ofstream(p, std::ios::binary) << text;
    }
    // A w x h RGB (3 samples) or RGBA picture of one colour, written with libtiff.
    static void writeTiff(const std::filesystem::path& p, int w, int h, int spp, const unsigned char* color)
    {
        TIFF* t = TIFFOpen(p.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        if (spp == 4) {
            uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        // One row holds w pixels of spp bytes each, for example w 3 and spp 4 give 12 bytes with
        // the colour repeated three times. Every scanline then writes that same row.
        std::vector<unsigned char> row(size_t(w * spp));
        for (int x = 0; x < w; ++x)
            std::copy(color, color + spp, row.begin() + x * spp);
        for (int y = 0; y < h; ++y)
            TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
        TIFFClose(t);
    }
    // Returns a pointer into one static buffer, so each call overwrites the colour of the previous
    // one. The tests stay correct because writeTiff copies the colour into its row before the next
    // call. Alpha is always 255, and with spp 3 only the first three bytes are read.
    static const unsigned char* rgba(unsigned char r, unsigned char g, unsigned char b)
    {
        static unsigned char c[4];
        c[0] = r, c[1] = g, c[2] = b, c[3] = 255;
        return c;
    }
};

} // namespace

TEST_F(Pictures, EveryPictureTheApplicationAsksForIsThere)
{
    ImgResourceMng mng;
    std::filesystem::path res = VERIGLOW_SOURCE_DIR "/resources";
    // Reads the application's own description table, with the pictures folder under the resources
    // directory.
    ASSERT_TRUE(mng.read_image(dirOf(res), UniString::fromUTF8("pictures.txt"), dirOf(res / "pictures")));
    // The tool-bar buttons (1000 … 1008, and the analysis and comparison buttons 1011 … 1015).
    for (int cls : {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1011, 1012, 1013, 1014, 1015})
        for (int i = 1; i <= 4; ++i) {
            ToolkitImageHolder img = mng.get_image(cls, i);
            ASSERT_FALSE(img.isNull()) << cls << "," << i;
            // Class 1005 has pictures of another size, so only its channel count is checked.
            if (cls != 1005) {
                EXPECT_EQ(img->format.width, 31);
                EXPECT_EQ(img->format.height, 27);
            }
            EXPECT_EQ(img->format.channel_count, 4) << cls << "," << i;
            EXPECT_NE(mng.get_cgimage(cls, i), nullptr);
        }
    // Class 1010 indexes 2 to 5 are the cursor pictures and masks used below, each 16 pixels wide
    // and without alpha.
    for (int i = 2; i <= 5; ++i) {
        ToolkitImageHolder img = mng.get_image(1010, i);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img->format.channel_count, 3); // cursor pictures and masks are RGB
        EXPECT_EQ(img->format.width, 16);
    }
    EXPECT_FALSE(mng.get_image(1010, 1).isNull());
    ASSERT_FALSE(mng.get_image(2000, 1).isNull());
    // 14 tool-bar classes times 4 gives 56 entries, plus 5 for class 1010 and 1 for class 2000, so
    // 62. Any extra row in the table breaks this count.
    EXPECT_EQ(mng.size(), 14u * 4u + 5u + 1u);
    // Premultiplied alpha: no colour sample exceeds its alpha.
    const ToolkitImage& about = *mng.get_image(1005, 3);
    const unsigned char* px = about.get_bitmap();
    // Steps one RGBA pixel at a time; the i + 3 bound keeps the alpha byte inside the buffer.
    for (size_t i = 0; i + 3 < about.get_bitmap_size(); i += 4)
        ASSERT_LE(std::max({px[i], px[i + 1], px[i + 2]}), px[i + 3]);

    // The application's two cursors from these pictures.
    CarbonCursorMng cursors;
    EXPECT_TRUE(cursors.add_cursor(300, mng.get_image(1010, 2), mng.get_image(1010, 3), 6, 7));
    EXPECT_TRUE(cursors.add_cursor(301, mng.get_image(1010, 4), mng.get_image(1010, 5), 6, 7));
    // A second cursor under an id already added is refused, even with the same pictures.
    EXPECT_FALSE(cursors.add_cursor(300, mng.get_image(1010, 2), mng.get_image(1010, 3), 6, 7));
    cursors.show(300);
    EXPECT_EQ(pf::GetCurrentCursorState().name, "400\n");
    // A number with no registered cursor, 5 here, is shown as theme cursor 5. 250 leaves theme 0
    // with an empty name.
    cursors.show(5);
    EXPECT_EQ(pf::GetCurrentCursorState().theme, 5);
    cursors.show(250);
    EXPECT_EQ(pf::GetCurrentCursorState().theme, 0);
    EXPECT_TRUE(pf::GetCurrentCursorState().name.empty());
    cursors.show(301);
    EXPECT_EQ(pf::GetCurrentCursorState().name, "401\n");
    // A mask of another size makes no cursor.
    EXPECT_FALSE(cursors.add_cursor(302, mng.get_image(1010, 2), mng.get_image(1005, 1), 0, 0));
    EXPECT_FALSE(cursors.has_cursor(302));
}

TEST_F(Pictures, FirstRowOfAKeyWinsAndEmptyDirIsThePictureFolder)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "pics" / "sub");
    writeTiff(dir / "pics" / "red.tif", 2, 2, 4, rgba(255, 0, 0));
    writeTiff(dir / "pics" / "sub" / "green.tif", 3, 1, 4, rgba(0, 255, 0));
    // The columns come in another order, with one extra column. The header is matched without
    // regard to case, since other tests write idclass in lower case. The empty dir "" means the
    // picture folder itself. In the last row, IDCLASS 07abc is read as 7, so green.tif becomes
    // 7,2.
    writeText(dir / "desc.txt",
              "# columns in another order, with one more\n"
              "begin_data_format image extra dir IDCLASS id end_data_format\n"
              "begin_data\n"
              "red.tif x \"\" 7 1\n"
              "green.tif y sub 7 1\n" // same key: ignored
              "green.tif y sub 07abc 2\n" // C-library number: leading digits
              "end_data\n");
    ImgResourceMng mng;
    ASSERT_TRUE(mng.read_image(dirOf(dir.path()), UniString::fromUTF8("desc.txt"), dirOf(dir / "pics")));
    ASSERT_FALSE(mng.get_image(7, 1).isNull());
    EXPECT_EQ(mng.get_image(7, 1)->format.width, 2);
    ASSERT_FALSE(mng.get_image(7, 2).isNull());
    EXPECT_EQ(mng.get_image(7, 2)->format.width, 3);
    // Id 3 was never listed, so nothing is found.
    EXPECT_TRUE(mng.get_image(7, 3).isNull());
    pf::CGImageRef first = mng.get_cgimage(7, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mng.get_cgimage(7, 1), first); // made once, then kept
    // Class 8 has no picture, so no platform image is made.
    EXPECT_EQ(mng.get_cgimage(8, 1), nullptr);
}

TEST_F(Pictures, ProblemsEndTheReadingKeepingWhatWasStored)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "pics");
    writeTiff(dir / "pics" / "red.tif", 2, 2, 4, rgba(255, 0, 0));
    writeText(dir / "pics" / "bad.tif", "not a TIFF");
    struct Case {
        const char* rows;
        bool keepsFirst;
    };
    // Each row reads idclass, id, dir, image. The first two cases store red.tif and then fail on a
    // missing or undecodable file. The last four fail on their only row, whether the folder is
    // absent, the path leaves the folder, the folder is "..", or the name is empty, so nothing is
    // kept.
    const Case cases[] = {
        {"1 1 \"\" red.tif\n1 2 \"\" missing.tif\n", true},
        {"1 1 \"\" red.tif\n1 2 \"\" bad.tif\n", true},
        {"1 1 nofolder red.tif\n", false},
        {"1 1 \"\" ../pics/red.tif\n", false},
        {"1 1 .. red.tif\n", false},
        {"1 1 \"\" \"\"\n", false},
    };
    for (const Case& c : cases) {
        writeText(dir / "desc.txt", std::string("begin_data_format idclass id dir image end_data_format\nbegin_data\n") +
                                        c.rows + "end_data\n");
        // A fresh manager per case, so no case sees pictures stored by another.
        ImgResourceMng mng;
        EXPECT_FALSE(mng.read_image(dirOf(dir.path()), UniString::fromUTF8("desc.txt"), dirOf(dir / "pics")))
            << c.rows;
        EXPECT_EQ(!mng.get_image(1, 1).isNull(), c.keepsFirst) << c.rows;
    }
    ImgResourceMng mng;
    EXPECT_FALSE(mng.read_image(dirOf(dir.path()), UniString::fromUTF8("absent.txt"), dirOf(dir / "pics")));
    // Tokens may all share one line, but without end_data the read fails.
    writeText(dir / "desc.txt", "begin_data_format idclass id dir image end_data_format begin_data 1 1 \"\" red.tif");
    EXPECT_FALSE(mng.read_image(dirOf(dir.path()), UniString::fromUTF8("desc.txt"), dirOf(dir / "pics")));
    // Without the test's decoder the system's own TIFF reader reads the picture, which libtiff
    // wrote without RowsPerStrip: the TIFF default, one strip.
    set_picture_file_reader(nullptr);
    // The same table with end_data succeeds, which shows that the missing terminator alone made
    // the previous read fail.
    writeText(dir / "desc.txt", "begin_data_format idclass id dir image end_data_format begin_data 1 1 \"\" red.tif end_data");
    ImgResourceMng own;
    EXPECT_TRUE(own.read_image(dirOf(dir.path()), UniString::fromUTF8("desc.txt"), dirOf(dir / "pics")));
    ASSERT_FALSE(own.get_image(1, 1).isNull());
    const unsigned char* red = own.get_image(1, 1)->get_bitmap();
    // The first pixel reads back as red with full alpha, in four channels.
    EXPECT_EQ(std::vector<int>(red, red + 4), (std::vector<int>{255, 0, 0, 255}));
}

namespace {

// The shipped pictures through the system's own TIFF reader: every one decodes, with the same
// layout and samples as the libtiff reference gives.
TEST(PictureFiles, OwnReaderMatchesLibtiffOnEveryShippedPicture)
{
    // With no reader installed, read_picture_file decodes with its own code, which is then
    // compared byte for byte with the libtiff reference.
    set_picture_file_reader(nullptr);
    std::size_t checked = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(VERIGLOW_SOURCE_DIR "/resources/pictures")) {
        if (!e.is_regular_file() || e.path().extension() != ".tif")
            continue;
        FSRef ref;
        ASSERT_TRUE(nsp_MacCarbonFile::getFSRefByPosixPath(&ref, e.path().string()));
        ToolkitImageHolder ours, ref2;
        ASSERT_TRUE(read_picture_file(ref, ours)) << e.path();
        ASSERT_TRUE(vgtest::readTiffPicture(ref, ref2)) << e.path();
        EXPECT_EQ(ours->format.width, ref2->format.width) << e.path();
        EXPECT_EQ(ours->format.channel_count, ref2->format.channel_count) << e.path();
        EXPECT_EQ(ours->format.bytes_per_pixel, ref2->format.bytes_per_pixel) << e.path();
        ASSERT_EQ(ours->get_bitmap_size(), ref2->get_bitmap_size()) << e.path();
        EXPECT_EQ(0, std::memcmp(ours->get_bitmap(), ref2->get_bitmap(), ours->get_bitmap_size())) << e.path();
        ++checked;
    }
    // A lower bound on the count, so an empty or misplaced folder cannot pass by checking nothing.
    EXPECT_GT(checked, 40u);
}

} // namespace

namespace {

// Three 8-bit colour channels in 4-byte pixels, with one spare byte, and the row stride set
// separately. For example, rgbx(8, 6, 32) has rows exactly 8 times 4 bytes long.
ToolkitImageFormat rgbx(int w, int h, int rowBytes)
{
    ToolkitImageFormat f;
    f.width = w;
    f.height = h;
    f.row_bytes = rowBytes;
    f.color_mode = ToolkitImageFormat::modeRGB;
    f.channel_count = 3;
    f.bytes_per_channel = 1;
    f.bytes_per_pixel = 4;
    return f;
}

// A page image and a sub-rectangle of it reach the platform over their own pixels.
TEST(PlatformImages, WrapThePixelsOfAnImageAndOfASubRectangleWithoutCopying)
{
    ToolkitImage page;
    page.create(rgbx(8, 6, 32));
    pf::CGImageRef whole = get_CGImageRef_by_gimage(page, pf::kCGImageAlphaNoneSkipLast);
    ASSERT_NE(whole, nullptr);
    // The platform image points at the page's own buffer, so no pixels were copied.
    EXPECT_EQ(whole->image.constBits(), page.get_bitmap());
    EXPECT_EQ(pf::CGImageGetWidth(whole), 8u);
    EXPECT_EQ(pf::CGImageGetHeight(whole), 6u);

    // Columns 2..5 of rows 1..4: rows keep the page's stride, the last ends at its last pixel.
    ToolkitImage sub;
    sub.set_bitmap_format(rgbx(4, 4, 32));
    // Byte 32 + 8 = 40 is row 1, column 2 of the page.
    unsigned char* origin = page.get_bitmap() + 1 * 32 + 2 * 4;
    // Three full strides plus the last row's 4 pixels gives 3 times 32 + 16 = 112 bytes. That ends
    // exactly after the sub-rectangle's last pixel, even though the row stride stays 32.
    sub.set_bitmap(origin, 3 * 32 + 4 * 4);
    pf::CGImageRef part = get_CGImageRef_by_gimage(sub, pf::kCGImageAlphaNoneSkipLast);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->image.constBits(), origin);
    // Byte 32 + 4 from the origin is row 1, column 1 of the sub-rectangle. In the page that is
    // column 3, row 2, and both images see the write.
    origin[32 + 4] = 200; // row 1, column 1 of the sub-rectangle, red
    EXPECT_EQ(qRed(part->image.pixel(1, 1)), 200);
    EXPECT_EQ(qRed(whole->image.pixel(3, 2)), 200);
    pf::CGImageRelease(part);
    pf::CGImageRelease(whole);
}

TEST(PlatformImages, RefuseImagesThatAreNotFourEightBitSamplesOverEnoughBytes)
{
    struct Case {
        const char* what;
        int bytesPerPixel;
        int bytesPerChannel;
        int rowBytes;
        bool withBitmap;
        unsigned long bitmapSize; // 0: the whole created buffer
    };
    // The last case gives 191 bytes, one short of the 5 times 32 + 32 = 192 that six rows of eight
    // 4-byte pixels need. A row of 28 bytes is shorter than 8 times 4.
    const Case cases[] = {
        {"three bytes per pixel", 3, 1, 24, true, 0},
        {"16-bit samples", 4, 2, 32, true, 0},
        {"unset sample size", 4, 0, 32, true, 0},
        {"no bitmap", 4, 1, 32, false, 0},
        {"rows shorter than the width", 4, 1, 28, true, 0},
        {"buffer short of the last pixel", 4, 1, 32, true, 5 * 32 + 8 * 4 - 1},
    };
    // Six rows of 32 bytes, exactly the size of an 8 by 6 image of 4-byte pixels.
    std::vector<unsigned char> backing(6 * 32, 0);
    for (const Case& c : cases) {
        ToolkitImageFormat f = rgbx(8, 6, c.rowBytes);
        f.bytes_per_pixel = c.bytesPerPixel;
        f.bytes_per_channel = c.bytesPerChannel;
        ToolkitImage image;
        image.set_bitmap_format(f);
        if (c.withBitmap)
            image.set_bitmap(backing.data(), c.bitmapSize ? c.bitmapSize : backing.size());
        pf::CGImageRef r = get_CGImageRef_by_gimage(image, pf::kCGImageAlphaNoneSkipLast);
        EXPECT_EQ(r, nullptr) << c.what;
        pf::CGImageRelease(r);
    }
    // The same image with the last pixel's bytes there is taken.
    ToolkitImage exact;
    exact.set_bitmap_format(rgbx(8, 6, 32));
    // 192 bytes reach the end of the last pixel, so the same format is accepted.
    exact.set_bitmap(backing.data(), 5 * 32 + 8 * 4);
    pf::CGImageRef r = get_CGImageRef_by_gimage(exact, pf::kCGImageAlphaNoneSkipLast);
    EXPECT_NE(r, nullptr);
    pf::CGImageRelease(r);
}

} // namespace
