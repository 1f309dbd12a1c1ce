/* Writes the TIFF files of the image test corpus that the command-line tools cannot make:
 * CIELab, DotRange, WhiteIsZero 16-bit, float samples, odd strip tables, 16-bit planar
 * images, SampleFormat written per sample. Built and run by scripts/make-image-corpus;
 * libtiff does the writing. Usage: tiffgen OUTPUT_FOLDER */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tiffio.h>

/* Image size used by every write; main enlarges it for one file and then restores it. */
static uint32_t W = 23, H = 17;
/* A sample_format argument that writes SampleFormat even for unsigned samples (libtiff then
 * stores one value per sample). */
enum { UINT_WRITTEN = 0x101 };

static uint32_t pattern(uint32_t x, uint32_t y, int k, int bits)
{
    /* Gives each position and sample index its own 16-bit value, e.g. x=2, y=3, k=1 gives
       74+273+53+42 = 442. With bits 8 it is cut to 186 (442 & 0xFF); the float path divides it by
       65535 to stay within 0..1. */
    uint32_t v = (x * 37u + y * 91u + (uint32_t)k * 53u + x * y * 7u) & 0xFFFFu;
    return bits == 8 ? v & 0xFFu : v;
}

static int write_any(const char* dir, const char* name, const char* mode, int planar, int photometric, int spp,
                     int bits, int compression, int predictor, const uint16_t* dot, int dotn, int rows,
                     int sample_format)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    /* The mode picks byte order through libtiff's flags: "wl" little-endian, "wb" big-endian, "w"
       the default. */
    TIFF* t = TIFFOpen(path, mode);
    if (!t)
        return 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)W);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)H);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, (uint16_t)bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, (uint16_t)photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, (uint16_t)(planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION, (uint16_t)compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (uint32_t)rows);
    /* A value of 1 (unsigned) is left out. UINT_WRITTEN still writes 1 (0x101 & 0xFF), because
       0x101 is not 1. */
    if (sample_format != 1)
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, (uint16_t)(sample_format & 0xFF));
    /* Only four-sample RGB gets an unassociated-alpha ExtraSamples entry. */
    if (photometric == PHOTOMETRIC_RGB && spp == 4) {
        uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, (uint16_t)1, &alpha);
    }
    if (predictor != 1)
        TIFFSetField(t, TIFFTAG_PREDICTOR, (uint16_t)predictor);
    /* Separated images are tagged with the CMYK ink set. */
    if (photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(t, TIFFTAG_INKSET, (uint16_t)INKSET_CMYK);
    /* DotRange is written only when exactly two values are given. */
    if (dotn == 2)
        TIFFSetField(t, TIFFTAG_DOTRANGE, dot[0], dot[1]);
    /* Bytes per sample: 1, 2, or 4 for the 32-bit float case. */
    int bps = bits / 8;
    /* Sized for a full chunky row. Planar writes use only the first W entries. */
    unsigned char* row = calloc((size_t)W * spp, (size_t)bps);
    /* Planar files go through every plane in turn, writing all H rows with plane index p. Chunky
       files take one pass with every sample of a pixel interleaved. */
    for (int p = 0; p < (planar ? spp : 1); ++p)
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x)
            for (int k = 0; k < (planar ? 1 : spp); ++k) {
                /* In planar files the plane number plays the role of the sample index, so the
                   values match the chunky layout. */
                uint32_t v = pattern(x, y, planar ? p : k, bits);
                /* Chunky samples sit at x*spp+k, so x=2 with spp=3 and k=1 goes to index 7. */
                size_t i = planar ? (size_t)x : (size_t)x * spp + (size_t)k;
                if (bits == 8)
                    row[i] = (unsigned char)v;
                else if (bits == 16)
                    ((uint16_t*)row)[i] = (uint16_t)v;
                else
                    ((float*)row)[i] = (float)v / 65535.0f;
            }
        /* The last argument names the plane, which libtiff needs for separate planes; for chunky
           files it is 0. */
        if (TIFFWriteScanline(t, row, y, (uint16_t)p) < 0)
            return 1;
    }
    free(row);
    TIFFClose(t);
    return 0;
}

static int write_image(const char* dir, const char* name, int photometric, int spp, int bits, int compression,
                       int predictor, const uint16_t* dot, int dotn, int rows, int sample_format)
{
    /* Always chunky, in the default byte order. */
    return write_any(dir, name, "w", 0, photometric, spp, bits, compression, predictor, dot, dotn, rows,
                     sample_format);
}

