#include "testkit/Content.h"

#include <bzlib.h>

#include <stdexcept>

#include "support/md5.h"

namespace corvane::testkit {

std::string bzip2Of(const std::string& content) {
    // bzip2's own bound for the worst case: 1% more than the input plus 600 bytes.
    unsigned int size = static_cast<unsigned int>(content.size() + content.size() / 100 + 600);
    std::string compressed(size, '\0');
    if (BZ2_bzBuffToBuffCompress(compressed.data(), &size, const_cast<char*>(content.data()),
                                 static_cast<unsigned int>(content.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed");
    }
    compressed.resize(size);
    return compressed;
}

std::string md5TextOf(const std::string& content) {
    Md5State state;
    md5Reset(state);
    md5Feed(state, content.data(), content.size());
    return md5Text(md5Finish(state));
}

}  // namespace corvane::testkit
