#pragma once
// The images the view benchmarks convert: smooth gradients with hashed noise, so neighbouring
// pixels fall into different interpolation cells as in a photograph, and a large one is made in
// a second. 8-bit RGB (with its filler byte) or 16-bit CMYK.
#include "image/generic_image.h"

#include <algorithm>
#include <cstring>

namespace benchsupport {

inline vemora::GenericImageHolder gradientImage(int32_t w, int32_t h, bool cmyk16)
{
    using vemora::BitmapFormat;
    vemora::GenericImageHolder img(new vemora::GenericImage);
    BitmapFormat f;
    f.width = w, f.height = h;
    f.bytes_per_channel = cmyk16 ? 2 : 1;
    f.channel_count = cmyk16 ? 4 : 3;
    f.bytes_per_pixel = cmyk16 ? 8 : 4;
    f.row_bytes = w * f.bytes_per_pixel;
    f.color_mode = cmyk16 ? BitmapFormat::modeCMYK : BitmapFormat::modeRGB;
    img->create(f);
    for (int32_t y = 0; y < h; ++y) {
        unsigned char* row = img->get_bitmap() + static_cast<size_t>(y) * f.row_bytes;
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u) >> 27; // 0 … 31
            const int base[4] = {x * 255 / w, y * 255 / h, (x + y) * 255 / (w + h), (w - x) * 128 / w};
            for (int k = 0; k < f.channel_count; ++k) {
                const int v = std::clamp(base[k] + int(noise) - 16, 0, 255);
                if (!cmyk16)
                    row[x * 4 + k] = uint8_t(v);
                else {
                    const uint16_t s = uint16_t(v * 257);
                    std::memcpy(row + x * 8 + k * 2, &s, 2);
                }
            }
            if (!cmyk16)
                row[x * 4 + 3] = 255;
        }
    }
    return img;
}

} // namespace benchsupport
