// A whole file through the TIFF reader: Read, then load_image of the first IFD when it is
// readable, then the same image band by band (load_rows), which must decode exactly when the
// whole decode does and give its bytes. Images above 64 MB are left out: the reader would
// allocate them (the machine can hold them), the fuzzer's memory limit cannot.
#include "foundation/stream.h"
#include "image/tiff/tiff.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vemora;
    static bool quiet = [] { return std::freopen("/dev/null", "w", stdout) != nullptr; }();
    (void)quiet;
    dxStream in(dxStream::sourceBuffer);
    if (size)
        in.write_byte(data, static_cast<unsigned long>(size));
    in.gotoBOF();
    if (!dxTIFF::IsTIFF(in))
        return 0;
    dxTIFF tiff;
    try {
        tiff.Read(in);
    } catch (const ExceptionDebuggErrorID&) {
        return 0;
    }
    if (!tiff.Is_IFDOK(0))
        return 0;
    const dxTIFF::IFD_struct& ifd = tiff.GetIFD(0);
    if (static_cast<unsigned long long>(ifd.width) * ifd.length * ifd.samples_per_pixel * 2 > (64ull << 20))
        return 0;
    GenericImage image;
    bool whole = false;
    try {
        whole = tiff.load_image(&image, 0);
    } catch (const ExceptionDebuggErrorID&) {
    }
    BitmapFormat f;
    try {
        tiff.begin_rows(0, {}, &f);
    } catch (const ExceptionDebuggErrorID&) {
        return 0;
    }
    // Bands of the file's own height, or of a height the input chooses (across strips and tiles).
    const uint32_t rows = size % 2 ? std::max(1u, tiff.band_rows()) : 1 + data[size / 2] % 8;
    const uint32_t height = static_cast<uint32_t>(f.height);
    const std::size_t stride = static_cast<std::size_t>(f.row_bytes);
    std::vector<unsigned char> bands(f.byte_size());
    dxTIFF::RowScratch scratch;
    bool decoded = true;
    for (uint32_t y0 = 0; y0 < height; y0 += rows) {
        try {
            tiff.load_rows(bands.data() + y0 * stride, stride, y0, std::min(height, y0 + rows), &scratch);
        } catch (const ExceptionDebuggErrorID&) {
            decoded = false;
        }
    }
    tiff.end_rows();
    if (decoded != whole || (whole && (!(image.get_bitmap_format() == f) ||
                                       std::memcmp(bands.data(), image.get_bitmap(), bands.size()) != 0)))
        std::abort();
    return 0;
}
