/*
 * Exercises the store of partly downloaded archives. Bytes go in with a description of their
 * entry, address, validator and total size, and a later lookup returns them only if all of that
 * and the state of the files still fit. Most tests keep something, disturb one thing, and then
 * look at the lookup's answer and at what remains in the folder. The kept bytes are a hard link to
 * the archive, so the number of names a file has is part of what is checked.
 */
#include "patch/KeptDownloads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "testkit/LogCapture.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

const std::string kAddress = "http://host/patchlist_3//big.dat.zip";
// The quotes belong to the value: this is a strong HTTP entity tag as the header carries it, in
// contrast to one that starts with W/.
const std::string kEtag = "\"5f-1a\"";
const QueuedFile kBig{.path = "\\data\\big.dat", .digest = "0123456789ABCDEF0123456789ABCDEF"};

// The members are public because the tampering functions and rewriteDescription are not members of
// the fixture and work on it through a reference.
class KeptDownloadsTest : public testing::Test {
  public:
    // The client folder is the temporary root itself, and 1000 is the bound in bytes that the size
    // tests count against.
    KeptDownloadsTest() : client(root.path()), kept(client, 1000) {}

    // An archive of `size` bytes whose first bytes are kept, as a download that broke off
    // leaves it; the archive's own name is gone.
    fs::path keepBroken(const QueuedFile& file, std::size_t size, std::uint64_t total = 100) {
        // With the default total of 100, any smaller size stands for a download that broke off.
        // The returned path no longer exists; it is what find is later told the archive is called.
        const fs::path archive = root.write("a.zip", std::string(size, 'k'));
        // ASSERT_TRUE cannot be used here, as it returns without a value and this function has to
        // return a path.
        EXPECT_TRUE(kept.keep(file, kAddress, kEtag, total, archive));
        fs::remove(archive);
        return archive;
    }
    // Counts every directory entry of whatever kind. One kept download counts as two, its .part
    // and its .desc file.
    std::size_t filesKept() const {
        std::size_t count = 0;
        for (auto it = fs::directory_iterator(kept.folder()); it != fs::directory_iterator();
             ++it) {
            ++count;
        }
        return count;
    }
    // Takes the first match in an unspecified order, so the answer is definite only while a single
    // download is kept. Without a match the path is empty.
    fs::path fileEndingWith(const std::string& suffix) const {
        for (const auto& item : fs::directory_iterator(kept.folder())) {
            if (item.path().string().ends_with(suffix)) {
                return item.path();
            }
        }
        return {};
    }

    // Members are built in this order and kept takes the client path, so it must stay behind
    // client, and client behind root. The log capture comes first and therefore outlives all of
    // them.
    testkit::LogCapture log;
    testkit::TempDir root;
    fs::path client;
    KeptDownloads kept;
};

TEST_F(KeptDownloadsTest, FindsTheKeptBytesOfTheSameEntryInAnyLetterCase) {
    const fs::path archive = keepBroken(kBig, 60);
    const QueuedFile otherCase{.path = "\\DATA\\Big.dat", .digest = kBig.digest};

    const auto found = kept.find(otherCase, kAddress, archive);

    ASSERT_TRUE(found);
    // The size is that of the bytes on hand, not the total of 100 that was announced.
    EXPECT_EQ(found->size, 60u);
    EXPECT_EQ(found->validator, kEtag);
    EXPECT_EQ(testkit::TempDir::read(found->bytes), std::string(60, 'k'));
}

// A process that died while the body came left its archive as a second link of the bytes.
TEST_F(KeptDownloadsTest, TheArchiveADeadProcessLeftMayStillShareTheBytes) {
    const fs::path archive = root.write("a.zip", std::string(60, 'k'));
    ASSERT_TRUE(kept.keep(kBig, kAddress, kEtag, 100, archive));

    EXPECT_TRUE(kept.find(kBig, kAddress, archive));
    // The archive still exists here, so the bytes have two names. The second one is accepted only
    // when it is the very path passed to find; under any other archive name it counts as a foreign
    // link.
    EXPECT_FALSE(kept.find(kBig, kAddress, root.path() / "elsewhere.zip"));
}

