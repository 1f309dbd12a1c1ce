// The span kernels for AVX2 (this file alone is compiled with -mavx2): eight pixels a vector,
// the table's values fetched with gathers.
#include "engine/clut_span_kernels.h"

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
    static T mullo(T a, T b) { return _mm256_mullo_epi32(a, b); }
    template <int k>
    static T srli(T a) { return _mm256_srli_epi32(a, k); }
    template <int k>
    static T slli(T a) { return _mm256_slli_epi32(a, k); }
    static T bor(T a, T b) { return _mm256_or_si256(a, b); }
    static T lane() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static T loadBytes(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storeBytes(unsigned char* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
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
    // 32 bits at 16-bit value index i of the table.
    static T gather(const uint16_t* d, T i) { return _mm256_i32gather_epi32(reinterpret_cast<const int*>(d), i, 2); }
};

} // namespace

const SpanKernels avx2 = kernels<V8>();

} // namespace vemora::cms::spankernels
