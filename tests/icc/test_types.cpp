// Element types: text, description, localized text, XYZ, arrays, raw elements, curves, LUTs.
#include "icc/factories.h"
#include "icc/profile.h"
#include "icc/types/basic_types.h"
#include "icc/types/curve_types.h"
#include "icc/types/lut_types.h"
#include "icc_test_support.h"

using namespace vemora;
using namespace vemora::cms;
using namespace vemora::cms::vemICC;
using namespace icctest;

namespace {

// Reads one element as the directory entry `tag` of a profile with the given header.
PointerHolder<Tag> readAs(const char* tag, const ByteVec& element, const Header& header = Header())
{
    // The element is read as if it stood alone at offset 0, with its own size as the entry size.
    // readTagData picks the tag class from `tag` and the element type from the element's
    // signature; the LUT tests show the header supplying the colour modes.
    dxStream s = streamOf(element);
    const TagEntry entry(Signature(fourcc(tag)), dxValue2<long, long>(0, static_cast<long>(element.size())));
    return readTagData(s, entry, header);
}

template <class T>
const T& impl(const PointerHolder<Tag>& tag)
{
    // A wrong type throws instead of yielding a null reference, so the test fails with a message.
    const T* t = dynamic_cast<const T*>(tag->getImplement());
    if (!t)
        throw std::runtime_error("unexpected type");
    return *t;
}

ByteVec bodyOf(const ICCType& t)
{
    dxStream s(dxStream::sourceBuffer);
    // write emits the body only, without the 8 bytes of signature and reserved field, as the
    // comparisons with element bytes from offset 8 show.
    t.write(s);
    return bytesOf(s);
}

Header headerOf(const char* space, const char* pcs)
{
    Header h;
    h.colorSpace.set(fourcc(space));
    h.pcs.set(fourcc(pcs));
    return h;
}

// The console lines of a failing tag read, ending with the outer record.
std::string failingRead(const char* tag, const ByteVec& element, const Header& header = Header())
{
    // The read must end with the outer tag record -6701, and the inner records come first in the
    // returned console lines.
    return expectErrorId(-6701, [&] { readAs(tag, element, header); });
}

} // namespace

// ---- text ----

TEST(IccTextType, ReadsUpToTheFirstZeroAndWritesOneTerminator)
{
    // 8 head bytes, 9 characters and three zeros make 20.
    const ByteVec e = Bytes::element("text").text("Copyright").zeros(3).b;
    ASSERT_EQ(e.size(), 20u);
    auto tag = readAs("cprt", e);
    const auto& t = impl<TextType>(tag);
    EXPECT_EQ(t.text.str(), "Copyright");
    // Reading stops at the first zero, and writing adds exactly one terminator whatever the
    // element held.
    EXPECT_EQ(bodyOf(t), Bytes().text("Copyright").zeros(1).b);
    // Without a zero the whole body is the text.
    EXPECT_EQ(impl<TextType>(readAs("cprt", Bytes::element("text").text("abcd").b)).text.str(), "abcd");
}

TEST(IccTextType, VnoteTagHoldsText)
{
    // Vnt1 makes a VemoraNoteTag1 whose element is an ordinary TextType.
    auto tag = readAs("Vnt1", Bytes::element("text").text("note").zeros(1).b);
    EXPECT_NE(dynamic_cast<VemoraNoteTag1*>(tag.get()), nullptr);
    EXPECT_EQ(impl<TextType>(tag).text.str(), "note");
}

// ---- desc ----

namespace {

ByteVec descElement(const std::string& ascii, unsigned long lang, const ByteVec& uni, unsigned long uniCount,
                    unsigned long scriptCount = 0, const std::string& script = "")
{
    // The ASCII count includes the terminator and is 0 for an empty text. The Unicode count is
    // passed apart from the unit bytes so tests can give counts that do not match. The script text
    // is copied into a 67-byte zero-filled field, cut at 67.
    Bytes e = Bytes::element("desc");
    e.u32(ascii.empty() ? 0 : ascii.size() + 1).text(ascii);
    if (!ascii.empty())
        e.u8(0);
    e.u32(lang).u32(uniCount).raw(uni).u16(0).u8(scriptCount);
    ByteVec field(67, 0);
    std::memcpy(field.data(), script.data(), script.size() < 67 ? script.size() : 67);
    e.raw(field);
    return e.b;
}

} // namespace

TEST(IccTextDescriptionType, EmptyTextsWriteEightyTwoBytes)
{
    auto tag = readAs("desc", descElement("", 0, {}, 0));
    const auto& d = impl<TextDescriptionType>(tag);
    EXPECT_EQ(d.getString().length(), 0u);
    EXPECT_TRUE(d.getUniString().empty());
    EXPECT_EQ(d.getScriptString().length(), 0u);
    // 82 bytes: an ASCII count of 4, a language of 4, a Unicode count of 4, a script code of 2, a
    // script count of 1 and the 67-byte field.
    EXPECT_EQ(bodyOf(d).size(), 82u);
    EXPECT_EQ(bodyOf(d), ByteVec(82, 0));
}

TEST(IccTextDescriptionType, UnicodeByteOrders)
{
    const struct {
        ByteVec units;
        unsigned long count;
    } cases[] = {
        {{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42, 0x00, 0x00}, 4},
        {{0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00}, 4},
        {{0x00, 0x41, 0x00, 0x42, 0x00, 0x00}, 3},
    };
    // Each case spells "AB" and a terminator, with a big-endian mark FE FF, a little-endian mark
    // FF FE, or no mark, which reads as big-endian. The counts include the mark and the
    // terminator.
    for (const auto& c : cases) {
        auto tag = readAs("desc", descElement("x", 0x10009, c.units, c.count));
        const auto& d = impl<TextDescriptionType>(tag);
        EXPECT_EQ(d.getUniString().toUTF8(), "AB");
        // The full language code 0x10009 is kept here, unlike the 9 in a description pack.
        EXPECT_EQ(d.getLanguageCode(), 0x10009u);
    }
    // A count that leaves no unit is an empty text.
    EXPECT_TRUE(impl<TextDescriptionType>(readAs("desc", descElement("x", 0, {0xFE, 0xFF}, 1))).getUniString().empty());
}

