// The layout of an image's pixels in the file (strips or tiles, chunky or planar, rows of
// data units for YCbCr) and the one road that decodes them: rows [y0, y1) into rows of the
// image, for a band of rows or, band after band on several threads, for the whole image.
#include "foundation/thread_pool.h"
#include "image/tiff/codecs.h"
#include "image/tiff/tiff.h"
#include "image/tiff/tiff_detail.h"
#include "image/tiff/tiff_rows.h"

#include <algorithm>
#include <climits>
#include <limits>

namespace vemora {

using nsp_TiffDetail::decode_value;
using nsp_TiffDetail::host_is_little_endian;
using nsp_TiffDetail::Refused;
using nsp_TiffRows::interleave_for;
using nsp_TiffRows::Interleave;
using nsp_TiffRows::row_is_copy;

namespace {

// Bytes a part of the whole image's decoding aims at: its rows stay in cache while they are put
// together, and a thread's buffers stay small beside the image.
constexpr std::size_t kPieceBytes = 256u << 10;

// Runs work(k, scratch) for k = 0 .. count-1 on `threads` threads of the shared pool (the calling
// one among them), each with its own scratch. A part that throws stops the others from taking
// new parts, and Refused is thrown here once every part begun has ended.
template <class Work>
void for_each_part(std::size_t count, unsigned threads, const Work& work)
{
    threads = static_cast<unsigned>(std::min<std::size_t>(
        std::min(thread_count(threads), ThreadPool::shared().workers() + 1), std::max<std::size_t>(count, 1)));
    std::vector<dxTIFF::RowScratch> scratch(threads);
    try {
        parallel_for(count, threads, [&](std::size_t k, unsigned member) { work(k, scratch[member]); });
    } catch (...) {
        throw Refused{};
    }
}

} // namespace

bool dxTIFF::load_image(GenericImage* image, std::size_t index, const DecodeOptions& options)
{
    try {
        load(image, index, options);
    } catch (...) {
        throw ExceptionDebuggErrorID(-1509, "Load image error");
    }
    return true;
}

void dxTIFF::read_at(unsigned char* dst, uint64_t offset, std::size_t n)
{
    // A file cut short since its sizes were checked reads fewer bytes than asked.
    if (n > ULONG_MAX || stream->read_at(offset, dst, static_cast<unsigned long>(n)) != n)
        throw Refused{};
}

void dxTIFF::read_pixels(const IFD_struct& ifd, unsigned char* dst, uint64_t offset, std::size_t n)
{
    read_at(dst, offset, n);
    if (ifd.fill_order == 2 && nsp_TiffCodecs::reverses_fill_order(ifd.compression))
        nsp_TiffCodecs::reverse_bits(dst, n);
}

unsigned char* dxTIFF::pixels_at(const IFD_struct& ifd, uint64_t offset, std::size_t n,
                                 std::vector<unsigned char>* scratch)
{
    scratch->resize(n);
    read_pixels(ifd, scratch->data(), offset, n);
    return scratch->data();
}

dxTIFF::Layout dxTIFF::check_layout(std::size_t index, const DecodeOptions& options)
{
    if (!stream || index >= ifds.size())
        throw Refused{};
    const IFD_struct& ifd = ifds[index];
    const nsp_TiffSamples::Kind kind = ifd.GetSampleKind();
    const int bpc = ifd.GetBytePerChannel();
    // Palette indices become three channels of RGB.
    const int channels = kind.palette ? 3 : ifd.GetChannel();
    const bool planar = ifd.planar_config == 2 && !kind.palette;
    const bool tiled = !ifd.tile_offsets.empty();
    const bool unpack = nsp_TiffSamples::needs_unpack(kind);
    // Only what the data model can lay out (samples of one kind that are decoded, at least the
    // photometric's channels, strips or tiles, a known compression): what unsupported() names,
    // and files whose structure does not hold together.
    if (!unsupported(index).empty() || ifd.status != statusOK ||
        nsp_TiffCodecs::max_expansion(ifd.compression, 1) == 0 || bpc == 0 || ifd.GetChannel() == 0 ||
        ifd.GetChannel() < ifd.GetStandardChannel() || (ifd.planar_config != 1 && ifd.planar_config != 2) ||
        (ifd.strip_offsets.empty() && !tiled) || ifd.width == 0 || ifd.length == 0)
        throw Refused{};
    // The JPEG library decodes 8-bit samples.
    if (ifd.compression == nsp_TiffCodecs::kCompressionJPEG && (bpc != 1 || unpack))
        throw Refused{};
    const uint32_t rows_per_strip = tiled ? 1 : ifd.GetRowCountPerStrip(0);
    if (rows_per_strip == 0)
        throw Refused{};

    // The buffer must fit the format's 32-bit fields and the machine, checked before anything
    // is allocated.
    const uint64_t row_bytes = static_cast<uint64_t>(ifd.width) * static_cast<uint64_t>(channels) * bpc;
    const uint64_t max32 = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (ifd.width > max32 || ifd.length > max32 || row_bytes > max32 ||
        row_bytes * ifd.length > max_image_bytes())
        throw Refused{};
    const uint64_t strips_per_plane = (static_cast<uint64_t>(ifd.length) + rows_per_strip - 1) / rows_per_strip;
    const uint64_t needed = strips_per_plane * (planar ? static_cast<uint64_t>(channels) : 1);
    if (!tiled && ifd.GetStripCount() < needed)
        throw Refused{};

    BitmapFormat stored;
    get_image_format(&stored, index, true);
    const BitmapFormat format = decoded_format(stored, options);
    const uint64_t out_row = static_cast<uint64_t>(ifd.width) * static_cast<uint64_t>(format.bytes_per_pixel);
    if (out_row > max32 || out_row * ifd.length > max_image_bytes())
        throw Refused{};

    Layout layout;
    layout.index = index;
    layout.format = format;
    layout.tiled = tiled;
    layout.step = rows_per_strip;
    layout.strips_per_plane = strips_per_plane;
    layout.needed = needed;
    ScanLineInfo& info = layout.info;
    info.width = ifd.width;
    info.channels = channels;
    info.bytes_per_channel = bpc;
    info.bytes_per_pixel = channels * bpc;
    info.dst_bytes_per_pixel = format.bytes_per_pixel;
    info.row_bytes = static_cast<std::size_t>(row_bytes);
    info.photometric = kind.palette ? 2 : ifd.photometric;
    info.planar = planar;
    get_dot_range_array(&info.dot_ranges, index);
    layout.kind = kind;
    layout.unpack = unpack;
    if (ifd.photometric == 6 && ifd.compression != nsp_TiffCodecs::kCompressionJPEG) {
        // YCbCr data units come out as 8-bit RGB.
        layout.ycbcr = layout.unpack = true;
        nsp_TiffSamples::YCbCr& y = layout.ycbcr_units;
        y.h = ifd.ycbcr_subsampling[0];
        y.v = ifd.ycbcr_subsampling[1];
        if (ifd.ycbcr_coefficients.size() == 3)
            std::copy(ifd.ycbcr_coefficients.begin(), ifd.ycbcr_coefficients.end(), y.luma);
        if (ifd.reference_black_white.size() == 6)
            std::copy(ifd.reference_black_white.begin(), ifd.reference_black_white.end(), y.reference);
        info.photometric = 2;
        // Strips start on a row of data units.
        if (!tiled && rows_per_strip < ifd.length && rows_per_strip % static_cast<uint32_t>(y.v) != 0)
            throw Refused{};
    }
    layout.stored_spp = planar ? 1 : ifd.GetChannel();
    layout.stored_row = nsp_TiffSamples::stored_row_bytes(kind, static_cast<uint64_t>(ifd.width) * layout.stored_spp);
    if (kind.palette) {
        // The ColorMap: 2^bits red values, then green, then blue, 16 bits each.
        const std::size_t entries = std::size_t{3} << kind.bits;
        if (ifd.color_map_count != entries)
            throw Refused{};
        std::vector<unsigned char> raw(2 * entries);
        read_at(raw.data(), ifd.color_map_pos, raw.size());
        layout.palette.resize(entries);
        for (std::size_t k = 0; k < entries; ++k)
            layout.palette[k] = static_cast<uint16_t>(decode_value(raw.data() + 2 * k, 2, byte_order == orderII));
    }

    if (tiled) {
        check_tiles(&layout);
        return layout;
    }
    // Every strip must lie inside the file and be able to hold its rows: an uncompressed
    // strip byte for byte, an LZW strip within what its codes can expand to (at most one
    // 9-bit code per 9 bits, each a string of at most maxEntries - 257 bytes). A small file
    // cannot make the reader allocate a huge image this way.
    const std::size_t src_row = planar ? static_cast<std::size_t>(bpc) * ifd.width : info.row_bytes;
    layout.src_row = src_row;
    layout.band_rows = ifd.compression == nsp_TiffCodecs::kCompressionNone && !layout.ycbcr ? 1 : rows_per_strip;
    const unsigned long long file_size = stream->getSize();
    uint32_t row = 0;
    for (std::size_t s = 0; s < needed; ++s) {
        const uint32_t nrows = std::min(rows_per_strip, ifd.length - row);
        const unsigned long long expected = layout.stored_bytes(nrows, ifd.width);
        const unsigned long long offset = ifd.strip_offsets[s];
        const unsigned long long count = ifd.GetBytePerStrip(s);
        if (offset > file_size || count > file_size - offset)
            throw Refused{};
        if (expected > nsp_TiffCodecs::max_expansion(ifd.compression, count))
            throw Refused{};
        row += nrows;
        if (row >= ifd.length)
            row = 0;
    }
    return layout;
}


const unsigned char* dxTIFF::finish_rows(unsigned char* data, std::size_t rows, uint64_t width, std::size_t stored_row,
                                         const Layout& layout, unsigned char* unpacked,
                                         std::vector<unsigned char>* scratch) const
{
    const IFD_struct& ifd = ifds[layout.index];
    if (layout.ycbcr) {
        nsp_TiffSamples::ycbcr_to_rgb(unpacked, static_cast<std::size_t>(width) * 3, data, rows,
                                      static_cast<std::size_t>(width), layout.ycbcr_units);
        return unpacked;
    }
    const nsp_TiffSamples::Kind& kind = layout.kind;
    const std::size_t length = rows * stored_row;
    const int whole = nsp_TiffSamples::whole_bytes(kind);
    const int spp = layout.stored_spp;
    if (ifd.predictor == nsp_TiffSamples::kPredictorFloat) {
        // The floating-point predictor leaves the bytes in the host's order.
        nsp_TiffSamples::undo_float_predictor(data, rows, static_cast<std::size_t>(width) * spp, whole, spp, scratch);
    } else {
        if (whole > 1 && (byte_order == orderII) != host_is_little_endian())
            nsp_TiffSamples::swap_samples(data, length, whole);
        if (ifd.predictor == nsp_TiffSamples::kPredictorHorizontal) {
            if (whole == 4 || whole == 8)
                nsp_TiffSamples::accumulate_wide(data, rows, stored_row, spp, whole);
            else
                predict_accumulate(data, static_cast<uint32_t>(width), length, whole, spp);
        }
    }
    if (!layout.unpack)
        return data;
    const std::size_t decoded_row = static_cast<std::size_t>(width) * (kind.palette ? 3 : spp) *
                                    static_cast<std::size_t>(layout.info.bytes_per_channel);
    for (std::size_t r = 0; r < rows; ++r)
        nsp_TiffSamples::unpack_row(unpacked + r * decoded_row, data + r * stored_row,
                                    static_cast<std::size_t>(width) * spp, kind, layout.palette, spp);
    return unpacked;
}

void dxTIFF::decode_chunk(unsigned char* dst, std::size_t row_bytes, std::size_t rows, const unsigned char* raw,
                          std::size_t raw_size, const IFD_struct& ifd, const ScanLineInfo& info)
{
    nsp_TiffCodecs::ChunkCoding chunk;
    chunk.compression = ifd.compression;
    // A plane of a planar image is one grey JPEG stream; WebP holds whole pixels only.
    chunk.photometric = info.planar ? 1 : ifd.photometric;
    chunk.components = info.planar ? 1 : info.channels;
    chunk.tables = ifd.jpeg_tables.data();
    chunk.tables_length = ifd.jpeg_tables.size();
    if ((info.planar && ifd.compression == nsp_TiffCodecs::kCompressionWebP) ||
        !nsp_TiffCodecs::decode_chunk(dst, row_bytes, rows, raw, raw_size, chunk))
        throw Refused{};
}

void dxTIFF::check_tiles(Layout* layout)
{
    const IFD_struct& ifd = ifds[layout->index];
    const ScanLineInfo& info = layout->info;
    const uint64_t tw = ifd.tile_width, tl = ifd.tile_length;
    const int planes = info.planar ? info.channels : 1;
    // Bytes of one decoded pixel of one plane, of one stored tile row, of one stored tile.
    const uint64_t pixel = info.planar ? static_cast<uint64_t>(info.bytes_per_channel)
                                       : static_cast<uint64_t>(info.bytes_per_pixel);
    const uint64_t max32 = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (tw == 0 || tl == 0 || tw > max32 || tl > max32)
        throw Refused{};
    if (layout->ycbcr && (tw % static_cast<uint64_t>(layout->ycbcr_units.h) != 0 ||
                          tl % static_cast<uint64_t>(layout->ycbcr_units.v) != 0))
        throw Refused{};
    const uint64_t tile_row = nsp_TiffSamples::stored_row_bytes(layout->kind, tw * layout->stored_spp),
                   tile_bytes = layout->stored_bytes(tl, tw);
    if (tile_row > max32 || tw * pixel > max32 || tile_bytes > max_image_bytes() || tw * pixel * tl > max_image_bytes())
        throw Refused{};
    layout->tile_decoded_row = tw * pixel;
    const uint64_t across = (ifd.width + tw - 1) / tw, down = (ifd.length + tl - 1) / tl;
    const uint64_t needed = across * down * static_cast<uint64_t>(planes);
    if (ifd.tile_offsets.size() < needed || ifd.tile_byte_counts.size() < needed)
        throw Refused{};
    // Every tile lies inside the file and can hold its rows under its compression.
    const unsigned long long file_size = stream->getSize();
    for (uint64_t t = 0; t < needed; ++t) {
        const unsigned long long offset = ifd.tile_offsets[t], count = ifd.tile_byte_counts[t];
        if (offset > file_size || count > file_size - offset ||
            tile_bytes > nsp_TiffCodecs::max_expansion(ifd.compression, count))
            throw Refused{};
    }
    layout->step = layout->band_rows = static_cast<uint32_t>(tl);
    layout->needed = needed;
    layout->tile_row = tile_row;
    layout->tile_bytes = tile_bytes;
    layout->across = across;
    layout->down = down;
}


void dxTIFF::tile_rows_into(unsigned char* dst, std::size_t stride, const Layout& layout, int plane, uint64_t ty,
                            uint32_t r0, uint32_t r1, std::vector<unsigned char>* raw, std::vector<unsigned char>* tile,
                            std::vector<unsigned char>* unpacked, std::vector<unsigned char>* scratch)
{
    const IFD_struct& ifd = ifds[layout.index];
    const ScanLineInfo& info = layout.info;
    const uint64_t tw = ifd.tile_width, tl = ifd.tile_length, tile_row = layout.tile_row, tile_bytes = layout.tile_bytes;
    const uint64_t across = layout.across;
    const bool uncompressed = ifd.compression == nsp_TiffCodecs::kCompressionNone;
    if (!uncompressed)
        tile->resize(static_cast<std::size_t>(tile_bytes));
    // The bytes of a tile that are read: an uncompressed tile's rows, a compressed tile whole.
    auto used = [&](uint64_t t) -> uint64_t { return uncompressed ? tile_bytes : ifd.tile_byte_counts[t]; };
    const uint64_t row_start = (static_cast<uint64_t>(plane) * layout.down + ty) * across;
    for (uint64_t tx = 0; tx < across;) {
        // The tiles of a row of tiles usually follow one another in the file: they are read
        // together, up to about a megabyte.
        const uint64_t t0 = row_start + tx;
        uint64_t run = 1, span = used(t0);
        while (tx + run < across && ifd.tile_offsets[t0 + run] == ifd.tile_offsets[t0 + run - 1] + used(t0 + run - 1) &&
               span + used(t0 + run) <= (1u << 20)) {
            span += used(t0 + run);
            ++run;
        }
        raw->resize(static_cast<std::size_t>(span));
        read_pixels(ifd, raw->data(), ifd.tile_offsets[t0], raw->size());
        for (uint64_t t = t0; t < t0 + run; ++t, ++tx) {
            unsigned char* bytes = raw->data() + (ifd.tile_offsets[t] - ifd.tile_offsets[t0]);
            // An uncompressed tile's rows are taken from where they were read.
            unsigned char* rows_of_tile = uncompressed ? bytes : tile->data();
            if (!uncompressed)
                decode_chunk(tile->data(), static_cast<std::size_t>(layout.ycbcr ? tile_bytes : tile_row),
                             static_cast<std::size_t>(layout.ycbcr ? 1 : tl), bytes,
                             static_cast<std::size_t>(ifd.tile_byte_counts[t]), ifd, info);
            // The predictor runs along each tile row.
            if (layout.unpack)
                unpacked->resize(static_cast<std::size_t>(tl * layout.tile_decoded_row));
            const unsigned char* decoded =
                finish_rows(rows_of_tile, static_cast<std::size_t>(tl), tw, static_cast<std::size_t>(tile_row), layout,
                            layout.unpack ? unpacked->data() : nullptr, scratch);
            const uint64_t decoded_row = layout.tile_decoded_row;
            // The tile's columns inside the image, as a row of their own.
            ScanLineInfo cut = info;
            cut.width = static_cast<uint32_t>(std::min<uint64_t>(tw, ifd.width - tx * tw));
            cut.row_bytes = static_cast<std::size_t>(cut.width) * static_cast<std::size_t>(info.bytes_per_pixel);
            unsigned char* d = dst + tx * tw * static_cast<uint64_t>(layout.format.bytes_per_pixel);
            for (uint32_t r = r0; r < r1; ++r, d += stride)
                convert_row(d, decoded + r * decoded_row, cut, plane);
        }
    }
}

// ---- decoding band by band ----

void dxTIFF::begin_rows(std::size_t index, const DecodeOptions& options, BitmapFormat* format)
{
    try {
        end_rows();
        band = check_layout(index, options);
    } catch (...) {
        end_rows();
        throw ExceptionDebuggErrorID(-1509, "Load image error");
    }
    *format = band.format;
}

void dxTIFF::end_rows()
{
    band = Layout();
}

void dxTIFF::load_rows(unsigned char* dst, std::size_t stride, uint32_t y0, uint32_t y1, RowScratch* scratch)
{
    try {
        if (band.step == 0)
            throw Refused{};
        rows_into(band, dst, stride, y0, y1, scratch);
    } catch (...) {
        throw ExceptionDebuggErrorID(-1509, "Load image error");
    }
}

// ---- the decode road ----

void dxTIFF::load(GenericImage* image, std::size_t index, const DecodeOptions& options)
{
    const Layout layout = check_layout(index, options);
    const uint32_t length = ifds[index].length;
    // Bands of rows decode independently, on several threads, each band's rows put together in
    // one pass while they are in cache: a row of tiles, or whole strips (any rows where every
    // row reads alone) of about kPieceBytes, so that no strip as large as the image is ever held
    // beside it.
    const uint64_t band_bytes = std::max<uint64_t>(
        static_cast<uint64_t>(layout.band_rows) * layout.info.width * static_cast<uint64_t>(layout.info.bytes_per_pixel), 1);
    const uint64_t per_part = layout.tiled ? 1 : std::max<uint64_t>(1, kPieceBytes / band_bytes);
    const uint64_t part_rows = std::min<uint64_t>(per_part * layout.band_rows, length);
    const std::size_t parts = static_cast<std::size_t>((length + part_rows - 1) / part_rows);
    // Every row is written below, so the buffer is not zeroed first.
    image->create_unfilled(layout.format);
    unsigned char* const bitmap = image->get_bitmap();
    const std::size_t image_row = static_cast<std::size_t>(layout.format.row_bytes);
    for_each_part(parts, options.threads, [&](std::size_t k, RowScratch& scratch) {
        const uint32_t y0 = static_cast<uint32_t>(k * part_rows);
        const uint32_t y1 = static_cast<uint32_t>(std::min<uint64_t>(y0 + part_rows, length));
        rows_into(layout, bitmap + y0 * image_row, image_row, y0, y1, &scratch);
    });
}

void dxTIFF::rows_into(const Layout& layout, unsigned char* dst, std::size_t stride, uint32_t y0, uint32_t y1,
                       RowScratch* scratch)
{
    if (y0 > y1 || y1 > ifds[layout.index].length ||
        stride < layout.info.width * static_cast<std::size_t>(layout.info.dst_bytes_per_pixel))
        throw Refused{};
    if (!layout.tiled) {
        strip_rows_into(layout, dst, stride, y0, y1, scratch);
        return;
    }
    const uint32_t tl = layout.step;
    const int planes = layout.info.planar ? layout.info.channels : 1;
    for (uint32_t ty = y0 / tl; y1 > y0 && ty <= (y1 - 1) / tl; ++ty) {
        const uint32_t top = ty * tl;
        const uint32_t r0 = std::max(y0, top) - top, r1 = std::min(y1, top + tl) - top;
        for (int plane = 0; plane < planes; ++plane)
            tile_rows_into(dst + (top + r0 - y0) * stride, stride, layout, plane, ty, r0, r1, &scratch->raw,
                           &scratch->rows, &scratch->unpacked, &scratch->predictor);
    }
}

void dxTIFF::strip_rows_into(const Layout& layout, unsigned char* dst, std::size_t stride, uint32_t y0, uint32_t y1,
                             RowScratch* scratch)
{
    const IFD_struct& ifd = ifds[layout.index];
    const ScanLineInfo& info = layout.info;
    const bool planar = info.planar;
    const int planes = planar ? info.channels : 1;
    const uint32_t rps = layout.step;
    const std::size_t src_row = layout.src_row, stored_row = layout.stored_row;
    const bool uncompressed = ifd.compression == nsp_TiffCodecs::kCompressionNone;
    // Uncompressed rows are read alone, only those wanted; YCbCr strips are read whole, their
    // rows being rows of data units.
    const bool by_rows = uncompressed && !layout.ycbcr;
    // Rows stored as the image holds them are read or decoded straight into `dst`; others
    // through the scratch.
    const bool copy = !planar && !layout.unpack && row_is_copy(info) && stride == src_row;
    const Interleave together = interleave_for(info);
    auto strip_rows = [&](uint64_t s) { return static_cast<uint32_t>(std::min<uint64_t>(rps, ifd.length - s * rps)); };
    // The bytes of a strip that are read: an uncompressed strip's rows, a compressed strip whole.
    auto used = [&](uint64_t s) -> uint64_t {
        return uncompressed ? layout.stored_bytes(strip_rows(s), ifd.width) : ifd.GetBytePerStrip(s);
    };
    const uint64_t last = y1 > y0 ? (y1 - 1) / rps : 0;
    for (uint64_t s = y0 / rps; y1 > y0 && s <= last;) {
        // Chunky strips that follow one another in the file (the usual writers' layout, often a
        // row a strip) are read together, up to a piece's worth, so that a small strip does not
        // cost a read of its own.
        uint64_t e = s + 1, span = used(s);
        while (!planar && e <= last && ifd.strip_offsets[e] == ifd.strip_offsets[e - 1] + used(e - 1) &&
               span + used(e) <= kPieceBytes) {
            span += used(e);
            ++e;
        }
        const uint32_t top = static_cast<uint32_t>(s * rps);
        const uint32_t run_rows = static_cast<uint32_t>(std::min<uint64_t>(e * rps, ifd.length) - top);
        // Rows [a, b) of the run are wanted.
        const uint32_t a = std::max(y0, top) - top, b = std::min(y1, top + run_rows) - top;
        const uint32_t first = by_rows ? a : 0, count = by_rows ? b - a : run_rows;
        const std::size_t bytes = layout.stored_bytes(count, ifd.width);
        unsigned char* const out = dst + (top + a - y0) * stride;
        const bool direct = copy && (by_rows || (a == 0 && b == run_rows));
        if (!direct)
            scratch->rows.resize(bytes * static_cast<std::size_t>(planes));
        const std::size_t decoded = static_cast<std::size_t>(layout.ycbcr ? run_rows : b - a) * src_row;
        if (layout.unpack)
            scratch->unpacked.resize(decoded * static_cast<std::size_t>(planes));
        const unsigned char* stored[4] = {};
        for (int plane = 0; plane < planes; ++plane) {
            const std::size_t strip = s + static_cast<std::size_t>(plane) * layout.strips_per_plane;
            unsigned char* data = direct ? out : scratch->rows.data() + bytes * static_cast<std::size_t>(plane);
            if (uncompressed) {
                read_pixels(ifd, data, ifd.strip_offsets[strip] + layout.stored_bytes(first, ifd.width), bytes);
            } else {
                const std::size_t end = strip + static_cast<std::size_t>(e - s);
                const uint64_t at = ifd.strip_offsets[strip];
                const std::size_t length =
                    static_cast<std::size_t>(ifd.strip_offsets[end - 1] - at + ifd.GetBytePerStrip(end - 1));
                const unsigned char* raw = pixels_at(ifd, at, length, &scratch->raw);
                unsigned char* o = data;
                for (std::size_t j = strip; j < end; ++j) {
                    const uint32_t rows = strip_rows(j - static_cast<std::size_t>(plane) * layout.strips_per_plane);
                    const std::size_t chunk = layout.stored_bytes(rows, ifd.width);
                    decode_chunk(o, layout.ycbcr ? chunk : stored_row, layout.ycbcr ? 1 : rows,
                                 raw + (ifd.strip_offsets[j] - at), static_cast<std::size_t>(ifd.GetBytePerStrip(j)),
                                 ifd, info);
                    o += chunk;
                }
            }
            // Only the wanted rows are put in order.
            unsigned char* unpacked =
                layout.unpack ? scratch->unpacked.data() + decoded * static_cast<std::size_t>(plane) : nullptr;
            const unsigned char* rows =
                layout.ycbcr ? finish_rows(data, run_rows, ifd.width, stored_row, layout, unpacked, &scratch->predictor) +
                                   static_cast<std::size_t>(a) * src_row
                             : finish_rows(data + static_cast<std::size_t>(a - first) * stored_row, b - a, ifd.width,
                                           stored_row, layout, unpacked, &scratch->predictor);
            if (plane < 4)
                stored[plane] = rows;
            if (!direct && !together)
                for (uint32_t r = 0; r < b - a; ++r)
                    convert_row(out + r * stride, rows + r * src_row, info, plane);
        }
        if (together && !direct)
            for (uint32_t r = 0; r < b - a; ++r) {
                const unsigned char* row[4] = {};
                for (int plane = 0; plane < planes && plane < 4; ++plane)
                    row[plane] = stored[plane] + r * src_row;
                together(out + r * stride, row, ifd.width);
            }
        s = e;
    }
}

bool dxTIFF::decode(unsigned char* dst, std::size_t* produced, const unsigned char* src, std::size_t src_length,
                    const IFD_struct& ifd, std::size_t expected)
{
    *produced = 0;
    switch (ifd.compression) {
    case nsp_TiffCodecs::kCompressionLZW:
    case nsp_TiffCodecs::kCompressionDeflate:
    case nsp_TiffCodecs::kCompressionDeflateOld:
    case nsp_TiffCodecs::kCompressionPackBits:
    case nsp_TiffCodecs::kCompressionLZMA:
    case nsp_TiffCodecs::kCompressionZSTD: {
        nsp_TiffCodecs::ChunkCoding chunk;
        chunk.compression = ifd.compression;
        if (!nsp_TiffCodecs::decode_chunk(dst, expected, 1, src, src_length, chunk))
            return false;
        *produced = expected;
        return true;
    }
    default:
        return true;
    }
}

} // namespace vemora
