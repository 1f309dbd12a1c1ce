/*
 * Sizes and lays out bitmap formats, bounds pixel buffers by physical memory, and allocates them,
 * giving large ones huge-page-aligned memory. GenericImage's create paths build the PixelBuffer
 * before changing any state, then hand it to adopt_buffer, which makes it the owned pixels.
 * set_bitmap and set_kept_bitmap instead drop the owned buffer and point at outside bytes.
 */
#include "image/generic_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <limits>

namespace vemora {

std::size_t BitmapFormat::byte_size() const
{
    // Non-positive height or row_bytes yields 0 rather than a huge size wrapped by the unsigned
    // casts.
    if (height <= 0 || row_bytes <= 0)
        return 0;
    return static_cast<std::size_t>(height) * static_cast<std::size_t>(row_bytes);
}

BitmapFormat decoded_format(const BitmapFormat& stored, const DecodeOptions& options)
{
    BitmapFormat f = stored;
    // Only 8-bit RGB of three packed samples from offset 0 widens. For example, width 100 gets
    // bytes_per_pixel 4 and row_bytes 400 instead of 300, while channel_count stays 3.
    if (options.rgb8_padded && f.color_mode == BitmapFormat::modeRGB && f.channel_count == 3 &&
        f.bytes_per_channel == 1 && f.bytes_per_pixel == 3 && f.channel_offset == 0) {
        f.bytes_per_pixel = 4;
        f.row_bytes = static_cast<int32_t>(static_cast<int64_t>(f.width) * 4);
    }
    return f;
}

std::size_t max_pixel_buffer_bytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t cap = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
    // sysconf answers -1 for an unknown value, and then only ptrdiff_t's maximum bounds a buffer.
    if (pages <= 0 || page <= 0)
        return cap;
    const unsigned long long bytes = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page);
    return static_cast<std::size_t>(std::min<unsigned long long>(bytes, cap));
}

namespace {

// Buffers from this size on are aligned to a huge page and offered huge pages.
constexpr std::size_t kHugePage = 2u << 20;
// With 2u << 20 being 2 MiB, buffers of 8 MiB and more take the huge-page path.
constexpr std::size_t kHugeFrom = 4 * kHugePage;

} // namespace

void* PixelAllocatorBase::allocate_bytes(std::size_t n)
{
    if (n < kHugeFrom)
        return ::operator new(n);
    // aligned_alloc wants a size that is a multiple of the alignment, so for example 9 MiB rounds
    // up to 10 MiB.
    const std::size_t rounded = (n + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE); // a hint: without huge pages the buffer works as well
#endif
    return p;
}

void PixelAllocatorBase::deallocate_bytes(void* p, std::size_t n) noexcept
{
    // The same threshold on n picks the release function, so n must be the size that was
    // allocated.
    if (n < kHugeFrom)
        ::operator delete(p);
    else
        std::free(p);
}

void GenericImage::create(const BitmapFormat& f)
{
    // Allocate before changing anything, so a failed allocation leaves the image as it was.
    auto* buf = new PixelBuffer(f.byte_size(), 0);
    format = f;
    adopt_buffer(buf);
}

void GenericImage::create_unfilled(const BitmapFormat& f)
{
    auto* buf = new PixelBuffer(f.byte_size());
    format = f;
    adopt_buffer(buf);
}

void GenericImage::set_bitmap(unsigned char* data, unsigned long size)
{
    pixels.dispose();
    keeper.reset();
    bitmap = data;
    bitmap_size = size;
    bitmap_kind = bitmapForeign;
}

void GenericImage::set_kept_bitmap(unsigned char* data, unsigned long size, std::shared_ptr<void> keep)
{
    pixels.dispose();
    keeper = std::move(keep);
    bitmap = data;
    bitmap_size = size;
    bitmap_kind = bitmapForeign;
}

void GenericImage::adopt_buffer(PixelBuffer* buf)
{
    pixels.allocate(buf, true);
    // Owned pixels need no keeper, so the holder of a previous kept bitmap is released.
    keeper.reset();
    bitmap = buf->data();
    bitmap_size = static_cast<unsigned long>(buf->size());
    bitmap_kind = bitmapOwned;
}

} // namespace vemora
