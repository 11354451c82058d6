// Shared helpers of the picture-command tests: temporary folders, running the executable and
// ffmpeg, reading files whole.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace demo_test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
struct temp_dir {
    std::filesystem::path path;
    temp_dir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "velmadra2-demo-test-XXXXXX").string();
        if (mkdtemp(templ.data()))
            path = templ;
    }
    ~temp_dir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string &name) const { return (path / name).string(); }
};

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string shell_quoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct run_result {
    int code = -1;
    std::string out, err;
};

// Runs a shell command with standard output and standard error captured in files of `dir`.
inline run_result run(const std::string &command, const temp_dir &dir)
{
    const std::string out = dir / "run.stdout", err = dir / "run.stderr";
    const int status = std::system(("(" + command + ") >" + shell_quoted(out) + " 2>" + shell_quoted(err) + " </dev/null").c_str());
    run_result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out), r.err = read_file(err);
    std::filesystem::remove(out), std::filesystem::remove(err);
    return r;
}

inline std::string exe() { return shell_quoted(VELMADRA2_EXE); }

} // namespace demo_test
