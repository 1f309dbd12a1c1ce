#pragma once
// Encoding a large image on every core while writing it in order: chunk k is made on any of the
// threads, and the calling thread hands the finished chunks to the file in order 0, 1, 2, ... as
// soon as each and all before it are ready. A chunk is freed once taken, so the memory held is
// that of the chunks made ahead of the file, not of the whole output.
#include <cstddef>
#include <functional>
#include <vector>

namespace vemora {

using ChunkBytes = std::vector<unsigned char>;

// Makes chunks 0 .. count-1 with `make` on `threads` threads (0: one per core) and gives them to
// `take` in order on the calling thread. `make` may run on several threads at once and must only
// write its own chunk. When `take` answers false, no further chunk is made or taken and the
// answer is false.
bool ordered_chunks(std::size_t count, unsigned threads, const std::function<void(std::size_t, ChunkBytes*)>& make,
                    const std::function<bool(std::size_t, const ChunkBytes&)>& take);

// The number of threads `threads` stands for: 0 is one per core.
unsigned thread_count(unsigned threads);

} // namespace vemora
