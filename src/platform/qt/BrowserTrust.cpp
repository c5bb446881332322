#include "platform/qt/BrowserTrust.h"

#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <string>
#include <utility>
#include <vector>

#include "platform/CaFileTrust.h"
#include "platform/Log.h"

namespace corvane {

namespace {

bool acceptable(const QWebEngineCertificateError& error, const std::string& caFile) {
    const std::string host = error.url().host().toStdString();
    // A certificate of an unknown CA is the one error a CA of the operator's own explains; a
    // wrong name, an expired or revoked certificate is refused whatever its CA.
    if (caFile.empty() || error.type() != QWebEngineCertificateError::CertificateAuthorityInvalid ||
        !error.isOverridable()) {
        logError("news page certificate of " + host +
                 " refused: " + error.description().toStdString() + " (error " +
                 std::to_string(error.type()) + (error.isOverridable() ? "" : ", not overridable") +
                 (caFile.empty() ? ", no CA file" : "") + ")");
        return false;
    }
    std::vector<std::string> chain;
    for (const QSslCertificate& certificate : error.certificateChain()) {
        const QByteArray der = certificate.toDer();
        chain.emplace_back(der.constData(), static_cast<std::size_t>(der.size()));
    }
    return chainTrustedByCaFile(caFile, chain, host);
}

}  // namespace

void trustCaFileInPage(QWebEnginePage& page, std::function<std::string()> caFile) {
    QObject::connect(&page, &QWebEnginePage::certificateError, &page,
                     [caFile = std::move(caFile)](const QWebEngineCertificateError& error) {
                         // The answer goes to the engine through the error's shared state.
                         QWebEngineCertificateError answer = error;
                         if (acceptable(error, caFile())) {
                             answer.acceptCertificate();
                         } else {
                             answer.rejectCertificate();
                         }
                     });
}

}  // namespace corvane
