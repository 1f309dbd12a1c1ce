#pragma once
// Reader of TIFF files (TIFF 6.0) and BigTIFF in strips or tiles: samples of the kinds samples.h
// names, chunky or planar, in either fill order, uncompressed or under the compressions of
// codecs.h (with the horizontal or floating-point predictor), WhiteIsZero, BlackIsZero, Palette,
// RGB, Separated (CMYK, with DotRange), YCbCr and CIELab. Every IFD is parsed; what the reader
// cannot decode is marked per IFD with a status, which callers check before they load pixels.
// Its parts: tiff_directory.cpp (header, IFDs, the tag table of tiff_tags.h), tiff_layout.cpp
// (strips, tiles, planes, bands: the one decode road), tiff_rows.cpp (stored rows into the
// image's rows), samples.cpp (sample formats), codecs.cpp, lzw.cpp and tiff_jpeg.cpp (codecs).
#include "foundation/stream.h"
#include "image/generic_image.h"
#include "image/tiff/samples.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vemora {

class dxTIFF {
public:
    using Byteorder_type = uint16_t;
    enum : Byteorder_type { orderII = 0x4949, orderMM = 0x4D4D };

    // IFD status codes.
    enum : int32_t {
        statusOK = 0,
        statusCompression = 1,
        statusPhotometric = 2,
        statusResolutionUnit = 4,
        statusFieldType = 6,
        statusStripTables = 7,
        statusIOError = 8,
        statusSampleFormat = 9 // signed integer samples or an unknown format
    };

    struct IFD_struct {
        int32_t status = statusOK;
        uint64_t ifd_offset = 0;
        uint64_t entry_count = 0;
        uint64_t entry_pos = 0;
        uint32_t width = 0;
        uint32_t length = 0;
        uint16_t samples_per_pixel = 1; // the TIFF default when the tag is missing
        double x_resolution = 0;
        double y_resolution = 0;
        uint16_t resolution_unit = 0;
        uint16_t photometric = 0;
        uint16_t compression = 0;
        uint16_t planar_config = 1;
        uint16_t color_map_count = 0;
        uint64_t color_map_pos = 0;
        bool has_icc_profile = false;
        uint64_t icc_profile_offset = 0;
        uint16_t predictor = 1;
        // FillOrder (266): 2 stores the bits of every byte from the least significant.
        uint16_t fill_order = 1;
        // SampleFormat (339): 1 unsigned integers; signed and floating-point samples are not
        // decoded.
        uint16_t sample_format = 1;
        // Tiled images (TileWidth, TileLength, TileOffsets, TileByteCounts): tiles across, then
        // down, plane after plane.
        uint32_t tile_width = 0;
        uint32_t tile_length = 0;
        // Offsets and byte counts: 32-bit in TIFF, 64-bit in BigTIFF.
        std::vector<uint64_t> tile_offsets;
        std::vector<uint64_t> tile_byte_counts;
        std::vector<uint64_t> strip_offsets;
        std::vector<uint32_t> rows_per_strip;
        std::vector<uint64_t> strip_byte_counts;
        std::vector<uint16_t> bits_per_sample;
        std::vector<uint16_t> extra_samples;
        std::vector<uint16_t> dot_range;
        std::vector<unsigned char> jpeg_tables;
        // YCbCrSubsampling (530), YCbCrCoefficients (529), ReferenceBlackWhite (532).
        uint16_t ycbcr_subsampling[2] = {2, 2};
        std::vector<double> ycbcr_coefficients;
        std::vector<double> reference_black_white;

        // Channels implied by the photometric value, extra samples left out.
        int GetStandardChannel() const;
        int GetChannel() const { return samples_per_pixel; }
        // Bytes of a decoded sample: 1 for 1 to 8-bit integers, 2 for wider integers, floating
        // point and palette colours; 0 for samples that are not decoded.
        int GetBytePerChannel() const;
        // The stored samples: bit depth, format, palette indices or not.
        nsp_TiffSamples::Kind GetSampleKind() const;
        // Bytes of one decoded chunky row (0 for samples that are not decoded).
        std::size_t GetRowBytes() const;
        std::size_t GetStripCount() const { return strip_offsets.size(); }
        uint64_t GetBytePerStrip(std::size_t i) const;
        uint32_t GetRowCountPerStrip(std::size_t i) const;
    };

    struct DotRange {
        uint16_t low = 0;
        uint16_t high = 0;
        uint16_t span = 0;
    };

    struct ScanLineInfo {
        uint32_t width = 0;
        int channels = 0;
        int bytes_per_channel = 0;
        int bytes_per_pixel = 0; // as stored (all planes)
        int dst_bytes_per_pixel = 0; // in the image: more than stored for padded 8-bit RGB
        std::size_t row_bytes = 0; // as stored (all planes)
        uint16_t photometric = 0;
        bool planar = false;
        std::vector<DotRange> dot_ranges;
    };

