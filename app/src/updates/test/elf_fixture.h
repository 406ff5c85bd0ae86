// Test packages that are ELF files: a crafted header of any class, byte order, machine and
// type, with or without a program interpreter; by default shaped as the running program.
#pragma once

#include <elf.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pellan::updater::testing {

struct ElfShape {
    std::uint8_t elf_class;   // ELFCLASS32 or ELFCLASS64
    std::uint8_t byte_order;  // ELFDATA2LSB or ELFDATA2MSB
    std::uint16_t machine;    // EM_X86_64, EM_AARCH64, …
    std::uint16_t type = ET_DYN;
    bool interpreter = true;  // a PT_INTERP program header, else only a PT_LOAD one
};

// The running program's class, byte order and machine, as a position-independent executable.
ElfShape running_program_shape();

// The running program's shape for another machine (ARM64, or x86-64 on ARM64), and the
// check's text for it.
ElfShape another_machine();
std::string another_machine_text();

// The running program's shape as a 32-bit file (64-bit on a 32-bit program), and the
// check's text for it.
ElfShape other_word_size();
std::string other_word_size_text();

// An ELF header, one program header and the interpreter's name, followed by `tail`.
std::string elf_file(const ElfShape& shape, std::string_view tail = "");

// A package this computer runs, as the running program: `elf_file` of its shape and `tail`.
std::string runnable_package(std::string_view tail);

}  // namespace pellan::updater::testing
