/*
 * Keeps the first bytes of unfinished downloads as a pair of files per entry, named by a hash of
 * the case-folded entry path: the bytes are a hard link of the archive being written, the
 * description a small text. keep() writes the description and then makes the link; find() hands
 * the bytes back only while the description still fits the request, and otherwise removes the
 * pair. keepOnly() sweeps the folder against a list, and makeRoom() evicts by age. The folder is
 * the only record between calls, so each call looks at the disk afresh.
 */
#include "patch/KeptDownloads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/FileKit.h"
#include "platform/Log.h"
#include "support/CaseFold.h"
#include "support/md5.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBytesSuffix = ".part";
constexpr std::string_view kDescriptionSuffix = ".desc";
constexpr std::string_view kDescriptionHead = "kept download 1";
constexpr std::size_t kKeyDigits = 32;
// A description is a few lines; anything longer is no description of ours.
constexpr std::size_t kMostDescriptionBytes = 16 * 1024;

// The name of an entry's files: letter case does not tell entries apart, as on the file system
// the lists are made on.
std::string keyOf(const std::string& entryPath) {
    const std::u32string folded = caseFoldKey(entryPath);
    Md5State state;
    md5Reset(state);
    // The hash runs over the char32_t units as they lie in memory, so the key depends on the
    // machine's byte order and serves only as a local file name.
    md5Feed(state, folded.data(), folded.size() * sizeof(char32_t));
    std::string key = md5Text(md5Finish(state));
    // keyOfName() accepts only 0-9 and a-f, so a key with capitals would be swept by keepOnly() as
    // a stray.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// The key of a name of ours ("<32 hex digits>.part" or ".desc"), or none.
std::optional<std::string> keyOfName(const std::string& name) {
    for (const std::string_view suffix : {kBytesSuffix, kDescriptionSuffix}) {
        // The length is fixed first: 32 digits and a 5-character suffix make 37. A first non-hex
        // character at index 32 is then the suffix's dot, which proves that the 32 before it are
        // lower-case hex digits.
        if (name.size() == kKeyDigits + suffix.size() && name.ends_with(suffix) &&
            name.find_first_not_of("0123456789abcdef") == kKeyDigits) {
            return name.substr(0, kKeyDigits);
        }
    }
    return std::nullopt;
}

// A value may not break the description's lines.
bool fitsOnALine(const std::string& value) {
    return value.find_first_of("\r\n") == std::string::npos;
}

// If-Range takes a strong ETag or a date; a weak ETag never matches.
bool usableInIfRange(const std::string& validator) {
    return !validator.empty() && !validator.starts_with("W/") && fitsOnALine(validator);
}

struct Description {
    std::string path;
    std::string digest;
    std::string address;
    std::string validator;
    // The length of the whole body, not of the kept part. That one is read from the bytes file, so
    // the description need not be rewritten as bytes land.
    std::uint64_t total = 0;
};

// parsed() demands this head line and exactly these five names; a field added here alone would
// make find() drop each pair as unreadable.
std::string written(const Description& description) {
    return std::string(kDescriptionHead) + "\npath=" + description.path +
           "\ndigest=" + description.digest + "\naddress=" + description.address +
           "\nvalidator=" + description.validator + "\ntotal=" + std::to_string(description.total) +
           "\n";
}

// Every field once, nothing else.
std::optional<Description> parsed(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kDescriptionHead) {
        return std::nullopt;
    }
    std::map<std::string, std::string> fields;
    while (std::getline(lines, line)) {
        // The first "=" splits the line, so a value may hold more of them: "address=h/x?a=b" gives
        // the value "h/x?a=b". A repeated name makes emplace() fail and refuses the text.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos ||
            !fields.emplace(line.substr(0, equals), line.substr(equals + 1)).second) {
            return std::nullopt;
        }
    }
    const std::set<std::string> names{"path", "digest", "address", "validator", "total"};
    // Equal counts together with the presence of each expected name leave no place for an unknown
    // one.
    if (fields.size() != names.size() ||
        !std::all_of(names.begin(), names.end(), [&](const auto& n) { return fields.count(n); })) {
        return std::nullopt;
    }
    Description description{.path = fields["path"],
                            .digest = fields["digest"],
                            .address = fields["address"],
                            .validator = fields["validator"]};
    const std::string& total = fields["total"];
    const auto [end, error] =
        std::from_chars(total.data(), total.data() + total.size(), description.total);
    // from_chars() stops at the first character that is no digit, so "12x" yields 12 without an
    // error and only the end pointer gives it away. Empty and overflowing numbers come back as
    // errors.
    if (error != std::errc() || end != total.data() + total.size()) {
        return std::nullopt;
    }
    return description;
}

// A plain file of the folder, never followed through a link.
std::optional<struct stat> plainFile(const fs::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return status;
}

}  // namespace

