// Any archive bytes, decoded over a client file: the target keeps its old content or holds
// exactly the content of the listed digest, and nothing of the decode is left beside it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "patch/Unpack.h"
#include "support/md5.h"

namespace fs = std::filesystem;
using corvane::fuzz::check;

namespace {

// The content the seed archives hold; its digest is the one listed.
const std::string kListedContent = "the new content of a client file\n";
const std::string kOldContent = "the old content\n";

std::string digestOf(const std::string& content) {
    std::istringstream stream(content);
    return corvane::md5Text(corvane::md5OfStream(stream));
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(static_cast<bool>(out), "the fixture's files can be written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static const std::string listedDigest = digestOf(kListedContent);
    const fs::path folder = corvane::fuzz::scratchFolder() / "client";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path archive = folder / "file.bin.zip";
    const fs::path target = folder / "file.bin";
    writeFile(archive, corvane::fuzz::bytesOf(data, size));
    writeFile(target, kOldContent);

    try {
        corvane::unpackArchive(archive, target, listedDigest);
    } catch (const corvane::UnpackError&) {
        // A damaged archive is a failed entry, not a fault of the decoder.
    }

    const std::string after = contentOf(target);
    check(after == kOldContent || digestOf(after) == listedDigest,
          "the target is old or exactly the listed content");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        check(entry.path() == target || entry.path() == archive,
              "no temporary file is left beside the target");
    }
    return 0;
}
