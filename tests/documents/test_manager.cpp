/*
 * Tests VG_Manager end to end. It checks that image files of several formats open into its image
 * map with the right pixel layout, embedded or default profile and resolution, and that files
 * which cannot be opened raise one recognisable alert and add no entry. Each test uses a fixture
 * that loads the parameter and string tables and a preference store under a temporary config
 * directory, and collects alerts in a vector instead of showing them. `alertIds` maps the
 * collected texts back to string ids, so tests can check which alert appeared. `worstAgainstLcms`
 * and `pixelsOf` compare what the manager decoded with LittleCMS references and with other
 * managers that open the same files.
 */
#include "shell/alert.h"
#include "shell/preferences.h"
#include "shell/string_table.h"
#include "documents/manager.h"
#include "shell/profile_catalogue.h"
#include "engine/vce_color.h"
#include "foundation/carbon_file.h"
#include "image/tiff/tiff.h"

#include "tests/engine/lcms_chain_support.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace vemora;
using namespace vemoraVeriglow;

namespace {

// Joins the build-time source directory and a relative path, so tests read fixtures from the
// source tree whatever the working directory is.
std::string source(const std::string& rel) { return std::string(VERIGLOW_SOURCE_DIR) + "/" + rel; }

// Turns a POSIX path into a FileLocation through an FSRef.
FileLocation locationOf(const std::string& path)
{
    FSRef ref;
    // A path that does not resolve yields an empty FileLocation rather than failing the test; the
    // does-not-exist.tif case needs this, because its alert must come from the manager.
    if (!nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path))
        return FileLocation();
    return FileLocation(ref);
}

