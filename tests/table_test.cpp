// The table the host reads: every field it takes, the labels' bytes in the host's code page.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "frame/line_buffers.h"
#include "frame/frame_proc.h"
#include "plugin/filter_table.h"
#include "plugin/parameter_block.h"
#include "plugin/version.h"

// Encodes UTF-8 text in code page 932 with the C library's converter, independently of the table.
static std::string to_cp932(const std::string &utf8)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "the C library lacks CP932";
    std::string in = utf8, out(64, '\0');
    char *src = in.data(), *dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    EXPECT_NE(iconv(cd, &src, &src_left, &dst, &dst_left), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}

TEST(FilterTable, LabelsAreShiftJisBytes)
{
    const FILTER_DLL *t = GetFilterTable();
    const char *tracks[] = {"強度0", "強度1", "NOISE", "位相"};
    const char *checks[] = {"MMX", "UV", "411"};
    ASSERT_EQ(t->track_n, 4);
    ASSERT_EQ(t->check_n, 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::string(t->track_name[i]), to_cp932(tracks[i])) << "slider " << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(t->check_name[i]), to_cp932(checks[i])) << "check box " << i;
    // Spelled out once, so a wrong converter cannot hide a wrong label.
    EXPECT_EQ(std::string(t->track_name[0]), "\x8b\xad\x93\x78\x30");
    EXPECT_EQ(std::string(t->track_name[3]), "\x88\xca\x91\x8a");
}

TEST(FilterTable, FieldsTheHostReads)
{
    const FILTER_DLL *t = GetFilterTable();
    EXPECT_EQ(t->flag, 0x00040000);
    EXPECT_EQ(t->x, 0);
    EXPECT_EQ(t->y, 0);
    EXPECT_STREQ(t->name, "Velmadra2");
    const int32_t mins[] = {-256, -256, 0, -180}, maxs[] = {256, 256, 128, 180};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t->track_default[i], 0);
        EXPECT_EQ(t->track_s[i], mins[i]);
        EXPECT_EQ(t->track_e[i], maxs[i]);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t->check_default[i], 1);
    EXPECT_EQ(t->func_proc, &proc_frame);
    EXPECT_EQ(t->func_exit, &exit_filter);
    EXPECT_EQ(t->func_init, nullptr);
    EXPECT_EQ(t->func_update, nullptr);
    EXPECT_EQ(t->func_WndProc, nullptr);
    EXPECT_EQ(t->track, nullptr);
    EXPECT_EQ(t->check, nullptr);
    EXPECT_EQ(t->ex_data_ptr, nullptr);
    EXPECT_EQ(t->ex_data_size, 0);
    EXPECT_EQ(t->dll_path, nullptr);
    EXPECT_EQ(t->reserve[0], 0);
    EXPECT_EQ(t->reserve[1], 0);
    // The flag promises an information string: plain ASCII with the version.
    ASSERT_NE(t->information, nullptr);
    EXPECT_NE(std::string(t->information).find("Velmadra2"), std::string::npos);
    EXPECT_NE(std::string(t->information).find(VELMADRA2_VERSION), std::string::npos);
    for (const char *c = t->information; *c; ++c)
        EXPECT_LT(static_cast<unsigned char>(*c), 0x80);
    // The build's version (project VERSION): three whole numbers, as --version and the packages carry it.
    const std::string version = VELMADRA2_VERSION;
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
}

TEST(FilterTable, SameTableOnEveryCall) { EXPECT_EQ(GetFilterTable(), GetFilterTable()); }

TEST(FilterTable, ExitBeforeAnyFrameAndTwice)
{
    // With no buffers (as before the first frame) it has nothing to release, and says so with 1.
    exit_filter(nullptr);
    ASSERT_EQ(line_a, nullptr);
    EXPECT_EQ(exit_filter(nullptr), 1);
    EXPECT_EQ(exit_filter(nullptr), 1);
    EXPECT_EQ(line_a, nullptr);
    EXPECT_EQ(line_b, nullptr);
}