TEST(IccTextDescriptionType, RoundTripAndScriptCountCap)
{
    TextDescriptionType d;
    d.asciiText = dxString("sRGB");
    d.languageCode = 0x656E;
    d.unicodeText = UniString::fromUTF8("sRGB\xC3\xA9");
    d.scriptCode = 7;
    d.scriptText = dxString("mac");
    const ByteVec body = bodyOf(d);
    // The ASCII count 5 is "sRGB" plus its terminator. The Unicode count 6 is five units plus a
    // terminator, with the two UTF-8 bytes written as the single unit 0xE9. The script count 4 is
    // "mac" plus its terminator, and 64 zeros fill the 67-byte field.
    const ByteVec expected = Bytes()
                                 .u32(5).text("sRGB").u8(0)
                                 .u32(0x656E)
                                 .u32(6).u16('s').u16('R').u16('G').u16('B').u16(0xE9).u16(0)
                                 .u16(7).u8(4).text("mac").zeros(64)
                                 .b;
    EXPECT_EQ(body, expected);
    // The written body is wrapped in a 'desc' head and read back through the tag path.
    auto tag = readAs("desc", Bytes::element("desc").raw(body).b);
    const auto& r = impl<TextDescriptionType>(tag);
    EXPECT_EQ(r.getString().str(), "sRGB");
    EXPECT_EQ(r.getUniString(), d.unicodeText);
    EXPECT_EQ(r.getScriptString().str(), "mac");
    EXPECT_EQ(r.scriptCode, 7);

    // A ScriptCode count of 200 reads 66 bytes.
    ByteVec e = descElement("a", 0, {}, 0, 200, std::string(66, 'q'));
    // The script field holds 66 'q's and one zero; a count of 200, beyond the field, yields those
    // 66 characters and no more.
    auto capped = readAs("desc", e);
    EXPECT_EQ(impl<TextDescriptionType>(capped).getScriptString().str(), std::string(66, 'q'));
}

TEST(IccTextDescriptionType, CountsBeyondTheElementFail)
{
    // ASCII count, Unicode count and a count of billions: each refused, never read outside.
    ByteVec ascii = descElement("abc", 0, {}, 0);
    // The ASCII count's low byte is at 11, after the 8 head bytes; 200 is far more than the
    // element holds.
    ascii[11] = 200;
    EXPECT_EQ(failingRead("desc", ascii),
              line("TextDescriptionType::read error", -6607) + line("Read Tag Data error", -6701));
    // With "abc", the ASCII part ends at 15 and the language code at 19, so the Unicode count
    // occupies bytes 20 to 23.
    ByteVec uni = descElement("abc", 0, {0, 0x41, 0, 0}, 2);
    uni[8 + 4 + 4 + 4 + 3] = 0x7F; // Unicode count low byte
    uni[8 + 4 + 4 + 4] = 0x7F;     // and high byte: about two billion units
    failingRead("desc", uni);
    // A truncated element.
    ByteVec cut = descElement("abcdef", 0, {}, 0);
    // Cut to 14 bytes, the element ends inside the ASCII text.
    cut.resize(14);
    failingRead("desc", cut);
}

// ---- mluc ----

TEST(IccMultiLocalizedUnicodeType, WritesOffsetsInOrderAndReadsBack)
{
    MultiLocalizedUnicodeType m;
    MultiLocalizedUnicodeType::Name en, de;
    en.language = 0x656E;
    en.country = 0x5553;
    en.name = UniString::fromUTF8("abc");
    de.language = 0x6465;
    de.country = 0x4445;
    de.name = UniString::fromUTF8("xy");
    m.names = {en, de};
    const ByteVec body = bodyOf(m);
    // Offsets count from the element start, head included. Names start at 8 + 8 + 2 × 12 = 40, and
    // "abc" takes 6 bytes, so "xy" starts at 46. Lengths are in bytes.
    const ByteVec expected = Bytes()
                                 .u32(2).u32(12)
                                 .u16(0x656E).u16(0x5553).u32(6).u32(40)
                                 .u16(0x6465).u16(0x4445).u32(4).u32(46)
                                 .u16('a').u16('b').u16('c').u16('x').u16('y')
                                 .b;
    EXPECT_EQ(body, expected);
    // An 'mluc' element is read back under the desc tag.
    auto tag = readAs("desc", Bytes::element("mluc").raw(body).b);
    const auto& r = impl<MultiLocalizedUnicodeType>(tag);
    ASSERT_EQ(r.getCount(), 2u);
    EXPECT_EQ(r.getName(0).language, 0x656E);
    EXPECT_EQ(r.getName(0).country, 0x5553);
    EXPECT_EQ(r.getName(0).name.toUTF8(), "abc");
    EXPECT_EQ(r.getName(1).name.toUTF8(), "xy");
}

TEST(IccMultiLocalizedUnicodeType, ShortRecordSizeIsTwelveAndOddByteIgnored)
{
    // A record size of 8 is read as 12. The name offset is 28 = 8 + 8 + 12, and a length of 5
    // bytes gives two whole units, dropping the odd '!'.
    const ByteVec e = Bytes::element("mluc")
                          .u32(1).u32(8)
                          .u16(0x656E).u16(0x5553).u32(5).u32(28)
                          .u16('h').u16('i').u8('!')
                          .b;
    auto tag = readAs("desc", e);
    EXPECT_EQ(impl<MultiLocalizedUnicodeType>(tag).getName(0).name.toUTF8(), "hi");
}

TEST(IccMultiLocalizedUnicodeType, HostileCountsAndOffsetsFail)
{
    // A record count of 0xFFFFFFFF, far beyond the element's single record.
    const ByteVec records = Bytes::element("mluc").u32(0xFFFFFFFF).u32(12).u16(1).u16(2).u32(2).u32(28).b;
    EXPECT_EQ(failingRead("desc", records),
              line("MultiLocalizedUnicodeType read error", -6623) + line("Read Tag Data error", -6701));
    // Then a record size of 0x7FFFFFFF, a name offset of 0xFFFFFF00, and a length of 4 at offset
    // 28 in an element that ends at 30.
    const ByteVec bigRecord = Bytes::element("mluc").u32(1).u32(0x7FFFFFFF).u16(1).u16(2).u32(2).u32(28).u16('a').b;
    failingRead("desc", bigRecord);
    const ByteVec farName = Bytes::element("mluc").u32(1).u32(12).u16(1).u16(2).u32(2).u32(0xFFFFFF00).u16('a').b;
    failingRead("desc", farName);
    const ByteVec longName = Bytes::element("mluc").u32(1).u32(12).u16(1).u16(2).u32(4).u32(28).u16('a').b;
    failingRead("desc", longName);
}

// ---- XYZ, sf32, raw ----

