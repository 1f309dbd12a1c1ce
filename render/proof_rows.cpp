#include "render/proof_rows.h"

#include "render/page_convert.h"

#include "foundation/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <deque>
#include <mutex>
#include <set>

namespace vemora {

using cms::vemICC::nsp_VCE::ColorSpace;

namespace {

constexpr long kBandRows = 50; // the height of the proof view's tiles

// The format the bands of an image read band by band decode to.
BitmapFormat preparedFormat(const ImageRows& image)
{
    BitmapFormat f = image.stored_format();
    prepared_format(&f, image.stored_format());
    return f;
}

} // namespace

void render_page(GenericImage* page, const GenericImage& image, const ColorSpace* link, unsigned threads,
                 const PageOverlay* overlay)
{
    const BitmapFormat& s = image.get_bitmap_format();
    page->create(page_format(s.width, s.height));

    const long bands = (s.height + kBandRows - 1) / kBandRows;
    try {
        const PagePlan plan(link, overlay, s);
        parallel_for(static_cast<std::size_t>(std::max(0L, bands)), threads, [&](std::size_t band) {
            const long y0 = static_cast<long>(band) * kBandRows, y1 = std::min<long>(y0 + kBandRows, s.height);
            plan.run(page, image, 0, y0, s.width, y1);
        });
    } catch (...) {
        // A page with bands missing would pass for a proof: none is left.
        *page = GenericImage();
        throw;
    }
}

namespace {

// Rows [r0, r1) of `image` converted as the proof view converts them into `out`, RGBx rows
// 4 × width bytes apart: by the plan, or by one made for them where their format is another.
void convertRows(unsigned char* out, const GenericImage& image, int32_t r0, int32_t r1, const PagePlan& plan,
                 const ColorSpace* link)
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
    if (!plan.run(&band, source, 0, 0, f.width, f.height))
        PagePlan(link, nullptr, f).run(&band, source, 0, 0, f.width, f.height);
}

// The decoded bands of an image read band by band, shared by the writer's threads: a band is
// decoded once by the first thread that needs it, into the buffers of a slot that a band no
// longer in use gives up. Rows are asked for roughly in order, so a handful of slots holds
// every band being worked on.
class BandCache {
public:
    BandCache(ImageRows& image, const ColorSpace* link, unsigned threads, RowFailure* failure)
        : image_(image), failure_(failure), link_(link), plan_(link, nullptr, preparedFormat(image))
    {
        // Bands of about a quarter of a megabyte that start where strips or tiles start.
        const BitmapFormat& f = image.stored_format();
        const int32_t step = std::max(1, image.band_rows());
        const std::size_t stepBytes = std::max<std::size_t>(1, static_cast<std::size_t>(f.row_bytes) * step);
        rows_ = step * static_cast<int32_t>(std::max<std::size_t>(1, (256u << 10) / stepBytes));
        slots_.resize(thread_count(threads) + 2);
    }

