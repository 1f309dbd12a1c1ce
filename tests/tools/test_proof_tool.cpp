// veriglow-proof as a user meets it: its command line, its errors, the files it leaves, the
// sample readout and the options that must not change the colours (threads, rotation).
#include "proof_tool.h"
#include "shell/preferences.h"
#include "shell/string_table.h"
#include "../support/tiff_writer.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace vgtest;

namespace {

// The English text (region 1) of a string id, from the UTF-8 source of the bundled table (the
// app tests check that the two agree).
std::string englishText(long id)
{
    std::ifstream in(kSourceDir + "/scripts/strings/strings.utf8.txt");
    const std::string prefix = "1\t" + std::to_string(id) + "\t";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return std::string();
}

// The 8-bit RGB samples of a contiguous TIFF, as libtiff decodes them.
std::vector<unsigned char> tiffRgb8(const std::string& path, uint32_t* width, uint32_t* height)
{
    std::vector<unsigned char> out;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return out;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, height);
    std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < *height; ++y) {
        TIFFReadScanline(t, row.data(), y, 0);
        out.insert(out.end(), row.begin(), row.begin() + static_cast<long>(*width) * 3);
    }
    TIFFClose(t);
    return out;
}

// ---- Command line ----

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, WrongCommandLineExitsWithTwo)
{
    const UsageCase& c = GetParam();
    TempDir config, out;
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a == "OUT" ? (out / "p.png").string() : a == "IMG" ? corpus("rgb8-none-mm.tif") : a);
    const RunResult r = runTool(args, config);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Try 'veriglow-proof --help'."), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(folderEntries(out.path()).empty()) << "a refused command line wrote a file";
}

const std::string kP = kFogra + ":P";
INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    ::testing::Values(UsageCase{"no_image", {"-o", "OUT"}, "no image given"},
                      UsageCase{"nothing_to_do", {"IMG"}, "nothing to do"},
                      UsageCase{"unknown_option", {"IMG", "-o", "OUT", "--gamut"}, "unknown option --gamut"},
                      UsageCase{"two_images_one_file", {"IMG", "IMG", "-o", "OUT"}, "more than one image needs an output folder"},
                      UsageCase{"output_without_value", {"IMG", "-o"}, "-o needs a value"},
                      UsageCase{"sample_one_number", {"IMG", "--sample", "3"}, "--sample takes X,Y or X,Y,SIZE"},
                      UsageCase{"sample_not_numbers", {"IMG", "--sample", "a,b"}, "--sample takes X,Y or X,Y,SIZE"},
                      UsageCase{"sample_four_numbers", {"IMG", "--sample", "1,2,3,4"}, "--sample takes X,Y or X,Y,SIZE"},
                      UsageCase{"sample_bad_size", {"IMG", "--sample", "1,2,4"}, "the sample size is 1, 3, 5, 10 or 20"},
                      UsageCase{"four_proofs",
                                {"IMG", "-o", "OUT", "--proof", kP, "--proof", kP, "--proof", kP, "--proof", kP},
                                "at most three --proof profiles"},
                      UsageCase{"out_intent_before_last",
                                {"IMG", "-o", "OUT", "--proof", kFogra + ":P:R", "--proof", kP},
                                "only the last proof profile takes an OUT intent"},
                      UsageCase{"bad_simulate", {"IMG", "-o", "OUT", "--simulate", "gloss"}, "--simulate takes none, ink or paper"},
                      UsageCase{"bad_rotate", {"IMG", "-o", "OUT", "--rotate", "up"}, "--rotate takes left or right"},
                      UsageCase{"zero_threads", {"IMG", "-o", "OUT", "--threads", "0"}, "--threads takes a number"},
                      UsageCase{"bad_format", {"IMG", "-o", "OUT", "--format", "gif"}, "--format takes png or tiff"},
                      UsageCase{"bad_compression", {"IMG", "-o", "OUT", "--format", "tiff", "--compression", "zip"},
                                "--compression takes none, lzw or deflate"},
                      UsageCase{"compression_for_png", {"IMG", "-o", "OUT", "--compression", "lzw"},
                                "--compression is for TIFF output"}),
    [](const ::testing::TestParamInfo<UsageCase>& i) { return std::string(i.param.name); });

TEST(ProofTool, HelpPrintsUsageAndSucceeds)
{
    TempDir config;
    const RunResult r = runTool({"--help"}, config);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: veriglow-proof IMAGE -o OUT.png", 0), 0u) << r.out;
}

// ---- Files that are no proofable image, and profiles that do not fit ----

struct FailureCase {
    const char* name;
    std::string image; // "GIF", "TEXT" and "CUT" are made by the test
    std::vector<std::string> extra;
    long alertId;         // the alert's text is in the message, or
    std::string message = {}; // when not empty, this is
};

class Refused : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Refused, ExitsWithOneAndTheAlertText)
{
    const FailureCase& c = GetParam();
    TempDir config, dir;
    std::string image = c.image;
    if (image == "TEXT") {
        image = (dir / "notes.tif").string();
        const std::string text = "not an image\n";
        writeFile(image, std::vector<unsigned char>(text.begin(), text.end()));
    } else if (image == "GIF") {
        image = (dir / "picture.gif").string();
        ASSERT_EQ(std::system(("convert -size 8x8 xc:red '" + image + "'").c_str()), 0);
    } else if (image == "MISSING") {
        image = (dir / "gone.tif").string();
    } else if (image == "CUT") {
        // A TIFF cut in its strips: the reader's error records must not reach standard error.
        image = (dir / "cut.tif").string();
        std::vector<unsigned char> bytes = readFile(corpus("rgb8-none-mm.tif"));
        bytes.resize(bytes.size() / 2);
        writeFile(image, bytes);
    }
    std::vector<std::string> args = {image, "-o", (dir / "out.png").string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = runTool(args, config);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string text = c.message.empty() ? englishText(c.alertId) : c.message;
    ASSERT_FALSE(text.empty());
    EXPECT_NE(r.err.find(text), std::string::npos) << "stderr: " << r.err << "\nwanted: " << text;
    // One line; a file that is no image is named at its start.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (image != c.image || c.alertId == 3000) {
        EXPECT_EQ(r.err.rfind("veriglow-proof: " + image + ": ", 0), 0u) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(FailureCase{"gif_as_image", "GIF", {}, 3000}, FailureCase{"text_as_image", "TEXT", {}, 3000},
                      FailureCase{"missing_image", "MISSING", {}, 3002},
                      FailureCase{"cut_image", "CUT", {}, 0, "damaged"},
                      FailureCase{"rgb_source_for_gray", corpus("gray8-minisblack.tif"), {"--source", kSRGB}, 3013},
                      FailureCase{"rgb_display_only", corpus("gray8-minisblack.tif"),
                                  {"--display", kSourceDir + "/resources/profiles/Veriglow Gray Gamma 2.2.icc"}, 3008},
                      FailureCase{"cmyk_source_for_rgb", corpus("rgb8-none-mm.tif"), {"--source", kFogra}, 3008},
                      FailureCase{"rgb_source_for_cmyk", corpus("cmyk8-none.tif"), {"--source", kSRGB}, 3009},
                      // A profile of the command line that does not read is named with the reason,
                      // never blamed on the preferences.
                      FailureCase{"text_as_proof", corpus("rgb8-none-mm.tif"),
                                  {"--proof", kSourceDir + "/resources/param.txt"}, 0,
                                  "--proof " + kSourceDir + "/resources/param.txt: not an ICC profile"},
                      FailureCase{"text_as_display", corpus("rgb8-none-mm.tif"),
                                  {"--display", kSourceDir + "/resources/param.txt"}, 0,
                                  "resources/param.txt: not an ICC profile"},
                      FailureCase{"image_as_source", corpus("rgb8-none-mm.tif"),
                                  {"--source", corpus("rgb8-icc.tif")}, 0, "not an ICC profile"}),
    [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

// ---- A failing run leaves the previous file and nothing else ----

TEST(ProofTool, FailingRunLeavesExistingOutputAndNoTemporaryFile)
{
    struct Run {
        const char* what;
        std::vector<std::string> args;
        long fileSizeLimit;
    };
    TempDir config, dir;
    const std::string out = (dir / "proof.png").string();
    const std::string previous = "the proof of yesterday";
    const std::vector<Run> runs = {
        {"missing image", {(dir / "gone.tif").string(), "-o", out}, -1},
        {"unusable proof profile", {corpus("rgb8-none-mm.tif"), "-o", out, "--proof", corpus("rgb8-none-mm.tif")}, -1},
        {"16-bit image shown natively", {corpus("rgb16-lzw-ii.tif"), "-o", out, "--native"}, -1},
        // The disk fills up while the PNG is written (profile and pixels take some 3.5 kB).
        {"write fails half-way", {corpus("cmyk8-none.tif"), "-o", out}, 1000},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        writeFile(out, std::vector<unsigned char>(previous.begin(), previous.end()));
        const RunResult r = runTool(run.args, config, run.fileSizeLimit);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(fileText(out) == previous) << "the previous file was changed";
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"proof.png"});
    }
    // No folder to write into.
    const RunResult missing = runTool({corpus("rgb8-none-mm.tif"), "-o", (dir / "gone" / "proof.png").string()}, config);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot create a file next to"), std::string::npos) << missing.err;
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"proof.png"});
    // The finished file cannot take the place of a folder: the temporary file goes again.
    std::filesystem::remove(out);
    std::filesystem::create_directory(out);
    writeFile(std::filesystem::path(out) / "keep", {1, 2, 3});
    const RunResult r = runTool({corpus("rgb8-none-mm.tif"), "-o", out}, config);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"proof.png"});
    EXPECT_EQ(folderEntries(out), std::vector<std::string>{"keep"});
}

