/*
 * Reads and writes the 'curv', 'para' and 'vcgt' element bodies, and gives a linearity test and a
 * console dump for them, each body running inside runWrapped with its own error code. A 'curv' is
 * held as identity, a single gamma, or a table normalised to 0..1. A 'para' is held as a function
 * number and its parameters. A 'vcgt' is held as either three per-channel formulas or per-channel
 * tables. Table values are divided by the largest code of the entry width, and writing scales them
 * back the same way.
 */
#include "icc/types/curve_types.h"
#include "foundation/console.h"

#include <cmath>
#include <cstdio>

namespace vemora {
namespace cms {
namespace vemICC {

// ---- CurveType ('curv') ----

void CurveType::read(dxStream& s, long, const Header*)
{
    runWrapped(-6627, "CurveType read error", [&] {
        const unsigned long count = read_uInt32Number(s);
        // A count of 0 is the identity; gamma is set to 1 so that isLinear holds.
        if (count == 0) {
            kind = kindIdentity;
            gamma = 1.0;
        } else if (count == 1) {
            kind = kindGamma;
            // A u8Fixed8 gamma: 2.2 stored as 0x0233 reads back as 2 + 51/256 = 2.19921875.
            gamma = read_u8Fixed8Number(s);
        } else {
            kind = kindTable;
            // Two bytes per point are checked for before the allocation.
            requireBytes(s, 2ULL * count);
            std::vector<unsigned char> bytes(2 * static_cast<std::size_t>(count));
            s.read_byte(bytes.data(), static_cast<unsigned long>(bytes.size()));
            points.values.resize(count);
            for (unsigned long i = 0; i < count; ++i)
                points.values[i] = static_cast<double>(read_uInt16Number(&bytes[2 * i])) / 65535.0;
            points.domainStart = 0.0;
            points.domainLength = 1.0;
        }
    });
}

void CurveType::write(dxStream& s) const
{
    runWrapped(-6626, "CurveType write error", [&] {
        if (kind == kindIdentity) {
            write_uInt32Number(s, 0);
        } else if (kind == kindGamma) {
            write_uInt32Number(s, 1);
            write_u8Fixed8Number(s, gamma);
        } else if (kind == kindTable) {
            write_uInt32Number(s, static_cast<unsigned long>(points.values.size()));
            for (double v : points.values) {
                // The + 0.5 makes the truncating conversion below round to nearest: 0.5 gives
                // 32768.
                const double scaled = v * 65535.0 + 0.5;
                // Below zero (or NaN) is as much out of range as above 65535.
                if (!(scaled >= 0.0))
                    throw BufferStream::Exception{1};
                write_uInt16Number(s, static_cast<unsigned long>(scaled));
            }
        }
    });
}

bool CurveType::isLinear() const
{
    // A non-table curve is linear only when its gamma is exactly 1.0; identity curves satisfy
    // this.
    return kind == kindTable ? isCurveTableLinear(points) : gamma == 1.0;
}

void CurveType::debugShow() const
{
    console_printf("Type: CurveType\n");
    if (kind == kindTable)
        console_printf("      Curve Point Count: %d\n", static_cast<int>(points.values.size()));
    else
        console_printf("      Gamma: %f\n", gamma);
}

// ---- ParameterCurveType ('para') ----

long ParameterCurveType::getParamaterCountByFunction(long f)
{
    // The number of parameters for 'para' functions 0 to 4; any other function gives 0.
    static const long counts[5] = {1, 3, 4, 5, 7};
    return f >= 0 && f <= 4 ? counts[f] : 0;
}

void ParameterCurveType::read(dxStream& s, long, const Header*)
{
    runWrapped(-6636, "ParameterCurveType read error", [&] {
        function = static_cast<long>(read_uInt16Number(s));
        // Two reserved bytes follow the function number.
        readReserved(s, 2);
        parameters.clear();
        const long n = getParameterCount();
        for (long i = 0; i < n; ++i)
            parameters.push_back(read_s15Fixed16Number(s));
    });
}

void ParameterCurveType::write(dxStream& s) const
{
    runWrapped(-6635, "ParameterCurveType write error", [&] {
        write_uInt16Number(s, static_cast<unsigned long>(function));
        writeReserved(s, 2);
        // The parameters are written as stored, without checking their count against the function.
        for (double p : parameters)
            write_s15Fixed16Number(s, p);
    });
}

bool ParameterCurveType::isLinear() const
{
    // Only function 0 with a gamma of exactly 1.0 is linear; functions 1 to 4 are never reported
    // linear.
    return function == 0 && !parameters.empty() && parameters[0] == 1.0;
}

void ParameterCurveType::debugShow() const
{
    console_printf("Type: ParameterCurveType\n");
    console_printf("      Function: %d\n", static_cast<int>(function));
    console_printf("      ");
    for (double p : parameters)
        console_printf("%f  ", p);
}

// ---- VideoCardGammaType ('vcgt') ----

VideoCardGammaType::VideoCardGammaType() : ICCType(sig("vcgt")), gamma{1, 1, 1}, minimum{0, 0, 0}, maximum{1, 1, 1}
{
}

VideoCardGammaType::VideoCardGammaType(const VideoCardGammaType& o)
    : ICCType(o), isFormula(o.isFormula), entrySize(o.entrySize), tables(o.tables),
      gamma{o.gamma[0], o.gamma[1], o.gamma[2]}, minimum{o.minimum[0], o.minimum[1], o.minimum[2]},
      maximum{o.maximum[0], o.maximum[1], o.maximum[2]}
{
}

// Channels 0 to 2 only; any other channel is ignored. Setting a channel also switches the element
// to the formula form for write.
void VideoCardGammaType::setFormula(double g, double lo, double hi, unsigned long channel)
{
    if (channel > 2)
        return;
    gamma[channel] = g;
    minimum[channel] = lo;
    maximum[channel] = hi;
    isFormula = 1;
}

// The largest code of an entry of 1, 2 or 4 bytes. Any other width throws -6628, which stops both
// read and write before the 4-byte scratch buffer in write could overflow.
unsigned long VideoCardGammaType::getValueBound(unsigned long size)
{
    switch (size) {
    case 1:
        return 255UL;
    case 2:
        return 65535UL;
    case 4:
        return 4294967295UL;
    default:
        throw ExceptionDebuggErrorID(-6628, "VideoCardGammaTag getValueBound over range error");
    }
}

void VideoCardGammaType::read(dxStream& s, long, const Header*)
{
    runWrapped(-6630, "VideoCardGammaTag read error", [&] {
        // Any nonzero value selects the formula form: gamma, minimum and maximum per channel, nine
        // s15Fixed16 values in all.
        isFormula = static_cast<long>(read_uInt32Number(s));
        if (isFormula) {
            for (int c = 0; c < 3; ++c) {
                gamma[c] = read_s15Fixed16Number(s);
                minimum[c] = read_s15Fixed16Number(s);
                maximum[c] = read_s15Fixed16Number(s);
            }
            return;
        }
        const unsigned long channels = read_uInt16Number(s);
        const unsigned long entries = read_uInt16Number(s);
        entrySize = static_cast<long>(read_uInt16Number(s));
        const double bound = static_cast<double>(getValueBound(static_cast<unsigned long>(entrySize)));
        // The table's byte count; for example, 3 channels × 256 entries × 2 bytes is 1536.
        const unsigned long long n = 1ULL * channels * entries * static_cast<unsigned long>(entrySize);
        // Every channel is a table of at least one byte's worth in a real element; bounding by
        // the channel count too keeps a table of empty channels from outgrowing the element.
        requireBytes(s, n > channels ? n : channels);
        std::vector<unsigned char> bytes(static_cast<std::size_t>(n));
        if (n)
            s.read_byte(bytes.data(), static_cast<unsigned long>(n));
        tables.assign(channels, CurveTable());
        const std::size_t width = static_cast<std::size_t>(entrySize);
        for (unsigned long j = 0; j < channels; ++j) {
            tables[j].values.resize(entries);
            for (unsigned long k = 0; k < entries; ++k) {
                // Tables are stored channel after channel, and each entry is assembled most
                // significant byte first.
                const unsigned char* p = &bytes[(j * entries + k) * width];
                unsigned long long v = 0;
                for (std::size_t b = 0; b < width; ++b)
                    v = (v << 8) | p[b];
                // The largest code maps to 1.0; a 2-byte entry of 0x8000 gives 32768/65535.
                tables[j].values[k] = static_cast<double>(v) / bound;
            }
        }
    });
}

void VideoCardGammaType::write(dxStream& s) const
{
    runWrapped(-6629, "VideoCardGammaTag write error", [&] {
        if (isFormula) {
            write_uInt32Number(s, 1);
            for (int c = 0; c < 3; ++c) {
                write_s15Fixed16Number(s, gamma[c]);
                write_s15Fixed16Number(s, minimum[c]);
                write_s15Fixed16Number(s, maximum[c]);
            }
            return;
        }
        write_uInt32Number(s, 0);
        write_uInt16Number(s, static_cast<unsigned long>(tables.size()));
        // The entry count written comes from the first table only.
        write_uInt16Number(s, tables.empty() ? 0 : static_cast<unsigned long>(tables[0].values.size()));
        write_uInt16Number(s, static_cast<unsigned long>(entrySize));
        const double bound = static_cast<double>(getValueBound(static_cast<unsigned long>(entrySize)));
        const int width = static_cast<int>(entrySize);
        for (const CurveTable& t : tables) {
            for (double v : t.values) {
                const double scaled = v * bound + 0.5;
                // Keeping scaled below bound + 1 keeps the truncated code at most bound. With
                // width 2, v = 1.0 gives 65535.5, which becomes 65535 and is written as FF FF.
                if (!(scaled >= 0.0 && scaled < bound + 1.0))
                    throw BufferStream::Exception{1};
                const auto raw = static_cast<unsigned long long>(scaled);
                unsigned char b[4];
                for (int i = 0; i < width; ++i)
                    b[i] = static_cast<unsigned char>(raw >> (8 * (width - 1 - i)));
                s.write_byte(b, static_cast<unsigned long>(width));
            }
        }
    });
}

} // namespace vemICC
} // namespace cms
} // namespace vemora
