// A chunk manifest from the host: the parser refuses or reads it, and what it reads is a
// manifest whose every file adds up and whose text form reads back the same.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "patch/ChunkManifest.h"
#include "patch/ChunkRouteError.h"
#include "patch/Chunker.h"

using corvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = corvane::fuzz::bytesOf(data, size);
    corvane::ChunkManifest manifest;
    try {
        manifest = corvane::parseChunkManifest(text);
    } catch (const corvane::ManifestUnusable&) {
        return 0;
    }
    for (const corvane::ManifestFile& file : manifest.files) {
        std::uint64_t total = 0;
        for (const corvane::ChunkRef& chunk : file.chunks) {
            check(chunk.size > 0 && chunk.size <= corvane::kChunkMaxBytes, "chunk within bounds");
            total += chunk.size;
        }
        check(total == file.size, "chunks add up to the file");
        check(!file.path.empty() && file.path[0] == '\\', "an entry path");
        check(manifest.find(file.path) == &file, "paths are unique and found");
    }
    check(corvane::formatChunkManifest(manifest) == text, "the text form reads back");
    return 0;
}
