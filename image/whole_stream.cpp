#include "image/whole_stream.h"

#include "image/generic_image.h"

namespace vemora {

bool read_whole_stream(dxStream& stream, std::vector<unsigned char>* bytes) noexcept
{
    try {
        const unsigned long long size = stream.getSize();
        if (size > max_pixel_buffer_bytes())
            return false;
        bytes->resize(static_cast<std::size_t>(size));
        stream.setPos(0, true);
        if (size)
            stream.read_byte(bytes->data(), static_cast<unsigned long>(size));
        return true;
    } catch (...) {
        bytes->clear();
        return false;
    }
}

std::vector<unsigned char> stream_head(dxStream& stream, unsigned count) noexcept
{
    std::vector<unsigned char> head;
    try {
        const long long pos = stream.getPos();
        try {
            const unsigned long long size = stream.getSize();
            head.resize(static_cast<std::size_t>(size < count ? size : count));
            stream.setPos(0, true);
            if (!head.empty())
                stream.read_byte(head.data(), static_cast<unsigned long>(head.size()));
        } catch (...) {
            head.clear();
        }
        stream.setPos(pos, true);
    } catch (...) {
    }
    return head;
}

} // namespace vemora
