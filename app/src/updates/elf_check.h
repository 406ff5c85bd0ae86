// Whether a package is a program this computer runs: an ELF file of the running program's
// own class, byte order and machine, an executable or position-independent executable that
// names a program interpreter (a shared library names none).
#pragma once

#include <cstdint>
#include <span>

#include "app/src/common/expected.h"

namespace pellan::updater {

// Whether `package` runs where a program with the ELF header `own` runs. The error says
// what the package is instead, as in "the package is a shared library, not a program".
Expected<void> runs_like(std::span<const std::uint8_t> package, std::span<const std::uint8_t> own);

// The first bytes of the running program's own file (/proc/self/exe), read once.
Expected<std::span<const std::uint8_t>> own_elf_header();

// `runs_like` against the running program.
Expected<void> runs_here(std::span<const std::uint8_t> package);

}  // namespace pellan::updater
