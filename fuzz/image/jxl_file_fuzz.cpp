// A whole file through the JPEG XL reader, from memory. Images of more than 16 megapixels
// are refused before decoding: the fuzzer's memory limit could not hold them.
#include "foundation/stream.h"
#include "memory_input.h"
#include "image/jxl/jxl.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vemora;
    for (const bool pad : {false, true}) {
        dxStream in(dxStream::sourceBuffer);
        fuzzsupport::fill(in, data, size);
        dxJXL reader;
        reader.set_pixel_limit(16u << 20);
        DecodeOptions options;
        options.rgb8_padded = pad;
        if (dxJXL::is_jxl(in))
            reader.read_jxl(in, options);
    }
    return 0;
}
