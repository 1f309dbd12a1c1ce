// The span kernels for SSE4.1 (this file alone is compiled with -msse4.1): four pixels a
// vector; the set has no gather, so the table's values are fetched one lane at a time.
#include "engine/clut_span_kernels.h"
#include "engine/clut_span_pack.h"

#include <cstring>
#include <smmintrin.h>

namespace vemora::cms::spankernels {
namespace {

struct V4 {
    using T = __m128i;
    static constexpr int lanes = 4;
    static T set1(int32_t v) { return _mm_set1_epi32(v); }
    static T load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(int32_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static T add(T a, T b) { return _mm_add_epi32(a, b); }
    static T sub(T a, T b) { return _mm_sub_epi32(a, b); }
    // Pairs of signed 16-bit halves multiplied and each pair summed.
    static T madd(T a, T b) { return _mm_madd_epi16(a, b); }
    static T mullo(T a, T b) { return _mm_mullo_epi32(a, b); }
    template <int k>
    static T srli(T a) { return _mm_srli_epi32(a, k); }
    // table[i] of each lane's i (0 … 7).
    static T lookup8(const uint32_t* table, T i)
    {
        return _mm_setr_epi32(static_cast<int32_t>(table[_mm_cvtsi128_si32(i)]),
                              static_cast<int32_t>(table[_mm_extract_epi32(i, 1)]),
                              static_cast<int32_t>(table[_mm_extract_epi32(i, 2)]),
                              static_cast<int32_t>(table[_mm_extract_epi32(i, 3)]));
    }
    // Every lane by the same count, known only at run time.
    static T srl(T a, int k) { return _mm_srl_epi32(a, _mm_cvtsi32_si128(k)); }
    template <int k>
    static T slli(T a) { return _mm_slli_epi32(a, k); }
    static T bxor(T a, T b) { return _mm_xor_si128(a, b); }
    static T bor(T a, T b) { return _mm_or_si128(a, b); }
    static T lane() { return _mm_setr_epi32(0, 1, 2, 3); }
    static T loadBytes(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void storeBytes(unsigned char* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // Four 8-byte pixels: their first and second four bytes, in pixel order.
    static void loadPairs(const unsigned char* p, T& a, T& b)
    {
        const __m128 l = _mm_castsi128_ps(loadBytes(p)), h = _mm_castsi128_ps(loadBytes(p + 16));
        a = _mm_castps_si128(_mm_shuffle_ps(l, h, 0x88));
        b = _mm_castps_si128(_mm_shuffle_ps(l, h, 0xDD));
    }
    static int32_t atByte(const unsigned char* p, int32_t i)
    {
        int32_t v;
        std::memcpy(&v, p + i, sizeof v);
        return v;
    }
    static T gatherBytes(const unsigned char* p, T o)
    {
        return _mm_setr_epi32(atByte(p, _mm_cvtsi128_si32(o)), atByte(p, _mm_extract_epi32(o, 1)),
                              atByte(p, _mm_extract_epi32(o, 2)), atByte(p, _mm_extract_epi32(o, 3)));
    }
    static T band(T a, T b) { return _mm_and_si128(a, b); }
    static T min(T a, T b) { return _mm_min_epi32(a, b); }
    static T max(T a, T b) { return _mm_max_epi32(a, b); }
    static T cmpgt(T a, T b) { return _mm_cmpgt_epi32(a, b); }
    static T blend(T a, T b, T m) { return _mm_blendv_epi8(a, b, m); }
    static int32_t at(const uint16_t* d, int32_t i)
    {
        int32_t v;
        std::memcpy(&v, d + i, sizeof v);
        return v;
    }
    // Channels 0 and 1 of the node at value index i into a, channel 2 into b's low half (its
    // load starts at channel 1 and is moved down, so it ends inside the table at the last node).
    static void gather3(const uint16_t* d, T i, T& a, T& b)
    {
        a = gather(d, i);
        b = _mm_srli_epi32(gather(d, _mm_add_epi32(i, _mm_set1_epi32(1))), 16);
    }
    // Channels 0 and 1 of a four-output node into a, 2 and 3 into b.
    static void gather4(const uint16_t* d, T i, T& a, T& b)
    {
        a = gather(d, i);
        b = gather(d, _mm_add_epi32(i, _mm_set1_epi32(2)));
    }
    // Values i and i + 1 of a 16-bit table as one lane.
    static T gatherPairs(const uint16_t* d, T i) { return gather(d, i); }
    // The indices through memory: cheaper than taking each out of the vector.
    static T gather32(const int32_t* t, T i)
    {
        alignas(16) int32_t j[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(j), i);
        return _mm_setr_epi32(t[j[0]], t[j[1]], t[j[2]], t[j[3]]);
    }
    // Four one-byte pixels at p, one a lane.
    static T loadByteLanes(const unsigned char* p) { return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(atByte(p, 0))); }
    // t at byte k (0 … 2) of each lane's pixel (at p, bpp apart), read from the pixels themselves.
    static T gatherAtByte(const int32_t* t, const unsigned char* p, int bpp, int k, T)
    {
        return _mm_setr_epi32(t[p[k]], t[p[bpp + k]], t[p[2 * bpp + k]], t[p[3 * bpp + k]]);
    }
    template <int k>
    static T srai(T a) { return _mm_srai_epi32(a, k); }
    // Doubles: two lanes a vector, a vector of T as two.
    using D = __m128d;
    static void toD(T x, D& lo, D& hi)
    {
        lo = _mm_cvtepi32_pd(x);
        hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE));
    }
    // Whole numbers only.
    static T fromD(D lo, D hi) { return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi)); }
    static D dset1(double v) { return _mm_set1_pd(v); }
    static D dadd(D a, D b) { return _mm_add_pd(a, b); }
    static D dmul(D a, D b) { return _mm_mul_pd(a, b); }
    static D dmin(D a, D b) { return _mm_min_pd(a, b); }
    static void store3of4(unsigned char* p, T w) { spankernels::store3of4(p, w); }
    static void store8(unsigned char* p, T a, T b) { spankernels::store8(p, a, b); }
    static void store6of8(unsigned char* p, T a, T b) { spankernels::store6of8(p, a, b); }
    static T gather(const uint16_t* d, T i)
    {
        return _mm_setr_epi32(at(d, _mm_cvtsi128_si32(i)), at(d, _mm_extract_epi32(i, 1)), at(d, _mm_extract_epi32(i, 2)),
                              at(d, _mm_extract_epi32(i, 3)));
    }
};

} // namespace

const SpanKernels sse41 = kernels<V4>();

} // namespace vemora::cms::spankernels
