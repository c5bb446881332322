/*
 * Runs the patch worker against a served list and judges it by the client file's text, the
 * requests counted, the window's steps and the stored serial. The constructor lays out the files
 * and the key; a test then publishes a signature, whole or with a fault, and starts the worker.
 */
#include "PatchRunFixture.h"
#include "integration/SignatureFaults.h"

namespace corvane::patchtest {
namespace {

const std::string kListName = "patchlist_3/patchlist.patchl";
const std::string kListError = "status An error occurred, try again later.";

// A host that lists a replacement of the game's program under its true digest: only the
// publisher's fresh signature beside the list lets it into the client folder.
class PatchListSignatureTest : public PatchRunTest {
  public:
    PatchListSignatureTest() {
        writeClientFile("\\system\\ravel.exe", "genuine");
        serveFile("\\system\\ravel.exe", "replacement");
        list = "[CRITICAL]\r\n\\system\\ravel.exe;" + md5TextOf("replacement") + "\r\n[NORMAL]\r\n";
        setPatchList(list);
        settings.publisherKey = publisher.publicKeyHex();
    }

    // Must run before the worker. A fault that yields no text writes no file, so the run then
    // meets a list without a signature.
    void publishSignature(testkit::SignatureFault fault) {
        StoredSerials serials(store);
        if (const auto text = testkit::signatureFor(publisher, kListName, list, fault, serials)) {
            writeFile(serverFolder / "patchlist.patchl.sig", *text);
        }
    }
    std::uint64_t acceptedSerial() { return StoredSerials(store).highestAcceptedSerial(kListName); }

    // Made anew for each test; its public half goes into the settings, and `list` keeps the exact
    // text that gets signed.
    SigningKey publisher = SigningKey::generate();
    std::string list;
};

class PatchListSignatureFaultTest
    : public PatchListSignatureTest,
      public testing::WithParamInterface<testkit::SignatureFaultCase> {};

TEST_P(PatchListSignatureFaultTest, RefusedListEndsOnTheListErrorAndTouchesNoFile) {
    publishSignature(GetParam().fault);
    // Read after publishing, which is handed the same store, so the later comparison covers the
    // run alone.
    const std::uint64_t acceptedBefore = acceptedSerial();
    runWorker();
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\system\\ravel.exe")), "genuine");
    // The folder's final slash meets the entry's leading one; a misspelled target would count 0
    // too.
    EXPECT_EQ(requestCount("/dist/patchlist_3//system/ravel.exe.zip"), 0u);
    EXPECT_EQ(statusSteps().back(), kListError);
    EXPECT_EQ(acceptedSerial(), acceptedBefore);
    EXPECT_EQ(window.log.back(), "unlock");
}

INSTANTIATE_TEST_SUITE_P(Faults, PatchListSignatureFaultTest,
                         testing::ValuesIn(testkit::signatureFaultCases()),
                         testkit::signatureFaultName);

TEST_F(PatchListSignatureTest, SignedListIsFollowedAndItsSerialKept) {
    publishSignature(testkit::SignatureFault::None);
    runWorker();
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\system\\ravel.exe")), "replacement");
    EXPECT_EQ(window.messageId.load(), 4);
    EXPECT_EQ(acceptedSerial(), testkit::kPublishedSerial);
}

TEST_F(PatchListSignatureTest, ALauncherBuiltWithoutAKeyNeverAsksForASignature) {
    // Were this signature read, the list would be refused and the file left "genuine".
    publishSignature(testkit::SignatureFault::Broken);
    settings.publisherKey.clear();
    runWorker();
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\system\\ravel.exe")), "replacement");
    EXPECT_EQ(requestCount("/dist/patchlist_3//patchlist.patchl.sig"), 0u);
    EXPECT_EQ(acceptedSerial(), 0u);
}

}  // namespace
}  // namespace corvane::patchtest
