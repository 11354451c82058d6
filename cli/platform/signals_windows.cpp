// Ctrl-C, Ctrl-Break and the console's closing reach the program as calls of a console control
// handler in a thread of its own. They are recorded as SIGINT (Ctrl-C, Ctrl-Break) or SIGTERM
// (closing), so that a run ends with the same status as elsewhere: 128 + signal; which of them it
// was is kept for the message. There is no SIGPIPE (a closed reader makes a write fail) and no
// signal mask: "blocking" the stop signals is done by the lock around the temporary file's name.
#include "cli/platform/signals.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <windows.h>

#include "cli/platform/temporary_lock_windows.h"
#include "cli/platform/wide_windows.h"

namespace platform {
namespace {

volatile std::sig_atomic_t caught_signal = 0;
std::atomic<DWORD> caught_event{CTRL_C_EVENT};
std::atomic<int> scopes{0}, waiters{0}, pending{0};
HANDLE stop_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
bool temp_armed = false;
std::wstring temp_path_for_signal;

BOOL WINAPI on_console_event(DWORD type)
{
    const int sig = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    if (waiters > 0) {
        pending = sig;
        SetEvent(stop_event);
        return TRUE;
    }
    if (scopes == 0)
        return FALSE; // the system's own handling: the program ends
    // The file goes and the signal is recorded under one hold of the lock: a rename that takes
    // the lock next sees the signal, never a missing file.
    std::lock_guard<std::recursive_mutex> lock(temporary_file_lock());
    if (temp_armed)
        DeleteFileW(temp_path_for_signal.c_str());
    temp_armed = false;
    if (caught_signal)
        _exit(128 + sig);
    caught_event = type;
    caught_signal = sig;
    return TRUE;
}

void install_handler()
{
    static const bool installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    (void)installed;
}

} // namespace

std::recursive_mutex &temporary_file_lock()
{
    static std::recursive_mutex m;
    return m;
}

struct stop_signal_scope::saved {};

stop_signal_scope::stop_signal_scope() : old_(nullptr)
{
    caught_signal = 0;
    disarm_temporary_for_signal();
    install_handler();
    ++scopes;
}

stop_signal_scope::~stop_signal_scope()
{
    disarm_temporary_for_signal();
    --scopes;
}

int stop_signal() { return static_cast<int>(caught_signal); }

const volatile std::sig_atomic_t *stop_signal_flag() { return &caught_signal; }

const char *stop_signal_name(int sig)
{
    if (sig == SIGINT)
        return caught_event == CTRL_BREAK_EVENT ? "Ctrl-Break" : "Ctrl-C";
    switch (caught_event) {
    case CTRL_LOGOFF_EVENT:
        return "logging off";
    case CTRL_SHUTDOWN_EVENT:
        return "the shutdown";
    default:
        return "closing the console";
    }
}

stop_signals_blocked::stop_signals_blocked() : old_{} {}

stop_signals_blocked::~stop_signals_blocked() {}

int wait_for_stop_signal()
{
    install_handler();
    ++waiters;
    const bool woken = WaitForSingleObject(stop_event, INFINITE) == WAIT_OBJECT_0;
    --waiters;
    return woken ? pending.exchange(0) : 0;
}

void wake_stop_signal_wait(std::thread &)
{
    pending = SIGTERM;
    SetEvent(stop_event);
}

void ignore_broken_pipes() {}

bool arm_temporary_for_signal(const char *path)
{
    std::wstring wide = widen(path);
    std::lock_guard<std::recursive_mutex> lock(temporary_file_lock());
    temp_path_for_signal = std::move(wide);
    temp_armed = true;
    return true;
}

void disarm_temporary_for_signal()
{
    std::lock_guard<std::recursive_mutex> lock(temporary_file_lock());
    temp_armed = false;
}

} // namespace platform
