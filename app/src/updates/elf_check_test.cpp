// The package's ELF check against the running program's own header: programs of its kind
// pass, every other kind of file is named for what it is, and damaged headers are read
// only within the package.
#include "app/src/updates/elf_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/src/updates/test/elf_fixture.h"

namespace pellan::updater {
namespace {

using testing::another_machine;
using testing::elf_file;
using testing::ElfShape;
using testing::other_word_size;
using testing::running_program_shape;

// Feeds runs_here and runs_like packages that elf_file builds from an ElfShape, starting from the
// running program's own shape so that the tests fit whichever machine runs them. Most cases change
// one property or byte, or cut the file short, and compare the whole error text, which shows which
// check answered. The spans made here only borrow their string, so the string must live until the
// call under test returns.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Works on its own copy, so `ours` stays usable for the next case. The interpreter stays in by
// default, so object files, core dumps and unknown types are refused for their type alone.
ElfShape with(ElfShape shape, std::uint16_t type, bool interpreter = true) {
    shape.type = type;
    shape.interpreter = interpreter;
    return shape;
}

ElfShape other_byte_order() {
    ElfShape shape = running_program_shape();
    shape.byte_order = shape.byte_order == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
    return shape;
}

// Takes the file by value and leaves the caller's string whole; `at` must lie inside it.
std::string with_byte(std::string file, std::size_t at, char value) {
    file[at] = value;
    return file;
}

TEST(ElfCheck, ProgramsOfTheRunningProgramsKindPass) {
    // Reads the whole file and not just its header, because the program headers and the
    // interpreter's path must lie inside the package too.
    std::ifstream in("/proc/self/exe", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string itself((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ElfShape ours = running_program_shape();
    struct Case {
        const char* name;
        std::string package;
    };
    const Case cases[] = {
        {"this test program itself", itself},
        {"a position-independent executable", elf_file(ours, "and its code")},
        {"an executable at a fixed address", elf_file(with(ours, ET_EXEC))},
        {"a GNU/Linux program", with_byte(elf_file(ours), EI_OSABI, ELFOSABI_GNU)},
    };
    for (const auto& c : cases) {
        auto runs = runs_here(bytes_of(c.package));
        EXPECT_TRUE(runs) << c.name << ": " << (runs ? "" : runs.error());
    }
}

TEST(ElfCheck, EveryOtherFileIsNamedForWhatItIs) {
    const ElfShape ours = running_program_shape();
    const std::string whole = elf_file(ours);
    // The cuts below are measured from here. With a 64-byte header, 63 bytes fail as cut off,
    // while 67 keep the header but lose the program headers.
    const std::size_t header = ours.elf_class == ELFCLASS64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    const std::string bits = ours.elf_class == ELFCLASS64 ? "64-bit" : "32-bit";
    // The message names the package's order first: on a little-endian machine it says "big-endian
    // program, not a little-endian one".
    const bool big = ours.byte_order == ELFDATA2MSB;
    struct Case {
        const char* name;
        std::string package;
        std::string error;
    };
    // The empty package and the bare magic are shorter than the identification bytes, so they stop
    // at the first check. The magic is split into two literals because E is a hex digit and would
    // otherwise join the escape. The last two cases rely on the fixture ending with the
    // interpreter's path, whose final byte is its closing zero.
    const Case cases[] = {
        {"another machine", elf_file(another_machine()), testing::another_machine_text()},
        {"the other word size", elf_file(other_word_size()), testing::other_word_size_text()},
        {"the other byte order", elf_file(other_byte_order()),
         std::string("the package is a ") + (big ? "little" : "big") + "-endian program, not a " +
             (big ? "big" : "little") + "-endian one like this Pellan"},
        {"a shared library", elf_file(with(ours, ET_DYN, false)), "the package is a shared library, not a program"},
        {"a static program", elf_file(with(ours, ET_EXEC, false)),
         "the package is a statically linked program, not one the system's loader starts like this Pellan"},
        {"an object file", elf_file(with(ours, ET_REL)), "the package is an object file, not a program"},
        {"a core dump", elf_file(with(ours, ET_CORE)), "the package is a core dump, not a program"},
        {"an unknown type", elf_file(with(ours, 0x77)), "the package is not a program"},
        {"an archive", "PK\x03\x04 an archive", "the package is not a Linux program"},
        {"nothing", "", "the package is not a Linux program"},
        {"the magic alone", "\x7f" "ELF", "the package is not a Linux program"},
        {"a FreeBSD program", with_byte(whole, EI_OSABI, ELFOSABI_FREEBSD), "the package is not a Linux program"},
        {"an unknown ELF version", with_byte(whole, EI_VERSION, 2), "the package is not a Linux program"},
        {"an unknown class", with_byte(whole, EI_CLASS, 7), "the package is not a Linux program"},
        {"a header cut off", whole.substr(0, header - 1), "the package is cut off in its header"},
        {"program headers cut off", whole.substr(0, header + 3),
         "the package is damaged: its program headers lie outside it"},
        {"an interpreter cut off", whole.substr(0, whole.size() - 4),
         "the package is damaged: its program interpreter lies outside it"},
        {"an interpreter without its end", with_byte(whole, whole.size() - 1, 'x'),
         "the package is damaged: its program interpreter lies outside it"},
    };
    for (const auto& c : cases) {
        auto runs = runs_here(bytes_of(c.package));
        // Stops here on an unexpected pass, as the next line needs an error to read.
        ASSERT_FALSE(runs) << c.name;
        EXPECT_EQ(runs.error(), c.error) << c.name;
    }
}

TEST(ElfCheck, ProgramHeadersOutsideThePackageAreNeverRead) {
    const ElfShape ours = running_program_shape();
    std::string file = elf_file(ours);
    // The table's offset and its entries' count at their largest.
    const bool wide = ours.elf_class == ELFCLASS64;
    // The two classes place these fields differently: e_phoff at 32 or 28, e_phnum at 56 or 44.
    const std::size_t offset_at = wide ? offsetof(Elf64_Ehdr, e_phoff) : offsetof(Elf32_Ehdr, e_phoff);
    const std::size_t count_at = wide ? offsetof(Elf64_Ehdr, e_phnum) : offsetof(Elf32_Ehdr, e_phnum);
    std::string far = file;
    // Bytes that are all alike read the same in either byte order, so the test need not know it.
    for (std::size_t i = 0; i < (wide ? 8 : 4); ++i) far[offset_at + i] = '\xff';
    std::string many = file;
    // Gives 0xFEFE, or 65278, in either byte order. It stays below PN_XNUM so that the size of the
    // table is what gets refused: at 56 bytes an entry it would need 3,655,568 bytes.
    many[count_at] = many[count_at + 1] = '\xfe';
    for (const auto& package : {far, many}) {
        auto runs = runs_here(bytes_of(package));
        ASSERT_FALSE(runs);
        EXPECT_EQ(runs.error(), "the package is damaged: its program headers lie outside it");
    }
}

TEST(ElfCheck, TheRunningProgramsHeaderIsItsOwn) {
    auto own = own_elf_header();
    ASSERT_TRUE(own) << own.error();
    // Shows that the few bytes own_elf_header keeps are enough for a full comparison.
    EXPECT_TRUE(runs_like(bytes_of(elf_file(running_program_shape())), *own));
    // The package is a good one, so the error can only come from the check of the running
    // program's side, which is made first.
    EXPECT_EQ(runs_like(bytes_of(elf_file(running_program_shape())), bytes_of("not a program")).error(),
              "this program's own file is not an ELF program");
}

}  // namespace
}  // namespace pellan::updater
