/*
 * Checks one server folder by cutting its patch list as the launcher does and following the
 * entries to their archives. checkServerFolder first settles whether the folder and the list can
 * be read, then whether both section markers are in place, and returns early when not, because the
 * later steps rely on them. After that it gathers findings entry by entry; a deep check also sends
 * archives through decodedMd5, which unpacks them piece by piece in memory. The optional release
 * file comes last and is compared with the real folder behind a link.
 */
#include <bzlib.h>
#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/HostCheck.h"
#include "patch/ClientPath.h"
#include "patch/LineSeparetor.h"
#include "patch/PatchList.h"
#include "patch/ReleaseFile.h"
#include "platform/FileKit.h"
#include "support/md5.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

bool isDigestText(const std::string& digest) {
    // Lower-case digits are refused: digests are compared as text, where "ab" and "AB" differ.
    return digest.size() == 32 && std::all_of(digest.begin(), digest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

// A bzip2 decoder state that is ended when it goes away.
struct Bzip2Decoder {
    // The initialisers of stream and ready run before this body although they stand below it, so
    // bzlib gets a zeroed stream and uses its default allocator.
    Bzip2Decoder() { ready = BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK; }
    // Also runs after a failed init; bzlib then finds no state in the stream and just returns an
    // error code.
    ~Bzip2Decoder() { BZ2_bzDecompressEnd(&stream); }
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;
    bz_stream stream{};
    bool ready = false;
};

// The MD5 text of what the archive decodes to (every stream in it, as the launcher decodes),
// or an empty text when it is not complete bzip2 data.
std::string decodedMd5(const fs::path& archive) {
    const UniqueFd in = openFile(archive, O_RDONLY);
    Md5State md5;
    md5Reset(md5);
    std::vector<char> input(65536);
    std::vector<char> output(65536);
    // The input position outlives a single decoder, because bytes left over when one stream ends
    // are the start of the next. If a stream ends after 40000 of 65536 bytes read, the next
    // decoder begins with the other 25536.
    std::size_t inputLeft = 0;
    char* inputAt = input.data();
    bool atEnd = false;
    const auto refill = [&] {
        // Reads only when the buffer is used up, since a read overwrites it from the start. A read
        // of nothing marks the end for good.
        if (inputLeft == 0 && !atEnd) {
            inputLeft = readSome(in.get(), input.data(), input.size(), archive);
            inputAt = input.data();
            atEnd = inputLeft == 0;
        }
    };
    do {
        Bzip2Decoder decoder;
        bz_stream& stream = decoder.stream;
        int result = decoder.ready ? BZ_OK : BZ_MEM_ERROR;
        while (result == BZ_OK) {
            refill();
            stream.next_in = inputAt;
            stream.avail_in = static_cast<unsigned int>(inputLeft);
            stream.next_out = output.data();
            stream.avail_out = static_cast<unsigned int>(output.size());
            result = BZ2_bzDecompress(&stream);
            const std::size_t produced = output.size() - stream.avail_out;
            // Fed before result is judged, because the call that reports the stream's end can also
            // hand over its last bytes. The one MD5 runs on across streams.
            md5Feed(md5, output.data(), produced);
            inputAt = stream.next_in;
            inputLeft = stream.avail_in;
            // Running out of input is not enough to give up, as the decoder may still hold output
            // that did not fit the buffer. With neither input nor output, the loop would go on for
            // ever. An empty archive ends here too.
            if (result == BZ_OK && atEnd && produced == 0) {
                return "";  // the data ends before the stream's end marker
            }
        }
        if (result != BZ_STREAM_END) {
            return "";
        }
        // Needed when a stream ends exactly at the buffer's end: inputLeft is then 0 though
        // another stream may follow. Trailing bytes that are no bzip2 stream start a decoder too
        // and lead to the empty text.
        refill();
    } while (inputLeft > 0);
    return md5Text(md5Finish(md5));
}

// A release file must name the release folder it lies in: launchers that start now fetch
// everything from the folder it names.
std::optional<HostFinding> releaseFileFinding(const fs::path& folder, const std::string& shownAs) {
    const fs::path file = folder / kReleaseFileName;
    const std::string where = shownAs + "/" + kReleaseFileName;
    std::error_code error;
    if (!fs::exists(file, error)) {
        return std::nullopt;
    }
    std::string text;
    try {
        const UniqueFd in = openFile(file, O_RDONLY);
        text = readAll(in.get(), file);
    } catch (const FileError& failure) {
        return HostFinding{true, where, failure.what()};
    }
    // The name is taken without following links, while canonical below follows them. If
    // /srv/patchlist_1 links to /srv/patchlist_1.releases/7, named ends in patchlist_1 and own is
    // "patchlist_1.releases/7/".
    fs::path named = fs::absolute(folder).lexically_normal();
    // A trailing slash leaves the last part empty; parent_path drops it.
    if (!named.has_filename()) {
        named = named.parent_path();
    }
    const fs::path real = fs::canonical(named, error);
    const std::string own =
        error ? std::string("?")
              : real.parent_path().filename().string() + "/" + real.filename().string() + "/";
    const std::optional<std::string> release = namedRelease(named.filename().string(), text);
    if (!release) {
        return HostFinding{true, where,
                           "is not " + named.filename().string() +
                               ".releases/<number>/ (it lies in " + own +
                               "): launchers ignore it, and their runs in flight at the next "
                               "switch fail; publish again"};
    }
    if (*release != own) {
        return HostFinding{true, where,
                           "names " + *release + " but lies in " + own +
                               ": launchers that start now fetch that release; publish again"};
    }
    return std::nullopt;
}

}  // namespace

std::vector<HostFinding> checkServerFolder(const fs::path& folder, const std::string& shownAs,
                                           bool deep) {
    std::vector<HostFinding> findings;
    std::error_code error;
    // Asked before the plain existence test, because exists follows the link and would have a
    // broken one reported as no folder at all.
    if (fs::is_symlink(folder, error) && !fs::exists(folder, error)) {
        return {{true, shownAs,
                 "broken link to " + fs::read_symlink(folder, error).string() +
                     ": every patch run of this server fails; make a kept release live with "
                     "corvane-publish rollback, or publish again"}};
    }
    if (!fs::exists(folder, error)) {
        return {{true, shownAs,
                 "no such folder: every patch run of this server fails; publish the server's "
                 "client with corvane-publish"}};
    }
    if (!fs::is_directory(folder, error)) {
        return {{true, shownAs, "not a folder: every patch run of this server fails"}};
    }
    const std::string listPath = shownAs + "/patchlist.patchl";
    std::string text;
    try {
        const UniqueFd in = openFile(folder / "patchlist.patchl", O_RDONLY);
        text = readAll(in.get(), folder / "patchlist.patchl");
    } catch (const FileError&) {
        return {{true, listPath, "missing or unreadable; every patch run of this server fails"}};
    }
    if (const std::optional<std::size_t> nul = firstNulByte(text)) {
        return {{true, listPath,
                 "holds a NUL byte at offset " + std::to_string(*nul) +
                     "; launchers refuse the whole list (publish it again)"}};
    }
    StringList lines;
    lines.setText(text);
    const auto normalAt = std::find(lines.begin(), lines.end(), kNormalMarker);
    if (lines.empty() || lines[0] != kCriticalMarker) {
        findings.push_back(
            {true, listPath, "does not begin with the line " + std::string(kCriticalMarker)});
    }
    if (normalAt == lines.end()) {
        findings.push_back({true, listPath, "has no " + std::string(kNormalMarker) + " line"});
    }
    // Both markers are needed from here on: with the critical one in the first line, normalAt lies
    // at least one further, which keeps the range from begin() + 1 to normalAt valid.
    if (!findings.empty()) {
        return findings;
    }
    // The entries as written must be the entries the launcher cuts.
    std::vector<std::string> written(lines.begin() + 1, normalAt);
    std::vector<std::string> normal(normalAt + 1, lines.end());
    const PatchListCuts cuts = cutPatchList(lines.text());
    // A critical marker, a, a normal marker and b give {a, b}, the form cuts.normal has for the
    // same list.
    written.insert(written.end(), normal.begin(), normal.end());
    if (cuts.normal.lines() != written) {
        findings.push_back({true, listPath,
                            "the launcher would cut this list differently (blank lines at a "
                            "section's edge, or " +
                                std::string(kNormalMarker) + " inside an entry)"});
    }

    std::set<std::string> seen;
    std::size_t number = 1;
    for (const std::string& line : lines) {
        ++number;
        if (line == kCriticalMarker || line == kNormalMarker) {
            continue;
        }
        const std::string where = listPath + " line " + std::to_string(number - 1);
        const StringList parts = separateLine(line);
        const std::string& entryPath = parts[0];
        const std::string& digest = parts[1];
        if (line.find(';') == std::string::npos) {
            findings.push_back({true, where, "no ';' between path and digest"});
            continue;
        }
        if (entryPath.empty() || entryPath.front() != '\\') {
            findings.push_back({true, where, "path " + entryPath + " does not begin with '\\'"});
            continue;
        }
        // Must pass before the archive path is built, or the check would look at files outside the
        // folder.
        if (!clientFilePath(folder, entryPath)) {
            findings.push_back({true, where, "path " + entryPath + " leaves the client folder"});
            continue;
        }
        // No continue here: the archive's presence is still worth checking, and only the deep
        // comparison is skipped for a bad digest.
        if (!isDigestText(digest)) {
            findings.push_back(
                {true, where, "digest " + digest + " is not 32 upper-case hexadecimal digits"});
        }
        if (!seen.insert(entryPath).second) {
            findings.push_back({false, where, entryPath + " is listed twice"});
        }
        std::string slashed = entryPath;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        // The entry's leading backslash supplies the separator: \data\a.txt becomes the folder
        // followed by /data/a.txt.zip. Joining with the path operator would take the slashed text
        // as absolute and drop the folder.
        const fs::path archive = fs::path(folder.string() + slashed + ".zip");
        if (!fs::is_regular_file(archive)) {
            findings.push_back(
                {true, shownAs + slashed + ".zip", "archive of " + entryPath + " is missing"});
        } else if (deep && isDigestText(digest)) {
            // A read failure becomes this archive's finding, so the remaining entries are still
            // checked.
            try {
                const std::string decoded = decodedMd5(archive);
                if (decoded.empty()) {
                    findings.push_back(
                        {true, shownAs + slashed + ".zip", "not complete bzip2 data"});
                } else if (decoded != digest) {
                    findings.push_back({true, shownAs + slashed + ".zip",
                                        "decodes to MD5 " + decoded + ", the list says " + digest});
                }
            } catch (const FileError& error) {
                findings.push_back({true, shownAs + slashed + ".zip", error.what()});
            }
        }
    }
    if (std::optional<HostFinding> release = releaseFileFinding(folder, shownAs)) {
        findings.push_back(std::move(*release));
    }
    return findings;
}

}  // namespace corvane