TEST(IccXYZType, ReadsTheFirstNumber)
{
    // The fourth number is ignored, and the body written back holds three numbers, 12 bytes.
    auto tag = readAs("wtpt", Bytes::element("XYZ ").s15(0.9505).s15(1).s15(1.089).s15(5).b);
    const auto& x = impl<XYZType>(tag);
    EXPECT_NEAR(x.X, 0.9505, 1e-5);
    EXPECT_EQ(x.Y, 1.0);
    EXPECT_NEAR(x.Z, 1.089, 1e-5);
    EXPECT_EQ(bodyOf(x).size(), 12u);
    XYZType big;
    // 1e6 lies beyond the s15Fixed16 range of -32768 to just under 32768, so the write fails from
    // the innermost number writer outward.
    big.X = 1e6;
    dxStream s(dxStream::sourceBuffer);
    EXPECT_EQ(expectErrorId(-6612, [&] { big.write(s); }),
              line("write_s16Fixed16Number over limit", -6205) + line("write_XYZNumber error", -6246) +
                  line("XYZType::write error", -6612));
    // An element with one number instead of three fails the read.
    failingRead("wtpt", Bytes::element("XYZ ").s15(1).b);
}

TEST(IccS15Fixed16ArrayType, CountFollowsTheElementSize)
{
    Bytes e = Bytes::element("sf32");
    for (int i = 0; i < 9; ++i)
        e.s15(i + 0.5);
    // 8 head bytes and 9 numbers of 4 bytes each: the reader takes the count (44 - 8) / 4 = 9 from
    // the element size.
    ASSERT_EQ(e.size(), 44u);
    auto tag = readAs("chad", e.b);
    const auto& a = impl<S15Fixed16ArrayType>(tag);
    ASSERT_EQ(a.values.size(), 9u);
    EXPECT_EQ(a.values[8], 8.5);
    // The body round-trips byte for byte.
    EXPECT_EQ(bodyOf(a), ByteVec(e.b.begin() + 8, e.b.end()));

    S15Fixed16ArrayType kept;
    kept.values = {1.0, 2.0};
    dxStream s = streamOf({1, 2});
    // A read with size 10 over a two-byte stream leaves the two existing values in place.
    kept.read(s, 10, nullptr);
    EXPECT_EQ(kept.values.size(), 2u);
    dxStream empty(dxStream::sourceBuffer);
    S15Fixed16ArrayType none;
    // An empty array writes no bytes.
    none.write(empty);
    EXPECT_EQ(empty.getSize(), 0u);
}

TEST(IccUnknowType, KeepsTheWholeElement)
{
    // 'abcd' is not registered, so the wtpt tag keeps the element raw. raw holds all 20 bytes
    // including the head, while the body written back starts after the head.
    const ByteVec e = Bytes::element("abcd").u32(1).u32(2).u32(3).b;
    auto tag = readAs("wtpt", e);
    EXPECT_NE(dynamic_cast<MediaWhitePointTag*>(tag.get()), nullptr);
    const auto& u = impl<UnknowType>(tag);
    EXPECT_EQ(u.raw, e);
    EXPECT_EQ(u.typeSignature.get(), fourcc("abcd"));
    EXPECT_EQ(bodyOf(u), ByteVec(e.begin() + 8, e.end()));
    std::unique_ptr<ICCType> copy(u.clone());
    EXPECT_EQ(dynamic_cast<UnknowType&>(*copy).raw, e);
    // A clone carries the bytes but no owner.
    EXPECT_EQ(copy->owner, nullptr);
}

// ---- curv ----

TEST(IccCurveType, KindsAndLinearity)
{
    // A count of 0 is the identity: gamma 1, linear, and written back as a zero count.
    auto identity = readAs("rTRC", Bytes::element("curv").u32(0).b);
    const auto& c0 = impl<CurveType>(identity);
    EXPECT_EQ(c0.kind, 0);
    EXPECT_EQ(c0.gamma, 1.0);
    EXPECT_TRUE(c0.isLinear());
    EXPECT_EQ(bodyOf(c0), (ByteVec{0, 0, 0, 0}));

    // 0x0233 in 8.8 fixed point is 2 + 0x33/256 = 2 + 51/256 = 563/256.
    auto gamma = readAs("rTRC", Bytes::element("curv").u32(1).u16(0x0233).b);
    const auto& c1 = impl<CurveType>(gamma);
    EXPECT_EQ(c1.kind, 1);
    EXPECT_EQ(c1.gamma, 563.0 / 256.0);
    EXPECT_FALSE(c1.isLinear());
    EXPECT_EQ(bodyOf(c1), (ByteVec{0, 0, 0, 1, 0x02, 0x33}));

    const struct {
        unsigned long top;
        bool linear;
    } tables[] = {{0xFFFF, true}, {0xFFFE, true}, {0xFFFD, false}, {0xFF00, false}};
    // Two-point tables from 0 up to top, each point read as value / 65535. The cases put the
    // linearity cut between 0xFFFE, still linear, and 0xFFFD.
    for (const auto& t : tables) {
        auto tag = readAs("gTRC", Bytes::element("curv").u32(2).u16(0).u16(t.top).b);
        const auto& c = impl<CurveType>(tag);
        EXPECT_EQ(c.kind, 2);
        ASSERT_EQ(c.points.values.size(), 2u);
        EXPECT_EQ(c.points.values[1], t.top / 65535.0);
        EXPECT_EQ(c.isLinear(), t.linear) << t.top;
    }
}

TEST(IccCurveType, TableWritingRoundsAndRefusesOverRange)
{
    CurveType c;
    c.kind = CurveType::kindTable;
    c.points.values = {0.0, 0.5, 1.0};
    // Table points are written as value × 65535 rounded: 0.5 gives 32767.5, which rounds to
    // 0x8000, and 1.0 gives 0xFFFF.
    EXPECT_EQ(bodyOf(c), (ByteVec{0, 0, 0, 3, 0, 0, 0x80, 0x00, 0xFF, 0xFF}));
    // 1.00001 × 65535 is about 65535.66, above the 16-bit limit, so the write fails with -6201
    // inside the number writer.
    c.points.values[1] = 1.00001;
    dxStream s(dxStream::sourceBuffer);
    EXPECT_EQ(expectErrorId(-6626, [&] { c.write(s); }),
              line("write_uInt16Number over limit", -6201) + line("write_uInt16Number error", -6218) +
                  line("CurveType write error", -6626));
}

TEST(IccCurveType, DebugShow)
{
    CurveType c;
    c.kind = CurveType::kindTable;
    c.points.values = {0, 0.5, 1};
    testing::internal::CaptureStdout();
    c.debugShow();
    // A table prints its point count and a gamma prints its value with six decimals; a fresh
    // ParameterCurveType prints function 0 and its one parameter, 1.0.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Type: CurveType\n      Curve Point Count: 3\n");
    CurveType g;
    g.kind = CurveType::kindGamma;
    g.gamma = 2.2;
    testing::internal::CaptureStdout();
    g.debugShow();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Type: CurveType\n      Gamma: 2.200000\n");
    ParameterCurveType p;
    testing::internal::CaptureStdout();
    p.debugShow();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Type: ParameterCurveType\n      Function: 0\n      1.000000  ");
}

