#include "image/heif/heif.h"

#include "image/whole_stream.h"

#include <libheif/heif.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace vemora {

namespace {

// Bytes enough for the file type box with its brands.
constexpr unsigned kProbeBytes = 64;
// Where an ICC profile names its data colour space (ICC.1 header, bytes 16 to 19).
constexpr std::size_t kIccColourSpaceAt = 16;

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};

bool is_grey_profile(const std::vector<unsigned char>& icc)
{
    return icc.size() >= kIccColourSpaceAt + 4 && std::memcmp(icc.data() + kIccColourSpaceAt, "GRAY", 4) == 0;
}

// ISO/IEC 14496-12 boxes, walked to learn whether the primary image is coded monochrome: libheif
// 1.15 tells a handle's chroma only by decoding it, and decoding a colour image twice would halve
// the speed. Every size is held to the bytes that remain.
struct Box {
    const unsigned char* body = nullptr; // after the header
    std::size_t size = 0;                // of the body
    uint32_t type = 0;
};

uint32_t be32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

constexpr uint32_t fourcc(const char (&c)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(c[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 8 | static_cast<unsigned char>(c[3]);
}

// The boxes of [data, data + size), in order; stops at the first that does not fit.
std::vector<Box> boxes(const unsigned char* data, std::size_t size)
{
    std::vector<Box> out;
    while (size >= 8) {
        uint64_t length = be32(data);
        std::size_t header = 8;
        if (length == 1) {
            if (size < 16)
                break;
            length = static_cast<uint64_t>(be32(data + 8)) << 32 | be32(data + 12);
            header = 16;
        } else if (length == 0) {
            length = size;
        }
        if (length < header || length > size)
            break;
        out.push_back(Box{data + header, static_cast<std::size_t>(length) - header, be32(data + 4)});
        data += length;
        size -= static_cast<std::size_t>(length);
    }
    return out;
}

const Box* find_box(const std::vector<Box>& list, uint32_t type)
{
    for (const Box& b : list)
        if (b.type == type)
            return &b;
    return nullptr;
}

// Whether the primary item's decoder configuration says monochrome: AV1's av1C 'mono_chrome'
// flag (AV1 ISOBMFF binding 2.3), HEVC's hvcC chroma_format_idc 0 (ISO/IEC 14496-15 8.3.3). A
// grid or anything not found is colour.
bool primary_is_monochrome(const std::vector<unsigned char>& file)
{
    const std::vector<Box> top = boxes(file.data(), file.size());
    const Box* meta = find_box(top, fourcc("meta"));
    if (!meta || meta->size < 4)
        return false;
    const std::vector<Box> inside = boxes(meta->body + 4, meta->size - 4); // after version and flags
    const Box* pitm = find_box(inside, fourcc("pitm"));
    const Box* iprp = find_box(inside, fourcc("iprp"));
    if (!pitm || !iprp || pitm->size < 6)
        return false;
    const uint32_t primary = pitm->body[0] == 0 ? (static_cast<uint32_t>(pitm->body[4]) << 8 | pitm->body[5])
                             : pitm->size >= 8 ? be32(pitm->body + 4)
                                               : 0;
    const std::vector<Box> properties = boxes(iprp->body, iprp->size);
    const Box* ipco = find_box(properties, fourcc("ipco"));
    const Box* ipma = find_box(properties, fourcc("ipma"));
    if (!ipco || !ipma || ipma->size < 8)
        return false;
    const std::vector<Box> list = boxes(ipco->body, ipco->size);
    const bool wide_ids = ipma->body[0] >= 1, wide_index = (ipma->body[3] & 1) != 0;
    const unsigned char* p = ipma->body + 8;
    const unsigned char* end = ipma->body + ipma->size;
    for (uint32_t entries = be32(ipma->body + 4); entries > 0; --entries) {
        const std::size_t id_bytes = wide_ids ? 4 : 2;
        if (static_cast<std::size_t>(end - p) < id_bytes + 1)
            return false;
        const uint32_t item = wide_ids ? be32(p) : (static_cast<uint32_t>(p[0]) << 8 | p[1]);
        const unsigned count = p[id_bytes];
        p += id_bytes + 1;
        const std::size_t index_bytes = wide_index ? 2 : 1;
        if (static_cast<std::size_t>(end - p) < count * index_bytes)
            return false;
        for (unsigned a = 0; item == primary && a < count; ++a) {
            const unsigned at = wide_index ? ((p[2 * a] & 0x7f) << 8 | p[2 * a + 1]) : (p[a] & 0x7f);
            if (at == 0 || at > list.size())
                continue; // 0 is no property; indices count from 1
            const Box& b = list[at - 1];
            if (b.type == fourcc("av1C") && b.size >= 3)
                return (b.body[2] & 0x10) != 0;
            if (b.type == fourcc("hvcC") && b.size >= 17)
                return (b.body[16] & 0x03) == 0;
        }
        p += count * index_bytes;
    }
    return false;
}

} // namespace

bool dxHEIF::is_heif(dxStream& stream)
{
    const std::vector<unsigned char> head = stream_head(stream, kProbeBytes);
    if (head.size() < 12)
        return false;
    // A file type box of the general image brand 'mif1' (as libheif's own example writes) is
    // "maybe" to libheif 1.15, and heif-convert reads it: so does this reader.
    const heif_filetype_result kind = heif_check_filetype(head.data(), static_cast<int>(head.size()));
    return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported ||
           kind == heif_filetype_maybe;
}

bool dxHEIF::read_heif(dxStream& stream, const DecodeOptions& options)
{
    image.dispose();
    profile.clear();
    srgb = false;
    nclx_primaries_ = nclx_transfer_ = kNclxUnspecified;
    if (decode_in_memory(stream, &message_, [&](const std::vector<unsigned char>& bytes) { return decode(bytes, options); }))
        return true;
    image.dispose();
    profile.clear();
    return false;
}

bool dxHEIF::decode(const std::vector<unsigned char>& bytes, const DecodeOptions& options)
{
    auto failed = [&](const heif_error& e) {
        if (e.code == heif_error_Ok)
            return false;
        message_ = e.message && *e.message ? e.message : "libheif error";
        // Some of libheif's messages end in a full stop and a line break; the alert adds its own.
        while (!message_.empty() && (std::isspace(static_cast<unsigned char>(message_.back())) || message_.back() == '.'))
            message_.pop_back();
        return true;
    };
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) {
        message_ = "out of memory";
        return false;
    }
    if (failed(heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr)))
        return false;
    heif_image_handle* raw_handle = nullptr;
    if (failed(heif_context_get_primary_image_handle(context.get(), &raw_handle)))
        return false;
    std::unique_ptr<heif_image_handle, HandleFree> handle(raw_handle);

    // The colour: an ICC profile, an nclx description, or nothing (sRGB, as AVIF's defaults say).
    const heif_color_profile_type kind = heif_image_handle_get_color_profile_type(handle.get());
    if (kind == heif_color_profile_type_prof || kind == heif_color_profile_type_rICC) {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle.get());
        profile.resize(size);
        if (size && failed(heif_image_handle_get_raw_color_profile(handle.get(), profile.data())))
            return false;
    } else if (kind == heif_color_profile_type_nclx) {
        // libheif 1.15 hands out the description also when it answers an error (an unknown
        // transfer function, say): it is owned here before the answer is looked at.
        heif_color_profile_nclx* raw_nclx = nullptr;
        const heif_error got = heif_image_handle_get_nclx_color_profile(handle.get(), &raw_nclx);
        std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(raw_nclx);
        if (failed(got) || !nclx)
            return false;
        nclx_primaries_ = nclx->color_primaries;
        nclx_transfer_ = nclx->transfer_characteristics;
        const bool srgb_primaries = nclx_primaries_ == heif_color_primaries_ITU_R_BT_709_5 ||
                                    nclx_primaries_ == heif_color_primaries_unspecified;
        const bool srgb_transfer = nclx_transfer_ == heif_transfer_characteristic_IEC_61966_2_1 ||
                                   nclx_transfer_ == heif_transfer_characteristic_unspecified;
        srgb = srgb_primaries && srgb_transfer;
    } else {
        srgb = true;
    }

    // Grey by a grey ICC profile, or without one by the coding; an RGB profile keeps RGB.
    const bool grey = is_grey_profile(profile) || (profile.empty() && primary_is_monochrome(bytes));
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const bool wide = bits > 8;
    BitmapFormat f;
    f.width = heif_image_handle_get_width(handle.get());
    f.height = heif_image_handle_get_height(handle.get());
    f.color_mode = grey ? BitmapFormat::modeGray : BitmapFormat::modeRGB;
    f.channel_count = grey ? 1 : 3;
    f.channel_offset = 0;
    f.bytes_per_channel = wide ? 2 : 1;
    f.bytes_per_pixel = !grey && !wide && options.rgb8_padded ? 4 : f.channel_count * f.bytes_per_channel;
    f.row_bytes = static_cast<int32_t>(static_cast<int64_t>(f.width) * f.bytes_per_pixel);
    if (f.width <= 0 || f.height <= 0 || bits <= 0 || bits > 16 ||
        static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height) > pixel_limit ||
        static_cast<int64_t>(f.width) * f.bytes_per_pixel > INT32_MAX || f.byte_size() > max_pixel_buffer_bytes()) {
        message_ = "the image size is not supported";
        return false;
    }

    // The image's rows are the rows of libheif's decoded image (it cannot decode into a buffer
    // of ours): 8-bit samples as they come, wider ones scaled where they lie, and padded RGB
    // decoded as RGBA with the fourth byte 255.
    const bool padded = f.bytes_per_pixel == 4;
    const heif_colorspace space = grey ? heif_colorspace_monochrome : heif_colorspace_RGB;
    const heif_chroma chroma = grey     ? heif_chroma_monochrome
                               : wide   ? heif_chroma_interleaved_RRGGBB_LE
                               : padded ? heif_chroma_interleaved_RGBA
                                        : heif_chroma_interleaved_RGB;
    heif_image* raw_image = nullptr;
    if (failed(heif_decode_image(handle.get(), &raw_image, space, chroma, nullptr)))
        return false;
    std::shared_ptr<heif_image> decoded(raw_image, ImageFree());
    const heif_channel channel = grey ? heif_channel_Y : heif_channel_interleaved;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(decoded.get(), channel, &stride);
    const int range = heif_image_get_bits_per_pixel_range(decoded.get(), channel);
    if (!plane || stride < f.row_bytes || heif_image_get_width(decoded.get(), channel) != f.width ||
        heif_image_get_height(decoded.get(), channel) != f.height || range != bits) {
        message_ = "the decoded image does not match its header";
        return false;
    }
    f.row_bytes = stride;

    const std::size_t samples = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.channel_count);
    const uint32_t top = (1u << bits) - 1;
    const bool alpha = padded && heif_image_handle_has_alpha_channel(handle.get());
    for (int32_t y = 0; y < f.height && (wide || alpha); ++y) {
        unsigned char* row = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        if (wide) {
            // Samples of `bits` bits (little-endian in two bytes) to the 16-bit range, rounded, in
            // the host's order.
            for (std::size_t i = 0; i < samples; ++i) {
                const uint32_t v = static_cast<uint32_t>(row[2 * i]) | static_cast<uint32_t>(row[2 * i + 1]) << 8;
                const uint16_t o = static_cast<uint16_t>(((v > top ? top : v) * 65535u + top / 2) / top);
                std::memcpy(row + 2 * i, &o, 2);
            }
        } else {
            for (int32_t x = 0; x < f.width; ++x)
                row[4 * static_cast<std::size_t>(x) + 3] = 255;
        }
    }
    PointerHolder<GenericImage> fresh(new GenericImage);
    fresh->set_bitmap_format(f);
    fresh->set_kept_bitmap(plane, static_cast<unsigned long>(f.byte_size()), decoded);
    image = fresh;
    return true;
}

} // namespace vemora
