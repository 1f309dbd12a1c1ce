#pragma once
// Test helper: what libtiff decodes from a file, as chunky samples in host order, and the
// mappings the reader adds to them. Tests only: the product links no libtiff.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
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

// libtiff's samples of any kind the reader takes, as the reader gives them: 1, 2 and 4-bit
// integers scaled to 8 bits, wider integers and floating point (clipped to 0..1) to 16 bits, palette
// indices looked up in libtiff's ColorMap as 16-bit RGB (extra samples after the index dropped). `r->bits` and `r->spp` are the decoded
// ones. Scaled 16-bit values are computed in double here; `*tolerance` is the difference in 16-bit
// steps the reader's integer rounding may make (0 where nothing is scaled to 16 bits).
inline bool libtiff_decode_any(const std::string& path, Reference* r, int* tolerance)
{
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return false;
    uint16_t planar = 1, bits = 1, format = SAMPLEFORMAT_UINT, spp = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &r->width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &r->length);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &r->photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    const bool palette = r->photometric == PHOTOMETRIC_PALETTE;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (palette && !TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        TIFFClose(t);
        return false;
    }
    const bool wide = palette || format == SAMPLEFORMAT_IEEEFP || bits > 8;
    *tolerance = !palette && bits != 8 && bits != 16 && wide ? 1 : 0;
    r->bits = wide ? 16 : 8;
    r->spp = palette ? 3 : spp;
    const std::size_t out_bpc = wide ? 2 : 1, out_bpp = out_bpc * r->spp;
    r->pixels.assign(out_bpp * r->width * r->length, 0);
    const bool contig = planar == PLANARCONFIG_CONTIG || spp == 1;
    const std::size_t per_pixel = contig ? spp : 1;
    // Sample i of a stored row (whole-byte samples in host order, as libtiff gives them).
    auto sample = [&](const unsigned char* row, std::size_t i) -> double {
        if (format == SAMPLEFORMAT_IEEEFP) {
            if (bits == 64) {
                double d;
                std::memcpy(&d, row + 8 * i, 8);
                return d;
            }
            if (bits == 32) {
                float f;
                std::memcpy(&f, row + 4 * i, 4);
                return f;
            }
            _Float16 h;
            std::memcpy(&h, row + 2 * i, 2);
            return static_cast<double>(h);
        }
        if (bits % 8 == 0) {
            uint32_t v = 0;
            std::memcpy(&v, row + (bits / 8) * i, bits / 8); // little-endian host
            return v;
        }
        uint32_t v = 0;
        for (std::size_t b = i * bits; b < (i + 1) * bits; ++b)
            v = v << 1 | ((row[b / 8] >> (7 - b % 8)) & 1u);
        return v;
    };
    auto put = [&](uint32_t x, uint32_t y, std::size_t k, double v) {
        unsigned char* p = r->pixels.data() + (static_cast<std::size_t>(y) * r->width + x) * out_bpp;
        if (palette) {
            if (k != 0) // an extra sample after the index is dropped
                return;
            const uint16_t rgb[3] = {red[static_cast<std::size_t>(v)], green[static_cast<std::size_t>(v)],
                                     blue[static_cast<std::size_t>(v)]};
            std::memcpy(p, rgb, 6);
            return;
        }
        const double max = std::ldexp(1.0, bits) - 1;
        if (!wide) {
            p[k] = static_cast<unsigned char>(bits == 8 ? v : v * 255 / max);
            return;
        }
        double scaled = format == SAMPLEFORMAT_IEEEFP ? std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 65535
                                                      : (bits == 16 ? v : v * 65535 / max);
        const uint16_t w = static_cast<uint16_t>(std::lround(scaled));
        std::memcpy(p + 2 * k, &w, 2);
    };
    bool ok = true;
    const uint16_t planes = contig ? 1 : spp;
    if (TIFFIsTiled(t)) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(t)));
        const std::size_t tile_row = static_cast<std::size_t>(TIFFTileRowSize(t));
        for (uint16_t p = 0; p < planes && ok; ++p)
            for (uint32_t y0 = 0; y0 < r->length && ok; y0 += tl)
                for (uint32_t x0 = 0; x0 < r->width && ok; x0 += tw) {
                    ok = TIFFReadTile(t, tile.data(), x0, y0, 0, p) >= 0;
                    for (uint32_t y = y0; y < std::min(y0 + tl, r->length); ++y)
                        for (uint32_t x = x0; x < std::min(x0 + tw, r->width); ++x)
                            for (std::size_t k = 0; k < per_pixel; ++k)
                                put(x, y, contig ? k : p,
                                    sample(tile.data() + (y - y0) * tile_row, (x - x0) * per_pixel + k));
                }
    } else {
        std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
        for (uint16_t p = 0; p < planes && ok; ++p)
            for (uint32_t y = 0; y < r->length && ok; ++y) {
                ok = TIFFReadScanline(t, line.data(), y, p) >= 0;
                for (uint32_t x = 0; x < r->width; ++x)
                    for (std::size_t k = 0; k < per_pixel; ++k)
                        put(x, y, contig ? k : p, sample(line.data(), x * per_pixel + k));
            }
    }
    TIFFClose(t);
    return ok;
}

} // namespace vgtest
