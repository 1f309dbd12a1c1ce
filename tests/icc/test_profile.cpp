// Header, tag directory, whole-profile reading, tag classes, factories and the light probes.
#include "icc/factories.h"
#include "icc/profile.h"
#include "icc/types/basic_types.h"
#include "icc/types/curve_types.h"
#include "icc/types/lut_types.h"
#include "icc_test_support.h"

#include "foundation/singleton.h"

#include <fstream>

using namespace vemora;
using namespace vemora::cms;
using namespace vemora::cms::vemICC;
using namespace icctest;

namespace {

// Builds an 'XYZ ' element. Bytes::element writes the signature and four zero bytes, as the raw
// bytes checked in UnknownTagsDuplicatesAndEmptyDirectory show. Three s15Fixed16 numbers follow,
// 20 bytes in all.
ByteVec xyzElement(double x, double y, double z) { return Bytes::element("XYZ ").s15(x).s15(y).s15(z).b; }
// A 'curv' element with a count of 1, so its one 16-bit value is read as a gamma in 8.8 fixed
// point: 0x0233 reads as 563/256, about 2.2, and 0x0100 as 1.0.
ByteVec gammaElement(unsigned long g) { return Bytes::element("curv").u32(1).u16(g).b; }

// Builds a nine-entry matrix profile whose order the tests rely on: desc, wtpt, the three colorant
// XYZ entries, rTRC, then gTRC and bTRC pointing at the data of entry 5 (rTRC) instead of carrying
// their own, and cprt last.
ProfileBuilder matrixProfile()
{
    ProfileBuilder p;
    // The 'desc' body is an ASCII count of 5 for "Test" and its terminator, then a zero language
    // code and Unicode count, a zero script code and script count, and the 67-byte script field.
    p.add("desc", Bytes::element("desc").u32(5).text("Test").u8(0).u32(0).u32(0).u16(0).u8(0).zeros(67).b)
        .add("wtpt", xyzElement(0.9642, 1, 0.8249))
        .add("rXYZ", xyzElement(0.4361, 0.2225, 0.0139))
        .add("gXYZ", xyzElement(0.3851, 0.7169, 0.0971))
        .add("bXYZ", xyzElement(0.1431, 0.0606, 0.7141))
        .add("rTRC", gammaElement(0x0233))
        .share("gTRC", 5)
        .share("bTRC", 5)
        .add("cprt", Bytes::element("text").text("none").u8(0).b);
    return p;
}

// True when the profile reads with at least one tag left out.
bool readLeavesOut(const ByteVec& bytes)
{
    ICCProfile p;
    dxStream s = streamOf(bytes);
    // Standard output is captured because a failing tag read prints console lines. The capture
    // must be released on both paths, or the next CaptureStdout would find one still open.
    testing::internal::CaptureStdout();
    try {
        p.read(s);
    } catch (...) {
        // Any exception means the whole profile failed, which does not count as leaving a tag out.
        testing::internal::GetCapturedStdout();
        return false;
    }
    testing::internal::GetCapturedStdout();
    return !p.unreadable.empty();
}

// Nothing is captured here, so the console lines of a failed read reach the output and the
// exception passes to the caller.
ICCProfile readProfile(const ByteVec& bytes)
{
    dxStream s = streamOf(bytes);
    ICCProfile p;
    p.read(s);
    return p;
}

} // namespace

TEST(IccHeader, DefaultsAndColourModes)
{
    // A default header carries the manufacturer 'VEMR', flags 0x20000, and a zero CMM type and
    // version.
    Header h;
    EXPECT_EQ(h.manufacturer.get(), fourcc("VEMR"));
    EXPECT_EQ(h.flags.get(), 0x20000u);
    EXPECT_EQ(h.cmmType.get(), 0u);
    EXPECT_EQ(h.version.get(), 0u);
    const struct {
        const char* sig;
        int mode;
    } cases[] = {{"RGB ", 0}, {"CMYK", 1}, {"GRAY", 2}, {"Lab ", 3}, {"XYZ ", 4}, {"Yxy ", 5}, {"Luv ", 7},
                 {"YCbr", 8}, {"HSV ", 9}, {"HLS ", 10}, {"CMY ", 11}, {"1CLR", 129}, {"6CLR", 134}, {"MCH6", 134},
                 {"9CLR", 137}, {"ACLR", 138}, {"MCHG", 144}, {"GCLR", 144}, {"HCLR", 255}, {"0CLR", 255},
                 {"MCH0", 255}, {"abcd", 255}};
    // The n-colour signatures expect 128 plus their digit, with letters going on past 9 (A gives
    // 138, G gives 144). 0, H and an unknown signature such as 'abcd' give 255, and each 'MCHx'
    // form maps like 'xCLR'.
    for (const auto& c : cases)
        EXPECT_EQ(Header::colorModeOf(Signature(fourcc(c.sig))), c.mode) << c.sig;
    h.colorSpace.set(fourcc("GRAY"));
    h.pcs.set(fourcc("Lab "));
    // getDCSColor and getPCSColor convert the colorSpace and pcs signatures through the same
    // mapping as colorModeOf.
    EXPECT_EQ(h.getDCSColor(), colorModeGray);
    EXPECT_EQ(h.getPCSColor(), colorModeLab);
}