TEST(IccCurveType, CountsOfBillionsFailWithoutAllocating)
{
    // A count of 0xFFFFFFFF with two points present is refused with -6627. So are a count of 3
    // with two points and a gamma whose second byte is missing.
    EXPECT_EQ(failingRead("rTRC", Bytes::element("curv").u32(0xFFFFFFFF).u16(0).u16(1).b),
              line("CurveType read error", -6627) + line("Read Tag Data error", -6701));
    failingRead("rTRC", Bytes::element("curv").u32(3).u16(0).u16(1).b);
    failingRead("rTRC", Bytes::element("curv").u32(1).u8(2).b);
}

// ---- para ----

TEST(IccParameterCurveType, ParameterCountByFunction)
{
    // Functions 0 to 4 take 1, 3, 4, 5 and 7 parameters; 5 to 7 and negative numbers take none.
    const long expected[] = {1, 3, 4, 5, 7, 0, 0, 0};
    for (long f = 0; f < 8; ++f)
        EXPECT_EQ(ParameterCurveType::getParamaterCountByFunction(f), expected[f]);
    EXPECT_EQ(ParameterCurveType::getParamaterCountByFunction(-1), 0);
    ParameterCurveType fresh;
    // A fresh curve has one parameter and is linear.
    ASSERT_EQ(fresh.parameters.size(), 1u);
    EXPECT_TRUE(fresh.isLinear());

    // Function 3 with five parameters; two reserved bytes follow the function number.
    const ByteVec e =
        Bytes::element("para").u16(3).u16(0).s15(2.4).s15(0.947867).s15(0.052133).s15(0.077399).s15(0.04045).b;
    auto tag = readAs("rTRC", e);
    EXPECT_NE(dynamic_cast<RedTRCTag*>(tag.get()), nullptr);
    const auto& p = impl<ParameterCurveType>(tag);
    EXPECT_EQ(p.function, 3);
    ASSERT_EQ(p.parameters.size(), 5u);
    // 2.4 is not exact in s15Fixed16, so it comes back within one step of 1/65536.
    EXPECT_NEAR(p.parameters[0], 2.4, 1.0 / 65536);
    EXPECT_FALSE(p.isLinear());
    EXPECT_EQ(bodyOf(p), ByteVec(e.begin() + 8, e.end()));

    // Function 7 takes no parameters, so the read succeeds with an empty list.
    auto odd = readAs("rTRC", Bytes::element("para").u16(7).u16(0).b);
    EXPECT_TRUE(impl<ParameterCurveType>(odd).parameters.empty());
    // Function 4 needs seven parameters, but the element has only two.
    failingRead("rTRC", Bytes::element("para").u16(4).u16(0).s15(1).s15(1).b);
}

// ---- vcgt ----

TEST(IccVideoCardGammaType, FormulaRoundTrip)
{
    // setFormula is called once per channel c with (1, 0, 1), which reads back below as gamma 1,
    // minimum 0 and maximum 1.
    VideoCardGammaType v;
    for (unsigned long c = 0; c < 3; ++c)
        v.setFormula(1, 0, 1, c);
    const ByteVec body = bodyOf(v);
    // The body is 4 bytes followed by nine s15Fixed16 numbers, 4 + 36.
    EXPECT_EQ(body.size(), 4u + 36u);
    auto tag = readAs("vcgt", Bytes::element("vcgt").raw(body).b);
    EXPECT_NE(dynamic_cast<VideoCardGammaTag*>(tag.get()), nullptr);
    const auto& r = impl<VideoCardGammaType>(tag);
    EXPECT_NE(r.isFormula, 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(r.gamma[c], 1.0);
        EXPECT_EQ(r.minimum[c], 0.0);
        EXPECT_EQ(r.maximum[c], 1.0);
    }
}

TEST(IccVideoCardGammaType, TablesOfEachEntrySize)
{
    // A table body: a u32 of 0, then 3 channels, 256 entries and an entry size of 2 bytes.
    Bytes e = Bytes::element("vcgt").u32(0).u16(3).u16(256).u16(2);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 256; ++k)
            e.u16(k * 257 - j);
    // pad4 pads the element to a multiple of 4 bytes. The body written back stops at 10 + 3 × 256
    // × 2 = 1546 bytes, without the padding.
    auto tag = readAs("vcgt", e.pad4().b);
    const auto& v = impl<VideoCardGammaType>(tag);
    ASSERT_EQ(v.tables.size(), 3u);
    ASSERT_EQ(v.tables[2].values.size(), 256u);
    // Two-byte entries divide by 65535. Channel 0's last entry is 255 × 257 = 65535, giving 1.0;
    // channel 2's second entry is 257 − 2 = 255.
    EXPECT_EQ(v.tables[0].values[255], 1.0);
    EXPECT_EQ(v.tables[2].values[1], (257 - 2) / 65535.0);
    EXPECT_EQ(bodyOf(v), ByteVec(e.b.begin() + 8, e.b.begin() + 8 + 10 + 1536));

    // One-byte entries divide by 255 and four-byte entries by 0xFFFFFFFF, so each top value reads
    // as 1.0.
    auto one = readAs("vcgt", Bytes::element("vcgt").u32(0).u16(1).u16(2).u16(1).u8(0).u8(255).b);
    EXPECT_EQ(impl<VideoCardGammaType>(one).tables[0].values[1], 1.0);
    auto four = readAs("vcgt", Bytes::element("vcgt").u32(0).u16(1).u16(1).u16(4).u32(0xFFFFFFFF).b);
    EXPECT_EQ(impl<VideoCardGammaType>(four).tables[0].values[0], 1.0);

    // An entry size of 3 is refused with -6628, wrapped by -6630 and the outer -6701.
    EXPECT_EQ(failingRead("vcgt", Bytes::element("vcgt").u32(0).u16(1).u16(1).u16(3).u8(0).u8(0).u8(0).b),
              line("VideoCardGammaTag getValueBound over range error", -6628) +
                  line("VideoCardGammaTag read error", -6630) + line("Read Tag Data error", -6701));
    // 65535 channels of 65535 four-byte entries in an element of a few bytes, and 65535 channels
    // of zero entries: both fail the read.
    failingRead("vcgt", Bytes::element("vcgt").u32(0).u16(0xFFFF).u16(0xFFFF).u16(4).u32(0).b);
    failingRead("vcgt", Bytes::element("vcgt").u32(0).u16(0xFFFF).u16(0).u16(2).b);
    VideoCardGammaType bad;
    bad.isFormula = 0;
    bad.entrySize = 3;
    dxStream s(dxStream::sourceBuffer);
    // Writing with an entry size of 3 fails with -6629.
    expectErrorId(-6629, [&] { bad.write(s); });
}

