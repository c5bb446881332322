/*
 * Walks a client folder and lists its regular files under the path form a patch list uses.
 * scanClientTree checks the root, and scanFolder descends from it, filling one shared ClientTree.
 * Things that cannot be published are noted in `skipped`, while an unlistable name, an unreadable
 * file or an unreadable folder stops the scan with PublishError.
 */
#include "publish/ClientTree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "publish/PublishError.h"

namespace corvane {

namespace {

// A patch list line is "path;digest" ended by CR LF, and its folders are backslashes: a name
// holding any of these would be cut wrongly by every launcher.
void checkListable(const std::filesystem::path& relative) {
    for (const auto& component : relative) {
        const std::string name = component.string();
        // The explicit length 5 keeps the final NUL in the set; without it the string would end
        // before that character.
        if (name.find_first_of(std::string(";\r\n\\\0", 5)) != std::string::npos) {
            throw PublishError("a patch list line cannot carry the name " + relative.string() +
                               " (it holds ';', '\\' or a line break)");
        }
    }
}

}  // namespace

// "data/a.txt" becomes "\data\a.txt", "\data\a.txt" stays as it is, and an empty path becomes a
// single "\".
std::string entryPathOf(const std::string& path) {
    std::string entry = path;
    std::replace(entry.begin(), entry.end(), '/', '\\');
    if (entry.empty() || entry.front() != '\\') {
        entry.insert(entry.begin(), '\\');
    }
    return entry;
}

namespace {

void scanFolder(const std::filesystem::path& clientDir, const std::filesystem::path& folder,
                ClientTree& tree) {
    std::error_code error;
    std::filesystem::directory_iterator items(folder, error);
    // Both the opening and each step report through `error`, which ends the loop; the test after
    // the loop tells a failure from the normal end.
    for (; !error && items != std::filesystem::directory_iterator(); items.increment(error)) {
        const std::filesystem::path& path = items->path();
        const std::filesystem::path relative = path.lexically_relative(clientDir);
        struct stat status {};
        // stat follows links, so a link to a regular file is listed like a file, with the size and
        // time of its target.
        if (::stat(path.c_str(), &status) != 0) {
            tree.skipped.push_back(relative.string() + " (a broken link)");
        } else if (S_ISDIR(status.st_mode)) {
            // Linked folders are not entered, since a link to a parent folder would make the
            // recursion endless.
            if (!items->is_symlink()) {
                scanFolder(clientDir, path, tree);
            } else {
                tree.skipped.push_back(relative.string() + " (a link to a folder)");
            }
        } else if (!S_ISREG(status.st_mode)) {
            tree.skipped.push_back(relative.string() + " (not a regular file)");
        } else {
            // Every component of the path is checked here, so a folder's name matters only once a
            // regular file is found below it.
            checkListable(relative);
            if (::access(path.c_str(), R_OK) != 0) {
                throw PublishError("cannot read " + path.string());
            }
            // The time becomes one count of nanoseconds: 2 s and 5 ns give 2000000005.
            // compressFile builds its time the same way, so the two can be compared.
            tree.files[entryPathOf(relative.generic_string())] =
                SourceFile{relative, static_cast<std::uint64_t>(status.st_size),
                           static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                               status.st_mtim.tv_nsec};
        }
    }
    if (error) {
        throw PublishError("cannot read the folder " + folder.string() + ": " + error.message());
    }
}

}  // namespace

ClientTree scanClientTree(const std::filesystem::path& clientDir) {
    if (!std::filesystem::is_directory(clientDir)) {
        throw PublishError("not a folder: " + clientDir.string());
    }
    ClientTree tree;
    scanFolder(clientDir, clientDir, tree);
    return tree;
}

}  // namespace corvane
