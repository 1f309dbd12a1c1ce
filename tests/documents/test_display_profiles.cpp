// The display profiles of the document manager, with displays of the test's own: one opened
// profile per display, kept while the display reports the same file, replaced by a new
// calibration, and the user's own choice for a display before the detected one.
#include "documents/manager.h"

#include "shell/preferences.h"
#include "shell/string_table.h"
#include "engine/vce_color.h"
#include "foundation/carbon_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace vemora;
using namespace vemoraVeriglow;

namespace {

const std::string kSrgb = std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/Veriglow sRGB.icc";

FileLocation locationOf(const std::filesystem::path& path)
{
    FSRef ref;
    nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path.string());
    return FileLocation(ref);
}

class FakeDisplays : public DisplayServices {
public:
    bool list_displays(std::vector<DisplayInfo>* displays) override
    {
        for (const auto& [id, name] : names)
            displays->push_back({id, name});
        return true;
    }
    uint32_t main_display_id() override { return names.empty() ? 0 : names.begin()->first; }
    uint32_t display_id_by_point(double, double, uint32_t) override { return 0; }
    bool compositor_converts(uint32_t) override { return compositor; }
    bool display_profile_file(uint32_t id, FileLocation* file) override
    {
        const auto f = files.find(id);
        if (f == files.end())
            return false;
        *file = locationOf(f->second);
        return true;
    }

    bool display_size(uint32_t id, DisplaySize* size) override
    {
        const auto s = sizes.find(id);
        if (s == sizes.end())
            return false;
        *size = s->second;
        return true;
    }

    std::map<uint32_t, std::string> names;
    std::map<uint32_t, std::filesystem::path> files;
    std::map<uint32_t, DisplaySize> sizes;
    bool compositor = false;
};

class DisplayProfiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(open_parambase_file("param.txt"));
        ASSERT_TRUE(open_stringbase_file(get_param_string_by_id(100)));
        read_string_by_region_code(1);
        ASSERT_TRUE(open_pref_file());
        for (const char* name : {"left.icc", "right.icc", "recalibrated.icc", "chosen.icc"})
            std::filesystem::copy_file(kSrgb, profiles_ / name);
        vgtest::writeFile(profiles_ / "broken.icc", std::vector<unsigned char>(300, 7));
        displays_.names = {{11, "DP-1"}, {22, "HDMI-1"}, {33, "VGA-1"}};
        displays_.files = {{11, profiles_ / "left.icc"}, {22, profiles_ / "right.icc"}};
        manager_.set_display_services(&displays_);
        manager_.build_display_id_list();
    }
    void TearDown() override
    {
        close_pref_file();
        close_stringbase_file();
        close_parambase_file();
    }

    vgtest::TempDir config_, profiles_;
    vgtest::ScopedEnv env_{"XDG_CONFIG_HOME", config_.str()};
    FakeDisplays displays_;
    VG_Manager manager_;
};

TEST_F(DisplayProfiles, EachDisplayKeepsItsOpenedProfileUntilItsFileChanges)
{
    EXPECT_EQ(manager_.display_ids, (std::set<uint32_t>{11, 22, 33}));
    VG_Manager::DisplayPair left, right, again;
    ASSERT_TRUE(manager_.get_display_profile_by_id(&left, 11));
    ASSERT_TRUE(manager_.get_display_profile_by_id(&right, 22));
    EXPECT_EQ(left.first, locationOf(profiles_ / "left.icc"));
    EXPECT_EQ(right.first, locationOf(profiles_ / "right.icc"));
    EXPECT_NE(left.second.profile.get(), right.second.profile.get());

    // Back on the first display: its cached profile, the very same object.
    ASSERT_TRUE(manager_.get_display_profile_by_id(&again, 11));
    EXPECT_EQ(again.second.profile.get(), left.second.profile.get());
    EXPECT_EQ(manager_.display_profiles.size(), 2u);

    // A new calibration is a new file: the display's entry is replaced, the other one kept.
    displays_.files[11] = profiles_ / "recalibrated.icc";
    ASSERT_TRUE(manager_.get_display_profile_by_id(&again, 11));
    EXPECT_EQ(again.first, locationOf(profiles_ / "recalibrated.icc"));
    EXPECT_NE(again.second.profile.get(), left.second.profile.get());
    EXPECT_EQ(manager_.display_profiles.at(11).first, again.first);
    EXPECT_EQ(manager_.display_profiles.at(22).first, right.first);
}

