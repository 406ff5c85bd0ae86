// Runs the minisign binary found at configure time, argv by argv (no shell quoting).
#include "app/src/updates/test/minisign_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Drives the external minisign program through files in a scratch folder. An operation writes its
// inputs there, starts the program, waits for its exit code and, where a result file comes out,
// reads it back as a string. One counter numbers the files of generating, signing and verifying
// alike, so calls on one object do not overwrite each other's files. The folder lives as long as
// the object.
extern char** environ;

namespace pellan::updater::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

MinisignTool::MinisignTool() {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string; afterwards
    // it holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "pellan-minisign-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

MinisignTool::~MinisignTool() {
    // With an error_code, remove_all reports a failed deletion instead of throwing, which in a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::filesystem::path MinisignTool::write(const std::string& name, const std::string& contents) {
    auto path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the contents are flushed before
    // minisign opens the file.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

int MinisignTool::run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null. The pointers borrow from argv's
    // strings, which outlive the call.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reads from standard input meet end of file at once. Standard error is left alone, so
    // minisign's complaints still reach the test log.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, PELLAN_MINISIGN, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("could not start minisign");
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A process ended by a signal has no exit code; -1 keeps it distinct from success for callers
    // that compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignTool::Keys MinisignTool::generate() {
    auto n = std::to_string(counter_++);
    auto pub = dir_ / ("key" + n + ".pub");
    auto sec = dir_ / ("key" + n + ".key");
    if (run({"minisign", "-G", "-W", "-f", "-p", pub.string(), "-s", sec.string()}) != 0) {
        throw std::runtime_error("minisign -G failed");
    }
    return {read_file(pub), read_file(sec)};
}

std::string MinisignTool::sign(const Keys& keys, const std::string& data, const std::string& trusted_comment,
                               bool legacy) {
    auto n = std::to_string(counter_++);
    auto sec = write("sign" + n + ".key", keys.secret_key_file);
    auto file = write("package" + n, data);
    auto sig = dir_ / ("package" + n + ".minisig");
    std::vector<std::string> argv{"minisign",    "-S", "-s",         sec.string(), "-m",
                                  file.string(), "-x", sig.string(), "-t",         trusted_comment};
    if (legacy) argv.push_back("-l");
    if (run(argv) != 0) throw std::runtime_error("minisign -S failed");
    return read_file(sig);
}

bool MinisignTool::verify(const std::string& public_key_file, const std::string& data,
                          const std::string& signature_file) {
    auto n = std::to_string(counter_++);
    auto pub = write("verify" + n + ".pub", public_key_file);
    auto file = write("verify" + n, data);
    auto sig = write("verify" + n + ".minisig", signature_file);
    // A rejected signature gives false, as does any other nonzero result; a program that cannot be
    // started throws instead.
    return run({"minisign", "-V", "-q", "-p", pub.string(), "-m", file.string(), "-x", sig.string()}) == 0;
}

}  // namespace pellan::updater::testing
