/*
 * Works out the average rate since `start` and redraws one terminal line in place, which clear()
 * later erases; `start` must be set before the first update.
 */
#include "cli/stream/progress_line.h"

#include <algorithm>
#include <cstdio>

void progress_line::update(int64_t done, bool force)
{
    if (!on)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last < std::chrono::milliseconds(250))
        return;
    last = now;
    const double secs = std::chrono::duration<double>(now - start).count();
    const double fps = secs > 0 ? static_cast<double>(done) / secs : 0.0;
    char text[160];
    if (total > 0 && fps > 0) {
        // 100 of 300 frames after 10 s make 10 fps and 20 s left; a count past the total gives 0,
        // not a negative time.
        const double left = static_cast<double>(std::max<int64_t>(0, total - done)) / fps;
        std::snprintf(text, sizeof text, "\rvelmadra2: frame %lld of %lld, %.1f fps, %.0f s left   ",
                      static_cast<long long>(done), static_cast<long long>(total), fps, left);
    } else {
        std::snprintf(text, sizeof text, "\rvelmadra2: frame %lld, %.1f fps   ", static_cast<long long>(done), fps);
    }
    *err << text << std::flush;
    drawn = true;
}

void progress_line::clear()
{
    if (on && drawn)
        *err << "\r\033[K" << std::flush;
    drawn = false;
}
