#include "ordered_chunks.h"

#include "foundation/thread_pool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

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

bool ordered_chunks(std::size_t count, unsigned threads, const std::function<void(std::size_t, ChunkBytes*)>& make,
                    const std::function<bool(std::size_t, const ChunkBytes&)>& take)
{
    ThreadPool& pool = ThreadPool::shared();
    threads = static_cast<unsigned>(
        std::min<std::size_t>(std::min(thread_count(threads), pool.workers() + 1), std::max<std::size_t>(count, 1)));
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
    // The calling thread hands the chunks to `take` as they come and makes chunks itself while
    // the next one is not ready; pool workers make chunks. No chunk is begun more than `window`
    // ahead of the one the file waits for, so the memory held stays that of a few chunks per
    // thread however slow the file. A chunk's buffer goes back to a spare list once taken and is
    // made into a later chunk: the memory is touched once, instead of fresh pages (and their
    // faults) for every chunk.
    const std::size_t window = 2 * static_cast<std::size_t>(threads);
    std::vector<ChunkBytes> chunks(count);
    std::vector<char> ready(count, 0);
    std::vector<ChunkBytes> spare;
    std::mutex mutex;
    std::condition_variable readied, room; // a chunk is ready; the file took one (or all stop)
    std::size_t next = 0, taken = 0;       // the next chunk to begin; the next to take
    bool stop = false;
    std::exception_ptr error; // the first thing a worker's make threw, rethrown by the caller
    // Makes chunk k into `chunk` and files it (the lock is held on entry and on return).
    auto makeLocked = [&](std::unique_lock<std::mutex>& lock, std::size_t k, ChunkBytes* chunk) {
        lock.unlock();
        chunk->clear();
        make(k, chunk);
        lock.lock();
        chunks[k].swap(*chunk);
        ready[k] = 1;
        if (!spare.empty()) {
            chunk->swap(spare.back());
            spare.pop_back();
        }
        readied.notify_one();
    };
    auto helper = [&]() {
        std::unique_lock<std::mutex> lock(mutex);
        try {
            ChunkBytes chunk;
            for (;;) {
                room.wait(lock, [&] { return stop || next >= count || next < taken + window; });
                if (stop || next >= count)
                    return;
                makeLocked(lock, next++, &chunk);
            }
        } catch (...) {
            if (!lock.owns_lock())
                lock.lock();
            if (!error)
                error = std::current_exception();
            stop = true;
            readied.notify_one();
            room.notify_all();
        }
    };
    auto caller = [&]() {
        // Whatever ends the caller's part, the helpers stop waiting for room.
        struct Stop {
            std::mutex& mutex;
            bool& stop;
            std::condition_variable& room;
            ~Stop()
            {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    stop = true;
                }
                room.notify_all();
            }
        } stopAll{mutex, stop, room};
        ChunkBytes own, chunk;
        std::unique_lock<std::mutex> lock(mutex);
        for (std::size_t k = 0; k < count; ++k) {
            while (!ready[k]) {
                if (error)
                    std::rethrow_exception(error);
                // Chunk k is being made whenever it is not the next to begin: make one meanwhile
                // if the window allows, else wait for it.
                if (next < count && next < taken + window)
                    makeLocked(lock, next++, &own);
                else
                    readied.wait(lock, [&] { return ready[k] != 0 || error; });
            }
            chunk.swap(chunks[k]);
            lock.unlock();
            const bool ok = take(k, chunk);
            chunk.clear();
            lock.lock();
            taken = k + 1;
            room.notify_all();
            if (!ok)
                return false;
            if (spare.size() < window)
                spare.push_back(std::move(chunk));
            chunk = ChunkBytes();
        }
        return true;
    };
    bool ok = true;
    pool.fork_join(threads, [&](unsigned member) {
        if (member == 0)
            ok = caller();
        else
            helper();
    });
    return ok;
}

} // namespace vemora
