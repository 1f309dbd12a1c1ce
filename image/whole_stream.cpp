/*
 * Brings a stream into memory for decoders that read from memory, and peeks at its first bytes.
 * Each function catches every exception and answers false or an empty result instead.
 */
#include "image/whole_stream.h"

#include "image/generic_image.h"

namespace vemora {

bool read_whole_stream(dxStream& stream, std::vector<unsigned char>* bytes) noexcept
{
    try {
        const unsigned long long size = stream.getSize();
        // The file's size is checked against the largest pixel buffer before anything is
        // allocated.
        if (size > max_pixel_buffer_bytes())
            return false;
        bytes->resize(static_cast<std::size_t>(size));
        // Reading starts at byte 0 whatever the stream's current position.
        stream.setPos(0, true);
        if (size)
            stream.read_byte(bytes->data(), static_cast<unsigned long>(size));
        return true;
    } catch (...) {
        bytes->clear();
        return false;
    }
}

bool decode_in_memory(dxStream& stream, std::string* message,
                      const std::function<bool(const std::vector<unsigned char>&)>& decode) noexcept
{
    try {
        message->clear();
        std::vector<unsigned char> bytes;
        if (!read_whole_stream(stream, &bytes)) {
            *message = "the file cannot be read";
            return false;
        }
        if (decode(bytes))
            return true;
        // A message set by `decode` is kept; only a silent failure gets the general one.
        if (message->empty())
            *message = "the file does not decode";
    } catch (...) {
        // Assigning the message can itself throw when memory is short, hence the inner try.
        try {
            if (message->empty())
                *message = "out of memory";
        } catch (...) {
        }
    }
    return false;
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
        // The position is restored even after a failed read. If getPos itself throws, nothing is
        // read or moved.
        stream.setPos(pos, true);
    } catch (...) {
    }
    return head;
}

} // namespace vemora
