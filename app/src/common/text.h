// Small text helpers of the backend: UTF-8 checks and lossy conversion, Unicode white
// space, paths as text, operating-system error texts and the "pellan: " lines on
// standard error.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace pellan {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence (each maximal ill-formed subpart) replaced by
// U+FFFD; valid UTF-8 comes back unchanged.
std::string lossy_utf8(std::string_view bytes);

// The longest prefix of the UTF-8 text `text` that is at most `max_bytes` long and ends
// at a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Unicode White_Space.
bool is_unicode_white_space(char32_t c);

// `text` without leading and trailing Unicode white space (ill-formed bytes are kept).
std::string_view trim_white_space(std::string_view text);

// ASCII letters compared without regard to case; every other byte exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

// A path as text for messages and for JSON: its bytes, with anything that is not valid
// UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The operating system's text for an errno value, such as
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// Writes all of `bytes` to `fd`, again after a signal, and gives up at the first failure.
// It makes no call but write(2), so a process forked from a threaded one may use it.
void write_whole(int fd, std::string_view bytes) noexcept;

// Writes "pellan: " + `message` + "\n" to standard error in one write, so lines from
// several threads never interleave.
void print_error_line(std::string_view message);

}  // namespace pellan
