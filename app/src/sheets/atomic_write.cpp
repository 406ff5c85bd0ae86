#include "app/src/sheets/atomic_write.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/src/common/text.h"

namespace pellan {

namespace {

std::atomic<std::uint64_t> atomic_write_counter{0};

Unexpected<std::string> os_failure(int error_number) { return unexpected(os_error_text(error_number)); }

// Closes `fd` on every path.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int f) : fd(f) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int close() {
        if (fd < 0) return 0;
        const int result = ::close(fd);
        fd = -1;
        return result;
    }
};

int open_retrying(int dir_fd, const char* name, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::openat(dir_fd, name, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

#ifdef PELLAN_FAULT_SEAMS
std::atomic<AtomicWriteFault> injected_fault{AtomicWriteFault::none};

ssize_t write_some(int fd, const char* bytes, std::size_t size) {
    if (injected_fault.load() == AtomicWriteFault::write_transfers_nothing) return 0;
    return ::write(fd, bytes, size);
}

int flush_to_disk(int fd) {
    if (injected_fault.load() == AtomicWriteFault::fsync_fails) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}
#else
ssize_t write_some(int fd, const char* bytes, std::size_t size) { return ::write(fd, bytes, size); }
int flush_to_disk(int fd) { return ::fsync(fd); }
#endif

// What `write_all` returns when a write transferred zero bytes.
constexpr int write_zero = -1;

Unexpected<std::string> failure(int error_number) {
    if (error_number == write_zero) return unexpected("failed to write the whole buffer");
    return os_failure(error_number);
}

// All bytes, repeating interrupted writes; a write of zero bytes is a failure.
int write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write_some(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return write_zero;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The owner and group where the program may set them (root may; anyone may pick a group
// of their own), then the permission bits, since a change of owner clears set-id bits.
// A file system that keeps neither refuses quietly: the write goes ahead.
void keep_owner_and_mode(int fd, const struct stat& existing) {
    struct stat made {};
    if (::fstat(fd, &made) == 0 && (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid)) {
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
        }
    }
    (void)::fchmod(fd, existing.st_mode & 0777);
}

}  // namespace

std::string temporary_file_name(std::string_view name_text, pid_t pid, std::uint64_t counter) {
    const std::string suffix = "." + std::to_string(pid) + "-" + std::to_string(counter) + ".tmp";
    const std::size_t budget = max_file_name_bytes - 1 - suffix.size();
    std::string name = ".";
    name += utf8_prefix(name_text, budget);
    name += suffix;
    return name;
}

std::uint64_t next_atomic_write_counter() { return atomic_write_counter.load(); }

#ifdef PELLAN_FAULT_SEAMS
void inject_atomic_write_fault(AtomicWriteFault fault) { injected_fault.store(fault); }
#endif

namespace {

// Writes through a temporary file, then renames it to the target: replacing an existing
// target, or (with `replace` false) never, answering false when the target exists.
Expected<bool> write_through_temporary(const std::filesystem::path& target, std::string_view bytes, bool replace) {
    namespace fs = std::filesystem;
    // A trailing separator names the same file ("a/b/" is "a/b"); the root
    // and the empty path have no parent; "." and ".." are no file names.
    std::string path_bytes = target.native();
    while (path_bytes.size() > 1 && path_bytes.back() == '/') path_bytes.pop_back();
    const fs::path path(path_bytes);
    if (path_bytes.empty() || path_bytes == "/") return unexpected("the path has no parent directory");
    const fs::path file_name = path.filename();
    if (file_name.empty() || file_name == "." || file_name == "..")
        return unexpected("the path has no file name");
    const fs::path parent = path.parent_path();  // empty: the current directory
    const std::string name_text = lossy_utf8(file_name.native());

    // A sheets folder removed from outside comes back with the first save into it.
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return unexpected(os_error_text(ec.value()));
    }

    // The parent is opened once and the temporary file and the rename are made relative to
    // it, so the temporary path is never longer than the parent's path plus one file name.
    const std::string parent_bytes = parent.empty() ? std::string(".") : parent.native();
    FileDescriptor dir(open_retrying(AT_FDCWD, parent_bytes.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return os_failure(errno);

    // The file being replaced: the user's read-only mark is kept, as on the platforms that
    // refuse to replace such a file, and its permissions and owner carry over. The mode
    // bits are looked at, not the access check, which lets root replace anything.
    struct stat existing {};
    const bool replacing = replace && ::fstatat(dir.fd, file_name.c_str(), &existing, 0) == 0 &&
                           S_ISREG(existing.st_mode);
    if (replacing && (existing.st_mode & S_IWUSR) == 0) return unexpected(std::string(read_only_file_text));

    // Unique within the process by the counter, and across processes by the pid.
    const std::uint64_t counter = atomic_write_counter.fetch_add(1);
    const std::string temp = temporary_file_name(name_text, ::getpid(), counter);

    // Never through a link planted under the temporary name. A file that replaces another
    // starts private and gets that file's mode before any byte is in it.
    FileDescriptor file(open_retrying(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                                      replacing ? 0600 : 0666));
    if (file.fd < 0) {
        const int error_number = errno;
        ::unlinkat(dir.fd, temp.c_str(), 0);
        return os_failure(error_number);
    }
    if (replacing) keep_owner_and_mode(file.fd, existing);

    // On disk before the rename, so a crash leaves the old text or the new one, never a torn file.
    int error_number = write_all(file.fd, bytes);
    if (error_number == 0 && flush_to_disk(file.fd) != 0) error_number = errno;
    if (error_number == 0 && file.close() != 0 && errno != EINTR) error_number = errno;
    if (error_number != 0) {
        file.close();
        ::unlinkat(dir.fd, temp.c_str(), 0);
        return failure(error_number);
    }

    error_number = replace ? (::renameat(dir.fd, temp.c_str(), dir.fd, file_name.c_str()) == 0 ? 0 : errno)
                           : rename_without_replacing(dir.fd, temp.c_str(), dir.fd, file_name.c_str());
    if (error_number != 0) {
        ::unlinkat(dir.fd, temp.c_str(), 0);
        if (!replace && error_number == EEXIST) return false;
        return os_failure(error_number);
    }

    // The rename itself durable; the write has succeeded whatever this answers.
    FileDescriptor flush(open_retrying(AT_FDCWD, parent_bytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (flush.fd >= 0) (void)::fsync(flush.fd);
    return true;
}

}  // namespace

Expected<void> write_atomically(const std::filesystem::path& target, std::string_view bytes) {
    auto written = write_through_temporary(target, bytes, true);
    if (!written) return unexpected(std::move(written).error());
    return {};
}

Expected<bool> create_atomically(const std::filesystem::path& target, std::string_view bytes) {
    return write_through_temporary(target, bytes, false);
}

int rename_by_linking(int from_dir, const char* from, int to_dir, const char* to) {
    // A hard link never replaces: it fails with EEXIST when the new name exists.
    if (::linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
    if (::unlinkat(from_dir, from, 0) != 0) {
        const int error_number = errno;
        ::unlinkat(to_dir, to, 0);
        return error_number;
    }
    return 0;
}

int rename_without_replacing(int from_dir, const char* from, int to_dir, const char* to) {
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
    // Network and FUSE mounts may refuse the flag; fall back to what cannot replace
    // either, never to a plain rename.
    if (errno != EINVAL) return errno;
    return rename_by_linking(from_dir, from, to_dir, to);
}


Expected<int, int> open_regular_file(int dir_fd, const char* name, bool follow_links, struct stat& info) {
    const int look = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(dir_fd, name, &info, look) != 0) return Unexpected<int>{errno};
    if (!S_ISREG(info.st_mode)) return Unexpected<int>{not_a_regular_file_error};
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
    FileDescriptor file(open_retrying(dir_fd, name, flags));
    if (file.fd < 0) return Unexpected<int>{!follow_links && errno == ELOOP ? not_a_regular_file_error : errno};
    if (::fstat(file.fd, &info) != 0) return Unexpected<int>{errno};
    if (!S_ISREG(info.st_mode)) return Unexpected<int>{not_a_regular_file_error};
    return std::exchange(file.fd, -1);
}

Expected<std::optional<std::string>> read_optional_text(const std::filesystem::path& path) {
    struct stat info {};
    auto opened = open_regular_file(AT_FDCWD, path.c_str(), true, info);
    if (!opened) {
        if (opened.error() == ENOENT) return std::optional<std::string>{};
        if (opened.error() == not_a_regular_file_error) return unexpected("not a regular file");
        return os_failure(opened.error());
    }
    FileDescriptor file(*opened);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (!is_valid_utf8(text)) return unexpected("stream did not contain valid UTF-8");
    return std::optional<std::string>{std::move(text)};
}

}  // namespace pellan
