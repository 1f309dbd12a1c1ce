#pragma once
// Saved proof setups: the chain of a proof without its image and source (proof profiles, their
// intents and black point compensation, intent consistency, the simulation) under a name, kept in
// a small file of their own in the user's preference folder and applied to any open proof or by
// `veriglow-proof --setup NAME`. The file is written atomically (a temporary file renamed over
// it); a damaged file is reported and left in place, and a file that was not read is never
// written over.
#include "documents/proof.h"

#include <string>
#include <vector>

namespace vemoraVeriglow {

class VG_Manager;

struct SetupProfile {
    std::string path;        // the profile's file
    std::string description; // its description, to find it in the catalogue when the file moved
    Intent intent_in = 0, intent_out = 0;
    bool bpc = false;
};

struct ProofSetup {
    std::string name;
    std::vector<SetupProfile> proofs; // one to three
    int32_t simulate = kSimulateNone;
    bool intent_consistency = true;
};

class ProofSetups {
public:
    enum class State { absent, loaded, damaged };

    // Reads `path`: a missing file is an empty list; a damaged one keeps the list empty, sets
    // `problem` (with the line) and makes every later save refuse.
    State load(const std::string& path);
    // Writes the list to the file it was loaded from; false with `error` set when the file was
    // damaged or cannot be written.
    bool save(std::string* error);

    const std::vector<ProofSetup>& list() const { return setups_; }
    const ProofSetup* find(const std::string& name) const;
    // Adds a setup, or replaces the one of the same name; false for a name the file cannot hold
    // (empty, or with a tab or a line break).
    bool put(const ProofSetup& setup);
    bool remove(const std::string& name);

    State state() const { return state_; }
    const std::string& problem() const { return problem_; }
    const std::string& path() const { return path_; }

private:
    std::vector<ProofSetup> setups_;
    State state_ = State::absent;
    std::string problem_;
    std::string path_;
};

// A file's path (empty when the location is no file).
std::string posix_path(const vemora::FileLocation& location);

// The setups' file in the user's preference folder (empty when there is none).
std::string proof_setups_path();

// The proof's chain as a setup of that name (its proof profiles must have files of their own).
ProofSetup setup_of_proof(const Proof& proof, const std::string& name);
// The proof keeps its image and source and takes the setup's proof profiles, intents,
// compensation and simulation; its link is rebuilt. False with `error` naming the profile that
// cannot be found or does not fit, the proof unchanged.
bool apply_setup(Proof* proof, VG_Manager& manager, const ProofSetup& setup, std::string* error);
// The chain `base` would have with the setup applied (its image's source, the setup's proof
// profiles, intents, compensation and simulation): what a proof is compared with. False with
// `error` as for apply_setup.
bool setting_of_setup(const ProfileSetting& base, VG_Manager& manager, const ProofSetup& setup, ProfileSetting* out,
                      std::string* error);

} // namespace vemoraVeriglow
