#include "shell/preferences.h"
#include "shell/string_table.h"
#include "foundation/carbon_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <map>
#include <optional>

using namespace vemora;
using namespace vemoraVeriglow;
using vemora::cms::vemICC::nsp_VCE::AnalysisSettings;

namespace {

class Preferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(open_parambase_file("param.txt"));
    }
    void TearDown() override
    {
        close_pref_file();
        close_parambase_file();
    }
    std::filesystem::path file() const { return config_ / "veriglow" / "Veriglow Preferences"; }
    // Starts with the defaults, then keeps a copy of the bundled sRGB at `path` as the RGB
    // default (and the region) in the file.
    void storeRgbCopy(const std::filesystem::path& path, int32_t region)
    {
        std::filesystem::copy_file(std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/Veriglow sRGB.icc", path);
        ASSERT_TRUE(open_pref_file());
        FSRef ref;
        ASSERT_TRUE(nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path.string()));
        get_preference()->rgb_profile = FileLocation(ref);
        get_preference()->region = region;
        ASSERT_TRUE(get_preference()->write());
        close_pref_file();
    }
    static std::string name(const FileLocation& l) { return l.getFileName().toUTF8(); }
    // Where a block of the file starts: the offset of its magic.
    static size_t blockAt(const std::vector<unsigned char>& bytes, const char* magic)
    {
        const auto at = std::search(bytes.begin(), bytes.end(), magic, magic + 4);
        EXPECT_NE(at, bytes.end()) << magic;
        return static_cast<size_t>(at - bytes.begin());
    }

    // The file as `good` with `bytes` written over it from `at`, and cut after them when `cut`.
    struct Damage {
        const char* what;
        size_t at;
        std::vector<unsigned char> bytes;
        bool cut;
    };
    void writeDamaged(std::vector<unsigned char> bytes, const Damage& d) const
    {
        std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + long(d.at));
        if (d.cut)
            bytes.resize(d.at);
        vgtest::writeFile(file(), bytes);
    }

    vgtest::TempDir config_;
    vgtest::ScopedEnv env_{"XDG_CONFIG_HOME", config_.str()};
};

TEST_F(Preferences, FirstStartWritesRegionOneAndTheGenericProfiles)
{
    ASSERT_TRUE(open_pref_file());
    VG_Preference* p = get_preference();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->region, 1);
    EXPECT_EQ(name(p->get_default_rgb_profile()), "Veriglow sRGB.icc");
    EXPECT_EQ(name(p->get_default_cmyk_profile()), "Veriglow Coated FOGRA39.icc");
    const auto bytes = vgtest::readFile(file());
    ASSERT_GE(bytes.size(), 5u + 16 + 2 * 17 + 16 + 2 * 27);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 1, bytes.begin() + 5), (std::vector<unsigned char>{0, 0, 0, 1}));
    // The RGB record's name: 17 units from offset 5 + 8.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 13, bytes.begin() + 17), (std::vector<unsigned char>{0, 0, 0, 17}));
}

TEST_F(Preferences, SettingsSurviveARestartAndAFirstByteOfZero)
{
    vgtest::TempDir chosen;
    storeRgbCopy(chosen / "mine.icc", 2);

    auto bytes = vgtest::readFile(file());
    bytes[0] = 0;
    vgtest::writeFile(file(), bytes);
    ASSERT_TRUE(open_pref_file());
    EXPECT_EQ(get_preference()->region, 2);
    EXPECT_EQ(name(get_preference()->rgb_profile), "mine.icc");
}

TEST_F(Preferences, FolderPathsRebuildLocationsWhoseIdsMeanNothingNow)
{
    vgtest::TempDir chosen;
    storeRgbCopy(chosen / "mine.icc", 1);
    // A file from another run: the folder ids of both records point nowhere.
    auto bytes = vgtest::readFile(file());
    bytes[5 + 2] = bytes[5 + 3] = bytes[5 + 4] = bytes[5 + 5] = 0xEE;
    vgtest::writeFile(file(), bytes);
    ASSERT_TRUE(open_pref_file());
    EXPECT_EQ(name(get_preference()->rgb_profile), "mine.icc") << "rebuilt from the folder path";
    EXPECT_TRUE(get_preference()->rgb_profile.isExist());
}

