// Times the launcher's check of a list's detached signature (parse, Ed25519, name, SHA-256,
// expiry, serial) against the bare OpenSSL calls that do the cryptographic part of the same
// job (SHA-256 of the list and one Ed25519 verification), over a patch list of 5,000 entries,
// and prints the time per list and the ratio. CPU time of the process, best of three rounds:
// the machine is shared. The target is under 1 ms per list.
#include <openssl/evp.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/DetachedSignature.h"
#include "platform/Ed25519.h"

namespace {

constexpr int kEntries = 5000;
constexpr int kChecksPerRound = 2000;
constexpr int kRounds = 3;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Best CPU time of one call, in seconds.
double bestPerCall(const std::function<void()>& call) {
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const double start = cpuSeconds();
        for (int i = 0; i < kChecksPerRound; ++i) {
            call();
        }
        best = std::min(best, (cpuSeconds() - start) / kChecksPerRound);
    }
    return best;
}

std::string patchList() {
    std::string list = "[CRITICAL]\r\n";
    for (int i = 0; i < kEntries; ++i) {
        list +=
            "\\data\\pack\\file" + std::to_string(i) + ".pak;0123456789ABCDEF0123456789ABCDEF\r\n";
        if (i == 100) {
            list += "[NORMAL]\r\n";
        }
    }
    return list;
}

std::string sign(EVP_PKEY* key, const std::string& message) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    std::string signature(corvane::kEd25519SignatureBytes, '\0');
    std::size_t size = signature.size();
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        throw std::runtime_error("cannot sign");
    }
    return signature;
}

}  // namespace

int main() {
    const Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    unsigned char raw[32];
    std::size_t rawSize = sizeof raw;
    EVP_PKEY_get_raw_public_key(key.get(), raw, &rawSize);
    const std::string keyHex = corvane::toHex(raw, rawSize);

    const std::string list = patchList();
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    corvane::DetachedSignature fields{"patchlist_3/patchlist.patchl", 1,
                                      now + std::chrono::days{30}, corvane::sha256Hex(list), ""};
    fields.signature = sign(key.get(), corvane::signedPart(fields));
    const std::string signatureText = corvane::formatDetachedSignature(fields);
    const corvane::SignatureExpectation expected{keyHex, fields.name, now, 0};

    const double ours =
        bestPerCall([&] { corvane::verifyDetachedSignature(signatureText, list, expected); });
    const double bare = bestPerCall([&] {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_Digest(list.data(), list.size(), digest, &size, EVP_sha256(), nullptr);
        std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get());
        const std::string message = corvane::signedPart(fields);
        if (EVP_DigestVerify(
                context.get(), reinterpret_cast<const unsigned char*>(fields.signature.data()),
                fields.signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                message.size()) != 1) {
            throw std::runtime_error("bare verification failed");
        }
    });
    std::printf(
        "list signature check, %zu-byte list of %d entries: %.1f us per list "
        "(target < 1000 us); bare OpenSSL SHA-256 + Ed25519: %.1f us; ratio %.2f\n",
        list.size(), kEntries, ours * 1e6, bare * 1e6, ours / bare);
    return 0;
}
