#pragma once
// The whole of a stream in memory, for the libraries that decode from memory (libwebp, libheif,
// libjxl). The file's own size bounds the buffer, and no file larger than the largest pixel buffer
// is read.
#include "foundation/stream.h"

#include <functional>
#include <string>
#include <vector>

namespace vemora {

// False when the stream cannot be read whole (or is too large); never throws.
bool read_whole_stream(dxStream& stream, std::vector<unsigned char>* bytes) noexcept;

// Reads the stream whole and hands its bytes to `decode`; false (with `message` set unless
// `decode` set it) when the file cannot be read, `decode` fails or throws. Never throws.
bool decode_in_memory(dxStream& stream, std::string* message,
                      const std::function<bool(const std::vector<unsigned char>&)>& decode) noexcept;

// The first up to `count` bytes of the stream; the position is kept. Never throws.
std::vector<unsigned char> stream_head(dxStream& stream, unsigned count) noexcept;

} // namespace vemora
