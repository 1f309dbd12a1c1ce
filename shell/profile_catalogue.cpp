/*
 * Builds the grouped list of ICC profiles offered to the user and answers lookups on it. The
 * catalogue starts with a group of the bundle's generic RGB, CMYK and grey profiles, named by
 * resource parameter strings, then adds one group per folder under the platform's profile roots.
 * Files that are not profiles, lack a readable description or copy an already listed profile byte
 * for byte are skipped. Items whose description repeats then get labels naming their file. The
 * remaining functions make single items from a file, test files and filter groups by class or
 * colour.
 */
#include "shell/profile_catalogue.h"

#include "shell/folders.h"
#include "shell/string_table.h"
#include "foundation/carbon_file.h"
#include "foundation/stream.h"
#include "icc/profile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace vemora::cms::vemICC {

using namespace vemoraVeriglow;

namespace {

std::string posixPath(const FileLocation& location)
{
    FSRef ref;
    // An empty path when no FSRef is found, which sameBytes then treats as not equal.
    return location.getFSRef(&ref) ? ref.path : std::string();
}

// Whether two files hold the same bytes.
bool sameBytes(const std::string& a, const std::string& b)
{
    std::error_code ec;
    // Unequal sizes, or an error left in ec, decide the answer without reading either file.
    if (a.empty() || b.empty() || std::filesystem::file_size(a, ec) != std::filesystem::file_size(b, ec) || ec)
        return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    // The sizes are already equal, so comparing over the first file's length covers both.
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb));
}

// Only the groups before this folder's count: two profiles of one folder both stay. A copy of a
// listed profile (in the user's folder as well as the system's) would be the same item twice.
bool copyListed(const ProfileGroups& groups, const UniString& d, const FSRef& file)
{
    const FindProfileByDescription same{d};
    // Only groups already pushed are searched; the folder being scanned is still a local group, so
    // two equal files in one folder both stay.
    return std::any_of(groups.begin(), groups.end(), [&](const ProfileGroup& g) {
        return std::any_of(g.begin(), g.end(), [&](const ProfileItem& item) {
            return same(item) && sameBytes(posixPath(item.location), file.path);
        });
    });
}

} // namespace

void build_profile_list_group(ProfileGroups* groups, unsigned short lang)
{
    // One running number across all folders, raised only for items actually added, so the first
    // listed profile gets 1.
    int32_t index = 1;
    for (const FSRef& root : nsp_MacCarbonFile::getProfileFolders()) {
        // The root itself is scanned first, then the subfolders added to this list.
        std::vector<FSRef> folders{root};
        nsp_MacCarbonFile::getDeepActualObjectByFolder(folders, root, false, true, false);
        for (const FSRef& folder : folders) {
            std::vector<FSRef> children, files;
            nsp_MacCarbonFile::getObjectsByFolder(children, folder, false);
            nsp_MacCarbonFile::retrieveActualObjectsByFSRefArray(files, children, true, false);
            ProfileGroup group;
            for (const FSRef& file : files) {
                try {
                    dxStream s(dxStream::sourceFile);
                    // The stream is closed as it leaves scope at the end of each file's iteration.
                    if (!s.doOpen(file, dxStream::readPermission) || !isICCProfile(s, 0))
                        continue;
                    std::vector<ICCProfileDescriptionPack> descriptions;
                    UniString description;
                    if (!getProfileDescription(&descriptions, s, 0) ||
                        !trait_profile_name_by_language(&description, descriptions, lang))
                        continue;
                    // A duplicate needs both the same description and the same bytes; the header
                    // is read only after this check passes.
                    if (copyListed(*groups, description, file))
                        continue;
                    Header header;
                    if (!readICCProfileHeader(&header, s, 0))
                        continue;
                    ProfileItem item;
                    item.location = FileLocation(file);
                    item.description = description;
                    item.color = header.getDCSColor();
                    item.profile_class = header.getProfileClass();
                    item.index = index++;
                    group.push_back(item);
                } catch (...) {
                    // An unreadable file is no profile.
                }
            }
            // A folder without profiles adds no empty group.
            if (!group.empty())
                groups->push_back(group);
        }
    }
}

} // namespace vemora::cms::vemICC

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::cms::vemICC;

