#include "platform/CaFileTrust.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testkit/Command.h"
#include "testkit/LogCapture.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A private CA and what it signed, made once with the openssl tool: a server certificate for
// 127.0.0.1 and news.example straight from the CA, one through an intermediate CA, a client
// certificate, and a CA of someone else's. Each certificate is valid for 30 days.
class Certificates {
  public:
    Certificates() {
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30"
            " -subj /CN=Root -keyout root.key -out root.pem");
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30"
            " -subj /CN=Other -keyout other.key -out other.pem");
        run("printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=keyCertSign\\n' >ca.ext");
        sign("intermediate", "root", "ca.ext");
        run("printf 'subjectAltName=IP:127.0.0.1,DNS:news.example\\nextendedKeyUsage=serverAuth\\n'"
            " >server.ext");
        run("printf 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=clientAuth\\n' >client.ext");
        sign("server", "root", "server.ext");
        sign("deep", "intermediate", "server.ext");
        sign("client", "root", "client.ext");
    }

    std::string caFile(const std::string& name) const {
        return (dir_.path() / (name + ".pem")).string();
    }
    std::string der(const std::string& name) const {
        const testkit::CommandResult result =
            testkit::runCommand("openssl x509 -outform DER -in '" + caFile(name) + "'");
        EXPECT_EQ(result.status, 0);
        return result.output;
    }

  private:
    void run(const std::string& command) const {
        const testkit::CommandResult result =
            testkit::runCommand("cd '" + dir_.path().string() + "' && " + command + " 2>&1");
        ASSERT_EQ(result.status, 0) << command << ": " << result.output;
    }
    void sign(const std::string& name, const std::string& by, const std::string& extensions) {
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=" + name +
            " -keyout " + name + ".key -out " + name + ".csr");
        run("openssl x509 -req -in " + name + ".csr -CA " + by + ".pem -CAkey " + by +
            ".key -CAcreateserial -days 30 -extfile " + extensions + " -out " + name + ".pem");
    }

    testkit::TempDir dir_;
};

const Certificates& certificates() {
    static const auto made = std::make_unique<Certificates>();
    return *made;
}

struct TrustCase {
    const char* name;
    std::string ca;
    std::vector<std::string> chain;  // certificate names, or "garbage"
    std::string host;
    std::chrono::hours later;  // how long after now the check is made
    bool trusted;
};

class CaFileTrustTest : public testing::TestWithParam<TrustCase> {};

TEST_P(CaFileTrustTest, TrustsOnlyAChainOfTheCaFileForItsHost) {
    const TrustCase& param = GetParam();
    std::vector<std::string> chain;
    for (const std::string& name : param.chain) {
        chain.push_back(name == "garbage" ? std::string("\x30\x03\x02\x01\x00", 5)
                                          : certificates().der(name));
    }
    const std::string caFile =
        param.ca == "missing" ? "/nonexistent/ca.pem" : certificates().caFile(param.ca);
    testkit::LogCapture log;

    EXPECT_EQ(chainTrustedByCaFile(caFile, chain, param.host,
                                   std::chrono::system_clock::now() + param.later),
              param.trusted);
    if (!param.trusted) {
        EXPECT_NE(log.text().find("refused"), std::string::npos) << "the reason is not logged";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chains, CaFileTrustTest,
    testing::Values(TrustCase{"ServerByIpAddress", "root", {"server"}, "127.0.0.1", 0h, true},
                    TrustCase{"ServerByName", "root", {"server"}, "news.example", 0h, true},
                    TrustCase{"ThroughTheIntermediateItSent",
                              "root",
                              {"deep", "intermediate"},
                              "127.0.0.1",
                              0h,
                              true},
                    TrustCase{"IntermediateNotSent", "root", {"deep"}, "127.0.0.1", 0h, false},
                    TrustCase{"AnotherName", "root", {"server"}, "other.example", 0h, false},
                    TrustCase{"AnotherAddress", "root", {"server"}, "127.0.0.2", 0h, false},
                    TrustCase{"AnotherCa", "other", {"server"}, "127.0.0.1", 0h, false},
                    TrustCase{"Expired", "root", {"server"}, "127.0.0.1", 24h * 31, false},
                    TrustCase{"ClientCertificate", "root", {"client"}, "127.0.0.1", 0h, false},
                    TrustCase{"CaFileMissing", "missing", {"server"}, "127.0.0.1", 0h, false},
                    TrustCase{"NoCertificate", "root", {}, "127.0.0.1", 0h, false},
                    TrustCase{"NotACertificate", "root", {"garbage"}, "127.0.0.1", 0h, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
