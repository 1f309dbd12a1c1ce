// The span kernels for AVX2 (this file alone is compiled with -mavx2): eight pixels a vector,
// the table's values fetched with gathers (64-bit ones, a node's three values at once: measured
// up to 40 % faster than two 32-bit gathers a node, see docs/engine.md).
#include "engine/clut_span_kernels.h"
#include "engine/clut_span_pack.h"

#include <immintrin.h>

namespace vemora::cms::spankernels {
namespace {

struct V8 {
    using T = __m256i;
    static constexpr int lanes = 8;
    static T set1(int32_t v) { return _mm256_set1_epi32(v); }
    static T load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(int32_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static T add(T a, T b) { return _mm256_add_epi32(a, b); }
    static T sub(T a, T b) { return _mm256_sub_epi32(a, b); }
    // Pairs of signed 16-bit halves multiplied and each pair summed.
    static T madd(T a, T b) { return _mm256_madd_epi16(a, b); }
    static T mullo(T a, T b) { return _mm256_mullo_epi32(a, b); }
    template <int k>
    static T srli(T a) { return _mm256_srli_epi32(a, k); }
    // table[i] of each lane's i (0 … 7).
    static T lookup8(const uint32_t* table, T i)
    {
        return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(table)), i);
    }
    // Every lane by the same count, known only at run time.
    static T srl(T a, int k) { return _mm256_srl_epi32(a, _mm_cvtsi32_si128(k)); }
    template <int k>
    static T slli(T a) { return _mm256_slli_epi32(a, k); }
    static T bxor(T a, T b) { return _mm256_xor_si256(a, b); }
    static T bor(T a, T b) { return _mm256_or_si256(a, b); }
    static T lane() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static T loadBytes(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storeBytes(unsigned char* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // Eight 8-byte pixels: their first and second four bytes, in pixel order.
    static void loadPairs(const unsigned char* p, T& a, T& b)
    {
        const __m256 l = _mm256_castsi256_ps(loadBytes(p)), h = _mm256_castsi256_ps(loadBytes(p + 32));
        a = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(l, h, 0x88)), 0xD8);
        b = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(l, h, 0xDD)), 0xD8);
    }
    static T gatherBytes(const unsigned char* p, T offsets)
    {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(p), offsets, 1);
    }
    static T band(T a, T b) { return _mm256_and_si256(a, b); }
    static T min(T a, T b) { return _mm256_min_epi32(a, b); }
    static T max(T a, T b) { return _mm256_max_epi32(a, b); }
    static T cmpgt(T a, T b) { return _mm256_cmpgt_epi32(a, b); }
    // b where m is set, else a.
    static T blend(T a, T b, T m) { return _mm256_blendv_epi8(a, b, m); }
    // The three values from 16-bit value index i of the table on: channels 0 and 1 into a,
    // channel 2 into b's low half. One 64-bit load a node; it starts one value early (and the
    // result is shifted down by it), so that the last node's load ends inside the table; at the
    // first node, which has nothing before it, it starts on the node.
    static void gather3(const uint16_t* d, T i, T& a, T& b)
    {
        const long long* base = reinterpret_cast<const long long*>(d);
        const T early = _mm256_min_epi32(i, _mm256_set1_epi32(1));
        const T from = _mm256_sub_epi32(i, early), shift = _mm256_slli_epi32(early, 4);
        __m256i lo = _mm256_i32gather_epi64(base, _mm256_castsi256_si128(from), 2);
        __m256i hi = _mm256_i32gather_epi64(base, _mm256_extracti128_si256(from, 1), 2);
        lo = _mm256_srlv_epi64(lo, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(shift)));
        hi = _mm256_srlv_epi64(hi, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(shift, 1)));
        halves(lo, hi, a, b);
    }
    // The four values of a four-output node: one 64-bit load each, exactly the node.
    static void gather4(const uint16_t* d, T i, T& a, T& b)
    {
        const long long* base = reinterpret_cast<const long long*>(d);
        const __m256i lo = _mm256_i32gather_epi64(base, _mm256_castsi256_si128(i), 2);
        const __m256i hi = _mm256_i32gather_epi64(base, _mm256_extracti128_si256(i, 1), 2);
        halves(lo, hi, a, b);
    }
    // Values i and i + 1 of a 16-bit table as one lane.
    static T gatherPairs(const uint16_t* d, T i)
    {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(d), i, 2);
    }
    static T gather32(const int32_t* t, T i) { return _mm256_i32gather_epi32(t, i, 4); }
    // Eight one-byte pixels at p, one a lane.
    static T loadByteLanes(const unsigned char* p)
    {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    // t at byte k (0 … 2) of each lane's pixel, w the pixels' first four bytes (at p, bpp apart).
    static T gatherAtByte(const int32_t* t, const unsigned char*, int, int k, T w)
    {
        return gather32(t, band(srl(w, 8 * k), _mm256_set1_epi32(0xFF)));
    }
    template <int k>
    static T srai(T a) { return _mm256_srai_epi32(a, k); }
    // Doubles: four lanes a vector, a vector of T as two.
    using D = __m256d;
    static void toD(T x, D& lo, D& hi)
    {
        lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(x));
        hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(x, 1));
    }
    // Whole numbers only.
    static T fromD(D lo, D hi) { return _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo)); }
    static D dset1(double v) { return _mm256_set1_pd(v); }
    static D dadd(D a, D b) { return _mm256_add_pd(a, b); }
    static D dmul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D dmin(D a, D b) { return _mm256_min_pd(a, b); }
    // The packings of clut_span_pack.h, a half at a time.
    static void store3of4(unsigned char* p, T w)
    {
        spankernels::store3of4(p, _mm256_castsi256_si128(w));
        spankernels::store3of4(p + 12, _mm256_extracti128_si256(w, 1));
    }
    static void store8(unsigned char* p, T a, T b)
    {
        spankernels::store8(p, _mm256_castsi256_si128(a), _mm256_castsi256_si128(b));
        spankernels::store8(p + 32, _mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(b, 1));
    }
    static void store6of8(unsigned char* p, T a, T b)
    {
        spankernels::store6of8(p, _mm256_castsi256_si128(a), _mm256_castsi256_si128(b));
        spankernels::store6of8(p + 24, _mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(b, 1));
    }
    // Low and high halves of eight 64-bit results (lanes 0 … 3 in lo, 4 … 7 in hi), in pixel order.
    static void halves(__m256i lo, __m256i hi, T& a, T& b)
    {
        const __m256 l = _mm256_castsi256_ps(lo), h = _mm256_castsi256_ps(hi);
        a = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(l, h, 0x88)), 0xD8);
        b = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(l, h, 0xDD)), 0xD8);
    }
};

} // namespace

const SpanKernels avx2 = kernels<V8>();

} // namespace vemora::cms::spankernels
