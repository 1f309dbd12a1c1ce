/*
 * Runs fork-join loops on worker threads that are started lazily. fork_join queues a Job that
 * lives on the caller's stack, wakes the workers and runs member 0 itself. It then withdraws any
 * members not yet handed out and waits only for those already running. Workers take member numbers
 * from the front job under the single mutex, run them unlocked and record the first exception.
 * parallel_for builds on fork_join: members pull item indices from an atomic counter, so the
 * caller alone finishes every item if no worker joins.
 */
#include "foundation/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vemora {

unsigned thread_count(unsigned threads)
{
    // hardware_concurrency may return 0 when the count is unknown, so the result is at least 1.
    return threads ? threads : std::max(1u, std::thread::hardware_concurrency());
}

// One fork_join call: the members still to hand out to workers, and those running.
struct ThreadPool::Job {
    const std::function<void(unsigned)>* body = nullptr;
    // Member 0 belongs to the caller, so workers hand out members 1 up to end_member, exclusive.
    unsigned next_member = 1, end_member = 1;
    unsigned running = 0;
    bool closed = false; // no further member starts
    std::exception_ptr error;
    std::condition_variable ended;
};

struct ThreadPool::State {
    std::mutex mutex;
    std::condition_variable wake; // a job was queued, or the pool stops
    std::deque<Job*> queue;       // jobs with members to hand out, oldest first
    bool stopping = false;
    std::once_flag once;
    std::vector<std::thread> threads;
    // Atomic so threads_made can read it without the mutex.
    std::atomic<unsigned> made{0};
};

ThreadPool::ThreadPool(unsigned workers) : workers_(workers), state_(std::make_unique<State>()) {}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    for (std::thread& t : state_->threads)
        t.join();
}

ThreadPool& ThreadPool::shared()
{
    // On a single core this gives 0 workers, and every call then runs inline on the caller.
    static ThreadPool* pool = new ThreadPool(thread_count(0) - 1);
    return *pool;
}

unsigned ThreadPool::threads_made() const
{
    return state_->made.load();
}

void ThreadPool::start()
{
    std::call_once(state_->once, [this] {
        try {
            for (unsigned t = 0; t < workers_; ++t) {
                state_->threads.emplace_back([this] { work(); });
                ++state_->made;
            }
        } catch (const std::system_error&) {
            // Fewer workers than asked for: callers do the work the missing ones would have done.
        }
    });
}

void ThreadPool::work()
{
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return s.stopping || !s.queue.empty(); });
        // Returns even with jobs still queued, since the destructor requires that no call is
        // running.
        if (s.stopping)
            return;
        Job& job = *s.queue.front();
        const unsigned member = job.next_member++;
        // Popping the job once its last member is handed out keeps later workers from taking
        // another member of it. closed then tells fork_join not to erase it again.
        if (job.next_member == job.end_member) {
            job.closed = true;
            s.queue.pop_front();
        }
        // Counted before unlocking, so fork_join's wait cannot see running 0 while this member is
        // about to start.
        ++job.running;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*job.body)(member);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !job.error)
            job.error = error;
        // The caller may destroy the job as soon as the lock is released.
        if (--job.running == 0 && job.closed)
            job.ended.notify_all();
    }
}

void ThreadPool::fork_join(unsigned threads, const std::function<void(unsigned member)>& body)
{
    // For example, threads 0 on 8 cores with the shared pool's 7 workers gives n = 8, and members
    // 1..7 are queued.
    const unsigned n = std::min(thread_count(threads), workers_ + 1);
    if (n <= 1) {
        body(0);
        return;
    }
    start();
    State& s = *state_;
    Job job;
    job.body = &body;
    job.end_member = n;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.queue.push_back(&job);
    }
    for (unsigned m = 1; m < n; ++m)
        s.wake.notify_one();
    std::exception_ptr error;
    try {
        body(0);
    } catch (...) {
        error = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    // The job lives in this stack frame, so members not yet handed out are removed from the queue
    // here; otherwise a worker could reach the job after this call returns.
    if (!job.closed) {
        job.closed = true;
        s.queue.erase(std::find(s.queue.begin(), s.queue.end(), &job));
    }
    if (error && !job.error)
        job.error = error;
    // Only members already running are waited for: each is on a thread of its own that is
    // making progress, so this never depends on a worker coming free.
    job.ended.wait(lock, [&] { return job.running == 0; });
    if (job.error)
        std::rethrow_exception(job.error);
}

void ThreadPool::parallel_for(std::size_t count, unsigned threads,
                              const std::function<void(std::size_t item, unsigned member)>& fn)
{
    // Also capped by count: count 3 on 8 cores gives n = 3, so no member starts with no item to
    // take.
    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(std::min(thread_count(threads), workers_ + 1), count));
    if (n <= 1) {
        for (std::size_t k = 0; k < count; ++k)
            fn(k, 0);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    fork_join(n, [&](unsigned member) {
        try {
            // Items are taken one at a time from the shared counter, so items of members that
            // never start are taken by the others, the caller among them.
            for (std::size_t k; !failed.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < count;)
                fn(k, member);
        } catch (...) {
            // Stops other members from taking new items; rethrowing passes the exception to
            // fork_join, which rethrows it to the caller.
            failed = true;
            throw;
        }
    });
}

void ThreadPool::parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t item)>& fn)
{
    parallel_for(count, threads, [&fn](std::size_t item, unsigned) { fn(item); });
}

void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t item)>& fn)
{
    ThreadPool::shared().parallel_for(count, threads, fn);
}

void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t item, unsigned member)>& fn)
{
    ThreadPool::shared().parallel_for(count, threads, fn);
}

} // namespace vemora