TEST_F(Preferences, StaleShortOrMissingFilesFallBackToTheDefaults)
{
    vgtest::TempDir chosen;
    storeRgbCopy(chosen / "gone.icc", 2);
    std::filesystem::remove(chosen / "gone.icc");
    ASSERT_TRUE(open_pref_file());
    EXPECT_EQ(name(get_preference()->rgb_profile), "Veriglow sRGB.icc");
    EXPECT_EQ(get_preference()->region, 1) << "both defaults and the region are rebuilt";
    close_pref_file();

    vgtest::writeFile(file(), {1, 0, 0});
    ASSERT_TRUE(open_pref_file());
    EXPECT_EQ(name(get_preference()->cmyk_profile), "Veriglow Coated FOGRA39.icc");
    close_pref_file();

    // A rebuilt file written over a longer damaged one keeps none of its old bytes.
    const auto rebuilt = vgtest::readFile(file());
    vgtest::writeFile(file(), std::vector<unsigned char>(4096, 0xFF));
    ASSERT_TRUE(open_pref_file());
    EXPECT_EQ(vgtest::readFile(file()), rebuilt);
}

TEST_F(Preferences, AReaderThatOwnsNoFileTakesTheDefaultsWithoutWritingThem)
{
    ASSERT_TRUE(open_pref_file(false));
    EXPECT_EQ(name(get_preference()->rgb_profile), "Veriglow sRGB.icc");
    EXPECT_FALSE(std::filesystem::exists(file()));
    close_pref_file();

    vgtest::writeFile(file(), {1, 0, 0});
    ASSERT_TRUE(open_pref_file(false));
    EXPECT_EQ(vgtest::readFile(file()), (std::vector<unsigned char>{1, 0, 0})) << "a short file stays as it is";
}

TEST_F(Preferences, NoGenericProfilesMeansNoStart)
{
    vgtest::TempDir emptyBundle;
    std::filesystem::create_directories(emptyBundle / "share" / "veriglow");
    nsp_MacCarbonFile::setBundleRoot(emptyBundle.str());
    EXPECT_FALSE(open_pref_file());
    EXPECT_EQ(get_preference(), nullptr);
    nsp_MacCarbonFile::setBundleRoot("");
}

// The profiles chosen for displays come back after a restart, in a block after everything older
// readers read: those see the same bytes as before, and a file without the block still reads.
TEST_F(Preferences, DisplayOverridesSurviveARestartAfterWhatOlderReadersRead)
{
    ASSERT_TRUE(open_pref_file());
    get_preference()->region = 2;
    ASSERT_TRUE(get_preference()->write());
    const auto without = vgtest::readFile(file());
    const std::map<std::string, std::string> chosen = {{"HDMI-1", "/srv/profiles/Eizo CG279X.icc"},
                                                       {"eDP-1", "/home/me/.local/share/icc/Laptop – kalibriert.icc"}};
    get_preference()->display_overrides = chosen;
    ASSERT_TRUE(get_preference()->write());
    close_pref_file();
    const auto with = vgtest::readFile(file());
    ASSERT_GT(with.size(), without.size());
    // The empty block is its magic and a count of 0: what comes before it is the same.
    const size_t older = blockAt(without, "VGDO");
    EXPECT_EQ(blockAt(without, "VGGY"), older + 8);
    EXPECT_TRUE(std::equal(without.begin(), without.begin() + older, with.begin()));

    ASSERT_TRUE(open_pref_file());
    EXPECT_EQ(get_preference()->display_overrides, chosen);
    EXPECT_EQ(get_preference()->region, 2);
    close_pref_file();

    vgtest::writeFile(file(), std::vector<unsigned char>(with.begin(), with.begin() + older));
    ASSERT_TRUE(open_pref_file());
    EXPECT_TRUE(get_preference()->display_overrides.empty());
    EXPECT_EQ(get_preference()->region, 2) << "a file of the older layout reads as before";
}

// A damaged display block reads as no overrides and costs none of the settings before it.
TEST_F(Preferences, DamagedDisplayBlocksLoseOnlyTheOverrides)
{
    ASSERT_TRUE(open_pref_file());
    get_preference()->region = 2;
    get_preference()->display_overrides = {{"DP-2", "/p/a.icc"}};
    ASSERT_TRUE(get_preference()->write());
    close_pref_file();
    const auto good = vgtest::readFile(file());
    // The block: 'VGDO', count, name "DP-2" (4 + 8 bytes), path "/p/a.icc" (4 + 16 bytes); the
    // grey block follows.
    const size_t block = blockAt(good, "VGDO");
    const size_t blockEnd = block + 4 + 4 + 12 + 20;
    ASSERT_EQ(blockAt(good, "VGGY"), blockEnd);
    const Damage cases[] = {
        {"count beyond the file", block + 4, {0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"name longer than the file", block + 8, {0x7F, 0xFF, 0xFF, 0xFF}, false},
        {"cut inside the path", blockEnd - 6, {}, true},
        {"another block's magic", block, {'X', 'X', 'X', 'X'}, false},
    };
    for (const Damage& c : cases) {
        writeDamaged(good, c);
        ASSERT_TRUE(open_pref_file(false)) << c.what;
        EXPECT_TRUE(get_preference()->display_overrides.empty()) << c.what;
        EXPECT_EQ(get_preference()->region, 2) << c.what;
        close_pref_file();
    }
}

} // namespace

