/*
 * Checks a server's certificate chain with OpenSSL against a store filled from a single CA file.
 * The DER strings become a leaf and a stack of intermediates, a verification context joins these
 * to the store, and the purpose, time and host are set on it before one call gives the verdict. A
 * failed step returns through a helper that logs the reason and yields false, so true comes only
 * after the verification has passed. Owning pointers free the OpenSSL objects on each return.
 */
#include "platform/CaFileTrust.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#include "platform/Log.h"

namespace corvane {

namespace {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct X509StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct X509StoreCtxFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct X509StackFree {
    // Frees the certificates along with the stack, so a certificate in the stack must have no
    // other owner.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr parseDer(const std::string& der) {
    const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* next = begin;
    X509Ptr certificate(d2i_X509(nullptr, &next, static_cast<long>(der.size())));
    // d2i_X509 moves `next` past what it parsed: a 900-byte certificate in a 904-byte string
    // leaves it 4 bytes short of the end.
    if (certificate && next != begin + der.size()) {
        return nullptr;  // bytes after the certificate: not one DER certificate
    }
    return certificate;
}

bool isIpAddress(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

bool refused(const std::string& host, const std::string& why) {
    // OpenSSL queues errors per thread; left there, they could be taken for the failure of a later
    // call.
    ERR_clear_error();
    logError("certificate of " + host + " refused: " + why);
    return false;
}

}  // namespace

bool chainTrustedByCaFile(const std::string& caFile, const std::vector<std::string>& derChain,
                          const std::string& host, std::chrono::system_clock::time_point at) {
    if (caFile.empty() || derChain.empty() || host.empty()) {
        return refused(host, "no CA file, certificate or host to check");
    }
    // A new store is empty and the system's default CAs are not loaded into it, so the file's
    // certificates are the only anchors.
    const std::unique_ptr<X509_STORE, X509StoreFree> store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), caFile.c_str()) != 1) {
        return refused(host, "the CA file " + caFile + " cannot be read");
    }
    const X509Ptr leaf = parseDer(derChain.front());
    const std::unique_ptr<STACK_OF(X509), X509StackFree> intermediates(sk_X509_new_null());
    if (!leaf || !intermediates) {
        return refused(host, "its certificate cannot be read");
    }
    for (std::size_t next = 1; next < derChain.size(); ++next) {
        X509Ptr intermediate = parseDer(derChain[next]);
        // The push stores the bare pointer. Ownership is given up only after it succeeds, so a
        // failed push still frees the certificate.
        if (!intermediate || sk_X509_push(intermediates.get(), intermediate.get()) == 0) {
            return refused(host, "an intermediate certificate cannot be read");
        }
        intermediate.release();  // the stack owns it now
    }
    // Declared last and so destroyed first: the context borrows the store, the leaf and the
    // intermediates.
    const std::unique_ptr<X509_STORE_CTX, X509StoreCtxFree> context(X509_STORE_CTX_new());
    if (!context ||
        X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1) {
        return refused(host, "the check cannot be set up");
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_time(param, std::chrono::system_clock::to_time_t(at));
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // Addresses and DNS names are matched against different kinds of certificate entries, so each
    // needs its own setter.
    const int named = isIpAddress(host)
                          ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                          : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (named != 1) {
        return refused(host, "the host name cannot be checked");
    }
    if (X509_verify_cert(context.get()) != 1) {
        return refused(host,
                       X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())));
    }
    return true;
}

}  // namespace corvane
