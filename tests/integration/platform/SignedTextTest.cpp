#include "platform/DetachedSignature.h"
#include "platform/Http.h"
#include "platform/SignedText.h"
#include "testkit/MemorySerials.h"
#include "testkit/TestServer.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using testkit::Reply;
using testkit::TestServer;

const std::string kKey(64, '1');

struct OversizedSignature {
    const char* name;
    Reply reply;
};

class OversizedSignatureTest : public testing::TestWithParam<OversizedSignature> {};

// A signature is six short lines: one far larger is refused once its first 64 KiB are in,
// before the rest is read, whether its length is announced or it never ends.
TEST_P(OversizedSignatureTest, IsRefusedAtTheCap) {
    TestServer server;
    server.route("/list", Reply{.body = "[CRITICAL]\r\n"});
    server.route("/list.sig", GetParam().reply);
    Http http;
    testkit::MemorySerials serials;
    try {
        getSignedText(http, server.url("/list"), "list", {kKey, serials});
        FAIL() << "the list was taken";
    } catch (const SignatureRefused& refused) {
        EXPECT_EQ(std::string(refused.what()), "list: signature larger than 65536 bytes");
    }
    EXPECT_EQ(serials.highestAcceptedSerial("list"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, OversizedSignatureTest,
    testing::Values(OversizedSignature{"Announced",
                                       Reply{.body = std::string(kMaxSignatureBytes + 1, 'x')}},
                    OversizedSignature{"Endless", Reply{.body = "signature ", .endless = true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
