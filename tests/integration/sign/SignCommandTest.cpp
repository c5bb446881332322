// corvane-sign on the command line: its errors, --help and --version, and signing again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "selfupdate/Signature.h"
#include "sign/Signer.h"
#include "testkit/Command.h"
#include "testkit/LauncherImage.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

using testkit::TempDir;

// Runs the tool in `dir`; returns the exit status and stdout with stderr.
testkit::CommandResult run(const TempDir& dir, const std::string& arguments) {
    return testkit::runCommand("cd '" + dir.path().string() + "' && " + CORVANE_SIGN_TOOL + " " +
                               arguments + " 2>&1");
}

struct CommandCase {
    const char* name;
    std::string arguments;
    int status;
    std::string output;  // a part of what it prints
};

class SignCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(SignCommandTest, ExitStatusAndMessage) {
    TempDir dir;
    SigningKey::generate().save(dir.path() / "key.pem");
    dir.write("launcher.exe", testkit::launcherImage("1.2"));
    dir.write("program.exe", "program");
    dir.write("Version.txt", "1.3");
    dir.write("bad.pem", "-----BEGIN PRIVATE KEY-----\nnonsense\n-----END PRIVATE KEY-----\n");

    const auto [status, out] = run(dir, GetParam().arguments);

    EXPECT_EQ(status, GetParam().status) << out;
    EXPECT_NE(out.find(GetParam().output), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignCommandTest,
    testing::Values(
        CommandCase{"Help", "--help", 0, "Usage: corvane-sign keygen KEYFILE"},
        CommandCase{"Version", "--version", 0, "corvane-sign "},
        CommandCase{"KeygenOverExistingKey", "keygen key.pem", 1,
                    "key.pem exists, not overwritten"},
        CommandCase{"MissingKey", "sign nokey.pem launcher.exe 1.2", 1,
                    "cannot read the key nokey.pem"},
        CommandCase{"BadKey", "sign bad.pem launcher.exe 1.2", 1,
                    "bad.pem is not an Ed25519 private key"},
        CommandCase{"MissingInput", "sign key.pem nothing.exe 1.2", 1, "cannot read nothing.exe"},
        CommandCase{"BuiltAsAnotherVersion", "sign key.pem launcher.exe 1.3", 1,
                    "launcher.exe is built as version \"1.2\", not \"1.3\""},
        // Signed all the same: the file goes up before Version.txt names it.
        CommandCase{"VersionTxtNamesAnother", "sign key.pem launcher.exe 1.2", 0,
                    "warning: Version.txt names \"1.3\"; launchers take this file once it "
                    "names \"1.2\""},
        CommandCase{"NotALauncher", "sign key.pem program.exe 1.2", 1,
                    "program.exe carries no launcher version"},
        CommandCase{"NoCommand", "", 2, "corvane-sign: needs a command"},
        CommandCase{"WrongArgumentCount", "sign key.pem", 2, "needs KEYFILE, FILE and VERSION"},
        CommandCase{"BadDays", "lists key.pem . --days=0", 2, "--days takes"},
        CommandCase{"RenewNothingSigned", "renew key.pem .", 0, ""},
        CommandCase{"RenewWindowNotBelowValidity", "renew key.pem . --days 5 --before=5", 2,
                    "--before must be less than --days"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignAgainTest, ReplacesTheTrailerAndKeepsTheFileMode) {
    TempDir dir;
    const SigningKey oldKey = SigningKey::generate();
    const SigningKey newKey = SigningKey::generate();
    newKey.save(dir.path() / "key.pem");
    const std::string image = testkit::launcherImage("1.2");
    const auto launcher = dir.write("launcher.exe", image);
    ::chmod(launcher.c_str(), 0755);
    signFile(oldKey, launcher, "1.1");

    EXPECT_EQ(run(dir, "sign key.pem launcher.exe 1.2").status, 0);
    EXPECT_EQ(run(dir, "sign key.pem launcher.exe 1.2").status, 0);

    const std::string bytes = TempDir::read(launcher);
    EXPECT_EQ(bytes.size(), image.size() + std::string("1.2").size() + kTrailerBytes);
    EXPECT_EQ(publisherSignedVersion(bytes, newKey.publicKeyHex()), "1.2");
    struct stat status {};
    ASSERT_EQ(::stat(launcher.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
}

}  // namespace
}  // namespace corvane
