/*
 * Reads a picture file into a toolkit image. A reader installed with set_picture_file_reader takes
 * every request; while none is set, or after a null one, the TIFF reader below does.
 */
#include "toolkit/picture_file.h"

#include "image/tiff/tiff.h"

namespace vemora::nsp_Carbon {

namespace {
PictureFileReader g_reader = nullptr;
}

void set_picture_file_reader(PictureFileReader reader)
{
    g_reader = reader;
}

// The system's own TIFF reader: the first IFD, 8-bit samples only.
bool read_tiff_picture(const FSRef& file, ToolkitImageHolder& out)
{
    try {
        dxStream stream(dxStream::sourceFile);
        if (!stream.doOpen(file, dxStream::readPermission))
            return false;
        dxTIFF tiff;
        if (!tiff.Read(stream) || tiff.GetIFDCount() == 0 || !tiff.Is_IFDOK(0))
            return false;
        ToolkitImageHolder image(new ToolkitImage());
        if (!tiff.load_image(image.get(), 0))
            return false;
        if (image->get_bitmap_format().bytes_per_channel != 1 || !image->get_bitmap())
            return false;
        // out changes only on success; every failure, thrown or returned, leaves it as it was.
        out = image;
        return true;
    } catch (...) {
        return false;
    }
}

bool read_picture_file(const FSRef& file, ToolkitImageHolder& out)
{
    return g_reader ? g_reader(file, out) : read_tiff_picture(file, out);
}

} // namespace vemora::nsp_Carbon