int main(int argc, char** argv)
{
    /* Exit code 2 means the output folder argument is missing or extra. */
    if (argc != 2)
        return 2;
    const char* d = argv[1];
    const uint16_t dot8[2] = {0, 200};
    const uint16_t dot16[2] = {1000, 60000};
    /* Every writer returns 0 or 1, so OR-ing the results makes the exit status 1 if any file
       failed. */
    int e = 0;
    e |= write_image(d, "lab8.tif", PHOTOMETRIC_CIELAB, 3, 8, COMPRESSION_NONE, 1, NULL, 0, 5, 1);
    e |= write_image(d, "lab16-lzw.tif", PHOTOMETRIC_CIELAB, 3, 16, COMPRESSION_LZW, 2, NULL, 0, 8, 1);
    e |= write_image(d, "cmyk8-dotrange.tif", PHOTOMETRIC_SEPARATED, 4, 8, COMPRESSION_NONE, 1, dot8, 2, 17, 1);
    e |= write_image(d, "cmyk16-dotrange-lzw.tif", PHOTOMETRIC_SEPARATED, 4, 16, COMPRESSION_LZW, 2, dot16, 2, 4, 1);
    e |= write_image(d, "gray16-miniswhite.tif", PHOTOMETRIC_MINISWHITE, 1, 16, COMPRESSION_LZW, 1, NULL, 0, 6, 1);
    e |= write_image(d, "gray8-miniswhite-lzw-pred.tif", PHOTOMETRIC_MINISWHITE, 1, 8, COMPRESSION_LZW, 2, NULL, 0,
                     3, 1);
    /* Sample format 3 with 32 bits takes write_any's float branch. */
    e |= write_image(d, "refused-float32.tif", PHOTOMETRIC_RGB, 3, 32, COMPRESSION_NONE, 1, NULL, 0, 17, 3);
    e |= write_image(d, "refused-int16-signed.tif", PHOTOMETRIC_MINISBLACK, 1, 16, COMPRESSION_NONE, 1, NULL, 0, 17,
                     2);
    /* Five RGB samples get no ExtraSamples entry from write_any. */
    e |= write_image(d, "rgb8-extra2-lzw.tif", PHOTOMETRIC_RGB, 5, 8, COMPRESSION_LZW, 2, NULL, 0, 7, 1);
    e |= write_any(d, "rgb16-planar-lzw-pred-ii.tif", "wl", 1, PHOTOMETRIC_RGB, 3, 16, COMPRESSION_LZW, 2, NULL, 0,
                   5, 1);
    e |= write_any(d, "cmyk16-planar-mm.tif", "wb", 1, PHOTOMETRIC_SEPARATED, 4, 16, COMPRESSION_NONE, 1, NULL, 0,
                   17, 1);
    /* 16-bit planar layouts beside RGB and CMYK. */
    e |= write_any(d, "rgba16-planar-lzw-mm.tif", "wb", 1, PHOTOMETRIC_RGB, 4, 16, COMPRESSION_LZW, 1, NULL, 0, 6, 1);
    e |= write_any(d, "lab16-planar-ii.tif", "wl", 1, PHOTOMETRIC_CIELAB, 3, 16, COMPRESSION_NONE, 1, NULL, 0, 17, 1);
    e |= write_any(d, "cmyk16-planar-lzw-pred-ii.tif", "wl", 1, PHOTOMETRIC_SEPARATED, 4, 16, COMPRESSION_LZW, 2, NULL,
                   0, 4, 1);
    /* SampleFormat with its per-sample values stored outside the directory entry. */
    e |= write_any(d, "fault-sampleformat-per-sample-rgb8.tif", "wb", 0, PHOTOMETRIC_RGB, 3, 8, COMPRESSION_NONE, 1,
                   NULL, 0, 17, UINT_WRITTEN);
    e |= write_any(d, "fault-sampleformat-per-sample-cmyk16-planar-lzw.tif", "wb", 1, PHOTOMETRIC_SEPARATED, 4, 16,
                   COMPRESSION_LZW, 2, NULL, 0, 5, UINT_WRITTEN);
    /* Signed samples whose format values lie past 64 KiB in a big-endian file: the upper half
     * of their offset reads as 1 (unsigned) when the entry is taken for an inline value. */
    W = 200, H = 120;
    /* At 200×120 with three 8-bit samples the strip holds 72000 bytes, more than 65536. Rows per
       strip equal H, so it is a single strip. */
    e |= write_any(d, "fault-sampleformat-int8-misread.tif", "wb", 0, PHOTOMETRIC_RGB, 3, 8, COMPRESSION_NONE, 1,
                   NULL, 0, 120, SAMPLEFORMAT_INT);
    /* Restores the default size for any write after this one. */
    W = 23, H = 17;
    return e;
}
