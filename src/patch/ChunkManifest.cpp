/*
 * Writes a chunk manifest as text and reads it back strictly. parseChunkManifest takes lines from
 * a LineReader; parseFile reads a file line and the chunk lines that belong to it, and
 * ChunkManifest::add enters the file under its path. Whatever breaks the form is thrown as
 * ManifestUnusable, so a caller gets a whole manifest or none. byPath_ holds positions in `files`,
 * which is why the two must change together.
 */
#include "patch/ChunkManifest.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "patch/ChunkRouteError.h"
#include "patch/Chunker.h"

namespace corvane {

namespace {

constexpr std::string_view kHeader = "corvane-chunk-manifest 1";

// Wants the exact length and one letter case, so that digests can be compared as plain text
// elsewhere.
bool isHex(std::string_view text, std::size_t digits, bool upper) {
    return text.size() == digits && std::all_of(text.begin(), text.end(), [upper](char c) {
               return (c >= '0' && c <= '9') ||
                      (upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f'));
           });
}

// Reads the text line by line; every failure names its line.
class LineReader {
  public:
    // Keeps a view, not a copy: the text must outlive the reader and the lines it gives out.
    explicit LineReader(std::string_view text) : text_(text) {}

    bool atEnd() const { return text_.empty(); }
    std::string_view next() {
        // Counted before the line is read, so a failure names the line at fault, starting from 1.
        ++number_;
        const std::size_t end = text_.find('\n');
        if (end == std::string_view::npos) {
            // This also catches text that is cut off, or that runs out before its end line.
            fail("does not end with a line break");
        }
        const std::string_view line = text_.substr(0, end);
        text_.remove_prefix(end + 1);
        return line;
    }
    [[noreturn]] void fail(const std::string& why) const {
        throw ManifestUnusable("chunk manifest line " + std::to_string(number_) + ": " + why);
    }

  private:
    std::string_view text_;
    std::size_t number_ = 0;
};

// The next blank-separated field of `line`, which it leaves behind the blank.
std::string_view field(std::string_view& line, const LineReader& reader) {
    const std::size_t end = line.find(' ');
    // A blank at the start means an empty field, so doubled blanks are refused: "a  b" gives "a",
    // and the next call fails on " b".
    if (end == 0 || line.empty()) {
        reader.fail("a field is missing");
    }
    const std::string_view text = line.substr(0, end);
    // The last field has no blank behind it and leaves the line empty.
    line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    return text;
}

std::uint64_t number(std::string_view text, std::uint64_t most, const LineReader& reader) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text must be used up to its last character and have one spelling: "0" passes, while "07",
    // "12x", "-1" and an empty field fail, as does a value too large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size() ||
        (text.size() > 1 && text[0] == '0') || value > most) {
        reader.fail("\"" + std::string(text) + "\" is not a number up to " + std::to_string(most));
    }
    return value;
}

bool isEntryPath(std::string_view path) {
    return path.size() > 1 && path[0] == '\\' && std::none_of(path.begin(), path.end(), [](char c) {
               // The cast matters where char is signed: bytes from 0x80 up would be negative there
               // and be refused as control characters.
               return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ';';
           });
}

ManifestFile parseFile(std::string_view line, LineReader& lines, std::size_t textBytes) {
    if (!line.starts_with("file ")) {
        lines.fail("expected a file line");
    }
    line.remove_prefix(5);
    ManifestFile file;
    file.size = number(field(line, lines), std::numeric_limits<std::int64_t>::max(), lines);
    file.md5 = field(line, lines);
    file.sha256 = field(line, lines);
    // Each chunk takes a line of at least 66 bytes: a count above that is a lie.
    const std::uint64_t count = number(field(line, lines), textBytes / 66, lines);
    // The rest of the line, so a path may contain blanks.
    file.path = line;
    if (!isHex(file.md5, 32, true)) {
        lines.fail("the MD5 is not 32 upper-case hexadecimal digits");
    }
    if (!isHex(file.sha256, 64, false)) {
        lines.fail("the SHA-256 is not 64 lower-case hexadecimal digits");
    }
    if (!isEntryPath(file.path)) {
        lines.fail("\"" + file.path + "\" is not an entry path");
    }
    // Each chunk holds at least one byte, so there are never more chunks than bytes, and only an
    // empty file has none.
    if ((count == 0) != (file.size == 0) || count > file.size) {
        lines.fail("a file of " + std::to_string(file.size) + " bytes cannot have " +
                   std::to_string(count) + " chunks");
    }
    file.chunks.reserve(count);
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string_view chunkLine = lines.next();
        ChunkRef chunk;
        chunk.sha256 = field(chunkLine, lines);
        // Reads all that is left of the line, so anything after the size makes the number invalid.
        // The limit is applied before the value is narrowed.
        chunk.size = static_cast<std::uint32_t>(number(chunkLine, kChunkMaxBytes, lines));
        if (!isHex(chunk.sha256, 64, false) || chunk.size == 0) {
            lines.fail("expected a chunk line: SHA-256 and size");
        }
        total += chunk.size;
        file.chunks.push_back(std::move(chunk));
    }
    if (total != file.size) {
        lines.fail("the chunks of " + file.path + " add up to " + std::to_string(total) +
                   " bytes, not " + std::to_string(file.size));
    }
    return file;
}

}  // namespace