namespace {

bool resourceLocation(long parameter, FileLocation* out)
{
    DirLocation dir;
    // The parameter string is a path relative to the resource folder.
    if (!get_resource_dir(&dir))
        return false;
    UniString name = get_param_string_by_id(parameter);
    // Parameter files may name a subfolder: "profiles/Veriglow sRGB.icc".
    std::string path = name.toUTF8();
    DirLocation folder = dir;
    // Each segment before a slash is descended into and erased, leaving the file name in path; one
    // missing subfolder fails the whole lookup.
    for (std::size_t slash; (slash = path.find('/')) != std::string::npos; path.erase(0, slash + 1)) {
        DirLocation sub;
        if (!folder.getSubDir(&sub, UniString::fromUTF8(path.substr(0, slash))))
            return false;
        folder = sub;
    }
    const FileLocation loc(folder, UniString::fromUTF8(path), 0);
    dxStream s(dxStream::sourceFile);
    // The file must open for reading to count, and `out` is set only then.
    if (!s.open(loc, dxStream::readPermission, false))
        return false;
    *out = loc;
    return true;
}

} // namespace

bool get_generic_rgb_profile(FileLocation* out) { return resourceLocation(1100, out); }
bool get_generic_cmyk_profile(FileLocation* out) { return resourceLocation(1101, out); }
bool get_generic_gray_profile(FileLocation* out) { return resourceLocation(1102, out); }

void build_generic_profile_item_list(std::vector<ProfileItem>* items)
{
    // In the order RGB, CMYK, grey; a profile that is missing or unreadable is left out, not
    // replaced.
    for (auto get : {get_generic_rgb_profile, get_generic_cmyk_profile, get_generic_gray_profile}) {
        FileLocation loc;
        ProfileItem item;
        if (get(&loc) && make_profile_item_by_loc(&item, loc))
            items->push_back(item);
    }
}

void build_profile_catalogue(ProfileGroups* groups, unsigned short lang)
{
    std::vector<ProfileItem> generic;
    build_generic_profile_item_list(&generic);
    // With no generic profile found no such group is added, so the first group is then a folder's.
    if (!generic.empty())
        groups->push_back(generic);
    vemora::cms::vemICC::build_profile_list_group(groups, lang);
    // Labels are assigned after all groups exist, so a description repeated across groups counts
    // too.
    label_repeated_descriptions(groups);
}

void label_repeated_descriptions(ProfileGroups* groups)
{
    std::map<UniString, int> count;
    for (const auto& g : *groups)
        for (const auto& item : g)
            ++count[item.description];
    for (auto& g : *groups)
        for (auto& item : g) {
            // Every label is reset first, so rerunning after items change leaves no stale label.
            item.label = UniString();
            if (count[item.description] < 2)
                continue;
            // Two items described "Generic RGB" in files a.icc and b.icc become "Generic RGB
            // (a.icc)" and "Generic RGB (b.icc)".
            item.label = item.description;
            item.label.append(UniString::fromUTF8(" ("));
            item.label.append(item.location.getFileName());
            item.label.append(UniString::fromUTF8(")"));
        }
}

bool find_profile_item_by_menu_text(const ProfileGroups& groups, const UniString& text, ProfileItem* found)
{
    // The first match in group order wins; `found` may be null to test presence alone.
    for (const auto& g : groups)
        for (const auto& item : g)
            if (item.menu_text() == text) {
                if (found)
                    *found = item;
                return true;
            }
    return false;
}

