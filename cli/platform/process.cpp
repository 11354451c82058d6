/*
 * Supplies arguments, converted label text and a processor count on a system whose standard
 * streams need no preparation.
 */
#include "cli/platform/process.h"

#include <algorithm>
#include <iconv.h>
#include <sched.h>
#include <thread>

namespace platform {

void prepare_standard_streams() {}

std::vector<std::string> arguments_in_utf8(int argc, char **argv) { return {argv, argv + argc}; }

std::string utf8_from_cp932(const char *text)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text;
    // A half-width katakana grows from one byte to three: two of them get 2 * 3 + 4 = 10 bytes,
    // use 6, and the resize drops the 4 left in `room`.
    std::string in(text), out(in.size() * 3 + 4, '\0');
    char *src = in.data(), *dst = out.data();
    size_t left = in.size(), room = out.size();
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return text;
    out.resize(out.size() - room);
    return out;
}

int usable_processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace platform