// ---- mft1 / mft2 ----

namespace {

// An 'mft2' (or 'mft1') element: identity matrix, ramps as tables, grid values from a counter.
ByteVec lutElement(bool eight, unsigned long in, unsigned long out, unsigned long grid, unsigned long entries = 256)
{
    // The head is the input count, output count, grid size and a pad byte, followed by a 3×3
    // matrix whose entries 0, 4 and 8 are 1.
    Bytes e = Bytes::element(eight ? "mft1" : "mft2");
    e.u8(in).u8(out).u8(grid).u8(0);
    for (int i = 0; i < 9; ++i)
        e.s15(i % 4 == 0 ? 1.0 : 0.0);
    // 'mft1' tables always have 256 entries; 'mft2' writes its input and output entry counts after
    // the matrix.
    if (eight)
        entries = 256;
    else
        e.u16(entries).u16(entries);
    auto table = [&](unsigned long channels) {
        for (unsigned long c = 0; c < channels; ++c)
            for (unsigned long k = 0; k < entries; ++k) {
                // 8-bit ramps are k itself. 16-bit ramps spread k over 0 to 65535, and a single
                // entry writes 0, so there is no division by zero.
                if (eight)
                    e.u8(k);
                else
                    e.u16(entries > 1 ? k * 65535 / (entries - 1) : 0);
            }
    };
    table(in);
    // The grid has grid^in points, each holding `out` values; the values come from a counter cut
    // to 8 or 16 bits.
    unsigned long points = 1;
    for (unsigned long i = 0; i < in; ++i)
        points *= grid;
    for (unsigned long p = 0; p < points * out; ++p) {
        if (eight)
            e.u8(p & 0xFF);
        else
            e.u16(p & 0xFFFF);
    }
    table(out);
    return e.b;
}

ByteVec elementOf(Tag& tag)
{
    dxStream s(dxStream::sourceBuffer);
    const dxValue2<long, long> where = tag.iccWrite(s);
    ByteVec all = bytesOf(s);
    // Only the element is cut out of the stream, using the start and length that iccWrite returns.
    return ByteVec(all.begin() + where.first, all.begin() + where.first + where.second);
}

} // namespace

TEST(IccLutType, Mft2DirectionFromTheTagAndColoursFromTheHeader)
{
    // 3 inputs, 3 outputs and a 33-point grid give 33³ = 35937 grid points.
    const ByteVec e = lutElement(false, 3, 3, 33);
    // The header's colour space and PCS give the modes: for A2B0 the input is RGB and the output
    // Lab.
    const Header rgbLab = headerOf("RGB ", "Lab ");
    auto a2b = readAs("A2B0", e, rgbLab);
    const auto& lut = impl<Lut16Type>(a2b);
    EXPECT_TRUE(lut.isAtoB());
    EXPECT_FALSE(lut.is8Bits());
    ASSERT_FALSE(lut.clut.isNull());
    EXPECT_EQ(lut.clut->pointCount, 35937u);
    EXPECT_EQ(lut.clut->getBytePerChannel(), 2);
    EXPECT_EQ(lut.inputMode, colorModeRGB);
    EXPECT_EQ(lut.outputMode, colorModeLab);
    EXPECT_EQ(lut.clut->inputMode, colorModeRGB);
    EXPECT_EQ(lut.inputTables.size(), 3u);
    EXPECT_EQ(lut.outputTables[2].values.size(), 256u);
    EXPECT_TRUE(lut.isInputTableLinear());
    EXPECT_TRUE(lut.isOutputTableLinear());
    EXPECT_EQ(lut.matrix.matrix[4], 1.0);
    uint16_t v;
    // Grid value 1000 sits at byte 2000 and holds the counter value 1000 in the machine's own byte
    // order.
    std::memcpy(&v, &lut.clut->data[2 * 1000], 2);
    EXPECT_EQ(v, 1000);
    // Written back byte for byte.
    EXPECT_EQ(elementOf(*a2b), e);

    // The same bytes read under B2A0 swap the modes and mark the table as B to A.
    auto b2a = readAs("B2A0", e, rgbLab);
    EXPECT_EQ(impl<Lut16Type>(b2a).inputMode, colorModeLab);
    EXPECT_EQ(impl<Lut16Type>(b2a).outputMode, colorModeRGB);
    EXPECT_FALSE(impl<Lut16Type>(b2a).isAtoB());
    // The upper bound 127.99609375 is 127 + 255/256.
    EXPECT_EQ(impl<Lut16Type>(b2a).clut->range[1][1], 127.99609375);
}

TEST(IccLutType, Mft1TablesAndGamut)
{
    // 4 inputs, 3 outputs and a 5-point grid give 5⁴ = 625 points of 3 one-byte values.
    const ByteVec e = lutElement(true, 4, 3, 5);
    auto tag = readAs("A2B1", e, headerOf("CMYK", "Lab "));
    const auto& lut = impl<Lut8Type>(tag);
    EXPECT_TRUE(lut.is8Bits());
    EXPECT_EQ(lut.inputEntries, 256);
    // 8-bit tables divide by 255, so entry 51 reads as 51/255.
    EXPECT_EQ(lut.inputTables[3].values[51], 51 / 255.0);
    EXPECT_TRUE(lut.isInputTableLinear());
    EXPECT_EQ(lut.clut->getCLUTByteSize(), 625u * 3);
    EXPECT_EQ(lut.clut->data[7], 7);
    EXPECT_EQ(elementOf(*tag), e);

    // A gamt tag under a CMYK/Lab header reads with Lab as input and one gray channel as output.
    auto gamut = readAs("gamt", lutElement(false, 3, 1, 9, 2), headerOf("CMYK", "Lab "));
    EXPECT_NE(dynamic_cast<GamutTag*>(gamut.get()), nullptr);
    EXPECT_EQ(impl<Lut16Type>(gamut).inputMode, colorModeLab);
    EXPECT_EQ(impl<Lut16Type>(gamut).outputMode, colorModeGray);

    // clone makes a new CLUT with equal data and an interpData pointing into its own data; its
    // tables are equal and it has no owner.
    std::unique_ptr<ICCType> copy(lut.clone());
    auto& c = dynamic_cast<Lut8Type&>(*copy);
    EXPECT_NE(c.clut.get(), lut.clut.get());
    EXPECT_EQ(c.clut->data, lut.clut->data);
    EXPECT_EQ(c.clut->interpData, c.clut->data.data());
    EXPECT_EQ(c.inputTables[0].values, lut.inputTables[0].values);
    EXPECT_EQ(c.owner, nullptr);
}

