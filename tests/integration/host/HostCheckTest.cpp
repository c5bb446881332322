// corvane-host check against a sound host and a table of broken ones, one fault each.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "host/HostCheck.h"
#include "publish/Publish.h"
#include "sign/ListSigner.h"
#include "sign/Signer.h"
#include "testkit/Content.h"
#include "testkit/LauncherImage.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// A host with two servers in use, each with its published client, a signed launcher, a mirror,
// the custom lists and the news pages, and every list signed.
class SoundHost {
  public:
    // Everything is written before signLists runs, because a signature covers the content a list
    // has at that moment. The member now is already set here, since member initializers run before
    // the constructor's body.
    SoundHost() : key(SigningKey::generate()) {
        root.write("client/system/ravel.exe", "game program");
        root.write("client/data/realm.txt", "realm");
        // Five lines: the number of servers in use, then four names. The 2 matches the two server
        // folders published below, and the last two names are fillers.
        root.write("www/Settings.txt", "2\r\nAldoria\r\nBrightvale\r\nunused\r\nunused\r\n");
        // No line break may follow the version. The same 1.2 is built into the launcher image and
        // stated in its signature; the launcher rows below each make one of these disagree.
        root.write("www/Version.txt", "1.2");
        root.write("www/mirrors.txt", "https://mirror.example/dist/\n");
        signFile(key, root.write("www/Corvane.exe", testkit::launcherImage("1.2")), "1.2");
        for (int server = 1; server <= 2; ++server) {
            // Both servers publish the same client tree into folders of their own. The folder
            // patchlist_1 becomes a link to patchlist_1.releases/1, which the release and link
            // rows below depend on.
            publishClientTree(root.path() / "client",
                              www() / ("patchlist_" + std::to_string(server)),
                              {"system/ravel.exe"});
            root.write("www/news/upd/" + std::to_string(server) + "-eng.html", "news");
            root.write("www/news/upd/" + std::to_string(server) + "-ru.html", "news");
        }
        root.write("www/news/missing.html", "no news");
        for (int n = 1; n <= 3; ++n) {
            root.write("www/custom/custom_patchlist" + std::to_string(n) + "/list.patchl", "x");
        }
        signLists(key, www(), now);
    }
    fs::path www() const { return root.path() / "www"; }
    // Checks with the host's own public key and at the moment of signing, so no signature ages
    // while a test runs. It is deep unless a test asks otherwise.
    std::vector<HostFinding> check(bool deep = true) const {
        return checkHost(www(), HostCheckOptions{key.publicKeyHex(), deep, "Corvane.exe", now});
    }
    // A list as the publisher wrote and signed it.
    void writeSigned(const std::string& name, const std::string& text) const {
        fs::remove(www() / name);
        root.write("www/" + name, text);
        // Signing comes after the write, as the signature holds the file's SHA-256. A test that
        // wants a stale signature writes through root.write instead and leaves this step out.
        signListFile(key, www(), name, now);
    }
    // Signs the changed list again, so a row that damages the list's text does not also raise a
    // signature error.
    void setList(const std::string& text) const {
        writeSigned("patchlist_1/patchlist.patchl", text);
    }
    std::string list() const { return TempDir::read(www() / "patchlist_1/patchlist.patchl"); }
    std::string digestOf(const std::string& content) const { return testkit::md5TextOf(content); }

    TempDir root;
    SigningKey key;
    // Cut to whole seconds to fit sys_seconds. It is one fixed moment for signing and checking,
    // and tests shift it by days to make signatures old.
    std::chrono::sys_seconds now =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
};

// The baseline for the rows below: their count of one error means something only if the untouched
// host gives none. Warnings count here as well, and each finding is printed as its own failure.
TEST(HostCheckTest, SoundHostHasNoFindings) {
    SoundHost host;
    for (const HostFinding& finding : host.check()) {
        ADD_FAILURE() << findingText(finding);
    }
}

// One row of the fault table. The name becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct BrokenHost {
    const char* name;
    std::function<void(SoundHost&)> breakIt;
    // Looked for anywhere in the finding's text, so a row may give part of the message as well, to
    // tell apart faults in the same file.
    std::string path;  // the path the one error names
};

class BrokenHostTest : public testing::TestWithParam<BrokenHost> {};

// Exactly one error is asked for, so a fault that also sets off follow-on errors fails the test.
// Warnings are passed over, since a row may cause some besides its error.
TEST_P(BrokenHostTest, ReportsExactlyItsOneFault) {
    SoundHost host;
    GetParam().breakIt(host);

    std::vector<std::string> errors;
    for (const HostFinding& finding : host.check()) {
        if (finding.error) {
            errors.push_back(findingText(finding));
        }
    }
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_NE(errors[0].find(GetParam().path), std::string::npos) << errors[0];
}

