#pragma once
// The printed size of an image: the pixels per inch its file gives (TIFF XResolution,
// YResolution and ResolutionUnit; a JPEG's JFIF density; a PNG's pHYs chunk), or none.
#include <cstdint>

namespace vemora {

constexpr double kMillimetresPerInch = 25.4;
// What an image without a resolution of its own is printed at.
constexpr double kDefaultPrintPpi = 300;

struct ImageResolution {
    double x_ppi = 0; // 0 when the file gave none
    double y_ppi = 0;
    bool from_file() const { return x_ppi > 0 && y_ppi > 0; }
    // The file's, else kDefaultPrintPpi in both directions.
    ImageResolution or_default() const { return from_file() ? *this : ImageResolution{kDefaultPrintPpi, kDefaultPrintPpi}; }
    bool operator==(const ImageResolution& o) const { return x_ppi == o.x_ppi && y_ppi == o.y_ppi; }
};

// TIFF ResolutionUnit 2 inch (also when the tag is missing, its default), 3 centimetre; 1 (no
// absolute unit) and values that are no positive finite number give none.
ImageResolution tiff_resolution(double x, double y, uint16_t unit);
// JFIF density units 1 dots per inch, 2 dots per centimetre; 0 is an aspect ratio only.
ImageResolution jfif_resolution(unsigned unit, unsigned x, unsigned y);
// PNG pHYs: unit 1 is pixels per metre; 0 is an aspect ratio only.
ImageResolution png_resolution(uint32_t x, uint32_t y, int unit);

} // namespace vemora
