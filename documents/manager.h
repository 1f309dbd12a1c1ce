#pragma once
// The document manager: every decoded image (one per file), the cache of opened profiles (one per
// file), the proofs and the display profiles. Opening a file, choosing its default chain and
// building its proof need no window, so the command-line tools run the very same road; the
// proof windows and their messages build on top of these operations.
#include "documents/display_services.h"
#include "documents/profile_setting.h"
#include "documents/proof.h"
#include "foundation/location.h"
#include "foundation/stream.h"
#include "image/tiff/tiff.h"
#include "render/image_rows.h"

#include <cstdint>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace vemora::nsp_Carbon {
class VGImageScrollWindowC1; // the proof window, on the toolkit
}

namespace vemoraVeriglow {

using vemora::nsp_Carbon::VGImageScrollWindowC1;

class VG_Manager {
public:
    using ImageMap = std::map<vemora::FileLocation, ImagePack>;
    using ProfileMap = std::map<vemora::FileLocation, ProfilePack>;
    using DisplayPair = std::pair<vemora::FileLocation, ProfilePack>;
    using ProofMap = std::map<VGImageScrollWindowC1*, Proof>;
    using DisplayMap = std::map<uint32_t, DisplayPair>;

    // Profile descriptions are chosen in the system's language.
    VG_Manager();
    // Cancels the background decodes and waits for their threads.
    virtual ~VG_Manager();
    VG_Manager(const VG_Manager&) = delete;
    VG_Manager& operator=(const VG_Manager&) = delete;

    // 0 not supported, 1 TIFF (also BigTIFF), 2 JPEG, 3 PNG, 4 WebP, 5 HEIF or AVIF, 6 JPEG XL; by
    // content, never by name or type code. Of a file, or of the file a stream has open (its
    // position is kept).
    int get_support_image_type(const vemora::FileLocation& file);
    static int get_support_image_type(vemora::dxStream& opened);
    // Decode a file into a new `images` entry; the end iterator (after an alert) on failure.
    // With a stream, of the file it has open: pixels, embedded profile and (band by band) the
    // rows later decoded all come from that one open file, which is not opened again.
    ImageMap::iterator open_tiff_image(const vemora::FileLocation& file);
    ImageMap::iterator open_jpeg_image(const vemora::FileLocation& file);
    ImageMap::iterator open_png_image(const vemora::FileLocation& file);
    ImageMap::iterator open_tiff_image(const vemora::FileLocation& file, vemora::dxStream& opened);
    ImageMap::iterator open_jpeg_image(const vemora::FileLocation& file, vemora::dxStream& opened);
    ImageMap::iterator open_png_image(const vemora::FileLocation& file, vemora::dxStream& opened);
    ImageMap::iterator open_webp_image(const vemora::FileLocation& file, vemora::dxStream& opened);
    ImageMap::iterator open_heif_image(const vemora::FileLocation& file, vemora::dxStream& opened);
    ImageMap::iterator open_jxl_image(const vemora::FileLocation& file, vemora::dxStream& opened);
    // The entry of a file: the one already decoded, or a new one from the file's reader, the
    // file opened once for all of it; the end iterator (after an alert) when the file is no
    // image we read.
    ImageMap::iterator find_or_open_image(const vemora::FileLocation& file);

    // The default chain of an image: its embedded profile, the Lab node, or the preferred
    // default RGB, CMYK or grey profile. False for a mode without chain (after an alert) and, with no
    // message, when the default profile is no ICC profile.
    bool create_setting_by_image_iterator(ProfileSetting* setting, ImageMap::iterator entry);
    // An opened profile: from the cache when `profiles` holds the file, else read from the
    // profile that starts `offset` bytes into it. Parse errors propagate as exceptions.
    bool get_profile_pack_by_location(ProfilePack* pack, const vemora::FileLocation& location,
                                      unsigned long offset);

    // A new proof of an image entry with its default chain and its link to `display`: what a
    // proof window shows. False when the image has no default chain. Without `link` the link is
    // left to the caller, who changes the chain first and then calls update_link.
    bool build_proof_by_image(Proof* proof, ImageMap::iterator entry, const DisplayPair& display,
                              uint32_t display_id, bool link = true);

    // Displays. The services are not owned; without them there are no displays.
    void set_display_services(DisplayServices* services) { display_services = services; }
    DisplayServices* get_display_services() const { return display_services; }
    // Fills `display_ids` (and their names) from the desktop's displays.
    void build_display_id_list();
    // The profile of a display: the one the user chose for it in the preferences, else the one
    // the desktop reports. Cached per display and replaced when that file changes (a new
    // calibration is a new file). False when the display has no usable profile.
    bool get_display_profile_by_id(DisplayPair* out, uint32_t id);

    // Device pixels a millimetre on a display: its reported size times the correction the user
    // measured for it (kept in the preferences by the display's name).
    double display_pixels_per_mm(uint32_t id);
    // The correction the user measured for a display (1 when none).
    double size_correction(uint32_t id) const;

    // Threads a file is decoded on (0, the default: one per core).
    void set_decode_threads(unsigned threads) { decode_threads = threads; }
    // Whether TIFF files opened from now on leave their pixels undecoded, to be decoded band by
    // band through the entry's `rows` (a plain proof of the whole image needs no more); an
    // image whose layout does not stream is decoded whole as ever.
    void set_stream_pixels(bool on) { stream_pixels = on; }
    // Whether TIFF, JPEG and PNG files opened from now on decode in the background, for a window
    // that shows the rows as they arrive: the open reads the header and the profile, makes the
    // image with its pixels still to come and the entry's `arrival`, and returns; a thread of the
    // manager's own then decodes band by band, publishing the rows after each band, and stops at
    // the end, at a damaged band or when the arrival is cancelled. Files whose layout does not
    // stream (an interlaced PNG) and the other formats are decoded whole at the open.
    void set_decode_in_background(bool on) { background = on; }
    // The alert of a file that does not decode, for a damage found while decoding band by band.
    static void alert_cannot_decode();

    // The two-letter language code profile descriptions are chosen by.
    unsigned short get_language() const { return lang; }
    void set_language(unsigned short code) { lang = code; }

    ImageMap images;
    ProfileMap profiles;
    ProofMap proofs;
    DisplayMap display_profiles;
    std::set<uint32_t> display_ids;
    std::map<uint32_t, std::string> display_names;

private:
    // The bundle's sRGB profile as the embedded profile of `pack` (a file that says it is sRGB).
    void embed_srgb(ImagePack* pack);

    // The entries' pixels are read through an ImageRows (band by band or in the background).
    bool reads_rows() const { return stream_pixels || background; }
    // The image of an entry read through `rows` once begun: without pixels, read band by band
    // through the entry's `rows`, or with its pixels to come and its `arrival`; 0 or an alert id.
    long take_rows(const std::shared_ptr<vemora::ImageRows>& rows, ImagePack* pack);
    // Starts the background decode of an entry that has its `arrival`.
    void start_rows(const std::shared_ptr<vemora::ImageRows>& rows, const ImagePack& pack);

    struct Decoder {
        std::thread thread;
        std::shared_ptr<vemora::ImageArrival> arrival;
    };

    unsigned short lang = 0;
    unsigned decode_threads = 0;
    bool stream_pixels = false;
    bool background = false;
    std::vector<Decoder> decoders; // the background decodes, joined once they have ended
    DisplayServices* display_services = nullptr;
};

} // namespace vemoraVeriglow
