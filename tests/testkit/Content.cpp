/*
 * Makes and checks test content: bzip2 streams in both directions, MD5 texts, and bytes that come
 * out the same on every run. Failures of the bzip2 library become exceptions, so a test never goes
 * on with half a result.
 */
#include "testkit/Content.h"

#include <bzlib.h>

#include <random>
#include <stdexcept>

#include "support/md5.h"

namespace corvane::testkit {

std::string bzip2Of(const std::string& content) {
    // bzip2's own bound for the worst case: 1% more than the input plus 600 bytes.
    unsigned int size = static_cast<unsigned int>(content.size() + content.size() / 100 + 600);
    std::string compressed(size, '\0');
    // size goes in as the room available and comes back as the length written, which is why the
    // string is cut to it afterwards.
    if (BZ2_bzBuffToBuffCompress(compressed.data(), &size, const_cast<char*>(content.data()),
                                 static_cast<unsigned int>(content.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed");
    }
    compressed.resize(size);
    return compressed;
}

std::string unbzip2Of(const std::string& compressed) {
    // The zeroed structure leaves the allocator pointers null, which makes bzlib use malloc and
    // free.
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 decoder failed to start");
    }
    stream.next_in = const_cast<char*>(compressed.data());
    stream.avail_in = static_cast<unsigned int>(compressed.size());
    std::string content;
    int result = BZ_OK;
    while (result == BZ_OK) {
        char block[65536];
        stream.next_out = block;
        stream.avail_out = sizeof block;
        result = BZ2_bzDecompress(&stream);
        content.append(block, sizeof block - stream.avail_out);
        // With the input used up and room left in the block, the decoder would answer BZ_OK
        // forever on a cut stream; this ends the loop. A full block may still have output waiting,
        // so it gets another round.
        if (result == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            result = BZ_UNEXPECTED_EOF;
        }
    }
    // Read before the decoder is closed: bytes left after the end of the stream are refused too.
    const bool trailing = stream.avail_in != 0;
    BZ2_bzDecompressEnd(&stream);
    if (result != BZ_STREAM_END || trailing) {
        throw std::runtime_error("not one complete bzip2 stream");
    }
    return content;
}

std::string md5TextOf(const std::string& content) {
    Md5State state;
    md5Reset(state);
    md5Feed(state, content.data(), content.size());
    return md5Text(md5Finish(state));
}

std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // 251 is prime, so the values 3, 10, 17 and so on run through 251 different bytes before 3
        // returns at i = 251.
        bytes[i] = static_cast<char>((i * 7 + 3) % 251);
    }
    return bytes;
}

std::string randomBytes(std::size_t size, unsigned seed, unsigned values) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        // The standard fixes the sequence of mt19937 but not that of its distributions, so the
        // plain remainder keeps the bytes equal across libraries. values must not be 0.
        byte = static_cast<char>(generator() % values);
    }
    return bytes;
}

}  // namespace corvane::testkit
