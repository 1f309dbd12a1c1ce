/*
 * Keeps named proof setups in a tab-separated text file and moves them between that file and a
 * proof's chain. load reads a header line, then "setup" lines, each followed by one to three
 * "proof" lines. Any bad line leaves the list empty and the state damaged, and save then refuses.
 * save writes the same format to a temporary file and renames it over the path. setup_of_proof and
 * setting_of_setup convert between a setup and a ProfileSetting; apply_setup uses the second and
 * then rebuilds the proof's link.
 */
#include "documents/proof_setups.h"

#include "shell/folders.h"
#include "documents/chain_edit.h"
#include "documents/manager.h"
#include "shell/profile_catalogue.h"
#include "foundation/carbon_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vemoraVeriglow {

using namespace vemora;

namespace {

const char* const kHeader = "# Veriglow proof setups 1";
// 1 << 20 is 1,048,576 bytes; a larger file counts as damaged before any of it is read.
constexpr std::uintmax_t kMostBytes = 1 << 20; // far more than any list of setups
const char* const kFileName = "proof-setups.txt";

// Splits at every tab, so "a\t\tb" gives three fields with an empty middle one. A line without a
// tab gives one field, so f[0] always exists.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        out.push_back(line.substr(start, tab - start));
    out.push_back(line.substr(start));
    return out;
}

// A tab or line break inside a value would split it into extra fields or lines when the file is
// read back.
bool holdable(const std::string& text)
{
    return text.find_first_of("\t\r\n") == std::string::npos;
}

} // namespace

std::string posix_path(const FileLocation& loc)
{
    FSRef ref;
    dxString path;
    if (loc.getFSRef(&ref) && nsp_MacCarbonFile::getPosixPathByFSRef(&path, ref))
        return path.str();
    return std::string();
}

ProofSetups::State ProofSetups::load(const std::string& path)
{
    path_ = path;
    setups_.clear();
    problem_.clear();
    std::error_code ec;
    // A missing file is not damaged: save still writes to path_, which creating the file on first
    // use relies on.
    if (!std::filesystem::exists(path, ec))
        return state_ = State::absent;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || size > kMostBytes || !in) {
        problem_ = ec || !in ? "cannot be read" : "is larger than any list of setups";
        return state_ = State::damaged;
    }
    std::vector<ProofSetup> read;
    std::string line;
    long number = 0;
    auto damaged = [&](const std::string& why) {
        problem_ = "line " + std::to_string(number) + ": " + why;
        return state_ = State::damaged;
    };
    // Every line is counted, blank ones too, so the number in problem_ matches the file's own
    // line.
    while (std::getline(in, line)) {
        ++number;
        if (number == 1) {
            if (line != kHeader)
                return damaged("not a list of proof setups");
            continue;
        }
        if (line.empty())
            continue;
        const std::vector<std::string> f = fields(line);
        // A setup line needs exactly four fields: a name, a simulation digit 0 to 2, and 0 or 1
        // for intent consistency. For example "setup\tPress\t1\t0" gives simulate 1 and
        // consistency off.
        if (f[0] == "setup" && f.size() == 4 && !f[1].empty() && (f[2].size() == 1 && f[2][0] >= '0' && f[2][0] <= '2') &&
            (f[3] == "0" || f[3] == "1")) {
            ProofSetup s;
            s.name = f[1];
            s.simulate = f[2][0] - '0';
            s.intent_consistency = f[3] == "1";
            read.push_back(s);
        } else if (f[0] == "proof" && f.size() == 6 && !read.empty() && read.back().proofs.size() < 3 &&
                   f[1].size() == 1 && f[2].size() == 1 && intent_by_letter(f[1][0]) && intent_by_letter(f[2][0]) &&
                   (f[3] == "0" || f[3] == "1")) {
            // This is reached only after a setup line, and only while that setup holds fewer than
            // three proofs; both intents are single letters that intent_by_letter accepts.
            SetupProfile p;
            p.intent_in = *intent_by_letter(f[1][0]);
            p.intent_out = *intent_by_letter(f[2][0]);
            p.bpc = f[3] == "1";
            p.path = f[4];
            p.description = f[5];
            read.back().proofs.push_back(p);
        } else {
            return damaged("not a setup or proof line");
        }
    }
    // Only a file with no lines at all lands here; a file holding just the header loads as an
    // empty list.
    if (number == 0)
        return damaged("empty");
    // A setup line followed directly by another setup line is only caught here, after the whole
    // file has been read.
    for (const ProofSetup& s : read)
        if (s.proofs.empty())
            return damaged("setup " + s.name + " has no proof profile");
    // The list is taken only once every line has passed, so a damaged file never shows part of its
    // setups.
    setups_ = read;
    return state_ = State::loaded;
}

bool ProofSetups::save(std::string* error)
{
    // A list that was never loaded (empty path_) or that failed to load is not written, which
    // keeps a damaged file for the user to inspect.
    if (state_ == State::damaged || path_.empty()) {
        *error = path_.empty() ? "no file for the setups" : path_ + " " + problem_ + "; it was left as it is";
        return false;
    }
    std::ostringstream out;
    out << kHeader << '\n';
    for (const ProofSetup& s : setups_) {
        // The fields are written unescaped, in the order load expects; put's holdable checks keep
        // them parseable.
        out << "setup\t" << s.name << '\t' << s.simulate << '\t' << (s.intent_consistency ? 1 : 0) << '\n';
        for (const SetupProfile& p : s.proofs)
            out << "proof\t" << intent_letter(p.intent_in) << '\t' << intent_letter(p.intent_out) << '\t' << (p.bpc ? 1 : 0)
                << '\t' << p.path << '\t' << p.description << '\n';
    }
    // Written beside the file under a temporary name and renamed over it: the file is the old
    // list or the new one, never a part.
    const std::string temporary = path_ + ".tmp-" + std::to_string(::getpid());
    {
        // Truncation clears a leftover temporary file from an earlier save by this same process
        // id.
        std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
        f << out.str();
        f.flush();
        // The check follows the flush so that a failed write shows up here; the file is closed at
        // the end of the block, before the rename.
        if (!f) {
            std::remove(temporary.c_str());
            *error = temporary + ": cannot be written";
            return false;
        }
    }
    // The rename replaces the old file in one step; on failure the old list stays and the
    // temporary file is removed.
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        *error = path_ + ": cannot be replaced";
        return false;
    }
    // A list that was absent becomes loaded once it has been saved.
    state_ = State::loaded;
    return true;
}