// Whatever was wrong with them, the kept bytes are not continued, and they go.
struct Tampering {
    std::string name;
    std::function<void(KeptDownloadsTest&)> tamper;
    // The file and address are what find is asked for after the tampering. By default they equal
    // what was kept, so the change on disk is the only difference.
    QueuedFile file = kBig;
    std::string address = kAddress;
};

class KeptDownloadsRefusalTest : public KeptDownloadsTest,
                                 public testing::WithParamInterface<Tampering> {};

TEST_P(KeptDownloadsRefusalTest, StartsOverAndTheBytesGo) {
    const fs::path archive = keepBroken(kBig, 60);
    GetParam().tamper(*this);

    EXPECT_FALSE(kept.find(GetParam().file, GetParam().address, archive));
    // Zero means that the description went together with the bytes.
    EXPECT_EQ(filesKept(), 0u);
    EXPECT_NE(log.text().find("kept downloads"), std::string::npos) << log.text();
}

// Replaces the first occurrence of `from`, which must be present, or replace throws out_of_range.
// The text is read completely before the stream opens, because opening with trunc empties the
// file.
void rewriteDescription(KeptDownloadsTest& test, const std::string& from, const std::string& to) {
    const fs::path description = test.fileEndingWith(".desc");
    std::string text = testkit::TempDir::read(description);
    text.replace(text.find(from), from.size(), to);
    std::ofstream(description, std::ios::trunc) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Tamperings, KeptDownloadsRefusalTest,
    testing::Values(
        Tampering{"EntryDigestChanged", [](auto&) {},
                  QueuedFile{.path = kBig.path, .digest = "FEDCBA9876543210FEDCBA9876543210"}},
        Tampering{"OtherAddress", [](auto&) {}, kBig, "http://mirror/big.dat.zip"},
        Tampering{"DescriptionDoesNotParse",
                  [](KeptDownloadsTest& test) {
                      std::ofstream(test.fileEndingWith(".desc"), std::ios::trunc) << "\x01garbage";
                  }},
        Tampering{"DescriptionRepeatsAField",
                  [](KeptDownloadsTest& test) {
                      // The added line is well formed by itself; what makes the description
                      // unusable is that total now occurs twice.
                      std::ofstream(test.fileEndingWith(".desc"), std::ios::app) << "total=5\n";
                  }},
        Tampering{"DescriptionNamesAnotherEntry",
                  [](KeptDownloadsTest& test) {
                      // The description stays readable, but its path is no longer that of the
                      // entry being looked up.
                      rewriteDescription(test, "path=\\data\\big.dat", "path=..\\..\\etc\\passwd");
                  }},
        Tampering{"MoreBytesThanTheWholeBody",
                  [](KeptDownloadsTest& test) {
                      // The 60 kept bytes and these 40 make 100, which equals the total, and a
                      // length that reaches the total is already refused.
                      std::ofstream(test.fileEndingWith(".part"), std::ios::app)
                          << std::string(40, 'x');
                  }},
        Tampering{
            "NoBytesAtAll",
            [](KeptDownloadsTest& test) { fs::resize_file(test.fileEndingWith(".part"), 0); }},
        Tampering{"DescriptionWithoutBytes",
                  [](KeptDownloadsTest& test) { fs::remove(test.fileEndingWith(".part")); }},
        Tampering{"BytesAreALinkToAFileElsewhere",
                  [](KeptDownloadsTest& test) {
                      const fs::path bytes = test.fileEndingWith(".part");
                      fs::remove(bytes);
                      // The outside file is 60 bytes long like the kept one, so its size gives
                      // nothing away and only its being a link does.
                      fs::create_symlink(test.root.write("outside", std::string(60, 'o')), bytes);
                  }},
        Tampering{"BytesShareAFileElsewhere",
                  [](KeptDownloadsTest& test) {
                      // This gives the bytes a second name that is not the archive path passed to
                      // find, unlike the link a dead process leaves.
                      fs::create_hard_link(test.fileEndingWith(".part"),
                                           test.root.path() / "outside");
                  }}),
    [](const auto& info) { return info.param.name; });

