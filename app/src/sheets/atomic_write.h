// The one atomic writer and the one optional reader of the backend. Every file the backend writes (a sheet, settings.json, state.json) goes through
// `write_atomically`; settings.json and state.json are read with `read_optional_text`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "app/src/common/expected.h"

namespace pellan {

// The longest file name the file systems we write to accept, in bytes.
inline constexpr std::size_t max_file_name_bytes = 255;

// The failure of writing over a file that lacks its owner's write permission.
inline constexpr std::string_view read_only_file_text = "the file is read-only";

// Writes `bytes` to a temporary file beside `target`, flushes it to the storage device and
// renames it over `target`, so a reader sees the old or the new whole file. On failure the
// target keeps its old content and no temporary file is left. A target that lacks its
// owner's write permission is not replaced ("the file is read-only"); one that is replaced
// keeps its permission bits, and its owner and group where the program may set them. Any
// other error is an operating-system error text, "the path has no parent directory" or
// "the path has no file name". The parent directory is created with its missing ancestors.
Expected<void> write_atomically(const std::filesystem::path& target, std::string_view bytes);

// As `write_atomically`, but never replaces anything: when a file of any kind already has
// the target's name, nothing is written and the answer is false.
Expected<bool> create_atomically(const std::filesystem::path& target, std::string_view bytes);

// Renames `from` to `to` (each relative to its directory descriptor, or AT_FDCWD) without
// ever replacing an existing `to`. Some file systems (network and FUSE mounts) refuse
// RENAME_NOREPLACE with EINVAL; there a hard link to the new name stands in, followed by
// removing the old name. Answers 0, or the errno value (EEXIST when `to` exists).
int rename_without_replacing(int from_dir, const char* from, int to_dir, const char* to);

// The stand-in on its own: link `to` to `from`, then unlink `from`; undone when the unlink
// fails. Answers 0 or the errno value.
int rename_by_linking(int from_dir, const char* from, int to_dir, const char* to);

// What `open_regular_file` answers for a name that is not a regular file.
inline constexpr int not_a_regular_file_error = -1;

// Opens `name` (relative to `dir_fd`, or AT_FDCWD) for reading when it is a regular file,
// in a way that never blocks: the first look keeps a FIFO or a device from ever being
// opened, the open itself cannot block, and the look at the open file closes the gap
// between the two. With `follow_links` false a symbolic link is refused as well. The
// descriptor (the caller closes it), or the errno value, `not_a_regular_file_error` for
// anything but a regular file.
Expected<int, int> open_regular_file(int dir_fd, const char* name, bool follow_links, struct stat& info);

// The whole file as UTF-8 text; none when the file does not exist; the error text for any
// other failure: "not a regular file" for a folder, FIFO, socket or device (links are
// followed), "stream did not contain valid UTF-8" for content that is not UTF-8.
Expected<std::optional<std::string>> read_optional_text(const std::filesystem::path& path);

// The temporary file name for a target named `name_text` (already text, U+FFFD for what
// could not be represented): "." + name + "." + pid + "-" + counter + ".tmp". When that
// would be longer than `max_file_name_bytes`, the name part is cut at a UTF-8 boundary so
// that it fits: every name that can be a target can be written.
std::string temporary_file_name(std::string_view name_text, pid_t pid, std::uint64_t counter);

// The value the next `write_atomically` call of this process will use (0 at start).
std::uint64_t next_atomic_write_counter();

#ifdef PELLAN_FAULT_SEAMS
// The test build's seam: the next atomic writes meet a failing fsync, or a write of the
// temporary file that transfers no byte, until set back to `none`.
enum class AtomicWriteFault : std::uint8_t { none, fsync_fails, write_transfers_nothing };
void inject_atomic_write_fault(AtomicWriteFault fault);
#endif

}  // namespace pellan
