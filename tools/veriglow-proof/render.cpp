#include "render.h"

#include "image/ordered_chunks.h"
#include "image/tiff/tiff_writer.h"
#include "view/page_convert.h"

#include <png.h>
#include <zlib.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace vemoraVeriglow {

using namespace vemora;
using vemora::cms::vemICC::nsp_VCE::ColorSpace;

namespace {

constexpr long kBandRows = 50; // the height of the proof view's tiles

} // namespace

void render_page(GenericImage* page, const GenericImage& image, const ColorSpace* link, unsigned threads,
                 const PageOverlay* overlay)
{
    const BitmapFormat& s = image.get_bitmap_format();
    page->create(page_format(s.width, s.height));

    const long bands = (s.height + kBandRows - 1) / kBandRows;
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<long>(threads, std::max(1L, bands)));
    std::atomic<long> next{0};
    auto work = [&]() {
        for (long band; (band = next.fetch_add(1)) < bands;) {
            const long y0 = band * kBandRows, y1 = std::min<long>(y0 + kBandRows, s.height);
            convert_overlay_page_rect(page, image, link, overlay, 0, y0, s.width, y1);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
}

namespace {

// Rows [r0, r1) of `image` converted as the proof view converts them into `out`, RGBx rows
// 4 × width bytes apart.
void convertRows(unsigned char* out, const GenericImage& image, int32_t r0, int32_t r1, const ColorSpace* link)
{
    // The rows as an image of their own.
    BitmapFormat f = image.get_bitmap_format();
    f.height = r1 - r0;
    GenericImage source, band;
    source.set_bitmap_format(f);
    source.set_bitmap(const_cast<unsigned char*>(image.get_bitmap()) + static_cast<std::size_t>(r0) * f.row_bytes,
                      static_cast<unsigned long>(f.byte_size()));
    const BitmapFormat p = page_format(f.width, f.height);
    band.set_bitmap_format(p);
    band.set_bitmap(out, static_cast<unsigned long>(p.byte_size()));
    convert_page_rect(&band, source, link, 0, 0, f.width, f.height);
}

// The decoded bands of an image read band by band, shared by the writer's threads: a band is
// decoded once by the first thread that needs it, into the buffers of a slot that a band no
// longer in use gives up. Rows are asked for roughly in order, so a handful of slots holds
// every band being worked on.
class BandCache {
public:
    BandCache(ImageRows& image, unsigned threads, RowFailure* failure) : image_(image), failure_(failure)
    {
        // Bands of about a quarter of a megabyte that start where strips or tiles start.
        const BitmapFormat& f = image.stored_format();
        const int32_t step = std::max(1, image.band_rows());
        const std::size_t stepBytes = std::max<std::size_t>(1, static_cast<std::size_t>(f.row_bytes) * step);
        rows_ = step * static_cast<int32_t>(std::max<std::size_t>(1, (256u << 10) / stepBytes));
        slots_.resize(thread_count(threads) + 2);
    }

    // Rows [y0, y1) converted into `out`.
    void convert(unsigned char* out, int32_t y0, int32_t y1, const ColorSpace* link)
    {
        const std::size_t pageRow = static_cast<std::size_t>(image_.stored_format().width) * 4;
        for (int32_t y = y0; y < y1;) {
            const int32_t index = y / rows_, top = index * rows_;
            const int32_t end = std::min(y1, top + rows_);
            Slot* slot = acquire(index);
            if (slot->ok)
                convertRows(out + static_cast<std::size_t>(y - y0) * pageRow, slot->band, y - top, end - top, link);
            else
                std::memset(out + static_cast<std::size_t>(y - y0) * pageRow, 0, static_cast<std::size_t>(end - y) * pageRow);
            release(slot);
            y = end;
        }
    }

private:
    struct Slot {
        int32_t index = -1;
        int users = 0;
        bool ready = false, ok = false;
        unsigned long used = 0; // when last taken, to give up the least recently used
        GenericImage band;
        ImageRows::Buffers buffers;
    };

    Slot* acquire(int32_t index)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            Slot* free = nullptr;
            for (Slot& s : slots_) {
                if (s.index == index) {
                    ++s.users;
                    s.used = ++clock_;
                    changed_.wait(lock, [&] { return s.ready; });
                    return &s;
                }
                if (s.users == 0 && (!free || s.used < free->used))
                    free = &s;
            }
            if (!free) {
                changed_.wait(lock);
                continue;
            }
            free->index = index;
            free->users = 1;
            free->ready = false;
            free->used = ++clock_;
            lock.unlock();
            // After a failure nothing more is decoded: the file will not be written.
            const int32_t height = image_.stored_format().height;
            const bool ok = !failure_->failed() &&
                            image_.decode(&free->band, index * rows_, std::min(height, (index + 1) * rows_), &free->buffers);
            if (!ok)
                failure_->set("the image does not decode");
            lock.lock();
            free->ok = ok;
            free->ready = true;
            changed_.notify_all();
            return free;
        }
    }

    void release(Slot* slot)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --slot->users;
        changed_.notify_all();
    }

    ImageRows& image_;
    RowFailure* failure_;
    int32_t rows_ = 1;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned long clock_ = 0;
};

} // namespace