TEST_F(DisplayProfiles, DisplaysWithoutAUsableProfileHaveNone)
{
    VG_Manager::DisplayPair out;
    EXPECT_FALSE(manager_.get_display_profile_by_id(&out, 33)) << "no profile reported";
    displays_.files[33] = profiles_ / "broken.icc";
    EXPECT_FALSE(manager_.get_display_profile_by_id(&out, 33)) << "a file that is no profile";
    EXPECT_EQ(manager_.display_profiles.count(33), 0u);
    VG_Manager bare;
    EXPECT_FALSE(bare.get_display_profile_by_id(&out, 11)) << "no display services";
}

// The user's choice for a display wins over the detected profile, is kept across runs, and gives
// way to the detected one when its file is gone or is no profile.
TEST_F(DisplayProfiles, TheUsersChoiceWinsAndSurvivesARestart)
{
    get_preference()->display_overrides["HDMI-1"] = (profiles_ / "chosen.icc").string();
    ASSERT_TRUE(get_preference()->write());
    close_pref_file();
    ASSERT_TRUE(open_pref_file());

    VG_Manager::DisplayPair out;
    ASSERT_TRUE(manager_.get_display_profile_by_id(&out, 22));
    EXPECT_EQ(out.first, locationOf(profiles_ / "chosen.icc"));
    ASSERT_TRUE(manager_.get_display_profile_by_id(&out, 11));
    EXPECT_EQ(out.first, locationOf(profiles_ / "left.icc")) << "other displays keep theirs";

    get_preference()->display_overrides["HDMI-1"] = (profiles_ / "broken.icc").string();
    ASSERT_TRUE(manager_.get_display_profile_by_id(&out, 22));
    EXPECT_EQ(out.first, locationOf(profiles_ / "right.icc"));
    std::filesystem::remove(profiles_ / "chosen.icc");
    get_preference()->display_overrides["HDMI-1"] = (profiles_ / "chosen.icc").string();
    ASSERT_TRUE(manager_.get_display_profile_by_id(&out, 22));
    EXPECT_EQ(out.first, locationOf(profiles_ / "right.icc"));
}

// Under a compositor that converts to the monitor itself, the display's profile is sRGB and its
// name says who converts; a profile the user chose is the user's and keeps its own name.
TEST_F(DisplayProfiles, UnderAColourManagingCompositorTheNameSaysWhoConverts)
{
    displays_.compositor = true;
    VG_Manager::DisplayPair out;
    ASSERT_TRUE(manager_.get_display_profile_by_id(&out, 11));
    EXPECT_EQ(out.second.description.toUTF8(), get_string_by_id(2240).toUTF8());
    get_preference()->display_overrides["HDMI-1"] = (profiles_ / "chosen.icc").string();
    ASSERT_TRUE(manager_.get_display_profile_by_id(&out, 22));
    EXPECT_EQ(out.first, locationOf(profiles_ / "chosen.icc"));
    EXPECT_NE(out.second.description.toUTF8(), get_string_by_id(2240).toUTF8());
    EXPECT_FALSE(out.second.description.empty());
}

} // namespace

// A display's pixels a millimetre: its pixels over its reported millimetres, 96 an inch when it
// reports none or is unknown, times the correction kept for its name; and the print-size zoom
// they give an image of 300 ppi, of none (300 assumed) and of 150 ppi.
TEST_F(DisplayProfiles, PixelsAMillimetreWithTheUsersCorrectionMakeThePrintSizeZoom)
{
    displays_.sizes = {{11, {2000, 1000, 500, 250}}, {22, {1920, 1080, 0, 0}}};
    get_preference()->size_corrections = {{"DP-1", 1.25}};
    const struct {
        uint32_t id;
        double perMm;
    } cases[] = {{11, 4 * 1.25}, {22, 96 / 25.4}, {33, 96 / 25.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_DOUBLE_EQ(manager_.display_pixels_per_mm(c.id), c.perMm);
        // 300 pixels an inch: 25.4 mm; the zoom puts them on 25.4 mm of the display.
        EXPECT_DOUBLE_EQ(print_size_scale({300, 300}, c.perMm) * 300, 25.4 * c.perMm);
        EXPECT_DOUBLE_EQ(print_size_scale({}, c.perMm), print_size_scale({300, 300}, c.perMm));
        EXPECT_DOUBLE_EQ(print_size_scale({150, 600}, c.perMm), 2 * print_size_scale({300, 300}, c.perMm))
            << "across is what counts";
    }
    EXPECT_DOUBLE_EQ(manager_.size_correction(22), 1);
}
