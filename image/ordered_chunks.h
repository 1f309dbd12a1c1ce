#pragma once
// Encoding a large image on every core while writing it in order: chunk k is made on any of the
// threads, and the calling thread hands the finished chunks to the file in order 0, 1, 2, ... as
// soon as each and all before it are ready. A chunk is freed once taken, and none is begun more
// than two per thread ahead of the file, so the memory held is that of a few chunks, not of the
// whole output.
#include "foundation/thread_pool.h"
#include "image/generic_image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vemora {

// The 8-bit rows a writer encodes, handed out band by band: a page in memory, or an image
// converted band by band as the writer asks, so that no whole converted copy is ever held.
struct RowSource {
    int32_t width = 0, height = 0;
    int32_t bytes_per_pixel = 4; // R, G, B first, then any filler
    // Rows y0 .. y1 - 1: the address of row y0, rows `*stride` bytes apart, kept in `scratch`
    // if they must be made. Called on several threads at once, each with its own scratch.
    std::function<const unsigned char*(int32_t y0, int32_t y1, std::vector<unsigned char>* scratch,
                                       std::size_t* stride)>
        rows;
};

// The rows of an 8-bit image already in memory (it must outlive the source).
RowSource rows_of(const GenericImage& image);

using ChunkBytes = std::vector<unsigned char>;

// Makes chunks 0 .. count-1 with `make` on `threads` threads of the shared pool (0: one per
// core), the calling thread among them, and gives them to `take` in order on the calling thread. `make` is given
// an empty chunk, which may keep the capacity of one taken before; it may run on several
// threads at once and must only write its own chunk. When `take` answers false, no further
// chunk is taken, the threads stop after the chunks they are making, and the answer is false.
// What `make` or `take` throws, on any thread, reaches the caller once the threads are joined.
bool ordered_chunks(std::size_t count, unsigned threads, const std::function<void(std::size_t, ChunkBytes*)>& make,
                    const std::function<bool(std::size_t, const ChunkBytes&)>& take);

} // namespace vemora