namespace {

// A profile item from the file's header and description; without a description that reads,
// named by the file when `nameByFile`, else no item.
bool makeItem(ProfileItem* item, const FileLocation& location, bool nameByFile)
{
    try {
        dxStream s(dxStream::sourceFile);
        if (!location.isExist() || !s.open(location, dxStream::readPermission, false) || !isICCProfile(s, 0))
            return false;
        std::vector<ICCProfileDescriptionPack> descriptions;
        bool described = false;
        // Description errors are caught on their own so a file can still be named by its file
        // name.
        try {
            described = getProfileDescription(&descriptions, s, 0) && !descriptions.empty();
        } catch (...) {
            described = false;
        }
        UniString description;
        if (described) {
            // The first description, replaced by every later one in the system's language.
            const unsigned short lang = nsp_GMSI::gmsi_GetCurrentLanguageCodeLetter2();
            description = descriptions[0].name;
            for (std::size_t i = 1; i < descriptions.size(); ++i)
                if (descriptions[i].language == lang)
                    description = descriptions[i].name;
        } else if (nameByFile) {
            description = location.getFileName();
        } else {
            return false;
        }
        Header header;
        if (!readICCProfileHeader(&header, s, 0))
            return false;
        item->location = location;
        item->description = description;
        item->color = header.getDCSColor();
        item->profile_class = header.getProfileClass();
        // A fixed -10, outside the 1-up numbers build_profile_list_group gives.
        item->index = -10;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

bool make_profile_item_by_loc(ProfileItem* item, const FileLocation& location)
{
    return makeItem(item, location, false);
}

bool make_profile_item_by_file(ProfileItem* item, const FileLocation& location)
{
    return makeItem(item, location, true);
}

bool is_icc_profile_by_loc(const FileLocation& location)
{
    try {
        dxStream s(dxStream::sourceFile);
        // A missing file is never opened; any exception reads as not a profile.
        return location.isExist() && s.open(location, dxStream::readPermission, false) && isICCProfile(s, 0);
    } catch (...) {
        return false;
    }
}

bool is_valid_profile_class(ProfileClass c, const std::vector<ProfileClass>& classes)
{
    return std::find(classes.begin(), classes.end(), c) != classes.end();
}

bool is_valid_profile_color(ColorMode c, const std::vector<ColorMode>& colours)
{
    return std::find(colours.begin(), colours.end(), c) != colours.end();
}

bool trait_profile_name_by_language(UniString* out, const std::vector<ICCProfileDescriptionPack>& d,
                                    unsigned short lang)
{
    // An empty list returns false and leaves `out` unchanged.
    if (d.empty())
        return false;
    *out = d[0].name;
    // With one entry the first name is kept whatever its language; otherwise the first entry in
    // `lang` wins, the first entry when none matches.
    if (d.size() >= 2)
        for (const auto& pack : d)
            if (pack.language == lang) {
                *out = pack.name;
                break;
            }
    return true;
}

bool find_profile_item_by_description(const ProfileGroups& groups, const UniString& description, ProfileItem* found)
{
    // The first group holding a match decides; `found` may be null.
    const FindProfileByDescription same{description};
    for (const auto& g : groups) {
        auto it = std::find_if(g.begin(), g.end(), same);
        if (it != g.end()) {
            if (found)
                *found = *it;
            return true;
        }
    }
    return false;
}

namespace {

template <class Keep>
void filterGroups(ProfileGroups* out, const ProfileGroups& groups, Keep keep)
{
    // Groups keep their order, groups left empty are dropped, and `out` is appended to without
    // being cleared.
    for (const auto& g : groups) {
        ProfileGroup kept;
        std::copy_if(g.begin(), g.end(), std::back_inserter(kept), keep);
        if (!kept.empty())
            out->push_back(kept);
    }
}

} // namespace

void trait_profile_list_group_by_class(ProfileGroups* out, const ProfileGroups& groups,
                                       const std::vector<ProfileClass>& classes)
{
    filterGroups(out, groups, [&](const ProfileItem& i) { return is_valid_profile_class(i.profile_class, classes); });
}

void trait_profile_list_group_by_color(ProfileGroups* out, const ProfileGroups& groups,
                                       const std::vector<ColorMode>& colours)
{
    filterGroups(out, groups, [&](const ProfileItem& i) { return is_valid_profile_color(i.color, colours); });
}

} // namespace vemoraVeriglow