void RowFailure::set(const std::string& message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_)
        message_ = message;
    failed_ = true;
}

std::string RowFailure::message() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return message_;
}

RowSource proof_rows(const GenericImage& image, const ColorSpace* link)
{
    const BitmapFormat& s = image.get_bitmap_format();
    RowSource r;
    r.width = s.width, r.height = s.height, r.bytes_per_pixel = 4;
    r.rows = [&image, link](int32_t y0, int32_t y1, std::vector<unsigned char>* scratch, std::size_t* stride) {
        const BitmapFormat p = page_format(image.get_bitmap_format().width, y1 - y0);
        scratch->resize(p.byte_size());
        convertRows(scratch->data(), image, y0, y1, link);
        *stride = static_cast<std::size_t>(p.row_bytes);
        return scratch->data();
    };
    return r;
}

RowSource proof_rows(ImageRows& image, const ColorSpace* link, unsigned threads, RowFailure* failure)
{
    const BitmapFormat& s = image.stored_format();
    RowSource r;
    r.width = s.width, r.height = s.height, r.bytes_per_pixel = 4;
    const std::size_t pageRow = static_cast<std::size_t>(s.width) * 4;
    if (image.band_rows() == 1) {
        // Any rows read alone (uncompressed strips): each thread decodes just the rows asked for
        // into buffers of its own, in cache when they are converted, and never waits for another.
        r.rows = [&image, link, failure, pageRow](int32_t y0, int32_t y1, std::vector<unsigned char>* scratch,
                                                  std::size_t* stride) {
            thread_local ImageRows::Buffers buffers;
            thread_local GenericImage band;
            scratch->resize(pageRow * static_cast<std::size_t>(y1 - y0));
            if (!failure->failed() && image.decode(&band, y0, y1, &buffers)) {
                convertRows(scratch->data(), band, 0, y1 - y0, link);
            } else {
                failure->set("the image does not decode");
                std::memset(scratch->data(), 0, scratch->size());
            }
            *stride = pageRow;
            return scratch->data();
        };
        return r;
    }
    auto cache = std::make_shared<BandCache>(image, threads, failure);
    r.rows = [cache, link, pageRow](int32_t y0, int32_t y1, std::vector<unsigned char>* scratch, std::size_t* stride) {
        scratch->resize(pageRow * static_cast<std::size_t>(y1 - y0));
        cache->convert(scratch->data(), y0, y1, link);
        *stride = pageRow;
        return scratch->data();
    };
    return r;
}

namespace {

struct PngFailure {
    char message[200] = {};
    char warning[200] = {}; // the last warning, e.g. why a profile was left out
    bool profileLeftOut = false;
};

void onPngError(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->warning, sizeof failure->warning, "%s", message);
}

