/*
 * Writes a small LZW-compressed TIFF with libtiff, one scanline at a time, from a flat vector of
 * 8- or 16-bit samples. Separated (CMYK) images also get the CMYK ink set. The ASSERT macros
 * return from the helper as soon as an open or a write fails.
 */
#pragma once
// Small TIFF files written with libtiff, for tests that need exact pixel values in a file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace vgtest {

// A contiguous TIFF written with libtiff: `samples` holds width × height × channels values.
inline void writeTiff(const std::filesystem::path& path, uint32_t width, uint32_t height, uint16_t photometric,
                      uint16_t channels, uint16_t bits, const std::vector<uint16_t>& samples)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<uint16_t>(COMPRESSION_LZW));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(16));
    if (photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(t, TIFFTAG_INKSET, static_cast<uint16_t>(INKSET_CMYK));
    // These are samples per row, not bytes; for example, width 3 with 4 channels gives 12 samples,
    // which is 12 bytes at 8 bits or 24 bytes at 16.
    const std::size_t n = static_cast<std::size_t>(width) * channels;
    std::vector<unsigned char> row(n * bits / 8);
    for (uint32_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < n; ++i) {
            const uint16_t v = samples[y * n + i];
            // Any depth other than 8 is written as two bytes per sample, in the machine's byte
            // order.
            if (bits == 8)
                row[i] = static_cast<unsigned char>(v);
            else
                std::memcpy(row.data() + 2 * i, &v, 2);
        }
        // TIFFWriteScanline returns -1 when the write fails.
        ASSERT_GE(TIFFWriteScanline(t, row.data(), y, 0), 0);
    }
    TIFFClose(t);
}

} // namespace vgtest