    dxTIFF();
    dxTIFF(const dxTIFF&) = delete;
    dxTIFF& operator=(const dxTIFF&) = delete;

    // Whether the stream starts with a TIFF or BigTIFF header; position and byte order are kept.
    static bool IsTIFF(dxStream& stream);
    // Whether it starts with a BigTIFF header (version 43: 64-bit offsets and counts).
    static bool IsBigTIFF(dxStream& stream);
    // The images of a multi-page file (its chain of IFDs); the first is the one decoded.
    std::size_t page_count() const { return ifds.size(); }

    // Parses the header and every IFD. Throws -1503 "Read TIFF error" on any failure (the one
    // error record the reader makes for it).
    bool Read(dxStream& stream);
    bool Is_IFDOK(std::size_t index) const { return ifds[index].status == statusOK; }
    const IFD_struct& GetIFD(std::size_t index) const { return ifds[index]; }
    std::size_t GetIFDCount() const { return ifds.size(); }
    Byteorder_type GetByteOrder() const { return byte_order; }

    // What IFD `index` holds that this reader does not decode, in words for a message
    // ("12-bit samples", "the compression CCITT Group 4", "the photometric interpretation
    // Palette"); empty when it holds nothing unsupported, so that a refusal then means damage.
    std::string unsupported(std::size_t index) const;

    void get_image_format(BitmapFormat* format, std::size_t index, bool with_extra_samples) const;
    void get_dot_range_array(std::vector<DotRange>* ranges, std::size_t index) const;

    // Decodes IFD index into image, strips or tiles on `options.threads` threads. Throws -1509
    // "Load image error" on any failure, also for an IFD this reader cannot decode and for an
    // image larger than the machine can hold.
    bool load_image(GenericImage* image, std::size_t index, const DecodeOptions& options = {});

    // Decoding IFD `index` band by band instead of whole, so that no decoded image is held:
    // begin_rows checks the IFD as load_image does (throwing -1509 alike) and gives the format
    // load_image would give; load_rows then decodes rows [y0, y1) into `dst`, rows `stride`
    // bytes apart, in exactly load_image's layout. Bands of different rows may be decoded on
    // several threads at once, each with its own scratch; a band that starts or ends inside a
    // compressed strip or tile decodes all of it, so bands that start on multiples of
    // band_rows() (1 for uncompressed strips) decode nothing twice. load_rows throws -1509 on any failure (a damaged strip).
    struct RowScratch {
        std::vector<unsigned char> raw, rows, unpacked, predictor;
    };
    void begin_rows(std::size_t index, const DecodeOptions& options, BitmapFormat* format);
    uint32_t band_rows() const { return band.band_rows; }
    void load_rows(unsigned char* dst, std::size_t stride, uint32_t y0, uint32_t y1, RowScratch* scratch);
    void end_rows();

    // Decodes one compressed strip (LZW, Deflate, PackBits, LZMA or Zstandard); any other
    // compression decodes nothing.
    bool decode(unsigned char* dst, std::size_t* produced, const unsigned char* src, std::size_t src_length,
                const IFD_struct& ifd, std::size_t expected);

    static void byteorder_to_host(unsigned char* buffer, std::size_t length, int sample_size, Byteorder_type order);
    // Undoes horizontal differencing over the whole rows of the buffer.
    static void predict_accumulate(unsigned char* buffer, uint32_t width, std::size_t length, int bytes_per_sample,
                                   int samples_per_pixel);

    static void scanlineRGBLAB(unsigned char* dst, const unsigned char* src, const ScanLineInfo& info, int plane);
    static void scanlineCMYK(unsigned char* dst, const unsigned char* src, const ScanLineInfo& info, int plane);
    static void scanlineBnW(unsigned char* dst, const unsigned char* src, const ScanLineInfo& info, int plane,
                            bool invert);

