#include "icc/made_profile.h"

#include "icc/encodings.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vemora {
namespace cms {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// The PCS illuminant (ICC.1:2010 7.2.16).
constexpr Vec3 kD50 = {0.9642, 1.0, 0.8249};
// The linearised Bradford cone response (ICC.1:2010 Annex E).
constexpr Mat3 kBradford = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};

constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kTagEntryBytes = 12;
constexpr uint32_t kVersion4_3 = 0x04300000;
// A fixed creation date keeps a made profile the same bytes for the same description.
constexpr unsigned kCreatedYear = 2024;
// Gammas a 'para' curve of function 0 holds sensibly (u8Fixed8 would stop at 256; a curve
// steeper than this is no display's).
constexpr double kMaxGamma = 16.0;

Vec3 times(const Mat3& m, const Vec3& v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat3 times(const Mat3& a, const Mat3& b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

bool invert(const Mat3& m, Mat3* out)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return false;
    Mat3& r = *out;
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return true;
}

// XYZ of a chromaticity at Y = 1.
bool to_xyz(Chromaticity c, Vec3* out)
{
    if (!(c.y > 0 && c.x >= 0 && c.x <= 1 && c.y <= 1 && c.x + c.y <= 1))
        return false;
    *out = {c.x / c.y, 1.0, (1 - c.x - c.y) / c.y};
    return true;
}

// The Bradford adaptation from `white` to D50 (ICC.1:2010 Annex E).
bool adaptation_to_d50(const Vec3& white, Mat3* out)
{
    Mat3 inverse;
    if (!invert(kBradford, &inverse))
        return false;
    const Vec3 from = times(kBradford, white), to = times(kBradford, kD50);
    if (!(from[0] > 0 && from[1] > 0 && from[2] > 0))
        return false;
    Mat3 scale{};
    for (int i = 0; i < 3; ++i)
        scale[i][i] = to[i] / from[i];
    *out = times(inverse, times(scale, kBradford));
    return true;
}

// s15Fixed16Number rounded to the nearest step, as profile writers store it.
void put_s15(unsigned char* p, double x)
{
    write_s15Fixed16Number(p, std::round(x * 65536.0) / 65536.0);
}

// The bytes of one tag, in the order of the tag table. Signatures are four ASCII bytes as the
// file holds them.
struct Tag {
    const char* signature;
    std::vector<unsigned char> data;
    int same_as = -1; // a tag that shares another's data (the three TRCs)
};

std::vector<unsigned char> type_head(const char* type, std::size_t size)
{
    std::vector<unsigned char> d(size, 0);
    std::memcpy(d.data(), type, 4);
    return d;
}

std::vector<unsigned char> xyz_type(const Vec3& v)
{
    std::vector<unsigned char> d = type_head("XYZ ", 20);
    for (int i = 0; i < 3; ++i)
        put_s15(d.data() + 8 + 4 * i, v[static_cast<std::size_t>(i)]);
    return d;
}

std::vector<unsigned char> sf32_type(const Mat3& m)
{
    std::vector<unsigned char> d = type_head("sf32", 8 + 36);
    for (int i = 0; i < 9; ++i)
        put_s15(d.data() + 8 + 4 * i, m[static_cast<std::size_t>(i / 3)][static_cast<std::size_t>(i % 3)]);
    return d;
}

// multiLocalizedUnicodeType (ICC.1:2010 10.13) with one English record; the text is ASCII.
std::vector<unsigned char> mluc_type(const std::string& text)
{
    constexpr std::size_t kRecordAt = 16, kRecordBytes = 12, kTextAt = kRecordAt + kRecordBytes;
    std::vector<unsigned char> d = type_head("mluc", kTextAt + 2 * text.size());
    write_uInt32Number(d.data() + 8, 1);
    write_uInt32Number(d.data() + 12, kRecordBytes);
    write_uInt16Number(d.data() + kRecordAt, 0x656e); // "en"
    write_uInt16Number(d.data() + kRecordAt + 2, 0x5553); // "US"
    write_uInt32Number(d.data() + kRecordAt + 4, 2 * text.size());
    write_uInt32Number(d.data() + kRecordAt + 8, kTextAt);
    for (std::size_t i = 0; i < text.size(); ++i)
        d[kTextAt + 2 * i + 1] = static_cast<unsigned char>(text[i] & 0x7f);
    return d;
}

// parametricCurveType (ICC.1:2010 10.15): function 0 (a gamma) or 3 (a power with a linear foot).
bool para_type(Transfer transfer, double gamma, std::vector<unsigned char>* out)
{
    std::vector<double> p;
    switch (transfer) {
    case Transfer::gamma:
        if (!(gamma > 0 && gamma < kMaxGamma))
            return false;
        p = {gamma};
        break;
    case Transfer::linear:
        p = {1.0};
        break;
    case Transfer::srgb: // IEC 61966-2-1: ((v + 0.055) / 1.055)^2.4 from 0.04045, v / 12.92 below
        p = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        break;
    case Transfer::bt709: // ITU-R BT.709 inverted: ((v + 0.099) / 1.099)^(1 / 0.45) from 0.081, v / 4.5 below
        p = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
        break;
    }
    std::vector<unsigned char> d = type_head("para", 12 + 4 * p.size());
    write_uInt16Number(d.data() + 8, p.size() == 1 ? 0 : 3);
    for (std::size_t i = 0; i < p.size(); ++i)
        put_s15(d.data() + 12 + 4 * i, p[i]);
    *out = std::move(d);
    return true;
}

// Header, tag table and tag data, each tag on a four-byte boundary (ICC.1:2010 7.1).
std::vector<unsigned char> assemble(const char* colour_space, const std::vector<Tag>& tags)
{
    auto align = [](std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); };
    std::size_t size = kHeaderBytes + 4 + kTagEntryBytes * tags.size();
    std::vector<std::size_t> at(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].same_as >= 0) {
            at[i] = at[static_cast<std::size_t>(tags[i].same_as)];
            continue;
        }
        size = align(size);
        at[i] = size;
        size += tags[i].data.size();
    }
    size = align(size);
    std::vector<unsigned char> p(size, 0);
    unsigned char* h = p.data();
    write_uInt32Number(h, size);
    write_uInt32Number(h + 8, kVersion4_3);
    std::memcpy(h + 12, "mntr", 4);
    std::memcpy(h + 16, colour_space, 4);
    std::memcpy(h + 20, "XYZ ", 4);
    write_uInt16Number(h + 24, kCreatedYear);
    write_uInt16Number(h + 26, 1);
    write_uInt16Number(h + 28, 1);
    std::memcpy(h + 36, "acsp", 4);
    for (int i = 0; i < 3; ++i)
        put_s15(h + 68 + 4 * i, kD50[static_cast<std::size_t>(i)]);
    write_uInt32Number(h + kHeaderBytes, tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        unsigned char* e = h + kHeaderBytes + 4 + kTagEntryBytes * i;
        const Tag& data = tags[tags[i].same_as >= 0 ? static_cast<std::size_t>(tags[i].same_as) : i];
        std::memcpy(e, tags[i].signature, 4);
        write_uInt32Number(e + 4, at[i]);
        write_uInt32Number(e + 8, data.data.size());
        if (tags[i].same_as < 0)
            std::copy(data.data.begin(), data.data.end(), p.begin() + static_cast<std::ptrdiff_t>(at[i]));
    }
    return p;
}