// WebP, HEIF, AVIF and JPEG XL files are proofed like the others.
TEST(ProofTool, EveryReadFormatIsProofed)
{
    TempDir config, dir;
    for (const char* leaf : {"webp_file/seed-lossy-alpha.webp", "heif_file/seed-avif8.avif", "heif_file/seed-heic10.heic",
                             "heif_file/seed-avif-grey-icc.avif", "jxl_file/seed-lossless16.jxl"}) {
        SCOPED_TRACE(leaf);
        const std::string out = (dir / "proof.png").string();
        std::filesystem::remove(out);
        const RunResult r = runTool({kSourceDir + "/tests/image/corpus/" + leaf, "-o", out}, config);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(out));
    }
}

// ---- Pixels ----

TEST(ProofTool, NativeShowsTheImagesOwnBytes)
{
    TempDir config, dir;
    for (const char* leaf : {"rgb8-none-mm.tif", "rgb8-lzw-pred-ii.tif"}) {
        SCOPED_TRACE(leaf);
        const std::string out = (dir / "native.png").string();
        // A proof profile in the chain makes no difference to a native view.
        const RunResult r = runTool({corpus(leaf), "-o", out, "--native", "--proof", kP}, config);
        ASSERT_EQ(r.status, 0) << r.err;
        uint32_t w = 0, h = 0;
        const std::vector<unsigned char> own = tiffRgb8(corpus(leaf), &w, &h);
        Png png;
        ASSERT_TRUE(readPng(out, &png));
        EXPECT_EQ(png.width, w);
        EXPECT_EQ(png.height, h);
        EXPECT_TRUE(png.rgb == own);
    }
    for (const char* leaf : {"rgb16-lzw-ii.tif", "cmyk8-none.tif", "lab8.tif"}) {
        const RunResult r = runTool({corpus(leaf), "-o", (dir / "refused.png").string(), "--native"}, config);
        EXPECT_EQ(r.status, 1) << leaf;
        EXPECT_NE(r.err.find("only 8-bit RGB images"), std::string::npos) << r.err;
    }
}

