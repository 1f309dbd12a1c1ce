#pragma once
// The raster type the toolkit's pictures and cursors are made of is the system's generic image,
// so the view engine's page images reach the platform drawing as they are.
#include "image/generic_image.h"

namespace vemora::nsp_Carbon {

using ToolkitImage = GenericImage;
using ToolkitImageFormat = BitmapFormat;
using ToolkitImageHolder = GenericImageHolder;

} // namespace vemora::nsp_Carbon
