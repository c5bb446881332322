// The version a launcher file was built as, read from the note its build wrote.
#include "selfupdate/LauncherVersion.h"

#include <gtest/gtest.h>

#include "platform/ProgramFolder.h"
#include "sign/Signer.h"
#include "support/LauncherVersionNote.h"
#include "testkit/LauncherImage.h"
#include "testkit/TempDir.h"

// This test program carries a version note as a launcher's build writes it.
CORVANE_LAUNCHER_VERSION_NOTE("9.9-test")

namespace corvane {
namespace {

using testkit::launcherImage;

TEST(LauncherVersion, ReadFromTheNote) {
    EXPECT_EQ(launcherBuiltVersion(launcherImage("1.2")), "1.2");
    // An empty version is still a well-formed note, so the result is an empty text and not
    // nullopt.
    EXPECT_EQ(launcherBuiltVersion(launcherImage("")), "");
    EXPECT_EQ(launcherBuiltVersion(launcherImage("10.0.7-beta")), "10.0.7-beta");
}

TEST(LauncherVersion, SignatureTrailerAfterTheFileDoesNotMatter) {
    const std::string image = launcherImage("1.2");
    // The trailer is signed for "1.3" while the note says "1.2", so a reader that took the version
    // from the trailer would be caught.
    EXPECT_EQ(launcherBuiltVersion(SigningKey::generate().sign(image, "1.3")), "1.2");
}

TEST(LauncherVersion, NoneWithoutAWellFormedNote) {
    const std::string image = launcherImage("1.2");
    std::string otherOwner = image;
    // The replacement has the same seven letters in length, so nothing in the image moves and the
    // owner's name is the sole difference.
    otherOwner.replace(otherOwner.find("Corvane"), 7, "Corvine");
    // Covers an image without a note, plain text, no bytes, an image cut near its end, one cut
    // after 40 bytes, and a foreign owner.
    for (const std::string& bytes :
         {launcherImage(std::nullopt), std::string("launcher program"), std::string(),
          image.substr(0, image.size() - 10), image.substr(0, 40), otherOwner}) {
        EXPECT_EQ(launcherBuiltVersion(bytes), std::nullopt);
    }
}

TEST(LauncherVersion, ReadFromARealProgramFile) {
    // Reads the executable of this test, which carries the note placed by the macro at the top.
    EXPECT_EQ(fileLauncherBuiltVersion(runningProgramFile()), "9.9-test");
}

TEST(LauncherVersion, FromAFile) {
    testkit::TempDir dir;
    EXPECT_EQ(fileLauncherBuiltVersion(dir.write("Corvane.exe", launcherImage("1.1"))), "1.1");
    // A file that cannot be read counts as one without a version and raises no error.
    EXPECT_EQ(fileLauncherBuiltVersion(dir.path() / "missing"), std::nullopt);
}

}  // namespace
}  // namespace corvane
