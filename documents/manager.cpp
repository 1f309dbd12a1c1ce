#include "documents/manager.h"

#include "shell/alert.h"
#include "shell/preferences.h"
#include "shell/string_table.h"
#include "shell/profile_catalogue.h"
#include "engine/color_space.h"
#include "foundation/carbon_file.h"
#include "foundation/stream.h"
#include "icc/made_profile.h"
#include "icc/profile.h"
#include "image/heif/heif.h"
#include "image/jpeg/jpeg.h"
#include "image/jxl/jxl.h"
#include "image/png/png.h"
#include "image/pixel_ops.h"
#include "image/tiff/tiff.h"
#include "image/webp/webp.h"
#include "foundation/thread_pool.h"
#include "render/image_arrival.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemora::cms::vemICC::nsp_VCE;

namespace {

enum AlertId : long {
    alertNotAnImage = 3000,
    alertCannotOpen = 3002,
    alertBadDirectory = 3003,
    alertCannotDecode = 3004,
    alertUnsupportedMode = 3006,
    alertNoSuchFile = 3040,
    alertEmptyFile = 3041,
    alertNotSupported = 3019, // ^0: what the file holds that is not read
    alertJpegFailed = 3020,   // ^0: libjpeg's message
    alertPngFailed = 3021,    // ^0: libpng's message
    alertWebPFailed = 3022,   // ^0: libwebp's status in words
    alertHeifFailed = 3023,   // ^0: libheif's message
    alertJxlFailed = 3024,    // ^0: what libjxl failed at
};

// Alert `id` with "^0" in its text replaced by `detail`.
void alertWith(long id, const std::string& detail)
{
    alert(id, detail);
}
enum StringId : long { kCompositorConvertsText = 2240 };

// The pack of a parsed profile; false when the engine cannot convert with it (a named-colour
// or device-link profile, say), since a chain node without a profile converts nothing.
bool makePack(ProfilePack* pack, const ICCProfile& profile, dxStream& stream, long base, unsigned short lang)
{
    PointerHolder<BaseProfile> engine = getProcessProfile(profile);
    if (engine.isNull())
        return false;
    std::vector<ICCProfileDescriptionPack> descriptions;
    UniString description;
    try {
        if (getProfileDescription(&descriptions, stream, base))
            trait_profile_name_by_language(&description, descriptions, lang);
    } catch (...) {
        // A description that does not read is no description: the caller names the profile.
        description = UniString();
    }
    pack->description = description;
    pack->profile = engine;
    pack->profile_class = profile.header.getProfileClass();
    pack->default_intent = profile.header.getDefaultIntent();
    return true;
}

// The pack of the profile that starts `offset` bytes into the stream; parse errors throw.
bool readPack(ProfilePack* pack, dxStream& s, uint64_t offset, unsigned short lang)
{
    ICCProfile profile(static_cast<long>(offset));
    profile.read(s);
    return makePack(pack, profile, s, static_cast<long>(offset), lang);
}

// How both readers decode for a document: RGB with three 1-byte channels comes out with a
// fourth byte of 255, the layout the display converts fastest, made while decoding (no widened
// second copy).
DecodeOptions decodeOptions(unsigned threads)
{
    DecodeOptions o;
    o.rgb8_padded = true;
    o.threads = threads;
    return o;
}

// The default source profile of a chain mode: the store's, or the bundle's generic one when no
// store is open (tools).
bool defaultProfile(ColorMode mode, FileLocation* out)
{
    if (const VG_Preference* preference = get_preference()) {
        *out = mode == colorModeRGB    ? preference->get_default_rgb_profile()
               : mode == colorModeCMYK ? preference->get_default_cmyk_profile()
                                       : preference->get_default_gray_profile();
        return true;
    }
    return mode == colorModeRGB    ? get_generic_rgb_profile(out)
           : mode == colorModeCMYK ? get_generic_cmyk_profile(out)
                                   : get_generic_gray_profile(out);
}

} // namespace

VG_Manager::VG_Manager() : lang(nsp_GMSI::gmsi_GetCurrentLanguageCodeLetter2()) {}

VG_Manager::~VG_Manager()
{
    for (Decoder& d : decoders)
        d.arrival->cancel();
    for (Decoder& d : decoders)
        d.thread.join();
}