TEST(IccLutType, HostileShapesFail)
{
    const Header h = headerOf("RGB ", "Lab ");
    // Zero input channels are refused with -6611 and the outer -6701. The next three reads have
    // zero outputs, a zero grid and one-entry tables.
    const std::string lines = failingRead("A2B0", lutElement(false, 0, 3, 2), h);
    EXPECT_EQ(lines, line("LutType::read error", -6611) + line("Read Tag Data error", -6701));
    failingRead("A2B0", lutElement(false, 3, 0, 2), h);
    failingRead("A2B0", lutElement(false, 3, 3, 0), h);
    failingRead("A2B0", lutElement(false, 3, 3, 2, 1), h);
    // 15 inputs of 255 grid points: the table's size overflows any integer.
    ByteVec huge = lutElement(false, 3, 3, 2);
    // Byte 8 is the input count and byte 10 the grid size; 255¹⁵ is about 1.2e36, beyond any
    // 64-bit integer.
    huge[8] = 15;
    huge[10] = 255;
    failingRead("A2B0", huge, h);
    // A grid larger than the element.
    ByteVec big = lutElement(false, 3, 3, 2);
    // 200³ = 8,000,000 grid points in an element built for 2³.
    big[10] = 200;
    failingRead("A2B0", big, h);
    // Entries of 65535 in a small element.
    ByteVec entries = lutElement(false, 3, 3, 2);
    // The input entry count sits at bytes 48 and 49 (8 + 4 + 36), after the head and the 36-byte
    // matrix; 0xFFFF asks for 65535 entries per table.
    entries[8 + 4 + 36] = 0xFF;
    entries[8 + 4 + 37] = 0xFF;
    failingRead("A2B0", entries, h);
    // Every truncation of a valid element.
    const ByteVec good = lutElement(true, 3, 3, 2);
    // Every 37th prefix of a valid 'mft1' must throw.
    for (std::size_t n = 0; n < good.size(); n += 37) {
        testing::internal::CaptureStdout();
        EXPECT_ANY_THROW(readAs("A2B0", ByteVec(good.begin(), good.begin() + static_cast<long>(n)), h)) << n;
        testing::internal::GetCapturedStdout();
    }
}

// ---- mAB / mBA ----

namespace {

CurveSet* gammaCurves(std::size_t n, double gamma)
{
    // Each curve in the set gets its own gamma CurveType, with the slot as its owner.
    auto* set = new CurveSet(n);
    for (CurveAbstractTag& c : *set) {
        auto* t = new CurveType();
        t->kind = CurveType::kindGamma;
        t->gamma = gamma;
        c.allocateImp(t);
    }
    return set;
}

const CurveType& curveAt(const CurveSetHolder& h, std::size_t i)
{
    return dynamic_cast<const CurveType&>(*(*h)[i].getImplement());
}

} // namespace

TEST(IccLutABType, FullRoundTrip)
{
    // A table with every part: A and B gamma curves, M curves with a 'para' in slot 1 and
    // identities elsewhere, a v4 matrix with one offset, and a 2×3×5 colour table filled with i ×
    // 7.
    auto* lut = new LutAtoBType();
    lut->inputChannels = 3;
    lut->outputChannels = 3;
    lut->inputCurves.allocate(gammaCurves(3, 1.8), true);
    lut->outputCurves.allocate(gammaCurves(3, 2.2), true);
    lut->mCurves.allocate(new CurveSet(3), true);
    auto* para = new ParameterCurveType();
    para->function = 1;
    para->parameters = {2.0, 1.5, -0.5};
    (*lut->mCurves)[1].allocateImp(para);
    lut->matrix.allocate(new MatrixPack(iccV4), true);
    lut->matrix->offset[2] = 0.125;
    lut->clut.allocate(new dxICC_CLUT(), true);
    const unsigned long grid[3] = {2, 3, 5};
    lut->clut->init(false, grid, colorModeRGB, colorModeLab, 3, 3, iccV4);
    for (std::size_t i = 0; i < lut->clut->data.size(); ++i)
        lut->clut->data[i] = static_cast<unsigned char>(i * 7);
    AToB0Tag tag;
    tag.allocateImp(lut);
    const ByteVec e = elementOf(tag);
    // Offsets of B, matrix, M, CLUT, A, in the written order.
    EXPECT_EQ(read_uInt32Number(&e[12]), 32u);
    // Gamma curves are 14 bytes, padded to 16; the 'para' of the M curves is 24.
    EXPECT_EQ(read_uInt32Number(&e[16]), 32u + 3 * 16);
    // The B curves are three 16-byte gamma curves, so the matrix follows at 32 + 48, and its 12
    // numbers take 48 more bytes.
    EXPECT_EQ(read_uInt32Number(&e[20]), 32u + 3 * 16 + 48);
    // The M curves are 12 + 24 + 12 bytes (an identity, the 'para' and an identity), which puts
    // the colour table at 176.
    const unsigned long clutAt = 32 + 48 + 48 + 12 + 24 + 12;
    EXPECT_EQ(read_uInt32Number(&e[24]), clutAt);
    // The table head is 16 grid bytes, then the precision byte at 16 (2 for 16-bit), then three
    // pad bytes.
    EXPECT_EQ(e[clutAt + 16], 2); // precision
    // The 20-byte head and 2 × 3 × 5 = 30 points of 3 two-byte values (180 bytes) put the A curves
    // at 376.
    EXPECT_EQ(read_uInt32Number(&e[28]), clutAt + 20 + 2 * 3 * 30);

    auto back = readAs("A2B0", e, headerOf("RGB ", "Lab "));
    const auto& r = impl<LutAtoBType>(back);
    EXPECT_TRUE(r.isAtoB());
    // Gammas come back in 8.8 fixed point. 1.8 × 256 = 460.8 rounds to 461, and 461/256 =
    // 1.80078125; 2.2 gives 563/256 = 2.19921875.
    EXPECT_EQ(curveAt(r.inputCurves, 2).gamma, 1.80078125);
    EXPECT_EQ(curveAt(r.outputCurves, 0).gamma, 2.19921875);
    EXPECT_EQ(curveAt(r.mCurves, 0).kind, 0);
    const auto& p = dynamic_cast<const ParameterCurveType&>(*(*r.mCurves)[1].getImplement());
    EXPECT_EQ(p.parameters, (std::vector<double>{2.0, 1.5, -0.5}));
    EXPECT_EQ(r.matrix->offset[2], 0.125);
    EXPECT_EQ(r.clut->data, lut->clut->data);
    EXPECT_EQ(r.clut->getGridCount(2), 5u);
    EXPECT_EQ(r.inputMode, colorModeRGB);
    // Reading and then writing again reproduces the same bytes.
    EXPECT_EQ(elementOf(*back), e);
    const CurveSetHolder *a = nullptr, *b = nullptr;
    // getABCurve returns the A curves in inputCurves and the B curves in outputCurves.
    r.getABCurve(&a, &b);
    EXPECT_EQ(a, &r.inputCurves);
    EXPECT_EQ(b, &r.outputCurves);

    // The clone has its own curve sets, curve objects and matrix, with contents equal to the
    // original's.
    std::unique_ptr<ICCType> copy(r.clone());
    auto& c = dynamic_cast<LutAtoBType&>(*copy);
    EXPECT_NE(c.inputCurves.get(), r.inputCurves.get());
    EXPECT_NE((*c.inputCurves)[0].getImplement(), (*r.inputCurves)[0].getImplement());
    EXPECT_EQ(curveAt(c.inputCurves, 0).gamma, 1.80078125);
    EXPECT_NE(c.matrix.get(), r.matrix.get());
    EXPECT_EQ(c.clut->data, r.clut->data);
}

