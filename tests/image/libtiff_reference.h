#pragma once
// Test helper: what libtiff decodes from a file, as chunky samples in host order, and the
// mappings the reader adds to them. Tests only: the product links no libtiff.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vgtest {

struct Reference {
    uint32_t width = 0, length = 0;
    uint16_t spp = 0, bits = 0, photometric = 0;
    std::vector<unsigned char> pixels; // chunky, host order
};

// libtiff's own decoding, scanline by scanline, planes interleaved into chunky pixels.
inline bool libtiff_decode(const std::string& path, Reference* r)
{
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return false;
    uint16_t planar = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &r->width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &r->length);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &r->spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &r->bits);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &r->photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    uint16_t compression = 1;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    // YCbCr JPEG data as libjpeg turns it into RGB, which is what the reader gives.
    if (compression == COMPRESSION_JPEG && r->photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const std::size_t bpc = r->bits / 8, bpp = bpc * r->spp, row = bpp * r->width;
    r->pixels.assign(row * r->length, 0);
    bool ok = true;
    if (TIFFIsTiled(t)) {
        // Tile by tile (libtiff reads no scanlines of a tiled file), each sample to its place.
        uint32_t tw = 0, tl = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(t)));
        const bool contig = planar == PLANARCONFIG_CONTIG;
        const std::size_t pixel = contig ? bpp : bpc;
        for (uint16_t p = 0; p < (contig ? 1 : r->spp) && ok; ++p)
            for (uint32_t y0 = 0; y0 < r->length && ok; y0 += tl)
                for (uint32_t x0 = 0; x0 < r->width && ok; x0 += tw) {
                    ok = TIFFReadTile(t, tile.data(), x0, y0, 0, p) >= 0;
                    for (uint32_t y = y0; y < std::min(y0 + tl, r->length); ++y)
                        for (uint32_t x = x0; x < std::min(x0 + tw, r->width); ++x)
                            std::memcpy(r->pixels.data() + y * row + x * bpp + (contig ? 0 : p * bpc),
                                        tile.data() + ((y - y0) * tw + (x - x0)) * pixel, pixel);
                }
        TIFFClose(t);
        return ok;
    }
    std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
    if (planar == PLANARCONFIG_CONTIG) {
        for (uint32_t y = 0; y < r->length && ok; ++y) {
            ok = TIFFReadScanline(t, line.data(), y, 0) >= 0;
            std::memcpy(r->pixels.data() + y * row, line.data(), row);
        }
    } else {
        for (uint16_t p = 0; p < r->spp && ok; ++p)
            for (uint32_t y = 0; y < r->length && ok; ++y) {
                ok = TIFFReadScanline(t, line.data(), y, p) >= 0;
                for (uint32_t x = 0; x < r->width; ++x)
                    std::memcpy(r->pixels.data() + y * row + x * bpp + p * bpc, line.data() + x * bpc, bpc);
            }
    }
    TIFFClose(t);
    return ok;
}

// What the reader adds to libtiff's samples: WhiteIsZero inverted, DotRange scaled.
inline void apply_reader_mappings(Reference* r, const std::vector<uint16_t>& dot)
{
    const bool wide = r->bits == 16;
    const long full = wide ? 65535 : 255;
    const std::size_t n = r->pixels.size() / (wide ? 2 : 1);
    for (std::size_t i = 0; i < n; ++i) {
        long v = wide ? reinterpret_cast<uint16_t*>(r->pixels.data())[i] : r->pixels[i];
        if (r->photometric == PHOTOMETRIC_MINISWHITE)
            v = full - v;
        if (r->photometric == PHOTOMETRIC_SEPARATED && dot.size() == 2 && dot[1] > dot[0])
            v = std::clamp<long>((v - dot[0]) * (full + 1) / (dot[1] - dot[0]), 0, full);
        if (wide)
            reinterpret_cast<uint16_t*>(r->pixels.data())[i] = static_cast<uint16_t>(v);
        else
            r->pixels[i] = static_cast<unsigned char>(v);
    }
}

} // namespace vgtest