// A list entry up to its digest: finding it gives the place of the leading backslash, and adding
// its size gives the first digit of the MD5.
const std::string kRavel = "\\system\\ravel.exe;";

// Each row breaks a fresh SoundHost in one way. Rows about a list's text sign it again through
// writeSigned or setList; rows about signatures leave the text or the signature behind on purpose.
// ListWithoutCriticalMarker drops 12 characters, the 10 of [CRITICAL] and its line break. For
// ServerFolderMissing, fs::remove takes away just the link, while ServerFolderLinkBroken resolves
// the link first and deletes the release it points to, so the link stays and leads nowhere.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenHostTest,
    testing::Values(
        BrokenHost{"SettingsWithTwoLines",
                   [](SoundHost& h) { h.writeSigned("Settings.txt", "1\r\nAldoria\r\n"); },
                   "Settings.txt"},
        BrokenHost{
            "SettingsWithASixthEmptyLine",
            [](SoundHost& h) { h.writeSigned("Settings.txt", "2\r\nA\r\nB\r\nC\r\nD\r\n\r\n"); },
            "Settings.txt"},
        BrokenHost{"SettingsCountNotANumber",
                   [](SoundHost& h) { h.writeSigned("Settings.txt", "two\r\nA\r\nB\r\nC\r\nD"); },
                   "Settings.txt"},
        BrokenHost{"VersionWithLineBreak",
                   [](SoundHost& h) { h.writeSigned("Version.txt", "1.2\r\n"); }, "Version.txt"},
        BrokenHost{"VersionWithBlank", [](SoundHost& h) { h.writeSigned("Version.txt", " 1.2"); },
                   "Version.txt"},
        BrokenHost{"LauncherMissing", [](SoundHost& h) { fs::remove(h.www() / "Corvane.exe"); },
                   "Corvane.exe"},
        BrokenHost{"LauncherUnsigned",
                   [](SoundHost& h) { h.root.write("www/Corvane.exe", "launcher program"); },
                   "Corvane.exe"},
        BrokenHost{"LauncherSignedByAnotherKey",
                   [](SoundHost& h) {
                       // The image and the stated version are both right, so the unknown key is
                       // the one thing left to object to.
                       signFile(SigningKey::generate(),
                                h.root.write("www/Corvane.exe", testkit::launcherImage("1.2")),
                                "1.2");
                   },
                   "Corvane.exe"},
        BrokenHost{"LauncherSignedAsAnotherVersion",
                   [](SoundHost& h) {
                       // The image and Version.txt both say 1.2; the signature alone claims 1.1.
                       signFile(h.key,
                                h.root.write("www/Corvane.exe", testkit::launcherImage("1.2")),
                                "1.1");
                   },
                   "signed as version \"1.1\""},
        // Built as 1.1, signed and published as 1.2: it would update itself at every start.
        BrokenHost{"LauncherBuiltAsAnotherVersion",
                   [](SoundHost& h) {
                       signFile(h.key,
                                h.root.write("www/Corvane.exe", testkit::launcherImage("1.1")),
                                "1.2");
                   },
                   "built as version \"1.1\" but Version.txt says \"1.2\""},
        BrokenHost{"LauncherWithoutVersion",
                   [](SoundHost& h) {
                       // The signature still states 1.2, so the error has to come from looking
                       // into the image itself.
                       signFile(
                           h.key,
                           h.root.write("www/Corvane.exe", testkit::launcherImage(std::nullopt)),
                           "1.2");
                   },
                   "carries no launcher version"},
        BrokenHost{"ReleaseFileNamingAnotherRelease",
                   [](SoundHost& h) {
                       // The folder was published once and so lies in release 1, while the text
                       // claims release 2. The write goes through the link into that release
                       // folder.
                       h.root.write("www/patchlist_1/release.txt", "patchlist_1.releases/2/\n");
                   },
                   "patchlist_1/release.txt: names patchlist_1.releases/2/ but lies in "
                   "patchlist_1.releases/1/"},
        BrokenHost{
            "ReleaseFileMalformed",
            [](SoundHost& h) { h.root.write("www/patchlist_2/release.txt", "patchlist_2/\n"); },
            "patchlist_2/release.txt: is not patchlist_2.releases/<number>/"},
        BrokenHost{"ListMissing",
                   [](SoundHost& h) { fs::remove(h.www() / "patchlist_2/patchlist.patchl"); },
                   "patchlist_2/patchlist.patchl"},
        BrokenHost{"ListWithoutNormalSection",
                   [](SoundHost& h) {
                       std::string text = h.list();
                       // Ten characters: the eight of [NORMAL] and its line break. The entries
                       // after it stay in the list, now without their section line.
                       text.erase(text.find("[NORMAL]\r\n"), 10);
                       h.setList(text);
                   },
                   "has no [NORMAL] line"},
        BrokenHost{"ListWithoutCriticalMarker",
                   [](SoundHost& h) { h.setList(h.list().substr(12)); },
                   "does not begin with the line [CRITICAL]"},
        // Zeros where a crashed host stopped writing, before the first normal entry.
        BrokenHost{"ListWithZeroBlock",
                   [](SoundHost& h) {
                       std::string text = h.list();
                       // The 10 skips the marker line, so the zeros stand at the start of the next
                       // line. The string is built from a count because a literal would end at its
                       // first NUL.
                       text.insert(text.find("[NORMAL]\r\n") + 10, std::string(512, '\0'));
                       h.setList(text);
                   },
                   "holds a NUL byte"},
        BrokenHost{"EntryWithoutLeadingBackslash",
                   [](SoundHost& h) {
                       std::string text = h.list();
                       // Takes away one character, leaving system\ravel.exe with its digest
                       // intact.
                       text.erase(text.find(kRavel), 1);
                       h.setList(text);
                   },
                   "does not begin with '\\'"},
        BrokenHost{"LowerCaseDigest",
                   [](SoundHost& h) {
                       std::string text = h.list();
                       // The 18 characters of kRavel end with the semicolon, so at is the first of
                       // the digest's 32 digits.
                       const std::size_t at = text.find(kRavel) + kRavel.size();
                       for (std::size_t i = at; i < at + 32; ++i) {
                           // Digits 0 to 9 pass through tolower unchanged, so the row relies on
                           // the digest holding at least one letter.
                           text[i] = static_cast<char>(std::tolower(text[i]));
                       }
                       h.setList(text);
                   },
                   "not 32 upper-case hexadecimal digits"},
        BrokenHost{"EntryClimbingOut",
                   [](SoundHost& h) {
                       // The line is well formed apart from its path. No archive exists for it,
                       // yet one error is expected, so a refused entry must not be reported as a
                       // missing archive too.
                       h.setList(h.list() + "\\..\\evil.exe;" + h.digestOf("x") + "\r\n");
                   },
                   "leaves the client folder"},
        BrokenHost{"ArchiveMissing",
                   [](SoundHost& h) { fs::remove(h.www() / "patchlist_2/data/realm.txt.zip"); },
                   "patchlist_2/data/realm.txt.zip"},
        BrokenHost{"ArchiveWithOtherContent",
                   [](SoundHost& h) {
                       const fs::path archive = h.www() / "patchlist_1/data/realm.txt.zip";
                       fs::remove(archive);
                       // Complete bzip2 data that unpacks without error; the mismatch shows only
                       // when the unpacked content is compared with the MD5 in the list.
                       h.root.write("www/patchlist_1/data/realm.txt.zip",
                                    testkit::bzip2Of("other realm"));
                   },
                   "decodes to MD5"},
        BrokenHost{"ArchiveNotBzip2",
                   [](SoundHost& h) {
                       const fs::path archive = h.www() / "patchlist_1/data/realm.txt.zip";
                       fs::remove(archive);
                       // An HTML page under the archive's name, which fails at unpacking, before
                       // any digest can be compared.
                       h.root.write("www/patchlist_1/data/realm.txt.zip", "<html>oops</html>");
                   },
                   "not complete bzip2 data"},
        BrokenHost{
            "CustomListMissing",
            [](SoundHost& h) { fs::remove(h.www() / "custom/custom_patchlist2/list.patchl"); },
            "custom/custom_patchlist2/list.patchl"},
        BrokenHost{"MirrorListWordThatIsNoAddress",
                   [](SoundHost& h) {
                       // The first word is a good address and must pass; the second has no scheme
                       // and is the one the error quotes.
                       h.writeSigned("mirrors.txt", "https://mirror.example/ mirror.example/\n");
                   },
                   "mirrors.txt: \"mirror.example/\" is no"},
        BrokenHost{"MirrorListSignatureMissing",
                   [](SoundHost& h) { fs::remove(h.www() / "mirrors.txt.sig"); },
                   "mirrors.txt.sig"},
        BrokenHost{"SettingsSignatureMissing",
                   [](SoundHost& h) { fs::remove(h.www() / "Settings.txt.sig"); },
                   "Settings.txt.sig"},
        BrokenHost{"SettingsChangedAfterSigning",
                   [](SoundHost& h) {
                       // Written without signing again. The text is a valid five-line list, so the
                       // old signature's SHA-256 is all that disagrees.
                       h.root.write("www/Settings.txt", "1\r\nAldoria\r\nx\r\nx\r\nx\r\n");
                   },
                   "Settings.txt.sig: the file's SHA-256"},
        BrokenHost{"ListSignedByAnotherKey",
                   [](SoundHost& h) {
                       // The list itself is untouched; its signature is replaced by one from a key
                       // the check does not know.
                       signListFile(SigningKey::generate(), h.www(), "patchlist_2/patchlist.patchl",
                                    h.now);
                   },
                   "patchlist_2/patchlist.patchl.sig: the signature is not the publisher's"},
        BrokenHost{"SignatureOfAnotherServersList",
                   [](SoundHost& h) {
                       // Genuine and made by the right key, but for the other server. The target
                       // already has a signature, and without overwrite_existing copy_file would
                       // fail.
                       fs::copy_file(h.www() / "patchlist_1/patchlist.patchl.sig",
                                     h.www() / "patchlist_2/patchlist.patchl.sig",
                                     fs::copy_options::overwrite_existing);
                   },
                   "patchlist_2/patchlist.patchl.sig: the signature is of patchlist_1"},
        BrokenHost{"ExpiredSignature",
                   [](SoundHost& h) {
                       // Signed as if 31 days ago with the default lifetime, which has run out by
                       // the host's now.
                       signListFile(h.key, h.www(), "Settings.txt", h.now - std::chrono::days(31));
                   },
                   "Settings.txt.sig: the signature expired"},
        // Each cause named as it is, not as the missing files it leads to.
        BrokenHost{"ServerFolderMissing", [](SoundHost& h) { fs::remove(h.www() / "patchlist_2"); },
                   "patchlist_2: no such folder"},
        BrokenHost{"ServerFolderLinkBroken",
                   [](SoundHost& h) { fs::remove_all(fs::canonical(h.www() / "patchlist_2")); },
                   "patchlist_2: broken link to patchlist_2.releases/"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three days of life are left, which is under a week. The signature still holds, so this must come
// as the sole finding and not as an error.
TEST(HostCheckTest, SignatureThatExpiresWithinAWeekIsAWarning) {
    SoundHost host;
    signListFile(host.key, host.www(), "Version.txt", host.now, std::chrono::days(3));
    const auto findings = host.check(false);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_FALSE(findings[0].error);
    EXPECT_EQ(findings[0].path, "Version.txt.sig");
}

// Without a key a signature is only read for its expiry: a missing one is no finding, an
// expired one still stops every keyed launcher.
TEST(HostCheckTest, WithoutAKeyOnlyTheExpiryOfSignaturesIsChecked) {
    SoundHost host;
    fs::remove(host.www() / "Settings.txt.sig");
    EXPECT_TRUE(
        checkHost(host.www(), HostCheckOptions{"", false, "Corvane.exe", host.now}).empty());

    // Nothing is signed again; the check is merely told a date 31 days on, past the default
    // lifetime.
    const auto late = host.now + std::chrono::days(31);
    std::vector<std::string> errors;
    for (const HostFinding& finding :
         checkHost(host.www(), HostCheckOptions{"", false, "Corvane.exe", late})) {
        EXPECT_TRUE(finding.error) << findingText(finding);
        errors.push_back(finding.path);
    }
    // Settings.txt.sig was removed above and so is absent here. The comparison also fixes the
    // order: the lists at the top first, then for each server its list and its chunk manifest.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Version.txt.sig", "mirrors.txt.sig", "patchlist_1/patchlist.patchl.sig",
                          "patchlist_1/patchlist.chunks.sig", "patchlist_2/patchlist.patchl.sig",
                          "patchlist_2/patchlist.chunks.sig"}));
}

// The check stops at the folder itself and does not go on to report every file missing from it.
// The finding gives the full path, as there is no host folder to be relative to.
TEST(HostCheckTest, MissingFolderIsOneFinding) {
    SoundHost host;
    const auto findings = checkHost(host.root.path() / "nothing", HostCheckOptions{});
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findingText(findings[0]),
              "error: " + (host.root.path() / "nothing").string() + ": no such folder");
}

// Covers a server's own page and the page kept outside the server pages. The host is built anew
// for each, so the first removal cannot add to the second count.
TEST(HostCheckTest, MissingNewsPageIsAWarning) {
    for (const char* page : {"news/upd/2-ru.html", "news/missing.html"}) {
        SoundHost host;
        fs::remove(host.www() / page);
        const auto findings = host.check(false);
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_FALSE(findings[0].error);
        EXPECT_EQ(findings[0].path, page);
    }
}

}  // namespace
}  // namespace corvane