// The libpng part (signature, header and profile), kept apart from anything with a destructor:
// its errors leave by longjmp. The pixels follow as IDAT chunks written below.
bool encodeHeader(std::FILE* file, const RowSource& f, const std::vector<unsigned char>& profile,
                  const char* profileName, PngFailure* failure)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, onPngError, onPngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (!profile.empty()) {
        // A profile libpng refuses is a warning, not the end of the proof; libpng checks it
        // again as it writes the chunk (an sRGB profile it knows is written "instead of" the
        // sRGB chunk), so the leniency lasts until the header is written.
        png_set_benign_errors(png, 1);
        png_set_iCCP(png, info, profileName, PNG_COMPRESSION_TYPE_BASE, profile.data(),
                     static_cast<png_uint_32>(profile.size()));
        failure->profileLeftOut = png_get_valid(png, info, PNG_INFO_iCCP) == 0;
    }
    png_write_info(png, info);
    png_set_benign_errors(png, 0);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Filtered bytes per independently deflated piece: large enough that the flush marker, the
// lost window and the one row converted twice (the row above a piece) cost nothing measurable,
// small enough that every core gets many pieces.
constexpr std::size_t kDeflateChunkBytes = 1024 * 1024;

// Paeth residuals (PNG filter type 4) of all four bytes of each pixel of an RGBx row into
// `out`. Every predictor input is an unfiltered byte, so the pixels are independent: eight
// bytes at a time in 16-bit lanes where SSE2 is there (every x86-64).
void paethResiduals(unsigned char* out, const unsigned char* row, const unsigned char* up, int32_t width)
{
    const int32_t n = width * 4;
    for (int32_t i = 0; i < 4 && i < n; ++i)
        out[i] = static_cast<unsigned char>(row[i] - up[i]); // no left pixel: the one above
    int32_t i = 4;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    auto load8 = [zero](const unsigned char* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    auto abs16 = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    for (; i + 8 <= n; i += 8) {
        const __m128i a = load8(row + i - 4), b = load8(up + i), c = load8(up + i - 4), r = load8(row + i);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
        const __m128i pred = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
        const __m128i res = _mm_and_si128(_mm_sub_epi16(r, pred), _mm_set1_epi16(0xFF));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(res, zero));
    }
#endif
    for (; i < n; ++i) {
        const int a = row[i - 4], b = up[i], c = up[i - 4];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        out[i] = static_cast<unsigned char>(row[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
    }
}

// Rows [y0, y1) filtered and deflated as a piece of one zlib stream: raw deflate ending on a
// full flush (byte-aligned, nothing referring back), or on the final block for the last piece.
// Pieces made this way can be joined in order, as parallel gzip tools do. Run-length matching
// at level 1 suits filtered photographs and flat artwork alike and runs near memory speed.
void deflateRows(const RowSource& page, int32_t y0, int32_t y1, bool last, ChunkBytes* out, uLong* adler)
{
    const std::size_t rowBytes = static_cast<std::size_t>(page.width) * 3 + 1;
    std::vector<unsigned char> filtered(rowBytes * static_cast<std::size_t>(y1 - y0));
    std::vector<unsigned char> scratch, residuals(static_cast<std::size_t>(page.width) * 4);
    const std::vector<unsigned char> zeros(y0 == 0 ? residuals.size() : 0);
    std::size_t stride = 0;
    const int32_t above = y0 > 0 ? 1 : 0; // the row above the piece, for the predictor
    const unsigned char* rows = page.rows(y0 - above, y1, &scratch, &stride) + above * stride;
    for (int32_t y = y0; y < y1; ++y) {
        const unsigned char* row = rows + static_cast<std::size_t>(y - y0) * stride;
        paethResiduals(residuals.data(), row, y ? row - stride : zeros.data(), page.width);
        unsigned char* o = &filtered[rowBytes * static_cast<std::size_t>(y - y0)];
        *o++ = 4;
        for (int32_t x = 0; x < page.width; ++x, o += 3)
            std::memcpy(o, &residuals[static_cast<std::size_t>(x) * 4], 3);
    }
    *adler = adler32(adler32(0, nullptr, 0), filtered.data(), static_cast<uInt>(filtered.size()));
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE);
    out->resize(deflateBound(&z, filtered.size()) + 16);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    for (;;) {
        const int r = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
        if ((last && r == Z_STREAM_END) || (!last && z.avail_out > 0 && z.avail_in == 0))
            break;
        const std::size_t used = out->size() - z.avail_out;
        out->resize(out->size() * 2);
        z.next_out = out->data() + used;
        z.avail_out = static_cast<uInt>(out->size() - used);
    }
    out->resize(out->size() - z.avail_out);
    deflateEnd(&z);
}

void putBE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24), p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8), p[3] = static_cast<unsigned char>(v);
}

