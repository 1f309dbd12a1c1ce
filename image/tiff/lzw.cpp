#include "image/tiff/lzw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vemora {

namespace {

// Strings of up to this many bytes are moved by copy_small.
constexpr std::size_t kShort = 16;

// Exactly n bytes, n <= 16, as two overlapping moves of a fixed size; s and d do not overlap.
inline void copy_small(unsigned char* d, const unsigned char* s, std::size_t n)
{
    if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else if (n > 0) {
        d[0] = s[0];
        d[n >> 1] = s[n >> 1];
        d[n - 1] = s[n - 1];
    }
}

// Codes of `width` bits, most significant bit first. A code needs all its bits inside the
// data: a stream that ends in the middle of one has no further code.
class BitReader {
public:
    BitReader(const unsigned char* p, std::size_t n) : cur_(p), end_(p + n) {}

    bool next(uint32_t width, uint32_t* code)
    {
        if (count_ < width) {
            if (end_ - cur_ >= 8) {
                uint64_t w = 0;
                for (int i = 0; i < 8; ++i)
                    w = (w << 8) | cur_[i];
                const uint32_t n = (63 - count_) >> 3; // whole bytes that fit
                acc_ = (acc_ << (8 * n)) | (w >> (64 - 8 * n));
                cur_ += n;
                count_ += 8 * n;
            } else {
                while (count_ <= 56 && cur_ < end_) {
                    acc_ = (acc_ << 8) | *cur_++;
                    count_ += 8;
                }
                if (count_ < width)
                    return false;
            }
        }
        count_ -= width;
        *code = static_cast<uint32_t>(acc_ >> count_) & ((1u << width) - 1);
        return true;
    }

private:
    const unsigned char* cur_;
    const unsigned char* end_;
    uint64_t acc_ = 0;
    uint32_t count_ = 0;
};

// Codes of `width` bits, least significant bit first: the old-style LZW of early TIFF writers.
class BitReaderLsb {
public:
    BitReaderLsb(const unsigned char* p, std::size_t n) : cur_(p), end_(p + n) {}

    bool next(uint32_t width, uint32_t* code)
    {
        while (count_ < width && cur_ < end_) {
            acc_ |= static_cast<uint64_t>(*cur_++) << count_;
            count_ += 8;
        }
        if (count_ < width)
            return false;
        *code = static_cast<uint32_t>(acc_) & ((1u << width) - 1);
        acc_ >>= width;
        count_ -= width;
        return true;
    }

private:
    const unsigned char* cur_;
    const unsigned char* end_;
    uint64_t acc_ = 0;
    uint32_t count_ = 0;
};

} // namespace

namespace {

// Every table string is a stretch of the output already written: the string of a new code is
// the previous code's output and the byte after it. An entry is where and how long; making one
// copies nothing, and emitting a code is one copy from earlier output.
template <class Offset>
struct Stretch {
    Offset at;
    uint32_t length;
};

// `OldStyle`: codes least significant bit first, and the width grows when the table reaches
// 2^width entries rather than one entry early.
template <class Offset, class Reader, bool OldStyle>
void decode_strip(unsigned char* dst, std::size_t* produced, const unsigned char* src, std::size_t src_length,
                  std::size_t limit)
{
    Reader bits(src, src_length);
    std::unique_ptr<Stretch<Offset>[]> entries(new Stretch<Offset>[LZW::maxEntries]);
    Stretch<Offset>* const table = entries.get();
    constexpr uint32_t early = OldStyle ? 0 : 1;
    uint32_t width = 9, grow_at = (1u << width) - early;
    uint32_t size = 0; // 0 until the first Clear: a stream must start with one
    bool first = true;
    Stretch<Offset> prev{0, 0}; // where the previous code's string was written
    unsigned char* out = dst;
    unsigned char* const end = limit ? dst + limit : nullptr;

    uint32_t code;
    while (bits.next(width, &code)) {
        if (code == LZW::codeClear) {
            size = 258;
            width = 9;
            grow_at = (1u << width) - early;
            first = true;
            continue;
        }
        if (code == LZW::codeEnd)
            break;
        if (size == 0)
            throw LZW::ErrorCode{1};
        const Stretch<Offset> here{static_cast<Offset>(out - dst), 0};
        // Only the code about to be made (KwKwK) may be used before it exists.
        const bool kwkwk = code == size;
        if ((code >= size && !kwkwk) || (kwkwk && first))
            throw LZW::ErrorCode{1};
        if (!first) {
            if (size >= LZW::maxEntries)
                throw LZW::ErrorCode{1};
            table[size++] = Stretch<Offset>{prev.at, prev.length + 1};
        }
        std::size_t room = end ? static_cast<std::size_t>(end - out) : SIZE_MAX;
        uint32_t length;
        if (code < 256) {
            length = 1;
            *out = static_cast<unsigned char>(code);
        } else if (!kwkwk) {
            const Stretch<Offset> e = table[code];
            length = e.length;
            const unsigned char* s = dst + e.at; // ends at or before `out`: no overlap
            if (length <= kShort && length <= room)
                copy_small(out, s, length);
            else
                std::memcpy(out, s, std::min<std::size_t>(length, room));
        } else {
            // The previous string and its own first byte; the previous string ends at `out`.
            length = prev.length + 1;
            const unsigned char* s = dst + prev.at;
            const std::size_t n = std::min<std::size_t>(prev.length, room);
            if (n <= kShort)
                copy_small(out, s, n);
            else
                std::memcpy(out, s, n);
            if (prev.length < room)
                out[prev.length] = *s;
        }
        if (length >= room) {
            out += room; // cut at the limit: decoding stops there
            break;
        }
        out += length;
        prev = Stretch<Offset>{here.at, length};
        first = false;
        if (size >= grow_at && width < LZW::maxWidth) {
            ++width;
            grow_at = (1u << width) - early;
        }
    }
    *produced = static_cast<std::size_t>(out - dst);
}

} // namespace

