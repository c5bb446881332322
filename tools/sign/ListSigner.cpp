/*
 * Signs the lists of a distribution folder by writing a detached signature beside each, and renews
 * those signatures before they expire. Signing passes from a folder scan to signListFile and
 * signFileAs, which picks the serial, builds the signature text and replaces the old signature
 * file. Renewal uses the same scan but first verifies the present signature against the key, the
 * name and the bytes, and signs again only if that succeeds and little time is left. The previous
 * signature file is the only state carried from run to run, so its serial must be read before it
 * is replaced.
 */
#include "sign/ListSigner.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "patch/ChunkManifest.h"
#include "platform/DetachedSignature.h"
#include "platform/Ed25519.h"
#include "platform/FileKit.h"
#include "support/MirrorList.h"

namespace corvane {

namespace {

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw SignerError("cannot read " + file.string());
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw SignerError("cannot read " + file.string());
    }
    return bytes;
}

// The serial of the signature already published, 0 when there is none or it cannot be read:
// the launcher refuses anything below the highest it has seen, so a new one must not be lower.
std::uint64_t publishedSerial(const std::filesystem::path& signatureFile) {
    std::error_code error;
    // The error_code overload returns false for a missing file and for an empty path instead of
    // throwing, so both count as serial 0.
    if (!std::filesystem::is_regular_file(signatureFile, error)) {
        return 0;
    }
    try {
        // Only text that is refused as a signature turns into 0; a SignerError from readFile goes
        // on to the caller.
        return parseDetachedSignature(readFile(signatureFile)).serial;
    } catch (const SignatureRefused&) {
        return 0;
    }
}

// Rethrows a FileError as SignerError with the same text, so signing reports a failed write as it
// does a failed read.
void replaceFile(const std::filesystem::path& file, const std::string& text) {
    try {
        replaceWholeFile(file, text);
    } catch (const FileError& error) {
        throw SignerError(error.what());
    }
}

}  // namespace

std::string detachedSignatureText(const SigningKey& key, const std::string& name,
                                  std::string_view bytes, std::uint64_t serial,
                                  std::chrono::sys_seconds expires) {
    // The signature field starts empty because signedPart needs the other fields first. The file's
    // bytes enter the record through their SHA-256 alone.
    DetachedSignature signature{name, serial, expires, sha256Hex(bytes), ""};
    signature.signature = key.signature(signedPart(signature));
    return formatDetachedSignature(signature);
}

std::uint64_t signFileAs(const SigningKey& key, const std::filesystem::path& file,
                         const std::string& name, const std::filesystem::path& previousSignature,
                         std::chrono::sys_seconds now, std::chrono::seconds validity) {
    std::filesystem::path signatureFile = file;
    // += extends the last path component itself; / would name an entry below the file instead.
    signatureFile += kSignatureSuffix;
    const auto publishTime = static_cast<std::uint64_t>(now.time_since_epoch().count());
    // With now at 1000 seconds, no earlier signature gives max(1000, 0 + 1) = 1000, an earlier
    // serial of 1000 gives 1001, and one of 1500 gives 1501. Two signings in the same second or a
    // clock set back therefore still raise the serial.
    const std::uint64_t serial = std::max(publishTime, publishedSerial(previousSignature) + 1);
    // The file is read and signed before replaceFile starts, so a failure in either leaves the old
    // signature in place.
    replaceFile(signatureFile,
                detachedSignatureText(key, name, readFile(file), serial, now + validity));
    return serial;
}

std::uint64_t signListFile(const SigningKey& key, const std::filesystem::path& root,
                           const std::string& name, std::chrono::sys_seconds now,
                           std::chrono::seconds validity) {
    std::filesystem::path signatureFile = root / name;
    signatureFile += kSignatureSuffix;
    // The signature about to be replaced is also the previous one, which makes repeated signing
    // count upwards.
    return signFileAs(key, root / name, name, signatureFile, now, validity);
}