// The pointer is into setups_, so put and remove can make it dangle.
const ProofSetup* ProofSetups::find(const std::string& name) const
{
    for (const ProofSetup& s : setups_)
        if (s.name == name)
            return &s;
    return nullptr;
}

bool ProofSetups::put(const ProofSetup& setup)
{
    // This mirrors what load accepts: a non-empty name and one to three proofs.
    if (setup.name.empty() || !holdable(setup.name) || setup.proofs.empty() || setup.proofs.size() > 3)
        return false;
    for (const SetupProfile& p : setup.proofs)
        if (!holdable(p.path) || !holdable(p.description))
            return false;
    for (ProofSetup& s : setups_)
        if (s.name == setup.name) {
            // A replaced setup keeps its place in the list.
            s = setup;
            return true;
        }
    setups_.push_back(setup);
    return true;
}

bool ProofSetups::remove(const std::string& name)
{
    for (auto it = setups_.begin(); it != setups_.end(); ++it)
        if (it->name == name) {
            setups_.erase(it);
            return true;
        }
    return false;
}

std::string proof_setups_path()
{
    DirLocation dir;
    FSRef ref;
    dxString path;
    if (!get_preference_dir(&dir) || !dir.getFSRef(&ref) || !nsp_MacCarbonFile::getPosixPathByFSRef(&path, ref))
        return std::string();
    return (std::filesystem::path(path.str()) / kFileName).string();
}

// Nodes start at index 1 because node 0 is the image's source, which a setup does not keep.
ProofSetup setup_of_proof(const Proof& proof, const std::string& name)
{
    ProofSetup s;
    s.name = name;
    s.simulate = proof.setting.simulate;
    s.intent_consistency = proof.setting.intent_consistency;
    for (std::size_t i = 1; i < proof.setting.nodes.size(); ++i) {
        const PNodeSetting& n = proof.setting.nodes[i];
        SetupProfile p;
        p.path = posix_path(n.pack.location);
        p.description = n.pack.description.toUTF8();
        p.intent_in = n.intent_in;
        p.intent_out = n.intent_out;
        p.bpc = n.bpc;
        s.proofs.push_back(p);
    }
    return s;
}

bool apply_setup(Proof* proof, VG_Manager& manager, const ProofSetup& setup, std::string* error)
{
    ProfileSetting s;
    if (!setting_of_setup(proof->setting, manager, setup, &s, error))
        return false;
    // The setting changes only after the whole setup has been resolved, so a failure leaves the
    // proof as it was.
    proof->setting = s;
    proof->update_link();
    return true;
}

bool setting_of_setup(const ProfileSetting& base, VG_Manager& manager, const ProofSetup& setup, ProfileSetting* out,
                      std::string* error)
{
    // Works on a copy, so `base` and `out` are untouched when this fails.
    ProfileSetting s = base;
    s.intent_consistency = setup.intent_consistency;
    drop_slot(&s, 1);
    for (const SetupProfile& p : setup.proofs) {
        // The slot is the node count before adding, so each profile is appended after the nodes
        // already in place.
        const long slot = s.get_node_count();
        FileLocation loc;
        FSRef ref;
        if (nsp_MacCarbonFile::getFSRefByPosixPath(&ref, p.path)) {
            loc = FileLocation(ref);
        } else {
            // The file moved: the catalogued profile of the same description.
            ProfileGroups catalogue;
            // The catalogue is built again for each profile whose file has moved.
            build_profile_catalogue(&catalogue, manager.get_language());
            ProfileItem item;
            if (!find_profile_item_by_description(catalogue, UniString::fromUTF8(p.description), &item)) {
                *error = p.description + " (" + p.path + "): the profile cannot be found";
                return false;
            }
            loc = item.location;
        }
        ProfilePack pack;
        bool opened = false;
        // An exception while opening the profile counts as not opened and is reported below.
        try {
            opened = manager.get_profile_pack_by_location(&pack, loc, 0);
        } catch (...) {
        }
        const std::vector<vemora::ColorMode> spaces = slot_colour_spaces(s, slot);
        ProfileItem item;
        if (!opened || !make_profile_item_by_file(&item, loc) || !is_valid_profile_color(item.color, spaces) ||
            !set_slot_profile(&s, pack, slot)) {
            *error = p.description + " (" + p.path + "): not a proof profile this chain can take";
            return false;
        }
        s.nodes.back().intent_in = p.intent_in;
        s.nodes.back().intent_out = p.intent_out;
        // Compensation is stored off at absolute colorimetric, even when the setup asked for it.
        s.nodes.back().bpc = p.bpc && p.intent_in != kIntentAbsolute;
    }
    // Intent consistency is applied once every profile is in place; the simulation is set last.
    s.update_consistency_intent();
    s.simulate = setup.simulate;
    *out = s;
    return true;
}

} // namespace vemoraVeriglow
