// A small host for the plug-in's code in a real Windows loader: loads the 64-bit test build of the
// plug-in with LoadLibraryW, reads its table through GetFilterTable and runs each frame of a case
// file through the table's func_proc, as the host does. Case and output files are those of
// tests/emuhost/reference_frames (the native build's answers), so the two compare byte for byte.
//
//   dll_host DLL CASES OUT
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

#include "plugin/host_records.h"
#include "tests/call_proc_frame.h"

namespace {

std::vector<uint8_t> read_file(const char *path)
{
    std::vector<uint8_t> bytes;
    if (std::FILE *f = std::fopen(path, "rb")) {
        uint8_t buffer[1 << 16];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

int32_t i32_at(const std::vector<uint8_t> &b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return static_cast<int32_t>(v);
}

void put_i32(std::vector<uint8_t> &out, int32_t v)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    out.insert(out.end(), p, p + 4);
}

int fail(const std::string &message)
{
    std::fprintf(stderr, "dll_host: %s\n", message.c_str());
    return 1;
}

// Runs every case of `in` through the table's frame procedure into `out`. False when `in` is cut off.
bool run_cases(FILTER_DLL &table, const std::vector<uint8_t> &in, std::vector<uint8_t> &out)
{
    const int32_t count = i32_at(in, 4);
    put_i32(out, count);
    size_t at = 8;
    for (int32_t c = 0; c < count; ++c) {
        if (at + 40 > in.size())
            return false;
        const int32_t w = i32_at(in, at), h = i32_at(in, at + 4), max_w = i32_at(in, at + 8);
        int32_t track[4], check[3];
        for (int k = 0; k < 4; ++k)
            track[k] = i32_at(in, at + 12 + 4 * k);
        for (int k = 0; k < 3; ++k)
            check[k] = i32_at(in, at + 28 + 4 * k);
        at += 40;
        const size_t bytes = static_cast<size_t>(h) * static_cast<size_t>(max_w) * sizeof(PIXEL_YC);
        if (at + bytes > in.size())
            return false;
        std::vector<PIXEL_YC> frame(bytes / sizeof(PIXEL_YC) + 1);
        std::memcpy(frame.data(), in.data() + at, bytes);
        at += bytes;
        put_i32(out, call_filter_proc(table.func_proc, frame.data(), w, h, max_w, track, check));
        const auto *p = reinterpret_cast<const uint8_t *>(frame.data());
        out.insert(out.end(), p, p + bytes);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return fail("usage: dll_host DLL CASES OUT");
    HMODULE dll = LoadLibraryA(argv[1]);
    if (!dll)
        return fail(std::string(argv[1]) + ": LoadLibrary failed, error " + std::to_string(GetLastError()));
    using get_table_fn = FILTER_DLL *(*)();
    auto get_table = reinterpret_cast<get_table_fn>(reinterpret_cast<void *>(GetProcAddress(dll, "GetFilterTable")));
    if (!get_table)
        return fail(std::string(argv[1]) + ": no GetFilterTable export");
    FILTER_DLL *table = get_table();
    if (!table || !table->func_proc)
        return fail("GetFilterTable gave no frame procedure");
    const std::vector<uint8_t> in = read_file(argv[2]);
    if (in.size() < 8 || std::memcmp(in.data(), "V2RC", 4) != 0)
        return fail(std::string(argv[2]) + ": not a case file");
    std::vector<uint8_t> out = {'V', '2', 'R', 'O'};
    if (!run_cases(*table, in, out))
        return fail(std::string(argv[2]) + ": truncated case file");
    if (table->func_exit)
        table->func_exit(nullptr);
    std::FILE *o = std::fopen(argv[3], "wb");
    if (!o || std::fwrite(out.data(), 1, out.size(), o) != out.size() || std::fclose(o) != 0)
        return fail(std::string(argv[3]) + ": cannot write");
    FreeLibrary(dll);
    return 0;
}