// A PNG chunk whose data is the pieces one after the other.
bool writePngChunk(std::FILE* file, const char* type, std::initializer_list<std::pair<const unsigned char*, std::size_t>> pieces)
{
    std::size_t length = 0;
    for (const auto& p : pieces)
        length += p.second;
    unsigned char head[8];
    putBE32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(crc32(0, nullptr, 0), head + 4, 4);
    bool ok = std::fwrite(head, 1, 8, file) == 8;
    for (const auto& p : pieces) {
        crc = crc32(crc, p.first, static_cast<uInt>(p.second));
        ok = ok && std::fwrite(p.first, 1, p.second, file) == p.second;
    }
    unsigned char tail[4];
    putBE32(tail, static_cast<uint32_t>(crc));
    return ok && std::fwrite(tail, 1, 4, file) == 4;
}

// The pixels as IDAT chunks, one a deflated piece, made on `threads` threads: one zlib stream
// whose checksum is the pieces' checksums combined. The pieces depend on the rows alone, so
// the file is the same for any number of threads.
bool writePixels(std::FILE* file, const RowSource& page, unsigned threads)
{
    const RowSource& f = page;
    const std::size_t rowBytes = static_cast<std::size_t>(f.width) * 3 + 1;
    const int32_t rows = static_cast<int32_t>(std::max<std::size_t>(1, kDeflateChunkBytes / rowBytes));
    const std::size_t count = static_cast<std::size_t>((f.height + rows - 1) / rows);
    std::vector<uLong> adlers(count);
    uLong adler = adler32(0, nullptr, 0);
    static const unsigned char kZlibHeader[2] = {0x78, 0x01}; // deflate, 32 KB window, fastest
    return ordered_chunks(
        count, threads,
        [&](std::size_t k, ChunkBytes* out) {
            const int32_t y0 = static_cast<int32_t>(k) * rows;
            deflateRows(page, y0, std::min(y0 + rows, f.height), k + 1 == count, out, &adlers[k]);
        },
        [&](std::size_t k, const ChunkBytes& piece) {
            const int32_t y0 = static_cast<int32_t>(k) * rows;
            const std::size_t length = rowBytes * static_cast<std::size_t>(std::min(y0 + rows, f.height) - y0);
            adler = adler32_combine(adler, adlers[k], static_cast<z_off_t>(length));
            unsigned char trailer[4];
            putBE32(trailer, static_cast<uint32_t>(adler));
            const bool first = k == 0, last = k + 1 == count;
            return writePngChunk(file, "IDAT",
                                 {{kZlibHeader, first ? 2 : 0}, {piece.data(), piece.size()}, {trailer, last ? 4 : 0}});
        });
}

