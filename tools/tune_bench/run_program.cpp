/*
 * Runs a child process to its end with its streams redirected to files, and turns its fate into a
 * message that is empty on success. The child's standard error goes to a file beside the output,
 * whose last lines are quoted on failure; that file is removed here, while the output file is left
 * to the caller.
 */
#include "tools/tune_bench/run_program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The last few lines of what a program wrote on its standard error.
std::string tail_of(const std::string &path)
{
    std::string text;
    read_whole_file(path, text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    size_t from = text.size();
    // Steps back over at most three line starts; searching from one before the last newline found
    // avoids finding it again. "a\nb\nc\nd" yields "b\nc\nd".
    for (int lines = 0; lines < 3 && from > 0; ++lines) {
        const size_t nl = text.rfind('\n', from - 1);
        from = nl == std::string::npos ? 0 : nl;
    }
    return text.substr(from == 0 ? 0 : from + 1);
}

} // namespace

bool read_whole_file(const std::string &path, std::string &bytes)
{
    // Opening at the end makes the first position the file's size. An empty file counts as read, a
    // short read as a failure.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    bytes.resize(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<size_t>(in.gcount()) == bytes.size();
}

uint64_t fnv1a(const std::string &bytes)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    // The cast keeps bytes above 127 from being sign-extended into the upper bits; the product
    // wraps modulo 2^64.
    for (const char c : bytes)
        h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ULL;
    return h;
}

std::string scratch_path(const std::string &tag)
{
    // The process number keeps benches running side by side apart; the same tag gives the same
    // path again within one process.
    return (std::filesystem::temp_directory_path() /
            ("velmadra2-tune-bench-" + std::to_string(getpid()) + "-" + tag))
        .string();
}

std::string run_program(const std::vector<std::string> &argv, const std::string &output_path, const std::string &package)
{
    const std::string err_path = output_path + ".stderr";
    // These pointers borrow from `argv`, which must stay unchanged until the spawn; the null
    // pointer ends the list.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // The error comes back as the return value, not through errno.
    const int spawned = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) {
        std::remove(err_path.c_str());
        if (spawned == ENOENT)
            return argv[0] + " is not installed: the bench needs it (Debian package " + package + ")";
        return "cannot run " + argv[0] + ": " + std::strerror(spawned);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then simply taken up again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string said = tail_of(err_path);
    std::remove(err_path.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return "";
    std::string e = argv[0] + " failed (" +
                    (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                       : "signal " + std::to_string(WTERMSIG(status))) +
                    ")";
    return said.empty() ? e : e + ": " + said;
}