TEST(IccHeader, ReadsEveryField)
{
    ProfileBuilder b = matrixProfile();
    // Intent 3 is set so that the getDefaultIntent check sees a non-zero value that came from the
    // bytes.
    b.intent = 3;
    const ByteVec bytes = b.build();
    dxStream s = streamOf(bytes);
    Header h;
    h.iccRead(s);
    // Reading the header consumes exactly the fixed 128 bytes and leaves the stream at the tag
    // count.
    EXPECT_EQ(s.getPos(), 128);
    EXPECT_EQ(h.size, bytes.size());
    EXPECT_EQ(h.version.get(), 0x02100000u);
    EXPECT_EQ(h.getProfileClass(), fourcc("mntr"));
    EXPECT_EQ(h.getDCSColor(), colorModeRGB);
    EXPECT_EQ(h.getPCSColor(), colorModeXYZ);
    EXPECT_EQ(h.year, 2024u);
    EXPECT_EQ(h.seconds, 30u);
    EXPECT_EQ(h.platform.get(), fourcc("APPL"));
    EXPECT_EQ(h.flags.get(), 0u);
    EXPECT_EQ(h.manufacturer.get(), fourcc("none"));
    EXPECT_EQ(h.getDefaultIntent(), 3u);
    EXPECT_NEAR(h.illuminant[0], 0.9642, 1e-4);
    EXPECT_EQ(h.creator.get(), fourcc("test"));
}

TEST(IccHeader, NotAProfileAndTruncated)
{
    ByteVec bytes = matrixProfile().build();
    // Byte 36 starts the four magic bytes 'acsp' (see MagicHeaderAndPosition). Changing the first
    // one makes the magic check fail with -6618, wrapped by the outer -6620.
    bytes[36] = 'A';
    dxStream s = streamOf(bytes);
    Header h;
    EXPECT_EQ(expectErrorId(-6620, [&] { h.iccRead(s); }),
              line("Header::iccRead No ICC Profile format", -6618) + line("Header::iccRead error", -6620));
    const ByteVec good = matrixProfile().build();
    // Every prefix from 0 to 127 bytes is too short for a header and must fail with -6620.
    for (std::size_t n = 0; n < 128; ++n) {
        dxStream cut = streamOf(ByteVec(good.begin(), good.begin() + static_cast<long>(n)));
        Header t;
        expectErrorId(-6620, [&] { t.iccRead(cut); });
    }
}

TEST(IccProbes, MagicHeaderAndPosition)
{
    // A block of zeros with only the magic at 36 passes isICCProfile.
    ByteVec block(128, 0);
    std::memcpy(&block[36], "acsp", 4);
    dxStream s = streamOf(block);
    // The stream is moved to 7 first, so the test can check that the probe puts the position back.
    s.setPos(7, true);
    EXPECT_TRUE(isICCProfile(s, 0));
    EXPECT_EQ(s.getPos(), 7);
    std::memcpy(&block[36], "ACSP", 4);
    dxStream upper = streamOf(block);
    // The magic is compared case by case, so 'ACSP' does not pass.
    EXPECT_FALSE(isICCProfile(upper, 0));

    dxStream shortFile = streamOf(ByteVec(100, 0));
    Header h;
    // 100 bytes cannot hold the 128-byte header, so readICCProfileHeader returns false instead of
    // throwing.
    EXPECT_FALSE(readICCProfileHeader(&h, shortFile, 0));

    // A profile embedded at an offset.
    ByteVec embedded(40, 0xEE);
    // The profile sits after 40 filler bytes, and every probe below is given 40 as the offset
    // where it begins.
    const ByteVec profile = matrixProfile().build();
    embedded.insert(embedded.end(), profile.begin(), profile.end());
    dxStream e = streamOf(embedded);
    e.setPos(3, true);
    EXPECT_TRUE(isICCProfile(e, 40));
    EXPECT_TRUE(readICCProfileHeader(&h, e, 40));
    // Reading the header at offset 40 also restores the position the stream had before, 3.
    EXPECT_EQ(e.getPos(), 3);
    EXPECT_EQ(h.size, profile.size());
    std::vector<ICCProfileDescriptionPack> packs;
    EXPECT_TRUE(getProfileDescription(&packs, e, 40));
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].name.toUTF8(), "Test");
    // An ICCProfile constructed with 40 reads its profile from that offset, even though the stream
    // was rewound to the start.
    ICCProfile p(40);
    e.gotoBOF();
    p.read(e);
    EXPECT_EQ(p.tags.size(), 9u);
}

