// Settings.txt from the host, then its detached signature after a NUL: the lines are read as
// the startup reads them, and a signature text is accepted only in its one exact form and
// never verifies without the publisher's private key.
#include <chrono>
#include <string>

#include "FuzzSupport.h"
#include "app/ServerSettings.h"
#include "platform/DetachedSignature.h"
#include "sign/Signer.h"

using corvane::fuzz::check;

namespace {

// A publisher key whose private half is thrown away at once: nothing may verify under it.
const std::string& publisherKey() {
    static const std::string key = corvane::SigningKey::generate().publicKeyHex();
    return key;
}

void checkSignatureText(std::string_view signatureText, std::string_view fileBytes) {
    try {
        const corvane::DetachedSignature parsed = corvane::parseDetachedSignature(signatureText);
        check(corvane::formatDetachedSignature(parsed) == signatureText,
              "a signature text is accepted only in its exact form");
    } catch (const corvane::SignatureRefused&) {
    }
    try {
        corvane::verifyDetachedSignature(
            signatureText, fileBytes,
            {publisherKey(), "Settings.txt", std::chrono::sys_seconds{}, 0});
        check(false, "no signature verifies without the private key");
    } catch (const corvane::SignatureRefused&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view input = corvane::fuzz::bytesOf(data, size);
    const std::size_t split = input.find('\0');
    const std::string_view settingsText = input.substr(0, split);

    corvane::StringList lines;
    lines.setText(settingsText);
    const auto file = corvane::readServerSettings(lines);
    check(file.has_value() == (lines.count() == 5), "only a file of five lines names servers");
    if (file) {
        for (std::size_t server = 1; server <= 4; ++server) {
            check(file->names[server - 1] == lines[server], "server names are lines 2 to 5");
        }
    }
    if (split != std::string_view::npos) {
        checkSignatureText(input.substr(split + 1), settingsText);
    }
    return 0;
}
