/*
 * Computes MD5 digests, piece by piece or over a whole stream, and writes them as capital hex
 * digits. A state goes through md5Reset, then any number of md5Feed calls, then md5Finish, which
 * pads, extracts the digest and wipes the state. md5Feed passes full 64-byte blocks to md5Block
 * and keeps the rest in the state's buffer; how much is pending is not stored but derived from the
 * bit count. md5OfStream runs this whole sequence itself and puts the stream back where it was.
 */
#include "support/md5.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ios>

namespace corvane {

namespace {

// A multiple of the 64-byte block, so full reads leave nothing pending in the state's buffer.
constexpr std::size_t readBlockSize = 4096;

// Plain memset on a dead local is removed by the optimiser; volatile stores are not.
template <typename T>
void wipe(T* data, std::size_t count) {
    volatile T* target = data;
    for (std::size_t i = 0; i < count; ++i) {
        target[i] = 0;
    }
}

// memcpy allows an input address of any alignment, which matters because md5Feed hands over blocks
// straight from the caller's memory.
std::uint32_t loadLittleEndian(const std::uint8_t* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        // MD5 reads its words lowest byte first, so a big-endian machine has to reverse them.
        word = (word >> 24) | ((word >> 8) & 0xff00u) | ((word << 8) & 0xff0000u) | (word << 24);
    }
    return word;
}

void storeLittleEndian(std::uint8_t* bytes, std::uint32_t word) {
    bytes[0] = static_cast<std::uint8_t>(word);
    bytes[1] = static_cast<std::uint8_t>(word >> 8);
    bytes[2] = static_cast<std::uint8_t>(word >> 16);
    bytes[3] = static_cast<std::uint8_t>(word >> 24);
}

// The step functions are written so that as much as possible of each step depends only on the
// older chaining words: the newest one (b) is the critical path through the 64 steps.
#define CORVANE_MD5_F(a, b, c, d, x, s, t)                          \
    a += (d ^ (b & (c ^ d))) + (x) + static_cast<std::uint32_t>(t); \
    a = std::rotl(a, s) + b
// The two masked halves of this function share no bits, since one is limited to ~d and the other
// to d. Adding them separately therefore equals OR-ing them, and leaves b out until the last
// addition.
#define CORVANE_MD5_G(a, b, c, d, x, s, t)                         \
    a += (c & ~d) + (x) + static_cast<std::uint32_t>(t) + (b & d); \
    a = std::rotl(a, s) + b
#define CORVANE_MD5_H(a, b, c, d, x, s, t)                  \
    a += (b ^ c ^ d) + (x) + static_cast<std::uint32_t>(t); \
    a = std::rotl(a, s) + b
#define CORVANE_MD5_I(a, b, c, d, x, s, t)                     \
    a += (c ^ (b | ~d)) + (x) + static_cast<std::uint32_t>(t); \
    a = std::rotl(a, s) + b

}  // namespace

// Zeroing also clears the bit count, which makes the buffer count as empty; the four words are
// MD5's fixed starting values.
void md5Reset(Md5State& state) {
    std::memset(&state, 0, sizeof state);
    state.state[0] = 0x67452301u;
    state.state[1] = 0xefcdab89u;
    state.state[2] = 0x98badcfeu;
    state.state[3] = 0x10325476u;
}

void md5Feed(Md5State& state, const void* bytes, std::size_t count) {
    const auto* input = static_cast<const std::uint8_t*>(bytes);
    // The low count word holds bits, so shifting by 3 gives bytes and the mask gives the fill of
    // the current block: after 70 bytes, 560 >> 3 = 70 and 70 & 0x3f = 6.
    std::size_t index = (state.count[0] >> 3) & 0x3f;

    const std::uint64_t bits = static_cast<std::uint64_t>(count) << 3;
    const std::uint32_t low = state.count[0] + static_cast<std::uint32_t>(bits);
    // The low word has wrapped if the sum is smaller than before: 0xfffffff8 + 16 gives 8, and one
    // is carried.
    if (low < state.count[0]) {
        ++state.count[1];
    }
    state.count[0] = low;
    // Adds the part of the bit length above 32 bits. A feed of 2^29 bytes is 2^32 bits: it adds 0
    // to the low word and 1 here.
    state.count[1] += static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) >> 29);

    const std::size_t partLength = 64 - index;
    std::size_t i = 0;
    // Pending bytes come first in the message, so the buffered block is completed and digested
    // before whole blocks are taken directly from the input.
    if (count >= partLength) {
        std::memcpy(&state.buffer[index], input, partLength);
        md5Block(state.state, state.buffer);
        for (i = partLength; i + 63 < count; i += 64) {
            md5Block(state.state, &input[i]);
        }
        index = 0;
    }
    // Fewer than 64 - index bytes remain on either path, so the copy fits and the buffer is never
    // left full.
    std::memcpy(&state.buffer[index], &input[i], count - i);
}