// The ICC's sRGB v4 preference profile as the display: libpng knows it as an sRGB profile and
// complains, as it writes the header, that it writes iCCP instead of sRGB; that is no reason to
// refuse the proof. Its table's negative matrix offsets were also shifted left (undefined).
TEST(ProofTool, ADisplayProfileLibpngTakesForSrgbIsEmbedded)
{
    TempDir config, dir;
    const std::string profile = kSourceDir + "/tests/icc/profiles/sRGB_v4_ICC_preference.icc";
    const std::string out = (dir / "v4.png").string();
    const RunResult r = runTool({corpus("rgb8-none-mm.tif"), "-o", out, "--display", profile}, config);
    ASSERT_EQ(r.status, 0) << r.err;
    Png png;
    ASSERT_TRUE(readPng(out, &png));
    ASSERT_TRUE(png.hasIccp);
    std::ifstream in(profile, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(png.iccp == bytes);
}

TEST(ProofTool, RotationTurnsTheProofAndNothingElse)
{
    TempDir config, dir;
    const std::vector<std::string> chain = {"--proof", kFogra + ":P:bpc", "--simulate", "ink"};
    auto render = [&](const std::string& rotate, Png* png) {
        const std::string out = (dir / ("r" + rotate + ".png")).string();
        std::vector<std::string> args = {corpus("cmyk8-none.tif"), "-o", out};
        args.insert(args.end(), chain.begin(), chain.end());
        if (!rotate.empty()) {
            args.push_back("--rotate");
            args.push_back(rotate);
        }
        const RunResult r = runTool(args, config);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(readPng(out, png));
    };
    Png plain, right, left;
    render("", &plain);
    render("right", &right);
    render("left", &left);
    const unsigned w = plain.width, h = plain.height;
    ASSERT_EQ(right.width, h);
    ASSERT_EQ(right.height, w);
    ASSERT_EQ(left.width, h);
    ASSERT_EQ(left.height, w);
    auto px = [](const Png& p, unsigned x, unsigned y) {
        const unsigned char* q = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
        return std::vector<unsigned char>(q, q + 3);
    };
    int wrong = 0;
    for (unsigned y = 0; y < w; ++y)
        for (unsigned x = 0; x < h; ++x) {
            // Turned right, the left column becomes the top row; turned left, the right column does.
            wrong += px(right, x, y) != px(plain, y, h - 1 - x);
            wrong += px(left, x, y) != px(plain, w - 1 - y, x);
            // Left and right are half a turn apart.
            wrong += px(left, x, y) != px(right, h - 1 - x, w - 1 - y);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(ProofTool, ThreadsDoNotChangeTheFile)
{
    TempDir config, dir;
    // Tall enough for many bands of rows.
    const uint32_t w = 37, h = 263;
    std::vector<uint16_t> samples(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>((i * 7919u + (i / 4) * 31u) % 256u);
    const std::string image = (dir / "tall.tif").string();
    writeTiff(image, w, h, PHOTOMETRIC_SEPARATED, 4, 8, samples);
    std::vector<std::vector<unsigned char>> files;
    for (const char* threads : {"", "1", "3"}) {
        const std::string out = (dir / (std::string("t") + threads + ".png")).string();
        std::vector<std::string> args = {image, "-o", out, "--proof", kFogra + ":R:bpc"};
        if (*threads) {
            args.push_back("--threads");
            args.push_back(threads);
        }
        const RunResult r = runTool(args, config);
        ASSERT_EQ(r.status, 0) << r.err;
        files.push_back(readFile(out));
    }
    ASSERT_GT(files[0].size(), 1000u);
    EXPECT_TRUE(files[0] == files[1]) << "default and one thread differ";
    EXPECT_TRUE(files[0] == files[2]) << "default and three threads differ";
}

// ---- A plain proof decodes the file band by band ----

// A TIFF of several bands of LZW strips (16 rows each), a ramp with some noise.
std::string tallImage(const TempDir& dir)
{
    const uint32_t w = 300, h = 600;
    std::vector<uint16_t> samples(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>((i / 3 % w + (i / 3 / w) / 3 + (i % 3) * 80 + (i * 2654435761u >> 28)) % 256u);
    const std::string image = (dir / "tall.tif").string();
    writeTiff(image, w, h, PHOTOMETRIC_RGB, 3, 8, samples);
    return image;
}

// A plain proof (no turning, sample, report, overlay or comparison) never holds the decoded
// image; its file is byte for byte the one made from the whole decoded image (as a run that also
// samples a pixel makes it), for every layout of the corpus, TIFF and PNG, on one and two threads.
TEST(ProofTool, ProofDecodedBandByBandIsTheWholeImagesProof)
{
    TempDir config, dir;
    std::vector<std::string> images;
    for (const auto& e : std::filesystem::directory_iterator(kSourceDir + "/tests/image/tiff")) {
        const std::string leaf = e.path().filename().string();
        if (leaf.rfind("refused-", 0) != 0 && leaf.rfind("fault-", 0) != 0)
            images.push_back(e.path().string());
    }
    std::sort(images.begin(), images.end());
    images.push_back(tallImage(dir));
    int compared = 0;
    for (const std::string& image : images) {
        const bool tall = image == images.back();
        for (const char* threads : {"1", "2"}) {
            for (const char* out : {"p.tif", "p.png"}) {
                // Small images are one band: one thread and TIFF output say all for them.
                if (!tall && (std::string(threads) == "2" || std::string(out) == "p.png"))
                    continue;
                SCOPED_TRACE(image + " " + out + " on " + threads + " threads");
                const std::string streamed = (dir / ("s-" + std::string(out))).string();
                const std::string whole = (dir / ("w-" + std::string(out))).string();
                const std::vector<std::string> common = {"--proof", kFogra + ":R:bpc", "--compression", "none",
                                                         "--threads", threads};
                std::vector<std::string> a = {image, "-o", streamed}, b = {image, "-o", whole, "--sample", "0,0"};
                a.insert(a.end(), common.begin(), common.end());
                b.insert(b.end(), common.begin(), common.end());
                const RunResult ra = runTool(a, config), rb = runTool(b, config);
                ASSERT_EQ(ra.status, rb.status) << ra.err << rb.err;
                if (ra.status != 0) {
                    // Refused alike (a chain that does not fit the image, say).
                    EXPECT_EQ(ra.err, rb.err);
                    continue;
                }
                EXPECT_TRUE(readFile(streamed) == readFile(whole));
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 50);
}

// A strip found damaged halfway through the file gives the alert of an image that does not
// decode, as the whole decode gives it, and leaves the previous file and nothing else.
TEST(ProofTool, DamagedStripFoundOnTheWayLeavesThePreviousFile)
{
    TempDir config, images, dir;
    const std::string image = tallImage(images);
    std::vector<unsigned char> bytes = readFile(image);
    {
        TIFF* t = TIFFOpen(image.c_str(), "r");
        ASSERT_NE(t, nullptr);
        const uint64_t* offsets = nullptr;
        const uint64_t* counts = nullptr;
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts));
        const uint32_t last = TIFFNumberOfStrips(t) - 1;
        ASSERT_LE(offsets[last] + counts[last], bytes.size());
        std::fill(bytes.begin() + static_cast<long>(offsets[last]),
                  bytes.begin() + static_cast<long>(offsets[last] + counts[last]), 0xFF);
        TIFFClose(t);
    }
    writeFile(image, bytes);
    const std::string previous = "the proof of yesterday";
    for (const char* leaf : {"proof.tif", "proof.png"})
        for (const char* threads : {"1", "2"}) {
            SCOPED_TRACE(std::string(leaf) + " on " + threads + " threads");
            const std::string out = (dir / leaf).string();
            writeFile(out, std::vector<unsigned char>(previous.begin(), previous.end()));
            const RunResult r = runTool({image, "-o", out, "--threads", threads}, config);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(englishText(3004)), std::string::npos) << r.err;
            // The whole decode says the same.
            const RunResult whole = runTool({image, "-o", out, "--threads", threads, "--sample", "0,0"}, config);
            EXPECT_EQ(whole.status, 1);
            EXPECT_EQ(whole.err, r.err);
            EXPECT_TRUE(fileText(out) == previous) << "the previous file was changed";
            EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{leaf});
            std::filesystem::remove(out);
        }
}

// The TIFF is chosen by the name or by --format, holds the pixels of the PNG of the same proof
// in every compression and carries the display profile; a failed write leaves the old file.
TEST(ProofTool, TiffOutputHoldsThePngsPixelsAndTheDisplayProfile)
{
    TempDir config, dir;
    const std::vector<std::string> chain = {"--proof", kFogra + ":R:bpc"};
    auto run = [&](std::vector<std::string> args, long limit = -1) {
        args.insert(args.begin(), corpus("cmyk8-none.tif"));
        args.insert(args.end(), chain.begin(), chain.end());
        return runTool(args, config, limit);
    };
    const std::string png = (dir / "proof.png").string();
    ASSERT_EQ(run({"-o", png}).status, 0);
    Png reference;
    ASSERT_TRUE(readPng(png, &reference));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        uint16_t compression;
    };
    const std::vector<Case> cases = {{"proof.tif", {}, COMPRESSION_LZW},
                                     {"proof.TIFF", {"--compression", "deflate"}, COMPRESSION_ADOBE_DEFLATE},
                                     {"proof.out", {"--format", "tiff", "--compression", "none"}, COMPRESSION_NONE},
                                     {"proof2.tif", {"--compression", "lzw", "--threads", "3"}, COMPRESSION_LZW}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = (dir / c.name).string();
        std::vector<std::string> args = {"-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(tiffRgb8(out, &w, &h) == reference.rgb);
        EXPECT_EQ(w, reference.width);
        EXPECT_EQ(h, reference.height);
        TIFF* t = TIFFOpen(out.c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint16_t compression = 0;
        uint32_t length = 0;
        void* profile = nullptr;
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        EXPECT_EQ(compression, c.compression);
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_ICCPROFILE, &length, &profile));
        const auto* p = static_cast<unsigned char*>(profile);
        EXPECT_TRUE(std::vector<unsigned char>(p, p + length) == readFile(kSRGB));
        TIFFClose(t);
    }
    // The disk fills up half-way through the strips.
    const std::string out = (dir / "proof.tif").string();
    const std::vector<unsigned char> before = readFile(out);
    const RunResult full = run({"-o", out, "--compression", "none"}, 300);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("cannot write"), std::string::npos) << full.err;
    EXPECT_TRUE(readFile(out) == before);
    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{"proof.TIFF", "proof.out", "proof.png", "proof.tif", "proof2.tif"}));
}

