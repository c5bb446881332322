// The proxy that the web views take for each proxy setting of the launcher.
#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <string>

#include "platform/qt/BrowserProxy.h"
#include "testkit/LogCapture.h"

namespace corvane {
namespace {

struct ProxyCase {
    const char* name;
    std::string setting;
    bool environment;  // the views take the environment's proxy variables
    // Type, host and port are compared only when environment is false.
    QNetworkProxy::ProxyType type;
    std::string host;
    int port;
};

class BrowserProxyTest : public testing::TestWithParam<ProxyCase> {};

TEST_P(BrowserProxyTest, ViewsTakeTheLaunchersProxy) {
    const ProxyCase& param = GetParam();
    // From the opposite state, so that each case must set what it needs.
    if (param.environment) {
        // Qt keeps these settings for the whole process, so they outlive a test, and a case could
        // pass on what the one before it left. The host "stale" and port 1 occur in no case.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "stale", 1));
    } else {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    }
    // Has to exist before the call below, or the message about an unusable proxy would be missed.
    testkit::LogCapture log;

    useProxyInBrowsers(param.setting);

    EXPECT_EQ(QNetworkProxyFactory::usesSystemConfiguration(), param.environment);
    // An https proxy is reported in the log and not used; the views then take the environment's
    // proxy, as they do without a setting.
    if (param.setting.starts_with("https")) {
        EXPECT_NE(log.text().find("cannot use the proxy"), std::string::npos);
    }
    if (!param.environment) {
        const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
        EXPECT_EQ(proxy.type(), param.type);
        EXPECT_EQ(proxy.hostName().toStdString(), param.host);
        EXPECT_EQ(proxy.port(), param.port);
    }
}

// An address without a port gets 1080, for http as well. socks5h maps to the same Qt type as
// socks5, and an IPv6 host loses its brackets: "[::1]" becomes "::1".
INSTANTIATE_TEST_SUITE_P(
    Settings, BrowserProxyTest,
    testing::Values(ProxyCase{"None", "", true, QNetworkProxy::DefaultProxy, "", 0},
                    ProxyCase{"Http", "http://proxy.example:3128", false, QNetworkProxy::HttpProxy,
                              "proxy.example", 3128},
                    ProxyCase{"HttpWithoutPort", "http://proxy.example", false,
                              QNetworkProxy::HttpProxy, "proxy.example", 1080},
                    ProxyCase{"Socks5", "socks5://127.0.0.1:1081", false,
                              QNetworkProxy::Socks5Proxy, "127.0.0.1", 1081},
                    ProxyCase{"Socks5hIpv6", "socks5h://[::1]:1080", false,
                              QNetworkProxy::Socks5Proxy, "::1", 1080},
                    ProxyCase{"HttpsTheEngineLacks", "https://proxy.example:443", true,
                              QNetworkProxy::DefaultProxy, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