TEST(IccProbes, DescriptionPacks)
{
    // Each desc goes second, after a cprt, so getProfileDescription has to find it through the tag
    // table and not as the first entry.
    auto packsOf = [](const ByteVec& desc) {
        ProfileBuilder b;
        b.add("cprt", Bytes::element("text").text("c").u8(0).b).add("desc", desc);
        dxStream s = streamOf(b.build());
        std::vector<ICCProfileDescriptionPack> packs;
        EXPECT_TRUE(getProfileDescription(&packs, s, 0));
        return packs;
    };
    // This desc has no ASCII text and a Unicode text of three units: 'h', 'i' and a terminator.
    // The pack takes its name from the Unicode text and keeps only the low 16 bits of the language
    // code 0x10009, giving 9.
    auto uni = packsOf(Bytes::element("desc").u32(0).u32(0x10009).u32(3).u16('h').u16('i').u16(0).u16(0).u8(0)
                           .zeros(67).b);
    ASSERT_EQ(uni.size(), 1u);
    EXPECT_EQ(uni[0].language, 9);
    EXPECT_EQ(uni[0].name.toUTF8(), "hi");
    // With no ASCII or Unicode text, the name comes from the script text. Its count of 3 covers
    // "ab" and the terminator, and 2 + 65 bytes fill the 67-byte field.
    auto script = packsOf(Bytes::element("desc").u32(0).u32(0).u32(0).u16(0).u8(3).text("ab").zeros(65).b);
    EXPECT_EQ(script[0].name.toUTF8(), "ab");
    // All three texts are empty, yet the probe still gives one pack, with an empty name.
    auto empty = packsOf(Bytes::element("desc").u32(0).u32(0).u32(0).u16(0).u8(0).zeros(67).b);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].name.empty());

    // An 'mluc' of 3 records of 12 bytes. Offsets count from the element start: 8 head bytes, 8
    // for count and record size, then 36 for the records. Record i therefore points at 52 + 2i,
    // one unit each: 'a', 'b', 'c'.
    Bytes m = Bytes::element("mluc").u32(3).u32(12);
    const char* langs[3] = {"en  ", "de  ", "fr  "};
    for (int i = 0; i < 3; ++i)
        m.u16(fourcc(langs[i]) >> 16).u16(fourcc("US  ") >> 16).u32(2).u32(16 + 36 + 2 * i);
    m.u16('a').u16('b').u16('c');
    auto three = packsOf(m.b);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[1].language, fourcc("de  ") >> 16);
    EXPECT_EQ(three[2].name.toUTF8(), "c");

    ProfileBuilder none;
    none.add("cprt", Bytes::element("text").text("c").u8(0).b);
    dxStream s = streamOf(none.build());
    std::vector<ICCProfileDescriptionPack> packs;
    // With no desc entry at all the probe returns false.
    EXPECT_FALSE(getProfileDescription(&packs, s, 0));
    ProfileBuilder wrongType;
    wrongType.add("desc", xyzElement(1, 1, 1));
    dxStream w = streamOf(wrongType.build());
    // A desc entry whose element is an XYZ also returns false, and packs is still empty after both
    // failed calls.
    EXPECT_FALSE(getProfileDescription(&packs, w, 0));
    EXPECT_TRUE(packs.empty());
}

