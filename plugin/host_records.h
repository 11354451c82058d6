// The host's records as the filter sees them, declared from the host's documented 32-bit layout.
// On the 32-bit plug-in build every pointer is 4 bytes and the static_asserts below pin the
// offsets the host relies on; a 64-bit native build uses the same declarations with native
// pointer sizes (only the CLI and the tests run there, never the host).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define HOST_CDECL __attribute__((cdecl))
#else
#define HOST_CDECL
#endif

// The host calls into the plug-in with a stack that may be aligned to only 4 bytes; SSE code that
// spills 16-byte values needs the entry points to realign it.
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define HOST_ENTRY __attribute__((force_align_arg_pointer))
#else
#define HOST_ENTRY
#endif

// The host's pixel: luma and the two colour-difference samples, 6 bytes.
struct PIXEL_YC {
    int16_t y;
    int16_t cb;
    int16_t cr;
};
static_assert(sizeof(PIXEL_YC) == 6, "PIXEL_YC is three packed int16");

struct FILTER;
struct FILTER_PROC_INFO;

// The host's boolean: a 32-bit int, 1 for success, 0 for failure.
typedef int32_t HOST_BOOL;
typedef HOST_BOOL(HOST_CDECL *filter_proc_fn)(FILTER *fp, FILTER_PROC_INFO *fpip);
typedef HOST_BOOL(HOST_CDECL *filter_exit_fn)(FILTER *fp);
typedef void *host_proc_ptr; // procedures the filter never supplies (always null)

// Fields shared, in this order, by the exported table and the per-instance record.
#define VELMADRA2_FILTER_COMMON_FIELDS          \
    int32_t flag;                               \
    int32_t x, y;                               \
    const char *name;                           \
    int32_t track_n;                            \
    const char *const *track_name;              \
    const int32_t *track_default;               \
    const int32_t *track_s;                     \
    const int32_t *track_e;                     \
    int32_t check_n;                            \
    const char *const *check_name;              \
    const int32_t *check_default;               \
    filter_proc_fn func_proc;                   \
    host_proc_ptr func_init;                    \
    filter_exit_fn func_exit;                   \
    host_proc_ptr func_update;                  \
    host_proc_ptr func_WndProc;                 \
    int32_t *track;                             \
    int32_t *check;                             \
    void *ex_data_ptr;                          \
    int32_t ex_data_size;                       \
    const char *information;                    \
    host_proc_ptr func_save_start;              \
    host_proc_ptr func_save_end;                \
    void *exfunc;                               \
    void *hwnd;                                 \
    void *dll_hinst;                            \
    void *ex_data_def;                          \
    host_proc_ptr func_is_saveframe;            \
    host_proc_ptr func_project_load;            \
    host_proc_ptr func_project_save;            \
    host_proc_ptr func_modify_title;            \
    const char *dll_path;

// The table the plug-in exports: constant, read by the host once.
struct FILTER_DLL {
    VELMADRA2_FILTER_COMMON_FIELDS
    int32_t reserve[2];
};

// The per-instance record the host passes to both procedures. It begins like FILTER_DLL; the
// filter reads only `track` and `check`, so nothing past the common fields is declared.
struct FILTER {
    VELMADRA2_FILTER_COMMON_FIELDS
};

// The frame the host passes to the frame procedure. Only the leading fields are declared; the
// filter reads ycp_edit, w, h and max_w and writes none of them.
struct FILTER_PROC_INFO {
    int32_t flag;
    PIXEL_YC *ycp_edit;
    PIXEL_YC *ycp_temp;
    int32_t w, h;
    int32_t max_w, max_h;
};

#undef VELMADRA2_FILTER_COMMON_FIELDS

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(FILTER_DLL) == 140, "FILTER_DLL is 35 four-byte fields");
static_assert(offsetof(FILTER_DLL, func_proc) == 48);
static_assert(offsetof(FILTER_DLL, func_exit) == 56);
static_assert(offsetof(FILTER_DLL, track) == 68);
static_assert(offsetof(FILTER_DLL, check) == 72);
static_assert(offsetof(FILTER_DLL, information) == 84);
static_assert(offsetof(FILTER_DLL, dll_path) == 128);
static_assert(offsetof(FILTER_DLL, reserve) == 132);
static_assert(offsetof(FILTER, track) == 68);
static_assert(offsetof(FILTER, check) == 72);
static_assert(offsetof(FILTER_PROC_INFO, ycp_edit) == 4);
static_assert(offsetof(FILTER_PROC_INFO, w) == 12);
static_assert(offsetof(FILTER_PROC_INFO, h) == 16);
static_assert(offsetof(FILTER_PROC_INFO, max_w) == 20);
static_assert(offsetof(FILTER_PROC_INFO, max_h) == 24);
#endif

// Flag bit: the table's `information` field is supplied.
constexpr int32_t FILTER_FLAG_EX_INFORMATION = 0x00040000;
