// corvane-sign keygen KEYFILE          writes a new private key (mode 0600), prints the public key
// corvane-sign sign KEYFILE FILE       appends the signature trailer to FILE
// corvane-sign verify HEXKEY FILE      exits 0 only for a good signature
// corvane-sign lists KEYFILE ROOT [--days N]
//                                      (re-)signs the lists of a distribution folder
#include <exception>
#include <iostream>
#include <string>

#include "selfupdate/Signature.h"
#include "sign/ListSigner.h"
#include "sign/Signer.h"

namespace {

int usage() {
    std::cerr << "usage: corvane-sign keygen KEYFILE\n"
                 "       corvane-sign sign KEYFILE FILE\n"
                 "       corvane-sign verify HEXKEY FILE\n"
                 "       corvane-sign lists KEYFILE ROOT [--days N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "keygen" && argc == 3) {
            const corvane::SigningKey key = corvane::SigningKey::generate();
            key.save(argv[2]);
            std::cout << key.publicKeyHex() << '\n';
            return 0;
        }
        if (command == "sign" && argc == 4) {
            corvane::signFile(corvane::SigningKey::load(argv[2]), argv[3]);
            return 0;
        }
        if (command == "verify" && argc == 4) {
            const bool good = corvane::fileHasPublisherSignature(argv[3], argv[2]);
            std::cout << (good ? "good signature" : "no good signature") << '\n';
            return good ? 0 : 1;
        }
        if (command == "lists" && (argc == 4 || argc == 6)) {
            return corvane::listsCommand({argv + 2, argv + argc}, std::cout);
        }
    } catch (const std::exception& error) {
        std::cerr << "corvane-sign: " << error.what() << '\n';
        return 1;
    }
    return usage();
}