namespace {

// What the window is told when a background decode stops early.
constexpr const char* kDoesNotDecode = "the image does not decode";
constexpr const char* kCancelled = "the decode was cancelled";

// The bands a background decode publishes: about this many bytes of the file's rows, started on
// the reader's band boundaries, small enough that the first arrives at once.
constexpr std::size_t kArrivalBandBytes = 256u << 10;

// The rows of `rows` decoded into `image` band by band, from the top, saying after each band
// which rows are there; stops at the first band that does not decode (the rows above it stay)
// or at a cancel. A TIFF decodes `threads` bands at once on the shared pool; a JPEG or PNG one
// after the other on this thread.
void decodeArriving(ImageRows& rows, GenericImage& image, ImageArrival& arrival, unsigned threads)
{
    try {
        const BitmapFormat& f = rows.stored_format();
        const std::size_t rowBytes = static_cast<std::size_t>(f.row_bytes);
        const int32_t step = std::max(1, rows.band_rows());
        const int32_t band =
            step * static_cast<int32_t>(std::max<std::size_t>(1, kArrivalBandBytes / std::max<std::size_t>(1, rowBytes * step)));
        const unsigned members = rows.sequential() ? 1 : thread_count(threads);
        std::vector<ImageRows::Buffers> buffers(members);
        unsigned char* pixels = image.get_bitmap();
        for (int32_t top = 0; top < f.height;) {
            if (arrival.cancelled()) {
                arrival.fail(kCancelled);
                return;
            }
            const int32_t end = static_cast<int32_t>(std::min<int64_t>(f.height, top + int64_t(band) * members));
            const std::size_t count = static_cast<std::size_t>((end - top + band - 1) / band);
            std::atomic<int32_t> failedAt{end}; // the top of the first band that failed
            parallel_for(count, members, [&](std::size_t i, unsigned member) {
                const int32_t y0 = top + static_cast<int32_t>(i) * band, y1 = std::min(end, y0 + band);
                if (!rows.decode_rows(pixels + static_cast<std::size_t>(y0) * rowBytes, y0, y1, &buffers[member])) {
                    int32_t seen = failedAt.load();
                    while (y0 < seen && !failedAt.compare_exchange_weak(seen, y0)) {
                    }
                }
            });
            arrival.publish_rows(failedAt.load());
            if (failedAt.load() < end) {
                const dxJPEG* jpeg = rows.jpeg();
                const dxPNG* png = rows.png();
                const std::string said = jpeg ? jpeg->message() : png ? png->message() : std::string();
                arrival.fail(said.empty() ? kDoesNotDecode : said);
                return;
            }
            top = end;
        }
        arrival.finish();
    } catch (...) {
        arrival.fail(kDoesNotDecode);
    }
}

} // namespace

long VG_Manager::take_rows(const std::shared_ptr<ImageRows>& rows, ImagePack* pack)
{
    BitmapFormat prepared;
    if (!prepared_format(&prepared, rows->stored_format()))
        return alertUnsupportedMode;
    PointerHolder<GenericImage> image;
    image.allocate(new GenericImage, true);
    if (background) {
        // The whole image's memory, taken from the system as the rows are written; the rows are
        // prepared where they are decoded, so both formats lay them out alike.
        if (prepared.row_bytes != rows->stored_format().row_bytes)
            return alertUnsupportedMode;
        if (prepared.byte_size() > max_pixel_buffer_bytes())
            return alertCannotDecode;
        image->create_unfilled(prepared);
        pack->arrival = std::make_shared<ImageArrival>(prepared.height);
    } else {
        image->set_bitmap_format(prepared);
        pack->rows = rows;
    }
    pack->image = image;
    return 0;
}

void VG_Manager::start_rows(const std::shared_ptr<ImageRows>& rows, const ImagePack& pack)
{
    if (!rows || !pack.arrival)
        return;
    // Decoders that have ended are joined first, so that their threads do not pile up.
    for (auto d = decoders.begin(); d != decoders.end();) {
        if (d->arrival->ended()) {
            d->thread.join();
            d = decoders.erase(d);
        } else {
            ++d;
        }
    }
    // One long task on a thread of its own: the shared pool's workers stay free for the view
    // (a TIFF's bands borrow them a group at a time).
    Decoder d;
    d.arrival = pack.arrival;
    d.thread = std::thread([rows, image = pack.image, arrival = pack.arrival, threads = decode_threads] {
        decodeArriving(*rows, *image, *arrival, threads);
    });
    decoders.push_back(std::move(d));
}

