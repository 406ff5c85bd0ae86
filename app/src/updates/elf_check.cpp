// The ELF check of a package: its header and program headers read as untrusted bytes, in
// the byte order the header gives, and compared with the running program's own header.
#include "app/src/updates/elf_check.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/common/text.h"

namespace pellan::updater {
namespace {

// Decides whether a package could start where the running program does, and words the reason when
// it could not. runs_here takes the cached first bytes of the running program from own_elf_header
// and hands them with the package to runs_like, which wraps both in ElfBytes. ElfBytes finds a
// field through the Layout of the file's class and assembles it in the file's byte order. The
// checks build on each other: the magic comes before any identification byte, the class and byte
// order before any header field, and the program headers last.
constexpr std::uint8_t elf_magic[SELFMAG] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};

struct Machine {
    std::uint16_t id;
    std::string_view name;
};

constexpr std::array<Machine, 12> machines{{
    {EM_X86_64, "x86-64"},
    {EM_386, "x86 (32-bit)"},
    {EM_AARCH64, "ARM64"},
    {EM_ARM, "ARM (32-bit)"},
    {EM_RISCV, "RISC-V"},
    {EM_PPC64, "POWER"},
    {EM_PPC, "PowerPC (32-bit)"},
    {EM_S390, "IBM Z"},
    {EM_LOONGARCH, "LoongArch"},
    {EM_MIPS, "MIPS"},
    {EM_SPARCV9, "SPARC"},
    {EM_IA_64, "Itanium"},
}};

// An id the table lacks still gives a readable text: 4660 becomes "machine 4660".
std::string machine_name(std::uint64_t id) {
    for (const auto& m : machines)
        if (m.id == id) return std::string(m.name);
    return "machine " + std::to_string(id);
}

// Puts the shared subject in front, so callers pass only what follows "the package", such as "is
// cut off in its header".
Unexpected<std::string> not_runnable(std::string what) { return unexpected("the package " + std::move(what)); }

// Where the fields this check reads lie, for each class of ELF file.
struct Field {
    // Counted from the start of the structure the field belongs to: the file header, or one
    // program header entry.
    std::size_t offset;
    std::size_t width;
};
struct Layout {
    std::size_t header_size;
    Field type, machine, program_headers, entry_size, entry_count;
    std::size_t program_header_size;
    Field segment_type, segment_offset, segment_size;
};

// Takes the offsets from the structures of elf.h, so one reading path serves both classes: e_phoff
// is 8 bytes at offset 32 in a 64-bit header and 4 bytes at offset 28 in a 32-bit one. The values
// are matched to Layout's members by position, so both lists must keep the same order.
template <typename Header, typename ProgramHeader>
constexpr Layout layout_of() {
    return {
        sizeof(Header),
        {offsetof(Header, e_type), sizeof(Header::e_type)},
        {offsetof(Header, e_machine), sizeof(Header::e_machine)},
        {offsetof(Header, e_phoff), sizeof(Header::e_phoff)},
        {offsetof(Header, e_phentsize), sizeof(Header::e_phentsize)},
        {offsetof(Header, e_phnum), sizeof(Header::e_phnum)},
        sizeof(ProgramHeader),
        {offsetof(ProgramHeader, p_type), sizeof(ProgramHeader::p_type)},
        {offsetof(ProgramHeader, p_offset), sizeof(ProgramHeader::p_offset)},
        {offsetof(ProgramHeader, p_filesz), sizeof(ProgramHeader::p_filesz)},
    };
}

constexpr Layout elf32 = layout_of<Elf32_Ehdr, Elf32_Phdr>();
constexpr Layout elf64 = layout_of<Elf64_Ehdr, Elf64_Phdr>();

// An ELF file's fields in the byte order its header gives; none past its end.
class ElfBytes {
public:
    // Keeps only a view; the bytes must outlive this object.
    explicit ElfBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Also proves that all EI_NIDENT identification bytes are present, which ident relies on
    // because it checks no bounds.
    bool is_elf() const { return bytes_.size() >= EI_NIDENT && std::memcmp(bytes_.data(), elf_magic, SELFMAG) == 0; }
    std::uint8_t ident(std::size_t index) const { return bytes_[index]; }
    bool is_64() const { return ident(EI_CLASS) == ELFCLASS64; }
    // Everything but ELFCLASS64 gets the 32-bit layout, so runs_like turns away a package of an
    // unknown class before it reads fields through this.
    const Layout& layout() const { return is_64() ? elf64 : elf32; }

    std::optional<std::uint64_t> read(std::uint64_t at, Field field) const {
        // Comparing `at` first keeps the subtraction from wrapping, and no sum includes `at`,
        // which may come from the file and be huge.
        if (at > bytes_.size() || field.offset + field.width > bytes_.size() - at) return std::nullopt;
        const bool big = ident(EI_DATA) == ELFDATA2MSB;
        std::uint64_t value = 0;
        // Builds the value from its most significant byte down. The little-endian bytes 3E 00 are
        // taken last to first, giving 0x003E, or 62.
        for (std::size_t i = 0; i < field.width; ++i)
            value = (value << 8) | bytes_[at + field.offset + (big ? i : field.width - 1 - i)];
        return value;
    }
    std::optional<std::uint64_t> header(Field Layout::*field) const { return read(0, layout().*field); }

