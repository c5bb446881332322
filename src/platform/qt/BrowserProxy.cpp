/*
 * Turns a proxy address into Qt's process-wide proxy setting. The scheme selects the proxy type,
 * and an address without a usable scheme falls back to the system configuration.
 */
#include "platform/qt/BrowserProxy.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

#include "platform/Log.h"

namespace corvane {

namespace {

// libcurl's port for a proxy address that names none.
constexpr int kDefaultProxyPort = 1080;

}  // namespace

void useProxyInBrowsers(const std::string& proxy) {
    const QUrl address(QString::fromStdString(proxy));
    const QString scheme = address.scheme();
    // DefaultProxy serves as the marker for "nothing usable": it stays for an empty address, which
    // is silent, and for any other scheme, such as https, which is logged.
    QNetworkProxy::ProxyType type = QNetworkProxy::DefaultProxy;
    if (scheme == "http") {
        type = QNetworkProxy::HttpProxy;
    } else if (scheme == "socks5" || scheme == "socks5h") {
        type = QNetworkProxy::Socks5Proxy;
    } else if (!proxy.empty()) {
        logError("the news view cannot use the proxy " + proxy +
                 "; it takes the environment's proxy variables");
    }
    if (type == QNetworkProxy::DefaultProxy) {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return;
    }
    // Setting the application's proxy leaves the system's configuration.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(type, address.host(), static_cast<quint16>(address.port(kDefaultProxyPort))));
}

}  // namespace corvane
