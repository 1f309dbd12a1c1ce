#pragma once
// Synthetic images of the view tests.
#include "image/generic_image.h"

#include <algorithm>
#include <cstdint>

namespace vgtest {

// 8-bit RGB in four bytes a pixel, every pixel different from its neighbours, so a pixel shown
// in the wrong place is seen.
inline vemora::GenericImageHolder rgbImage(int32_t w, int32_t h)
{
    using namespace vemora;
    GenericImageHolder img(new GenericImage);
    BitmapFormat f;
    f.width = w, f.height = h, f.row_bytes = 4 * w;
    f.color_mode = BitmapFormat::modeRGB, f.channel_count = 3, f.bytes_per_channel = 1, f.bytes_per_pixel = 4;
    img->create(f);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            unsigned char* p = img->get_bitmap() + y * f.row_bytes + x * 4;
            const uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
            p[0] = uint8_t(x * 255 / std::max(1, w - 1));
            p[1] = uint8_t(y * 255 / std::max(1, h - 1));
            p[2] = uint8_t(v >> 13);
            p[3] = 255;
        }
    return img;
}

} // namespace vgtest