// PNG profile names are 1 to 79 Latin-1 characters without leading, trailing or double spaces.
std::string pngProfileName(const std::string& description)
{
    std::string name;
    for (unsigned char c : description) {
        const char k = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_';
        if (k == ' ' && (name.empty() || name.back() == ' '))
            continue;
        name += k;
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (name.size() > 79)
        name.resize(79);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name.empty() ? "ICC profile" : name;
}

// Starts the writeback of a file while it is still being written, every few milliseconds on a
// thread of its own, so that the fsync that ends the writing waits for the last pieces only
// instead of the whole file (a large proof would otherwise spend its last tenth of a second
// there, on one core, whatever the threads).
class EarlyWriteback {
public:
    explicit EarlyWriteback(int fd)
        : thread_([this, fd]() {
              std::unique_lock<std::mutex> lock(mutex_);
              while (!stop_) {
                  wake_.wait_for(lock, std::chrono::milliseconds(15));
                  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
              }
          })
    {
    }
    ~EarlyWriteback()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    EarlyWriteback(const EarlyWriteback&) = delete;
    EarlyWriteback& operator=(const EarlyWriteback&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_; // last: started once the members above exist
};

// Runs `body` on a new file next to `path` and puts it in place of `path` once it is complete
// and on disk; on any failure the temporary file goes and `path` stays as it was. `body`
// answers false with `error` set.
bool writeAtomically(const std::string& path, std::string* error, const RowFailure* failure,
                     const std::function<bool(std::FILE*, const std::string& temp)>& body)
{
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        *error = std::string("cannot create a file next to ") + path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; a proof is an ordinary document.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(temp.c_str());
        *error = std::string("cannot write ") + temp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = false;
    {
        EarlyWriteback writeback(fd);
        ok = body(file, temp);
    }
    if (ok && failure && failure->failed()) {
        *error = failure->message();
        ok = false;
    }
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
        if (ok)
            *error = std::string("cannot write ") + temp + ": " + std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        *error = std::string("cannot write ") + temp + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        *error = std::string("cannot rename the finished file to ") + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

} // namespace

// Replacing a file drops its page cache inside `rename`, after all other work (some 20 ms for a
// 72 MB TIFF); dropped here, on a core that start-up leaves idle, the rename has less to do. The
// file stays whole until the rename: a proof that fails leaves it as it was. A file with another
// name keeps its pages, which the rename would not drop either. Dirty pages are not dropped: the
// kernel starts writing them, as it would soon anyway.
void forget_replaced_pages(const std::string& path, const std::string& image)
{
    struct stat st, source, opened;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return;
    // A proof written over its own image: those pages are about to be read.
    if (stat(image.c_str(), &source) == 0 && source.st_dev == st.st_dev && source.st_ino == st.st_ino)
        return;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    // Still the file looked at, not one put in its place since.
    if (fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino)
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

bool write_png(const std::string& path, const RowSource& page, const std::vector<unsigned char>& profile,
               const std::string& profileName, std::string* error, std::string* warning, unsigned threads,
               const RowFailure* failure)
{
    return writeAtomically(path, error, failure, [&](std::FILE* file, const std::string& temp) {
        PngFailure failure;
        const std::string name = pngProfileName(profileName);
        if (!encodeHeader(file, page, profile, name.c_str(), &failure)) {
            *error = std::string("cannot encode the PNG: ") + failure.message;
            return false;
        }
        if (!writePixels(file, page, threads) || !writePngChunk(file, "IEND", {})) {
            *error = std::string("cannot write ") + temp + ": " + std::strerror(errno);
            return false;
        }
        if (failure.profileLeftOut && warning)
            *warning = std::string("the display profile is not embedded in the PNG: ") +
                       (failure.warning[0] ? failure.warning : "libpng does not take it");
        return true;
    });
}

bool write_tiff(const std::string& path, const RowSource& page, const std::vector<unsigned char>& profile,
                int compression, std::string* error, unsigned threads, const RowFailure* failure)
{
    return writeAtomically(path, error, failure, [&](std::FILE* file, const std::string& temp) {
        std::string why;
        if (write_tiff_rgb8(file, page, profile, compression, threads, &why))
            return true;
        *error = "cannot write " + temp + ": " + why;
        return false;
    });
}

} // namespace vemoraVeriglow
