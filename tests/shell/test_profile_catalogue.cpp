/*
 * Tests for the profile catalogue: description lookup by language, building items from profile
 * files, scanning profile folders into groups, filtering them and labelling repeated descriptions.
 * The folder tests point XDG_DATA_HOME at a temporary directory so that only the profiles they
 * copy there are the user's. Folder scans list items in scan order, and a later file with the same
 * content as one already listed is dropped. Labelling runs after the groups are built and changes
 * only the menu text of items whose descriptions collide.
 */
#include "shell/string_table.h"
#include "shell/profile_catalogue.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemoraVeriglow;

namespace {

std::string resources() { return std::string(VERIGLOW_SOURCE_DIR) + "/resources"; }

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros may only be used in functions
// returning void.
FileLocation locationOf(const std::string& path)
{
    FSRef ref;
    EXPECT_TRUE(nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path)) << path;
    return FileLocation(ref);
}

// Packs the two letters of `lang` into the 16-bit language code with the first letter in the high
// byte: "de" gives 0x64 << 8 | 0x65 = 0x6465, and "en" gives 0x656E, the codes the tests pass.
ICCProfileDescriptionPack described(const char* text, const char* lang)
{
    ICCProfileDescriptionPack p;
    p.language = static_cast<uint16_t>((lang[0] << 8) | lang[1]);
    p.name = UniString::fromUTF8(text);
    return p;
}

// An empty list finds nothing. A single entry in another language is still used. Among several
// entries, the first in the asked language wins. With no match, the first entry is taken.
TEST(Catalogue, DescriptionByLanguage)
{
    UniString out;
    EXPECT_FALSE(trait_profile_name_by_language(&out, {}, 0x6465));
    ASSERT_TRUE(trait_profile_name_by_language(&out, {described("Only", "de")}, 0x656E));
    EXPECT_EQ(out.toUTF8(), "Only");
    ASSERT_TRUE(trait_profile_name_by_language(&out, {described("Coated", "en"), described("Gestrichen", "de"),
                                                      described("Zweite", "de")},
                                               0x6465));
    EXPECT_EQ(out.toUTF8(), "Gestrichen") << "the first in the language";
    ASSERT_TRUE(trait_profile_name_by_language(&out, {described("Coated", "en"), described("Couché", "fr")}, 0x6465));
    EXPECT_EQ(out.toUTF8(), "Coated");
}

TEST(Catalogue, ItemsFromFilesAndTheGenericProfiles)
{
    ProfileItem item;
    ASSERT_TRUE(make_profile_item_by_loc(&item, locationOf(resources() + "/profiles/Veriglow Coated FOGRA39.icc")));
    EXPECT_EQ(item.description.toUTF8(), "Veriglow Coated FOGRA39");
    EXPECT_EQ(item.color, colorModeCMYK);
    EXPECT_EQ(item.profile_class, sig("prtr"));
    EXPECT_EQ(item.index, -10);
    // A plain text file yields no item, and an empty location is not a profile.
    EXPECT_FALSE(make_profile_item_by_loc(&item, locationOf(resources() + "/param.txt")));
    EXPECT_TRUE(is_icc_profile_by_loc(locationOf(resources() + "/profiles/Veriglow sRGB.icc")));
    EXPECT_FALSE(is_icc_profile_by_loc(locationOf(resources() + "/param.txt")));
    EXPECT_FALSE(is_icc_profile_by_loc(FileLocation()));

    // The generic list needs the parameter table open: it comes in RGB, CMYK, Gray order. Once the
    // table is closed, the generic RGB lookup fails.
    ASSERT_TRUE(open_parambase_file("param.txt"));
    std::vector<ProfileItem> generic;
    build_generic_profile_item_list(&generic);
    ASSERT_EQ(generic.size(), 3u);
    EXPECT_EQ(generic[0].color, colorModeRGB);
    EXPECT_EQ(generic[1].color, colorModeCMYK);
    EXPECT_EQ(generic[2].color, colorModeGray);
    EXPECT_EQ(generic[2].description.toUTF8(), "Veriglow Gray Gamma 2.2");
    EXPECT_EQ(generic[2].profile_class, sig("mntr"));
    close_parambase_file();
    FileLocation none;
    EXPECT_FALSE(get_generic_rgb_profile(&none)) << "without the parameter table there is no name";
}

