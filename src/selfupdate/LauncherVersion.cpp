/*
 * Finds the version text inside a 64-bit ELF image by walking its section headers to one named
 * note section and decoding the note there. Offsets and sizes come from the file itself, so the
 * helpers check them against the bytes before reading and give nothing when they do not fit. The
 * file variant reads the whole file and hands its bytes to the same search.
 */
#include "selfupdate/LauncherVersion.h"

#include <elf.h>
#include <fcntl.h>

#include <cstring>

#include "platform/FileKit.h"

namespace corvane {

namespace {

constexpr std::string_view kNoteSection = ".note.corvane.version";
// The length is given so that the closing zero stays part of the owner name, as the note's name
// size counts it: 7 letters and a zero make 8.
constexpr std::string_view kNoteOwner{"Corvane\0", 8};
constexpr std::uint32_t kNoteType = 1;

// A copy of the `T` at `offset`, when the bytes hold one there.
template <typename T>
std::optional<T> readAt(std::string_view bytes, std::uint64_t offset) {
    // The first test keeps the unsigned subtraction in the second from wrapping round.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return std::nullopt;
    }
    T value;
    // Copied rather than cast, since the offset need not suit the alignment of T.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The bytes of a section, when they lie inside the file.
std::optional<std::string_view> sectionBytes(std::string_view file, const Elf64_Shdr& section) {
    if (section.sh_offset > file.size() || file.size() - section.sh_offset < section.sh_size) {
        return std::nullopt;
    }
    return file.substr(section.sh_offset, section.sh_size);
}

std::optional<std::string> versionInNote(std::string_view note) {
    const auto header = readAt<Elf64_Nhdr>(note, 0);
    if (!header || header->n_namesz != kNoteOwner.size() || header->n_type != kNoteType) {
        return std::nullopt;
    }
    // The header takes 12 bytes and the owner 8, already a multiple of four, so the text starts at
    // 20 without padding.
    const std::size_t textAt = sizeof(Elf64_Nhdr) + kNoteOwner.size();
    if (note.substr(sizeof(Elf64_Nhdr), kNoteOwner.size()) != kNoteOwner || note.size() < textAt ||
        note.size() - textAt < header->n_descsz) {
        return std::nullopt;
    }
    return std::string(note.substr(textAt, header->n_descsz));
}

}  // namespace

std::optional<std::string> launcherBuiltVersion(std::string_view fileBytes) {
    const auto header = readAt<Elf64_Ehdr>(fileBytes, 0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shentsize != sizeof(Elf64_Shdr)) {
        return std::nullopt;
    }
    const auto sectionAt = [&](std::uint64_t index) {
        return readAt<Elf64_Shdr>(fileBytes, header->e_shoff + index * sizeof(Elf64_Shdr));
    };
    const auto names = sectionAt(header->e_shstrndx);
    const auto nameBytes = names ? sectionBytes(fileBytes, *names) : std::nullopt;
    if (!nameBytes) {
        return std::nullopt;
    }
    for (std::uint64_t index = 0; index < header->e_shnum; ++index) {
        const auto section = sectionAt(index);
        // A name offset past the table would make substr throw; such a section is skipped and the
        // search goes on.
        if (!section || section->sh_name >= nameBytes->size()) {
            continue;
        }
        const std::string_view name = nameBytes->substr(section->sh_name);
        if (name.substr(0, name.find('\0')) != kNoteSection) {
            continue;
        }
        const auto note = sectionBytes(fileBytes, *section);
        // The first section of that name decides: when its note is malformed, later sections are
        // not tried.
        return note ? versionInNote(*note) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> fileLauncherBuiltVersion(const std::filesystem::path& file) {
    try {
        const UniqueFd in = openFile(file, O_RDONLY);
        return launcherBuiltVersion(readAll(in.get(), file));
    } catch (const FileError&) {
        return std::nullopt;
    }
}

}  // namespace corvane