// Nothing is touched on disk here; the folder is made by the first keep() that gets that far.
KeptDownloads::KeptDownloads(const fs::path& clientDir, std::uint64_t mostBytes)
    : folder_(clientDir / kKeptDownloadsFolderName), mostBytes_(mostBytes) {}

fs::path KeptDownloads::bytesOf(const std::string& entryPath) const {
    return folder_ / (keyOf(entryPath) + std::string(kBytesSuffix));
}

fs::path KeptDownloads::descriptionOf(const std::string& entryPath) const {
    return folder_ / (keyOf(entryPath) + std::string(kDescriptionSuffix));
}

std::optional<KeptDownloads::Kept> KeptDownloads::find(const QueuedFile& file,
                                                       const std::string& address,
                                                       const fs::path& archive) {
    const fs::path bytes = bytesOf(file.path);
    const fs::path descriptionFile = descriptionOf(file.path);
    std::error_code ignored;
    // symlink_status() also sees a dangling link, which then counts as present and gets dropped
    // below. An entry with neither file returns without a log line.
    const bool anyBytes = fs::exists(fs::symlink_status(bytes, ignored));
    if (!anyBytes && !fs::exists(fs::symlink_status(descriptionFile, ignored))) {
        return std::nullopt;
    }
    const std::optional<struct stat> held = plainFile(bytes);
    const std::optional<struct stat> describedBy = plainFile(descriptionFile);
    if (!held || !describedBy) {
        // drop() derives the description's name from that of the bytes, so it clears the pair
        // whichever half is there.
        drop(bytes, "its bytes or their description are missing or no plain file");
        return std::nullopt;
    }
    std::optional<Description> description;
    // The size is tested before the read, so an oversized file is not loaded; it ends up refused
    // like a text that does not parse.
    if (describedBy->st_size <= static_cast<off_t>(kMostDescriptionBytes)) {
        if (const std::optional<std::string> text = readFileIfAny(descriptionFile)) {
            description = parsed(*text);
        }
    }
    if (!description) {
        drop(bytes, "its description does not parse");
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(held->st_size);
    // A process that died while the body came leaves the archive as a second link; any other
    // link would let the next body write into a file that is not ours.
    const std::optional<struct stat> archiveHeld = plainFile(archive);
    // Device and inode together identify a file, so a link count of 2 passes only if the archive
    // is the other name; a count of 3 is refused in any case.
    const bool linkedOnlyHere = held->st_nlink == 1 || (held->st_nlink == 2 && archiveHeld &&
                                                        archiveHeld->st_dev == held->st_dev &&
                                                        archiveHeld->st_ino == held->st_ino);
    const char* refused = nullptr;
    // The file name is only a hash, so the full path is compared as well, folded as in keyOf(): a
    // change of letter case alone keeps the bytes.
    if (caseFoldKey(description->path) != caseFoldKey(file.path)) {
        refused = "its description names another entry";
    } else if (description->digest != file.digest) {
        refused = "the entry's MD5 changed";
    } else if (description->address != address) {
        refused = "it came from another address";
    } else if (!usableInIfRange(description->validator)) {
        refused = "its validator cannot be sent";
    } else if (size == 0 || size >= description->total) {
        // With a total of 100, sizes 1 to 99 can be resumed: 0 has nothing to continue, and 100 or
        // more leaves no rest to ask for.
        refused = "its size disagrees with its description";
    } else if (!linkedOnlyHere) {
        refused = "its bytes are linked elsewhere";
    }
    if (refused) {
        drop(bytes, refused);
        return std::nullopt;
    }
    return Kept{.bytes = bytes, .size = size, .validator = description->validator};
}

bool KeptDownloads::keep(const QueuedFile& file, const std::string& address,
                         const std::string& validator, std::uint64_t total,
                         const fs::path& archive) {
    // Comes before the checks, so a refusal also ends what was kept earlier. The link below needs
    // it too, as link() does not replace an existing name.
    forget(file.path);
    // A body over the bound is refused before makeRoom() runs, which would otherwise evict
    // everything and still not fit it.
    if (!usableInIfRange(validator) || total == 0 || total > mostBytes_ || !fitsOnALine(address)) {
        return false;
    }
    std::error_code error;
    const fs::file_status folder = fs::symlink_status(folder_, error);
    // A link to a directory is no directory here, so the link itself is removed and a real folder
    // takes its place.
    if (fs::exists(folder) && !fs::is_directory(folder)) {
        logError("kept downloads: " + folder_.string() + " is no folder; it goes");
        fs::remove(folder_, error);
    }
    // An existing directory is no error for create_directory(), and the call resets `error`, so
    // the test below sees only its own outcome.
    fs::create_directory(folder_, error);
    if (error) {
        logError("kept downloads: cannot make " + folder_.string() + ": " + error.message());
        return false;
    }
    // Room is made for the whole body, since the linked file will grow, and before the link
    // exists, so the new download cannot be chosen for eviction.
    makeRoom(total);
    const fs::path bytes = bytesOf(file.path);
    try {
        // Written before the link: a process that dies in between leaves a description without
        // bytes, which find() drops.
        replaceWholeFile(descriptionOf(file.path), written(Description{.path = file.path,
                                                                       .digest = file.digest,
                                                                       .address = address,
                                                                       .validator = validator,
                                                                       .total = total}));
    } catch (const FileError&) {
        logCaughtError("kept downloads: the description of " + file.path);
        return false;
    }
    // Both names now lead to the same file, so what is later written into the archive lands here
    // without a copy. The archive must already exist, on the same file system.
    if (::link(archive.c_str(), bytes.c_str()) != 0) {
        // A file system without links (a FAT drive) keeps nothing: the next attempt starts over.
        logError("kept downloads: cannot link " + archive.string() + ": " + std::strerror(errno));
        forget(file.path);
        return false;
    }
    return true;
}

void KeptDownloads::forget(const std::string& entryPath) {
    std::error_code ignored;
    fs::remove(bytesOf(entryPath), ignored);
    fs::remove(descriptionOf(entryPath), ignored);
}

void KeptDownloads::keepOnly(const std::vector<std::string>& listedPaths) {
    std::error_code error;
    const fs::file_status folder = fs::symlink_status(folder_, error);
    if (!fs::exists(folder)) {
        return;
    }
    if (!fs::is_directory(folder)) {
        logError("kept downloads: " + folder_.string() + " is no folder; it goes");
        fs::remove(folder_, error);
        return;
    }
    std::set<std::string> listed;
    for (const std::string& path : listedPaths) {
        listed.insert(keyOf(path));
    }
    // Collected first and removed after the walk, because it is unspecified whether a directory
    // iterator notices changes made while it runs.
    std::vector<fs::path> strays;
    for (auto item = fs::directory_iterator(folder_, error);
         !error && item != fs::directory_iterator(); item.increment(error)) {
        const std::optional<std::string> key = keyOfName(item->path().filename().string());
        if (!key || !plainFile(item->path())) {
            logError("kept downloads: " + item->path().string() + " is not ours; it goes");
            strays.push_back(item->path());
        } else if (!listed.contains(*key)) {
            strays.push_back(item->path());
        }
    }
    for (const fs::path& stray : strays) {
        // A stray may be a directory with contents, hence remove_all(); for a link it removes the
        // link and not what it points to.
        fs::remove_all(stray, error);
    }
    // Applies the bound to what stayed, which matters when it is lower than when the bytes were
    // kept.
    makeRoom(0);
}

void KeptDownloads::removeFolderIfEmpty() {
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(folder_, error)) && fs::is_empty(folder_, error) &&
        !error) {
        fs::remove(folder_, error);
    }
}