// An empty or weak tag cannot prove that the remaining bytes belong to the same body, so nothing
// is kept. A total of 0 is refused as well, and 1001 exceeds the bound by one although the archive
// holds only three bytes: the announced size counts, not the bytes on hand.
TEST_F(KeptDownloadsTest, KeepsNothingWithoutAValidatorOrAboveTheBound) {
    const fs::path archive = root.write("a.zip", "abc");
    EXPECT_FALSE(kept.keep(kBig, kAddress, "", 100, archive));
    EXPECT_FALSE(kept.keep(kBig, kAddress, "W/\"weak\"", 100, archive));
    EXPECT_FALSE(kept.keep(kBig, kAddress, kEtag, 0, archive));
    EXPECT_FALSE(kept.keep(kBig, kAddress, kEtag, 1001, archive));
    EXPECT_FALSE(kept.find(kBig, kAddress, archive));
}

// The bound holds the whole bodies of what is kept: the oldest kept bytes go first.
TEST_F(KeptDownloadsTest, TheOldestGoFirstToStayWithinTheBound) {
    const auto now = fs::file_time_type::clock::now();
    // All three entries share one digest, so only their paths tell them apart.
    const std::vector<QueuedFile> files = {
        {"\\a.dat", kBig.digest}, {"\\b.dat", kBig.digest}, {"\\c.dat", kBig.digest}};
    std::vector<fs::path> archives;
    for (std::size_t n = 0; n < files.size(); ++n) {
        archives.push_back(root.write("f" + std::to_string(n) + ".zip", std::string(350, 'x')));
        ASSERT_TRUE(kept.keep(files[n], kAddress, kEtag, 400, archives[n]));
        // The time is set through the archive's name but reaches the kept bytes, since both names
        // are one file. It therefore has to happen after keep and before the archive is removed.
        // The ages become 10, 9 and 8 minutes, which makes a the oldest.
        fs::last_write_time(archives[n], now - std::chrono::minutes(10 - n));
        fs::remove(archives[n]);
    }
    // 350 + 350 kept, and 400 more to come: a's bytes, the oldest, made room.
    EXPECT_FALSE(kept.find(files[0], kAddress, archives[0]));
    // With a gone, b and c fit under 1000 even at their full 400 bytes each, so b must not be
    // dropped too.
    EXPECT_TRUE(kept.find(files[1], kAddress, archives[1]));
    EXPECT_TRUE(kept.find(files[2], kAddress, archives[2]));
}

TEST_F(KeptDownloadsTest, OnlyListedEntriesKeepTheirBytesAndStrangersGo) {
    const fs::path archive = keepBroken(kBig, 60);
    keepBroken({"\\gone.dat", kBig.digest}, 60);
    fs::create_directory(kept.folder() / "a folder");
    // The link carries the suffix of kept bytes and points to a folder in use, so a matching
    // suffix earns it no place and its removal must not reach the target.
    fs::create_symlink(root.path(), kept.folder() / "0123456789abcdef0123456789abcdef.part");

    // The first name differs from the kept entry only in letter case and must still protect it.
    // The second has nothing kept, which is no error.
    kept.keepOnly({"\\Data\\BIG.dat", "\\other.dat"});

    // What is left is the .part and the .desc of big.dat.
    EXPECT_EQ(filesKept(), 2u);
    EXPECT_TRUE(kept.find(kBig, kAddress, archive));
}

// A folder put where the kept bytes live is no folder of ours to write into.
TEST_F(KeptDownloadsTest, ALinkInPlaceOfTheFolderGoes) {
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directory(elsewhere);
    // Works only because nothing has been kept yet: creating the link would throw if the folder
    // already existed.
    fs::create_directory_symlink(elsewhere, kept.folder());
    const fs::path archive = root.write("a.zip", std::string(60, 'k'));

    ASSERT_TRUE(kept.keep(kBig, kAddress, kEtag, 100, archive));

    EXPECT_FALSE(fs::is_symlink(kept.folder()));
    // Shows that nothing was written through the link, and also that its target still exists,
    // since is_empty throws for a missing path.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace corvane