int VG_Manager::get_support_image_type(const FileLocation& file)
{
    try {
        dxStream s(dxStream::sourceFile);
        if (!s.open(file, dxStream::readPermission, false))
            return 0;
        return get_support_image_type(s);
    } catch (...) {
    }
    return 0;
}

int VG_Manager::get_support_image_type(dxStream& s)
{
    try {
        if (dxTIFF::IsTIFF(s))
            return 1;
        if (dxJPEG::is_jpeg(s))
            return 2;
        if (dxPNG::is_png(s))
            return 3;
        if (dxWebP::is_webp(s))
            return 4;
        if (dxHEIF::is_heif(s))
            return 5;
        if (dxJXL::is_jxl(s))
            return 6;
    } catch (...) {
    }
    return 0;
}

namespace {

// The embedded profile of a JPEG or PNG from its bytes. A damaged profile leaves the image
// without one, as for TIFF: it opens with the default profile of its colour mode.
void embedProfile(ImagePack* pack, const std::vector<unsigned char>& bytes, unsigned short lang)
{
    try {
        dxStream ms = ICCProfile::get_data_stream(bytes.data(), static_cast<unsigned long>(bytes.size()));
        ICCProfile profile;
        profile.read(ms);
        pack->has_embed = makePack(&pack->embed_profile, profile, ms, 0, lang);
        if (pack->has_embed)
            pack->embed_profile.embedded_bytes = std::make_shared<const std::vector<unsigned char>>(bytes);
    } catch (...) {
        pack->has_embed = false;
    }
    if (!pack->has_embed)
        pack->embed_profile = ProfilePack();
}

// A PNG's gAMA and cHRM made into a profile, as browsers take them: without gAMA the sRGB curve,
// without cHRM the sRGB primaries and white. Empty without either chunk, or with an sRGB chunk.
std::vector<unsigned char> pngChunkProfile(const dxPNG& png, bool grey)
{
    const double* c = png.chromaticities();
    if (png.is_srgb() || (png.file_gamma() <= 0 && !c))
        return {};
    cms::RgbDescription d = cms::srgb_description();
    if (c) {
        d.white = {c[0], c[1]};
        d.red = {c[2], c[3]};
        d.green = {c[4], c[5]};
        d.blue = {c[6], c[7]};
    }
    char name[64] = "PNG sRGB curve";
    if (png.file_gamma() > 0) {
        d.transfer = cms::Transfer::gamma;
        d.gamma = 1 / png.file_gamma();
        std::snprintf(name, sizeof name, "PNG gamma %.2f", d.gamma);
    }
    const std::string description = std::string(name) + (c ? " and chromaticities" : "");
    return grey ? cms::make_gray_profile(d.white, d.transfer, d.gamma, description) : cms::make_rgb_profile(d, description);
}

// What the readers that decode a whole file share once they ran: their failure with its alert
// (`failed_alert` when the reader has a message), the image made ready for the chain, the type
// code and the embedded ICC profile.
template <class Reader>
long takeDecoded(const Reader& reader, bool decoded, long failed_alert, int type, ImagePack* pack,
                 std::string* detail, unsigned short lang)
{
    if (!decoded || reader.get_image().isNull()) {
        *detail = reader.message();
        return detail->empty() ? alertCannotDecode : failed_alert;
    }
    PointerHolder<GenericImage> image = reader.get_image();
    if (!prepare_image(image.get(), false))
        return alertUnsupportedMode;
    pack->image = image;
    pack->type = type;
    if (!reader.icc_profile().empty())
        embedProfile(pack, reader.icc_profile(), lang);
    return 0;
}

// What the readers share: the catch-all and the alert of each failure. `decode` fills the pack
// from the file open on `s` and answers 0, or the alert id of what failed.
template <class Decode>
VG_Manager::ImageMap::iterator openWith(VG_Manager::ImageMap& images, const FileLocation& file, dxStream& s,
                                        Decode decode)
{
    try {
        ImagePack pack;
        std::string detail; // what the alert's ^0 names
        if (const long failure = decode(s, &pack, &detail)) {
            if (detail.empty())
                alert(failure);
            else
                alertWith(failure, detail);
            return images.end();
        }
        auto inserted = images.insert(std::make_pair(file, pack));
        return inserted.second ? inserted.first : images.end();
    } catch (...) {
        alert(alertCannotDecode);
        return images.end();
    }
}

// `open` on the file opened for reading, or the end iterator after an alert.
template <class Open>
VG_Manager::ImageMap::iterator openingFile(VG_Manager::ImageMap& images, const FileLocation& file, Open open)
{
    dxStream s(dxStream::sourceFile);
    bool opened = false;
    try {
        opened = s.open(file, dxStream::readPermission, false);
    } catch (...) {
    }
    if (!opened) {
        alert(alertCannotOpen);
        return images.end();
    }
    return open(s);
}

} // namespace