    // Rows [y0, y1) converted into `out`.
    void convert(unsigned char* out, int32_t y0, int32_t y1)
    {
        const std::size_t pageRow = static_cast<std::size_t>(image_.stored_format().width) * 4;
        std::multiset<int32_t>::iterator at;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            at = active_.insert(y0 / rows_);
            furthest_ = std::max(furthest_, y1);
        }
        for (int32_t y = y0; y < y1;) {
            const int32_t index = y / rows_, top = index * rows_;
            const int32_t end = std::min(y1, top + rows_);
            Slot* slot = acquire(index, &at);
            if (slot->ok)
                convertRows(out + static_cast<std::size_t>(y - y0) * pageRow, slot->band, y - top, end - top, plan_, link_);
            else
                std::memset(out + static_cast<std::size_t>(y - y0) * pageRow, 0, static_cast<std::size_t>(end - y) * pageRow);
            release(slot);
            y = end;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        active_.erase(at);
        changed_.notify_all();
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

    // Whether the band in `slot` may give way to another. A file decoded from its top cannot go
    // back for a band without decoding from the top again, so the bands a call still works
    // through and the band of the furthest row asked for (the row above the next call's rows,
    // where the writer filters against it) stay while calls ask for rows in order.
    bool evictable(const Slot& slot) const
    {
        if (slot.users != 0)
            return false;
        if (!image_.sequential() || slot.index < 0)
            return true;
        const int32_t kept = std::min(active_.empty() ? slot.index + 1 : *active_.begin(), (furthest_ - 1) / rows_);
        return slot.index < kept;
    }

    // The slot of band `index`, decoded; `at` is the caller's place in `active_`, moved to it.
    Slot* acquire(int32_t index, std::multiset<int32_t>::iterator* at)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (**at != index) {
            active_.erase(*at);
            *at = active_.insert(index);
            changed_.notify_all();
        }
        const bool sequential = image_.sequential();
        for (;;) {
            Slot* free = nullptr;
            for (Slot& s : slots_) {
                if (s.index == index) {
                    ++s.users;
                    s.used = ++clock_;
                    changed_.wait(lock, [&] { return s.ready; });
                    return &s;
                }
                if (evictable(s) && (!free || s.used < free->used))
                    free = &s;
            }
            // A file decoded from its top only: one band at a time, and a band only once the
            // ones above it are decoded (the writer's threads have asked for them before). A
            // caller waits for its turn holding no slot, so the band being waited for always
            // finds one.
            if (sequential && !failure_->failed() && (decoding_ || index > next_)) {
                changed_.wait(lock);
                continue;
            }
            if (!free) {
                // Every slot is in use or kept: one more, so that the band due now is decoded
                // (there are never more than one a caller plus the kept ones).
                slots_.emplace_back();
                free = &slots_.back();
            }
            free->index = index;
            free->users = 1;
            free->ready = false;
            free->used = ++clock_;
            decoding_ = sequential;
            lock.unlock();
            // After a failure nothing more is decoded: the file will not be written.
            const int32_t height = image_.stored_format().height;
            const bool ok = !failure_->failed() &&
                            image_.decode(&free->band, index * rows_, std::min(height, (index + 1) * rows_), &free->buffers);
            if (!ok)
                failure_->set("the image does not decode");
            lock.lock();
            decoding_ = false;
            next_ = std::max(next_, index + 1);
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
    const ColorSpace* link_;
    const PagePlan plan_;
    int32_t rows_ = 1;
    std::deque<Slot> slots_; // a deque: slots stay where they are as more are added
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned long clock_ = 0;
    int32_t next_ = 0; // of a sequential file: the band it decodes next
    bool decoding_ = false; // of a sequential file: a band is being decoded
    std::multiset<int32_t> active_; // the band each call is working on
    int32_t furthest_ = 0;          // the end of the furthest rows asked for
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
    auto plan = std::make_shared<const PagePlan>(link, nullptr, s);
    r.rows = [&image, link, plan](int32_t y0, int32_t y1, std::vector<unsigned char>* scratch, std::size_t* stride) {
        const BitmapFormat p = page_format(image.get_bitmap_format().width, y1 - y0);
        scratch->resize(p.byte_size());
        convertRows(scratch->data(), image, y0, y1, *plan, link);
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
    if (image.band_rows() == 1 && !image.sequential()) {
        // Any rows read alone (uncompressed strips): each thread decodes just the rows asked for
        // into buffers of its own, in cache when they are converted, and never waits for another.
        auto plan = std::make_shared<const PagePlan>(link, nullptr, preparedFormat(image));
        r.rows = [&image, link, plan, failure, pageRow](int32_t y0, int32_t y1, std::vector<unsigned char>* scratch,
                                                        std::size_t* stride) {
            thread_local ImageRows::Buffers buffers;
            thread_local GenericImage band;
            scratch->resize(pageRow * static_cast<std::size_t>(y1 - y0));
            if (!failure->failed() && image.decode(&band, y0, y1, &buffers)) {
                convertRows(scratch->data(), band, 0, y1 - y0, *plan, link);
            } else {
                failure->set("the image does not decode");
                std::memset(scratch->data(), 0, scratch->size());
            }
            *stride = pageRow;
            return scratch->data();
        };
        return r;
    }
    auto cache = std::make_shared<BandCache>(image, link, threads, failure);
    r.rows = [cache, pageRow](int32_t y0, int32_t y1, std::vector<unsigned char>* scratch, std::size_t* stride) {
        scratch->resize(pageRow * static_cast<std::size_t>(y1 - y0));
        cache->convert(scratch->data(), y0, y1);
        *stride = pageRow;
        return scratch->data();
    };
    return r;
}

} // namespace vemora
