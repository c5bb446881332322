/*
 * Builds one file's manifest entry in a single pass, hashing each chunk and the whole file
 * together and storing missing chunks on the way. Call add in file order, then finish once: it
 * moves the entry out, so the object cannot serve a second file.
 */
#include "publish/SourceChunks.h"

#include "platform/Ed25519.h"

namespace corvane {

ChunkStats& ChunkStats::operator+=(const ChunkStats& other) {
    filesCut += other.filesCut;
    filesKept += other.filesKept;
    bytesCut += other.bytesCut;
    chunks += other.chunks;
    newChunks += other.newChunks;
    newBytes += other.newBytes;
    storedBytes += other.storedBytes;
    return *this;
}

SourceChunks::SourceChunks(const ChunkStore& store, bool write) : store_(store), write_(write) {}

void SourceChunks::add(std::string_view chunk) {
    whole_.update(chunk);
    ChunkRef ref{sha256Hex(chunk), static_cast<std::uint32_t>(chunk.size())};
    ++stats_.chunks;
    if (!store_.has(ref.sha256)) {
        ++stats_.newChunks;
        stats_.newBytes += chunk.size();
        if (write_) {
            stats_.storedBytes += store_.put(ref.sha256, chunk);
        }
    }
    // The entry lists the chunk whether or not it was new to the store.
    file_.size += chunk.size();
    file_.chunks.push_back(std::move(ref));
}

ManifestFile SourceChunks::finish(std::string path, std::string md5) {
    file_.path = std::move(path);
    file_.md5 = std::move(md5);
    file_.sha256 = whole_.finishHex();
    // One object covers one file, so summing stats with += turns this 1 into a file count.
    stats_.filesCut = 1;
    stats_.bytesCut = file_.size;
    return std::move(file_);
}

}  // namespace corvane
