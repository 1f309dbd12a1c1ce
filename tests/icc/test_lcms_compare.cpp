// Every real profile on the machine (icc-profiles-free, colord-data, Ghostscript's profiles of
// libgs-common, Argyll's reference profiles) and the generated press profiles of
// tests/icc/profiles are read with ICCProfile::read and compared with what LittleCMS reads from
// the same bytes. Any difference fails, except where noted at the comparison.
#include "icc/profile.h"
#include "icc/types/basic_types.h"
#include "icc/types/curve_types.h"
#include "icc/types/lut_types.h"
#include "icc_test_support.h"
#include "profile_corpus.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cwchar>
#include <map>

using namespace vemora;
using namespace vemora::cms;
using namespace vemora::cms::vemICC;
using namespace icctest;

namespace fs = std::filesystem;

namespace {

// Owns one LittleCMS profile handle opened from a copy of the file's bytes in memory, and closes
// it when the test ends. `h` is null when LittleCMS cannot open the bytes, so users must check it
// before use, as compareProfile does.
struct Lcms {
    explicit Lcms(const ByteVec& bytes)
        : h(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())))
    {
    }
    ~Lcms()
    {
        // A failed open leaves `h` null, and there is nothing to close then.
        if (h)
            cmsCloseProfile(h);
    }
    cmsHPROFILE h;
};

// Reads a tag's bytes exactly as stored, type signature included, by calling cmsReadRawTag twice:
// first with no buffer to learn the size, then to fill a buffer of that size. An absent tag gives
// size 0 and an empty vector, which compareProfile rejects with its check of at least 8 bytes.
ByteVec rawTag(cmsHPROFILE h, cmsTagSignature sig)
{
    const cmsUInt32Number n = cmsReadRawTag(h, sig, nullptr, 0);
    ByteVec raw(n);
    if (n)
        cmsReadRawTag(h, sig, raw.data(), n);
    return raw;
}

// LittleCMS curve kinds: parametric type 1 for 'curv' with 0 or 1 entries (gamma 1 or the
// gamma), type 0 with the table for a sampled 'curv', function + 1 for 'para'.
void compareCurve(const ICCType* ours, const cmsToneCurve* theirs, const std::string& where)
{
    SCOPED_TRACE(where);
    ASSERT_NE(theirs, nullptr);
    if (const auto* c = dynamic_cast<const CurveType*>(ours)) {
        // A sampled curve must match entry by entry after scaling to 16 bits with rounding. For
        // example, 0.5 gives lround(32767.5) = 32768.
        if (c->kind == CurveType::kindTable) {
            EXPECT_EQ(cmsGetToneCurveParametricType(theirs), 0);
            ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(theirs), c->points.values.size());
            const cmsUInt16Number* t = cmsGetToneCurveEstimatedTable(theirs);
            for (std::size_t i = 0; i < c->points.values.size(); ++i)
                ASSERT_EQ(static_cast<long>(std::lround(c->points.values[i] * 65535.0)), t[i]) << i;
        } else {
            // A 'curv' that is not a table is a single gamma, so LittleCMS has it as parametric
            // type 1 with that gamma as its first parameter.
            EXPECT_EQ(cmsGetToneCurveParametricType(theirs), 1);
            EXPECT_DOUBLE_EQ(cmsGetToneCurveParams(theirs)[0], c->gamma);
        }
    } else if (const auto* p = dynamic_cast<const ParameterCurveType*>(ours)) {
        // The file's function numbers start at 0 and LittleCMS's types start at 1, so function 3
        // must come back as type 4. Only as many parameters as ours holds are compared.
        EXPECT_EQ(cmsGetToneCurveParametricType(theirs), p->function + 1);
        const cmsFloat64Number* params = cmsGetToneCurveParams(theirs);
        for (std::size_t i = 0; i < p->parameters.size(); ++i)
            EXPECT_DOUBLE_EQ(params[i], p->parameters[i]) << i;
    } else {
        ADD_FAILURE() << "not a curve type";
    }
}

