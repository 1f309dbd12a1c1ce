// Chunks made on several threads reach the file in order, each once, each made from an empty
// buffer; a take that fails stops the taking, and what make or take throws reaches the caller.
#include "image/ordered_chunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vemora;

namespace {

// Chunk k: k % 7 + 1 copies of the byte k, after a check that it came empty.
void makeChunk(std::size_t k, ChunkBytes* out, std::atomic<int>* notEmpty)
{
    if (!out->empty())
        ++*notEmpty;
    out->assign(k % 7 + 1 + (k % 3) * 5000, static_cast<unsigned char>(k));
}

} // namespace

TEST(OrderedChunks, EveryChunkOnceInOrder)
{
    for (std::size_t count : {0u, 1u, 2u, 3u, 50u, 401u})
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(count) + " chunks, " + std::to_string(threads) + " threads");
            std::atomic<int> notEmpty{0};
            std::vector<int> made(count, 0);
            std::mutex m;
            std::vector<std::size_t> order;
            bool intact = true;
            const bool ok = ordered_chunks(
                count, threads,
                [&](std::size_t k, ChunkBytes* out) {
                    {
                        std::lock_guard<std::mutex> lock(m);
                        ++made[k];
                    }
                    makeChunk(k, out, &notEmpty);
                },
                [&](std::size_t k, const ChunkBytes& chunk) {
                    order.push_back(k);
                    ChunkBytes expected;
                    std::atomic<int> unused{0};
                    makeChunk(k, &expected, &unused);
                    intact = intact && chunk == expected;
                    return true;
                });
            EXPECT_TRUE(ok);
            EXPECT_EQ(notEmpty, 0) << "a chunk was given to make with bytes in it";
            EXPECT_TRUE(intact) << "a chunk reached take with other bytes than made";
            ASSERT_EQ(order.size(), count);
            for (std::size_t k = 0; k < count; ++k) {
                EXPECT_EQ(order[k], k);
                EXPECT_EQ(made[k], 1) << "chunk " << k;
            }
        }
}

TEST(OrderedChunks, FailedTakeStops)
{
    for (unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::atomic<std::size_t> made{0};
        std::vector<std::size_t> taken;
        const bool ok = ordered_chunks(
            1000, threads,
            [&](std::size_t k, ChunkBytes* out) {
                ++made;
                out->assign(100, static_cast<unsigned char>(k));
            },
            [&](std::size_t k, const ChunkBytes&) {
                taken.push_back(k);
                return k < 5;
            });
        EXPECT_FALSE(ok);
        EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5})) << "nothing is taken after a failure";
        if (threads == 1) {
            EXPECT_EQ(made.load(), 6u);
        }
    }
}

// Whichever thread makes the chunk that throws, and whether make or take throws, the caller gets
// the exception (not the end of the process) once the threads are joined.
TEST(OrderedChunks, ThrownErrorsReachTheCaller)
{
    for (unsigned threads : {1u, 2u, 4u})
        for (std::size_t bad : {0u, 3u, 99u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, chunk " + std::to_string(bad));
            auto make = [&](std::size_t k, ChunkBytes* out) {
                if (k == bad)
                    throw std::runtime_error("make");
                out->assign(10, 1);
            };
            auto take = [&](std::size_t k, const ChunkBytes&) {
                if (k == bad)
                    throw std::runtime_error("take");
                return true;
            };
            auto plain = [](std::size_t, ChunkBytes* out) { out->assign(10, 1); };
            auto yes = [](std::size_t, const ChunkBytes&) { return true; };
            EXPECT_THROW(ordered_chunks(100, threads, make, yes), std::runtime_error);
            EXPECT_THROW(ordered_chunks(100, threads, plain, take), std::runtime_error);
        }
}

// However slow the file, no chunk is begun more than two per thread ahead of the one it waits
// for; and a chunk whose making runs a loop of its own on the pool (a reader decoding while the
// writer's chunks are made) still ends.
TEST(OrderedChunks, FewChunksAheadOfTheFileAndLoopsInsideChunks)
{
    for (unsigned threads : {2u, 4u, 0u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const std::size_t window = 2 * std::min(thread_count(threads), ThreadPool::shared().workers() + 1);
        std::atomic<std::size_t> taken{0}, ahead{0};
        std::atomic<long> inner{0};
        const bool ok = ordered_chunks(
            300, threads,
            [&](std::size_t k, ChunkBytes* out) {
                const std::size_t a = k - taken.load();
                for (std::size_t was = ahead.load(); a > was && !ahead.compare_exchange_weak(was, a);) {
                }
                parallel_for(8, 0, [&](std::size_t i) { inner += long(i); });
                out->assign(16, static_cast<unsigned char>(k));
            },
            [&](std::size_t k, const ChunkBytes& chunk) {
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                taken = k + 1;
                return chunk.size() == 16 && chunk[0] == static_cast<unsigned char>(k);
            });
        EXPECT_TRUE(ok);
        EXPECT_LT(ahead.load(), window);
        EXPECT_EQ(inner, 300 * 28);
    }
}
