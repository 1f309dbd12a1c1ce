#pragma once
// A fuzz input as the stream a reader takes, for the readers that decode from memory.
#include "foundation/stream.h"

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

inline void fill(vemora::dxStream& stream, const uint8_t* data, size_t size)
{
    if (size)
        stream.write_byte(data, static_cast<unsigned long>(size));
    stream.gotoBOF();
}

} // namespace fuzzsupport
