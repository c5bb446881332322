/*
 * Signs a patch list with a key made for this run and checks when the verifier returns the serial
 * and when it refuses. Each table case starts from one good fetch, alters it and names a piece of
 * the expected message, so the test also shows which check turned the fetch down. The last test
 * signs a whole host folder twice and verifies the signature files left on disk.
 */
#include "platform/DetachedSignature.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/Ed25519.h"
#include "sign/ListSigner.h"
#include "sign/Signer.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

using std::chrono::sys_seconds;

const std::string kName = "patchlist_3/patchlist.patchl";
const std::string kList = "[CRITICAL]\r\n\\system\\ravel.exe;0123456789ABCDEF0123456789ABCDEF\r\n";
const sys_seconds kNow{std::chrono::seconds{1'800'000'000}};
// Lies 10,000 below the second count of kNow, so a verifier that returned the time instead of the
// signed serial would fail.
const std::uint64_t kSerial = 1'799'990'000;

const SigningKey& publisher() {
    // Made once and shared: a new key on each call would make the verifying key differ from the
    // signing one.
    static const SigningKey key = SigningKey::generate();
    return key;
}

// What the check sees: a signature text, the file's bytes and what the launcher expects.
struct Fetched {
    std::string signature;
    std::string file = kList;
    std::string name = kName;
    sys_seconds now = kNow;
    // One below the signed serial, so the good fetch counts as newer. An equal serial is accepted
    // too, as SameSerialAgain shows.
    std::uint64_t highestAccepted = kSerial - 1;
};

Fetched goodFetch() {
    // The signature runs out 30 days after kNow. The Expired case sets the clock to exactly that
    // second, so the expiry moment itself is already refused.
    return Fetched{
        detachedSignatureText(publisher(), kName, kList, kSerial, kNow + std::chrono::days{30})};
}

// Swaps the value of one line and keeps its line end. The search includes the preceding newline so
// that the key matches only at the start of a line; the key must therefore be present, and not on
// the first line.
std::string replaceLine(std::string text, const std::string& key, const std::string& value) {
    const std::size_t start = text.find("\n" + key + " ") + 1;
    const std::size_t end = text.find('\n', start);
    return text.replace(start, end - start, key + " " + value);
}

struct Case {
    std::string name;
    std::function<void(Fetched&)> change;
    // Matched as a part of the exception's message, not as the whole text.
    std::string refusal;  // empty: accepted
};

class DetachedSignatureCheck : public testing::TestWithParam<Case> {};

TEST_P(DetachedSignatureCheck, AcceptsOnlyAFreshSignatureOfTheRequestedFile) {
    Fetched fetched = goodFetch();
    // The change has to come before the expectation is built, because a case may alter the name,
    // the clock or the highest accepted serial as well as the signature and the file.
    GetParam().change(fetched);
    const std::string key = publisher().publicKeyHex();
    const SignatureExpectation expected{key, fetched.name, fetched.now, fetched.highestAccepted};
    if (GetParam().refusal.empty()) {
        EXPECT_EQ(verifyDetachedSignature(fetched.signature, fetched.file, expected), kSerial);
        return;
    }
    try {
        verifyDetachedSignature(fetched.signature, fetched.file, expected);
        ADD_FAILURE() << "accepted";
    } catch (const SignatureRefused& refused) {
        EXPECT_NE(std::string(refused.what()).find(GetParam().refusal), std::string::npos)
            << refused.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetachedSignatureCheck,
    testing::Values(
        Case{"Good", [](Fetched&) {}, ""},
        Case{"SameSerialAgain", [](Fetched& f) { f.highestAccepted = kSerial; }, ""},
        Case{"Missing", [](Fetched& f) { f.signature.clear(); }, "malformed"},
        Case{"NotASignature", [](Fetched& f) { f.signature = "<html>404</html>\n"; }, "malformed"},
        Case{"CrLfLineEnds",
             [](Fetched& f) {
                 std::string crlf;
                 for (char c : f.signature) {
                     crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                 }
                 f.signature = crlf;
             },
             "malformed"},
        Case{"LastLineNotEnded", [](Fetched& f) { f.signature.pop_back(); }, "malformed"},
        Case{"TextAfterTheSignature", [](Fetched& f) { f.signature += "extra\n"; }, "malformed"},
        Case{"SerialWithSign",
             [](Fetched& f) { f.signature = replaceLine(f.signature, "serial", "+5"); },
             "malformed"},
        Case{"ImpossibleDate",
             [](Fetched& f) {
                 f.signature = replaceLine(f.signature, "expires", "2027-02-30T00:00:00Z");
             },
             "malformed"},
        Case{"ShortSignature",
             [](Fetched& f) {
                 // An Ed25519 signature is 64 bytes, or 128 hex digits. These 126 are all valid
                 // digits, so only the length is wrong.
                 f.signature = replaceLine(f.signature, "signature", std::string(126, 'a'));
             },
             "malformed"},
        Case{"SignatureBitFlipped",
             [](Fetched& f) {
                 // 11 is the length of the searched text: a newline, nine letters and a space. The
                 // position is thus the first hex digit, and its replacement is again a hex digit,
                 // so the text still parses and fails at the signature check.
                 const std::size_t at = f.signature.find("\nsignature ") + 11;
                 f.signature[at] = f.signature[at] == '0' ? '1' : '0';
             },
             "not the publisher's"},
        Case{"SignedByAnotherKey",
             [](Fetched& f) {
                 // Name, list and serial are the expected ones and the expiry is still a day
                 // ahead, which leaves the key as the sole reason to refuse.
                 f.signature = detachedSignatureText(SigningKey::generate(), kName, kList, kSerial,
                                                     kNow + std::chrono::days{1});
             },
             "not the publisher's"},
        Case{"LaterExpiryWrittenIn",
             [](Fetched& f) {
                 // The date is valid and in the future, so the refusal shows that the expiry is
                 // part of what is signed.
                 f.signature = replaceLine(f.signature, "expires", "2099-01-01T00:00:00Z");
             },
             "not the publisher's"},
        Case{"AnotherServersList", [](Fetched& f) { f.name = "patchlist_1/patchlist.patchl"; },
             "not of patchlist_1"},
        Case{"DigestMismatch", [](Fetched& f) { f.file += "\\system\\evil.exe;X\r\n"; }, "SHA-256"},
        Case{"Expired", [](Fetched& f) { f.now = kNow + std::chrono::days{30}; }, "expired"},
        Case{"SerialBelowTheAccepted", [](Fetched& f) { f.highestAccepted = kSerial + 1; },
             "older"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(DetachedSignature, AnInvalidPublisherKeyAcceptsNothing) {
    const Fetched fetched = goodFetch();
    // The key text is two bytes long where Ed25519 needs 32. Everything else would pass, and the
    // failure must still arrive as SignatureRefused.
    EXPECT_THROW(verifyDetachedSignature(fetched.signature, fetched.file, {"00ff", kName, kNow, 0}),
                 SignatureRefused);
}

TEST(DetachedSignature, TextRoundTripsThroughTheFormat) {
    const DetachedSignature read = parseDetachedSignature(goodFetch().signature);
    EXPECT_EQ(read.name, kName);
    EXPECT_EQ(read.serial, kSerial);
    // kNow is 2027-01-15T08:00:00Z, and goodFetch adds 30 days.
    EXPECT_EQ(formatUtcTime(read.expires), "2027-02-14T08:00:00Z");
    EXPECT_EQ(read.sha256, sha256Hex(kList));
    // goodFetch signs anew here; the texts can be equal because Ed25519 gives the same signature
    // for the same key and message.
    EXPECT_EQ(formatDetachedSignature(read), goodFetch().signature);
}

TEST(DetachedSignature, Sha256MatchesTheStandardVector) {
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The host's lists are signed where the launcher asks for them; signing again within the same
// second still gives a newer serial, which a launcher that saw the first one accepts.
TEST(ListSigner, SignsEachListOfAHostWithARisingSerial) {
    const testkit::TempDir root;
    root.write("Settings.txt", "2\r\nA\r\nB\r\nC\r\nD\r\n");
    root.write("Version.txt", "1.2");
    root.write("mirrors.txt", "https://mirror.example/\n");
    root.write("patchlist_3/patchlist.patchl", kList);
    root.write("patchlist_1/patchlist.patchl", kList);
    root.write("patchlist_3/system/ravel.exe.zip", "archive");
    root.write("custom/custom_patchlist1/list.patchl", "custom");

    // The result is in byte order of the names, not in the order of writing: capitals come first,
    // and patchlist_1 precedes patchlist_3. The archive and the custom list are left out.
    const std::vector<std::string> expected{"Settings.txt", "Version.txt", "mirrors.txt",
                                            "patchlist_1/patchlist.patchl",
                                            "patchlist_3/patchlist.patchl"};
    EXPECT_EQ(signLists(publisher(), root.path(), kNow, std::chrono::days{2}), expected);
    const auto signature = [&root](const std::string& name) {
        return testkit::TempDir::read(root.path() / (name + ".sig"));
    };
    // Has to be read before the second signing, which puts a new signature in the same place.
    const std::string firstSettings = signature("Settings.txt");
    signLists(publisher(), root.path(), kNow);

    const std::string key = publisher().publicKeyHex();
    for (const std::string& name : expected) {
        const std::string file = testkit::TempDir::read(root.path() / name);
        // Both runs used kNow, so the first serial is its second count, 1,800,000,000, and the
        // second is one more.
        EXPECT_EQ(verifyDetachedSignature(signature(name), file, {key, name, kNow, 0}),
                  static_cast<std::uint64_t>(kNow.time_since_epoch().count()) + 1)
            << name;
    }
    // The file did not change between the runs, so the older signature still holds for a launcher
    // that has accepted nothing newer. It was given two days: one day later it passes, at two days
    // it is refused.
    EXPECT_EQ(
        verifyDetachedSignature(firstSettings, testkit::TempDir::read(root.path() / "Settings.txt"),
                                {key, "Settings.txt", kNow + std::chrono::days{1}, 0}),
        static_cast<std::uint64_t>(kNow.time_since_epoch().count()));
    EXPECT_THROW(
        verifyDetachedSignature(firstSettings, testkit::TempDir::read(root.path() / "Settings.txt"),
                                {key, "Settings.txt", kNow + std::chrono::days{2}, 0}),
        SignatureRefused);
    EXPECT_FALSE(std::filesystem::exists(root.path() / "custom/custom_patchlist1/list.patchl.sig"));
}

}  // namespace
}  // namespace corvane
