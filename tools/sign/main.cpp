// corvane-sign keygen KEYFILE          writes a new private key (mode 0600), prints the public key
// corvane-sign sign KEYFILE FILE VERSION
//                                      signs FILE as VERSION, replacing a signature it carries
// corvane-sign verify HEXKEY FILE      exits 0 only for a good signature
// corvane-sign lists KEYFILE ROOT [--days N]
//                                      (re-)signs the lists of a distribution folder
#include <exception>
#include <iostream>
#include <span>
#include <string>

#include "BuildConfig.h"
#include "ToolMain.h"
#include "selfupdate/Signature.h"
#include "sign/ListSigner.h"
#include "sign/Signer.h"

namespace {

constexpr const char* kUsage =
    "usage: corvane-sign keygen KEYFILE\n"
    "       corvane-sign sign KEYFILE FILE VERSION\n"
    "       corvane-sign verify HEXKEY FILE\n"
    "       corvane-sign lists KEYFILE ROOT [--days N]\n";

constexpr const char* kHelp =
    "  keygen  writes a new Ed25519 private key to KEYFILE (readable by its owner only, never\n"
    "          over an existing file) and prints the public key: build the launcher with it\n"
    "  sign    signs the launcher file FILE as version VERSION (the text of Version.txt that\n"
    "          publishes it) with the key in KEYFILE; a file that is already signed gets its\n"
    "          signature replaced\n"
    "  verify  exits 0 when FILE carries a good signature of the public key HEXKEY\n"
    "  lists   signs Settings.txt, Version.txt and every patch list below ROOT\n"
    "\n"
    "Exit status: 0 done, 1 error (or no good signature), 2 usage error.\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

int keygen(std::span<char*> arguments) {
    const corvane::SigningKey key = corvane::SigningKey::generate();
    key.save(arguments[0]);
    std::cout << key.publicKeyHex() << '\n';
    return 0;
}

int sign(std::span<char*> arguments) {
    corvane::signFile(corvane::SigningKey::load(arguments[0]), arguments[1], arguments[2]);
    return 0;
}

int verify(std::span<char*> arguments) {
    const bool good = corvane::fileHasPublisherSignature(arguments[1], arguments[0]);
    std::cout << (good ? "good signature" : "no good signature") << '\n';
    return good ? 0 : 1;
}

int lists(std::span<char*> arguments) {
    return corvane::listsCommand({arguments.begin(), arguments.end()}, std::cout);
}

struct Command {
    const char* name;
    std::size_t minArguments;
    std::size_t maxArguments;
    int (*run)(std::span<char*>);
};

constexpr Command kCommands[] = {
    {"keygen", 1, 1, keygen},
    {"sign", 3, 3, sign},
    {"verify", 2, 2, verify},
    {"lists", 2, 4, lists},
};

}  // namespace

static int toolMain(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "";
    if (name == "--help") {
        std::cout << kUsage << '\n' << kHelp;
        return 0;
    }
    if (name == "--version") {
        std::cout << "corvane-sign " << CORVANE_VERSION << '\n';
        return 0;
    }
    const std::span<char*> arguments(argv + std::min(argc, 2), argv + argc);
    for (const Command& command : kCommands) {
        if (name != command.name) {
            continue;
        }
        if (arguments.size() < command.minArguments || arguments.size() > command.maxArguments) {
            return usage();
        }
        try {
            return command.run(arguments);
        } catch (const std::exception& error) {
            std::cerr << "corvane-sign: " << error.what() << '\n';
            return 1;
        }
    }
    return usage();
}

int main(int argc, char** argv) {
    return corvane::runTool("corvane-sign", [&] { return toolMain(argc, argv); });
}
