#pragma once
// What the parts of the TIFF reader share inside it: the failure they throw to the reader's
// entry points, and numbers in the file's byte order.
#include <cstdint>
#include <cstring>

namespace vemora::nsp_TiffDetail {

// An image this reader cannot decode, or a file whose structure does not hold together; the
// entry points (Read, load_image, begin_rows, load_rows) turn it into their one error record.
struct Refused {};

inline bool host_is_little_endian()
{
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// An unsigned number of `size` bytes (1 to 8) at `p`, little- or big-endian.
inline uint64_t decode_value(const unsigned char* p, int size, bool little)
{
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (little ? i : size - 1 - i);
        v |= static_cast<uint64_t>(p[i]) << shift;
    }
    return v;
}

} // namespace vemora::nsp_TiffDetail
