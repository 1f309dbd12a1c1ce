/*
 * Decodes a JPEG XL file, held whole in memory, into a GenericImage and keeps its ICC profile.
 * read_jxl clears the previous result and passes decode as a callback to decode_in_memory,
 * together with message_. decode drives libjxl's event loop: basic info sets the BitmapFormat and
 * the pixel layout libjxl must write, colour encoding copies the profile, the output-buffer
 * request allocates the image, and the first full frame ends the loop. Each failure sets message_
 * and leaves image and profile empty.
 */
#include "image/jxl/jxl.h"

#include "image/whole_stream.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <cstring>
#include <memory>
#include <utility>

namespace vemora {

namespace {

// Enough for either signature (a codestream's two bytes, a container's twelve-byte box).
constexpr unsigned kProbeBytes = 12;
// Padded 8-bit RGB has four bytes a pixel; libjxl fills the fourth with alpha, which decode later
// overwrites with 255.
constexpr unsigned kPaddedChannels = 4;

// Deleters let unique_ptr free the decoder and the runner on every early return from decode.
struct DecoderFree {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct RunnerFree {
    void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};

} // namespace

bool dxJXL::is_jxl(dxStream& stream)
{
    const std::vector<unsigned char> head = stream_head(stream, kProbeBytes);
    // A bare codestream and a container box both count as JPEG XL; any other answer from
    // JxlSignatureCheck gives false.
    const JxlSignature kind = JxlSignatureCheck(head.data(), head.size());
    return kind == JXL_SIG_CODESTREAM || kind == JXL_SIG_CONTAINER;
}

bool dxJXL::read_jxl(dxStream& stream, const DecodeOptions& options)
{
    // Clearing first means a failure never leaves the previous file's image or profile behind.
    image.dispose();
    profile.clear();
    if (decode_in_memory(stream, &message_, [&](const std::vector<unsigned char>& bytes) { return decode(bytes, options); }))
        return true;
    // decode may have filled the profile before it failed, so both are cleared again.
    image.dispose();
    profile.clear();
    return false;
}

bool dxJXL::decode(const std::vector<unsigned char>& bytes, const DecodeOptions& options)
{
    std::unique_ptr<JxlDecoder, DecoderFree> dec(JxlDecoderCreate(nullptr));
    if (!dec) {
        message_ = "out of memory";
        return false;
    }
    std::unique_ptr<void, RunnerFree> runner;
    // A threads value of 1 decodes without a runner, and 0 asks libjxl for its default worker
    // count. If the runner cannot be created or attached, decoding carries on single-threaded
    // instead of failing.
    if (options.threads != 1) {
        const std::size_t threads =
            options.threads ? options.threads : JxlThreadParallelRunnerDefaultNumWorkerThreads();
        runner.reset(JxlThreadParallelRunnerCreate(nullptr, threads));
        if (runner && JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
            runner.reset();
    }
    if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
        message_ = "the decoder does not start";
        return false;
    }
    // The input is left open although it is whole: libjxl 0.7 has no log hook and prints a note
    // ("./lib/jxl/decode.cc:2143: missing input") when a closed input ends early, where an open
    // one answers JXL_DEC_NEED_MORE_INPUT: the file is cut short. Closing only matters for the
    // metadata box events, which are not subscribed.

    PointerHolder<GenericImage> fresh;
    BitmapFormat f;
    JxlPixelFormat pixels{};
    bool pad = false;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
        if (status == JXL_DEC_ERROR) {
            // A null fresh means the failure came before the output buffer was set, so the image
            // data was never reached.
            message_ = fresh.isNull() ? "the header or the colour description is damaged" : "the image data is damaged";
            return false;
        }
        if (status == JXL_DEC_NEED_MORE_INPUT) {
            message_ = "the file is cut short";
            return false;
        }
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) {
                message_ = "the header is damaged";
                return false;
            }
            const bool grey = info.num_color_channels == 1;
            const bool wide = info.bits_per_sample > 8 || info.exponent_bits_per_sample > 0;
            // Only 8-bit colour is padded; grey and 16-bit or float images ignore rgb8_padded.
            pad = !grey && !wide && options.rgb8_padded;
            // libjxl turns the image upright; orientations 5 to 8 swap its sides.
            if (info.orientation >= JXL_ORIENT_TRANSPOSE)
                std::swap(info.xsize, info.ysize);
            f.width = static_cast<int32_t>(info.xsize);
            f.height = static_cast<int32_t>(info.ysize);
            f.color_mode = grey ? BitmapFormat::modeGray : BitmapFormat::modeRGB;
            f.channel_count = grey ? 1 : 3;
            f.channel_offset = 0;
            f.bytes_per_channel = wide ? 2 : 1;
            f.bytes_per_pixel = pad ? static_cast<int32_t>(kPaddedChannels) : f.channel_count * f.bytes_per_channel;
            // The row size is computed in 64 bits so it can be checked before it is narrowed. For
            // example, 1000 padded pixels give 4000 bytes; a width near INT32_MAX times 4 would be
            // refused here.
            const uint64_t row = static_cast<uint64_t>(info.xsize) * static_cast<uint64_t>(f.bytes_per_pixel);
            if (info.xsize == 0 || info.ysize == 0 || info.xsize > INT32_MAX || info.ysize > INT32_MAX ||
                row > INT32_MAX || static_cast<uint64_t>(info.xsize) * info.ysize > pixel_limit) {
                message_ = "the image size is not supported";
                return false;
            }
            f.row_bytes = static_cast<int32_t>(row);
            if (f.byte_size() > max_pixel_buffer_bytes()) {
                message_ = "the image size is not supported";
                return false;
            }
            // This layout must match f, because the buffer size libjxl asks for is compared with
            // f.byte_size(). With align 0 the rows are tightly packed, so 1000×500 padded needs
            // 2,000,000 bytes.
            pixels.num_channels = pad ? kPaddedChannels : static_cast<uint32_t>(f.channel_count);
            pixels.data_type = wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
            pixels.endianness = JXL_NATIVE_ENDIAN;
            pixels.align = 0;
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            std::size_t size = 0;
            if (JxlDecoderGetICCProfileSize(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) ==
                    JXL_DEC_SUCCESS &&
                size) {
                profile.resize(size);
                if (JxlDecoderGetColorAsICCProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(),
                                                   size) != JXL_DEC_SUCCESS)
                    profile.clear();
            }
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t size = 0;
            // The image exists only once libjxl asks for a buffer, which lets a null fresh after
            // the loop mean that no pixels were decoded.
            fresh.allocate(new GenericImage, true);
            fresh->create_unfilled(f);
            if (JxlDecoderImageOutBufferSize(dec.get(), &pixels, &size) != JXL_DEC_SUCCESS ||
                size != f.byte_size() ||
                JxlDecoderSetImageOutBuffer(dec.get(), &pixels, fresh->get_bitmap(), size) != JXL_DEC_SUCCESS) {
                message_ = "the image does not match its header";
                return false;
            }
        } else if (status == JXL_DEC_FULL_IMAGE) {
            // Only the first frame is decoded; the loop stops at its FULL_IMAGE event.
            break;
        } else if (status == JXL_DEC_SUCCESS) {
            message_ = "the file holds no image";
            return false;
        }
    }
    if (fresh.isNull()) {
        message_ = "the file holds no image";
        return false;
    }
    // The fourth byte is the file's alpha, or 255 without one: alpha is never kept.
    if (pad) {
        unsigned char* p = fresh->get_bitmap();
        // The rows have no gaps, so each pixel's fourth byte lies at offset 3 of consecutive
        // four-byte groups.
        const std::size_t n = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
        for (std::size_t i = 0; i < n; ++i)
            p[i * kPaddedChannels + 3] = 255;
    }
    // The member image is replaced only after a complete decode.
    image = fresh;
    return true;
}

} // namespace vemora
