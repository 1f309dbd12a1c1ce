#pragma once
// Packing four pixels of 32-bit lanes into device samples, 128 bits at a time (SSSE3 byte
// shuffles): included only by the span kernels' instruction-set files, both of which have them.
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace vemora::cms::spankernels {
namespace {

// Bytes 0 … 11 of v, exactly: no store passes them.
inline void store12(unsigned char* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    const int32_t t = _mm_extract_epi32(v, 2);
    std::memcpy(p + 8, &t, 4);
}

// The low three bytes of each lane, packed (four 3-byte pixels).
inline void store3of4(unsigned char* p, __m128i w)
{
    store12(p, _mm_shuffle_epi8(w, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)));
}

// Pixel i gets a's lane i and then b's (four 8-byte pixels).
inline void store8(unsigned char* p, __m128i a, __m128i b)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi32(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi32(a, b));
}

// Pixel i gets a's lane i and then the low two bytes of b's (four 6-byte pixels).
inline void store6of8(unsigned char* p, __m128i a, __m128i b)
{
    const __m128i keep = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
    store12(p, _mm_shuffle_epi8(_mm_unpacklo_epi32(a, b), keep));
    store12(p + 12, _mm_shuffle_epi8(_mm_unpackhi_epi32(a, b), keep));
}

} // namespace
} // namespace vemora::cms::spankernels