// A curve set from an 'mAB '/'mBA ' tag must be one LittleCMS curve-set stage with the same number
// of curves, compared pairwise in channel order.
void compareCurveStage(const cmsStage* stage, const std::vector<const ICCType*>& curves, const std::string& where)
{
    ASSERT_EQ(cmsStageType(stage), cmsSigCurveSetElemType) << where;
    const auto* data = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stage));
    ASSERT_EQ(data->nCurves, curves.size()) << where;
    for (std::size_t i = 0; i < curves.size(); ++i)
        compareCurve(curves[i], data->TheCurves[i], where + " curve " + std::to_string(i));
}

// The input or output tables of an 'mft1'/'mft2' must be one curve-set stage, each curve sampled
// with exactly the table's entry count. `eight` picks the 8-bit scale.
void compareTables(const cmsStage* stage, const std::vector<CurveTable>& tables, bool eight, const std::string& where)
{
    ASSERT_EQ(cmsStageType(stage), cmsSigCurveSetElemType) << where;
    const auto* data = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stage));
    ASSERT_EQ(data->nCurves, tables.size()) << where;
    for (std::size_t c = 0; c < tables.size(); ++c) {
        ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(data->TheCurves[c]), tables[c].values.size()) << where;
        const cmsUInt16Number* t = cmsGetToneCurveEstimatedTable(data->TheCurves[c]);
        for (std::size_t i = 0; i < tables[c].values.size(); ++i) {
            // LittleCMS widens 8-bit tables by 257.
            const double scale = eight ? 255.0 : 65535.0;
            // An 8-bit value is rounded to 0..255 and then widened. For example, 0.5 gives
            // lround(127.5) = 128, and 128 * 257 = 32896, while 1.0 gives 255 * 257 = 65535.
            const long v = std::lround(tables[c].values[i] * scale) * (eight ? 257 : 1);
            ASSERT_EQ(v, t[i]) << where << " table " << c << " entry " << i;
        }
    }
}

// Channel counts, grid points per input axis and every stored value must match LittleCMS's integer
// CLUT stage. The entry count is grid points times output channels.
void compareCLUT(const cmsStage* stage, const dxICC_CLUT& clut, const std::string& where)
{
    ASSERT_EQ(cmsStageType(stage), cmsSigCLutElemType) << where;
    EXPECT_EQ(cmsStageInputChannels(stage), static_cast<cmsUInt32Number>(clut.getConnectChannelCount()));
    EXPECT_EQ(cmsStageOutputChannels(stage), static_cast<cmsUInt32Number>(clut.getStoreChannelCount()));
    const auto* data = static_cast<const _cmsStageCLutData*>(cmsStageData(stage));
    ASSERT_FALSE(data->HasFloatValues);
    for (long i = 0; i < clut.getConnectChannelCount(); ++i)
        EXPECT_EQ(data->Params->nSamples[i], clut.getGridCount(static_cast<unsigned long>(i))) << where << " axis " << i;
    const unsigned long entries = clut.pointCount * static_cast<unsigned long>(clut.getStoreChannelCount());
    ASSERT_EQ(data->nEntries, entries) << where;
    for (unsigned long i = 0; i < entries; ++i) {
        unsigned long v;
        if (clut.is8Bits()) {
            // 8-bit grids keep one byte per value, widened by 257 to LittleCMS's 16-bit range.
            v = clut.data[i] * 257UL;
        } else {
            uint16_t u;
            // 16-bit grids keep two bytes per value. memcpy reads the pair at 2*i as one
            // host-order unit without casting the byte pointer.
            std::memcpy(&u, &clut.data[2 * i], 2);
            v = u;
        }
        ASSERT_EQ(v, data->Tab.T[i]) << where << " entry " << i;
    }
}