std::vector<KeptDownloads::Stored> KeptDownloads::stored() const {
    std::vector<Stored> found;
    std::error_code error;
    // A missing folder sets `error` at once, so the loop does not run and the result is empty.
    for (auto item = fs::directory_iterator(folder_, error);
         !error && item != fs::directory_iterator(); item.increment(error)) {
        const fs::path& path = item->path();
        std::error_code unreadable;
        if (path.extension().string() == kBytesSuffix && plainFile(path)) {
            found.push_back(Stored{.bytes = path,
                                   .size = fs::file_size(path, unreadable),
                                   .written = fs::last_write_time(path, unreadable)});
        }
    }
    // The write time moves with each byte that lands, so the first in the list is the download
    // that has stood still longest.
    std::sort(found.begin(), found.end(),
              [](const Stored& a, const Stored& b) { return a.written < b.written; });
    return found;
}

// With a bound of 100, kept sizes of 40 (older) and 30 and a room of 50, the sum is 120: the 40
// goes, and the remaining 80 fits.
void KeptDownloads::makeRoom(std::uint64_t room) {
    const std::vector<Stored> kept = stored();
    std::uint64_t total = room;
    for (const Stored& one : kept) {
        total += one.size;
    }
    for (const Stored& oldest : kept) {
        if (total <= mostBytes_) {
            return;
        }
        drop(oldest.bytes, "the kept downloads are over their bound");
        total -= oldest.size;
    }
}

void KeptDownloads::drop(const fs::path& bytes, const std::string& why) {
    logInfo("kept downloads: " + bytes.string() + " goes: " + why);
    std::error_code ignored;
    fs::remove(bytes, ignored);
    fs::path description = bytes;
    description.replace_extension(kDescriptionSuffix);
    fs::remove(description, ignored);
}

}  // namespace corvane
