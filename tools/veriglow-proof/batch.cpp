/*
 * Reads the manifest of inputs, names each output in a folder and keeps the progress line. The
 * public Progress methods take the mutex and then call the private clear and draw; clear erases
 * the line with a carriage return and an erase-to-end escape, and draw sets drawn_ so the next
 * clear or finish knows a line is on screen.
 */
#include "batch.h"

#include <filesystem>

namespace vemoraVeriglow {

std::vector<std::string> read_manifest(std::istream& in)
{
    std::vector<std::string> paths;
    for (std::string line; std::getline(in, line);) {
        // Dropped before the emptiness test, so a line holding only a carriage return is skipped
        // too.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            paths.push_back(line);
    }
    return paths;
}

bool is_output_folder(const std::string& output)
{
    return !output.empty() && output.back() == '/';
}

std::string output_in_folder(const std::string& folder, const std::string& input, const std::string& extension)
{
    // The stem loses the folder and only the last extension: "a/b/photo.tif" in folder "out" with
    // ".png" gives "out/photo.png".
    std::string name = std::filesystem::path(input).stem().string();
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name + extension;
}

namespace {
// Redraws a second at most ten times: a terminal over a slow link must not be flooded.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 24;
} // namespace

Progress::Progress(std::size_t total, bool shown) : total_(total), shown_(shown) {}

void Progress::done(bool failed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (failed)
        ++failed_;
    // The last image forces a redraw past the throttle, so the final count is shown.
    draw(done_ == total_);
}

void Progress::message(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    std::fprintf(stderr, "%s\n", line.c_str());
    if (shown_)
        draw(true);
}

void Progress::finish()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_)
        std::fputc('\n', stderr);
    drawn_ = false;
}

void Progress::clear()
{
    if (drawn_)
        std::fputs("\r\033[K", stderr);
    drawn_ = false;
}

void Progress::draw(bool force)
{
    if (!shown_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < kRedrawEvery)
        return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? double(done_) / seconds : 0;
    // With no images the bar is full; 5 of 12 fills 24 * 5 / 12 = 10 marks.
    const int filled = total_ ? static_cast<int>(kBarWidth * done_ / total_) : kBarWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    char left[32] = "--:--";
    if (rate > 0) {
        // Rounded to whole seconds: 30 images left at 2 per second give 15, shown as "0:15".
        const long s = static_cast<long>((double(total_ - done_) / rate) + 0.5);
        std::snprintf(left, sizeof left, "%ld:%02ld", s / 60, s % 60);
    }
    std::fprintf(stderr, "\r\033[K[%s] %zu/%zu done, %zu failed, %.1f images/s, %s left", bar.c_str(), done_, total_,
                 failed_, rate, left);
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace vemoraVeriglow