TEST(IccProfile, ReadsTagsInDirectoryOrder)
{
    ICCProfile p = readProfile(matrixProfile().build());
    ASSERT_EQ(p.tags.size(), 9u);
    ASSERT_EQ(p.directory.size(), 9u);
    EXPECT_EQ(p.directory[6].first.get(), fourcc("gTRC"));
    // gTRC (entry 6) carries the same offset and size as rTRC (entry 5), as share() set it up.
    EXPECT_EQ(p.directory[6].second, p.directory[5].second);
    // getProfileBase gives 2 for this directory; UnknownTagsDuplicatesAndEmptyDirectory shows it
    // giving 1 and 0 for others.
    EXPECT_EQ(getProfileBase(p.directory), 2);
    auto* r = dynamic_cast<RedTRCTag*>(p.getTagById(fourcc("rTRC")));
    auto* g = dynamic_cast<GreenTRCTag*>(p.getTagById(fourcc("gTRC")));
    ASSERT_TRUE(r && g);
    // Entries that share data are separate objects.
    EXPECT_NE(r->getImplement(), g->getImplement());
    // The shared gamma 0x0233 reads as 563/256 in the gTRC object as well.
    EXPECT_EQ(dynamic_cast<const CurveType*>(g->getImplement())->gamma, 563.0 / 256.0);
    EXPECT_EQ(r->getTypeSignature().get(), fourcc("curv"));
    // The implementation's owner points back at the tag that holds it.
    EXPECT_EQ(r->getImplement()->owner, r);
    const auto* w = dynamic_cast<const XYZType*>(p.getTagById(fourcc("wtpt"))->getImplement());
    EXPECT_NEAR(w->Z, 0.8249, 1e-4);
    // An absent signature gives nullptr from getTagById and end() from find.
    EXPECT_EQ(p.getTagById(fourcc("A2B0")), nullptr);
    EXPECT_EQ(p.find(fourcc("zzzz")), p.tags.end());
    for (const auto& t : p.tags) {
        EXPECT_FALSE(t->isSubstitute());
        // Each tag is held by a single holder; entries that share data do not share tag objects.
        EXPECT_EQ(t.getUseCount(), 1);
    }
    const ICCProfile& cp = p;
    // The const overload of getTagById finds the same object, which is the last of the nine.
    EXPECT_EQ(cp.getTagById(fourcc("cprt")), p.tags[8].get());
    // The factories are closed after a read.
    EXPECT_EQ((dxSingleton<ICCTagFactory, 3>::ptr()), nullptr);
}

