// corvane-sign renew: the lists' signatures signed anew before they expire, for the bytes that
// were signed and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/DetachedSignature.h"
#include "sign/ListSigner.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testkit::TempDir;
using Kind = RenewalOutcome::Kind;

class RenewTest : public testing::Test {
  protected:
    RenewTest() {
        root.write("Settings.txt", "1\r\nAldoria\r\nB\r\nC\r\nD\r\n");
        root.write("Version.txt", "1.1");
        root.write("patchlist_1/patchlist.patchl", "[CRITICAL]\r\n[NORMAL]\r\n");
        signLists(key, root.path(), signedAt);
    }
    std::vector<RenewalOutcome> renewAt(std::chrono::sys_seconds now) {
        return renewLists(key, root.path(), now, kDefaultSignatureValidity, kDefaultRenewalWindow);
    }
    std::string signatureOf(const std::string& name) const {
        return TempDir::read(root.path() / (name + ".sig"));
    }
    // What a launcher that accepted `accepted` makes of the list at `now`: its serial.
    std::uint64_t launcherTakes(const std::string& name, std::chrono::sys_seconds now,
                                std::uint64_t accepted) const {
        return verifyDetachedSignature(signatureOf(name), TempDir::read(root.path() / name),
                                       {key.publicKeyHex(), name, now, accepted});
    }

    TempDir root;
    SigningKey key = SigningKey::generate();
    const std::chrono::sys_seconds signedAt{std::chrono::sys_days{2026y / 12 / 1}};
};

TEST_F(RenewTest, SignsAnewOnlyWithinTheWindowAndLaunchersTakeIt) {
    for (const RenewalOutcome& outcome : renewAt(signedAt + std::chrono::days(15))) {
        EXPECT_EQ(outcome.kind, Kind::Left) << outcome.name;
        EXPECT_EQ(outcome.expires, signedAt + kDefaultSignatureValidity);
    }
    const std::uint64_t before = launcherTakes("Version.txt", signedAt, 0);

    const auto renewedAt = signedAt + std::chrono::days(25);
    const auto outcomes = renewAt(renewedAt);
    ASSERT_EQ(outcomes.size(), 3u);
    for (const RenewalOutcome& outcome : outcomes) {
        EXPECT_EQ(outcome.kind, Kind::Renewed) << outcome.name;
        EXPECT_EQ(outcome.expires, renewedAt + kDefaultSignatureValidity);
        // Past the old expiry, a launcher that took the old signature takes the new one.
        EXPECT_GT(launcherTakes(outcome.name, signedAt + std::chrono::days(40), before), before);
    }
}

TEST_F(RenewTest, ExpiredSignatureOfTheSameBytesIsRenewed) {
    const auto late = signedAt + std::chrono::days(45);
    EXPECT_THROW(launcherTakes("Settings.txt", late, 0), SignatureExpired);
    renewAt(late);
    EXPECT_NO_THROW(launcherTakes("Settings.txt", late, 0));
}

TEST_F(RenewTest, ChangedOrUnsignedListIsNotSigned) {
    root.write("Version.txt", "1.2");
    const std::string versionSignature = signatureOf("Version.txt");
    std::filesystem::remove(root.path() / "Settings.txt.sig");

    const auto outcomes = renewAt(signedAt + std::chrono::days(25));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].name, "Settings.txt");
    EXPECT_EQ(outcomes[0].kind, Kind::Unsigned);
    EXPECT_EQ(outcomes[1].name, "Version.txt");
    EXPECT_EQ(outcomes[1].kind, Kind::Refused);
    EXPECT_NE(outcomes[1].detail.find("SHA-256"), std::string::npos) << outcomes[1].detail;
    EXPECT_EQ(outcomes[2].kind, Kind::Renewed);
    EXPECT_EQ(signatureOf("Version.txt"), versionSignature);
    EXPECT_FALSE(std::filesystem::exists(root.path() / "Settings.txt.sig"));
}

TEST_F(RenewTest, SignatureOfAnotherKeyIsNotReplaced) {
    const SigningKey other = SigningKey::generate();
    signListFile(other, root.path(), "Version.txt", signedAt);
    const auto outcomes = renewAt(signedAt + std::chrono::days(25));
    EXPECT_EQ(outcomes[1].kind, Kind::Refused);
}

}  // namespace
}  // namespace corvane