    std::size_t size() const { return bytes_.size(); }
    // Unchecked: the caller must have shown that `at` lies inside the file.
    std::uint8_t byte(std::uint64_t at) const { return bytes_[at]; }

private:
    std::span<const std::uint8_t> bytes_;
};

const char* bits(const ElfBytes& file) { return file.is_64() ? "64-bit" : "32-bit"; }
const char* byte_order(const ElfBytes& file) {
    return file.ident(EI_DATA) == ELFDATA2MSB ? "big-endian" : "little-endian";
}

// Whether the program headers name an interpreter: a program the system's loader starts
// does, a shared library, an object file or a static program does not.
Expected<bool> names_interpreter(const ElfBytes& file) {
    const Layout& layout = file.layout();
    const auto table = file.header(&Layout::program_headers);
    const auto entry_size = file.header(&Layout::entry_size);
    const auto count = file.header(&Layout::entry_count);
    if (!table || !entry_size || !count) return not_runnable("is cut off in its header");
    // Without entries there is no table to place, so its offset and entry size are not looked at.
    if (*count == 0) return false;
    // PN_XNUM says the real count is stored elsewhere, and such a file is refused. The offset is
    // compared before it is subtracted, and the product of two 16-bit values cannot overflow 64
    // bits. Entries larger than the known structure are accepted, since the loop steps by the
    // file's own entry size.
    if (*count == PN_XNUM || *entry_size < layout.program_header_size || *table > file.size() ||
        *count * *entry_size > file.size() - *table)
        return not_runnable("is damaged: its program headers lie outside it");
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::uint64_t at = *table + i * *entry_size;
        if (file.read(at, layout.segment_type) != PT_INTERP) continue;
        const auto offset = file.read(at, layout.segment_offset);
        const auto length = file.read(at, layout.segment_size);
        // The shortest path is one character and its closing zero, hence 2. With offset 500 and
        // length 28, the byte at 527 must exist and be zero.
        if (!offset || !length || *length < 2 || *offset > file.size() || *length > file.size() - *offset ||
            file.byte(*offset + *length - 1) != 0)
            return not_runnable("is damaged: its program interpreter lies outside it");
        return true;
    }
    return false;
}

}  // namespace

Expected<void> runs_like(std::span<const std::uint8_t> package, std::span<const std::uint8_t> own) {
    const ElfBytes ours(own);
    // Only the header up to the machine field is needed here, so `own` may be just the first bytes
    // of a file.
    if (!ours.is_elf() || !ours.header(&Layout::machine))
        return unexpected("this program's own file is not an ELF program");
    const ElfBytes file(package);
    if (!file.is_elf() || file.ident(EI_VERSION) != EV_CURRENT ||
        (file.ident(EI_OSABI) != ELFOSABI_SYSV && file.ident(EI_OSABI) != ELFOSABI_GNU) ||
        (file.ident(EI_CLASS) != ELFCLASS32 && file.ident(EI_CLASS) != ELFCLASS64) ||
        (file.ident(EI_DATA) != ELFDATA2LSB && file.ident(EI_DATA) != ELFDATA2MSB))
        return not_runnable("is not a Linux program");
    // Class and byte order are compared before the machine, so a mismatch in either gets its own
    // message.
    if (file.ident(EI_CLASS) != ours.ident(EI_CLASS))
        return not_runnable(std::string("is a ") + bits(file) + " program, not a " + bits(ours) +
                            " one like this Pellan");
    if (file.ident(EI_DATA) != ours.ident(EI_DATA))
        return not_runnable(std::string("is a ") + byte_order(file) + " program, not a " + byte_order(ours) +
                            " one like this Pellan");
    // Past this point the whole header is present, so the optionals dereferenced below hold
    // values.
    if (file.size() < file.layout().header_size) return not_runnable("is cut off in its header");

    const std::uint64_t machine = *file.header(&Layout::machine);
    const std::uint64_t own_machine = *ours.header(&Layout::machine);
    if (machine != own_machine)
        return not_runnable("is a program for " + machine_name(machine) + ", not for " + machine_name(own_machine) +
                            " like this Pellan");
    // ET_DYN marks shared libraries and position-independent executables alike, so the type alone
    // cannot settle it and the interpreter decides.
    const std::uint64_t type = *file.header(&Layout::type);
    if (type == ET_REL) return not_runnable("is an object file, not a program");
    if (type == ET_CORE) return not_runnable("is a core dump, not a program");
    if (type != ET_EXEC && type != ET_DYN) return not_runnable("is not a program");

    auto interpreter = names_interpreter(file);
    if (!interpreter) return unexpected(std::move(interpreter.error()));
    if (!*interpreter) {
        if (type == ET_DYN) return not_runnable("is a shared library, not a program");
        return not_runnable("is a statically linked program, not one the system's loader starts like this Pellan");
    }
    return {};
}

Expected<std::span<const std::uint8_t>> own_elf_header() {
    // Sized for the 64-bit header, which also covers the shorter 32-bit one.
    struct Own {
        std::array<std::uint8_t, sizeof(Elf64_Ehdr)> bytes{};
        std::size_t size = 0;
        int error = 0;
    };
    // Initialised once, even with several threads calling. The returned span points into it and so
    // stays valid, and a failure is kept as well: later calls report it without trying again.
    static const Own own = [] {
        Own read;
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            read.error = errno;
            return read;
        }
        // A read may return fewer bytes than asked or be interrupted, so it repeats until the
        // buffer is full or the file ends. A shorter file just leaves a smaller size for runs_like
        // to judge.
        while (read.size < read.bytes.size()) {
            const ssize_t n = ::read(fd, read.bytes.data() + read.size, read.bytes.size() - read.size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) read.error = errno;
            if (n <= 0) break;
            read.size += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return read;
    }();
    if (own.error != 0) return unexpected("this program's own file can't be read: " + os_error_text(own.error));
    return std::span<const std::uint8_t>(own.bytes.data(), own.size);
}

Expected<void> runs_here(std::span<const std::uint8_t> package) {
    auto own = own_elf_header();
    if (!own) return unexpected(std::move(own.error()));
    return runs_like(package, *own);
}

}  // namespace pellan::updater
