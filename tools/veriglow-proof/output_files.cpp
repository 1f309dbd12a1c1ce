#include "output_files.h"

#include "engine/image_convert.h"
#include "image/png/png_writer.h"
#include "image/tiff/tiff_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace vemoraVeriglow {

using namespace vemora;

namespace {

// Starts the writeback of a file while it is still being written, every few milliseconds on a
// thread of its own, so that the fsync that ends the writing waits for the last pieces only
// instead of the whole file (a large proof would otherwise spend its last tenth of a second
// there, on one core, whatever the threads).
class EarlyWriteback {
public:
    explicit EarlyWriteback(int fd)
        : thread_([this, fd]() {
              std::unique_lock<std::mutex> lock(mutex_);
              while (!stop_) {
                  wake_.wait_for(lock, std::chrono::milliseconds(15));
                  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
              }
          })
    {
    }
    ~EarlyWriteback()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    EarlyWriteback(const EarlyWriteback&) = delete;
    EarlyWriteback& operator=(const EarlyWriteback&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_; // last: started once the members above exist
};

// Runs `body` on a new file next to `path` and puts it in place of `path` once it is complete
// and on disk; on any failure the temporary file goes and `path` stays as it was. `body`
// answers false with `error` set.
bool writeAtomically(const std::string& path, std::string* error, const RowFailure* failure,
                     const std::function<bool(std::FILE*, const std::string& temp)>& body)
{
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        *error = std::string("cannot create a file next to ") + path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; a proof is an ordinary document.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(temp.c_str());
        *error = std::string("cannot write ") + temp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = false;
    {
        EarlyWriteback writeback(fd);
        ok = body(file, temp);
    }
    if (ok && failure && failure->failed()) {
        *error = failure->message();
        ok = false;
    }
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
        if (ok)
            *error = std::string("cannot write ") + temp + ": " + std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        *error = std::string("cannot write ") + temp + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        *error = std::string("cannot rename the finished file to ") + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

} // namespace

// Replacing a file drops its page cache inside `rename`, after all other work (some 20 ms for a
// 72 MB TIFF); dropped here, on a core that start-up leaves idle, the rename has less to do. The
// file stays whole until the rename: a proof that fails leaves it as it was. A file with another
// name keeps its pages, which the rename would not drop either. Dirty pages are not dropped: the
// kernel starts writing them, as it would soon anyway.
void forget_replaced_pages(const std::string& path, const std::string& image)
{
    struct stat st, source, opened;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return;
    // A proof written over its own image: those pages are about to be read.
    if (stat(image.c_str(), &source) == 0 && source.st_dev == st.st_dev && source.st_ino == st.st_ino)
        return;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    // Still the file looked at, not one put in its place since.
    if (fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino)
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

bool write_png(const std::string& path, const RowSource& page, const std::vector<unsigned char>& profile,
               const std::string& profileName, std::string* error, std::string* warning, unsigned threads,
               const RowFailure* failure)
{
    return writeAtomically(path, error, failure, [&](std::FILE* file, const std::string& temp) {
        std::string why;
        if (write_png_rgb8(file, page, profile, profileName, threads, &why, warning))
            return true;
        *error = why.rfind("cannot encode", 0) == 0 ? why : "cannot write " + temp + ": " + why;
        return false;
    });
}

bool write_tiff(const std::string& path, const RowSource& page, const std::vector<unsigned char>& profile,
                int compression, std::string* error, unsigned threads, const RowFailure* failure)
{
    return writeAtomically(path, error, failure, [&](std::FILE* file, const std::string& temp) {
        std::string why;
        if (write_tiff_rgb8(file, page, profile, compression, threads, &why))
            return true;
        *error = "cannot write " + temp + ": " + why;
        return false;
    });
}

void side_by_side(vemora::GenericImage* page, const vemora::GenericImage& left, const vemora::GenericImage& right,
                  const uint8_t gap[3])
{
    const vemora::BitmapFormat& l = left.get_bitmap_format();
    const vemora::BitmapFormat& r = right.get_bitmap_format();
    const int32_t height = std::min(l.height, r.height);
    page->create(vemora::page_format(l.width + kSideBySideGap + r.width, height));
    const vemora::BitmapFormat& f = page->get_bitmap_format();
    for (int32_t y = 0; y < height; ++y) {
        unsigned char* row = page->get_bitmap() + static_cast<std::size_t>(y) * f.row_bytes;
        std::memcpy(row, left.get_bitmap() + static_cast<std::size_t>(y) * l.row_bytes, std::size_t(l.width) * 4);
        for (int32_t x = 0; x < kSideBySideGap; ++x) {
            unsigned char* p = row + (std::size_t(l.width) + std::size_t(x)) * 4;
            std::memcpy(p, gap, 3);
            p[3] = 0xFF;
        }
        std::memcpy(row + (std::size_t(l.width) + kSideBySideGap) * 4,
                    right.get_bitmap() + static_cast<std::size_t>(y) * r.row_bytes, std::size_t(r.width) * 4);
    }
}

} // namespace vemoraVeriglow
