/*
 * Exercises the signature trailer that is appended to a launcher file and the check that accepts
 * it. SigningKey produces the signed bytes, and hasPublisherSignature or publisherSignedVersion
 * judges them against a public key in hex. The table changes either the signed bytes or the key
 * before the check, so each case isolates one reason for refusal. The tests below it cover the
 * returned version text, signing a file in place, and saving and loading the key.
 */
#include "selfupdate/Signature.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sign/Signer.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

// The length is given because the text holds a zero byte that would otherwise end it: 1 + 18 + 1 +
// 10 = 30. The literal is split after \x7F so that the E is not read as another hex digit.
const std::string kLauncher = std::string(
    "\x7F"
    "ELF launcher bytes\0with a NUL",
    30);

struct SignatureCase {
    std::string name;
    // Turns a correctly signed file and its key into what the check sees.
    std::function<std::string(const std::string& signedBytes)> file;
    // Turns the publisher's public key into the key the check is given, as a build with a wrong or
    // missing key would have it.
    std::function<std::string(const std::string& keyHex)> key;
    bool accepted;
};

// Leaves its input as it is, for the side of a case that is not being tampered with.
std::string same(const std::string& text) {
    return text;
}

class SignatureCheck : public testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureCheck, AcceptsOnlyAGoodSignatureOfThePublisher) {
    // Every case signs with a new key, so no result depends on a stored one.
    const SigningKey publisher = SigningKey::generate();
    const std::string bytes = GetParam().file(publisher.sign(kLauncher, "1.2"));
    EXPECT_EQ(hasPublisherSignature(bytes, GetParam().key(publisher.publicKeyHex())),
              GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureCheck,
    testing::Values(
        SignatureCase{"Good", same, same, true},
        SignatureCase{"UpperCaseKey", same,
                      [](const std::string& key) {
                          // Hex digits mean the same in either case, so the key must still match.
                          std::string upper = key;
                          for (char& c : upper) {
                              // The cast to unsigned char matters because toupper is undefined for
                              // negative values other than EOF.
                              c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                          }
                          return upper;
                      },
                      true},
        SignatureCase{"Unsigned", [](const std::string&) { return kLauncher; }, same, false},
        SignatureCase{"ExecutableByteChanged",
                      [](std::string bytes) {
                          // Index 3 is the "F" of "ELF"; flipping its lowest bit makes it a "G"
                          // and leaves the trailer untouched.
                          bytes[3] ^= 0x01;
                          return bytes;
                      },
                      same, false},
        SignatureCase{"SignatureByteChanged",
                      [](std::string bytes) {
                          // The trailer starts at kLauncher.size(), so offsets from there reach
                          // into it without touching the launcher bytes.
                          bytes[kLauncher.size() + 5] ^= 0x01;
                          return bytes;
                      },
                      same, false},
        SignatureCase{"VersionTextChanged",
                      [](std::string bytes) {
                          // The version text "1.2" comes first in the trailer, so offset 2 is its
                          // last character and the text becomes "1.3". The signature has to cover
                          // the version as well as the launcher.
                          bytes[kLauncher.size() + 2] = '3';
                          return bytes;
                      },
                      same, false},
        SignatureCase{"VersionLengthBeyondTheFile",
                      [](std::string bytes) {
                          // Puts a large value just behind the three characters of the version.
                          // The check must refuse a length that does not fit in the file and not
                          // read outside the bytes.
                          bytes[kLauncher.size() + 4] = '\xFF';
                          return bytes;
                      },
                      same, false},
        SignatureCase{"BytesAppendedAfterTrailer",
                      [](const std::string& bytes) { return bytes + "x"; }, same, false},
        SignatureCase{"TruncatedInsideTrailer",
                      [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 1); },
                      same, false},
        SignatureCase{"OnlyATrailer",
                      [](const std::string& bytes) { return bytes.substr(kLauncher.size()); }, same,
                      false},
        SignatureCase{"Empty", [](const std::string&) { return std::string(); }, same, false},
        SignatureCase{"OtherPublisher", same,
                      [](const std::string&) { return SigningKey::generate().publicKeyHex(); },
                      false},
        SignatureCase{"NoKeyBuiltIn", same, [](const std::string&) { return std::string(); },
                      false},
        SignatureCase{"KeyOneDigitShort", same,
                      [](const std::string& key) { return key.substr(1); }, false},
        SignatureCase{"KeyNotHex", same, [](const std::string& key) { return "g" + key.substr(1); },
                      false}),
    [](const testing::TestParamInfo<SignatureCase>& info) { return info.param.name; });

TEST(SignatureFile, TheSignedVersionTextComesBackWhole) {
    const SigningKey publisher = SigningKey::generate();
    const std::string key = publisher.publicKeyHex();
    EXPECT_EQ(publisherSignedVersion(publisher.sign(kLauncher, "1.2"), key), "1.2");
    // An empty version is a valid signed value and differs from nullopt, which means that no
    // signature was accepted.
    EXPECT_EQ(publisherSignedVersion(publisher.sign(kLauncher, ""), key), "");
    // 300 characters is more than one byte can count (255), so a length cut down to a byte would
    // show up here.
    const std::string longVersion(300, 'v');
    EXPECT_EQ(publisherSignedVersion(publisher.sign(kLauncher, longVersion), key), longVersion);
    EXPECT_EQ(publisherSignedVersion(publisher.sign(kLauncher, "1.2"),
                                     SigningKey::generate().publicKeyHex()),
              std::nullopt);
}

TEST(SignatureFile, SignedFileOnDiskVerifiesAndAMissingFileDoesNot) {
    testkit::TempDir dir;
    const SigningKey publisher = SigningKey::generate();
    const auto file = dir.write("Corvane.exe", kLauncher);
    signFile(publisher, file, "1.2");
    // Signing on disk must give the same bytes as signing in memory. This comparison holds because
    // the same key, launcher and version give the same signature each time.
    EXPECT_EQ(testkit::TempDir::read(file), publisher.sign(kLauncher, "1.2"));
    EXPECT_TRUE(fileHasPublisherSignature(file, publisher.publicKeyHex()));
    // A file that cannot be read is answered with false and not with an exception.
    EXPECT_FALSE(fileHasPublisherSignature(dir.path() / "missing", publisher.publicKeyHex()));

    // The file already ends in a trailer for "1.2". The result equals the bare launcher signed for
    // "1.3", so the old trailer was removed before signing.
    signFile(publisher, file, "1.3");
    EXPECT_EQ(testkit::TempDir::read(file), publisher.sign(kLauncher, "1.3"))
        << "signing again replaces the trailer";
    // With no launcher bytes at all, the signed file consists of the trailer alone.
    const auto empty = dir.write("empty.exe", "");
    signFile(publisher, empty, "1.2");
    EXPECT_EQ(testkit::TempDir::read(empty), publisher.sign("", "1.2"));
}

TEST(SignatureFile, SavedKeyIsOwnerOnlyAndLoadsAsTheSameKey) {
    testkit::TempDir dir;
    const SigningKey publisher = SigningKey::generate();
    const auto keyFile = dir.path() / "publisher.pem";
    publisher.save(keyFile);
    // Masked to the permission bits, the mode must be exactly read and write for the owner, as the
    // file holds the private key.
    EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(SigningKey::load(keyFile).publicKeyHex(), publisher.publicKeyHex());
    // Saving to an existing file is refused, since overwriting a private key would lose it for
    // good.
    EXPECT_THROW(publisher.save(keyFile), SignerError);
}

}  // namespace
}  // namespace corvane
