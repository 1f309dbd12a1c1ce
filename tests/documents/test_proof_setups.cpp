// The file of saved proof setups: what is saved reads back the same; a missing file is an empty
// list; a damaged one is reported with its line, left in place byte for byte and never written
// over; the file is replaced whole (no temporary file stays); names the file cannot hold are
// refused.
#include "documents/proof_setups.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vemoraVeriglow;
using namespace vemora::cms::vemICC;
namespace fs = std::filesystem;

namespace {

// Reads the file in binary mode, so the damaged-file test compares the bytes exactly, line endings
// included.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a setup with one proof profile (perceptual in, relative out, compensated), because `put`
// refuses a setup without any proof profile.
ProofSetup press(const std::string& name, int32_t simulate)
{
    ProofSetup s;
    s.name = name;
    s.simulate = simulate;
    s.proofs.push_back({"/usr/share/color/icc/ghostscript/default_cmyk.icc", "Default CMYK", kIntentPerceptual,
                        kIntentRelative, true});
    return s;
}

} // namespace

TEST(ProofSetups, WhatIsSavedReadsBackTheSameAndTheFileIsReplacedWhole)
{
    // A fresh directory, so the listing after `save` sees only what saving left behind.
    vgtest::TempDir dir;
    const std::string path = (dir / "proof-setups.txt").string();
    ProofSetups setups;
    // A file that does not exist loads as absent and leaves an empty list, not a damaged one.
    EXPECT_EQ(setups.load(path), ProofSetups::State::absent);
    EXPECT_TRUE(setups.list().empty());
    ProofSetup two = press("Newspaper — paper white", kSimulatePaperWhite);
    two.intent_consistency = false;
    // This second proof carries a space and a colon in its path and non-ASCII letters in its
    // description, which must come back unchanged.
    two.proofs.push_back({"/tmp/a b/p:q.icc", "Ünïcode printer", kIntentAbsolute, kIntentSaturation, false});
    ASSERT_TRUE(setups.put(press("Coated", kSimulateNone)));
    ASSERT_TRUE(setups.put(two));
    // `put` with a name already present replaces that setup, so the reloaded list holds 2 setups,
    // not 3.
    ASSERT_TRUE(setups.put(press("Coated", kSimulateBlackInk))); // replaces the first
    std::string error;
    ASSERT_TRUE(setups.save(&error)) << error;
    // Only the target file may remain; any temporary file left by the whole-file replace fails
    // here.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "proof-setups.txt") << "a temporary file stayed";

    ProofSetups again;
    ASSERT_EQ(again.load(path), ProofSetups::State::loaded) << again.problem();
    ASSERT_EQ(again.list().size(), 2u);
    const ProofSetup* coated = again.find("Coated");
    ASSERT_TRUE(coated);
    EXPECT_EQ(coated->simulate, kSimulateBlackInk);
    const ProofSetup* news = again.find("Newspaper — paper white");
    ASSERT_TRUE(news);
    EXPECT_FALSE(news->intent_consistency);
    ASSERT_EQ(news->proofs.size(), 2u);
    EXPECT_EQ(news->proofs[1].path, "/tmp/a b/p:q.icc");
    EXPECT_EQ(news->proofs[1].description, "Ünïcode printer");
    EXPECT_EQ(news->proofs[1].intent_in, kIntentAbsolute);
    EXPECT_EQ(news->proofs[1].intent_out, kIntentSaturation);
    EXPECT_TRUE(news->proofs[0].bpc);
    // `remove` is true only while the name exists, so the second call is false.
    EXPECT_TRUE(again.remove("Coated"));
    EXPECT_FALSE(again.remove("Coated"));
    ASSERT_TRUE(again.save(&error));
    ProofSetups third;
    // The count of 1 shows that the removal itself was saved.
    third.load(path);
    EXPECT_EQ(third.list().size(), 1u);
}

TEST(ProofSetups, NamesAndPathsTheFileCannotHoldAreRefused)
{
    ProofSetups setups;
    // An empty name, or one with a tab, newline or carriage return, is refused; the file's lines
    // are tab-separated records.
    for (const char* name : {"", "a\tb", "two\nlines", "cr\r"})
        EXPECT_FALSE(setups.put(press(name, 0))) << name;
    ProofSetup none = press("none", 0);
    none.proofs.clear();
    EXPECT_FALSE(setups.put(none));
    ProofSetup badPath = press("path", 0);
    // A newline in a proof path is refused like one in a name.
    badPath.proofs[0].path = "a\nb";
    EXPECT_FALSE(setups.put(badPath));
    // Refused setups never enter the list.
    EXPECT_TRUE(setups.list().empty());
}

// A damaged file is reported with the line at fault and left as it is; saving then refuses.
TEST(ProofSetups, ADamagedFileIsReportedLeftInPlaceAndNeverOverwritten)
{
    vgtest::TempDir dir;
    const std::string path = (dir / "proof-setups.txt").string();
    // Each case pairs a file's content with a fragment that `problem()` must contain.
    const struct {
        const char* content;
        const char* problem;
    } cases[] = {
        {"not our file\n", "line 1"},
        {"# Veriglow proof setups 1\nsetup\tA\t0\t1\nproof\tX\tR\t0\tp\td\n", "line 3"},
        {"# Veriglow proof setups 1\nproof\tP\tR\t0\tp\td\n", "line 2"},
        {"# Veriglow proof setups 1\nsetup\tA\t7\t1\nproof\tP\tR\t0\tp\td\n", "line 2"},
        {"# Veriglow proof setups 1\nsetup\tA\t0\t1\n", "has no proof profile"},
        {"", "empty"},
    };
    // Each case writes a fresh file, then checks that loading reports damage, that saving is
    // refused and that the bytes are unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        { std::ofstream(path, std::ios::binary) << c.content; }
        ProofSetups setups;
        EXPECT_EQ(setups.load(path), ProofSetups::State::damaged);
        EXPECT_NE(setups.problem().find(c.problem), std::string::npos) << setups.problem();
        EXPECT_TRUE(setups.list().empty());
        // After a damaged load, `put` still works in memory; only `save` refuses, with "left as it
        // is".
        EXPECT_TRUE(setups.put(press("New", 0)));
        std::string error;
        EXPECT_FALSE(setups.save(&error));
        EXPECT_NE(error.find("left as it is"), std::string::npos) << error;
        EXPECT_EQ(readAll(path), c.content);
    }
}