const char* const kCopyright = "No copyright, use freely";

} // namespace

RgbDescription srgb_description()
{
    RgbDescription d;
    d.red = {0.64, 0.33};
    d.green = {0.30, 0.60};
    d.blue = {0.15, 0.06};
    d.white = {0.3127, 0.3290};
    d.transfer = Transfer::srgb;
    return d;
}

std::vector<unsigned char> make_rgb_profile(const RgbDescription& description, const std::string& name)
{
    Vec3 r, g, b, w;
    if (!to_xyz(description.red, &r) || !to_xyz(description.green, &g) || !to_xyz(description.blue, &b) ||
        !to_xyz(description.white, &w))
        return {};
    // The primaries scaled so that they add up to the white (Y of white 1).
    const Mat3 primaries = {{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}};
    Mat3 inverse, adapt;
    if (!invert(primaries, &inverse) || !adaptation_to_d50(w, &adapt))
        return {};
    const Vec3 scale = times(inverse, w);
    std::vector<Tag> tags;
    tags.push_back({"desc", mluc_type(name)});
    tags.push_back({"cprt", mluc_type(kCopyright)});
    tags.push_back({"wtpt", xyz_type(kD50)});
    tags.push_back({"chad", sf32_type(adapt)});
    const char* const columns[3] = {"rXYZ", "gXYZ", "bXYZ"};
    for (std::size_t c = 0; c < 3; ++c) {
        const Vec3 adapted = times(adapt, Vec3{primaries[0][c] * scale[c], primaries[1][c] * scale[c],
                                               primaries[2][c] * scale[c]});
        for (double v : adapted)
            if (!std::isfinite(v) || std::fabs(v) > 100)
                return {};
        tags.push_back({columns[c], xyz_type(adapted)});
    }
    Tag trc{"rTRC", {}};
    if (!para_type(description.transfer, description.gamma, &trc.data))
        return {};
    const int first = static_cast<int>(tags.size());
    tags.push_back(trc);
    tags.push_back({"gTRC", {}, first});
    tags.push_back({"bTRC", {}, first});
    return assemble("RGB ", tags);
}