// Folds one block into the four chaining words. Blocks have to arrive in message order, as each
// result is the starting point of the next.
void md5Block(std::uint32_t words[4], const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = loadLittleEndian(block + 4 * i);
    }
    std::uint32_t a = words[0], b = words[1], c = words[2], d = words[3];

    // The arguments rotate by one place per step, so the word just computed takes the role of b in
    // the next step. After four steps the names are back in their places.
    CORVANE_MD5_F(a, b, c, d, x[0], 7, 0xd76aa478);
    CORVANE_MD5_F(d, a, b, c, x[1], 12, 0xe8c7b756);
    CORVANE_MD5_F(c, d, a, b, x[2], 17, 0x242070db);
    CORVANE_MD5_F(b, c, d, a, x[3], 22, 0xc1bdceee);
    CORVANE_MD5_F(a, b, c, d, x[4], 7, 0xf57c0faf);
    CORVANE_MD5_F(d, a, b, c, x[5], 12, 0x4787c62a);
    CORVANE_MD5_F(c, d, a, b, x[6], 17, 0xa8304613);
    CORVANE_MD5_F(b, c, d, a, x[7], 22, 0xfd469501);
    CORVANE_MD5_F(a, b, c, d, x[8], 7, 0x698098d8);
    CORVANE_MD5_F(d, a, b, c, x[9], 12, 0x8b44f7af);
    CORVANE_MD5_F(c, d, a, b, x[10], 17, 0xffff5bb1);
    CORVANE_MD5_F(b, c, d, a, x[11], 22, 0x895cd7be);
    CORVANE_MD5_F(a, b, c, d, x[12], 7, 0x6b901122);
    CORVANE_MD5_F(d, a, b, c, x[13], 12, 0xfd987193);
    CORVANE_MD5_F(c, d, a, b, x[14], 17, 0xa679438e);
    CORVANE_MD5_F(b, c, d, a, x[15], 22, 0x49b40821);

    // The second round takes the message words five apart, modulo 16: 1, 6, 11, 0 and so on.
    CORVANE_MD5_G(a, b, c, d, x[1], 5, 0xf61e2562);
    CORVANE_MD5_G(d, a, b, c, x[6], 9, 0xc040b340);
    CORVANE_MD5_G(c, d, a, b, x[11], 14, 0x265e5a51);
    CORVANE_MD5_G(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    CORVANE_MD5_G(a, b, c, d, x[5], 5, 0xd62f105d);
    CORVANE_MD5_G(d, a, b, c, x[10], 9, 0x02441453);
    CORVANE_MD5_G(c, d, a, b, x[15], 14, 0xd8a1e681);
    CORVANE_MD5_G(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    CORVANE_MD5_G(a, b, c, d, x[9], 5, 0x21e1cde6);
    CORVANE_MD5_G(d, a, b, c, x[14], 9, 0xc33707d6);
    CORVANE_MD5_G(c, d, a, b, x[3], 14, 0xf4d50d87);
    CORVANE_MD5_G(b, c, d, a, x[8], 20, 0x455a14ed);
    CORVANE_MD5_G(a, b, c, d, x[13], 5, 0xa9e3e905);
    CORVANE_MD5_G(d, a, b, c, x[2], 9, 0xfcefa3f8);
    CORVANE_MD5_G(c, d, a, b, x[7], 14, 0x676f02d9);
    CORVANE_MD5_G(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // The third round starts at word 5 and goes in threes: 5, 8, 11, 14, 1.
    CORVANE_MD5_H(a, b, c, d, x[5], 4, 0xfffa3942);
    CORVANE_MD5_H(d, a, b, c, x[8], 11, 0x8771f681);
    CORVANE_MD5_H(c, d, a, b, x[11], 16, 0x6d9d6122);
    CORVANE_MD5_H(b, c, d, a, x[14], 23, 0xfde5380c);
    CORVANE_MD5_H(a, b, c, d, x[1], 4, 0xa4beea44);
    CORVANE_MD5_H(d, a, b, c, x[4], 11, 0x4bdecfa9);
    CORVANE_MD5_H(c, d, a, b, x[7], 16, 0xf6bb4b60);
    CORVANE_MD5_H(b, c, d, a, x[10], 23, 0xbebfbc70);
    CORVANE_MD5_H(a, b, c, d, x[13], 4, 0x289b7ec6);
    CORVANE_MD5_H(d, a, b, c, x[0], 11, 0xeaa127fa);
    CORVANE_MD5_H(c, d, a, b, x[3], 16, 0xd4ef3085);
    CORVANE_MD5_H(b, c, d, a, x[6], 23, 0x04881d05);
    CORVANE_MD5_H(a, b, c, d, x[9], 4, 0xd9d4d039);
    CORVANE_MD5_H(d, a, b, c, x[12], 11, 0xe6db99e5);
    CORVANE_MD5_H(c, d, a, b, x[15], 16, 0x1fa27cf8);
    CORVANE_MD5_H(b, c, d, a, x[2], 23, 0xc4ac5665);

    // The fourth round starts at word 0 and goes in sevens: 0, 7, 14, 5.
    CORVANE_MD5_I(a, b, c, d, x[0], 6, 0xf4292244);
    CORVANE_MD5_I(d, a, b, c, x[7], 10, 0x432aff97);
    CORVANE_MD5_I(c, d, a, b, x[14], 15, 0xab9423a7);
    CORVANE_MD5_I(b, c, d, a, x[5], 21, 0xfc93a039);
    CORVANE_MD5_I(a, b, c, d, x[12], 6, 0x655b59c3);
    CORVANE_MD5_I(d, a, b, c, x[3], 10, 0x8f0ccc92);
    CORVANE_MD5_I(c, d, a, b, x[10], 15, 0xffeff47d);
    CORVANE_MD5_I(b, c, d, a, x[1], 21, 0x85845dd1);
    CORVANE_MD5_I(a, b, c, d, x[8], 6, 0x6fa87e4f);
    CORVANE_MD5_I(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    CORVANE_MD5_I(c, d, a, b, x[6], 15, 0xa3014314);
    CORVANE_MD5_I(b, c, d, a, x[13], 21, 0x4e0811a1);
    CORVANE_MD5_I(a, b, c, d, x[4], 6, 0xf7537e82);
    CORVANE_MD5_I(d, a, b, c, x[11], 10, 0xbd3af235);
    CORVANE_MD5_I(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    CORVANE_MD5_I(b, c, d, a, x[9], 21, 0xeb86d391);

    // The block's result is added to the old chaining words rather than replacing them, with
    // unsigned wrap-around as MD5 requires.
    words[0] += a;
    words[1] += b;
    words[2] += c;
    words[3] += d;
    // x holds a copy of the message block, which would otherwise stay on the stack.
    wipe(x, 16);
}

#undef CORVANE_MD5_F
#undef CORVANE_MD5_G
#undef CORVANE_MD5_H
#undef CORVANE_MD5_I

Md5Digest md5Finish(Md5State& state) {
    std::uint8_t bits[8];
    // The length is saved before padding, because md5Feed counts the padding bytes too and the
    // digest must hold the message's own length.
    storeLittleEndian(bits, state.count[0]);
    storeLittleEndian(bits + 4, state.count[1]);

    static const std::uint8_t padding[64] = {0x80};
    const std::size_t index = (state.count[0] >> 3) & 0x3f;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes, and adds at least one byte:
    // index 55 takes 1, index 56 takes 64 and so runs into another block.
    md5Feed(state, padding, index < 56 ? 56 - index : 120 - index);
    // These 8 bytes complete the last block, so md5Feed digests it at once and the state words are
    // final.
    md5Feed(state, bits, sizeof bits);

    Md5Digest digest;
    for (int i = 0; i < 4; ++i) {
        storeLittleEndian(digest.data() + 4 * i, state.state[i]);
    }
    // The digest is already copied out. The state needs md5Reset before it can be used again.
    wipe(reinterpret_cast<std::uint8_t*>(&state), sizeof state);
    return digest;
}

Md5Digest md5OfStream(std::istream& stream) {
    // The digest covers the stream from its beginning, wherever the caller had positioned it; this
    // position is put back at the end.
    const std::istream::pos_type start = stream.tellg();
    if (start == std::istream::pos_type(-1) || !stream.seekg(0, std::ios::end)) {
        throw std::ios_base::failure("the stream cannot be positioned");
    }
    const auto size = static_cast<std::uint64_t>(stream.tellg());
    stream.seekg(0, std::ios::beg);

    const auto restorePosition = [&] {
        // A short read leaves the fail bit set, and seekg does nothing while it is, so the flags
        // are cleared first.
        stream.clear();
        stream.seekg(start);
    };
    Md5State state;
    md5Reset(state);
    char block[readBlockSize];
    try {
        // A stream that grows meanwhile is digested up to the size noted above.
        for (std::uint64_t total = 0; total < size;) {
            // The last read is cut to what remains: a size of 5000 is read as 4096 and then 904
            // bytes.
            const auto wanted = std::min<std::uint64_t>(readBlockSize, size - total);
            stream.read(block, static_cast<std::streamsize>(wanted));
            if (stream.bad()) {
                throw std::ios_base::failure("reading the stream failed");
            }
            const auto got = static_cast<std::size_t>(stream.gcount());
            // The stream ended before the noted size. The digest then covers what was read, and no
            // exception is thrown.
            if (got == 0) {
                break;
            }
            md5Feed(state, block, got);
            total += got;
        }
    } catch (...) {
        // The position is restored on failure too, before the exception goes on to the caller.
        restorePosition();
        throw;
    }
    restorePosition();
    return md5Finish(state);
}

std::string md5Text(const Md5Digest& digest) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * digest.size());
    for (std::uint8_t byte : digest) {
        // The high half of each byte comes first, so 0x3A is written "3A" and the text has 32
        // digits.
        text += hexDigits[byte >> 4];
        text += hexDigits[byte & 0x0f];
    }
    return text;
}

}  // namespace corvane