// ---- Sample readout ----

// True when `line` is `format` printed with `count` whole numbers.
bool matchesFormat(const std::string& line, const char* format, int count)
{
    int v[4] = {};
    if (std::sscanf(line.c_str(), format, &v[0], &v[1], &v[2], &v[3]) != count)
        return false;
    char again[128];
    std::snprintf(again, sizeof again, format, v[0], v[1], v[2], v[3]);
    return line == again;
}

TEST(ProofTool, SampleOfCmykPixelsPrintsPercentages)
{
    TempDir config, dir;
    // Ink values on the rounding edges of whole percent (655.35 a percent).
    const std::vector<uint16_t> samples = {32768, 0, 65535, 13107, 327, 328, 1000, 64880};
    const std::string image = (dir / "cmyk16.tif").string();
    writeTiff(image, 2, 1, PHOTOMETRIC_SEPARATED, 4, 16, samples);
    const struct {
        const char* at;
        const char* position;
        const char* value;
    } cases[] = {{"0,0", "Position: H: 0 V: 0", "Image: C: 50 M: 0 Y: 100 K: 20"},
                 {"1,0", "Position: H: 1 V: 0", "Image: C: 0 M: 1 Y: 2 K: 99"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        const RunResult r = runTool({image, "--sample", c.at, "--source", kFogra, "--proof", kFogra + ":P:bpc"}, config);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> l = lines(r.out);
        ASSERT_EQ(l.size(), 13u) << r.out;
        EXPECT_EQ(l[0], c.position);
        EXPECT_EQ(l[1], "Sample size: 1 px");
        EXPECT_EQ(l[2], c.value);
        EXPECT_TRUE(matchesFormat(l[3], "Step 1: L: %d a: %d b: %d", 3)) << l[3];
        EXPECT_TRUE(matchesFormat(l[4], "Step 2: C: %d M: %d Y: %d K: %d", 4)) << l[4];
        EXPECT_TRUE(matchesFormat(l[5], "Step 3: L: %d a: %d b: %d", 3)) << l[5];
        EXPECT_TRUE(matchesFormat(l[6], "Display: R: %d G: %d B: %d", 3)) << l[6];
        EXPECT_EQ(l[7].rfind("Delta E00: ", 0), 0u) << l[7];
        EXPECT_EQ(l[8].rfind("Gamut: ", 0), 0u) << l[8];
        EXPECT_EQ(l[9].rfind("Total ink: ", 0), 0u) << l[9];
        EXPECT_EQ(l[10].rfind("Monitor: shows it exactly (", 0), 0u) << l[10]; // a press colour sRGB shows
        EXPECT_EQ(l[11], "Profile 0: Veriglow Coated FOGRA39");
        EXPECT_EQ(l[12], "Profile 1: Veriglow Coated FOGRA39");
    }
}

// Every step of the chain for one RGB pixel, against LittleCMS evaluating the same steps.
TEST(ProofTool, SampleStepsFollowTheChain)
{
    TempDir config;
    const std::string image = corpus("rgb8-none-mm.tif");
    uint32_t w = 0, h = 0;
    const std::vector<unsigned char> rgb = tiffRgb8(image, &w, &h);
    const unsigned x = 5, y = 9;
    ASSERT_LT(x, w);
    ASSERT_LT(y, h);
    const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
    // An RGB proof profile after the press: the sRGB profile again.
    const RunResult r = runTool({image, "--sample", std::to_string(x) + "," + std::to_string(y), "--proof",
                                 kFogra + ":R", "--proof", kSRGB + ":R"},
                                config);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 16u) << r.out;
    EXPECT_EQ(l[0], "Position: H: 5 V: 9");
    char value[64];
    std::snprintf(value, sizeof value, "Image: R: %d G: %d B: %d", p[0], p[1], p[2]);
    EXPECT_EQ(l[2], value);
    EXPECT_TRUE(matchesFormat(l[8], "Display: R: %d G: %d B: %d", 3)) << l[8];
    EXPECT_EQ(l[12].rfind("Monitor: ", 0), 0u) << l[12];
    EXPECT_EQ(l[13], "Profile 0: sRGB");
    EXPECT_EQ(l[14], "Profile 1: Veriglow Coated FOGRA39");
    EXPECT_EQ(l[15], "Profile 2: sRGB");

    // LittleCMS's value after each step: Lab, CMYK %, Lab, RGB, Lab.
    cmsHPROFILE srgb = cmsOpenProfileFromFile(kSRGB.c_str(), "r"), press = cmsOpenProfileFromFile(kFogra.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    ASSERT_TRUE(srgb && press && lab);
    const std::vector<cmsHPROFILE> uses = {srgb, press, press, srgb, srgb};
    const double in[3] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
    for (std::size_t n = 1; n <= uses.size(); ++n) {
        std::vector<cmsHPROFILE> chain(uses.begin(), uses.begin() + static_cast<long>(n));
        const bool labOut = n % 2 == 1;
        if (labOut)
            chain.push_back(lab);
        std::vector<cmsUInt32Number> intents(chain.size(), INTENT_RELATIVE_COLORIMETRIC);
        std::vector<cmsBool> bpc(chain.size(), FALSE);
        std::vector<cmsFloat64Number> adaptation(chain.size(), 1.0);
        const cmsUInt32Number outFormat = labOut ? TYPE_Lab_DBL : n == 2 ? TYPE_CMYK_DBL : TYPE_RGB_DBL;
        cmsHTRANSFORM t = cmsCreateExtendedTransform(nullptr, static_cast<cmsUInt32Number>(chain.size()), chain.data(),
                                                     bpc.data(), intents.data(), adaptation.data(), nullptr, 0,
                                                     TYPE_RGB_DBL, outFormat, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        ASSERT_NE(t, nullptr);
        double v[4] = {};
        cmsDoTransform(t, in, v, 1);
        cmsDeleteTransform(t);
        const std::string& line = l[2 + n];
        SCOPED_TRACE(line);
        ASSERT_EQ(line.rfind("Step " + std::to_string(n) + ": ", 0), 0u);
        double got[4] = {};
        const int read = labOut ? std::sscanf(line.c_str() + 8, "L: %lf a: %lf b: %lf", &got[0], &got[1], &got[2])
                         : n == 2 ? std::sscanf(line.c_str() + 8, "C: %lf M: %lf Y: %lf K: %lf", &got[0], &got[1], &got[2], &got[3])
                                  : std::sscanf(line.c_str() + 8, "R: %lf G: %lf B: %lf", &got[0], &got[1], &got[2]);
        ASSERT_EQ(read, n == 2 ? 4 : 3);
        for (int k = 0; k < read; ++k) {
            const double want = labOut || n == 2 ? v[k] : v[k] * 255;
            std::printf("step %zu channel %d: ours %g lcms %.3f\n", n, k, got[k], want);
            EXPECT_NEAR(got[k], want, 1.5) << "channel " << k;
        }
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(press);
    cmsCloseProfile(lab);
}

// A grey pixel reads as one value, 0 black (a WhiteIsZero file's samples inverted); through the
// bundled gamma 2.2 profile its L* is that of Y = v^2.2; a grey proof step reads as one value too.
TEST(ProofTool, SampleOfGreyPixelsShowsOneValue)
{
    TempDir config, dir;
    const std::string image = (dir / "gray16-white.tif").string();
    // WhiteIsZero: 65535 - 13107 = 52428 (204 of 255), 65535 - 65535 = 0.
    writeTiff(image, 2, 1, PHOTOMETRIC_MINISWHITE, 1, 16, {13107, 65535});
    const std::string grayProfile = kSourceDir + "/resources/profiles/Veriglow Gray Gamma 2.2.icc";
    const struct {
        const char* at;
        const char* value;
        double v;
    } cases[] = {{"0,0", "Image: Gray: 204", 52428 / 65535.0}, {"1,0", "Image: Gray: 0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        const RunResult r = runTool({image, "--sample", c.at, "--proof", grayProfile + ":R"}, config);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> l = lines(r.out);
        ASSERT_EQ(l.size(), 12u) << r.out;
        EXPECT_EQ(l[2], c.value);
        double L = 0, a = 1, b = 1;
        ASSERT_EQ(std::sscanf(l[3].c_str(), "Step 1: L: %lf a: %lf b: %lf", &L, &a, &b), 3) << l[3];
        const double y = std::pow(c.v, 2.2);
        const double want = y > 216.0 / 24389 ? 116 * std::cbrt(y) - 16 : 24389.0 / 27 * y;
        EXPECT_NEAR(L, want, 1.0);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 0);
        EXPECT_TRUE(matchesFormat(l[4], "Step 2: Gray: %d", 1)) << l[4];
        EXPECT_TRUE(matchesFormat(l[6], "Display: R: %d G: %d B: %d", 3)) << l[6];
        EXPECT_EQ(l[7].rfind("Delta E00: ", 0), 0u) << l[7];
        EXPECT_EQ(l[8].rfind("Gamut: inside", 0), 0u) << l[8]; // a grey is inside a grey press
        EXPECT_EQ(l[9].rfind("Monitor: shows it exactly (", 0), 0u) << l[9]; // and inside the display
        EXPECT_EQ(l[10], "Profile 0: Veriglow Gray Gamma 2.2");
        EXPECT_EQ(l[11], "Profile 1: Veriglow Gray Gamma 2.2");
    }
}

TEST(ProofTool, SampleOfLabImageNamesTheLabSource)
{
    TempDir config;
    // lab8.tif holds L = 0 … 255 over 0 … 100 with signed a and b.
    const RunResult r = runTool({corpus("lab8.tif"), "--sample", "3,4"}, config);
    ASSERT_EQ(r.status, 0) << r.err;
    TIFF* t = TIFFOpen(corpus("lab8.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(t)));
    TIFFReadScanline(t, row.data(), 4, 0);
    TIFFClose(t);
    const unsigned char* p = &row[3 * 3];
    char value[64];
    std::snprintf(value, sizeof value, "Image: L: %ld a: %d b: %d", std::lround(p[0] * 100.0 / 255), static_cast<int8_t>(p[1]),
                  static_cast<int8_t>(p[2]));
    const std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 6u) << r.out;
    EXPECT_EQ(l[2], value);
    EXPECT_TRUE(matchesFormat(l[3], "Display: R: %d G: %d B: %d", 3)) << l[3];
    EXPECT_EQ(l[4].rfind("Monitor: ", 0), 0u) << "the display judges the Lab value itself: " << l[4];
    EXPECT_EQ(l[5], "Profile 0: " + englishText(2450));
}

// The square is averaged (to the nearest, halves up) over the part of it inside the image; a
// square wholly outside is refused.
TEST(ProofTool, SampleSquareIsClippedToTheImage)
{
    TempDir config;
    const std::string image = corpus("rgb8-none-mm.tif");
    uint32_t w = 0, h = 0;
    const std::vector<unsigned char> rgb = tiffRgb8(image, &w, &h);
    const struct {
        const char* at;
        long x0, y0, x1, y1, size;
    } inside[] = {{"0,0,3", 0, 0, 2, 2, 3}, {"10,8,5", 8, 6, 13, 11, 5}, {"22,16,20", 12, 6, 23, 17, 20}, {"-1,3,3", 0, 2, 1, 5, 3}};
    for (const auto& c : inside) {
        SCOPED_TRACE(c.at);
        long sum[3] = {};
        for (long y = c.y0; y < c.y1; ++y)
            for (long x = c.x0; x < c.x1; ++x)
                for (int k = 0; k < 3; ++k)
                    sum[k] += rgb[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(k)];
        const long n = (c.x1 - c.x0) * (c.y1 - c.y0);
        char value[64], size[32];
        std::snprintf(value, sizeof value, "Image: R: %ld G: %ld B: %ld", (sum[0] + n / 2) / n, (sum[1] + n / 2) / n,
                      (sum[2] + n / 2) / n);
        std::snprintf(size, sizeof size, "Sample size: %ld px", c.size);
        const RunResult r = runTool({image, "--sample", c.at}, config);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> l = lines(r.out);
        ASSERT_GE(l.size(), 3u) << r.out;
        EXPECT_EQ(l[1], size);
        EXPECT_EQ(l[2], value);
    }
    for (const char* at : {"23,0", "0,17", "-1,3", "-2,3,3", "30,30,20"}) {
        const RunResult r = runTool({image, "--sample", at}, config);
        EXPECT_EQ(r.status, 1) << at;
        EXPECT_NE(r.err.find("outside the image"), std::string::npos) << r.err;
    }
}

// The value the sampler gives as shown on the display is the pixel the tool writes there, through
// the link and, with --native, the image's own bytes; for a square, the mean's own conversion.
TEST(ProofTool, SampleDisplayValueIsThePagePixel)
{
    TempDir config, dir;
    const std::string image = corpus("rgb8-none-mm.tif");
    const std::string out = (dir / "page.png").string();
    const struct {
        std::vector<std::string> options;
    } chains[] = {{{}}, {{"--native"}}, {{"--proof", kFogra + ":P:bpc", "--simulate", "paper"}}};
    for (const auto& c : chains) {
        for (const char* at : {"0,0", "5,9", "22,16"}) {
            std::vector<std::string> args = {image, "-o", out, "--sample", at};
            args.insert(args.end(), c.options.begin(), c.options.end());
            SCOPED_TRACE(std::string(at) + (c.options.empty() ? "" : " " + c.options[0]));
            const RunResult r = runTool(args, config);
            ASSERT_EQ(r.status, 0) << r.err;
            unsigned x = 0, y = 0;
            ASSERT_EQ(std::sscanf(at, "%u,%u", &x, &y), 2);
            Png png;
            ASSERT_TRUE(readPng(out, &png));
            const unsigned char* p = &png.rgb[(static_cast<std::size_t>(y) * png.width + x) * 3];
            char want[64];
            std::snprintf(want, sizeof want, "Display: R: %d G: %d B: %d", p[0], p[1], p[2]);
            const std::vector<std::string> l = lines(r.out);
            EXPECT_NE(std::find(l.begin(), l.end(), std::string(want)), l.end()) << r.out;
        }
    }
}

// The proof analysis of a sampled pixel: ΔE00 between the source's and the proof's Lab as
// LittleCMS computes them, the gamut verdict (a grey inside the press, pure RGB primaries outside,
// by LittleCMS's own relative round trip), and the total ink as the sum of the printed CMYK step.
TEST(ProofTool, SampleAnalysisLines)
{
    TempDir config, dir;
    const std::string image = (dir / "rgb.tif").string();
    const std::vector<uint16_t> px = {128, 128, 128, 0, 0, 255, 0, 255, 0, 255, 255, 255, 40, 20, 10, 200, 120, 90};
    writeTiff(image, 6, 1, PHOTOMETRIC_RGB, 3, 8, px);
    cmsHPROFILE srgb = cmsOpenProfileFromFile(kSRGB.c_str(), "r"), press = cmsOpenProfileFromFile(kFogra.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    ASSERT_TRUE(srgb && press && lab);
    const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    cmsHPROFILE proofChain[] = {srgb, press, press, lab};
    cmsUInt32Number intents[] = {INTENT_RELATIVE_COLORIMETRIC, INTENT_RELATIVE_COLORIMETRIC, INTENT_RELATIVE_COLORIMETRIC,
                                 INTENT_RELATIVE_COLORIMETRIC};
    cmsBool bpc[4] = {};
    cmsFloat64Number adapt[4] = {1, 1, 1, 1};
    cmsHTRANSFORM proofed = cmsCreateExtendedTransform(nullptr, 4, proofChain, bpc, intents, adapt, nullptr, 0, TYPE_RGB_8,
                                                       TYPE_Lab_DBL, flags);
    cmsHTRANSFORM labToPress = cmsCreateTransform(lab, TYPE_Lab_DBL, press, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    cmsHTRANSFORM pressToLab = cmsCreateTransform(press, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    // The monitor's round trip of the proof colour: into the sRGB display's 16-bit RGB and back.
    cmsHTRANSFORM labToDisplay = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, flags);
    cmsHTRANSFORM displayToLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    ASSERT_TRUE(toLab && proofed && labToPress && pressToLab && labToDisplay && displayToLab);
    for (int i = 0; i < 6; ++i) {
        const unsigned char in[3] = {static_cast<unsigned char>(px[std::size_t(3 * i)]),
                                     static_cast<unsigned char>(px[std::size_t(3 * i + 1)]),
                                     static_cast<unsigned char>(px[std::size_t(3 * i + 2)])};
        SCOPED_TRACE("pixel " + std::to_string(i));
        const RunResult r = runTool({image, "--sample", std::to_string(i) + ",0", "--proof", kFogra + ":R"}, config);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> l = lines(r.out);
        ASSERT_EQ(l.size(), 13u) << r.out;
        int c = 0, m = 0, y = 0, k = 0, ink = -1;
        ASSERT_EQ(std::sscanf(l[4].c_str(), "Step 2: C: %d M: %d Y: %d K: %d", &c, &m, &y, &k), 4) << l[4];
        ASSERT_EQ(std::sscanf(l[9].c_str(), "Total ink: %d %%", &ink), 1) << l[9];
        EXPECT_EQ(ink, c + m + y + k);

        cmsCIELab source, proof, trip;
        double cmyk[4];
        cmsDoTransform(toLab, in, &source, 1);
        cmsDoTransform(proofed, in, &proof, 1);
        cmsDoTransform(labToPress, &source, cmyk, 1);
        cmsDoTransform(pressToLab, cmyk, &trip, 1);
        double dE = -1, tripDE = -1;
        ASSERT_EQ(std::sscanf(l[7].c_str(), "Delta E00: %lf", &dE), 1) << l[7];
        EXPECT_NEAR(dE, cmsCIE2000DeltaE(&source, &proof, 1, 1, 1), 0.35);
        char verdict[16] = {};
        ASSERT_EQ(std::sscanf(l[8].c_str(), "Gamut: %15s (%lf)", verdict, &tripDE), 2) << l[8];
        const double want = cmsCIE2000DeltaE(&source, &trip, 1, 1, 1);
        EXPECT_NEAR(tripDE, want, 0.35);
        if (std::fabs(want - 2.5) > 0.3) {
            EXPECT_EQ(std::string(verdict), want > 2.5 ? "outside" : "inside");
        }
        std::printf("%d,%d,%d: dE00 %.1f (LittleCMS %.2f), round trip %.1f (LittleCMS %.2f) %s, ink %d %%\n", in[0],
                    in[1], in[2], dE, cmsCIE2000DeltaE(&source, &proof, 1, 1, 1), tripDE, want, verdict, ink);
        // The monitor line: the proof colour's round trip through the display, as LittleCMS has it.
        uint16_t shown[3];
        cmsCIELab back;
        cmsDoTransform(labToDisplay, &proof, shown, 1);
        cmsDoTransform(displayToLab, shown, &back, 1);
        const double monitorWant = cmsCIE2000DeltaE(&proof, &back, 1, 1, 1);
        double monitor = -1;
        const char* head = monitorWant > 2.5 ? "Monitor: cannot show it exactly (%lf)" : "Monitor: shows it exactly (%lf)";
        ASSERT_EQ(std::sscanf(l[10].c_str(), head, &monitor), 1) << l[10] << " (LittleCMS " << monitorWant << ")";
        EXPECT_NEAR(monitor, monitorWant, 0.35);
    }
    for (cmsHTRANSFORM t : {toLab, proofed, labToPress, pressToLab, labToDisplay, displayToLab})
        cmsDeleteTransform(t);
    for (cmsHPROFILE p : {srgb, press, lab})
        cmsCloseProfile(p);
}

// ---- Analysis: overlays, comparison, report, saved setups ----

// An overlay changes only the pixels it marks, each to its colour (the gamut warning's two greys
// of its pattern, the ink warning's flat green); the comparison is the
// original left of the middle and the proof right of it, with a one-pixel divider between.
TEST(ProofTool, OverlaysAndTheComparisonDrawOverTheProof)
{
    TempDir config, dir;
    const std::string chart = kSourceDir + "/resources/samples/veriglow-chart.tif";
    const std::vector<std::string> proof = {chart, "--proof", kFogra + ":R"};
    const Png plain = renderPng(proof, config, (dir / "plain.png").string());
    const Png original = renderPng({chart}, config, (dir / "original.png").string());
    const struct {
        const char* overlay;
        unsigned char r, g, b, r2, g2, b2;
    } overlays[] = {{"gamut", 80, 80, 80, 176, 176, 176}, {"ink", 0, 200, 80, 0, 200, 80}, {"ink:250", 0, 200, 80, 0, 200, 80}};
    long marked[3] = {};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(overlays[k].overlay);
        std::vector<std::string> a = proof;
        a.push_back("--overlay");
        a.push_back(overlays[k].overlay);
        const Png png = renderPng(a, config, (dir / "overlay.png").string());
        ASSERT_EQ(png.rgb.size(), plain.rgb.size());
        long other = 0;
        for (std::size_t i = 0; i < png.rgb.size(); i += 3) {
            if (std::equal(&png.rgb[i], &png.rgb[i] + 3, &plain.rgb[i]))
                continue;
            const bool flat = (png.rgb[i] == overlays[k].r && png.rgb[i + 1] == overlays[k].g && png.rgb[i + 2] == overlays[k].b) ||
                              (png.rgb[i] == overlays[k].r2 && png.rgb[i + 1] == overlays[k].g2 && png.rgb[i + 2] == overlays[k].b2);
            marked[k] += flat;
            other += !flat;
        }
        EXPECT_EQ(other, 0);
        EXPECT_GT(marked[k], 1000);
    }
    EXPECT_GT(marked[2], marked[1]) << "a lower ink limit marks more";

    std::vector<std::string> a = proof;
    a.push_back("--compare");
    const Png compare = renderPng(a, config, (dir / "compare.png").string());
    const unsigned middle = plain.width / 2;
    for (unsigned y = 0; y < plain.height; y += 37)
        for (unsigned x = 0; x < plain.width; x += 13) {
            const std::size_t i = (std::size_t(y) * plain.width + x) * 3;
            const Png& want = x < middle ? original : plain;
            if (x == middle)
                continue;
            ASSERT_TRUE(std::equal(&compare.rgb[i], &compare.rgb[i] + 3, &want.rgb[i])) << x << "," << y;
        }
    for (const char* bad : {"gamut:3", "colour", "ink:0", "ink:500", "ink:x"}) {
        const RunResult r = runTool({chart, "-o", (dir / "x.png").string(), "--overlay", bad}, config);
        EXPECT_EQ(r.status, 2) << bad;
    }
}

// The report: a human part and one tab-separated line, the shares and ΔE00 figures consistent
// with the overlays; an sRGB image on its own moves and flags nothing.
TEST(ProofTool, ReportSummarisesTheWholeImage)
{
    TempDir config;
    const std::string chart = kSourceDir + "/resources/samples/veriglow-chart.tif";
    const RunResult r = runTool({chart, "--proof", kFogra + ":R", "--report", "--overlay", "ink:250"}, config);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 6u) << r.out;
    EXPECT_EQ(l[0], "Pixels: 960000");
    double gamut = -1, ink = -1, mean = -1, p95 = -1, max = -1, limit = 0;
    long pixels = 0;
    char file[512] = {};
    double outside = -1;
    ASSERT_EQ(std::sscanf(l[5].c_str(), "report\t%511[^\t]\tpixels=%ld\tgamut=%lf\tink=%lf\tink_limit=%lf\tde_mean=%lf\tde_p95=%lf\tde_max=%lf\toutside_display=%lf",
                          file, &pixels, &gamut, &ink, &limit, &mean, &p95, &max, &outside),
              9)
        << l[5];
    EXPECT_EQ(std::string(file), chart);
    EXPECT_EQ(pixels, 960000);
    EXPECT_EQ(limit, 250);
    EXPECT_GT(gamut, 0.05);
    EXPECT_LT(gamut, 0.95);
    EXPECT_GT(ink, 0.0);
    EXPECT_GT(mean, 0.5);
    EXPECT_LE(mean, p95);
    EXPECT_LE(p95, max);
    char human[64];
    std::snprintf(human, sizeof human, "Out of gamut: %.2f %%", gamut * 100);
    EXPECT_EQ(l[1], human);
    // FOGRA39's gamut lies inside sRGB's, but for a few saturated cyans and greens.
    EXPECT_GE(outside, 0.0);
    EXPECT_LT(outside, 0.05);
    std::snprintf(human, sizeof human, "Outside the display: %.2f %%", outside * 100);
    EXPECT_EQ(l[3], human);

    const RunResult alone = runTool({chart, "--report"}, config);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::vector<std::string> m = lines(alone.out);
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[1], "Out of gamut: -");
    EXPECT_EQ(m[3], "Outside the display: 0.00 %") << "sRGB on the sRGB display";
    EXPECT_EQ(m[4], "Delta E00: mean 0.00, 95th percentile 0.00, maximum 0.00");
}

// The share outside the display follows the display the tool uses: the chart read as ProPhoto RGB
// leaves the bundled sRGB display in its saturated patches, the same share the display gamut
// warning marks, and nothing on a ProPhoto display; the sampler's monitor line agrees.
TEST(ProofTool, TheShareOutsideTheDisplayFollowsTheDisplay)
{
    const std::string proPhoto = "/usr/share/color/icc/colord/ProPhotoRGB.icc";
    ASSERT_TRUE(std::filesystem::exists(proPhoto)) << "colord-data is a test package";
    TempDir config, dir;
    const std::string chart = kSourceDir + "/resources/samples/veriglow-chart.tif";
    auto outside = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> a = {chart, "--source", proPhoto, "--report-only"};
        a.insert(a.end(), extra.begin(), extra.end());
        const RunResult r = runTool(a, config);
        EXPECT_EQ(r.status, 0) << r.err;
        double share = -1;
        const std::size_t at = r.out.find("\toutside_display=");
        EXPECT_NE(at, std::string::npos) << r.out;
        if (at != std::string::npos) {
            EXPECT_EQ(std::sscanf(r.out.c_str() + at, "\toutside_display=%lf", &share), 1);
        }
        return share;
    };
    const double onSrgb = outside({});
    EXPECT_GT(onSrgb, 0.05);
    EXPECT_LT(onSrgb, 0.6);
    EXPECT_EQ(outside({"--display", proPhoto}), 0.0);

    // The overlay marks that share of the pixels, in its two blues, and nothing else.
    const Png plain = renderPng({chart, "--source", proPhoto}, config, (dir / "plain.png").string());
    const Png marked = renderPng({chart, "--source", proPhoto, "--overlay", "display-gamut"}, config,
                                 (dir / "display.png").string());
    ASSERT_EQ(marked.rgb.size(), plain.rgb.size());
    long n = 0, other = 0;
    for (std::size_t i = 0; i < plain.rgb.size(); i += 3) {
        if (std::equal(&marked.rgb[i], &marked.rgb[i] + 3, &plain.rgb[i]))
            continue;
        const bool blue = (marked.rgb[i] == 0 && marked.rgb[i + 1] == 45 && marked.rgb[i + 2] == 110) ||
                          (marked.rgb[i] == 80 && marked.rgb[i + 1] == 190 && marked.rgb[i + 2] == 255);
        n += blue;
        other += !blue;
    }
    EXPECT_EQ(other, 0);
    // A marked pixel may keep its proof colour where that is the pattern's own.
    EXPECT_NEAR(double(n) / double(plain.rgb.size() / 3), onSrgb, 0.01);

    const RunResult red = runTool({chart, "--source", proPhoto, "--sample", "72,100"}, config);
    ASSERT_EQ(red.status, 0) << red.err;
    EXPECT_NE(red.out.find("Monitor: cannot show it exactly ("), std::string::npos) << red.out;
    const RunResult grey = runTool({chart, "--source", proPhoto, "--sample", "600,344"}, config);
    EXPECT_NE(grey.out.find("Monitor: shows it exactly ("), std::string::npos) << grey.out;
}

// The gamut threshold and the ink limit the user chose in the preferences are the tool's
// defaults; --overlay ink:LIMIT still replaces the ink limit.
TEST(ProofTool, AnalysisDefaultsComeFromThePreferences)
{
    TempDir plain, chosen;
    {
        ScopedEnv env("XDG_CONFIG_HOME", chosen.str());
        ASSERT_TRUE(vemoraVeriglow::open_parambase_file("param.txt"));
        ASSERT_TRUE(vemoraVeriglow::open_pref_file());
        vemoraVeriglow::get_preference()->analysis.gamut_threshold = 1.0;
        vemoraVeriglow::get_preference()->analysis.ink_limit = 260;
        ASSERT_TRUE(vemoraVeriglow::get_preference()->write());
        vemoraVeriglow::close_pref_file();
        vemoraVeriglow::close_parambase_file();
    }
    const std::string chart = kSourceDir + "/resources/samples/veriglow-chart.tif";
    const auto report = [&](const TempDir& config, const std::vector<std::string>& extra) {
        std::vector<std::string> a = {chart, "--proof", kFogra + ":R", "--report"};
        a.insert(a.end(), extra.begin(), extra.end());
        const RunResult r = runTool(a, config);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> l = lines(r.out);
        double gamut = -1, ink = -1, limit = 0;
        EXPECT_EQ(l.size(), 6u) << r.out;
        if (l.size() == 6)
            EXPECT_EQ(std::sscanf(l[5].c_str(), "report\t%*[^\t]\tpixels=%*d\tgamut=%lf\tink=%lf\tink_limit=%lf", &gamut, &ink, &limit), 3)
                << l[4];
        return std::array<double, 3>{gamut, ink, limit};
    };
    const auto defaults = report(plain, {});
    const auto mine = report(chosen, {});
    EXPECT_EQ(defaults[2], 300);
    EXPECT_EQ(mine[2], 260);
    EXPECT_GT(mine[0], defaults[0]) << "a lower threshold flags more";
    EXPECT_GT(mine[1], defaults[1]) << "a lower limit flags more";
    EXPECT_EQ(report(chosen, {"--overlay", "ink:250"})[2], 250);
}

// A saved setup gives the same proof as the same chain on the command line; an unknown name and
// a damaged file fail, and the file is left as it was.
TEST(ProofTool, SetupByNameIsTheSavedChain)
{
    TempDir config, dir;
    const std::string chart = kSourceDir + "/resources/samples/veriglow-chart.tif";
    std::filesystem::create_directories(config / "veriglow");
    const std::string file = (config / "veriglow/proof-setups.txt").string();
    {
        std::ofstream f(file, std::ios::binary);
        f << "# Veriglow proof setups 1\nsetup\tPress paper\t2\t1\nproof\tP\tR\t1\t" << kFogra
          << "\tVeriglow Coated FOGRA39\n";
    }
    const Png bySetup = renderPng({chart, "--setup", "Press paper"}, config, (dir / "setup.png").string());
    const Png byHand =
        renderPng({chart, "--proof", kFogra + ":P:bpc", "--simulate", "paper"}, config, (dir / "hand.png").string());
    EXPECT_TRUE(bySetup.rgb == byHand.rgb);
    const RunResult unknown = runTool({chart, "--setup", "Newsprint", "--report"}, config);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("no saved proof setup of that name"), std::string::npos) << unknown.err;
    EXPECT_EQ(runTool({chart, "--setup", "Press paper", "--proof", kFogra, "--report"}, config).status, 2);
    { std::ofstream(file, std::ios::binary) << "damaged\n"; }
    const RunResult damaged = runTool({chart, "--setup", "Press paper", "--report"}, config);
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("line 1"), std::string::npos) << damaged.err;
    EXPECT_EQ(readFile(file), std::vector<unsigned char>({'d', 'a', 'm', 'a', 'g', 'e', 'd', '\n'}));
}