int LZW::decode(unsigned char* dst, std::size_t* produced, const unsigned char* src, std::size_t src_length,
                std::size_t limit)
{
    // Old-style LZW starts with Clear (256) least significant bit first: a zero byte, then a
    // byte whose lowest bit is set (new-style Clear starts 0x80), as libtiff tells them apart.
    if (src_length >= 2 && src[0] == 0 && (src[1] & 1)) {
        decode_strip<std::size_t, BitReaderLsb, true>(dst, produced, src, src_length, limit);
        return 0;
    }
    // Offsets of 32 bits keep the table within the first-level cache where the output allows.
    if (limit != 0 && limit <= UINT32_MAX)
        decode_strip<uint32_t, BitReader, false>(dst, produced, src, src_length, limit);
    else
        decode_strip<std::size_t, BitReader, false>(dst, produced, src, src_length, limit);
    return 0;
}

namespace {

// Table strings as (prefix code, next byte) pairs in an open hash table, each slot one word:
// the 20-bit pair above the 12-bit code. No pair is all ones (codes end below 4095), so a
// word of all ones is an empty slot, and Clear is one fill of 64 KB.
class EncodeTable {
public:
    static constexpr uint32_t kSlots = 1 << 14; // four times the 4094 codes: short probe runs
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    EncodeTable() { clear(); }
    void clear() { std::fill(slots_.begin(), slots_.end(), kEmpty); }
    // The code of `pair`, or the free slot to put it in.
    bool find(uint32_t pair, uint32_t* code, uint32_t* slot) const
    {
        for (uint32_t h = (pair * 2654435761u) >> 18;; h = (h + 1) & (kSlots - 1)) {
            const uint32_t s = slots_[h];
            if (s == kEmpty) {
                *slot = h;
                return false;
            }
            if (s >> 12 == pair) {
                *code = s & 0xFFF;
                return true;
            }
        }
    }
    void insert(uint32_t slot, uint32_t pair, uint32_t code) { slots_[slot] = pair << 12 | code; }

private:
    std::vector<uint32_t> slots_ = std::vector<uint32_t>(kSlots);
};

} // namespace

void lzw_encode(const unsigned char* src, std::size_t length, std::vector<unsigned char>* out)
{
    constexpr uint32_t kFirst = LZW::codeEnd + 1, kFull = 4094, kMinWidth = 9;
    // At most one code of 12 bits a byte, two Clears a code, the end code: written through a
    // pointer into room made beforehand.
    const std::size_t start = out->size();
    out->resize(start + length * 2 + 16);
    unsigned char* o = out->data() + start;
    uint64_t bits = 0;
    uint32_t count = 0, width = kMinWidth, next = kFirst;
    auto put = [&](uint32_t code) {
        bits = bits << width | code;
        count += width;
        while (count >= 8) {
            count -= 8;
            *o++ = static_cast<unsigned char>(bits >> count);
        }
    };
    EncodeTable table;
    put(LZW::codeClear);
    // After each new entry: Clear when the table is full, else one bit more once the next
    // code would not fit (libtiff's rule; the decoder, one entry behind, widens early).
    auto added = [&]() {
        if (++next == kFull) {
            put(LZW::codeClear);
            table.clear();
            next = kFirst;
            width = kMinWidth;
        } else if (next > (1u << width) - 1) {
            ++width;
        }
    };
    if (length > 0) {
        uint32_t prefix = src[0];
        for (std::size_t i = 1; i < length; ++i) {
            const uint32_t pair = prefix << 8 | src[i];
            uint32_t code = 0, slot = 0;
            if (table.find(pair, &code, &slot)) {
                prefix = code;
                continue;
            }
            put(prefix);
            table.insert(slot, pair, next);
            added();
            prefix = src[i];
        }
        put(prefix);
        added();
    }
    put(LZW::codeEnd);
    if (count)
        *o++ = static_cast<unsigned char>(bits << (8 - count));
    out->resize(static_cast<std::size_t>(o - out->data()));
}

} // namespace vemora
