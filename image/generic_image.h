#pragma once
// The in-memory raster of the system: interleaved samples of 8 or 16 bits (16-bit samples in
// the machine's byte order), rows top to bottom. The image owns its pixel buffer or wraps a
// buffer owned by someone else.
#include "foundation/color_mode.h"
#include "foundation/holders.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vemora {


struct BitmapFormat {
    // Image colour modes.
    enum : int32_t {
        modeRGB = 0,
        modeCMYK = 1,
        modeTiffLab = 6, // L unsigned, a and b two's complement
        modePxLab = 7,   // L unsigned, a and b unsigned with the middle value as zero
        modeGray = 8,
        modeUndefined = 128
    };

    int32_t width = 0;
    int32_t height = 0;
    int32_t row_bytes = 0;
    int32_t color_mode = modeUndefined;
    int32_t channel_count = 0;
    int32_t channel_offset = 0;
    int32_t bytes_per_channel = 0;
    int32_t bytes_per_pixel = 0;

    bool operator==(const BitmapFormat& o) const
    {
        return width == o.width && height == o.height && row_bytes == o.row_bytes && color_mode == o.color_mode &&
               channel_count == o.channel_count && channel_offset == o.channel_offset &&
               bytes_per_channel == o.bytes_per_channel && bytes_per_pixel == o.bytes_per_pixel;
    }
    bool operator!=(const BitmapFormat& o) const { return !(*this == o); }

    // height × row_bytes, computed without overflow (0 for negative fields).
    std::size_t byte_size() const;
};

// Allocates pixel buffers. Elements are left as they are unless a value is given, so a reader
// that writes every byte does not fill the buffer with zeros first (touching every page twice);
// large buffers are aligned to 2 MB and offered transparent huge pages, which cuts the page
// faults of a new image by a factor of 512 where the system allows.
struct PixelAllocatorBase {
    static void* allocate_bytes(std::size_t n);
    static void deallocate_bytes(void* p, std::size_t n) noexcept;
};

template <class T>
struct PixelAllocator : PixelAllocatorBase {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_bytes(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { deallocate_bytes(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <class U>
    bool operator==(const PixelAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const PixelAllocator<U>&) const noexcept
    {
        return false;
    }
};

using PixelBuffer = std::vector<unsigned char, PixelAllocator<unsigned char>>;

class GenericImage {
public:
    enum : int32_t { bitmapNone = 0, bitmapOwned = 1, bitmapForeign = 2 };

    GenericImage() = default;
    // A copy shares the owned buffer (a foreign buffer stays foreign).
    GenericImage(const GenericImage&) = default;
    GenericImage& operator=(const GenericImage&) = default;
    ~GenericImage() = default;

    // Takes the format and a new owned buffer of height × row_bytes zero bytes.
    void create(const BitmapFormat& f);
    // The same without the zeros, for a reader that writes every byte: the pages of the
    // buffer are first touched by whoever writes them (several threads at once, say).
    void create_unfilled(const BitmapFormat& f);
    void set_bitmap_format(const BitmapFormat& f) { format = f; }
    // Wraps data, which must outlive its use by the image; the owned buffer is released.
    void set_bitmap(unsigned char* data, unsigned long size);
    // Wraps data that `keeper` keeps alive (a decoder's own image, whose rows the image's rows
    // are): the image and its copies hold the keeper until they take other pixels.
    void set_kept_bitmap(unsigned char* data, unsigned long size, std::shared_ptr<void> keeper);
    // Takes buf as the owned pixels (the way the pixel operations hand over a new buffer).
    void adopt_buffer(PixelBuffer* buf);

    unsigned char* get_bitmap() { return bitmap; }
    const unsigned char* get_bitmap() const { return bitmap; }
    const BitmapFormat& get_bitmap_format() const { return format; }
    unsigned long get_bitmap_size() const { return bitmap_size; }
    int32_t get_bitmap_kind() const { return bitmap_kind; }

    // The bytes of pixel (x, y) in the coordinates of the page the bitmap belongs to: a window
    // onto part of a larger page (a view's tile) holds that part only, and its origin says where
    // it lies, so no pointer before its buffer is ever formed.
    unsigned char* pixel_address(long x, long y)
    {
        return bitmap + static_cast<std::ptrdiff_t>(y - origin_y) * format.row_bytes +
               static_cast<std::ptrdiff_t>(x - origin_x) * format.bytes_per_pixel;
    }
    const unsigned char* pixel_address(long x, long y) const
    {
        return const_cast<GenericImage*>(this)->pixel_address(x, y);
    }

    PointerHolder<PixelBuffer> pixels;
    // What keeps a kept foreign buffer alive (set_kept_bitmap); empty otherwise.
    std::shared_ptr<void> keeper;
    unsigned char* bitmap = nullptr;
    int32_t bitmap_kind = bitmapNone;
    // Bytes in the bitmap. Wider than 32 bits: large 16-bit CMYK images pass 4 GB.
    unsigned long bitmap_size = 0;
    BitmapFormat format;
    // The page position of the bitmap's first pixel (see pixel_address).
    long origin_x = 0;
    long origin_y = 0;
};

using GenericImageHolder = PointerHolder<GenericImage>;

// How a reader decodes a file.
struct DecodeOptions {
    // 8-bit RGB of exactly three samples comes out with a fourth byte of 255 after each pixel
    // (channel_count 3, bytes_per_pixel 4): the layout the conversion and the page read a pixel
    // from in one load. Made while decoding, so no second, widened copy of the image exists.
    bool rgb8_padded = false;
    // Threads decoding parts of the image at once where the file has independent parts (TIFF
    // strips and tiles); 0 is one per core.
    unsigned threads = 1;
};

// The format a reader makes of an image stored as `stored` under `options`.
BitmapFormat decoded_format(const BitmapFormat& stored, const DecodeOptions& options);

// The largest pixel buffer a reader makes for a file: what the machine's memory can hold.
// Files claiming more are refused before anything is allocated.
std::size_t max_pixel_buffer_bytes();

} // namespace vemora
