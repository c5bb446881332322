/*
 * Compares a server folder's chunk manifest with its patch list and with the chunks on disk, and
 * returns the differences as findings. checkChunkManifest matches paths and MD5s in both
 * directions, then goes through the files' chunks with one StoreReader, which either looks for
 * them or, in a deep check, gives their bytes to checkFileDeeply for hashing. The reader and the
 * comparison write into the same findings vector, and the reader remembers chunk digests across
 * files.
 */
#include "host/ChunkManifestCheck.h"

#include <fcntl.h>

#include <map>
#include <optional>
#include <set>

#include "patch/ChunkCodec.h"
#include "patch/ChunkManifest.h"
#include "patch/ChunkRouteError.h"
#include "patch/LineSeparetor.h"
#include "patch/PatchList.h"
#include "platform/Ed25519.h"
#include "platform/FileKit.h"
#include "platform/Sha256.h"
#include "support/StringList.h"
#include "support/md5.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The entries of the list as the launcher's full check sees them: path to digest.
std::map<std::string, std::string> listEntries(const std::string& listText) {
    std::map<std::string, std::string> entries;
    StringList normalised;
    normalised.setText(listText);
    // In a well-formed list cuts.normal holds the entries of both sections, the critical ones
    // first, so one loop covers them.
    const PatchListCuts cuts = cutPatchList(normalised.text());
    for (const std::string& line : cuts.normal.lines()) {
        if (line.find(';') == std::string::npos) {
            continue;
        }
        const StringList parts = separateLine(line);
        // emplace keeps the first digest when a path is listed twice.
        entries.emplace(parts[0], parts[1]);
    }
    return entries;
}

// Reads the chunks of the store once each: what is wrong with a chunk, said once.
class StoreReader {
  public:
    StoreReader(const fs::path& store, const std::string& shownAs,
                std::vector<HostFinding>& findings)
        : store_(store), shownAs_(shownAs), findings_(findings) {}

    bool present(const ChunkRef& chunk) {
        // With an error code, a failed lookup counts as missing instead of throwing.
        std::error_code error;
        if (fs::is_regular_file(store_ / chunkStorePath(chunk.sha256), error)) {
            return true;
        }
        report(chunk, "missing from the chunk store");
        return false;
    }

    // The chunk's bytes when it is right.
    std::optional<std::string> bytes(const ChunkRef& chunk) {
        // A chunk already reported is not read again; the empty result still stops the file that
        // asked for it.
        if (bad_.count(chunk.sha256)) {
            return std::nullopt;
        }
        const auto stored = readFileIfAny(store_ / chunkStorePath(chunk.sha256));
        if (!stored) {
            report(chunk, "missing from the chunk store");
            return std::nullopt;
        }
        try {
            std::string bytes = decompressChunk(*stored, chunk.size);
            // A chunk used again is read and decompressed again, with the size this reference
            // names, but its SHA-256 is not computed again once it has matched.
            if (!verified_.count(chunk.sha256)) {
                if (sha256Hex(bytes) != chunk.sha256) {
                    report(chunk, "its bytes have another SHA-256");
                    return std::nullopt;
                }
                verified_.insert(chunk.sha256);
            }
            return bytes;
        } catch (const ChunkCorrupt& corrupt) {
            report(chunk, corrupt.what());
            return std::nullopt;
        }
    }

  private:
    void report(const ChunkRef& chunk, const std::string& what) {
        // insert tells whether the digest is new, so a second complaint about the same chunk is
        // dropped, even when another file names it.
        if (bad_.insert(chunk.sha256).second) {
            findings_.push_back({true, "chunks/" + chunkStorePath(chunk.sha256),
                                 what + " (named by " + shownAs_ + "/" + kChunkManifestName + ")"});
        }
    }

    fs::path store_;
    std::string shownAs_;
    std::vector<HostFinding>& findings_;
    std::set<std::string> bad_;
    std::set<std::string> verified_;
};

void checkFileDeeply(const ManifestFile& file, StoreReader& reader, const std::string& where,
                     std::vector<HostFinding>& findings) {
    Md5State md5;
    md5Reset(md5);
    Sha256 sha;
    // Chunks are hashed in manifest order with one in memory at a time, so a wrong order shows up
    // as a wrong MD5.
    for (const ChunkRef& chunk : file.chunks) {
        const std::optional<std::string> bytes = reader.bytes(chunk);
        if (!bytes) {
            return;  // the chunk's own finding says why
        }
        md5Feed(md5, bytes->data(), bytes->size());
        sha.update(*bytes);
    }
    const std::string madeMd5 = md5Text(md5Finish(md5));
    // At most one finding here per file: the SHA-256 is finished and compared only when the MD5
    // agrees.
    if (madeMd5 != file.md5) {
        findings.push_back({true, where,
                            "the chunks of " + file.path + " make MD5 " + madeMd5 +
                                ", the manifest says " + file.md5});
    } else if (sha.finishHex() != file.sha256) {
        findings.push_back(
            {true, where, "the chunks of " + file.path + " make another SHA-256 than named"});
    }
}

}  // namespace

std::vector<HostFinding> checkChunkManifest(const fs::path& folder, const std::string& shownAs,
                                            const fs::path& store, bool deep) {
    const std::string where = shownAs + "/" + kChunkManifestName;
    const auto text = readFileIfAny(folder / kChunkManifestName);
    if (!text) {
        return {};
    }
    const auto listText = readFileIfAny(folder / "patchlist.patchl");
    if (!listText) {
        return {};  // the list's own check says so
    }
    std::vector<HostFinding> findings;
    ChunkManifest manifest;
    try {
        manifest = parseChunkManifest(*text);
    } catch (const ManifestUnusable& unusable) {
        return {{true, where, std::string(unusable.what()) + "; launchers take the .zip files"}};
    }
    const std::map<std::string, std::string> entries = listEntries(*listText);
    // A list of \a and \b against a manifest of \a and \c gives two findings: this loop reports \b
    // as missing, the next one \c as not in the list.
    for (const auto& [path, digest] : entries) {
        const ManifestFile* file = manifest.find(path);
        if (file == nullptr) {
            findings.push_back({true, where, path + " of the list is missing"});
        } else if (file->md5 != digest) {
            findings.push_back(
                {true, where, path + " has the MD5 " + file->md5 + ", the list " + digest});
        }
    }
    for (const ManifestFile& file : manifest.files) {
        if (!entries.count(file.path)) {
            findings.push_back({true, where, file.path + " is not in the list"});
        }
    }
    // One reader serves all files, so that a bad chunk they share is reported once. It keeps a
    // reference to findings, which must outlive it.
    StoreReader reader(store, shownAs, findings);
    for (const ManifestFile& file : manifest.files) {
        if (deep) {
            checkFileDeeply(file, reader, where, findings);
        } else {
            for (const ChunkRef& chunk : file.chunks) {
                reader.present(chunk);
            }
        }
    }
    return findings;
}

}  // namespace corvane
