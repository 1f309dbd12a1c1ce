#pragma once
// An image whose pixels arrive while it decodes on another thread: the window paints the rows
// that are there, shows the progress, and looks again until the decode has ended.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace vemora {

class ImageArrival {
public:
    explicit ImageArrival(int32_t rows) : total_(rows) {}
    ImageArrival(const ImageArrival&) = delete;
    ImageArrival& operator=(const ImageArrival&) = delete;

    int32_t total_rows() const { return total_; }
    // Rows [0, n) hold their final pixels: a reader that sees n also sees those pixels.
    int32_t rows_ready() const { return ready_.load(std::memory_order_acquire); }
    // The decoder has finished rows [0, n); n never goes back.
    void publish_rows(int32_t n)
    {
        int32_t seen = ready_.load(std::memory_order_relaxed);
        n = std::min(n, total_);
        while (n > seen && !ready_.compare_exchange_weak(seen, n, std::memory_order_release)) {
        }
    }
    // Every row is there.
    void finish()
    {
        publish_rows(total_);
        end();
    }
    // The decode stopped (a damaged band, a cancel); rows past rows_ready() stay as they were.
    void fail(const std::string& message)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            message_ = message;
        }
        failed_.store(true, std::memory_order_release);
        end();
    }
    bool ended() const { return ended_.load(std::memory_order_acquire); }
    // Blocks until the decode has ended: for what needs every pixel (turning the image).
    void wait() const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_changed_.wait(lock, [this] { return ended(); });
    }
    bool complete() const { return ended() && !failed(); }
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    std::string message() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return message_;
    }
    // Nobody wants the rest (the last window on the image closed): the decoder stops at its
    // next band and fails.
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    void end()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_.store(true, std::memory_order_release);
        }
        ended_changed_.notify_all();
    }

    const int32_t total_;
    std::atomic<int32_t> ready_{0};
    std::atomic<bool> ended_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_; // the message; the end, for wait
    mutable std::condition_variable ended_changed_;
    std::string message_;
};

} // namespace vemora