// The answer on standard output is only the sampler's lines; the readers print nothing (no
// DotRange values), and a refusal names what is not read on standard error.
TEST(ProofTool, ConsoleLinesGoToStandardError)
{
    TempDir config;
    const RunResult r = runTool({corpus("cmyk8-dotrange.tif"), "--sample", "3,4"}, config);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("dotrange"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("dotrange"), std::string::npos) << r.err;
    const RunResult bad = runTool({corpus("fault-sampleformat-int8-misread.tif"), "--sample", "3,4"}, config);
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.out.empty()) << bad.out;
    EXPECT_NE(bad.err.find("does not read signed integer samples"), std::string::npos) << bad.err;
}

// A display profile whose PCS illuminant is not D50 (here sRGB's header patched to D65) converts
// as any other; the PNG format's library objects to it, which must not cost the proof: it is
// written, with the profile when libpng can be made to take it, else without it and a warning.
TEST(ProofTool, ADisplayProfileThePngLibraryObjectsToStillGivesTheProof)
{
    TempDir config, dir;
    std::vector<unsigned char> profile = readFile(kSRGB);
    ASSERT_GT(profile.size(), 128u);
    const int32_t d65[3] = {62289, 65536, 71372}; // 0.9505, 1, 1.0891 in s15Fixed16
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b)
            profile[68 + 4 * i + b] = static_cast<unsigned char>(uint32_t(d65[i]) >> (24 - 8 * b));
    std::fill(profile.begin() + 84, profile.begin() + 100, 0); // no profile ID for the changed bytes
    const std::string display = (dir / "d65-pcs.icc").string(), out = (dir / "proof.png").string();
    writeFile(display, profile);
    const RunResult r = runTool({corpus("rgb8-none-mm.tif"), "-o", out, "--display", display}, config);
    ASSERT_EQ(r.status, 0) << r.err;
    Png png;
    ASSERT_TRUE(readPng(out, &png));
    EXPECT_EQ(png.width, 23u);
    if (png.hasIccp)
        EXPECT_EQ(png.iccp, profile);
    else
        EXPECT_NE(r.err.find("warning: the display profile is not embedded"), std::string::npos) << r.err;
}