TEST(Catalogue, GroupsByFolderHideRepeatedDescriptionsAndFilter)
{
    vgtest::TempDir home;
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    // Setting the variable to the temporary home hides any real user profiles from the scan.
    setenv("XDG_DATA_HOME", home.str().c_str(), 1);
    std::filesystem::create_directories(home / "icc" / "press");
    std::filesystem::create_directories(home / "icc" / "notes");
    std::filesystem::copy_file(resources() + "/profiles/Veriglow Coated FOGRA39.icc",
                               home / "icc" / "press" / "coated.icc");
    // A folder holding no profile must add no group, which the loop below asserts.
    vgtest::writeFile(home / "icc" / "notes" / "readme.txt", {'h', 'i'});
    // The copy of the system sRGB exists only where the system has one. The expected count of one
    // user item holds either way, because that copy is dropped as a repeat.
    const bool systemSrgb = std::filesystem::exists("/usr/share/color/icc/sRGB.icc");
    if (systemSrgb)
        std::filesystem::copy_file("/usr/share/color/icc/sRGB.icc", home / "icc" / "same-as-system.icc");

    ProfileGroups groups;
    build_profile_list_group(&groups, 0x656E);
    // The variable is restored before any assertion can end the test early. If it was unset at the
    // start, it is unset again.
    old ? setenv("XDG_DATA_HOME", saved.c_str(), 1) : unsetenv("XDG_DATA_HOME");

    int userItems = 0;
    bool coatedFound = false;
    int32_t lastIndex = 0;
    for (const auto& g : groups) {
        ASSERT_FALSE(g.empty()) << "empty folders add no group";
        for (const auto& item : g) {
            // Indices rise across all groups, not just within one, so `lastIndex` is carried
            // across the outer loop.
            EXPECT_GT(item.index, lastIndex) << "running numbers in scan order";
            lastIndex = item.index;
            FSRef ref;
            ASSERT_TRUE(item.location.getFSRef(&ref));
            if (ref.path.rfind(home.str(), 0) == 0) {
                ++userItems;
                EXPECT_NE(ref.path.find("coated.icc"), std::string::npos) << ref.path;
                coatedFound = true;
            }
        }
    }
    EXPECT_TRUE(coatedFound);
    EXPECT_EQ(userItems, 1) << "a copy of a profile listed in an earlier folder is left out";

    ProfileGroups printers, rgb;
    // Filtering by class keeps only printer profiles. Filtering by colour mode leaves FOGRA39 out
    // of the RGB groups, so it is found in one and not the other.
    trait_profile_list_group_by_class(&printers, groups, {sig("prtr")});
    for (const auto& g : printers)
        for (const auto& item : g)
            EXPECT_EQ(item.profile_class, sig("prtr"));
    trait_profile_list_group_by_color(&rgb, groups, {colorModeRGB});
    ProfileItem found;
    EXPECT_TRUE(find_profile_item_by_description(printers, UniString::fromUTF8("Veriglow Coated FOGRA39"), &found));
    EXPECT_FALSE(find_profile_item_by_description(rgb, UniString::fromUTF8("Veriglow Coated FOGRA39"), &found));
}

// Two different profiles with one description (one of them altered in its header's reserved
// bytes) are both listed, each labelled with its file's name for the pop-ups; a copy of a listed
// one is left out; a profile whose description is unique keeps its description as its text.
TEST(Catalogue, ProfilesSharingADescriptionAreToldApartByTheirFiles)
{
    vgtest::TempDir home;
    std::filesystem::create_directories(home / "icc" / "a");
    std::filesystem::create_directories(home / "icc" / "b");
    const std::string fogra = resources() + "/profiles/Veriglow Coated FOGRA39.icc";
    // The user's folder is read before its subfolders.
    std::filesystem::copy_file(fogra, home / "icc" / "press.icc");
    std::filesystem::copy_file(fogra, home / "icc" / "a" / "press-copy.icc");
    std::filesystem::copy_file(fogra, home / "icc" / "b" / "press-b.icc");
    std::filesystem::copy_file(resources() + "/profiles/Veriglow Gray Gamma 2.2.icc", home / "icc" / "b" / "gray.icc");
    {
        std::fstream f(home / "icc" / "b" / "press-b.icc", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(110); // the ICC header's reserved bytes, zero in the original
        f.put('\x5A');
    }
    ProfileGroups groups;
    {
        // The scoped variable is restored when this block ends, right after the scan.
        const vgtest::ScopedEnv data("XDG_DATA_HOME", home.str());
        build_profile_list_group(&groups, 0x656E);
    }
    // Labelling appends the file name in parentheses to each item whose description is shared. It
    // leaves `gray.icc` with its bare description.
    label_repeated_descriptions(&groups);

    std::vector<std::string> texts;
    for (const auto& g : groups)
        for (const auto& item : g)
            if (item.description.toUTF8() == "Veriglow Coated FOGRA39")
                texts.push_back(item.menu_text().toUTF8());
    const std::vector<std::string> want = {"Veriglow Coated FOGRA39 (press.icc)",
                                           "Veriglow Coated FOGRA39 (press-b.icc)"};
    EXPECT_EQ(texts, want);
    ProfileItem found;
    // Lookup by menu text matches the labelled text. The bare shared description then matches no
    // item.
    ASSERT_TRUE(find_profile_item_by_menu_text(groups, UniString::fromUTF8(want[1]), &found));
    EXPECT_EQ(found.location.getFileName().toUTF8(), "press-b.icc");
    EXPECT_FALSE(find_profile_item_by_menu_text(groups, UniString::fromUTF8("Veriglow Coated FOGRA39"), &found));
    int unique = 0;
    for (const auto& g : groups)
        for (const auto& item : g)
            if (item.location.getFileName().toUTF8() == "gray.icc") {
                ++unique;
                EXPECT_EQ(item.menu_text(), item.description) << "a unique description is its own text";
            }
    EXPECT_EQ(unique, 1);
}

} // namespace