TEST(IccProfile, UnknownTagsDuplicatesAndEmptyDirectory)
{
    ProfileBuilder b;
    // Five entries: an unregistered tag signature, two rTRC entries, a wtpt whose element type is
    // unregistered, and an A2B0 'mAB ' of 3 by 3 channels whose five offsets are all zero.
    b.add("zzzz", Bytes::element("text").text("z").u8(0).b)
        .add("rTRC", Bytes::element("para").u16(0).u16(0).s15(1.0).b)
        .add("rTRC", gammaElement(0x0100))
        .add("wtpt", Bytes::element("abcd").u32(7).b)
        .add("A2B0", Bytes::element("mAB ").u8(3).u8(3).u16(0).zeros(20).b);
    ICCProfile p = readProfile(b.build());
    // Every entry becomes a tag, including the duplicate rTRC; a lookup by signature returns the
    // first one.
    ASSERT_EQ(p.tags.size(), 5u);
    // An unregistered tag signature becomes UnknowTag, yet its 'text' element is still read as the
    // registered TextType.
    EXPECT_NE(dynamic_cast<UnknowTag*>(p.tags[0].get()), nullptr);
    EXPECT_EQ(p.tags[0]->getTagSignature().get(), fourcc("zzzz"));
    EXPECT_NE(dynamic_cast<const TextType*>(p.tags[0]->getImplement()), nullptr);
    // The first of two entries wins; the 'para' replaced the default 'curv'.
    EXPECT_NE(dynamic_cast<const ParameterCurveType*>(p.getTagById(fourcc("rTRC"))->getImplement()), nullptr);
    // A registered tag whose element type is unregistered keeps the element as UnknowType.
    const auto* raw = dynamic_cast<const UnknowType*>(p.getTagById(fourcc("wtpt"))->getImplement());
    ASSERT_NE(raw, nullptr);
    // raw holds the whole element: the signature, four zero reserved bytes and the big-endian 7.
    EXPECT_EQ(raw->raw, (ByteVec{'a', 'b', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(getProfileBase(p.directory), 1);

    ProfileBuilder gray;
    gray.colorSpace = "GRAY";
    gray.add("kTRC", gammaElement(0x0100));
    EXPECT_EQ(getProfileBase(readProfile(gray.build()).directory), 0);

    // A profile with no entries reads with both the directory and the tag list empty.
    ICCProfile empty = readProfile(ProfileBuilder().build());
    EXPECT_TRUE(empty.directory.empty());
    EXPECT_TRUE(empty.tags.empty());
}

TEST(IccProfile, UnalignedDirectoryOffsetsAreReadWhereTheyPoint)
{
    // Profiles in use (old LittleCMS test profiles among them) place elements at odd offsets.
    ByteVec bytes = ProfileBuilder().add("wtpt", xyzElement(0.5, 1, 0.25)).build();
    // The header is 128 bytes and the count 4, so 144 is where the one 12-byte table entry ends.
    // Inserting a byte there shifts the element by one.
    const std::size_t at = 128 + 4 + 12;
    bytes.insert(bytes.begin() + static_cast<long>(at), 0xEE);
    // The entry's offset field occupies bytes 136 to 139, so adding 1 to byte 139 points it at the
    // element's new place.
    bytes[128 + 4 + 4 + 3] += 1; // the offset moves with the element
    // Byte 3 is the low byte of the profile size, which grows by the inserted byte.
    bytes[3] += 1;
    ICCProfile p = readProfile(bytes);
    const auto* w = dynamic_cast<const XYZType*>(p.getTagById(fourcc("wtpt"))->getImplement());
    ASSERT_NE(w, nullptr);
    // X and Z are compared exactly, since 0.5 and 0.25 are exact in s15Fixed16.
    EXPECT_EQ(w->X, 0.5);
    EXPECT_EQ(w->Z, 0.25);
}

TEST(IccProfile, ReadingFailuresAndTheirConsoleLines)
{
    // A truncated header: the innermost record first.
    const ByteVec good = matrixProfile().build();
    {
        // With sixty bytes and a size field of 60, the header read runs out inside a signature
        // field. The records print from the innermost uInt32 read out to the profile record.
        ByteVec cut(good.begin(), good.begin() + 60);
        cut[3] = 60;
        // The size is stored big-endian in bytes 0 to 3, so zeroing the top three and setting byte
        // 3 to 60 makes it 60.
        cut[2] = cut[1] = cut[0] = 0;
        ICCProfile p;
        dxStream s = streamOf(cut);
        EXPECT_EQ(expectErrorId(-6700, [&] { p.read(s); }),
                  line("read_uInt32Number error", -6219) + line("dxICC_Signature::iccRead error", -6603) +
                      line("Header::iccRead error", -6620) + line("Read Profile error", -6700));
    }
    // A size field larger than the data.
    {
        ByteVec big = good;
        // A top byte of 0x7F makes the size about two billion, far beyond the data, and only the
        // outer record is printed.
        big[0] = 0x7F;
        ICCProfile p;
        dxStream s = streamOf(big);
        EXPECT_EQ(expectErrorId(-6700, [&] { p.read(s); }), line("Read Profile error", -6700));
    }
    // A tag count beyond the data.
    {
        ByteVec many = good;
        // Byte 128 is the top byte of the tag count, so the count grows past 268 million entries,
        // a table far longer than the data.
        many[128] = 0x10;
        ICCProfile p;
        dxStream s = streamOf(many);
        expectErrorId(-6700, [&] { p.read(s); });
    }
    // A tag whose offset or size lies outside the profile is left out, with its console line;
    // the tags before and after it are read.
    for (int field : {4, 8}) {
        ByteVec out = good;
        // Entry 3's offset lies at 128 + 4 + 36 + 4 = 172 and its size at 176. Writing 0x00, 0x01
        // into the top two bytes makes the value at least 65536, beyond this small profile.
        const std::size_t at = 128 + 4 + 12 * 3 + static_cast<std::size_t>(field);
        out[at] = 0x00;
        out[at + 1] = 0x01;
        ICCProfile p;
        dxStream s = streamOf(out);
        testing::internal::CaptureStdout();
        // The read itself succeeds; only the one tag is dropped, with a -6701 console line.
        EXPECT_NO_THROW(p.read(s));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line("Read Tag Data error", -6701));
        ASSERT_EQ(p.unreadable.size(), 1u);
        // unreadable records the dropped entry's signature, while the directory still lists the
        // entry.
        EXPECT_EQ(p.unreadable[0].get(), p.directory[3].first.get());
        EXPECT_EQ(p.tags.size(), p.directory.size() - 1);
        EXPECT_EQ(p.getTagById(p.directory[3].first), nullptr);
    }
    // A buffer that is not buffering.
    {
        dxStream s = streamOf(good);
        dxStream file(dxStream::sourceFile);
        Header h;
        TagDirectory d;
        // Passing a file-source stream as the fourth argument makes iccProfileRead stop with
        // -6702, followed by the outer -6700.
        EXPECT_EQ(expectErrorId(-6700, [&] { iccProfileRead(s, &h, &d, &file, 0); }),
                  line("Found point already in container", -6702) + line("Read Profile error", -6700));
    }
}

TEST(IccProfile, ThousandsOfEntriesOnOneElementAreBounded)
{
    // 2000 entries on one element of nearly the whole profile: reading them all would copy the
    // profile 2000 times over.
    ProfileBuilder b;
    // One unregistered element of 8 + 40000 bytes. With 1999 more shared entries, the table holds
    // 2000 entries of 12 bytes.
    b.add("zzzz", Bytes::element("abcd").zeros(40000).b);
    for (int i = 0; i < 1999; ++i)
        b.share("zzzz", 0);
    ICCProfile p;
    dxStream s = streamOf(b.build());
    // The read stops with -6701 once the bytes read pass the budget; the tags read before that
    // point stay in p.
    EXPECT_EQ(expectErrorId(-6701, [&] { p.read(s); }), line("Read Tag Data error", -6701));
    // The budget is 64 times the profile (64 KB here), about 102 copies of the element.
    EXPECT_GE(p.tags.size(), 64u);
    EXPECT_LT(p.tags.size(), 110u);
}

TEST(IccProfile, EveryTruncationFailsCleanly)
{
    // Each prefix of the profile, with its size field kept or set to the prefix length.
    const ByteVec good = matrixProfile().build();
    // Every prefix length from 0 up to one short of the full profile, each tried in two forms.
    for (std::size_t n = 0; n < good.size(); ++n) {
        for (int fix = 0; fix < 2; ++fix) {
            ByteVec cut(good.begin(), good.begin() + static_cast<long>(n));
            // Prefixes under 4 bytes cannot hold the size field and are only tried as cut. For
            // longer ones the size is set to n, big-endian, with the top two bytes zero because
            // the profile is small.
            if (fix && n >= 4) {
                cut[0] = 0;
                cut[1] = 0;
                cut[2] = static_cast<Byte>(n >> 8);
                cut[3] = static_cast<Byte>(n);
            }
            testing::internal::CaptureStdout();
            ICCProfile p;
            dxStream s = streamOf(cut);
            // id stays 0 when the read returns normally.
            long id = 0;
            try {
                p.read(s);
            } catch (const ExceptionDebuggErrorID& e) {
                id = e.getId();
            }
            testing::internal::GetCapturedStdout();
            // A cut header or table fails the profile; a cut tag is left out.
            EXPECT_TRUE(id == -6700 || id == -6701 || !p.unreadable.empty()) << n << " " << fix << " " << id;
            Header h;
            testing::internal::CaptureStdout();
            // The header probe reuses the same stream at offset 0 after the read. It succeeds only
            // when the prefix has all 128 header bytes.
            const bool header = readICCProfileHeader(&h, s, 0);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(header, n >= 128) << n;
        }
    }
}

TEST(IccProfile, TruncatedPressProfilesFailCleanly)
{
    // The generated CMYK press profiles ('mft2' and 'mAB '/'mBA ' tables), cut every 61 bytes
    // with their size field following the cut: each prefix fails or leaves the cut tags out,
    // none reads outside.
    for (const char* name : {"fogra39-v2.icc", "fogra39-v4.icc"}) {
        // The two profile files are read from the tests/icc/profiles directory under
        // VERIGLOW_SOURCE_DIR.
        std::ifstream in(std::string(VERIGLOW_SOURCE_DIR) + "/tests/icc/profiles/" + name, std::ios::binary);
        const ByteVec good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(good.size(), 20000u) << name;
        // The full file must read without throwing, so any failure below comes from the cut.
        readProfile(good);
        // A cut of n bytes gets n as its size field, written across all four bytes big-endian.
        for (std::size_t n = 4; n < good.size(); n += 61) {
            ByteVec cut(good.begin(), good.begin() + static_cast<long>(n));
            for (int i = 0; i < 4; ++i)
                cut[static_cast<std::size_t>(i)] = static_cast<Byte>(n >> (24 - 8 * i));
            testing::internal::CaptureStdout();
            long id = 0;
            try {
                readProfile(cut);
            } catch (const ExceptionDebuggErrorID& e) {
                id = e.getId();
            }
            testing::internal::GetCapturedStdout();
            // When readProfile did not throw, readLeavesOut reads the cut again to see whether a
            // tag was left out.
            EXPECT_TRUE(id == -6700 || id == -6701 || readLeavesOut(cut)) << name << " " << n;
        }
    }
}

TEST(IccProfile, RegressionCorpusOutcomes)
{
    // The named files of the fuzz corpus: the outer record of ICCProfile::read for a profile it
    // refuses (header, tag table, element budget), 0 for one that reads; and how many tags a
    // profile that reads leaves out because they do not read.
    const struct {
        const char* file;
        long id;
        std::size_t leftOut;
    } cases[] = {
        {"tag-offset-outside-profile", 0, 1},       {"tag-size-beyond-profile", 0, 1},
        {"profile-size-beyond-data", -6700, 0},     {"tag-count-billions", -6700, 0},
        {"desc-count-beyond-element", 0, 1},        {"desc-unicode-count-beyond-element", 0, 1},
        {"mluc-count-beyond-element", 0, 1},        {"mluc-record-size-beyond-element", 0, 1},
        {"curve-count-billions", 0, 1},             {"lut-grid-overflow", 0, 1},
        {"lut-zero-channels", 0, 1},                {"lut-zero-grid-points", 0, 1},
        {"mab-offset-outside-element", 0, 1},       {"elements-read-thousands-of-times", -6701, 0},
        {"unaligned-tag-offsets", 0, 0},            {"fault-private-tag-7-bytes", 0, 1},
        {"fault-v2-without-description", 0, 0},
    };
    for (const auto& c : cases) {
        std::ifstream in(std::string(VERIGLOW_SOURCE_DIR) + "/tests/icc/corpus/icc_profile/" + c.file,
                         std::ios::binary);
        const ByteVec bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing corpus file yields an empty vector, which stops the test here instead of
        // failing later on a misleading id.
        ASSERT_FALSE(bytes.empty()) << c.file;
        long id = 0;
        ICCProfile p;
        dxStream s = streamOf(bytes);
        testing::internal::CaptureStdout();
        try {
            p.read(s);
        } catch (const ExceptionDebuggErrorID& e) {
            id = e.getId();
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(id, c.id) << c.file;
        // The count of left-out tags is checked only for profiles that read.
        if (id == 0)
            EXPECT_EQ(p.unreadable.size(), c.leftOut) << c.file;
    }
}

TEST(IccTags, ElementWritingAlignsAndReportsSize)
{
    CopyrightTag tag;
    auto* text = new TextType();
    text->text = dxString("twelve chars");
    tag.allocateImp(text);
    dxStream s(dxStream::sourceBuffer);
    // Six bytes already in the stream put the element's start off a 4-byte boundary.
    s.write_byte(ByteVec(6, 0xAA).data(), 6);
    // iccWrite returns the element's start and length. The start 6 is padded to 8; the length is 8
    // head bytes, 12 characters and one terminator, 21.
    const dxValue2<long, long> where = tag.iccWrite(s);
    EXPECT_EQ(where.first, 8);
    EXPECT_EQ(where.second, 21);
    // After the element the position is padded from 8 + 21 = 29 up to 32, and the padding byte at
    // 29 is zero.
    EXPECT_EQ(s.getPos(), 32);
    const ByteVec b = bytesOf(s);
    // The two padding bytes before the element are zero, then come the 'text' signature and four
    // zero reserved bytes.
    EXPECT_EQ(ByteVec(b.begin() + 6, b.begin() + 16), (ByteVec{0, 0, 't', 'e', 'x', 't', 0, 0, 0, 0}));
    EXPECT_EQ(b[29], 0);
}

TEST(IccTags, CloneAndDefaults)
{
    GrayTRCTag k;
    ASSERT_NE(k.getImplement(), nullptr);
    EXPECT_EQ(k.getTypeSignature().get(), fourcc("curv"));
    EXPECT_EQ(k.getImplement()->owner, &k);
    CopyrightTag c;
    EXPECT_EQ(c.getImplement(), nullptr);
    EXPECT_EQ(c.getTagSignature().get(), fourcc("cprt"));

    RedTRCTag r;
    auto* p = new ParameterCurveType();
    p->function = 2;
    p->parameters = {2.2, 1, 0, 0};
    r.allocateImp(p);
    r.setSubstitute(true);
    // clone keeps the tag class and the substitute flag. The copy gets its own implementation,
    // owned by the copy and holding the same parameters.
    std::unique_ptr<Tag> copy(r.clone());
    ASSERT_NE(dynamic_cast<RedTRCTag*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->isSubstitute());
    EXPECT_NE(copy->getImplement(), r.getImplement());
    EXPECT_EQ(copy->getImplement()->owner, copy.get());
    EXPECT_EQ(dynamic_cast<const ParameterCurveType*>(copy->getImplement())->parameters, p->parameters);

    // UnknowTag keeps through clone the signature it was made with.
    UnknowTag u(Signature(fourcc("zzzz")));
    std::unique_ptr<Tag> ucopy(u.clone());
    EXPECT_NE(dynamic_cast<UnknowTag*>(ucopy.get()), nullptr);
    EXPECT_EQ(ucopy->getTagSignature().get(), fourcc("zzzz"));
    CurveAbstractTag plain;
    std::unique_ptr<Tag> pcopy(plain.clone());
    EXPECT_NE(dynamic_cast<CurveAbstractTag*>(pcopy.get()), nullptr);
    // The tag factory singleton is closed at the end so it is not left in place for other tests.
    closeICCTagFactory();
}

TEST(IccFactories, ExactEntriesAndRebuild)
{
    // The factories hold exactly 22 tag classes and 12 element types, and each object created
    // reports the signature it was registered under.
    EXPECT_EQ(getICCTagFactory().size(), 22u);
    EXPECT_EQ(getICCTypeFactory().size(), 12u);
    const char* tags[] = {"cprt", "desc", "Vnt1", "Vnt2", "A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2", "chad",
                          "gamt", "wtpt", "bkpt", "rXYZ", "gXYZ", "bXYZ", "kTRC", "rTRC", "gTRC", "bTRC", "vcgt"};
    for (const char* t : tags) {
        std::unique_ptr<Tag> made(getICCTagFactory().createObject(fourcc(t)));
        ASSERT_NE(made, nullptr) << t;
        EXPECT_EQ(made->getTagSignature().get(), fourcc(t));
    }
    const char* types[] = {"text", "desc", "mluc", "mft1", "mft2", "mAB ", "mBA ", "XYZ ", "curv", "para", "sf32",
                           "vcgt"};
    for (const char* t : types) {
        std::unique_ptr<ICCType> made(getICCTypeFactory().createObject(fourcc(t)));
        ASSERT_NE(made, nullptr) << t;
        EXPECT_EQ(made->getTypeSignature().get(), fourcc(t));
        // clone keeps the type signature for each of the twelve types.
        std::unique_ptr<ICCType> copy(made->clone());
        ASSERT_NE(copy, nullptr) << t;
        EXPECT_EQ(copy->getTypeSignature().get(), fourcc(t));
    }
    closeICCTypeFactory();
    closeICCTagFactory();
    // After closing, the singleton pointer is null. The next getICCTypeFactory builds the factory
    // again with the same 12 entries, and it is closed once more at the end.
    EXPECT_EQ((dxSingleton<ICCTypeFactory, 3>::ptr()), nullptr);
    EXPECT_EQ(getICCTypeFactory().size(), 12u);
    closeICCTypeFactory();
}

TEST(IccProfile, DataStreamCopiesTheBytes)
{
    ByteVec bytes = matrixProfile().build();
    // get_data_stream copies the bytes into a buffering stream at position 0. Changing byte 36
    // afterwards does not reach the stream, so its magic still passes.
    dxStream s = ICCProfile::get_data_stream(bytes.data(), static_cast<unsigned long>(bytes.size()));
    bytes[36] = 0;
    EXPECT_TRUE(s.isBuffering());
    EXPECT_EQ(s.getPos(), 0);
    EXPECT_TRUE(isICCProfile(s, 0));
}