// Indices 0, 4 and 8 are the diagonal of the row-major 3x3 matrix (i % 4 == 0). Each element may
// be off by less than one 16-bit fixed step, so a stored 0.99999 still counts as 1.
bool isIdentity(const MatrixPack& m)
{
    for (int i = 0; i < 9; ++i)
        if (std::fabs(m.matrix[i] - (i % 4 == 0 ? 1.0 : 0.0)) >= 1.0 / 65535.0)
            return false;
    return true;
}

// Gathers the type object behind each curve of a set, in channel order, for compareCurveStage.
std::vector<const ICCType*> curvesOf(const CurveSetHolder& h)
{
    std::vector<const ICCType*> v;
    for (const CurveAbstractTag& c : *h)
        v.push_back(c.getImplement());
    return v;
}

// Walks LittleCMS's linked list of stages into a vector so stages can be indexed in processing
// order.
std::vector<const cmsStage*> stagesOf(const cmsPipeline* p)
{
    std::vector<const cmsStage*> v;
    for (const cmsStage* s = cmsPipelineGetPtrToFirstStage(p); s; s = cmsStageNext(s))
        v.push_back(s);
    return v;
}

// Checks that the pipeline LittleCMS built from a LUT tag has the same stages, in order, with the
// same numbers as ours. 'mft1'/'mft2' are handled first, then 'mAB '/'mBA '.
void compareLut(const ICCType* ours, const cmsPipeline* theirs, const std::string& where)
{
    SCOPED_TRACE(where);
    ASSERT_NE(theirs, nullptr);
    const std::vector<const cmsStage*> stages = stagesOf(theirs);
    if (const auto* lut = dynamic_cast<const LutType*>(ours)) {
        EXPECT_EQ(cmsPipelineInputChannels(theirs), static_cast<cmsUInt32Number>(lut->inputChannels));
        EXPECT_EQ(cmsPipelineOutputChannels(theirs), static_cast<cmsUInt32Number>(lut->outputChannels));
        // LittleCMS leaves out an identity matrix and every matrix on other than 3 inputs.
        std::size_t k = 0;
        // A matrix stage is expected only for 3 inputs and a non-identity matrix. `k` shifts every
        // later index by one when it is present.
        if (lut->inputChannels == 3 && !isIdentity(lut->matrix)) {
            ASSERT_EQ(cmsStageType(stages.at(k)), cmsSigMatrixElemType);
            const auto* m = static_cast<const _cmsStageMatrixData*>(cmsStageData(stages[k]));
            for (int i = 0; i < 9; ++i)
                EXPECT_DOUBLE_EQ(m->Double[i], lut->matrix.matrix[i]);
            ++k;
        }
        // For example, a 3-input lut with a real matrix must give 4 stages, and a 4-input lut must
        // give exactly 3.
        ASSERT_EQ(stages.size(), k + 3);
        compareTables(stages[k], lut->inputTables, lut->is8Bits(), "input tables");
        compareCLUT(stages[k + 1], *lut->clut, "colour table");
        compareTables(stages[k + 2], lut->outputTables, lut->is8Bits(), "output tables");
        return;
    }
    const auto* ab = dynamic_cast<const LutABType*>(ours);
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(cmsPipelineInputChannels(theirs), static_cast<cmsUInt32Number>(ab->inputChannels));
    EXPECT_EQ(cmsPipelineOutputChannels(theirs), static_cast<cmsUInt32Number>(ab->outputChannels));
    // Processing order: 'mAB ' A, CLUT, M, matrix, B; 'mBA ' B, matrix, M, CLUT, A. The
    // input curves are A for 'mAB ' and B for 'mBA ', so both are input, [CLUT], [M, matrix]...
    std::vector<std::function<void(const cmsStage*)>> expected;
    // Each present element adds a check to `expected`, in the order LittleCMS must hold its
    // stages. An element marked null adds nothing, so a missing stage also shortens the count
    // checked below. The lambda holds `h` by reference; it is a member of `*ab`, which lives
    // through the checks.
    auto curves = [&](const CurveSetHolder& h, const char* name) {
        if (!h.isNull())
            expected.push_back([&h, name](const cmsStage* s) { compareCurveStage(s, curvesOf(h), name); });
    };
    auto clut = [&] {
        if (!ab->clut.isNull())
            expected.push_back([ab](const cmsStage* s) { compareCLUT(s, *ab->clut, "colour table"); });
    };
    auto matrix = [&] {
        if (!ab->matrix.isNull())
            expected.push_back([ab](const cmsStage* s) {
                ASSERT_EQ(cmsStageType(s), cmsSigMatrixElemType);
                const auto* m = static_cast<const _cmsStageMatrixData*>(cmsStageData(s));
                for (int i = 0; i < 9; ++i)
                    EXPECT_DOUBLE_EQ(m->Double[i], ab->matrix->matrix[i]);
                // LittleCMS keeps offsets of the Lab/XYZ scale it works in, not the file's.
            });
    };
    curves(ab->inputCurves, "input curves");
    // The middle elements run in opposite orders for the two directions, so the checks are queued
    // to match.
    if (ab->isAtoB()) {
        clut();
        curves(ab->mCurves, "M curves");
        matrix();
    } else {
        matrix();
        curves(ab->mCurves, "M curves");
        clut();
    }
    curves(ab->outputCurves, "output curves");
    // Stage count must equal the number of present elements before the checks run pairwise, so an
    // extra or missing stage fails here rather than misaligning every check after it.
    ASSERT_EQ(stages.size(), expected.size());
    for (std::size_t i = 0; i < stages.size(); ++i)
        expected[i](stages[i]);
}

