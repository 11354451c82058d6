// Shared by the estimator's tests: a scratch folder and Y4M files built byte by byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tools/tune_bench/tune_clips.h"

// A folder for one test, removed at the end.
struct scratch_dir {
    std::filesystem::path path;
    scratch_dir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "velmadra2-tune-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~scratch_dir() { std::filesystem::remove_all(path); }
    std::string file(const std::string &name) const { return (path / name).string(); }
};

inline void write_bytes(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline clip_recipe bench_recipe(const std::string &name)
{
    for (const auto &list : {bench_clips(), chain_bench_clips()})
        for (const clip_recipe &s : list)
            if (s.name == name)
                return s;
    ADD_FAILURE() << "no bench clip " << name;
    return {};
}
