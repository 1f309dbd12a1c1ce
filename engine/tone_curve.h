#pragma once
// Tone curves as lookup tables of 16-bit results, and their numeric inverses. Curves are built
// once, when a profile is set up; applying one interpolates between two entries.
#include "foundation/vertex.h"

#include <cstdint>
#include <vector>

namespace vemora {

// Points kept sorted by x; of several points with one x only the first stays.
template <class P>
class PointTable {
public:
    // The index of the inserted point, or -1 when a point with that x is already there.
    long insert(const P& p);
    // The segment to interpolate or extrapolate at x; needs at least two points.
    void getRange(double x, P& lo, P& hi) const;

    const std::vector<P>& points() const { return points_; }
    std::size_t size() const { return points_.size(); }

private:
    std::vector<P> points_;
};

inline double Linear_Interpo(double t, double p, double q)
{
    return p + t * (q - p);
}

} // namespace vemora

#include "icc/curve_table.h"

namespace vemora::cms::vemICC {
class CurveType;
}

namespace vemora::cms::vemICC::nsp_VCE {

struct TRCurve {
    int32_t indexBits = 0;
    int32_t valueBits = 16;
    int32_t size = 0;
    int32_t maxValue = 65535;
    std::vector<uint32_t> table;

    // Sets the four numbers and a zero-filled table: 15 index bits for matrix profiles (32768
    // entries), 12 for LUT curves (4096).
    void prepare(int bits)
    {
        indexBits = bits;
        valueBits = 16;
        size = 1 << bits;
        maxValue = 65535;
        table.assign(static_cast<std::size_t>(size), 0);
    }
    // The curve at v (0 … 65535), interpolated between the entries, which sit at k·65535/(size−1).
    // Exact at both ends, unlike a truncating lookup: v2 Lab white (0xFF00) and a* = b* = 0
    // fall between entries, and a tabled step of one entry near black is tens of units.
    uint32_t eval(uint32_t v) const
    {
        if (v > 65535)
            v = 65535;
        // (y << 16) / 65535 = y + y / 65535 for y = v·(size − 1) < 2^31, and y / 65535 without a
        // division: (y + (y >> 16) + 1) >> 16.
        const uint64_t y = static_cast<uint64_t>(v) * static_cast<uint64_t>(size - 1);
        const uint64_t pos = y + ((y + (y >> 16) + 1) >> 16);
        const std::size_t k = static_cast<std::size_t>(pos >> 16);
        if (k + 1 >= table.size())
            return table[table.size() - 1];
        const int64_t f = static_cast<int64_t>(pos & 0xFFFF);
        const int64_t a = table[k], b = table[k + 1];
        return static_cast<uint32_t>(a + (((b - a) * f + 0x8000) >> 16));
    }
};

void getTRCurveByGamma(TRCurve* forward, TRCurve* inverse, double gamma);
// Function types 0 … 4 of the ICC parametricCurveType with 1, 3, 4, 5 or 7 parameters
// (g, a, b, c, d, e, f); false, tables untouched, otherwise. forward must not be null.
bool getTRCurveByParameterCurve(TRCurve* forward, TRCurve* inverse, long type, const std::vector<double>& params);
void getTRCurveByCurveTable(TRCurve* forward, TRCurve* inverse, const CurveTable& table);
// A sampled curve through its table; no entries (identity) or one entry (a gamma) as a gamma.
void getTRCurveByCurveType(TRCurve* forward, TRCurve* inverse, const CurveType& curve);
// Samples normalised to 0 … 1, covering start … start + span of the input.
void getTRCurveBySamples(TRCurve* forward, TRCurve* inverse, const std::vector<double>& values, double start,
                         double span);

} // namespace vemora::cms::vemICC::nsp_VCE