// Used only to make a failed string comparison readable.
std::string narrow(const BasicUniString<unsigned short>& s) { return s.toUTF8(); }

void compareText(const ICCType* ours, const cmsMLU* theirs, const std::string& where)
{
    SCOPED_TRACE(where);
    ASSERT_NE(theirs, nullptr);
    // Two-call read of LittleCMS's ASCII text. The returned size counts the terminating zero, and
    // rebuilding from c_str() drops it and anything after it.
    auto ascii = [&](const char* lang, const char* country) {
        const cmsUInt32Number n = cmsMLUgetASCII(theirs, lang, country, nullptr, 0);
        std::string s(n, '\0');
        cmsMLUgetASCII(theirs, lang, country, s.data(), n);
        return std::string(s.c_str());
    };
    if (const auto* t = dynamic_cast<const TextType*>(ours)) {
        EXPECT_EQ(ascii(cmsNoLanguage, cmsNoCountry), t->text.str());
    } else if (const auto* d = dynamic_cast<const TextDescriptionType*>(ours)) {
        // LittleCMS keeps the ASCII part of a 'desc' only.
        EXPECT_EQ(ascii(cmsNoLanguage, cmsNoCountry), d->getString().str());
    } else if (const auto* m = dynamic_cast<const MultiLocalizedUnicodeType*>(ours)) {
        // Both must hold the same number of translation records. The records are then compared in
        // stored order.
        ASSERT_EQ(cmsMLUtranslationsCount(theirs), m->getCount());
        std::map<std::pair<int, int>, int> seen;
        for (unsigned long i = 0; i < m->getCount(); ++i) {
            const MultiLocalizedUnicodeType::Name& n = m->getName(i);
            char lang[3], country[3];
            ASSERT_TRUE(cmsMLUtranslationsCodes(theirs, static_cast<cmsUInt32Number>(i), lang, country));
            // Our language and country codes are the two ASCII characters packed big-endian, so
            // "en" must equal ('e' << 8) | 'n'.
            EXPECT_EQ((static_cast<unsigned char>(lang[0]) << 8) | static_cast<unsigned char>(lang[1]), n.language);
            EXPECT_EQ((static_cast<unsigned char>(country[0]) << 8) | static_cast<unsigned char>(country[1]),
                      n.country);
            // Lookup by codes gives the first record with them; later duplicates are not reachable.
            if (seen[{n.language, n.country}]++)
                continue;
            // cmsMLUgetWide reports a size in bytes. The buffer gets one extra zero-filled
            // element, so the copy loop below always finds a terminator.
            const cmsUInt32Number bytes = cmsMLUgetWide(theirs, lang, country, nullptr, 0);
            std::vector<wchar_t> w(bytes / sizeof(wchar_t) + 1, 0);
            cmsMLUgetWide(theirs, lang, country, w.data(), bytes);
            std::vector<unsigned short> units;
            for (std::size_t k = 0; k < w.size() && w[k]; ++k)
                units.push_back(static_cast<unsigned short>(w[k]));
            // LittleCMS stops at an embedded zero unit.
            std::vector<unsigned short> mine = n.name.units();
            auto zero = std::find(mine.begin(), mine.end(), 0);
            mine.erase(zero, mine.end());
            EXPECT_EQ(units, mine) << narrow(n.name);
        }
    } else {
        ADD_FAILURE() << "not a text type";
    }
}

