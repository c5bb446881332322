/*
 * Converts the publisher's state to and from a line-based text file. publishStateText writes the
 * header, the critical records and then the file records; readPublishState accepts exactly that
 * layout and throws on any other line, so the two must be changed together.
 */
#include "publish/PublishState.h"

#include <fstream>
#include <sstream>

#include "publish/PublishError.h"

namespace corvane {

// One record a line, fields split by tabs, the entry path last so that it may hold anything
// but a line break:
//   corvane-publish state 1
//   C	\system\ravel.exe
//   F	<size>	<mtime ns>	<source MD5>	<archive size>	<archive MD5>	\data\realm.txt
namespace {

// Compared as a whole line. Changing this text makes existing state files unreadable, and planning
// then fails for their server folders.
constexpr const char* kHeader = "corvane-publish state 1";

// Splits at the first count - 1 tabs and leaves the rest whole: with count 3, "a", "b", "c", "d"
// joined by tabs give "a", "b" and "c<tab>d". Too few tabs give an empty result, which the caller
// sees as a wrong size.
std::vector<std::string> fieldsOf(const std::string& line, std::size_t count) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (fields.size() + 1 < count) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            return {};
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

PublishState readPublishState(const std::filesystem::path& file) {
    PublishState state;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // A file that exists but cannot be opened must not pass for a first publish, or the
        // remembered critical set would be lost.
        if (std::filesystem::exists(file)) {
            throw PublishError("cannot read " + file.string());
        }
        return state;
    }
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        throw PublishError("not a state file of this publisher: " + file.string());
    }
    for (int number = 2; std::getline(in, line); ++number) {
        const auto bad = [&] {
            return PublishError("damaged state file " + file.string() + ", line " +
                                std::to_string(number));
        };
        if (line.rfind("C\t", 0) == 0) {
            // Kept in file order, since that is the order of the critical entries in the patch
            // list.
            state.critical.push_back(line.substr(2));
        } else if (line.rfind("F\t", 0) == 0) {
            const std::vector<std::string> fields = fieldsOf(line.substr(2), 6);
            if (fields.size() != 6) {
                throw bad();
            }
            try {
                state.entries[fields[5]] =
                    PublishedEntry{std::stoull(fields[0]), std::stoll(fields[1]), fields[2],
                                   std::stoull(fields[3]), fields[4]};
            } catch (const std::logic_error&) {
                throw bad();
            }
        } else {
            throw bad();
        }
    }
    return state;
}

std::string publishStateText(const PublishState& state) {
    std::ostringstream out;
    out << kHeader << '\n';
    for (const std::string& entryPath : state.critical) {
        out << "C\t" << entryPath << '\n';
    }
    for (const auto& [entryPath, entry] : state.entries) {
        out << "F\t" << entry.sourceSize << '\t' << entry.sourceMtimeNs << '\t' << entry.sourceMd5
            << '\t' << entry.archiveSize << '\t' << entry.archiveMd5 << '\t' << entryPath << '\n';
    }
    return out.str();
}

}  // namespace corvane
