// Crafted ELF files for the update tests.
#include "app/src/updates/test/elf_fixture.h"

#include <cstring>
#include <stdexcept>

#include "app/src/updates/elf_check.h"

namespace pellan::updater::testing {
namespace {

// Builds small ELF files in memory for tests, shaped by an ElfShape. running_program_shape reads
// class, byte order and machine from the test program's own header, and the other shape functions
// change one of these so that the file no longer matches it. elf_file lays out header, one program
// header, this name and the tail through Writer. The text functions give the message that belongs
// to each mismatch, and must stay word for word what the check reports.
constexpr std::string_view interpreter_name = "/lib/ld-pellan-test.so.1";

// Collects the file's bytes, each number in the byte order chosen at construction, whatever the
// order of the machine running the test.
class Writer {
public:
    explicit Writer(bool big) : big_(big) {}
    void put(std::uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            // For 0x1234 in two bytes, big-endian shifts by 8 and then 0, giving 12 34;
            // little-endian shifts by 0 and then 8, giving 34 12.
            const std::size_t shift = 8 * (big_ ? width - 1 - i : i);
            bytes_ += static_cast<char>((value >> shift) & 0xff);
        }
    }
    void put_bytes(std::string_view bytes) { bytes_ += bytes; }
    std::string take() { return std::move(bytes_); }

private:
    bool big_;
    std::string bytes_;
};

}  // namespace

ElfShape running_program_shape() {
    auto own = own_elf_header();
    // The machine field is bytes 18 and 19, so 20 bytes are the least that can be read here.
    if (!own || own->size() < 20) throw std::runtime_error("the test program's own ELF header can't be read");
    const auto& bytes = *own;
    const bool big = bytes[EI_DATA] == ELFDATA2MSB;
    const auto machine = static_cast<std::uint16_t>(big ? (bytes[18] << 8) | bytes[19] : (bytes[19] << 8) | bytes[18]);
    return {bytes[EI_CLASS], bytes[EI_DATA], machine};
}

ElfShape another_machine() {
    ElfShape shape = running_program_shape();
    // Any machine but ARM64 gets ARM64, so the result always differs from the running program's.
    shape.machine = shape.machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
    return shape;
}

std::string another_machine_text() {
    const bool on_arm = running_program_shape().machine == EM_AARCH64;
    return std::string("the package is a program for ") + (on_arm ? "x86-64, not for ARM64" : "ARM64, not for x86-64") +
           " like this Pellan";
}

ElfShape other_word_size() {
    ElfShape shape = running_program_shape();
    // Only the class changes; the machine stays, so the word size is the sole mismatch.
    shape.elf_class = shape.elf_class == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
    return shape;
}

std::string other_word_size_text() {
    const bool wide = running_program_shape().elf_class == ELFCLASS64;
    return std::string("the package is a ") + (wide ? "32-bit program, not a 64-bit" : "64-bit program, not a 32-bit") +
           " one like this Pellan";
}

std::string elf_file(const ElfShape& shape, std::string_view tail) {
    const bool wide = shape.elf_class == ELFCLASS64;
    const std::size_t word = wide ? 8 : 4;
    const std::size_t header_size = wide ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    const std::size_t entry_size = wide ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
    // The name follows both headers: at 64 + 56 = 120 in a 64-bit file, at 52 + 32 = 84 in a
    // 32-bit one.
    const std::size_t name_at = header_size + entry_size;
    // The segment's size counts the closing NUL written after the name.
    const std::size_t name_size = interpreter_name.size() + 1;

    Writer out(shape.byte_order == ELFDATA2MSB);
    const char ident[EI_NIDENT] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3, static_cast<char>(shape.elf_class),
                                   static_cast<char>(shape.byte_order), EV_CURRENT, ELFOSABI_SYSV};
    out.put_bytes(std::string_view(ident, EI_NIDENT));
    out.put(shape.type, 2);
    out.put(shape.machine, 2);
    out.put(EV_CURRENT, 4);
    out.put(0x1000, word);         // entry
    out.put(header_size, word);    // program headers right after the header
    out.put(0, word);              // no section headers
    out.put(0, 4);                 // flags
    out.put(header_size, 2);
    out.put(entry_size, 2);
    out.put(1, 2);                 // one program header
    out.put(0, 2);                 // section header size, count and names
    out.put(0, 2);
    out.put(0, 2);
    // The name's bytes are written either way; only the segment type says whether they name an
    // interpreter.
    const std::uint32_t segment = shape.interpreter ? PT_INTERP : PT_LOAD;
    // The two classes order the fields differently: the flags come second in a 64-bit program
    // header, but next to last in a 32-bit one.
    if (wide) {
        out.put(segment, 4);
        out.put(PF_R, 4);
        out.put(name_at, 8);       // offset
        out.put(name_at, 8);       // virtual and physical address
        out.put(name_at, 8);
        out.put(name_size, 8);     // size in the file and in memory
        out.put(name_size, 8);
        out.put(1, 8);             // alignment
    } else {
        out.put(segment, 4);
        out.put(name_at, 4);
        out.put(name_at, 4);
        out.put(name_at, 4);
        out.put(name_size, 4);
        out.put(name_size, 4);
        out.put(PF_R, 4);
        out.put(1, 4);
    }
    out.put_bytes(interpreter_name);
    // The length is given because a view made from the literal alone would stop at the NUL and be
    // empty.
    out.put_bytes(std::string_view("\0", 1));
    // The tail lies past the segment and no header field counts it, so it can be of any length.
    out.put_bytes(tail);
    return out.take();
}

std::string runnable_package(std::string_view tail) { return elf_file(running_program_shape(), tail); }

}  // namespace pellan::updater::testing
