/*
 * Opens a TIFF file with libtiff, accepts only 8-bit chunky images with three or four samples per
 * pixel and sides below 4096, and copies each scanline into a newly made toolkit image. The image
 * goes to the holder only when every row was read; otherwise it is deleted and false is returned.
 */
#pragma once
// Test-side picture decoder on libtiff (the reference reader): 8-bit chunky RGB and RGBA
// files into toolkit images, as the interface pictures are written.
#include "toolkit/picture_file.h"

#include <tiffio.h>

namespace vgtest {

inline bool readTiffPicture(const vemora::FSRef& file, vemora::nsp_Carbon::ToolkitImageHolder& out)
{
    TIFF* t = TIFFOpen(file.path.c_str(), "r");
    if (!t)
        return false;
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bps = 0, planar = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    // Width and height stay 0 when their tags are absent, which fails here; planar configuration
    // defaults to chunky (1) through TIFFGetFieldDefaulted.
    bool ok = w && h && w < 4096 && h < 4096 && bps == 8 && (spp == 3 || spp == 4) && planar == 1;
    auto* image = new vemora::nsp_Carbon::ToolkitImage();
    if (ok) {
        vemora::nsp_Carbon::ToolkitImageFormat f;
        f.width = int32_t(w);
        f.height = int32_t(h);
        f.color_mode = vemora::nsp_Carbon::ToolkitImageFormat::modeRGB;
        f.channel_count = spp;
        f.bytes_per_channel = 1;
        f.bytes_per_pixel = spp;
        // For example 40 pixels of 3 samples give rows of 120 bytes.
        f.row_bytes = int32_t(w * spp);
        image->create(f);
        for (uint32_t y = 0; ok && y < h; ++y)
            ok = TIFFReadScanline(t, image->get_bitmap() + size_t(y) * f.row_bytes, y, 0) == 1;
    }
    TIFFClose(t);
    if (!ok) {
        delete image;
        return false;
    }
    out = vemora::nsp_Carbon::ToolkitImageHolder(image);
    return true;
}

} // namespace vgtest
