#pragma once
// One set of worker threads for the fork-join loops of decoding, conversion and encoding. The
// threads are made once, on first use, and wait between calls. A call runs on the calling
// thread plus idle workers; the caller always works on its own items, so a loop started inside
// another loop's item (a reader decoding while a writer encodes) still finishes when every
// worker is busy, and nothing waits for a worker to come free.
//
// A small pool of our own rather than Debian's TBB: the four loops it serves are plain
// "share out N items, join, rethrow" calls, and a task-scheduling library would be a large
// dependency (and another threading runtime in the process) for about two hundred lines.
#include <cstddef>
#include <functional>
#include <memory>

namespace vemora {

// The number of threads `threads` stands for: 0 is one per core.
unsigned thread_count(unsigned threads);

class ThreadPool {
public:
    // A pool of `workers` threads besides the callers, made on first use.
    explicit ThreadPool(unsigned workers);
    ~ThreadPool(); // waits for the workers to end (no call may be running)
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The process's pool: one worker per core besides the caller. Never destroyed, so that no
    // exit-time destructor waits for threads.
    static ThreadPool& shared();

    unsigned workers() const { return workers_; }
    // How many threads the pool has made so far (never more than workers()).
    unsigned threads_made() const;

    // Runs body(0) on the calling thread and body(1) .. body(threads - 1) on idle workers
    // (threads 0: one per core; never more than workers() + 1 in all). Members a worker has not
    // started by the time body(0) returns are not run. Returns once every member started has
    // returned; what a member threw (the first, if several) is then rethrown here. threads 1
    // runs body(0) alone, inline, with no synchronisation.
    void fork_join(unsigned threads, const std::function<void(unsigned member)>& body);

    // fn(item) for item 0 .. count-1 on up to `threads` threads, the calling one among them.
    // Once fn throws, on any thread, no further item starts; the exception is rethrown here
    // when the items already running have ended.
    void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t item)>& fn);
    // The same, told which member (0 .. threads-1, 0 the caller) runs the item, for state kept
    // per thread (scratch buffers) without locks.
    void parallel_for(std::size_t count, unsigned threads,
                      const std::function<void(std::size_t item, unsigned member)>& fn);

private:
    struct Job;
    struct State;
    void start();
    void work();

    const unsigned workers_;
    std::unique_ptr<State> state_;
};

// The shared pool's parallel_for.
void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t item)>& fn);
void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t item, unsigned member)>& fn);

} // namespace vemora