void VG_Manager::alert_cannot_decode()
{
    alert(alertCannotDecode);
}

VG_Manager::ImageMap::iterator VG_Manager::open_tiff_image(const FileLocation& file)
{
    return openingFile(images, file, [&](dxStream& s) { return open_tiff_image(file, s); });
}

VG_Manager::ImageMap::iterator VG_Manager::open_jpeg_image(const FileLocation& file)
{
    return openingFile(images, file, [&](dxStream& s) { return open_jpeg_image(file, s); });
}

VG_Manager::ImageMap::iterator VG_Manager::open_png_image(const FileLocation& file)
{
    return openingFile(images, file, [&](dxStream& s) { return open_png_image(file, s); });
}

VG_Manager::ImageMap::iterator VG_Manager::open_tiff_image(const FileLocation& file, dxStream& opened)
{
    return openWith(images, file, opened, [&](dxStream& s, ImagePack* pack, std::string* detail) -> long {
        // Read band by band, the file is parsed by the reader that later decodes the bands, on
        // the same open file.
        std::shared_ptr<ImageRows> rows = reads_rows() ? std::make_shared<ImageRows>(s) : nullptr;
        dxTIFF own;
        if (!rows)
            own.Read(s);
        dxTIFF& tiff = rows ? *rows->tiff() : own;
        if (tiff.GetIFDCount() == 0)
            return alertBadDirectory;
        *detail = tiff.unsupported(0);
        if (!detail->empty())
            return alertNotSupported;
        if (!tiff.Is_IFDOK(0))
            return alertBadDirectory;
        if (rows && rows->begin(decodeOptions(decode_threads))) {
            if (const long failure = take_rows(rows, pack))
                return failure;
        } else {
            PointerHolder<GenericImage> image;
            image.allocate(new GenericImage, true);
            if (!tiff.load_image(image.get(), 0, decodeOptions(decode_threads)))
                return alertCannotDecode;
            if (!prepare_image(image.get(), true))
                return alertUnsupportedMode;
            pack->image = image;
            rows = nullptr;
        }
        pack->type = 1;
        pack->page_count = static_cast<int32_t>(std::min<std::size_t>(tiff.page_count(), INT32_MAX));
        const dxTIFF::IFD_struct& ifd = tiff.GetIFD(0);
        pack->resolution = tiff_resolution(ifd.x_resolution, ifd.y_resolution, ifd.resolution_unit);
        if (ifd.has_icc_profile) {
            // Read from the file already open, so that pixels and profile are of one file. A
            // damaged embedded profile leaves the image without one: it opens with the default
            // profile of its colour mode.
            try {
                dxStream p(dxStream::sourceFile);
                pack->has_embed = p.openShared(s) && readPack(&pack->embed_profile, p, ifd.icc_profile_offset, lang);
            } catch (...) {
                pack->has_embed = false;
            }
            if (!pack->has_embed)
                pack->embed_profile = ProfilePack();
        }
        start_rows(rows, *pack);
        return 0;
    });
}

