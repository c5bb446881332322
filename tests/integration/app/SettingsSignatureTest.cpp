/*
 * Runs the launcher with a publisher key set, so that Settings.txt counts just when its signature
 * is accepted. Each test publishes a signature, good or faulty, before start(), and then looks at
 * the form and at the highest accepted serial. That serial lives in the registry shared by the
 * helpers and the launcher.
 */
#include <gtest/gtest.h>

#include "integration/SignatureFaults.h"
#include "integration/app/LauncherFixture.h"
#include "settings/StoredSerials.h"
#include "testkit/MemorySerials.h"

namespace corvane::testkit {
namespace {

const std::string kSettingsFile = "2\r\nAlpha\r\nBeta\r\nGamma\r\nDelta\r\n";

// A launcher built with the publisher's key; the host's Version.txt is signed, so the version
// check ends at once.
class SettingsSignatureTest : public LauncherFixture {
  public:
    SettingsSignatureTest() {
        settings.publisherKey = publisher.publicKeyHex();
        // Serials for the Version.txt signature stay in memory, apart from the registry in which
        // the tests watch the serial of Settings.txt.
        MemorySerials versionSerials;
        server.route("/Version.txt.sig",
                     Reply{.body = *signatureFor(publisher, "Version.txt", settings.currentVersion,
                                                 SignatureFault::None, versionSerials)});
        server.route("/Settings.txt", Reply{.body = kSettingsFile});
    }

    // Some faults yield no text; then no signature route is set. The serials come from the
    // launcher's own registry, so call this before start().
    void publishSignature(SignatureFault fault) {
        ConfigStore store(registry);
        StoredSerials serials(store);
        if (const auto text =
                signatureFor(publisher, "Settings.txt", kSettingsFile, fault, serials)) {
            server.route("/Settings.txt.sig", Reply{.body = *text});
        }
    }
    std::uint64_t acceptedSerial() {
        ConfigStore store(registry);
        return StoredSerials(store).highestAcceptedSerial("Settings.txt");
    }

    SigningKey publisher = SigningKey::generate();
};

class SettingsSignatureFaultTest : public SettingsSignatureTest,
                                   public ::testing::WithParamInterface<SignatureFaultCase> {};

// A refused Settings.txt is a host not reached: four unnamed servers and no news.
TEST_P(SettingsSignatureFaultTest, RefusedSettingsFileCountsAsNotConnected) {
    publishSignature(GetParam().fault);
    // Read after publishing, so that whatever publishing left in the store is part of the
    // comparison.
    const std::uint64_t acceptedBefore = acceptedSerial();
    start();
    EXPECT_FALSE(form->connected());
    EXPECT_EQ(control("SERVER_NAME_1").text, "SERVER 1");
    EXPECT_TRUE(control("SERVER_BUTTON_4").visible);
    EXPECT_FALSE(control("ChromiumFMX1").visible);
    // A refused file must leave the highest accepted serial where it was.
    EXPECT_EQ(acceptedSerial(), acceptedBefore);
    EXPECT_EQ(form->statusMessage(), "");
    // The version check succeeds on its own, whatever became of Settings.txt.
    EXPECT_EQ(control("STATUS").text, "Checking successfully completed!");
}

INSTANTIATE_TEST_SUITE_P(Faults, SettingsSignatureFaultTest,
                         ::testing::ValuesIn(signatureFaultCases()), signatureFaultName);

TEST_F(SettingsSignatureTest, SignedSettingsFileNamesTheServersAndKeepsItsSerial) {
    publishSignature(SignatureFault::None);
    start();
    EXPECT_TRUE(form->connected());
    EXPECT_EQ(control("SERVER_NAME_1").text, "Alpha");
    // The count in the file is 2, so server 3 is hidden.
    EXPECT_FALSE(control("SERVER_BUTTON_3").visible);
    EXPECT_EQ(acceptedSerial(), kPublishedSerial);
}

}  // namespace
}  // namespace corvane::testkit