std::vector<std::string> signedListNames(const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (const char* name : {"Settings.txt", "Version.txt", kMirrorListName}) {
        std::error_code missing;
        if (std::filesystem::is_regular_file(root / name, missing)) {
            names.emplace_back(name);
        }
    }
    std::vector<std::string> lists;
    std::error_code error;
    // If the folder cannot be opened, this constructor sets error and yields an end iterator, so
    // the loop is skipped and the check after it reports the failure.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const std::string folder = entry.path().filename().string();
        std::error_code missing;
        if (folder.starts_with("patchlist_") &&
            std::filesystem::is_regular_file(entry.path() / "patchlist.patchl", missing)) {
            // The name is joined with "/" as text because it is signed as well as used as a path.
            lists.push_back(folder + "/patchlist.patchl");
            // The chunk manifest beside the list expires with it.
            if (std::filesystem::is_regular_file(entry.path() / kChunkManifestName, missing)) {
                lists.push_back(folder + "/" + kChunkManifestName);
            }
        }
    }
    if (error) {
        throw SignerError("cannot read the folder " + root.string());
    }
    // Directory order is unspecified, so sorting makes the result repeatable. The comparison is
    // textual: patchlist_10 comes before patchlist_9.
    std::sort(lists.begin(), lists.end());
    names.insert(names.end(), lists.begin(), lists.end());
    return names;
}

std::vector<std::string> signLists(const SigningKey& key, const std::filesystem::path& root,
                                   std::chrono::sys_seconds now, std::chrono::seconds validity) {
    const std::vector<std::string> names = signedListNames(root);
    // An exception part way leaves the lists before it with their new signatures and the rest as
    // they were.
    for (const std::string& name : names) {
        signListFile(key, root, name, now, validity);
    }
    return names;
}

std::vector<RenewalOutcome> renewLists(const SigningKey& key, const std::filesystem::path& root,
                                       std::chrono::sys_seconds now, std::chrono::seconds validity,
                                       std::chrono::seconds renewBefore) {
    std::vector<RenewalOutcome> outcomes;
    const std::string publicKey = key.publicKeyHex();
    for (const std::string& name : signedListNames(root)) {
        // The outcome starts as Renewed, and the branches below overwrite the kind for the other
        // cases.
        RenewalOutcome outcome{name, RenewalOutcome::Kind::Renewed, {}, {}};
        std::filesystem::path signatureFile = root / name;
        signatureFile += kSignatureSuffix;
        std::error_code missing;
        if (!std::filesystem::is_regular_file(signatureFile, missing)) {
            outcome.kind = RenewalOutcome::Kind::Unsigned;
            outcomes.push_back(outcome);
            continue;
        }
        try {
            const std::string signature = readFile(signatureFile);
            // An expired signature of this key for these bytes is still renewed: the serial is
            // not checked here, only the key, the name and the bytes.
            const DetachedSignature parsed = parseDetachedSignature(signature);
            // The time checked against is one second before the signature's own expiry, so its age
            // cannot refuse it, and the serial floor is 0.
            verifyDetachedSignature(signature, readFile(root / name),
                                    {publicKey, name, parsed.expires - std::chrono::seconds(1), 0});
            outcome.expires = parsed.expires;
        } catch (const SignatureRefused& refused) {
            // A refused list is recorded and the loop goes on, so one changed file does not hold
            // up the others. A SignerError is not caught here and ends the whole renewal.
            outcome.kind = RenewalOutcome::Kind::Refused;
            outcome.detail = refused.what();
            outcomes.push_back(outcome);
            continue;
        }
        // With a window of 10 days, 11 days left leaves the signature alone, while exactly 10
        // days, or a negative rest after expiry, renews it.
        if (outcome.expires - now > renewBefore) {
            outcome.kind = RenewalOutcome::Kind::Left;
        } else {
            signListFile(key, root, name, now, validity);
            outcome.expires = now + validity;
        }
        outcomes.push_back(outcome);
    }
    return outcomes;
}

int listsCommand(const std::filesystem::path& keyFile, const std::filesystem::path& root,
                 std::chrono::days validity, std::ostream& out) {
    // One time, cut to whole seconds, serves the whole run, so the lists signed together also
    // expire together.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    for (const std::string& name : signLists(SigningKey::load(keyFile), root, now, validity)) {
        out << "signed " << name << '\n';
    }
    return 0;
}

}  // namespace corvane