VG_Manager::ImageMap::iterator VG_Manager::open_jpeg_image(const FileLocation& file, dxStream& opened)
{
    return openWith(images, file, opened, [&](dxStream& s, ImagePack* pack, std::string* detail) -> long {
        pack->type = 2;
        std::vector<unsigned char> bytes;
        // Band by band when the header reads; else the whole decode says why not.
        std::shared_ptr<ImageRows> rows = reads_rows() ? std::make_shared<ImageRows>(s) : nullptr;
        if (rows && rows->begin(decodeOptions(decode_threads))) {
            if (const long failure = take_rows(rows, pack))
                return failure;
            if (rows->jpeg()->get_icc_profile(bytes))
                embedProfile(pack, bytes, lang);
            pack->resolution = rows->jpeg()->resolution();
            start_rows(rows, *pack);
            return 0;
        }
        dxJPEG jpeg;
        if (!jpeg.read_jpeg(dxJPEG::get_icc_profile_marker(), s, decodeOptions(decode_threads)) ||
            jpeg.get_image().isNull()) {
            *detail = jpeg.message();
            return detail->empty() ? alertCannotDecode : alertJpegFailed;
        }
        PointerHolder<GenericImage> image = jpeg.get_image();
        if (!prepare_image(image.get(), false))
            return alertUnsupportedMode;
        pack->image = image;
        if (jpeg.get_icc_profile(bytes))
            embedProfile(pack, bytes, lang);
        pack->resolution = jpeg.resolution();
        return 0;
    });
}

// A PNG: its iCCP profile, else for RGB the sRGB profile when it has an sRGB chunk, else a
// profile made of its gAMA and cHRM.
VG_Manager::ImageMap::iterator VG_Manager::open_png_image(const FileLocation& file, dxStream& opened)
{
    return openWith(images, file, opened, [&](dxStream& s, ImagePack* pack, std::string* detail) -> long {
        pack->type = 3;
        // Band by band when not interlaced and the header reads; else the whole decode.
        std::shared_ptr<ImageRows> rows = reads_rows() ? std::make_shared<ImageRows>(s) : nullptr;
        dxPNG whole;
        const dxPNG* png = &whole;
        if (rows && rows->begin(decodeOptions(decode_threads))) {
            if (const long failure = take_rows(rows, pack))
                return failure;
            png = rows->png();
        } else {
            rows = nullptr;
            if (!whole.read_png(s, decodeOptions(decode_threads)) || whole.get_image().isNull()) {
                *detail = whole.message();
                return detail->empty() ? alertCannotDecode : alertPngFailed;
            }
            PointerHolder<GenericImage> image = whole.get_image();
            if (!prepare_image(image.get(), false))
                return alertUnsupportedMode;
            pack->image = image;
        }
        pack->resolution = png->resolution();
        const bool grey = pack->image->get_bitmap_format().color_mode == BitmapFormat::modeGray;
        if (!png->icc_profile().empty()) {
            embedProfile(pack, png->icc_profile(), lang);
        } else if (png->is_srgb() && !grey) {
            embed_srgb(pack);
        } else {
            const std::vector<unsigned char> made = pngChunkProfile(*png, grey);
            if (!made.empty())
                embedProfile(pack, made, lang);
        }
        start_rows(rows, *pack);
        return 0;
    });
}

// The bundle's sRGB profile as the embedded profile of an image whose file says it is sRGB.
void VG_Manager::embed_srgb(ImagePack* pack)
{
    FileLocation srgb;
    if (!get_generic_rgb_profile(&srgb))
        return;
    try {
        pack->has_embed = get_profile_pack_by_location(&pack->embed_profile, srgb, 0);
    } catch (...) {
        pack->has_embed = false;
    }
    if (!pack->has_embed)
        pack->embed_profile = ProfilePack();
}

// A WebP: its ICCP profile, else the sRGB profile, as browsers take a WebP without one.
VG_Manager::ImageMap::iterator VG_Manager::open_webp_image(const FileLocation& file, dxStream& opened)
{
    return openWith(images, file, opened, [&](dxStream& s, ImagePack* pack, std::string* detail) -> long {
        dxWebP webp;
        const bool decoded = webp.read_webp(s, decodeOptions(decode_threads));
        if (const long failure = takeDecoded(webp, decoded, alertWebPFailed, 4, pack, detail, lang))
            return failure;
        if (webp.icc_profile().empty())
            embed_srgb(pack);
        return 0;
    });
}