// The largest CIEDE2000 between an opened image's embedded profile and LittleCMS's profile of
// the same description (relative colorimetric, over a device lattice of the image's mode).
double worstAgainstLcms(const ImagePack& pack, const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries,
                        cmsToneCurve* curve)
{
    // The reference profile and the device lattice both follow the decoded mode, so a grey image
    // is checked with a one-channel grey profile and never against RGB primaries.
    const bool grey = pack.image->get_bitmap_format().color_mode == BitmapFormat::modeGray;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    // The same tone curve is used for all three RGB channels; for grey, `primaries` is never read,
    // so callers may pass an empty triple.
    cmsHPROFILE reference = grey ? cmsCreateGrayProfile(&white, curve) : cmsCreateRGBProfile(&white, &primaries, curves);
    // Device values go in as 16-bit integers and come out as double Lab, and optimisation is
    // turned off so LittleCMS evaluates the exact curves instead of a precalculated table.
    cmsHTRANSFORM t = cmsCreateTransform(reference, grey ? TYPE_GRAY_16 : TYPE_RGB_16, lcmschain::labProfile(),
                                         TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    const auto& profile = pack.embed_profile.profile;
    double worst = 0;
    // The grey lattice has 17 steps on its single channel and the RGB lattice 5 steps on each of
    // three channels, so the grey ramp is sampled more finely.
    for (const auto& v : lcmschain::deviceGrid(grey ? 1 : 3, grey ? 17 : 5)) {
        cmsCIELab ref;
        cmsDoTransform(t, v.data(), &ref, 1);
        cms::vemICC::nsp_VCE::VCEColor c{};
        c.colorSpace = grey ? cms::vemICC::nsp_VCE::kGraySpace : cms::vemICC::nsp_VCE::kRGBSpace;
        for (std::size_t i = 0; i < v.size(); ++i)
            c.channel[i] = v[i];
        // The intent is set before each match so the engine uses relative colorimetric, the same
        // intent as the reference transform; otherwise the two Lab values could differ by
        // white-point handling alone.
        profile->setIntent(cms::vemICC::kIntentRelative);
        profile->match(&c);
        // Keeps the largest CIEDE2000 difference over all lattice points, so one bad colour is
        // enough to fail the caller's threshold.
        worst = std::max(worst, lcmschain::deltaE2000(lcmschain::engineLab(c), {ref.L, ref.a, ref.b}));
    }
    // The transform is deleted before the profile it was built from.
    cmsDeleteTransform(t);
    cmsCloseProfile(reference);
    return worst;
}

// The D65 white point in xyY with Y = 1, shared by every LittleCMS reference built here.
constexpr cmsCIExyY d65{0.3127, 0.329, 1};

// The application's tables and a fresh preference store; alerts are collected, not shown.
class Manager : public ::testing::Test {
protected:
    // Runs before each test, after the members are built, so XDG_CONFIG_HOME already points at the
    // test's own config directory when the preference file is opened.
    void SetUp() override
    {
        // The string table's file name is read from parameter 100, so the parameter base must be
        // open before the string base.
        ASSERT_TRUE(open_parambase_file("param.txt"));
        ASSERT_TRUE(open_stringbase_file(get_param_string_by_id(100)));
        // Region 1 gives the strings that the English alert and title texts below expect; the
        // title test switches regions and sets this back.
        read_string_by_region_code(1);
        ASSERT_TRUE(open_pref_file());
        // The presenter captures `this`, so it must be removed before the fixture goes away. Every
        // alert is answered with its default button, so code that asks the user goes on as if the
        // user agreed.
        setAlertPresenter([this](const AlertRequest& r) {
            alerts_.push_back(r.message.toUTF8());
            return r.defaultButton;
        });
    }
    // Undoes SetUp in reverse order: the presenter first, so no alert can arrive while the tables
    // it reads are being closed.
    void TearDown() override
    {
        // Clears the presenter that captured `this`.
        setAlertPresenter(nullptr);
        close_pref_file();
        close_stringbase_file();
        close_parambase_file();
    }
    // The alert ids shown so far, recognised by their texts.
    std::vector<long> alertIds() const
    {
        // The result holds one id per matching template and text, in the order the alerts arrived;
        // a text that fits two templates gives two ids, which would fail the single-id checks
        // below.
        std::vector<long> ids;
        for (const auto& text : alerts_)
            for (long id = 3000; id <= 3042; ++id) {
                // "^0" stands for what the alert names.
                const std::string t = get_string_by_id(id).toUTF8();
                // A template without "^0" must equal the text exactly; with it, the text must
                // begin with the part before, end with the part after, and be at least as long as
                // the template minus the two placeholder characters. For example, "Cannot read
                // ^0." matches "Cannot read a.tif." with head "Cannot read " and tail ".".
                const std::size_t at = t.find("^0");
                const std::string head = t.substr(0, at), tail = at == std::string::npos ? "" : t.substr(at + 2);
                // The length test keeps head and tail from overlapping in a text shorter than both
                // together.
                if (at == std::string::npos ? t == text
                                            : text.size() >= t.size() - 2 && text.compare(0, head.size(), head) == 0 &&
                                                  text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
                    ids.push_back(id);
            }
        return ids;
    }
    // Opens or finds a fixture under the source tree; the result is `images.end()` when the file
    // does not open.
    VG_Manager::ImageMap::iterator open(const std::string& rel) { return manager_.find_or_open_image(locationOf(source(rel))); }

    // Members are built in declaration order, so `config_` exists before `env_` reads its path.
    vgtest::TempDir config_, scratch_;
    // Sets XDG_CONFIG_HOME for the test's lifetime, so preferences are read from and written to a
    // fresh directory and not the user's.
    vgtest::ScopedEnv env_{"XDG_CONFIG_HOME", config_.str()};
    std::vector<std::string> alerts_;
    // Declared last, so it is built after the environment is set and destroyed first, before the
    // temporary directories are removed.
    VG_Manager manager_;
};

// One expected outcome of opening a file and building its default setting.
struct ChainCase {
    const char* file;
    ColorMode mode;
    int32_t bytesPerPixel; // after opening: 8-bit RGB is widened to four bytes
    bool nativeAllowed;
    bool embedded;
    bool lab;
    const char* source; // description of node 0; null for the Lab node
};

// Every file must open without an alert and yield a one-node default chain: its embedded profile
// when it has one, a Lab node for Lab TIFFs, or else the default profile of its mode. Only the
// 8-bit RGB files allow native RGB.
TEST_F(Manager, DefaultChainsByKindOfImage)
{
    const ChainCase cases[] = {
        {"tests/image/tiff/rgb8-icc.tif", colorModeRGB, 4, true, true, false, nullptr},
        {"tests/image/tiff/rgb8-none-ii.tif", colorModeRGB, 4, true, false, false, "sRGB"},
        {"tests/image/tiff/rgb16-lzw-ii.tif", colorModeRGB, 6, false, false, false, "sRGB"},
        {"tests/image/tiff/cmyk8-none.tif", colorModeCMYK, 4, false, false, false, "Veriglow Coated FOGRA39"},
        {"tests/image/tiff/cmyk16-lzw-mm.tif", colorModeCMYK, 8, false, false, false, "Veriglow Coated FOGRA39"},
        {"tests/image/tiff/lab8.tif", colorModeLab, 3, false, false, true, nullptr},
        {"tests/image/tiff/lab16-lzw.tif", colorModeLab, 6, false, false, true, nullptr},
        {"tests/image/jpeg/ycbcr-icc.jpg", colorModeRGB, 4, true, true, false, nullptr},
        {"tests/image/jpeg/ycbcr.jpg", colorModeRGB, 4, true, false, false, "sRGB"},
        {"tests/image/jpeg/cmyk-adobe.jpg", colorModeCMYK, 4, false, false, false, "Veriglow Coated FOGRA39"},
        // Grey opens as decoded (one channel), with the default grey profile or its own.
        {"tests/image/tiff/gray8-minisblack.tif", colorModeGray, 1, false, false, false, "Veriglow Gray Gamma 2.2"},
        {"tests/image/tiff/gray16-miniswhite.tif", colorModeGray, 2, false, false, false, "Veriglow Gray Gamma 2.2"},
        {"tests/image/tiff/gray8-icc.tif", colorModeGray, 1, false, true, false, nullptr},
        {"tests/image/jpeg/gray.jpg", colorModeGray, 1, false, false, false, "Veriglow Gray Gamma 2.2"},
        {"tests/image/jpeg/gray-icc.jpg", colorModeGray, 1, false, true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto entry = open(c.file);
        ASSERT_NE(entry, manager_.images.end());
        const BitmapFormat& f = entry->second.image->get_bitmap_format();
        EXPECT_EQ(f.bytes_per_pixel, c.bytesPerPixel);
        // For an RGB bitmap widened to four bytes per pixel, the fourth byte of the first pixel
        // must be 255.
        if (f.color_mode == BitmapFormat::modeRGB && f.bytes_per_pixel == 4) {
            EXPECT_EQ(entry->second.image->get_bitmap()[3], 255) << "the added byte";
        }
        if (c.lab) {
            EXPECT_EQ(f.color_mode, BitmapFormat::modePxLab) << "TIFF Lab is re-encoded";
        }
        EXPECT_EQ(entry->second.has_embed, c.embedded);

        ProfileSetting s;
        ASSERT_TRUE(manager_.create_setting_by_image_iterator(&s, entry));
        EXPECT_EQ(s.color_mode, c.mode);
        EXPECT_EQ(s.native_rgb_allowed, c.nativeAllowed);
        EXPECT_FALSE(s.native_rgb_on);
        EXPECT_TRUE(s.intent_consistency);
        ASSERT_EQ(s.get_node_count(), 1);
        EXPECT_EQ(s.has_embedded, c.embedded);
        EXPECT_EQ(s.use_embedded, c.embedded);
        EXPECT_EQ(s.is_first_lab(), c.lab);
        if (c.embedded) {
            // Compares raw pointers, so node 0 and the remembered embedded node must share one
            // profile object and not two copies.
            EXPECT_EQ(s.nodes[0].pack.profile.get(), s.embedded_node.pack.profile.get())
                << "the embedded profile is both node 0 and the remembered one";
            EXPECT_EQ(s.embedded_node.intent_out, entry->second.embed_profile.default_intent);
        }
        if (c.source) {
            EXPECT_EQ(s.nodes[0].pack.description.toUTF8().rfind(c.source, 0), 0u) << s.nodes[0].pack.description.toUTF8();
            EXPECT_FALSE(s.nodes[0].pack.profile.isNull());
        }
    }
    EXPECT_TRUE(alerts_.empty());
    // Eleven files take a default profile, but the cache holds only three entries, so each default
    // profile was read once and then reused.
    EXPECT_EQ(manager_.profiles.size(), 3u) << "the three default profiles are cached once each";
}

TEST_F(Manager, FilesThatDoNotOpenAlertAndLeaveNothing)
{
    // Each path is paired with the single alert id it must raise: a text file, a missing file, a
    // TIFF whose strip lies past the end, a TIFF with signed 8-bit samples and a JPEG with a bad
    // APP2 length.
    const std::pair<const char*, long> cases[] = {
        {"resources/param.txt", 3000},
        {"tests/image/tiff/does-not-exist.tif", 3040},
        {"tests/image/corpus/tiff_file/strip-offset-beyond-file.tif", 3004},
        {"tests/image/tiff/fault-sampleformat-int8-misread.tif", 3019},
        // libjpeg's own words: "Corrupt JPEG data: bad marker length" and the like.
        {"tests/image/corpus/jpeg_file/app2-length-below-two.jpg", 3020},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        alerts_.clear();
        EXPECT_EQ(open(c.first), manager_.images.end());
        EXPECT_EQ(alertIds(), std::vector<long>{c.second});
    }
    // An empty file is told as empty, not as a file of another kind.
    const std::string empty = scratch_.str() + "/empty.tif";
    // Creates a zero-byte file; the manager must report it with its own id, 3041, and not as an
    // unknown kind of file.
    std::ofstream(empty).close();
    alerts_.clear();
    EXPECT_EQ(manager_.find_or_open_image(locationOf(empty)), manager_.images.end());
    EXPECT_EQ(alertIds(), std::vector<long>{3041});
    EXPECT_TRUE(manager_.images.empty());
    // The type codes used here: 1 for this TIFF and 2 for this JPEG; the entry `type` checks below
    // expect 3, 4, 5 and 6 for PNG, WebP, HEIF and JPEG XL.
    EXPECT_EQ(manager_.get_support_image_type(locationOf(source("tests/image/tiff/rgb8-none-ii.tif"))), 1);
    EXPECT_EQ(manager_.get_support_image_type(locationOf(source("tests/image/jpeg/ycbcr.jpg"))), 2);
}

// Opening the same location again must return the same map entry, and proofs built from it must
// share its decoded image instead of decoding it again.
TEST_F(Manager, AFileOpenedTwiceIsDecodedOnceAndShared)
{
    auto first = open("tests/image/tiff/rgb8-icc.tif");
    ASSERT_NE(first, manager_.images.end());
    const GenericImage* pixels = first->second.image.get();
    // Iterator equality proves the second open found the existing entry.
    EXPECT_EQ(open("tests/image/tiff/rgb8-icc.tif"), first);
    EXPECT_EQ(manager_.images.size(), 1u);

    VG_Manager::DisplayPair display;
    ASSERT_TRUE(get_generic_rgb_profile(&display.first));
    ASSERT_TRUE(manager_.get_profile_pack_by_location(&display.second, display.first, 0));
    Proof a, b;
    // 7 is an arbitrary display id, checked below to show it is stored on the proof unchanged.
    ASSERT_TRUE(manager_.build_proof_by_image(&a, first, display, 7));
    ASSERT_TRUE(manager_.build_proof_by_image(&b, first, display, 7));
    EXPECT_EQ(a.image.image.get(), pixels);
    EXPECT_EQ(b.image.image.get(), pixels);
    // Three owners: the manager's entry and the two proofs.
    EXPECT_EQ(first->second.image.getUseCount(), 3);
    EXPECT_EQ(a.display_id, 7u);
    ASSERT_TRUE(a.link->isReady());
    EXPECT_EQ(a.sequence.size(), 1u) << "embedded source, no proof profile";
    EXPECT_EQ(a.link->chain().size(), 2u);

    // Turning one proof leaves the manager's image and the other proof as they were.
    rotate_proof_image(&a, true);
    // Rotating gives proof `a` a new image of its own with width and height swapped, so the shared
    // one is never turned in place.
    EXPECT_NE(a.image.image.get(), pixels);
    EXPECT_EQ(a.image.image->get_bitmap_format().width, pixels->get_bitmap_format().height);
    EXPECT_EQ(first->second.image.get(), pixels);
    // After the rotation only the manager and proof `b` hold the original, so the count drops from
    // 3 to 2.
    EXPECT_EQ(first->second.image.getUseCount(), 2);
}

TEST_F(Manager, ADefaultProfileThatIsNoProfileRefusesWithoutAMessage)
{
    auto rgb = open("tests/image/tiff/rgb8-none-ii.tif");
    auto cmyk = open("tests/image/tiff/cmyk8-none.tif");
    auto gray = open("tests/image/tiff/gray8-minisblack.tif");
    ASSERT_NE(rgb, manager_.images.end());
    ASSERT_NE(cmyk, manager_.images.end());
    ASSERT_NE(gray, manager_.images.end());
    // The preference object is changed in memory, and create_setting_by_image_iterator reads the
    // default profiles from it.
    VG_Preference* p = get_preference();
    ASSERT_NE(p, nullptr);
    // Points the RGB default at a file that exists but is no profile, the parameter table.
    p->rgb_profile = locationOf(source("resources/param.txt"));
    // The CMYK and grey defaults keep their directories but name a file that does not exist.
    p->cmyk_profile = FileLocation(p->cmyk_profile.getDir(), UniString::fromUTF8("gone.icc"), 0);
    p->gray_profile = FileLocation(p->gray_profile.getDir(), UniString::fromUTF8("gone.icc"), 0);
    ProfileSetting s;
    EXPECT_FALSE(manager_.create_setting_by_image_iterator(&s, rgb));
    EXPECT_FALSE(manager_.create_setting_by_image_iterator(&s, cmyk));
    EXPECT_FALSE(manager_.create_setting_by_image_iterator(&s, gray));
    EXPECT_TRUE(alerts_.empty()) << "the caller tells the user";
    // A failed default is not cached, so a later, valid preference is read afresh.
    EXPECT_TRUE(manager_.profiles.empty());
}

TEST_F(Manager, ProfilesComeFromTheCacheWhateverTheOffset)
{
    FileLocation srgb;
    ASSERT_TRUE(get_generic_rgb_profile(&srgb));
    ProfilePack first;
    ASSERT_TRUE(manager_.get_profile_pack_by_location(&first, srgb, 0));
    EXPECT_TRUE(manager_.profiles.find(srgb) == manager_.profiles.end()) << "reading does not cache";
    // Puts the pack into the cache by hand, since reading does not store it.
    manager_.profiles[srgb] = first;
    ProfilePack again;
    // With the location cached, the offset argument does not matter: 12345 still returns the
    // cached profile object, compared by pointer.
    ASSERT_TRUE(manager_.get_profile_pack_by_location(&again, srgb, 12345));
    EXPECT_EQ(again.profile.get(), first.profile.get());
    EXPECT_FALSE(manager_.get_profile_pack_by_location(&again, locationOf(source("no-such.icc")), 0));
    // An embedded profile is read at its offset inside the image file.
    auto tiff = open("tests/image/tiff/rgb8-icc.tif");
    ASSERT_NE(tiff, manager_.images.end());
    EXPECT_FALSE(tiff->second.embed_profile.description.empty());
    EXPECT_EQ(tiff->second.embed_profile.profile_class, cms::vemICC::sig("mntr"));
}

// Profiles LittleCMS reads, which the reader once refused whole: a 7-byte private tag no one
// uses, and a version 2 profile without a description (named by its file where names show).
TEST_F(Manager, ProfilesWithAnUnusedBadTagOrNoDescriptionAreUsable)
{
    const struct {
        const char* file;
        const char* description;
    } cases[] = {
        {"tests/icc/profiles/fault-private-tag-7-bytes.icc", "sRGB built-in"},
        {"tests/icc/profiles/fault-v2-without-description.icc", "fault-v2-without-description.icc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ProfilePack pack;
        // Stdout is captured only to keep the reader's messages out of the test log; the text is
        // thrown away.
        testing::internal::CaptureStdout();
        const bool read = manager_.get_profile_pack_by_location(&pack, locationOf(source(c.file)), 0);
        // The capture is ended before the ASSERT, so a failed read cannot return from the test
        // with stdout still captured.
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(read);
        EXPECT_FALSE(pack.profile.isNull());
        EXPECT_EQ(pack.description.toUTF8(), c.description);
        EXPECT_EQ(pack.profile_class, cms::vemICC::sig("mntr"));
    }
    // It stays out of the catalogue, which lists profiles by their descriptions.
    cms::vemICC::ProfileItem item;
    // The catalogue accepts the profile with a bad private tag but refuses the one without a
    // description.
    EXPECT_FALSE(make_profile_item_by_loc(&item, locationOf(source(cases[1].file))));
    EXPECT_TRUE(make_profile_item_by_loc(&item, locationOf(source(cases[0].file))));
}

// A copy of `rel` with `bytes` written over it at `at`.
std::string damaged(const vgtest::TempDir& dir, const std::string& rel, std::size_t at, const std::string& bytes)
{
    // Overwrites `bytes.size()` bytes of the file's contents starting at offset `at`, with no
    // check against the file's length.
    auto data = vgtest::readFile(source(rel));
    // The offset is cast to a signed type for iterator arithmetic.
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<long>(at));
    // The copy keeps the fixture's file name inside `dir`, so two damaged copies of the same
    // fixture share one path, and the second replaces the first.
    const std::string path = (dir.path() / std::filesystem::path(rel).filename()).string();
    vgtest::writeFile(path, data);
    return path;
}

TEST_F(Manager, ADamagedEmbeddedProfile)
{
    // TIFF: the image opens with the default profile of its mode.
    dxStream s(dxStream::sourceFile);
    // The fixture is parsed with the TIFF reader itself only to find where the embedded profile
    // starts, so the damaged byte lands in the profile whatever the file's layout is.
    ASSERT_TRUE(s.open(locationOf(source("tests/image/tiff/rgb8-icc.tif")), dxStream::readPermission, false));
    dxTIFF tiff;
    tiff.Read(s);
    ASSERT_TRUE(tiff.GetIFD(0).has_icc_profile);
    // An ICC header holds the signature 'acsp' at byte 36; replacing it with "xxxx" makes the
    // profile unreadable while the image data stays intact.
    const std::size_t at = tiff.GetIFD(0).icc_profile_offset + 36; // the 'acsp' signature
    // The damaged copy must still open, falling back to the default sRGB profile instead of being
    // refused.
    auto entry = manager_.find_or_open_image(locationOf(damaged(scratch_, "tests/image/tiff/rgb8-icc.tif", at, "xxxx")));
    ASSERT_NE(entry, manager_.images.end());
    EXPECT_FALSE(entry->second.has_embed);
    ProfileSetting setting;
    ASSERT_TRUE(manager_.create_setting_by_image_iterator(&setting, entry));
    EXPECT_FALSE(setting.has_embedded);
    EXPECT_EQ(setting.nodes[0].pack.description.toUTF8().rfind("sRGB", 0), 0u);

    // JPEG: the same, for a profile whose header is damaged and for two ICC segments of seven
    // bytes each after the frame header (as in Pillow's icc-after-SOF.jpg).
    auto jpeg = vgtest::readFile(source("tests/image/jpeg/ycbcr-icc.jpg"));
    const std::string tag = "ICC_PROFILE";
    auto found = std::search(jpeg.begin(), jpeg.end(), tag.begin(), tag.end());
    ASSERT_NE(found, jpeg.end());
    // In an APP2 ICC segment, the 12 bytes of "ICC_PROFILE" with its terminating zero are followed
    // by a sequence number and a count, so the profile data begins 14 bytes after the tag.
    const std::size_t profile = static_cast<std::size_t>(found - jpeg.begin()) + 14;
    auto plain = vgtest::readFile(source("tests/image/jpeg/ycbcr.jpg"));
    const unsigned char sof[] = {0xFF, 0xC0};
    auto frame = std::search(plain.begin(), plain.end(), std::begin(sof), std::end(sof));
    ASSERT_NE(frame, plain.end());
    // The SOF0 segment's big-endian length counts its own two length bytes but not the marker, so
    // the end of the frame header is marker offset + 2 + length.
    const std::size_t after = static_cast<std::size_t>(frame - plain.begin()) + 2 + (frame[2] << 8 | frame[3]);
    std::vector<unsigned char> segments;
    for (unsigned char seq : {1, 2}) {
        // Each built segment starts with marker FF E2 and a length of 23: 2 for the length field,
        // 14 for the ICC header and 7 for the data.
        segments.insert(segments.end(), {0xFF, 0xE2, 0, 2 + 14 + 7});
        segments.insert(segments.end(), tag.begin(), tag.end());
        // After the tag come its terminating zero, the sequence number (1, then 2), a count of 2,
        // and seven bytes of "damaged" in place of a profile.
        segments.insert(segments.end(), {0, seq, 2, 'd', 'a', 'm', 'a', 'g', 'e', 'd'});
    }
    // Inserts both segments after the frame header of the fixture without a profile, so the ICC
    // segments come after SOF.
    plain.insert(plain.begin() + static_cast<long>(after), segments.begin(), segments.end());
    const std::string iccAfterSof = (scratch_.path() / "icc-after-SOF.jpg").string();
    vgtest::writeFile(iccAfterSof, plain);
    for (const std::string& path :
         {damaged(scratch_, "tests/image/jpeg/ycbcr-icc.jpg", profile + 36, "xxxx"), iccAfterSof}) {
        SCOPED_TRACE(path);
        alerts_.clear();
        auto opened = manager_.find_or_open_image(locationOf(path));
        ASSERT_NE(opened, manager_.images.end());
        EXPECT_TRUE(alerts_.empty());
        EXPECT_FALSE(opened->second.has_embed);
        ProfileSetting jpegSetting;
        ASSERT_TRUE(manager_.create_setting_by_image_iterator(&jpegSetting, opened));
        EXPECT_FALSE(jpegSetting.has_embedded);
        EXPECT_EQ(jpegSetting.nodes[0].pack.description.toUTF8().rfind("sRGB", 0), 0u);
    }
}

// Palette, bilevel, floating-point and BigTIFF files open.
TEST_F(Manager, PaletteBilevelFloatingPointAndBigTiffsOpen)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"tests/image/tiff/refused-palette.tif", BitmapFormat::modeRGB},
        {"tests/image/tiff/refused-bilevel.tif", BitmapFormat::modeGray},
        {"tests/image/tiff/refused-float32.tif", BitmapFormat::modeRGB},
        {"tests/image/tiff/fault-bigtiff.tif", BitmapFormat::modeRGB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        alerts_.clear();
        auto entry = open(c.first);
        ASSERT_NE(entry, manager_.images.end());
        EXPECT_TRUE(alerts_.empty());
        EXPECT_EQ(entry->second.image->get_bitmap_format().color_mode, c.second);
        ProfileSetting setting;
        EXPECT_TRUE(manager_.create_setting_by_image_iterator(&setting, entry));
    }
}

// PNG files open: with their iCCP profile, as sRGB with an sRGB chunk, else with a profile made
// of their gAMA (ImageMagick writes 1 / 2.2), grey ones with a grey profile; a damaged one alerts
// with libpng's words.
TEST_F(Manager, PngFilesOpen)
{
    // The full path is built by hand here because the PNG tests call `find_or_open_image`
    // directly.
    const std::string png = source("tests/image/corpus/png_file/seed-rgb8-iccp.png");
    auto entry = manager_.find_or_open_image(locationOf(png));
    ASSERT_NE(entry, manager_.images.end());
    // Type 3 is the PNG code used throughout these tests.
    EXPECT_EQ(entry->second.type, 3);
    EXPECT_TRUE(entry->second.has_embed);
    EXPECT_EQ(entry->second.embed_profile.description.toUTF8().rfind("sRGB", 0), 0u)
        << entry->second.embed_profile.description.toUTF8();
    auto grey = open("tests/image/corpus/png_file/seed-gray16.png");
    ASSERT_NE(grey, manager_.images.end());
    EXPECT_EQ(grey->second.image->get_bitmap_format().color_mode, BitmapFormat::modeGray);
    // A grey PNG without iCCP still counts as embedded, because the profile made from its gAMA
    // chunk is stored as the embedded profile.
    EXPECT_TRUE(grey->second.has_embed);
    EXPECT_EQ(grey->second.embed_profile.description.toUTF8(), "PNG gamma 2.20");
    ProfileSetting setting;
    EXPECT_TRUE(manager_.create_setting_by_image_iterator(&setting, grey));
    EXPECT_TRUE(alerts_.empty());
    alerts_.clear();
    EXPECT_EQ(open("tests/image/corpus/png_file/cut-in-image-data.png"), manager_.images.end());
    EXPECT_EQ(alertIds(), std::vector<long>{3021});
}

// A PNG without iCCP or sRGB but with gAMA (and cHRM) opens with a profile made of them, which
// converts as LittleCMS's profile of the same description does.
TEST_F(Manager, PngGammaAndChromaticitiesMakeTheProfile)
{
    const std::string base = scratch_.str() + "/base.png";
    // Needs ImageMagick's `convert` on the PATH. A fixed seed makes the plasma picture the same on
    // every run, and the 8-bit depth keeps the cases comparable.
    ASSERT_EQ(std::system(("convert -size 20x10 -seed 3 plasma: -depth 8 '" + base + "'").c_str()), 0);
    const struct {
        const char* name;
        const char* options;
        bool chromaticities;
        const char* description;
    } cases[] = {
        {"both.png", "", true, "PNG gamma 1.67 and chromaticities"},
        {"gamma.png", "", false, "PNG gamma 1.67"},
        {"grey.png", "-colorspace Gray", false, "PNG gamma 1.67"},
    };
    const cmsCIExyYTRIPLE srgb{{0.64, 0.33, 1}, {0.3, 0.6, 1}, {0.15, 0.06, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = scratch_.str() + "/" + k.name;
        // Drops the chunks that would take priority over gAMA or add noise: sRGB always, and cHRM
        // unless the case is about chromaticities.
        const std::string excluded = std::string(k.chromaticities ? "" : "cHRM,") + "sRGB,bKGD,tIME,date,tEXt,zTXt";
        ASSERT_EQ(std::system(("convert '" + base + "' " + k.options + " -set gamma 0.6 -define png:exclude-chunks=" +
                               excluded + " '" + path + "'")
                                  .c_str()),
                  0);
        auto entry = manager_.find_or_open_image(locationOf(path));
        ASSERT_NE(entry, manager_.images.end());
        ASSERT_TRUE(entry->second.has_embed);
        EXPECT_EQ(entry->second.embed_profile.description.toUTF8(), k.description);
        ProfileSetting setting;
        EXPECT_TRUE(manager_.create_setting_by_image_iterator(&setting, entry));
        const bool grey = entry->second.image->get_bitmap_format().color_mode == BitmapFormat::modeGray;
        // Only the grey case passes options, so a non-empty option string must mean a grey decode.
        EXPECT_EQ(grey, std::string(k.options) != "");

        // `-set gamma 0.6` stores a file gamma of 0.6, so the decoding exponent is 1 / 0.6 ≈ 1.67,
        // the value named in the descriptions. The gamma-only cases are checked with sRGB
        // primaries and D65.
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 1 / 0.6);
        EXPECT_LT(worstAgainstLcms(entry->second, d65, srgb, curve), 0.07);
        cmsFreeToneCurve(curve);
    }
    EXPECT_TRUE(alerts_.empty());
}

// WebP files open: with their ICCP profile, else as sRGB; a damaged one alerts with libwebp's
// status.
TEST_F(Manager, WebPFilesOpen)
{
    // One WebP has an ICCP chunk and one does not; both must report an embedded profile whose
    // description starts with "sRGB".
    const std::string cases[] = {"seed-lossless-iccp.webp", "seed-lossy-alpha.webp"};
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        auto entry = open("tests/image/corpus/webp_file/" + name);
        ASSERT_NE(entry, manager_.images.end());
        EXPECT_EQ(entry->second.type, 4);
        EXPECT_EQ(entry->second.image->get_bitmap_format().color_mode, BitmapFormat::modeRGB);
        // As with PNG, the fallback profile is stored as embedded, so `has_embed` is true for both
        // files.
        EXPECT_TRUE(entry->second.has_embed);
        EXPECT_EQ(entry->second.embed_profile.description.toUTF8().rfind("sRGB", 0), 0u)
            << entry->second.embed_profile.description.toUTF8();
        ProfileSetting setting;
        EXPECT_TRUE(manager_.create_setting_by_image_iterator(&setting, entry));
    }
    EXPECT_TRUE(alerts_.empty());
    EXPECT_EQ(open("tests/image/corpus/webp_file/cut-in-image-data.webp"), manager_.images.end());
    EXPECT_EQ(alertIds(), std::vector<long>{3022});
}