namespace {

// The default grey profile: the bundle's at a first start, the user's choice after a restart, and
// the bundle's again for a file without the grey block (an older file) or whose grey profile is
// gone; the settings before the block read as they are either way.
TEST_F(Preferences, GrayDefaultLivesInItsOwnBlock)
{
    ASSERT_TRUE(open_pref_file());
    EXPECT_EQ(name(get_preference()->get_default_gray_profile()), "Veriglow Gray Gamma 2.2.icc");
    vgtest::TempDir chosen;
    std::filesystem::copy_file(std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/Veriglow Gray Gamma 2.2.icc",
                               chosen / "newsprint.icc");
    FSRef ref;
    ASSERT_TRUE(nsp_MacCarbonFile::getFSRefByPosixPath(&ref, (chosen / "newsprint.icc").string()));
    get_preference()->gray_profile = FileLocation(ref);
    get_preference()->region = 2;
    get_preference()->display_overrides = {{"DP-1", "/p/b.icc"}};
    ASSERT_TRUE(get_preference()->write());
    close_pref_file();
    const auto with = vgtest::readFile(file());
    const size_t gray = blockAt(with, "VGGY");

    ASSERT_TRUE(open_pref_file(false));
    EXPECT_EQ(name(get_preference()->gray_profile), "newsprint.icc");
    close_pref_file();

    // Folder ids from another run: the folder path rebuilds the location.
    auto moved = with;
    moved[gray + 4 + 2] = moved[gray + 4 + 3] = moved[gray + 4 + 4] = moved[gray + 4 + 5] = 0xEE;
    vgtest::writeFile(file(), moved);
    ASSERT_TRUE(open_pref_file(false));
    EXPECT_EQ(name(get_preference()->gray_profile), "newsprint.icc");
    EXPECT_TRUE(get_preference()->gray_profile.isExist());
    close_pref_file();

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    auto damaged = with;
    damaged.resize(gray + 9);
    std::filesystem::remove(chosen / "newsprint.icc");
    const Case cases[] = {
        {"an older file, without the block", std::vector<unsigned char>(with.begin(), with.begin() + long(gray))},
        {"a block cut short", damaged},
        {"a block naming a deleted profile", with},
    };
    for (const Case& c : cases) {
        vgtest::writeFile(file(), c.bytes);
        ASSERT_TRUE(open_pref_file(false)) << c.what;
        EXPECT_EQ(name(get_preference()->gray_profile), "Veriglow Gray Gamma 2.2.icc") << c.what;
        EXPECT_EQ(get_preference()->region, 2) << c.what;
        EXPECT_EQ(get_preference()->display_overrides.size(), 1u) << c.what;
        EXPECT_EQ(name(get_preference()->rgb_profile), "Veriglow sRGB.icc") << c.what;
        close_pref_file();
    }
}

} // namespace

