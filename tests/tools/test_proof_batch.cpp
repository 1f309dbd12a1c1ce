// veriglow-proof over many images: the exit statuses, a failing image among others, the list of
// inputs from standard input, the JSON Lines report against the schema of docs/batch.md, and the
// links shared between images of one source giving the files each image gives alone.
#include "proof_tool.h"
#include "../support/tiff_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace vgtest;
using Json = nlohmann::json;

namespace {

// Splits on '\n' with getline: a last line without a line end is kept, a final '\n' adds no empty
// line, and an empty text gives none.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<Json> jsonLines(const std::string& text)
{
    std::vector<Json> out;
    // An empty output gives no lines at all, so the callers check the count.
    for (const std::string& line : splitLines(text))
        out.push_back(Json::parse(line)); // throws, failing the test, on a line that is no JSON
    return out;
}

std::vector<unsigned char> bytesOf(const std::string& path)
{
    return readFile(path);
}

// An 8-bit RGB TIFF with a gradient, written by libtiff, carrying `profile` (a file's bytes) when given.
std::string rgbImage(const std::filesystem::path& dir, const std::string& leaf, const std::string& profile = std::string(),
                     uint32_t w = 40, uint32_t h = 30)
{
    const std::string path = (dir / leaf).string();
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // EXPECT rather than ASSERT because the function returns a value; on failure the path of an
    // unwritten file is returned and later steps fail on it.
    EXPECT_NE(t, nullptr);
    if (!t)
        return path;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    // Four rows per strip: the default 30 rows make 8 strips, the last holding 2.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(4));
    std::vector<unsigned char> icc;
    if (!profile.empty()) {
        // profile is a path; its bytes are embedded as the image's ICC profile.
        icc = readFile(profile);
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data());
    }
    std::vector<unsigned char> row(w * 3);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Red rises across the width and green down the height, each from 0 to 255: with w =
            // 40, x = 39 gives 39 * 255 / 39 = 255. Blue (x + y) * 4 wraps in the cast, e.g. x =
            // 39, y = 29 gives 272, stored as 16.
            row[x * 3] = static_cast<unsigned char>(x * 255 / (w - 1));
            row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / (h - 1));
            row[x * 3 + 2] = static_cast<unsigned char>((x + y) * 4);
        }
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFClose(t);
    return path;
}