// HEIF and AVIF files open: with their ICC profile (grey too), as sRGB by their nclx description,
// else with a profile made of it; PQ is refused by name, a damaged file alerts with libheif's words.
TEST_F(Manager, HeifFilesOpen)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"seed-avif-icc.avif", BitmapFormat::modeRGB},
        {"seed-avif8.avif", BitmapFormat::modeRGB},
        {"seed-heic10.heic", BitmapFormat::modeRGB},
        {"seed-avif-grey-icc.avif", BitmapFormat::modeGray},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto entry = open(std::string("tests/image/corpus/heif_file/") + c.first);
        ASSERT_NE(entry, manager_.images.end());
        EXPECT_EQ(entry->second.type, 5);
        EXPECT_EQ(entry->second.image->get_bitmap_format().color_mode, c.second);
        EXPECT_TRUE(entry->second.has_embed);
        ProfileSetting setting;
        EXPECT_TRUE(manager_.create_setting_by_image_iterator(&setting, entry));
    }
    EXPECT_TRUE(alerts_.empty());
    // Without an ICC profile, a profile made of the nclx description (grey for a monochrome file).
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // The same form for the BT.709 curve: exponent 1 / 0.45 and a linear slope of 1/4.5 below
    // 0.081.
    const cmsFloat64Number bt709Curve[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
    const struct {
        const char* file;
        int32_t mode;
        const char* description;
        cmsCIExyYTRIPLE primaries;
        const cmsFloat64Number* curve;
    } made[] = {
        {"seed-avif-nclx-bt2020.avif", BitmapFormat::modeRGB, "nclx primaries 9, transfer 14",
         {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}, bt709Curve},
        {"seed-avif-grey.avif", BitmapFormat::modeGray, "nclx primaries 2, transfer 2", {}, srgbCurve},
    };
    // The profile made from each nclx description must convert within 0.07 ΔE2000 of LittleCMS's
    // profile built from the listed primaries and curve; the grey case passes empty primaries,
    // which the grey path never reads.
    for (const auto& m : made) {
        SCOPED_TRACE(m.file);
        auto entry = open(std::string("tests/image/corpus/heif_file/") + m.file);
        ASSERT_NE(entry, manager_.images.end());
        EXPECT_EQ(entry->second.image->get_bitmap_format().color_mode, m.mode);
        ASSERT_TRUE(entry->second.has_embed);
        EXPECT_EQ(entry->second.embed_profile.description.toUTF8(), m.description);
        // Curve type 4 is the parametric form whose five parameters are given above.
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, m.curve);
        EXPECT_LT(worstAgainstLcms(entry->second, d65, m.primaries, curve), 0.07);
        cmsFreeToneCurve(curve);
        ProfileSetting setting;
        EXPECT_TRUE(manager_.create_setting_by_image_iterator(&setting, entry));
    }
    EXPECT_TRUE(alerts_.empty());
    // The PQ file is refused with the same alert id, 3019, as the TIFF with signed 8-bit samples,
    // and a damaged AVIF gets its own id, 3023.
    EXPECT_EQ(open("tests/image/corpus/heif_file/seed-avif-nclx-bt2020-pq.avif"), manager_.images.end());
    EXPECT_EQ(alertIds(), std::vector<long>{3019});
    alerts_.clear();
    EXPECT_EQ(open("tests/image/corpus/heif_file/cut-in-image-data.avif"), manager_.images.end());
    EXPECT_EQ(alertIds(), std::vector<long>{3023});
}

