/*
 * Builds a small ELF file as one string, part by part in file order: an empty header, the body,
 * the optional version note, the section names, then the section header table. Each offset is the
 * string's size when its part begins. The ELF header needs the table's offset, so it is written
 * over its zeroed space once that is known.
 */
#include "testkit/LauncherImage.h"

#include <elf.h>

#include <cstring>

namespace corvane::testkit {

namespace {

template <typename T>
void append(std::string& bytes, const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

void padTo4(std::string& bytes) {
    // Rounds up to a multiple of 4: 13 bytes become 16, 16 stay 16.
    bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
}

}  // namespace

std::string launcherImage(std::optional<std::string_view> version, std::string_view body) {
    std::string image(sizeof(Elf64_Ehdr), '\0');
    image += body;
    padTo4(image);

    const std::size_t noteAt = image.size();
    if (version) {
        // The sizes leave out padding: 8 counts the owner name with its zero byte.
        append(image, Elf64_Nhdr{8, static_cast<Elf64_Word>(version->size()), 1});
        image.append("Corvane\0", 8);
        image += *version;
        padTo4(image);
    }
    const std::size_t noteBytes = image.size() - noteAt;

    // The explicit length keeps the zero bytes; the names start at offsets 1 and 23, as sh_name
    // says below.
    const std::string names = std::string("\0.note.corvane.version\0.shstrtab\0", 33);
    const std::size_t namesAt = image.size();
    image += names;
    padTo4(image);
    image.resize((image.size() + 7) / 8 * 8, '\0');

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shoff = image.size();
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    header.e_shstrndx = 2;
    std::memcpy(image.data(), &header, sizeof header);

    append(image, Elf64_Shdr{});
    Elf64_Shdr note{};
    note.sh_name = 1;
    note.sh_type = SHT_NOTE;
    note.sh_flags = SHF_ALLOC;
    note.sh_offset = noteAt;
    note.sh_size = noteBytes;
    note.sh_addralign = 4;
    append(image, note);
    Elf64_Shdr strings{};
    strings.sh_name = 23;
    strings.sh_type = SHT_STRTAB;
    strings.sh_offset = namesAt;
    strings.sh_size = names.size();
    strings.sh_addralign = 1;
    append(image, strings);
    return image;
}

}  // namespace corvane::testkit
