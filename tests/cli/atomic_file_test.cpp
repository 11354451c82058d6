// The atomic writer that every file of the command goes through: a finished file replaces the
// earlier one whole; a failure leaves the earlier file as it was and no temporary file beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "cli/platform/atomic_file.h"

namespace fs = std::filesystem;

namespace {

struct scratch_folder {
    fs::path path;
    scratch_folder()
    {
        char name[] = "/tmp/velmadra2-atomic-XXXXXX";
        path = mkdtemp(name);
    }
    ~scratch_folder() { fs::remove_all(path); }
    std::string file(const std::string &name) const { return (path / name).string(); }
    std::set<std::string> names() const
    {
        std::set<std::string> n;
        for (const auto &e : fs::directory_iterator(path))
            n.insert(e.path().filename().string());
        return n;
    }
};

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_plain(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

enum class before { nothing, file, folder };

struct atomic_case {
    const char *name;
    before there;           // what stands at the target before the write
    const char *target;     // relative to the scratch folder
    const char *error_part; // "" for success, else a piece of the message
};

class atomic_write : public ::testing::TestWithParam<atomic_case> {};

TEST_P(atomic_write, replaces_whole_or_leaves_the_earlier_file)
{
    const atomic_case &c = GetParam();
    scratch_folder dir;
    const std::string target = dir.file(c.target);
    if (c.there == before::file) {
        write_plain(target, "earlier");
        chmod(target.c_str(), 0640);
    } else if (c.there == before::folder) {
        fs::create_directory(target);
    }
    const std::set<std::string> names_before = dir.names();
    const std::string bytes(100000, 'n');

    const std::string error = platform::write_file_atomically(target, bytes);

    if (*c.error_part == '\0') {
        EXPECT_EQ(error, "");
        EXPECT_EQ(read_file(target), bytes);
        if (c.there == before::file) {
            struct stat st {};
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's mode is kept";
        }
        EXPECT_EQ(dir.names(), std::set<std::string>{c.target}) << "no temporary file is left";
    } else {
        EXPECT_EQ(error.rfind(target + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        EXPECT_EQ(dir.names(), names_before) << "nothing new is left beside the target";
        if (c.there == before::folder) {
            EXPECT_TRUE(fs::is_directory(target));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, atomic_write,
    ::testing::Values(atomic_case{"new_file", before::nothing, "out.bin", ""},
                      atomic_case{"replaces_a_file", before::file, "out.bin", ""},
                      atomic_case{"missing_folder", before::nothing, "no-such-folder/out.bin",
                                  "cannot create: No such file or directory"},
                      atomic_case{"target_is_a_folder", before::folder, "out.bin", "cannot rename into place: "}),
    [](const auto &tc) { return std::string(tc.param.name); });

// A file dropped before its commit (a failure on the way) is removed, and the earlier file stays.
TEST(atomic_file, dropped_before_the_commit_leaves_the_earlier_file)
{
    scratch_folder dir;
    const std::string target = dir.file("out.bin");
    write_plain(target, "earlier");
    {
        platform::atomic_file file;
        ASSERT_EQ(file.create(target), 0);
        EXPECT_EQ(platform::folder_of(file.temporary_name()), dir.path.string());
        ASSERT_EQ(file.write("new", 3), 0);
        EXPECT_EQ(dir.names().size(), 2u);
        ASSERT_EQ(file.sync_and_close(), 0);
    }
    EXPECT_EQ(read_file(target), "earlier");
    EXPECT_EQ(dir.names(), std::set<std::string>{"out.bin"});
}

// Two writers of one target at once get temporary names of their own.
TEST(atomic_file, temporary_names_are_unique)
{
    scratch_folder dir;
    platform::atomic_file a, b;
    ASSERT_EQ(a.create(dir.file("out.bin")), 0);
    ASSERT_EQ(b.create(dir.file("out.bin")), 0);
    EXPECT_NE(a.temporary_name(), b.temporary_name());
}

} // namespace
