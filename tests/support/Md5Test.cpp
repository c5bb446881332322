/*
 * Checks the MD5 code along its two routes: md5Reset, md5Feed and md5Finish on a state the caller
 * holds, and md5OfStream on a seekable stream. Known digests pin the result, and further tests pin
 * the bit counter, the wiping of the state and the text form. The last tests cover what
 * md5OfStream owes its caller: the read position comes back on success and on failure, for which
 * FailingBuffer supplies a stream that breaks partway.
 */
#include "support/md5.h"

#include <sstream>
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

#include "testkit/Content.h"

namespace corvane {
namespace {

using testkit::kPatternOf10000Digest;
using testkit::md5TextOf;
using testkit::patternBytes;

// MD5 pads a message with one marker byte and an eight-byte length up to a multiple of 64. So 55
// bytes still fit in one block (55 + 1 + 8 = 64), while 56 bytes need a second one.
struct KnownDigest {
    const char* name;
    std::string message;
    const char* digest;
};

class Md5KnownDigests : public testing::TestWithParam<KnownDigest> {};

TEST_P(Md5KnownDigests, FeedAndStreamGiveTheDigest) {
    EXPECT_EQ(md5TextOf(GetParam().message), GetParam().digest);
    std::istringstream stream(GetParam().message);
    EXPECT_EQ(md5Text(md5OfStream(stream)), GetParam().digest);
}

// The test suite of RFC 1321, and lengths at the padding boundaries.
INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5KnownDigests,
    testing::Values(
        KnownDigest{"empty", "", "D41D8CD98F00B204E9800998ECF8427E"},
        KnownDigest{"a", "a", "0CC175B9C0F1B6A831C399E269772661"},
        KnownDigest{"abc", "abc", "900150983CD24FB0D6963F7D28E17F72"},
        KnownDigest{"messageDigest", "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        KnownDigest{"alphabet", "abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        KnownDigest{"alphanumeric",
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                    "D174AB98D277D9F5A5611C2C9F419D9F"},
        KnownDigest{"digits",
                    "1234567890123456789012345678901234567890123456789012345678901234567890"
                    "1234567890",
                    "57EDF4A22BE3C955AC49DA2E2107B67A"},
        KnownDigest{"bytes55", std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
        KnownDigest{"bytes56", std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
        KnownDigest{"bytes63", std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
        KnownDigest{"bytes64", std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
        KnownDigest{"bytes65", std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
        KnownDigest{"blocksAndReadsUneven", patternBytes(10000), kPatternOf10000Digest}),
    [](const testing::TestParamInfo<KnownDigest>& info) { return info.param.name; });

// Digests must not depend on how the message is cut. Pieces of 63 and 65 bytes shift against the
// 64-byte block at each call, and 127 and 4096 make one call span more than one block.
TEST(Md5Feed, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    const std::string message = patternBytes(10000);
    for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 4096u}) {
        Md5State state;
        md5Reset(state);
        for (std::size_t at = 0; at < message.size(); at += piece) {
            // substr shortens the last piece to what is left: with 4096 the pieces are 4096, 4096
            // and 1808 bytes.
            const std::string part = message.substr(at, piece);
            md5Feed(state, part.data(), part.size());
        }
        EXPECT_EQ(md5Text(md5Finish(state)), kPatternOf10000Digest) << "pieces of " << piece;
    }
}

// The counter holds bits in two 32-bit halves, low half first. Setting it by hand reaches the
// carry without feeding 512 MB.
TEST(Md5Feed, BitCountCarriesIntoTheHighWord) {
    Md5State state;
    md5Reset(state);
    state.count[0] = 0xFFFFFFF8u;  // one byte short of 2^32 bits
    // One byte adds 8 bits: 0xFFFFFFF8 + 8 wraps to 0 and must add 1 to the high half. The two
    // bytes after it add 16 and must leave the high half alone.
    md5Feed(state, "x", 1);
    EXPECT_EQ(state.count[0], 0u);
    EXPECT_EQ(state.count[1], 1u);
    md5Feed(state, "yz", 2);
    EXPECT_EQ(state.count[0], 16u);
    EXPECT_EQ(state.count[1], 1u);
}

TEST(Md5Finish, WipesTheWholeState) {
    Md5State state;
    md5Reset(state);
    md5Feed(state, "secret", 6);
    md5Finish(state);
    // Any object may be read through unsigned char, so the loop sees the whole state, whatever
    // fields it has; a field added later must be zeroed as well.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&state);
    for (std::size_t i = 0; i < sizeof state; ++i) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

// The leading 0x00 and 0x01 show that small bytes keep their zero: two digits per byte, 32 for 16
// bytes.
TEST(Md5Text, IsThirtyTwoUpperCaseHexDigitsInByteOrder) {
    Md5Digest digest{0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD,
                     0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x10};
    EXPECT_EQ(md5Text(digest), "000123456789ABCDEFFEDCBA98765410");
}

// Starting in the middle shows that the digest covers the whole stream and not the part after the
// position. Reading to the end sets eofbit, so good() also requires that flag to be cleared.
TEST(Md5OfStream, DigestsFromTheFirstByteAndLeavesThePosition) {
    std::istringstream stream(patternBytes(10000));
    stream.seekg(5000);
    EXPECT_EQ(md5Text(md5OfStream(stream)), kPatternOf10000Digest);
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.tellg(), 5000);
}

// A positionable buffer over a text whose reads fail once they reach a given offset.
class FailingBuffer : public std::streambuf {
  public:
    // failAt must not exceed the length of the data, because place() makes it the end of the
    // readable area. The stream starts at offset 0.
    FailingBuffer(std::string data, std::size_t failAt) : data_(std::move(data)), failAt_(failAt) {
        place(0);
    }

  protected:
    int_type underflow() override {
        // The readable area ends at failAt_, so reading up to it succeeds and the next byte asked
        // for brings the exception. After a seek past failAt_ this is not met, and the end of the
        // data gives a plain eof.
        if (gptr() == base() + failAt_) {
            throw std::runtime_error("device gone");
        }
        return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }
    // tellg arrives here as an offset of 0 from the current position and seekg with a position
    // arrives through seekpos. The base class answers both with -1, so without these overrides the
    // stream could not be positioned.
    pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                     std::ios_base::openmode) override {
        const off_type from = way == std::ios_base::beg   ? 0
                              : way == std::ios_base::end ? static_cast<off_type>(data_.size())
                                                          : gptr() - base();
        return place(from + offset);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override {
        return seekoff(off_type(position), std::ios_base::beg, mode);
    }

  private:
    char* base() { return data_.data(); }
    pos_type place(off_type position) {
        if (position < 0 || position > static_cast<off_type>(data_.size())) {
            return pos_type(off_type(-1));
        }
        // A position equal to failAt_ still counts as before the fault: the area is then empty and
        // the first read throws. Beyond it the area runs to the end of the data.
        const std::size_t end =
            static_cast<std::size_t>(position) <= failAt_ ? failAt_ : data_.size();
        setg(base(), base() + position, base() + end);
        return position;
    }

    std::string data_;
    std::size_t failAt_;
};

TEST(Md5OfStream, ReadFailureIsReportedAndThePositionRestored) {
    // An istream catches what its buffer throws and sets badbit; it rethrows the exception when
    // badbit is in its exception mask. Without the mask the failure is a mere flag, which
    // md5OfStream has to turn into an ios_base::failure itself.
    for (bool throwOnBad : {false, true}) {
        FailingBuffer buffer(patternBytes(10000), 6000);
        std::istream stream(&buffer);
        if (throwOnBad) {
            stream.exceptions(std::ios::badbit);
        }
        stream.seekg(123);
        if (throwOnBad) {
            EXPECT_THROW(md5OfStream(stream), std::runtime_error);
        } else {
            EXPECT_THROW(md5OfStream(stream), std::ios_base::failure);
        }
        // tellg gives -1 while badbit or failbit is set, so getting 123 shows that the error state
        // was cleared as well as the position restored.
        EXPECT_EQ(stream.tellg(), 123) << "exceptions on badbit: " << throwOnBad;
    }
}

}  // namespace
}  // namespace corvane