// Turns a four-character code back into text for labels and messages; sigText(fourcc("XYZ "))
// gives "XYZ ".
std::string sigText(unsigned long t)
{
    return std::string{static_cast<char>(t >> 24), static_cast<char>(t >> 16), static_cast<char>(t >> 8),
                       static_cast<char>(t)};
}

// Only these tags are compared as tone curves, since cmsReadTag hands back a cmsToneCurve for
// them.
bool isTRC(unsigned long s)
{
    return s == fourcc("kTRC") || s == fourcc("rTRC") || s == fourcc("gTRC") || s == fourcc("bTRC");
}

// Only these tags are compared as LUTs, since cmsReadTag hands back a cmsPipeline for them.
bool isLutTag(unsigned long s)
{
    for (const char* t : {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2", "gamt", "pre0", "pre1", "pre2"})
        if (s == fourcc(t))
            return true;
    return false;
}

// Counts how often each kind of comparison, skip or decline happened across all profiles, keyed by
// a printable label. The map prints labels sorted.
struct Tally {
    std::map<std::string, int> compared;
};

// Reads one file with our reader and with LittleCMS and compares header, tag directory, tag
// contents and the lighter probe functions.
void compareProfile(const fs::path& file, Tally* tally)
{
    const ByteVec bytes = fileBytes(file);
    ICCProfile ours;
    dxStream s = streamOf(bytes);
    // Our reader's console output is captured, so it can be shown if reading fails and checked for
    // silence otherwise.
    testing::internal::CaptureStdout();
    bool read = true;
    try {
        ours.read(s);
    } catch (...) {
        read = false;
    }
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read) << console;
    // A tag that does not read is left out with its console lines; every other profile reads
    // without a word.
    auto unreadable = [&](unsigned long sig) {
        for (const Signature& u : ours.unreadable)
            if (u.get() == sig)
                return true;
        return false;
    };
    if (ours.unreadable.empty())
        EXPECT_EQ(console, "");
    // LittleCMS opens its own copy of the same bytes. The handle closes when `peer` leaves scope,
    // which also frees the tag objects that cmsReadTag returns below.
    Lcms peer(bytes);
    ASSERT_NE(peer.h, nullptr);
    cmsHPROFILE h = peer.h;

    // Header.
    const Header& hd = ours.header;
    // Each header field is compared as the 32-bit number LittleCMS returns for it.
    EXPECT_EQ(hd.profileClass.get(), static_cast<unsigned long>(cmsGetDeviceClass(h)));
    EXPECT_EQ(hd.colorSpace.get(), static_cast<unsigned long>(cmsGetColorSpace(h)));
    EXPECT_EQ(hd.pcs.get(), static_cast<unsigned long>(cmsGetPCS(h)));
    // The header keeps the version field as stored; LittleCMS clears its reserved low 16 bits
    // (LCMSLABI.ICM has 0x020004B0 there).
    EXPECT_EQ(hd.version.get() & 0xFFFF0000UL, static_cast<unsigned long>(cmsGetEncodedICCversion(h)));
    EXPECT_EQ(hd.getDefaultIntent(), static_cast<unsigned long>(cmsGetHeaderRenderingIntent(h)));
    EXPECT_EQ(hd.flags.get(), static_cast<unsigned long>(cmsGetHeaderFlags(h)));
    EXPECT_EQ(hd.manufacturer.get(), static_cast<unsigned long>(cmsGetHeaderManufacturer(h)));
    EXPECT_EQ(hd.model.get(), static_cast<unsigned long>(cmsGetHeaderModel(h)));
    EXPECT_EQ(hd.creator.get(), static_cast<unsigned long>(cmsGetHeaderCreator(h)));
    cmsUInt64Number attributes = 0;
    cmsGetHeaderAttributes(h, &attributes);
    // Our two 32-bit attribute words are joined high word first to match LittleCMS's single 64-bit
    // value.
    EXPECT_EQ((static_cast<cmsUInt64Number>(hd.attributes[0].get()) << 32) | hd.attributes[1].get(), attributes);
    cmsUInt8Number id[16];
    cmsGetHeaderProfileID(h, id);
    EXPECT_EQ(0, std::memcmp(id, hd.profileID, 16));
    struct tm when = {};
    // Only when LittleCMS reports a date. struct tm counts years from 1900 and months from 0,
    // hence the offsets.
    if (cmsGetHeaderCreationDateTime(h, &when)) {
        EXPECT_EQ(hd.year, static_cast<unsigned long>(when.tm_year + 1900));
        EXPECT_EQ(hd.month, static_cast<unsigned long>(when.tm_mon + 1));
        EXPECT_EQ(hd.day, static_cast<unsigned long>(when.tm_mday));
        EXPECT_EQ(hd.seconds, static_cast<unsigned long>(when.tm_sec));
    }
    // LittleCMS has no accessor of the header illuminant: it is checked against the bytes.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(hd.illuminant[i], read_s15Fixed16Number(&bytes[68 + 4 * i]));

    // Tags in directory order.
    const cmsInt32Number count = cmsGetTagCount(h);
    // Every directory entry must be either a tag we kept or one we marked unreadable, so the two
    // lists together account for the whole directory.
    ASSERT_EQ(static_cast<std::size_t>(count), ours.tags.size() + ours.unreadable.size());
    // `k` walks our tags in step with the directory and skips unreadable entries, so it relies on
    // our tags being kept in directory order.
    std::size_t k = 0;
    for (cmsInt32Number i = 0; i < count; ++i) {
        const cmsTagSignature sig = cmsGetTagSignature(h, static_cast<cmsUInt32Number>(i));
        if (unreadable(sig)) {
            // Only a tag LittleCMS has no reading of either may be left out.
            EXPECT_EQ(cmsReadTag(h, sig), nullptr) << sigText(sig);
            tally->compared["unreadable, unused: " + sigText(sig)]++;
            continue;
        }
        const Tag& tag = *ours.tags[k++];
        ASSERT_EQ(tag.getTagSignature().get(), static_cast<unsigned long>(sig)) << i;
        const ICCType* type = tag.getImplement();
        ASSERT_NE(type, nullptr);
        // The type signature (and, for types we keep raw, every byte) as LittleCMS has them. For
        // two entries with the same signature LittleCMS finds the first, as getTagById does.
        const Tag* first = ours.getTagById(tag.getTagSignature());
        const ByteVec raw = rawTag(h, sig);
        // Eight bytes is the smallest tag there is: the type signature and the reserved word.
        ASSERT_GE(raw.size(), 8u);
        EXPECT_EQ(first->getImplement()->getTypeSignature().get(), read_uInt32Number(raw.data()));
        // Types we keep unparsed must hold exactly the bytes LittleCMS sees.
        if (const auto* u = dynamic_cast<const UnknowType*>(first->getImplement())) {
            EXPECT_EQ(u->raw, raw);
            tally->compared["raw " + sigText(u->getTypeSignature().get())]++;
        }
    }
    // Second pass over the directory: content comparison. Looking up by signature means a
    // duplicated signature compares its first entry each time, as LittleCMS does.
    for (cmsInt32Number i = 0; i < count; ++i) {
        const cmsTagSignature sig = cmsGetTagSignature(h, static_cast<cmsUInt32Number>(i));
        if (unreadable(sig))
            continue;
        const Tag* tag = ours.getTagById(Signature(sig));
        const ICCType* type = tag->getImplement();
        const std::string where = file.filename().string() + " tag " + std::to_string(i);
        const unsigned long t = type->getTypeSignature().get();
        void* theirs = cmsReadTag(h, sig);
        if (!theirs) {
            // LittleCMS declines tags it does not know and types it does not allow for a tag, and
            // a curve set with a curve of no known type. Such a curve stays an identity 'curv'
            // here, as the nested-element rule of the tag classes has it.
            tally->compared["declined by LittleCMS: " + sigText(sig) + " " + sigText(t)]++;
            continue;
        }
        // Exact equality, since both sides decode the same s15Fixed16 numbers to double.
        if (t == fourcc("XYZ ")) {
            const auto* x = dynamic_cast<const XYZType*>(type);
            const auto* c = static_cast<const cmsCIEXYZ*>(theirs);
            EXPECT_EQ(x->X, c->X) << where;
            EXPECT_EQ(x->Y, c->Y) << where;
            EXPECT_EQ(x->Z, c->Z) << where;
            tally->compared["XYZ"]++;
        } else if ((t == fourcc("curv") || t == fourcc("para")) && isTRC(sig)) {
            compareCurve(type, static_cast<const cmsToneCurve*>(theirs), where);
            tally->compared[t == fourcc("curv") ? "curv" : "para"]++;
        } else if ((t == fourcc("mft1") || t == fourcc("mft2") || t == fourcc("mAB ") || t == fourcc("mBA ")) &&
                   isLutTag(sig)) {
            compareLut(type, static_cast<const cmsPipeline*>(theirs), where);
            // The tally label is the LUT's type signature.
            tally->compared[t == fourcc("mft1") ? "mft1" : t == fourcc("mft2") ? "mft2" : t == fourcc("mAB ") ? "mAB " : "mBA "]++;
        } else if (t == fourcc("text") || t == fourcc("desc") || t == fourcc("mluc")) {
            compareText(type, static_cast<const cmsMLU*>(theirs), where);
            tally->compared["text"]++;
        } else if (t == fourcc("sf32")) {
            // LittleCMS hands out size / 4 values: the same count as ours.
            const auto* a = dynamic_cast<const S15Fixed16ArrayType*>(type);
            const auto* m = static_cast<const cmsFloat64Number*>(theirs);
            // A chromatic adaptation tag must be a 3x3 matrix. Other 'sf32' tags are compared at
            // whatever length they have.
            if (sig == cmsSigChromaticAdaptationTag) {
                ASSERT_EQ(a->values.size(), 9u) << where;
            }
            for (std::size_t k = 0; k < a->values.size(); ++k)
                EXPECT_EQ(a->values[k], m[k]) << where;
            tally->compared["sf32 " + sigText(sig)]++;
        } else if (t == fourcc("vcgt")) {
            const auto* v = dynamic_cast<const VideoCardGammaType*>(type);
            // LittleCMS gives 'vcgt' as an array of three tone curves, one per channel. A formula
            // 'vcgt' is only counted, not compared.
            const auto* const* curves = static_cast<const cmsToneCurve* const*>(theirs);
            if (!v->isFormula) {
                ASSERT_EQ(v->tables.size(), 3u) << where;
                for (int c = 0; c < 3; ++c) {
                    const auto& values = v->tables[static_cast<std::size_t>(c)].values;
                    ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(curves[c]), values.size()) << where;
                    const cmsUInt16Number* tt = cmsGetToneCurveEstimatedTable(curves[c]);
                    // Values are scaled to the entry size's maximum. 8-bit entries are then
                    // widened by 257, as for LUT tables.
                    const double bound = static_cast<double>(VideoCardGammaType::getValueBound(
                        static_cast<unsigned long>(v->entrySize)));
                    for (std::size_t k = 0; k < values.size(); ++k)
                        ASSERT_EQ(std::lround(values[k] * bound) * (v->entrySize == 1 ? 257 : 1), tt[k]) << where;
                }
            }
            tally->compared["vcgt"]++;
        } else if (!dynamic_cast<const UnknowType*>(type)) {
            tally->compared["not compared: " + sigText(t)]++;
        }
    }

    // The probes agree with the full reader.
    EXPECT_TRUE(isICCProfile(s, 0));
    // The header-only probe must read the same stream again from offset 0 and agree on the fields
    // it fills.
    Header probed;
    ASSERT_TRUE(readICCProfileHeader(&probed, s, 0));
    // The size field is compared byte for byte.
    EXPECT_EQ(0, std::memcmp(&probed.size, &hd.size, sizeof probed.size));
    EXPECT_EQ(probed.version.get(), hd.version.get());
    EXPECT_EQ(probed.colorSpace.get(), hd.colorSpace.get());
    EXPECT_EQ(probed.profileClass.get(), hd.profileClass.get());
    EXPECT_EQ(probed.illuminant[2], hd.illuminant[2]);
    std::vector<ICCProfileDescriptionPack> packs;
    // The description probe's console output is swallowed, so only its return value and packs are
    // checked.
    testing::internal::CaptureStdout();
    const bool described = getProfileDescription(&packs, s, 0);
    testing::internal::GetCapturedStdout();
    const Tag* desc = ours.getTagById(fourcc("desc"));
    // The probe must succeed exactly when the profile has a 'desc' tag.
    ASSERT_EQ(described, desc != nullptr);
    if (const auto* d = desc ? dynamic_cast<const TextDescriptionType*>(desc->getImplement()) : nullptr) {
        ASSERT_EQ(packs.size(), 1u);
        UniString expected;
        expected.assign(d->getString().c_str());
        // A 'desc' yields one pack: its ASCII text when that is non-empty, otherwise its Unicode
        // text.
        EXPECT_EQ(packs[0].name, d->getString().length() ? expected : d->getUniString());
    } else if (const auto* m = desc ? dynamic_cast<const MultiLocalizedUnicodeType*>(desc->getImplement()) : nullptr) {
        // A multi-localized 'desc' yields one pack per record, in record order, with the same
        // codes and text.
        ASSERT_EQ(packs.size(), m->getCount());
        for (std::size_t i = 0; i < packs.size(); ++i) {
            EXPECT_EQ(packs[i].language, m->names[i].language);
            EXPECT_EQ(packs[i].country, m->names[i].country);
            EXPECT_EQ(packs[i].name, m->names[i].name);
        }
    }
}

} // namespace

TEST(IccAgainstLittleCMS, EveryInstalledAndGeneratedProfile)
{
    // profileFiles collects the installed and generated profiles the corpus covers.
    const std::vector<fs::path> files = profileFiles();
    // icc-profiles-free, colord-data and libgs-common ship 53; the generated press profiles are 4.
    ASSERT_GE(files.size(), 57u);
    Tally tally;
    for (const fs::path& f : files) {
        // Each failure is labelled with the file it came from.
        SCOPED_TRACE(f.string());
        compareProfile(f, &tally);
    }
    // Prints the file count and then each tally line, so a run shows which comparisons actually
    // happened and what was declined or skipped.
    std::printf("%zu profiles compared\n", files.size());
    for (const auto& [what, n] : tally.compared)
        std::printf("  %-28s %d\n", what.c_str(), n);
}