// A HEIF or AVIF: its ICC profile, else for RGB the sRGB profile when its nclx description (or
// its lack of one) says sRGB, else a profile made of the nclx description; one that makes no
// profile (PQ, HLG, ...) is refused by name.
VG_Manager::ImageMap::iterator VG_Manager::open_heif_image(const FileLocation& file, dxStream& opened)
{
    return openWith(images, file, opened, [&](dxStream& s, ImagePack* pack, std::string* detail) -> long {
        dxHEIF heif;
        const bool decoded = heif.read_heif(s, decodeOptions(decode_threads));
        cms::RgbDescription nclx;
        if (decoded && heif.icc_profile().empty() &&
            !cms::nclx_description(heif.nclx_primaries(), heif.nclx_transfer(), &nclx, detail))
            return alertNotSupported;
        if (const long failure = takeDecoded(heif, decoded, alertHeifFailed, 5, pack, detail, lang))
            return failure;
        if (!heif.icc_profile().empty())
            return 0;
        const bool grey = pack->image->get_bitmap_format().color_mode == BitmapFormat::modeGray;
        if (heif.is_srgb() && !grey) {
            embed_srgb(pack);
        } else {
            const std::string name = "nclx primaries " + std::to_string(heif.nclx_primaries()) + ", transfer " +
                                     std::to_string(heif.nclx_transfer());
            embedProfile(pack,
                         grey ? cms::make_gray_profile(nclx.white, nclx.transfer, nclx.gamma, name)
                              : cms::make_rgb_profile(nclx, name),
                         lang);
        }
        return 0;
    });
}

// A JPEG XL: the profile libjxl gives for its samples (its ICC profile or its colour description).
VG_Manager::ImageMap::iterator VG_Manager::open_jxl_image(const FileLocation& file, dxStream& opened)
{
    return openWith(images, file, opened, [&](dxStream& s, ImagePack* pack, std::string* detail) -> long {
        dxJXL jxl;
        const bool decoded = jxl.read_jxl(s, decodeOptions(decode_threads));
        return takeDecoded(jxl, decoded, alertJxlFailed, 6, pack, detail, lang);
    });
}

VG_Manager::ImageMap::iterator VG_Manager::find_or_open_image(const FileLocation& file)
{
    auto found = images.find(file);
    if (found != images.end())
        return found;
    // What the user is told first: the file is not there, cannot be read, or holds nothing.
    if (!file.isExist()) {
        alert(alertNoSuchFile);
        return images.end();
    }
    // The file is opened once: its kind, its pixels and its embedded profile are all read from
    // this one open file.
    dxStream s(dxStream::sourceFile);
    try {
        if (!s.open(file, dxStream::readPermission, false)) {
            alert(alertCannotOpen);
            return images.end();
        }
        if (s.getSize() == 0) {
            alert(alertEmptyFile);
            return images.end();
        }
    } catch (...) {
        alert(alertCannotOpen);
        return images.end();
    }
    switch (get_support_image_type(s)) {
    case 1:
        return open_tiff_image(file, s);
    case 2:
        return open_jpeg_image(file, s);
    case 3:
        return open_png_image(file, s);
    case 4:
        return open_webp_image(file, s);
    case 5:
        return open_heif_image(file, s);
    case 6:
        return open_jxl_image(file, s);
    default:
        alert(alertNotAnImage);
        return images.end();
    }
}

bool VG_Manager::create_setting_by_image_iterator(ProfileSetting* setting, ImageMap::iterator entry)
{
    if (entry == images.end() || entry->second.image.isNull())
        return false;
    const ImagePack& image = entry->second;
    const BitmapFormat& f = image.image->get_bitmap_format();
    switch (f.color_mode) {
    case BitmapFormat::modeRGB:
        setting->color_mode = colorModeRGB;
        setting->native_rgb_allowed = f.bytes_per_channel == 1;
        break;
    case BitmapFormat::modeCMYK:
        setting->color_mode = colorModeCMYK;
        setting->native_rgb_allowed = false;
        break;
    case BitmapFormat::modePxLab:
        setting->color_mode = colorModeLab;
        setting->native_rgb_allowed = false;
        break;
    case BitmapFormat::modeGray:
        setting->color_mode = colorModeGray;
        setting->native_rgb_allowed = false;
        break;
    default:
        alert(alertUnsupportedMode);
        return false;
    }
    setting->native_rgb_on = false;
    setting->intent_consistency = true;

    if (image.has_embed) {
        setting->set_embed_profile(image.embed_profile);
        setting->add_profile(image.embed_profile);
        return true;
    }
    if (setting->color_mode == colorModeLab) {
        setting->set_first_lab();
        return true;
    }

    FileLocation location;
    if (!defaultProfile(setting->color_mode, &location) || !is_icc_profile_by_loc(location))
        return false;
    ProfilePack pack;
    try {
        if (!get_profile_pack_by_location(&pack, location, 0))
            return false;
    } catch (...) {
        // A default profile that does not parse is no profile: the caller tells the user.
        return false;
    }
    setting->has_embedded = false;
    setting->use_embedded = false;
    setting->add_profile(pack);
    profiles.insert(std::make_pair(location, pack));
    return true;
}

