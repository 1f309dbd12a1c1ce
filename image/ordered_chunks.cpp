#include "ordered_chunks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace vemora {

RowSource rows_of(const GenericImage& image)
{
    const BitmapFormat& f = image.get_bitmap_format();
    RowSource r;
    r.width = f.width, r.height = f.height, r.bytes_per_pixel = f.bytes_per_pixel;
    r.rows = [&image](int32_t y0, int32_t, std::vector<unsigned char>*, std::size_t* stride) {
        const BitmapFormat& g = image.get_bitmap_format();
        *stride = static_cast<std::size_t>(g.row_bytes);
        return image.get_bitmap() + static_cast<std::size_t>(y0) * g.row_bytes;
    };
    return r;
}

unsigned thread_count(unsigned threads)
{
    return threads ? threads : std::max(1u, std::thread::hardware_concurrency());
}

bool ordered_chunks(std::size_t count, unsigned threads, const std::function<void(std::size_t, ChunkBytes*)>& make,
                    const std::function<bool(std::size_t, const ChunkBytes&)>& take)
{
    threads = static_cast<unsigned>(std::min<std::size_t>(thread_count(threads), std::max<std::size_t>(count, 1)));
    if (threads == 1) {
        ChunkBytes chunk;
        for (std::size_t k = 0; k < count; ++k) {
            chunk.clear();
            make(k, &chunk);
            if (!take(k, chunk))
                return false;
        }
        return true;
    }
    // The calling thread is one of the `threads`: it hands the chunks to `take` as they come and
    // makes chunks itself while the next one is not ready, so no thread waits while there is
    // work and the cores are never asked for more threads than they have. A chunk's buffer goes
    // back to a spare list once taken and is made into a later chunk: the memory is touched
    // once, instead of fresh pages (and their faults) for every chunk.
    std::vector<ChunkBytes> chunks(count);
    std::vector<char> ready(count, 0);
    std::vector<ChunkBytes> spare;
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr error; // the first thing a worker's make threw, rethrown here
    // Makes one chunk if any is left; false when none is.
    auto makeOne = [&](ChunkBytes* chunk) {
        const std::size_t k = stop ? count : next.fetch_add(1);
        if (k >= count)
            return false;
        make(k, chunk);
        std::lock_guard<std::mutex> lock(mutex);
        chunks[k].swap(*chunk);
        ready[k] = 1;
        if (!spare.empty()) {
            chunk->swap(spare.back());
            spare.pop_back();
        }
        done.notify_one();
        return true;
    };
    auto work = [&]() {
        try {
            ChunkBytes chunk;
            while (makeOne(&chunk))
                chunk.clear();
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!error)
                error = std::current_exception();
            stop = true;
            done.notify_one();
        }
    };
    std::vector<std::thread> pool;
    // Whatever ends this call, the threads stop and are joined first.
    struct Joiner {
        std::vector<std::thread>& pool;
        std::atomic<bool>& stop;
        ~Joiner()
        {
            stop = true;
            for (auto& t : pool)
                t.join();
        }
    } joiner{pool, stop};
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    bool ok = true;
    ChunkBytes own, chunk;
    for (std::size_t k = 0; k < count && ok; ++k) {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (ready[k] || next >= count || error)
                    done.wait(lock, [&] { return ready[k] != 0 || error; });
                if (error) {
                    lock.unlock();
                    std::rethrow_exception(error); // after the threads are joined
                }
                if (ready[k]) {
                    chunk.swap(chunks[k]);
                    break;
                }
            }
            own.clear();
            makeOne(&own);
        }
        ok = take(k, chunk);
        chunk.clear();
        std::lock_guard<std::mutex> lock(mutex);
        if (spare.size() < 2 * static_cast<std::size_t>(threads))
            spare.push_back(std::move(chunk));
        chunk = ChunkBytes();
    }
    return ok;
}

} // namespace vemora