// A TIFF whose last strip is damaged: found only while the proof is written, band by band.
std::string damagedImage(const TempDir& dir, const std::string& leaf)
{
    const uint32_t w = 64, h = 256;
    std::vector<uint16_t> samples(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>((i * 2654435761u >> 24) % 256u);
    const std::string path = (dir / leaf).string();
    writeTiff(path, w, h, PHOTOMETRIC_RGB, 3, 8, samples);
    // The bytes are read before libtiff opens the file, which is only used to find where the last
    // strip lies.
    std::vector<unsigned char> bytes = readFile(path);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(t, nullptr);
    const uint64_t* offsets = nullptr;
    const uint64_t* counts = nullptr;
    // Strip offsets and counts come as 64-bit arrays owned by the open TIFF, so they are used
    // before TIFFClose.
    TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
    const uint32_t last = TIFFNumberOfStrips(t) - 1;
    // Only the last strip's data is overwritten; the directory and the earlier strips stay as
    // written, so the file still opens and its first bands decode.
    std::fill(bytes.begin() + static_cast<long>(offsets[last]), bytes.begin() + static_cast<long>(offsets[last] + counts[last]),
              0xFF);
    TIFFClose(t);
    // Written back after the libtiff handle is closed.
    writeFile(path, bytes);
    return path;
}

// Profiles taken from the system's colour directory; the tests using them need those files to be
// installed.
const std::string kAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const std::string kProPhoto = "/usr/share/color/icc/colord/ProPhotoRGB.icc";

// Images of many sources: embedded profiles that differ, none (the default RGB profile), CMYK,
// grey, Lab, 16-bit. A link shared where it must not be gives one of them the colours of another.
std::vector<std::string> mixedFolder(const TempDir& dir)
{
    // b and e embed the same profile, a and d differ from it, c has none.
    std::vector<std::string> images = {rgbImage(dir.path(), "a-srgb.tif", kSRGB), rgbImage(dir.path(), "b-adobe.tif", kAdobe),
                                       rgbImage(dir.path(), "c-none.tif"), rgbImage(dir.path(), "d-prophoto.tif", kProPhoto),
                                       rgbImage(dir.path(), "e-adobe-again.tif", kAdobe)};
    for (const char* leaf : {"cmyk8-none.tif", "gray8-icc.tif", "lab8.tif", "rgb16-lzw-ii.tif", "rgb8-icc.tif"}) {
        const std::string to = (dir / leaf).string();
        // Each folder is new, so copy_file finds no file already there to refuse.
        std::filesystem::copy_file(corpus(leaf), to);
        images.push_back(to);
    }
    return images;
}

// The JSON line without what differs between two runs of the same work: time and folder.
Json comparable(Json j, const std::string& folder)
{
    // seconds differs from run to run; output is cut to its name after the last '/', and a null
    // output is left as it is.
    j.erase("seconds");
    if (j["output"].is_string()) {
        const std::string out = j["output"];
        j["output"] = out.substr(out.rfind('/') + 1);
    }
    (void)folder;
    return j;
}

// ---- Exit statuses ----

struct StatusCase {
    // Also the suffix of the test's name, given by the last argument of INSTANTIATE_TEST_SUITE_P.
    const char* name;
    std::vector<std::string> args; // GOOD, BAD: images; OUT: the output folder; EMPTY: an empty list
    int status;
    const char* message; // on standard error; empty: none
};

class Status : public ::testing::TestWithParam<StatusCase> {};

// Placeholders in the arguments become paths. SAME is an image with the same name as GOOD in a
// subfolder, so both would be written to good.png in one folder; EMPTY is a list file of zero
// bytes.
TEST_P(Status, SaysWhetherAllSucceededSomeFailedOrTheCommandLineWasWrong)
{
    const StatusCase& c = GetParam();
    TempDir config, images, out;
    const std::string good = rgbImage(images.path(), "good.tif"), other = rgbImage(images.path(), "other.tif");
    const std::string bad = (images / "bad.tif").string();
    writeFile(bad, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    const std::string same = (images / "sub").string();
    std::filesystem::create_directories(same);
    rgbImage(same, "good.tif");
    const std::string empty = (images / "empty.txt").string();
    writeFile(empty, {});
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a == "GOOD"    ? good
                       : a == "OTHER" ? other
                       : a == "BAD"   ? bad
                       : a == "SAME"  ? same + "/good.tif"
                       : a == "EMPTY" ? empty
                       : a == "OUT"   ? out.str() + "/"
                                      : a);
    const RunResult r = runTool(args, config);
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty message means standard error must stay entirely empty, not just lack some text.
    if (*c.message) {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
    // Status 2 means a refused command line: the output folder must then hold no file at all.
    if (c.status == 2) {
        EXPECT_TRUE(folderEntries(out.path()).empty()) << "a refused command line wrote a file";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Status,
    ::testing::Values(
        StatusCase{"all_succeed", {"GOOD", "OTHER", "-o", "OUT"}, 0, ""},
        StatusCase{"one_fails", {"GOOD", "BAD", "OTHER", "-o", "OUT"}, 1, "bad.tif: "},
        StatusCase{"all_fail", {"BAD", "-o", "OUT"}, 1, "bad.tif: "},
        StatusCase{"missing_file", {"GOOD", "/no/such/image.tif", "-o", "OUT"}, 1, "/no/such/image.tif: "},
        StatusCase{"two_images_no_folder", {"GOOD", "OTHER", "-o", "x.png"}, 2, "more than one image needs an output folder"},
        StatusCase{"one_name_twice", {"GOOD", "SAME", "-o", "OUT"}, 2, "would both be written to"},
        StatusCase{"report_only_with_output", {"GOOD", "--report-only", "-o", "OUT"}, 2, "--report-only writes no image"},
        StatusCase{"unreadable_list", {"--from", "/no/such/list", "-o", "OUT"}, 2, "--from /no/such/list: the list cannot be read"},
        StatusCase{"empty_list_is_no_work", {"--from", "EMPTY", "-o", "OUT"}, 0, ""},
        StatusCase{"no_image", {"-o", "OUT"}, 2, "no image given"},
        StatusCase{"zero_jobs", {"GOOD", "-o", "OUT", "--jobs", "0"}, 2, "--jobs takes a number from 1 to 256"},
        StatusCase{"sample_of_two", {"GOOD", "OTHER", "--sample", "1,1"}, 2, "--sample is for one image"}),
    [](const ::testing::TestParamInfo<StatusCase>& i) { return std::string(i.param.name); });

// ---- A failing image among others ----

// The third of five images is damaged halfway: the others are written whole, it leaves nothing
// (not even a temporary file), standard error names it, its JSON line says why, the exit is 1.
TEST(ProofBatch, FailingImageInTheMiddleOfAFolder)
{
    TempDir config, images, out;
    std::vector<std::string> list = {rgbImage(images.path(), "1.tif"), rgbImage(images.path(), "2.tif"), damagedImage(images, "3.tif"),
                                     rgbImage(images.path(), "4.tif"), rgbImage(images.path(), "5.tif")};
    // Four runs, one and two jobs times PNG and TIFF, each into an emptied output folder.
    for (const char* jobs : {"1", "2"})
        for (const char* format : {"png", "tiff"}) {
            SCOPED_TRACE(std::string(jobs) + " jobs, " + format);
            std::filesystem::remove_all(out.path());
            std::filesystem::create_directories(out.path());
            std::vector<std::string> args = list;
            for (const char* a : {"-o", "", "--jobs", jobs, "--format", format})
                args.push_back(a);
            // The empty string above holds the place of -o's value: with five images, args[5] is
            // "-o" and args[6] becomes the folder.
            args[list.size() + 1] = out.str() + "/";
            const RunResult r = runTool(args, config);
            EXPECT_EQ(r.status, 1) << r.err;
            const std::string ext = std::string(format) == "png" ? ".png" : ".tif";
            // The folder holds exactly the four good outputs, so the damaged image left neither
            // its output nor a temporary file.
            EXPECT_EQ(folderEntries(out.path()), (std::vector<std::string>{"1" + ext, "2" + ext, "4" + ext, "5" + ext}));
            // Every line of standard error names the failing image, the last says why it failed.
            const std::vector<std::string> err = splitLines(r.err);
            ASSERT_FALSE(err.empty());
            for (const std::string& line : err)
                EXPECT_EQ(line.rfind("veriglow-proof: " + list[2] + ": ", 0), 0u) << line;
            EXPECT_NE(err.back().find("cannot be decoded"), std::string::npos) << err.back();
            // Each file written is the one a run of that image alone writes.
            for (const char* leaf : {"1", "5"}) {
                // Written into the config folder, outside out, so the listing above is not
                // disturbed; removed after each comparison.
                const std::string alone = (config / (std::string("alone") + ext)).string();
                // No --format is passed, so this relies on the output name's extension giving the
                // same format as the batch run.
                ASSERT_EQ(runTool({(images / (std::string(leaf) + ".tif")).string(), "-o", alone}, config).status, 0);
                // Images 1 and 5 sit before and after the damaged one, so neither may be changed
                // by it.
                EXPECT_EQ(bytesOf(alone), bytesOf((out / (leaf + ext)).string())) << leaf;
                std::filesystem::remove(alone);
            }
        }
}

// ---- Inputs from a list ----

TEST(ProofBatch, ListFromStandardInputAndFromAFile)
{
    TempDir config, images, out, fromFile;
    const std::vector<std::string> list = {rgbImage(images.path(), "one.tif"), rgbImage(images.path(), "two words.tif"),
                                           rgbImage(images.path(), "three.tif")};
    // A list written elsewhere: carriage returns and an empty line.
    const std::string manifest = list[0] + "\r\n\n" + list[1] + "\r\n" + list[2];
    // "--from -" reads the list from standard input, which runTool is given as manifest.
    const RunResult r = runTool({"--from", "-", "-o", out.str() + "/", "--report", "json"}, config, -1, manifest);
    ASSERT_EQ(r.status, 0) << r.err;
    // The carriage returns were dropped and the empty line skipped, and a space in a name is kept.
    EXPECT_EQ(folderEntries(out.path()), (std::vector<std::string>{"one.png", "three.png", "two words.png"}));
    const std::vector<Json> lines = jsonLines(r.out);
    // Three image lines plus the summary line.
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t k = 0; k < list.size(); ++k)
        EXPECT_EQ(lines[k]["input"], list[k]) << "the lines follow the list's order";

    const std::string file = (config / "list.txt").string();
    // The temporary stream is closed at the end of this statement, so the list file is complete
    // before the tool reads it.
    std::ofstream(file) << list[2] << "\n";
    // Images on the command line and from a list file add up: one from each.
    const RunResult f = runTool({list[0], "--from", file, "-o", fromFile.str() + "/"}, config);
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(folderEntries(fromFile.path()), (std::vector<std::string>{"one.png", "three.png"}));
    // The same image gives the same bytes whether listed on standard input or in a file.
    EXPECT_EQ(bytesOf((out / "three.png").string()), bytesOf((fromFile / "three.png").string()));
}

// ---- The JSON Lines report ----

// The fields of one kind of line as docs/batch.md lists them: | `name` | type | meaning |.
std::map<std::string, std::string> documentedFields(const std::string& heading)
{
    // A missing file gives an empty map, which expectSchema's first ASSERT reports.
    std::ifstream in(kSourceDir + "/docs/batch.md");
    std::map<std::string, std::string> fields;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // Every Markdown heading starts a new section; lines count only while the latest heading
        // contains the given text.
        if (line.rfind("#", 0) == 0) {
            inside = line.find(heading) != std::string::npos;
            continue;
        }
        if (!inside || line.rfind("| `", 0) != 0)
            continue;
        // For "| `input` | string | the path |": a = 3, b is the closing backtick, so the name is
        // "input"; c and d are the next two '|', and the text between, " string ", is trimmed to
        // "string".
        const std::size_t a = 3, b = line.find('`', a);
        const std::size_t c = line.find('|', b), d = line.find('|', c + 1);
        std::string type = line.substr(c + 1, d - c - 1);
        type.erase(0, type.find_first_not_of(' '));
        type.erase(type.find_last_not_of(' ') + 1);
        fields[line.substr(a, b - a)] = type;
    }
    return fields;
}

bool hasType(const Json& v, const std::string& type)
{
    // A type such as "number or null" is tried word by word, skipping "or"; "integer" accepts only
    // integer JSON numbers while "number" accepts any, and an unknown word matches nothing.
    std::istringstream words(type);
    for (std::string t; words >> t;) {
        if (t == "or")
            continue;
        if ((t == "string" && v.is_string()) || (t == "integer" && v.is_number_integer()) ||
            (t == "number" && v.is_number()) || (t == "boolean" && v.is_boolean()) || (t == "null" && v.is_null()) ||
            (t == "array" && v.is_array()))
            return true;
    }
    return false;
}

// Checks both ways: each key of the line is documented with a matching type, and each documented
// field is present. An ASSERT here ends only this call, not the calling test.
void expectSchema(const Json& line, const std::map<std::string, std::string>& fields)
{
    ASSERT_FALSE(fields.empty()) << "docs/batch.md lists no fields";
    std::set<std::string> keys;
    for (const auto& [key, value] : line.items()) {
        keys.insert(key);
        const auto documented = fields.find(key);
        ASSERT_NE(documented, fields.end()) << "undocumented field " << key;
        EXPECT_TRUE(hasType(value, documented->second)) << key << " = " << value.dump() << " is no " << documented->second;
    }
    for (const auto& [key, type] : fields)
        EXPECT_TRUE(keys.count(key)) << "documented field " << key << " missing from " << line.dump();
}

TEST(ProofBatch, JsonLinesFollowTheDocumentedSchema)
{
    TempDir config, images, out;
    const std::string chart = kSourceDir + "/resources/samples/veriglow-chart.tif";
    // The missing file gives one failure among four, so the exit status is 1 while three images
    // succeed.
    const std::vector<std::string> list = {chart, rgbImage(images.path(), "adobe.tif", kAdobe), corpus("cmyk8-none.tif"),
                                           (images / "missing.tif").string()};
    std::vector<std::string> args = list;
    for (const std::string& a : {std::string("-o"), out.str() + "/", std::string("--report"), std::string("json"),
                                 std::string("--proof"), kFogra + ":R:bpc", std::string("--jobs"), std::string("2")})
        args.push_back(a);
    const RunResult r = runTool(args, config);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<Json> lines = jsonLines(r.out);
    // One line per image plus the summary; even with two jobs the image lines keep the order of
    // the command line.
    ASSERT_EQ(lines.size(), list.size() + 1);
    const auto image = documentedFields("Image lines"), summary = documentedFields("Summary line");
    for (std::size_t k = 0; k < list.size(); ++k) {
        SCOPED_TRACE(list[k]);
        expectSchema(lines[k], image);
        EXPECT_EQ(lines[k]["type"], "image");
        EXPECT_EQ(lines[k]["input"], list[k]);
    }
    expectSchema(lines.back(), summary);
    EXPECT_EQ(lines.back()["type"], "summary");
    EXPECT_EQ(lines.back()["images"], 4);
    EXPECT_EQ(lines.back()["ok"], 3);
    EXPECT_EQ(lines.back()["failed"], 1);

    // The figures are those of the text report of the same image.
    const Json& c = lines[0];
    EXPECT_EQ(c["status"], "ok");
    EXPECT_TRUE(c["error"].is_null());
    EXPECT_EQ(c["chain"].size(), 1u);
    EXPECT_EQ(c["chain"][0]["in"], "R");
    EXPECT_EQ(c["chain"][0]["bpc"], true);
    // The same chart and proof alone with a text report: six lines, the sixth holding the
    // tab-separated figures from "\tpixels" on.
    const RunResult text = runTool({chart, "--report", "--proof", kFogra + ":R:bpc"}, config);
    ASSERT_EQ(text.status, 0) << text.err;
    double gamut = -1, ink = -1, mean = -1, p95 = -1, max = -1, limit = 0;
    long pixels = 0;
    const std::vector<std::string> t = splitLines(text.out);
    double outside = -1;
    ASSERT_EQ(t.size(), 6u);
    // All eight figures must be read, so a missing or renamed field fails here.
    ASSERT_EQ(std::sscanf(t[5].c_str() + t[5].find("\tpixels"), "\tpixels=%ld\tgamut=%lf\tink=%lf\tink_limit=%lf\tde_mean=%lf\tde_p95=%lf\tde_max=%lf\toutside_display=%lf",
                          &pixels, &gamut, &ink, &limit, &mean, &p95, &max, &outside),
              8);
    // The text report gives a pixel count where the JSON line gives width and height.
    EXPECT_EQ(c["width"].get<long>() * c["height"].get<long>(), pixels);
    EXPECT_NEAR(c["gamut"].get<double>(), gamut, 1e-6);
    EXPECT_NEAR(c["ink"].get<double>(), ink, 1e-6);
    EXPECT_EQ(c["ink_limit"].get<double>(), limit);
    // The colour differences are compared within 0.005, the other fractions within 1e-6 and the
    // ink limit exactly.
    EXPECT_NEAR(c["de_mean"].get<double>(), mean, 0.005);
    EXPECT_NEAR(c["de_p95"].get<double>(), p95, 0.005);
    EXPECT_NEAR(c["de_max"].get<double>(), max, 0.005);
    EXPECT_NEAR(c["outside_display"].get<double>(), outside, 1e-6);

    // A failed image still has every documented field: error holds a non-empty message, the image
    // figures are null.
    const Json& missing = lines[3];
    EXPECT_EQ(missing["status"], "failed");
    EXPECT_TRUE(missing["error"].is_string() && !missing["error"].get<std::string>().empty());
    EXPECT_TRUE(missing["width"].is_null());
}

// A preflight: the same lines, no file anywhere.
TEST(ProofBatch, ReportOnlyWritesNoImage)
{
    TempDir config, images, out;
    const std::vector<std::string> list = {rgbImage(images.path(), "p.tif", kAdobe), corpus("cmyk8-none.tif")};
    const std::string here = std::filesystem::current_path();
    std::vector<std::string> args = list;
    for (const char* a : {"--report", "json", "--proof", kFogra.c_str()})
        args.push_back(a);
    std::vector<std::string> only = args;
    only.push_back("--report-only");
    // --report-only without -o; the status must still be 0.
    const RunResult r = runTool(only, config);
    ASSERT_EQ(r.status, 0) << r.err;
    // Nothing was written beside the inputs: the images folder holds only the image made there.
    EXPECT_EQ(folderEntries(images.path()), std::vector<std::string>{"p.tif"});
    args.push_back("-o");
    args.push_back(out.str() + "/");
    const RunResult w = runTool(args, config);
    ASSERT_EQ(w.status, 0) << w.err;
    const std::vector<Json> a = jsonLines(r.out), b = jsonLines(w.out);
    // Two image lines and the summary in each run.
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_TRUE(a[k]["output"].is_null());
        // comparable removes the time and the folder; output is then dropped because it is null in
        // one run and a name in the other.
        Json x = comparable(a[k], ""), y = comparable(b[k], "");
        x.erase("output");
        y.erase("output");
        EXPECT_EQ(x, y);
    }
    // The text report of many images: one block each, in the order given.
    const RunResult text = runTool({list[0], list[1], "--report-only", "--proof", kFogra}, config);
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> t = splitLines(text.out);
    // Six lines per image as in the text report above, so the report lines are t[5] and t[11], in
    // the order given.
    ASSERT_EQ(t.size(), 12u) << text.out;
    EXPECT_EQ(t[5].rfind("report\t" + list[0] + "\t", 0), 0u);
    EXPECT_EQ(t[11].rfind("report\t" + list[1] + "\t", 0), 0u);
}

