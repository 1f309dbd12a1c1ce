#include "ordered_chunks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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
    std::vector<ChunkBytes> chunks(count);
    std::vector<char> ready(count, 0);
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    auto work = [&]() {
        for (std::size_t k; !stop && (k = next.fetch_add(1)) < count;) {
            ChunkBytes chunk;
            make(k, &chunk);
            std::lock_guard<std::mutex> lock(mutex);
            chunks[k] = std::move(chunk);
            ready[k] = 1;
            done.notify_one();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work);
    bool ok = true;
    for (std::size_t k = 0; k < count && ok; ++k) {
        ChunkBytes chunk;
        {
            std::unique_lock<std::mutex> lock(mutex);
            done.wait(lock, [&] { return ready[k] != 0; });
            chunk.swap(chunks[k]);
        }
        ok = take(k, chunk);
    }
    stop = !ok;
    for (auto& t : pool)
        t.join();
    return ok;
}

} // namespace vemora
