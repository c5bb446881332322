#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

// One chunk of a file: the SHA-256 of its bytes (64 lower-case hex digits) and its length.
struct ChunkRef {
    std::string sha256;
    std::uint32_t size = 0;
};

// A file of a release as its chunks make it.
struct ManifestFile {
    std::string path;  // the entry path, exactly as the patch list carries it
    std::uint64_t size = 0;
    std::string md5;     // MD5 text: 32 upper-case hex digits, as in the list
    std::string sha256;  // of the whole file, lower-case
    std::vector<ChunkRef> chunks;
};

// The chunk manifest of a release, "patchlist.chunks" beside its "patchlist.patchl". Lines end
// with LF, fields are separated by one blank, nothing else is accepted:
//
//   corvane-chunk-manifest 1
//   file <size> <MD5> <SHA-256> <chunk count> <entry path>    the path is the rest of the line
//   <SHA-256> <size>                                          one line per chunk, in file order
//   ...
//   end <file count>
//
// Numbers are decimal without leading zeros; a chunk holds 1 to kChunkMaxBytes bytes and a
// file's chunks add up to its size; a path appears once, begins with a backslash and holds no
// control character and no ";".
struct ChunkManifest {
    std::vector<ManifestFile> files;

    // The file of this entry path, or null.
    const ManifestFile* find(std::string_view path) const;
    // Adds the file at the end; false, and nothing added, when its path is there already.
    bool add(ManifestFile file);
    // Call after `files` changed directly, before find().
    void reindex();

  private:
    std::unordered_map<std::string, std::size_t> byPath_;
};

inline constexpr const char* kChunkManifestName = "patchlist.chunks";
// A manifest names about 70 bytes a chunk: this holds a client of some 60 GiB.
inline constexpr std::size_t kMaxChunkManifestBytes = 64 * 1024 * 1024;

std::string formatChunkManifest(const ChunkManifest& manifest);
// Throws ManifestUnusable, saying which line is wrong, for anything but the form above.
ChunkManifest parseChunkManifest(std::string_view text);

// Where a chunk lies below the store's folder: "ab/abcdef....zst".
std::string chunkStorePath(std::string_view sha256);

}  // namespace corvane