// ---- Shared links ----

// One run over images of many sources, on one and on three jobs, writes for each the file a run
// of that image alone writes: a link is shared only between images of the same source.
TEST(ProofBatch, SharedLinksGiveEachImageItsOwnProof)
{
    TempDir config, images, alone;
    const std::vector<std::string> list = mixedFolder(images);
    std::map<std::string, std::vector<unsigned char>> expected;
    for (const std::string& image : list) {
        // Named from the input's stem, e.g. b-adobe.tif gives b-adobe.png; the stems in
        // mixedFolder are all different.
        const std::string out = (alone / (std::filesystem::path(image).stem().string() + ".png")).string();
        const RunResult r = runTool({image, "-o", out, "--proof", kFogra + ":P"}, config);
        ASSERT_EQ(r.status, 0) << image << ": " << r.err;
        expected[std::filesystem::path(out).filename()] = bytesOf(out);
    }
    // Two images of one embedded profile are proofed differently from those of another.
    EXPECT_NE(expected["b-adobe.png"], expected["a-srgb.png"]);
    EXPECT_NE(expected["b-adobe.png"], expected["d-prophoto.png"]);
    // Same embedded profile, same result: these two may share a link.
    EXPECT_EQ(expected["b-adobe.png"], expected["e-adobe-again.png"]);
    // Three jobs let images of different sources be proofed at the same time.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string(jobs) + " jobs");
        TempDir out;
        std::vector<std::string> args = list;
        for (const std::string& a : {std::string("-o"), out.str() + "/", std::string("--proof"), kFogra + ":P",
                                     std::string("--jobs"), std::string(jobs)})
            args.push_back(a);
        const RunResult r = runTool(args, config);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << "no progress line when standard error is no terminal";
        for (const auto& [leaf, bytes] : expected)
            EXPECT_TRUE(bytesOf((out / leaf).string()) == bytes) << leaf;
    }
}

} // namespace
