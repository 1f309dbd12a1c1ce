// A whole file through the WebP reader, from memory. Headers declaring more than 16 megapixels
// are left out: the reader would allocate them, the fuzzer's memory limit cannot.
#include "foundation/stream.h"
#include "memory_input.h"
#include "image/webp/webp.h"

#include <webp/decode.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vemora;
    int width = 0, height = 0;
    if (WebPGetInfo(data, size, &width, &height) &&
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) > (16ull << 20))
        return 0;
    for (const bool pad : {false, true}) {
        dxStream in(dxStream::sourceBuffer);
        fuzzsupport::fill(in, data, size);
        dxWebP reader;
        DecodeOptions options;
        options.rgb8_padded = pad;
        if (dxWebP::is_webp(in))
            reader.read_webp(in, options);
    }
    return 0;
}
