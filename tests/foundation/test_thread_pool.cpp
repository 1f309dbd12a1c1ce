// The shared worker threads: every item runs once, what an item throws reaches the caller (never
// the end of the process) and stops the items not yet started, loops nest without deadlock,
// one thread runs inline, and the threads are made once however many calls there are.
#include "foundation/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vemora;

namespace {

struct Failure : std::runtime_error {
    explicit Failure(std::size_t k) : std::runtime_error("item " + std::to_string(k)), item(k) {}
    std::size_t item;
};

// Waits (a bounded time) until `flag` is set; false if it never was.
bool waitFor(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 5000 && !flag; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

} // namespace

TEST(ThreadPool, ThreadCountZeroIsOnePerCore)
{
    EXPECT_EQ(thread_count(0), std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(thread_count(7), 7u);
    EXPECT_EQ(ThreadPool::shared().workers(), thread_count(0) - 1);
}

TEST(ThreadPool, EveryItemOnce)
{
    ThreadPool pool(3);
    for (std::size_t count : {0u, 1u, 2u, 5u, 1000u})
        for (unsigned threads : {0u, 1u, 2u, 4u, 9u}) {
            SCOPED_TRACE(std::to_string(count) + " items, " + std::to_string(threads) + " threads");
            std::vector<std::atomic<int>> runs(count);
            std::atomic<unsigned> badMember{0};
            pool.parallel_for(count, threads, [&](std::size_t k, unsigned member) {
                ++runs[k];
                if (member >= std::max(1u, std::min(thread_count(threads), 4u)))
                    ++badMember;
            });
            for (std::size_t k = 0; k < count; ++k)
                EXPECT_EQ(runs[k], 1) << "item " << k;
            EXPECT_EQ(badMember, 0u) << "a member number beyond the threads asked for";
        }
}

TEST(ThreadPool, OneThreadRunsInlineInOrder)
{
    ThreadPool pool(3);
    std::vector<std::size_t> order;
    pool.parallel_for(100, 1, [&](std::size_t k) { order.push_back(k); }); // unsynchronised: one thread only
    std::set<std::thread::id> seen;
    pool.parallel_for(100, 1, [&](std::size_t) { seen.insert(std::this_thread::get_id()); });
    ASSERT_EQ(order.size(), 100u);
    for (std::size_t k = 0; k < 100; ++k)
        EXPECT_EQ(order[k], k);
    EXPECT_EQ(seen, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(pool.threads_made(), 0u) << "a pool used on one thread only needs no threads";
}

// An exception on the calling thread or on a worker, early or late, reaches the caller with its
// type and text, after every item that was running has ended.
TEST(ThreadPool, ExceptionReachesTheCaller)
{
    ThreadPool pool(3);
    for (bool onWorker : {false, true})
        for (unsigned threads : {1u, 2u, 4u})
            for (std::size_t bad : {0u, 7u, 199u}) {
                if (onWorker && (threads == 1 || bad != 0))
                    continue;
                SCOPED_TRACE(std::string(onWorker ? "worker" : "any thread") + ", " + std::to_string(threads) +
                             " threads, item " + std::to_string(bad));
                std::atomic<bool> workerStarted{false}, thrown{false};
                std::atomic<int> running{0};
                int runningAtCatch = -1;
                try {
                    pool.parallel_for(200, threads, [&](std::size_t k, unsigned member) {
                        ++running;
                        struct Running {
                            std::atomic<int>& n;
                            ~Running() { --n; }
                        } guard{running};
                        if (member > 0)
                            workerStarted = true;
                        if (onWorker && member == 0)
                            waitFor(workerStarted); // leaves the items to the workers meanwhile
                        if (onWorker ? member > 0 && !thrown.exchange(true) : k == bad)
                            throw Failure(k);
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    });
                    ADD_FAILURE() << "no exception";
                } catch (const Failure& f) {
                    runningAtCatch = running.load();
                    if (!onWorker) {
                        EXPECT_EQ(f.item, bad);
                    }
                }
                EXPECT_EQ(runningAtCatch, 0) << "rethrown while items still ran";
            }
}

// After an item throws, no further item starts: each other thread ends the item it is on.
TEST(ThreadPool, FailureCancelsTheRemainingItems)
{
    ThreadPool pool(3);
    for (unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        constexpr std::size_t kCount = 2000, kBad = 10;
        std::atomic<bool> failed{false};
        std::atomic<std::size_t> started{0}, startedAfter{0};
        EXPECT_THROW(pool.parallel_for(kCount, threads,
                                       [&](std::size_t k) {
                                           ++started;
                                           if (failed)
                                               ++startedAfter;
                                           if (k == kBad) {
                                               failed = true;
                                               throw Failure(k);
                                           }
                                           std::this_thread::sleep_for(std::chrono::microseconds(100));
                                       }),
                     Failure);
        // A thread may have taken its next item in the instant between the throw and the stop.
        EXPECT_LE(startedAfter.load(), threads - 1);
        if (threads == 1) {
            EXPECT_EQ(started.load(), kBad + 1);
        } else {
            EXPECT_LT(started.load(), kBad + 1 + 2 * threads);
        }
    }
}

// Loops inside items, while every worker is busy with the outer loop: each caller finishes its
// own inner items, so the whole ends. Three levels, on a pool and on the shared one.
TEST(ThreadPool, NestedLoopsFinish)
{
    ThreadPool pool(2);
    for (ThreadPool* p : {&pool, &ThreadPool::shared()}) {
        std::atomic<long> sum{0};
        p->parallel_for(6, 0, [&](std::size_t i) {
            p->parallel_for(5, 0, [&](std::size_t j) {
                p->parallel_for(40, 3, [&](std::size_t k) { sum += long(i * 1000 + j * 100 + k); });
            });
        });
        long expected = 0;
        for (long i = 0; i < 6; ++i)
            for (long j = 0; j < 5; ++j)
                for (long k = 0; k < 40; ++k)
                    expected += i * 1000 + j * 100 + k;
        EXPECT_EQ(sum, expected);
    }
}

// The outer items hold every worker until the inner loops are done: progress rests on the
// callers alone. An inner failure reaches the outermost caller.
TEST(ThreadPool, NestedWithEveryWorkerBlocked)
{
    ThreadPool pool(2);
    std::atomic<int> inOuter{0};
    std::atomic<long> inner{0};
    pool.parallel_for(3, 3, [&](std::size_t) {
        ++inOuter;
        for (int i = 0; i < 5000 && inOuter < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pool.parallel_for(100, 3, [&](std::size_t) { ++inner; });
    });
    EXPECT_EQ(inner, 300);
    EXPECT_THROW(pool.parallel_for(4, 0,
                                   [&](std::size_t i) {
                                       pool.parallel_for(50, 0, [&](std::size_t k) {
                                           if (i == 2 && k == 30)
                                               throw Failure(k);
                                       });
                                   }),
                 Failure);
}

// Thousands of small calls use the same threads: none is made per call.
TEST(ThreadPool, ThreadsAreMadeOnce)
{
    ThreadPool pool(3);
    std::mutex m;
    std::set<std::thread::id> seen;
    for (int call = 0; call < 3000; ++call)
        pool.parallel_for(4, 4, [&](std::size_t) {
            std::lock_guard<std::mutex> lock(m);
            seen.insert(std::this_thread::get_id());
        });
    EXPECT_EQ(pool.threads_made(), 3u);
    EXPECT_LE(seen.size(), 4u);
    const unsigned shared = ThreadPool::shared().threads_made();
    for (int call = 0; call < 1000; ++call)
        parallel_for(3, 0, [](std::size_t) {});
    EXPECT_LE(ThreadPool::shared().threads_made(), ThreadPool::shared().workers());
    EXPECT_TRUE(shared == 0 || ThreadPool::shared().threads_made() == shared);
}

// A member not started by the time the caller's own part ends never runs.
TEST(ThreadPool, ForkJoinRunsEveryMemberAtMostOnce)
{
    ThreadPool pool(3);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::atomic<int>> runs(4);
        pool.fork_join(4, [&](unsigned member) { ++runs[member]; });
        EXPECT_EQ(runs[0], 1);
        for (unsigned m = 1; m < 4; ++m)
            EXPECT_LE(runs[m], 1);
    }
}