TEST(IccLutABType, OnlyBCurves)
{
    auto* lut = new LutBtoAType();
    lut->inputChannels = 3;
    lut->outputChannels = 3;
    lut->inputCurves.allocate(gammaCurves(3, 1.0), true);
    BToA0Tag tag;
    tag.allocateImp(lut);
    const ByteVec e = elementOf(tag);
    // Only the first offset is set; the other four are zero for the absent parts.
    EXPECT_EQ(read_uInt32Number(&e[12]), 32u);
    for (int k = 1; k < 5; ++k)
        EXPECT_EQ(read_uInt32Number(&e[12 + 4 * k]), 0u);
    auto back = readAs("B2A0", e, headerOf("RGB ", "Lab "));
    const auto& r = impl<LutBtoAType>(back);
    EXPECT_FALSE(r.isAtoB());
    EXPECT_EQ(r.inputCurves->size(), 3u);
    // For 'mBA ' the B curves land in inputCurves, and every absent part reads as a null holder.
    EXPECT_TRUE(r.outputCurves.isNull());
    EXPECT_TRUE(r.mCurves.isNull());
    EXPECT_TRUE(r.matrix.isNull());
    EXPECT_TRUE(r.clut.isNull());
    EXPECT_EQ(r.inputMode, colorModeLab);
}

TEST(IccLutABType, NoMatrixMeansNoMCurvesWritten)
{
    auto* lut = new LutAtoBType();
    lut->inputChannels = 1;
    lut->outputChannels = 3;
    lut->outputCurves.allocate(gammaCurves(3, 1.0), true);
    lut->mCurves.allocate(gammaCurves(3, 2.0), true);
    lut->clut.allocate(new dxICC_CLUT(), true);
    // A 1-input, 3-output 8-bit table with a 2-point grid.
    lut->clut->init(true, 2UL, colorModeGray, colorModeLab, 1, 3, iccV4);
    AToB0Tag tag;
    tag.allocateImp(lut);
    const ByteVec e = elementOf(tag);
    EXPECT_EQ(read_uInt32Number(&e[12]), 32u);
    // The matrix and M offsets are both zero: without a matrix the M curves are not written.
    EXPECT_EQ(read_uInt32Number(&e[16]), 0u);
    EXPECT_EQ(read_uInt32Number(&e[20]), 0u);
    // The table follows the three 16-byte B curves at 32 + 48 = 80. Its precision byte is 1 for
    // 8-bit, and 2 points of 3 bytes end the element at 80 + 20 + 6 = 106.
    EXPECT_EQ(read_uInt32Number(&e[24]), 80u);
    EXPECT_EQ(e[80 + 16], 1);
    EXPECT_EQ(read_uInt32Number(&e[28]), 0u);
    EXPECT_EQ(e.size(), 80u + 20 + 6);
}

TEST(IccLutABType, PartsAreReadInFormatOrderWhateverTheirOffsets)
{
    // Laid out A, CLUT, M, matrix, B.
    Bytes e = Bytes::element("mBA ");
    e.u8(3).u8(3).u16(0);
    // A at 32, with three 16-byte curves. The table at 80, 20 + 8 × 3 × 2 = 68 bytes. M at 148,
    // three 12-byte identities. The matrix at 184, 48 bytes. B at 232.
    const unsigned long a = 32, clut = a + 48, m = clut + 20 + 8 * 3 * 2, mat = m + 36, b = mat + 48;
    // The offsets are still written in the format's order: B, matrix, M, CLUT, A.
    e.u32(b).u32(mat).u32(m).u32(clut).u32(a);
    // A curves of gamma 1, 2 and 3, each padded with two zero bytes to 16.
    for (int i = 0; i < 3; ++i)
        e.sig("curv").u32(0).u32(1).u16(0x0100 * (i + 1)).u16(0);
    // A 2×2×2 grid, 13 unused grid bytes, precision 2 and three pad bytes.
    e.u8(2).u8(2).u8(2).zeros(13).u8(2).zeros(3);
    for (int i = 0; i < 8 * 3; ++i)
        e.u16(i);
    for (int i = 0; i < 3; ++i)
        e.sig("curv").u32(0).u32(0);
    for (int i = 0; i < 12; ++i)
        e.s15(i);
    // B curves of 'para' function 0 with the single parameter 3.0, 16 bytes each.
    for (int i = 0; i < 3; ++i)
        e.sig("para").u32(0).u16(0).u16(0).s15(3.0);
    auto tag = readAs("B2A1", e.b, headerOf("CMYK", "Lab "));
    const auto& r = impl<LutBtoAType>(tag);
    // For 'mBA ' the B curves are met first and the A curves last.
    EXPECT_EQ(dynamic_cast<const ParameterCurveType&>(*(*r.inputCurves)[0].getImplement()).parameters[0], 3.0);
    // The last A curve, gamma 0x0300, reads as 3.0.
    EXPECT_EQ(curveAt(r.outputCurves, 2).gamma, 3.0);
    EXPECT_EQ(curveAt(r.mCurves, 1).kind, 0);
    // The numbers 0 to 11 put 8 in the last matrix entry and 11 in the last offset.
    EXPECT_EQ(r.matrix->matrix[8], 8.0);
    EXPECT_EQ(r.matrix->offset[2], 11.0);
    EXPECT_EQ(r.clut->pointCount, 8u);
    EXPECT_EQ(r.clut->range[2][1], 127.0);
}