// The pointer leads into `files`, so adding a file may make it invalid.
const ManifestFile* ChunkManifest::find(std::string_view path) const {
    const auto found = byPath_.find(std::string(path));
    return found == byPath_.end() ? nullptr : &files[found->second];
}

bool ChunkManifest::add(ManifestFile file) {
    // files.size() is the position the file gets from the push_back below. For a path already
    // there, emplace changes nothing.
    if (!byPath_.emplace(file.path, files.size()).second) {
        return false;
    }
    files.push_back(std::move(file));
    return true;
}

void ChunkManifest::reindex() {
    byPath_.clear();
    for (std::size_t i = 0; i < files.size(); ++i) {
        // If a path occurs twice, the first file keeps it, since emplace does not overwrite.
        byPath_.emplace(files[i].path, i);
    }
}

// Writes the fields as they are, without checking them. An empty manifest becomes the header line
// and "end 0".
std::string formatChunkManifest(const ChunkManifest& manifest) {
    std::string text(kHeader);
    text += '\n';
    for (const ManifestFile& file : manifest.files) {
        text += "file " + std::to_string(file.size) + ' ' + file.md5 + ' ' + file.sha256 + ' ' +
                std::to_string(file.chunks.size()) + ' ' + file.path + '\n';
        for (const ChunkRef& chunk : file.chunks) {
            text += chunk.sha256 + ' ' + std::to_string(chunk.size) + '\n';
        }
    }
    text += "end " + std::to_string(manifest.files.size()) + '\n';
    return text;
}

ChunkManifest parseChunkManifest(std::string_view text) {
    if (text.size() > kMaxChunkManifestBytes) {
        throw ManifestUnusable("chunk manifest larger than " +
                               std::to_string(kMaxChunkManifestBytes) + " bytes");
    }
    LineReader lines(text);
    if (lines.next() != kHeader) {
        lines.fail("not a chunk manifest");
    }
    ChunkManifest manifest;
    while (true) {
        const std::string_view line = lines.next();
        if (line.starts_with("end ")) {
            // After 3 files, "end 4" already fails inside number(), whose limit is 3, and "end 2"
            // fails the comparison.
            if (number(line.substr(4), manifest.files.size(), lines) != manifest.files.size()) {
                lines.fail("the manifest names " + std::to_string(manifest.files.size()) +
                           " files, its end line another count");
            }
            break;
        }
        ManifestFile file = parseFile(line, lines, text.size());
        // Copied first because the file is moved into add(), and the message needs the path even
        // when add() refuses it.
        const std::string path = file.path;
        if (!manifest.add(std::move(file))) {
            lines.fail(path + " is named twice");
        }
    }
    if (!lines.atEnd()) {
        lines.fail("text after the end line");
    }
    return manifest;
}

// The first two digits name the folder, which spreads the chunks over at most 256 of them.
// ChunkFetcher puts the store's address in front, which must end with "/".
std::string chunkStorePath(std::string_view sha256) {
    return std::string(sha256.substr(0, 2)) + "/" + std::string(sha256) + ".zst";
}

}  // namespace corvane
