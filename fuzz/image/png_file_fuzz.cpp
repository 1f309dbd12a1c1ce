// A whole file through the PNG reader (libpng reads files, so the input is written to a private
// temporary file first). Headers declaring more than 16 megapixels are left out: the reader
// would allocate them, the fuzzer's memory limit cannot.
#include "foundation/carbon_file.h"
#include "foundation/location.h"
#include "foundation/stream.h"
#include "image/png/png.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vemora;
    // The header's width and height follow the signature and the header chunk's length and type.
    if (size >= 24) {
        auto be32 = [&](size_t at) {
            return static_cast<unsigned long long>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
        };
        if (be32(16) * be32(20) > (16ull << 20))
            return 0;
    }
    static const std::string path = "/tmp/veriglow-png-fuzz-" + std::to_string(getpid()) + ".png";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    FSRef ref;
    dxStream in;
    if (!nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path) ||
        !in.open(FileLocation(ref), dxStream::readPermission, false))
        return 0;
    for (const bool pad : {false, true}) {
        dxPNG reader;
        DecodeOptions options;
        options.rgb8_padded = pad;
        if (dxPNG::is_png(in))
            reader.read_png(in, options);
    }
    in.close();
    std::remove(path.c_str());
    return 0;
}
