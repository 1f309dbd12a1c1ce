#pragma once
// JPEG files decoded by libjpeg (API version 62) into a GenericImage, with the payloads of
// chosen marker segments kept, from which an ICC profile split over APP2 "ICC_PROFILE"
// segments is reassembled. The reader never throws for a bad file: read_jpeg answers false.
#include "foundation/holders.h"
#include "foundation/stream.h"
#include "image/generic_image.h"
#include "image/resolution.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct jpeg_decompress_struct;

namespace vemora {

class dxJPEG {
public:
    struct Chunk {
        uint32_t marker = 0;
        std::vector<unsigned char> data; // the segment payload, without its length field
    };

    using IdMap = std::map<const void*, dxJPEG*>;
    struct ReleaseIdMap {
        static void release(IdMap* map) { delete map; }
    };
    using IdMapHolder = ObjectHolder<IdMap*, ReleaseIdMap>;

    dxJPEG();
    ~dxJPEG();
    dxJPEG(const dxJPEG&) = delete;
    dxJPEG& operator=(const dxJPEG&) = delete;

    // Whether the stream starts with the SOI marker; the position is kept.
    static bool is_jpeg(dxStream& stream);
    // The markers to keep for an embedded profile: APP2.
    static std::vector<uint32_t> get_icc_profile_marker();
    static int32_t get_pixel_color_by_jpeg_color(int jpeg_color_space);

    // Decodes the file the stream has open (false for a buffer) from its first byte, read at
    // offsets of the reader's own (the stream's position is kept), and keeps every segment whose
    // marker is listed. False on any failure. RGB comes out padded to four bytes a pixel when
    // `options` ask for it (libjpeg writes the fourth byte); the threads of `options` are not
    // used (a JPEG scan decodes in order).
    bool read_jpeg(const std::vector<uint32_t>& markers, dxStream& stream, const DecodeOptions& options = {});
    PointerHolder<GenericImage> get_image() const { return image; }
    // Band by band, without the whole image: begin_rows reads the header (keeping the listed
    // segments, as read_jpeg does) and starts the decompressor, giving the format read_jpeg
    // would give; read_rows decodes the next `count` rows, in order only (a JPEG scan decodes
    // from its top), into `dst`, rows `stride` bytes apart; end_rows (or the destructor)
    // releases the decompressor. A failure ends the rows: false, with libjpeg's message.
    bool begin_rows(const std::vector<uint32_t>& markers, const dxStream& stream, const DecodeOptions& options,
                    BitmapFormat* format);
    bool read_rows(unsigned char* dst, std::size_t stride, uint32_t count);
    // The row read_rows decodes next.
    uint32_t next_row() const;
    // The rows libjpeg decodes at once (an MCU row).
    uint32_t band_rows() const;
    void end_rows() noexcept;

    // libjpeg's message of the last read_jpeg: why it failed, or its first warning (corrupt
    // data it decoded anyway); empty when it had none. The reader prints nothing itself.
    const std::string& message() const { return message_; }
    // Appends the reassembled profile; false when the file holds no complete profile. The
    // segments used are removed, so a second call answers false.
    bool get_icc_profile(std::vector<unsigned char>& bytes);
    const std::vector<Chunk>& get_chunks() const { return chunks; }
    // The JFIF segment's density once the header was read; none without one (EXIF's resolution
    // is not read).
    const ImageResolution& resolution() const { return resolution_; }
    void set_resolution(const ImageResolution& r) noexcept { resolution_ = r; }

    // The libjpeg callbacks reach their reader through a process-wide registry keyed by the
    // decompressor.
    void register_id_checker(const jpeg_decompress_struct* cinfo);
    void unregister_id_checker(const jpeg_decompress_struct* cinfo);
    static dxJPEG* get_host(const jpeg_decompress_struct* cinfo);
    static bool has_id_checker() { return singleIdChecker_.get() != nullptr; }

    void add_chuck(Chunk chunk) { chunks.push_back(std::move(chunk)); }

    // Implementation hooks for the decoding frame and the marker processor.
    struct Decoding; // libjpeg's decompressor, error manager and source, plain data
    bool make_image(const BitmapFormat& format) noexcept;
    unsigned char* new_chunk(uint32_t marker, std::size_t length) noexcept;
    bool invert() const { return invert_cmyk; }
    bool pad_rgb() const { return options_.rgb8_padded; }
    unsigned char* image_bitmap() const { return image.isNull() ? nullptr : image->get_bitmap(); }

private:
    PointerHolder<GenericImage> image;
    std::vector<Chunk> chunks;
    IdMapHolder id_map_ref;
    const bool invert_cmyk = true;
    DecodeOptions options_;
    std::string message_;
    ImageResolution resolution_;
    std::vector<uint32_t> markers_; // of the decoder begin_rows started
    Decoding* decoding_ = nullptr;  // while rows are read

    void keep_libjpeg_message() noexcept;

    static IdMapHolder singleIdChecker_;
    static const unsigned char icc_profile_sign_[12];
};

} // namespace vemora