    // The largest pixel buffer load_image allocates: what the machine's memory can hold.
    static std::size_t max_image_bytes();

private:
    void ReadHeader();
    uint64_t ReadIFD(uint64_t offset);
    void AddSupportedPhoto(uint32_t v) { supported_photometrics.push_back(v); }
    void AddSupportedCompression(uint32_t v) { supported_compressions.push_back(v); }
    // What load and load_rows check of an IFD and derive from it before decoding anything.
    struct Layout {
        std::size_t index = 0;
        ScanLineInfo info;
        BitmapFormat format; // as decoded
        bool tiled = false;
        uint32_t step = 0; // rows of a strip, or of a row of tiles
        uint32_t band_rows = 0; // 1 where any row reads alone (uncompressed strips), else step
        uint64_t strips_per_plane = 0, needed = 0;
        std::size_t src_row = 0; // bytes of one decoded row of one plane (strips)
        uint64_t tile_row = 0, tile_bytes = 0, across = 0, down = 0; // tiles, as stored
        // Samples other than 8- and 16-bit integers are unpacked row by row after decompression
        // and prediction: stored rows of `stored_row` bytes (strips; `tile_row` for tiles),
        // `stored_spp` samples a pixel, become decoded rows of `src_row` bytes (strips) or
        // `tile_decoded_row` bytes (tiles).
        nsp_TiffSamples::Kind kind;
        bool unpack = false;
        int stored_spp = 1;
        std::size_t stored_row = 0;
        uint64_t tile_decoded_row = 0;
        std::vector<uint16_t> palette; // ColorMap: red, green, blue, 2^bits entries each
        bool ycbcr = false; // YCbCr data units without JPEG compression, to 8-bit RGB
        nsp_TiffSamples::YCbCr ycbcr_units;
        // Stored bytes of `rows` rows of `width` pixels of one plane (rows of data units for
        // YCbCr, whose unit rows start on multiples of its vertical subsampling).
        std::size_t stored_bytes(uint64_t rows, uint64_t width) const
        {
            return ycbcr ? nsp_TiffSamples::ycbcr_bytes(ycbcr_units, rows, width)
                         : static_cast<std::size_t>(rows) * nsp_TiffSamples::stored_row_bytes(kind, width * stored_spp);
        }
    };
    // Swapping, prediction and unpacking of `rows` stored rows of `width` pixels at `data`:
    // answers where the decoded rows are (`data`, or `unpacked`, room for the decoded rows, when
    // the samples are unpacked).
    const unsigned char* finish_rows(unsigned char* data, std::size_t rows, uint64_t width,
                                     std::size_t stored_row, const Layout& layout, unsigned char* unpacked,
                                     std::vector<unsigned char>* scratch) const;
    Layout check_layout(std::size_t index, const DecodeOptions& options);
    void check_tiles(Layout* layout);
    void load(GenericImage* image, std::size_t index, const DecodeOptions& options);
    // The one decode road: rows [y0, y1) of the image of `layout` into `dst`, rows `stride` bytes
    // apart, for a band of begin_rows and for each part of a whole image alike.
    void rows_into(const Layout& layout, unsigned char* dst, std::size_t stride, uint32_t y0, uint32_t y1,
                   RowScratch* scratch);
    void strip_rows_into(const Layout& layout, unsigned char* dst, std::size_t stride, uint32_t y0, uint32_t y1,
                         RowScratch* scratch);
    // Every tile of row `ty` of tiles of `plane`: its rows [r0, r1) into `dst` (the image row of
    // r0), rows `stride` bytes apart.
    void tile_rows_into(unsigned char* dst, std::size_t stride, const Layout& layout, int plane, uint64_t ty,
                        uint32_t r0, uint32_t r1, std::vector<unsigned char>* raw, std::vector<unsigned char>* tile,
                        std::vector<unsigned char>* unpacked, std::vector<unsigned char>* scratch);
    // Bytes at `offset` of the stream, read at their offset (for a file, on the descriptor the
    // stream opened): several decoding threads read at once without a lock. The file is read
    // rather than mapped: a mapped file cut short by another program while it decodes would end
    // the process with SIGBUS, and copying from a mapping costs its page faults as well.
    void read_at(unsigned char* dst, uint64_t offset, std::size_t n);
    // Stored pixel bytes (a strip's or tile's) of `ifd` as read_at reads them, the bits of each
    // byte put in the usual order where FillOrder 2 reversed them.
    void read_pixels(const IFD_struct& ifd, unsigned char* dst, uint64_t offset, std::size_t n);
    unsigned char* pixels_at(const IFD_struct& ifd, uint64_t offset, std::size_t n,
                             std::vector<unsigned char>* scratch);
    // One compressed strip or tile into `rows` rows of `row_bytes`; throws when it does not
    // decode to them.
    void decode_chunk(unsigned char* dst, std::size_t row_bytes, std::size_t rows, const unsigned char* raw,
                      std::size_t raw_size, const IFD_struct& ifd, const ScanLineInfo& info);
    // One row of samples (one plane's when planar) into the image's row.
    static void convert_row(unsigned char* dst, const unsigned char* src, const ScanLineInfo& info, int plane);

    Layout band; // of begin_rows
    dxStream* stream = nullptr;
    bool used = false;
    uint64_t first_ifd = 0;
    bool big = false; // BigTIFF: 8-byte offsets and counts, 20-byte entries
    Byteorder_type byte_order = orderMM;
    std::vector<IFD_struct> ifds;
    std::vector<uint32_t> supported_photometrics;
    std::vector<uint32_t> supported_compressions;
};

} // namespace vemora