// Profiles LittleCMS reads are usable on the command line: one with an unused 7-byte private
// tag, and a version 2 one without a description (named by its file).
TEST(ProofTool, ProfilesWithAnUnusedBadTagOrNoDescription)
{
    TempDir config, dir;
    const std::string profiles = kSourceDir + "/tests/icc/profiles/", out = (dir / "proof.png").string();
    const RunResult r = runTool({corpus("rgb8-none-mm.tif"), "-o", out, "--display",
                                 profiles + "fault-v2-without-description.icc", "--proof",
                                 profiles + "fault-private-tag-7-bytes.icc:R"},
                                config);
    ASSERT_EQ(r.status, 0) << r.err;
    Png png;
    ASSERT_TRUE(readPng(out, &png));
    EXPECT_EQ(png.width, 23u);
}

// ---- Catalogue ----

TEST(ProofTool, ListProfilesShowsTheBundledProfilesFirst)
{
    TempDir config;
    const RunResult r = runTool({"--list-profiles"}, config);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> l = lines(r.out);
    ASSERT_GE(l.size(), 3u) << r.out;
    const std::string folder = VERIGLOW_BINARY_DIR "/share/veriglow/profiles";
    EXPECT_EQ(l[0], "Group 1: " + folder);
    EXPECT_EQ(l[1], "  sRGB\tRGB\tmntr\t" + folder + "/Veriglow sRGB.icc");
    EXPECT_EQ(l[2], "  Veriglow Coated FOGRA39\tCMYK\tprtr\t" + folder + "/Veriglow Coated FOGRA39.icc");
    ASSERT_GE(l.size(), 4u) << r.out;
    EXPECT_EQ(l[3], "  Veriglow Gray Gamma 2.2\tGray\tmntr\t" + folder + "/Veriglow Gray Gamma 2.2.icc");
    EXPECT_TRUE(l.size() == 4 || l[4].empty()) << "group 1 holds more than the three bundled profiles";

    // By class: printers only, the bundled one first.
    const RunResult printers = runTool({"--list-profiles", "output"}, config);
    ASSERT_EQ(printers.status, 0) << printers.err;
    const std::vector<std::string> pl = lines(printers.out);
    ASSERT_GE(pl.size(), 2u);
    EXPECT_EQ(pl[1], l[2]);
    for (const std::string& line : pl) {
        if (line.rfind("  ", 0) == 0) {
            EXPECT_NE(line.find("\tprtr\t"), std::string::npos) << line;
        }
    }
}

} // namespace

// A PNG (a proof the tool wrote itself) is an image the tool proofs.
TEST(ProofTool, ProofsAPng)
{
    TempDir config, dir;
    const std::string png = (dir / "proof.png").string(), again = (dir / "again.png").string();
    ASSERT_EQ(runTool({corpus("rgb8-none-mm.tif"), "-o", png}, config).status, 0);
    const RunResult r = runTool({png, "-o", again}, config);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(again));
}
