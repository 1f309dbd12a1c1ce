#pragma once
// What the proof tool needs to run over many images: the list of inputs from a manifest, the
// output name of each input in a folder, and the progress line on a terminal.
#include <chrono>
#include <cstdio>
#include <istream>
#include <mutex>
#include <string>
#include <vector>

namespace vemoraVeriglow {

// One path a line; empty lines are skipped and a line's trailing carriage return is dropped
// (manifests written on other systems). Nothing else is trimmed: a path may hold spaces.
std::vector<std::string> read_manifest(std::istream& in);

// Whether `output` names a folder: it ends with a slash. Only then: an existing folder named
// without one is a file the proof cannot replace, as ever for one image.
bool is_output_folder(const std::string& output);

// The output of `input` in `folder`: the input's name without its extension, then `extension`.
std::string output_in_folder(const std::string& folder, const std::string& input, const std::string& extension);

// Images done, failed, the rate and the time left, redrawn in place on one line of standard
// error while it is a terminal; silent otherwise. Other messages of the run go through
// `message` so that they do not land in the middle of the line. Safe to call from any thread.
class Progress {
public:
    Progress(std::size_t total, bool shown);
    void done(bool failed);
    void message(const std::string& line); // one line, without its newline
    void finish();                          // leaves the last state on its own line

private:
    void draw(bool force);
    void clear();

    std::mutex mutex_;
    const std::size_t total_;
    const bool shown_;
    std::size_t done_ = 0, failed_ = 0;
    bool drawn_ = false;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

} // namespace vemoraVeriglow