std::vector<unsigned char> make_gray_profile(Chromaticity white, Transfer transfer, double gamma,
                                             const std::string& name)
{
    Vec3 w;
    Mat3 adapt;
    if (!to_xyz(white, &w) || !adaptation_to_d50(w, &adapt))
        return {};
    std::vector<Tag> tags;
    tags.push_back({"desc", mluc_type(name)});
    tags.push_back({"cprt", mluc_type(kCopyright)});
    tags.push_back({"wtpt", xyz_type(kD50)});
    tags.push_back({"chad", sf32_type(adapt)});
    Tag trc{"kTRC", {}};
    if (!para_type(transfer, gamma, &trc.data))
        return {};
    tags.push_back(trc);
    return assemble("GRAY", tags);
}

bool nclx_description(int primaries, int transfer, RgbDescription* description, std::string* refusal)
{
    // ITU-T H.273 table 2 (colour primaries): red, green, blue, white.
    const Chromaticity d65{0.3127, 0.3290};
    RgbDescription d = srgb_description();
    switch (primaries) {
    case 1: // BT.709, sRGB
    case 2: // unspecified
        break;
    case 4: // BT.470 System M
        d.red = {0.67, 0.33}, d.green = {0.21, 0.71}, d.blue = {0.14, 0.08}, d.white = {0.310, 0.316};
        break;
    case 5: // BT.470 System B, G; BT.601 625 lines
        d.red = {0.64, 0.33}, d.green = {0.29, 0.60}, d.blue = {0.15, 0.06}, d.white = d65;
        break;
    case 6: // BT.601 525 lines, SMPTE 170M
    case 7: // SMPTE 240M
        d.red = {0.630, 0.340}, d.green = {0.310, 0.595}, d.blue = {0.155, 0.070}, d.white = d65;
        break;
    case 9: // BT.2020, BT.2100
        d.red = {0.708, 0.292}, d.green = {0.170, 0.797}, d.blue = {0.131, 0.046}, d.white = d65;
        break;
    case 11: // SMPTE RP 431-2 (DCI-P3, its own white)
    case 12: // SMPTE EG 432-1 (Display P3, D65)
        d.red = {0.680, 0.320}, d.green = {0.265, 0.690}, d.blue = {0.150, 0.060};
        d.white = primaries == 11 ? Chromaticity{0.314, 0.351} : d65;
        break;
    case 22: // EBU Tech. 3213-E
        d.red = {0.630, 0.340}, d.green = {0.295, 0.605}, d.blue = {0.155, 0.077}, d.white = d65;
        break;
    default:
        *refusal = "the nclx colour primaries " + std::to_string(primaries);
        return false;
    }
    // ITU-T H.273 table 3 (transfer characteristics). PQ and HLG describe high dynamic range,
    // which a soft proof of print does not show.
    switch (transfer) {
    case 1:  // BT.709
    case 6:  // BT.601
    case 14: // BT.2020 10 bits
    case 15: // BT.2020 12 bits
        d.transfer = Transfer::bt709;
        break;
    case 2:  // unspecified
    case 13: // IEC 61966-2-1 (sRGB)
        d.transfer = Transfer::srgb;
        break;
    case 4:
        d.transfer = Transfer::gamma, d.gamma = 2.2;
        break;
    case 5:
        d.transfer = Transfer::gamma, d.gamma = 2.8;
        break;
    case 8:
        d.transfer = Transfer::linear;
        break;
    case 16:
        *refusal = "the nclx transfer function PQ (high dynamic range)";
        return false;
    case 18:
        *refusal = "the nclx transfer function HLG (high dynamic range)";
        return false;
    default:
        *refusal = "the nclx transfer function " + std::to_string(transfer);
        return false;
    }
    *description = d;
    return true;
}

} // namespace cms
} // namespace vemora