TEST(IccLutABType, ColourTablePrecisionAndVersion4LabRanges)
{
    Bytes e = Bytes::element("mBA ");
    // Only the colour table offset is set, at 32.
    e.u8(3).u8(3).u16(0).u32(0).u32(0).u32(0).u32(32).u32(0);
    // A 9-point grid in each of three inputs, with 16-bit precision.
    e.u8(9).u8(9).u8(9).zeros(13).u8(2).zeros(3);
    e.zeros(729 * 3 * 2);
    auto tag = readAs("B2A0", e.b, headerOf("RGB ", "Lab "));
    const auto& r = impl<LutBtoAType>(tag);
    EXPECT_EQ(r.clut->pointCount, 729u);
    EXPECT_FALSE(r.clut->is8Bits());
    // A v4 16-bit table gets Lab ranges of 0 to 100 for L and -128 to 127 for a and b, unlike the
    // 127.99609375 of the 'mft2' table.
    EXPECT_EQ(r.clut->range[0][1], 100.0);
    EXPECT_EQ(r.clut->range[1][0], -128.0);
    EXPECT_EQ(r.clut->range[1][1], 127.0);
    EXPECT_EQ(r.clut->version, iccV4);
}

TEST(IccLutABType, HostileElementsFail)
{
    const Header h = headerOf("RGB ", "Lab ");
    auto header = [](unsigned long in, unsigned long out) {
        Bytes e = Bytes::element("mAB ");
        e.u8(in).u8(out).u16(0);
        return e;
    };
    // Zero input channels are refused with -6634 and the outer -6701; 16 inputs fail as well.
    EXPECT_EQ(failingRead("A2B0", header(0, 3).u32(0).u32(0).u32(0).u32(0).u32(0).b, h),
              line("LutABType read error", -6634) + line("Read Tag Data error", -6701));
    failingRead("A2B0", header(16, 3).u32(0).u32(0).u32(0).u32(0).u32(0).b, h);
    // A colour table whose grid is larger than the element, and one whose size overflows.
    failingRead("A2B0", header(3, 3).u32(0).u32(0).u32(0).u32(32).u32(0).u8(255).u8(255).u8(255).zeros(13).u8(2)
                            .zeros(3).zeros(64).b, h);
    // 15 inputs of 255 grid points each go far past any integer. Then come a B offset near 4 GB
    // and a matrix offset of 1000 in a 32-byte element.
    Bytes overflow = header(15, 15).u32(0).u32(0).u32(0).u32(32).u32(0);
    for (int i = 0; i < 15; ++i)
        overflow.u8(255);
    failingRead("A2B0", overflow.zeros(1).u8(2).zeros(3).zeros(64).b, h);
    // Offsets outside the element.
    failingRead("A2B0", header(3, 3).u32(0xFFFFFFF0).u32(0).u32(0).u32(0).u32(0).b, h);
    failingRead("A2B0", header(3, 3).u32(0).u32(1000).u32(0).u32(0).u32(0).b, h);
    // A curve set holding something other than curves (here another table) is refused.
    Bytes nested = header(1, 1).u32(32).u32(0).u32(0).u32(0).u32(0);
    // The B curve slot holds another 'mAB ' element.
    nested.raw(header(1, 1).u32(32).u32(0).u32(0).u32(0).u32(0).b);
    failingRead("A2B0", nested.b, h);
    // A curve of an unregistered type stays the identity it started as.
    auto kept = readAs("A2B0", header(1, 1).u32(32).u32(0).u32(0).u32(0).u32(0).sig("zzzz").u32(0).b, h);
    // The B curves of this one-channel 'mAB ' hold a 'zzzz' element; the read succeeds and the
    // slot keeps its identity curve.
    const auto& k = impl<LutAtoBType>(kept);
    EXPECT_EQ(curveAt(k.outputCurves, 0).kind, CurveType::kindIdentity);
    // A curve of billions of points inside a curve set.
    failingRead("A2B0", header(1, 1).u32(32).u32(0).u32(0).u32(0).u32(0).sig("curv").u32(0).u32(0x40000000).b, h);
}

// ---- failure tables ----

TEST(IccTypeFailures, EveryWriterAndReaderReportsItsOwnRecord)
{
    // A file stream that is not open refuses every transfer with -1181, which each type replaces.
    auto lut8 = std::make_unique<Lut8Type>();
    // One channel each, so the 8-bit table gets as far as the stream, which reports the first
    // error.
    lut8->inputChannels = lut8->outputChannels = 1;
    auto lutAB = std::make_unique<LutAtoBType>();
    // Each entry pairs a type with its write and read record. The raw pointers are taken over by
    // `owned` inside the loop.
    const std::pair<ICCType*, std::pair<long, long>> cases[] = {
        {new TextType(), {-6614, -6615}},
        {new TextDescriptionType(), {-6605, -6607}},
        {new MultiLocalizedUnicodeType(), {-6622, -6623}},
        {new XYZType(), {-6612, -6613}},
        {new CurveType(), {-6626, -6627}},
        {new ParameterCurveType(), {-6635, -6636}},
        {new VideoCardGammaType(), {-6629, -6630}},
        {lut8.release(), {-6610, -6611}},
        {lutAB.release(), {-6633, -6634}},
    };
    for (const auto& [type, ids] : cases) {
        std::unique_ptr<ICCType> owned(type);
        dxStream closed(dxStream::sourceFile);
        const std::string w = expectErrorId(ids.first, [&] { type->write(closed); });
        // The first console line must be the stream's -1181, with the type's own record after it.
        EXPECT_EQ(w.rfind(line("File no open", -1181), 0), 0u) << w;
        // Every read is given a size of 40.
        const std::string r = expectErrorId(ids.second, [&] { type->read(closed, 40, nullptr); });
        EXPECT_EQ(r.rfind(line("File no open", -1181), 0), 0u) << r;
    }
    S15Fixed16ArrayType array;
    array.values = {1.0};
    dxStream closed(dxStream::sourceFile);
    // An array reports the number writer's -6228 between the stream's line and its own -6624.
    EXPECT_EQ(expectErrorId(-6624, [&] { array.write(closed); }),
              line("File no open", -1181) + line("write_s15Fixed16Number error", -6228) +
                  line("S15Fixed16ArrayType write error", -6624));
    expectErrorId(-6625, [&] { array.read(closed, 40, nullptr); });
    // Signatures, reserved bytes, matrices and colour tables each report their own write record,
    // and the colour table its own read record.
    expectErrorId(-6602, [&] { Signature(1).iccWrite(closed); });
    expectErrorId(-6604, [&] { writeReserved(closed, 2); });
    expectErrorId(-6608, [&] { MatrixPack().iccWrite(closed); });
    dxICC_CLUT t;
    t.init(true, 2UL, colorModeGray, colorModeGray, 1, 1, iccV2);
    expectErrorId(-6800, [&] { t.iccWrite(closed); });
    expectErrorId(-6801, [&] { t.iccRead(closed); });
}
