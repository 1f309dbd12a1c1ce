/*
 * Maps TIFF compression codes and photometric interpretation values to readable names through two
 * stateless switches. Any value not listed falls back to "number " followed by its decimal value,
 * so every int gets some string.
 */
#include "image/tiff/tiff_names.h"

namespace vemora::nsp_TiffNames {

std::string compression(int code)
{
    switch (code) {
    case 1: return "no compression";
    case 2: return "CCITT modified Huffman RLE";
    case 3: return "CCITT Group 3";
    case 4: return "CCITT Group 4";
    case 5: return "LZW";
    case 6: return "old-style JPEG";
    case 7: return "JPEG";
    // Two codes fall through to one name, so a message reads the same for either one.
    case 8:
    case 32946: return "Deflate";
    case 32766: return "NeXT 2-bit RLE";
    case 32771: return "CCITT RLE (word-aligned)";
    case 32773: return "PackBits";
    case 32809: return "ThunderScan RLE";
    case 32895: return "IT8 CT padding";
    case 32908:
    case 32909: return "Pixar";
    case 34661: return "JBIG";
    case 34676: return "SGILog";
    case 34677: return "SGILog24";
    case 34712: return "JPEG 2000";
    case 34887: return "LERC";
    case 34925: return "LZMA";
    case 50000: return "ZSTD";
    case 50001: return "WebP";
    case 50002: return "JPEG XL";
    // std::to_string keeps the sign, so a negative code such as -3 gives "number -3".
    default: return "number " + std::to_string(code);
    }
}

std::string photometric(int value)
{
    switch (value) {
    case 0: return "WhiteIsZero";
    case 1: return "BlackIsZero";
    case 2: return "RGB";
    case 3: return "Palette";
    case 4: return "TransparencyMask";
    case 5: return "Separated";
    // No case 7 here, so the value 7 gets the default "number 7".
    case 6: return "YCbCr";
    case 8: return "CIELab";
    case 9: return "ICCLab";
    case 10: return "ITULab";
    case 32803: return "CFA";
    case 32844: return "LogL";
    case 32845: return "LogLuv";
    case 34892: return "LinearRaw";
    default: return "number " + std::to_string(value);
    }
}

} // namespace vemora::nsp_TiffNames