// JPEG XL files open with the profile libjxl gives (their own, or one made from their colour
// description); a damaged one alerts.
TEST_F(Manager, JxlFilesOpen)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"seed-icc.jxl", BitmapFormat::modeRGB},
        {"seed-lossy8.jxl", BitmapFormat::modeRGB},
        {"seed-lossless16.jxl", BitmapFormat::modeRGB},
        {"seed-grey8.jxl", BitmapFormat::modeGray},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto entry = open(std::string("tests/image/corpus/jxl_file/") + c.first);
        ASSERT_NE(entry, manager_.images.end());
        EXPECT_EQ(entry->second.type, 6);
        EXPECT_EQ(entry->second.image->get_bitmap_format().color_mode, c.second);
        EXPECT_TRUE(entry->second.has_embed);
        ProfileSetting setting;
        EXPECT_TRUE(manager_.create_setting_by_image_iterator(&setting, entry));
    }
    EXPECT_TRUE(alerts_.empty());
    EXPECT_EQ(open("tests/image/corpus/jxl_file/cut-in-image-data.jxl"), manager_.images.end());
    EXPECT_EQ(alertIds(), std::vector<long>{3024});
}

// A refusal names what the file holds that is not read.
TEST_F(Manager, RefusalsNameWhatIsNotRead)
{
    // The refusal text is matched in full with the region 1 strings, so any change to the
    // template's wording fails here.
    const std::pair<const char*, const char*> cases[] = {
        {"tests/image/tiff/refused-int16-signed.tif", "signed integer samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        alerts_.clear();
        EXPECT_EQ(open(c.first), manager_.images.end());
        ASSERT_EQ(alerts_.size(), 1u);
        // The part after "does not read" comes from the file's content; alert 3019 is used for the
        // same kind of refusal in other tests here.
        EXPECT_EQ(alerts_[0], "The image cannot be opened because Veriglow does not read " + std::string(c.second) + ".");
    }
}

// A proof window's title tells what it simulates: the file, the proof profiles, the simulation.
TEST_F(Manager, ProofTitlesNameTheFileTheProofProfilesAndTheSimulation)
{
    ProfilePack press, srgb;
    ASSERT_TRUE(manager_.get_profile_pack_by_location(&press, locationOf(source("resources/profiles/Veriglow Coated FOGRA39.icc")), 0));
    ASSERT_TRUE(manager_.get_profile_pack_by_location(&srgb, locationOf(source("resources/profiles/Veriglow sRGB.icc")), 0));
    const std::string p = press.description.toUTF8(), s = srgb.description.toUTF8();
    ASSERT_FALSE(p.empty());
    struct Case {
        std::vector<const ProfilePack*> proofs;
        int32_t simulate;
        long region;
        std::string title;
        int window = 1; // the window's number among those on the file
        int pages = 1;  // images in the file
    };
    // Fields are the proof profiles, the simulation (0 none, 1 black ink, 2 paper white), the
    // region, the expected title, and optionally the window number and page count. A window of 0
    // or 1 and a page count of 1 add nothing to the name, and region 2 gives the German texts.
    const Case cases[] = {
        {{}, 0, 1, "chart.tif"},
        {{&press}, 0, 1, "chart.tif \u2014 " + p},
        {{&press, &srgb}, 2, 1, "chart.tif \u2014 " + p + ", " + s + " \u2014 Simulate paper white"},
        {{&press}, 1, 1, "chart.tif \u2014 " + p + " \u2014 Simulate black ink"},
        {{&press}, 2, 2, "chart.tif \u2014 " + p + " \u2014 Papierwei\u00df simulieren"},
        {{}, 1, 2, "chart.tif \u2014 Schwarze Druckfarbe simulieren"},
        // A second and a twelfth window on the file: the number after the name, before the chain.
        {{}, 0, 1, "chart.tif (2)", 2},
        {{&press}, 2, 1, "chart.tif (12) \u2014 " + p + " \u2014 Simulate paper white", 12},
        {{&press}, 0, 1, "chart.tif \u2014 " + p, 0},
        // A file of several images shows its first: the count after the name and number.
        {{}, 0, 1, "chart.tif (page 1 of 3)", 1, 3},
        {{&press}, 1, 2, "chart.tif (2) (Seite 1 von 12) \u2014 " + p + " \u2014 Schwarze Druckfarbe simulieren", 2, 12},
        {{}, 0, 1, "chart.tif", 1, 1},
    };
    for (const Case& c : cases) {
        ProfileSetting setting;
        // Node 0 is the source, and it is left out of the title; only the later nodes are listed,
        // joined by ", ".
        setting.add_profile(srgb); // the source is no proof profile
        for (const ProfilePack* pack : c.proofs)
            setting.add_profile(*pack);
        setting.simulate = c.simulate;
        // Titles are built from the string table, so the region has to be switched before
        // `proof_title` is called.
        read_string_by_region_code(c.region);
        EXPECT_EQ(proof_title(UniString::fromUTF8("chart.tif"), setting, c.window, c.pages).toUTF8(), c.title);
    }
    // Region 1 is restored after the loop; the EXPECTs do not stop the loop, so this line always
    // runs.
    read_string_by_region_code(1);
}

// The pixels of an entry: decoded whole, or (read band by band) all rows as one band.
std::vector<unsigned char> pixelsOf(const ImagePack& pack)
{
    // Without a row reader, the whole bitmap is already decoded and copied as is.
    if (!pack.rows) {
        const GenericImage& image = *pack.image;
        return std::vector<unsigned char>(image.get_bitmap(), image.get_bitmap() + image.get_bitmap_format().byte_size());
    }
    GenericImage band;
    ImageRows::Buffers buffers;
    // Decodes rows 0 to height as a single band; a failed decode gives an empty vector, which
    // never equals real pixels.
    if (!pack.rows->decode(&band, 0, pack.image->get_bitmap_format().height, &buffers))
        return {};
    return std::vector<unsigned char>(band.get_bitmap(), band.get_bitmap() + band.get_bitmap_format().byte_size());
}

// A proof's file is opened once, and everything of the proof comes from that open file: another
// program replacing the file on disk right after that open changes none of its pixels or its
// embedded profile, also for a TIFF read band by band long after the opening.
TEST_F(Manager, AProofsFileIsOpenedOnceAndReadAsOneFile)
{
    const struct {
        const char* file;
        const char* replacement; // other pixels or another (or no) embedded profile
        bool bands;
    } cases[] = {
        {"tests/image/tiff/rgb8-icc.tif", "tests/image/tiff/rgb8-none-ii.tif", false},
        {"tests/image/tiff/rgb8-icc.tif", "tests/image/tiff/rgb8-none-ii.tif", true},
        {"tests/image/tiff/rgb8-none-ii.tif", "tests/image/tiff/rgb8-icc.tif", true},
        {"tests/image/jpeg/ycbcr-icc.jpg", "tests/image/jpeg/ycbcr.jpg", false},
        {"tests/image/corpus/png_file/seed-rgb8-iccp.png", "tests/image/corpus/png_file/seed-palette4.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.bands ? " band by band" : ""));
        // Two independent managers open the original and the replacement straight from the source
        // tree, so their results serve as references for the expected and the unwanted contents.
        VG_Manager reference, other;
        reference.set_stream_pixels(c.bands);
        other.set_stream_pixels(c.bands);
        auto expected = reference.find_or_open_image(locationOf(source(c.file)));
        auto replaced = other.find_or_open_image(locationOf(source(c.replacement)));
        ASSERT_NE(expected, reference.images.end());
        ASSERT_NE(replaced, other.images.end());
        // If the two files gave the same pixels and the same embedded-profile flag, the swap could
        // not be detected, so the case stops here.
        ASSERT_TRUE(pixelsOf(expected->second) != pixelsOf(replaced->second) ||
                    expected->second.has_embed != replaced->second.has_embed)
            << "the replacement must differ for the case to show anything";

        const std::filesystem::path path = scratch_.path() / std::filesystem::path(c.file).filename();
        const std::filesystem::path next = scratch_.path() / "next";
        vgtest::writeFile(path, vgtest::readFile(source(c.file)));
        vgtest::writeFile(next, vgtest::readFile(source(c.replacement)));
        std::vector<std::string> opens; // of the image file
        // On the first open of the copied path, the observer renames `next` over it. On POSIX, the
        // already open file keeps the old contents, while any later open by name would read the
        // replacement.
        nsp_MacCarbonFile::setOpenObserver([&](const FSRef& ref) {
            if (ref.path != path.string())
                return;
            // Only the first open swaps the file; `next` no longer exists after the rename.
            if (opens.empty())
                std::filesystem::rename(next, path);
            opens.push_back(ref.path);
        });
        VG_Manager manager;
        manager.set_stream_pixels(c.bands);
        auto entry = manager.find_or_open_image(locationOf(path.string()));
        // The observer is removed before any ASSERT, so a failing case cannot leave it set for the
        // next manager or test.
        nsp_MacCarbonFile::setOpenObserver(nullptr);
        ASSERT_NE(entry, manager.images.end());
        EXPECT_EQ(opens.size(), 1u);
        // A row reader must exist exactly when pixels are streamed, so the band cases really read
        // rows after the swap.
        EXPECT_EQ(static_cast<bool>(entry->second.rows), c.bands);
        EXPECT_TRUE(pixelsOf(entry->second) == pixelsOf(expected->second)) << "the pixels of the file first opened";
        EXPECT_EQ(entry->second.has_embed, expected->second.has_embed);
        EXPECT_EQ(entry->second.embed_profile.description.toUTF8(), expected->second.embed_profile.description.toUTF8());
        EXPECT_EQ(entry->second.embed_profile.profile_class, expected->second.embed_profile.profile_class);
    }
    EXPECT_TRUE(alerts_.empty());
}

// The printed size files give, as ImageMagick and libtiff's tools write it: inch and centimetre
// units, a resolution different across and down, and none; through every road a file opens by
// (whole, band by band, in the background), and turned with the image.
TEST_F(Manager, TheResolutionOfTiffJpegAndPngFiles)
{
    // A 20×10 flat grey PPM serves as the source for every file made below.
    const std::string ppm = (scratch_ / "grey.ppm").string();
    ASSERT_EQ(std::system(("convert -size 20x10 xc:gray50 '" + ppm + "'").c_str()), 0);
    const struct {
        const char* name;
        std::string make; // {} is the file's path
        double x, y;      // 0: none
    } cases[] = {
        {"none.jpg", "convert '" + ppm + "' {}", 0, 0},
        {"inch.jpg", "convert '" + ppm + "' -units PixelsPerInch -density 300 {}", 300, 300},
        {"cm.jpg", "convert '" + ppm + "' -units PixelsPerCentimeter -density 118x59 {}", 299.72, 149.86},
        {"none.png", "convert '" + ppm + "' {}", 0, 0},
        // pHYs holds whole pixels per metre: 300 ppi is stored as 11811.
        {"inch.png", "convert '" + ppm + "' -units PixelsPerInch -density 300 {}", 299.9994, 299.9994},
        {"cm.png", "convert '" + ppm + "' -units PixelsPerCentimeter -density 118x59 {}", 299.72, 149.86},
        {"inch.tif", "convert '" + ppm + "' -units PixelsPerInch -density 300x150 {}", 300, 150},
        {"cm.tif", "convert '" + ppm + "' -units PixelsPerCentimeter -density 118x59 {}", 299.72, 149.86},
        {"none.tif", "ppm2tiff '" + ppm + "' {}", 0, 0},
        {"libtiff-cm.tif",
         "ppm2tiff '" + ppm + "' {} && tiffset -s 282 400 {} && tiffset -s 283 400 {} && tiffset -s 296 3 {}", 1016,
         1016},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (scratch_ / c.name).string();
        std::string make = c.make;
        // Replaces every "{}" with the quoted path, including the several in the libtiff chain.
        for (std::size_t at; (at = make.find("{}")) != std::string::npos;)
            make.replace(at, 2, "'" + path + "'");
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        // Road 0 decodes whole, road 1 streams pixels band by band and road 2 decodes in the
        // background; the resolution must be the same on each road.
        for (int road = 0; road < 3; ++road) {
            VG_Manager manager;
            manager.set_stream_pixels(road == 1);
            manager.set_decode_in_background(road == 2);
            auto entry = manager.find_or_open_image(locationOf(path));
            ASSERT_NE(entry, manager.images.end());
            const ImageResolution& r = entry->second.resolution;
            EXPECT_NEAR(r.x_ppi, c.x, 1e-3) << "road " << road;
            EXPECT_NEAR(r.y_ppi, c.y, 1e-3) << "road " << road;
            // Rotation is checked only once per file and only where x and y differ, since a swap
            // of equal values would show nothing.
            if (road == 0 && c.x != c.y) {
                Proof proof;
                proof.image = entry->second;
                rotate_proof_image(&proof, true);
                // Tags 282 and 283 hold 400 pixels per unit and tag 296 = 3 means centimetres, so
                // the libtiff case expects 400 × 2.54 = 1016 ppi; after the quarter turn, x and y
                // must trade places.
                EXPECT_EQ(proof.image.resolution.x_ppi, r.y_ppi) << "across is what was down";
                EXPECT_EQ(proof.image.resolution.y_ppi, r.x_ppi);
            }
        }
    }
    EXPECT_TRUE(alerts_.empty());
}

} // namespace