bool VG_Manager::get_profile_pack_by_location(ProfilePack* pack, const FileLocation& location, unsigned long offset)
{
    auto cached = profiles.find(location);
    if (cached != profiles.end()) {
        *pack = cached->second;
        if (offset == 0)
            pack->location = location;
        return true;
    }
    dxStream s(dxStream::sourceFile);
    if (!s.open(location, dxStream::readPermission, false))
        return false;
    if (!readPack(pack, s, offset, lang))
        return false;
    // A profile without a description (version 2 does not require one) is named by its file.
    if (pack->description.empty() && offset == 0)
        pack->description = location.getFileName();
    if (offset == 0)
        pack->location = location;
    return true;
}

bool VG_Manager::build_proof_by_image(Proof* proof, ImageMap::iterator entry, const DisplayPair& display,
                                      uint32_t display_id, bool link)
{
    ProfileSetting setting;
    if (!create_setting_by_image_iterator(&setting, entry))
        return false;
    proof->window = nullptr;
    proof->image_location = entry->first;
    proof->image = entry->second;
    proof->display = display;
    proof->setting = setting;
    if (link)
        proof->update_link();
    proof->display_id = display_id;
    return true;
}

void VG_Manager::build_display_id_list()
{
    std::vector<DisplayInfo> displays;
    if (!display_services || !display_services->list_displays(&displays))
        return;
    for (const DisplayInfo& d : displays) {
        display_ids.insert(d.id);
        display_names[d.id] = d.name;
    }
}

namespace {

// The profile the user chose in place of the detected one for a display, when its file is there.
bool chosenDisplayProfile(const std::string& displayName, FileLocation* file)
{
    const VG_Preference* preference = get_preference();
    if (!preference || displayName.empty())
        return false;
    const auto chosen = preference->display_overrides.find(displayName);
    FSRef ref;
    if (chosen == preference->display_overrides.end() ||
        !nsp_MacCarbonFile::getFSRefByPosixPath(&ref, chosen->second))
        return false;
    *file = FileLocation(ref);
    return file->isExist();
}

} // namespace

double VG_Manager::size_correction(uint32_t id) const
{
    const VG_Preference* preference = get_preference();
    const auto name = display_names.find(id);
    if (!preference || name == display_names.end())
        return 1;
    const auto found = preference->size_corrections.find(name->second);
    return found == preference->size_corrections.end() ? 1 : found->second;
}

double VG_Manager::display_pixels_per_mm(uint32_t id)
{
    DisplaySize size;
    if (!display_services || !display_services->display_size(id, &size))
        size = DisplaySize();
    return pixels_per_mm(size, size_correction(id));
}

bool VG_Manager::get_display_profile_by_id(DisplayPair* out, uint32_t id)
{
    std::vector<FileLocation> files;
    FileLocation file;
    const auto name = display_names.find(id);
    const bool chosen = name != display_names.end() && chosenDisplayProfile(name->second, &file);
    if (chosen)
        files.push_back(file);
    if (display_services && display_services->display_profile_file(id, &file))
        files.push_back(file);
    // A chosen profile that does not read gives way to the detected one.
    for (const FileLocation& f : files) {
        const bool detected = !chosen || &f != &files.front();
        const auto cached = display_profiles.find(id);
        if (cached != display_profiles.end() && cached->second.first == f) {
            *out = cached->second;
            return true;
        }
        ProfilePack pack;
        bool opened = false;
        try {
            opened = get_profile_pack_by_location(&pack, f, 0);
        } catch (...) {
        }
        if (!opened)
            continue;
        // Where the display profile is named, the user learns that the compositor converts.
        if (detected && display_services->compositor_converts(id))
            pack.description = get_string_by_id(kCompositorConvertsText);
        // Another file than the cached one: the display was calibrated anew, or the user chose.
        display_profiles.erase(id);
        *out = DisplayPair(f, pack);
        display_profiles.insert(std::make_pair(id, *out));
        return true;
    }
    return false;
}

} // namespace vemoraVeriglow
