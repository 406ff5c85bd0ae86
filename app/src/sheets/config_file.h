// settings.json and state.json as files: read without ever blocking or crashing, whatever
// a sync conflict, a half-written copy or an editor left there, and replaced without losing
// a file the program could not take in as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/src/common/expected.h"
#include "app/src/common/json_text.h"

namespace pellan {

enum class ConfigFileState : std::uint8_t {
    missing,     // no file of that name
    unreadable,  // not a regular file, a read failure, or not UTF-8
    not_json,    // the text does not parse
    read,
};

struct ConfigFile {
    ConfigFileState state = ConfigFileState::missing;
    std::string error;  // why it is unreadable or not JSON
    JsonFile json;      // when read: the value, with members nesting too deep left out

    // Whether the program could not take in all of it: replacing it would lose bytes.
    bool damaged() const;
};

// The file at `path`, read with `read_optional_text` and parsed with `parse_json_file`.
ConfigFile read_config_file(const std::filesystem::path& path);

// How many copies of damaged files of one name are kept beside it, the newest.
inline constexpr std::size_t kept_damaged_copies = 3;

// Writes `text` over the file at `path` with `write_atomically`, after a byte-order mark
// when `byte_order_mark`. With `keep_damaged`, the file there is first renamed beside it
// as "{name}.damaged-{local time as 2026-12-16T14-05-00}" ("-2", "-3"… after it when that
// name is taken), the standard-error line "pellan: kept the damaged {path} as {kept}"
// says where, and only the newest `kept_damaged_copies` such copies stay; when the rename
// fails nothing is written, and when the write fails the file is put back.
Expected<void> replace_config_file(const std::filesystem::path& path, std::string_view text, bool byte_order_mark,
                                   bool keep_damaged);

}  // namespace pellan