// The analysis settings (gamut threshold, ink limit, gamut warning colours) live in a block after
// the grey one: they survive a restart; a file without the block, or with a value out of range,
// reads the defaults and keeps everything before it.
TEST_F(Preferences, AnalysisSettingsLiveInTheirOwnBlock)
{
    ASSERT_TRUE(open_pref_file());
    EXPECT_DOUBLE_EQ(get_preference()->analysis.gamut_threshold, 2.5);
    EXPECT_DOUBLE_EQ(get_preference()->analysis.ink_limit, 300);
    get_preference()->region = 2;
    AnalysisSettings& a = get_preference()->analysis;
    a.gamut_threshold = 1.5;
    a.ink_limit = 280;
    const uint8_t magenta[3] = {255, 0, 255};
    std::memcpy(a.gamut_color, magenta, 3);
    std::memcpy(a.gamut_color2, magenta, 3);
    ASSERT_TRUE(get_preference()->write());
    close_pref_file();

    ASSERT_TRUE(open_pref_file());
    {
        const AnalysisSettings& r = get_preference()->analysis;
        EXPECT_DOUBLE_EQ(r.gamut_threshold, 1.5);
        EXPECT_DOUBLE_EQ(r.ink_limit, 280);
        EXPECT_EQ(std::memcmp(r.gamut_color, magenta, 3), 0);
        EXPECT_EQ(std::memcmp(r.gamut_color2, magenta, 3), 0);
    }
    close_pref_file();

    const auto good = vgtest::readFile(file());
    const size_t block = blockAt(good, "VGAN");
    ASSERT_EQ(blockAt(good, "VGVC"), block + 4 + 4 + 4 + 6) << "the viewing block follows it";
    const Damage cases[] = {
        {"no block (an older file)", block, {}, true},
        {"cut inside the colours", block + 14, {}, true},
        {"threshold of 0", block + 4, {0, 0, 0, 0}, false},
        {"ink limit of 500 %", block + 8, {0, 0, 0xC3, 0x50}, false},
    };
    for (const Damage& c : cases) {
        writeDamaged(good, c);
        ASSERT_TRUE(open_pref_file(false)) << c.what;
        const AnalysisSettings defaults;
        EXPECT_DOUBLE_EQ(get_preference()->analysis.gamut_threshold, defaults.gamut_threshold) << c.what;
        EXPECT_DOUBLE_EQ(get_preference()->analysis.ink_limit, defaults.ink_limit) << c.what;
        EXPECT_EQ(std::memcmp(get_preference()->analysis.gamut_color, defaults.gamut_color, 3), 0) << c.what;
        EXPECT_EQ(get_preference()->region, 2) << c.what;
        close_pref_file();
    }
}

// The print-size corrections (per display name) and the viewing mode's surround and border live
// in a block after the analysis one: they survive a restart; an older file, a damaged block or a
// value out of range reads the defaults and keeps everything before it.
TEST_F(Preferences, ViewingSettingsLiveInTheirOwnBlock)
{
    ASSERT_TRUE(open_pref_file());
    EXPECT_TRUE(get_preference()->size_corrections.empty());
    EXPECT_EQ(get_preference()->viewing_surround, 0);
    EXPECT_EQ(get_preference()->viewing_border, kDefaultViewingBorder);
    get_preference()->region = 2;
    get_preference()->analysis.ink_limit = 280;
    get_preference()->size_corrections = {{"DP-1", 1.0625}, {"HDMI-A-1", 0.9}};
    get_preference()->viewing_surround = 2;
    get_preference()->viewing_border = 120;
    ASSERT_TRUE(get_preference()->write());
    close_pref_file();

    ASSERT_TRUE(open_pref_file());
    EXPECT_EQ(get_preference()->size_corrections, (std::map<std::string, double>{{"DP-1", 1.0625}, {"HDMI-A-1", 0.9}}));
    EXPECT_EQ(get_preference()->viewing_surround, 2);
    EXPECT_EQ(get_preference()->viewing_border, 120);
    close_pref_file();

    const auto good = vgtest::readFile(file());
    const size_t block = blockAt(good, "VGVC");
    const struct {
        Damage damage;
        size_t corrections; // of the two
        int32_t surround, border;
    } cases[] = {
        {{"no block (an older file)", block, {}, true}, 0, 0, kDefaultViewingBorder},
        {{"cut in the first name", block + 20, {}, true}, 0, 0, kDefaultViewingBorder},
        {{"a count beyond the file", block + 12, {0x10, 0, 0, 0}, false}, 0, 0, kDefaultViewingBorder},
        {{"surround 3", block + 4, {0, 0, 0, 3}, false}, 2, 0, 120},
        {{"border beyond the most", block + 8, {0, 0, 0x10, 0}, false}, 2, 2, kDefaultViewingBorder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage.what);
        writeDamaged(good, c.damage);
        ASSERT_TRUE(open_pref_file(false));
        EXPECT_EQ(get_preference()->size_corrections.size(), c.corrections);
        EXPECT_EQ(get_preference()->viewing_surround, c.surround);
        EXPECT_EQ(get_preference()->viewing_border, c.border);
        EXPECT_DOUBLE_EQ(get_preference()->analysis.ink_limit, 280);
        EXPECT_EQ(get_preference()->region, 2);
        close_pref_file();
    }
    // A factor out of range is left out, the others kept.
    vgtest::writeFile(file(), good);
    ASSERT_TRUE(open_pref_file());
    get_preference()->size_corrections["DP-2"] = 3;
    ASSERT_TRUE(get_preference()->write());
    close_pref_file();
    ASSERT_TRUE(open_pref_file());
    EXPECT_EQ(get_preference()->size_corrections, (std::map<std::string, double>{{"DP-1", 1.0625}, {"HDMI-A-1", 0.9}}));
}
