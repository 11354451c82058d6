// The stop signals (SIGINT, SIGTERM) of a run that writes files: the handler records the signal
// and removes the temporary file being written (see atomic_file.h); the run sees the flag between
// frames or as an interrupted read or write, and ends with 128 + signal. A second signal ends the
// program on the spot.
#pragma once

#include <csignal>
#include <thread>

namespace platform {

// Installs the handler for SIGINT and SIGTERM and ignores SIGPIPE (a closed reader is reported as
// a failed write) and SIGXFSZ (a file-size limit is reported as EFBIG) while alive; restores the
// earlier handlers on the way out. The recorded signal is cleared when the scope opens.
class stop_signal_scope {
public:
    stop_signal_scope();
    ~stop_signal_scope();
    stop_signal_scope(const stop_signal_scope &) = delete;
    stop_signal_scope &operator=(const stop_signal_scope &) = delete;

private:
    struct saved;
    saved *old_;
};

// The stop signal caught since the scope opened, or 0.
int stop_signal();
// The same, as the flag a blocking read looks at to give up on EINTR.
const volatile std::sig_atomic_t *stop_signal_flag();
// The stop caught, `sig` (stop_signal()'s value), in the words of the system it came from: "SIGINT"
// or "SIGTERM"; on Windows what the user did: "Ctrl-C", "Ctrl-Break", or the console closing,
// logging off or shutting down.
const char *stop_signal_name(int sig);

// Holds SIGINT and SIGTERM back from this thread while alive. Threads started meanwhile inherit
// the mask, so worker threads never take them; a rename is not raced by the handler's unlink.
class stop_signals_blocked {
public:
    stop_signals_blocked();
    ~stop_signals_blocked();
    stop_signals_blocked(const stop_signals_blocked &) = delete;
    stop_signals_blocked &operator=(const stop_signals_blocked &) = delete;

private:
    alignas(16) unsigned char old_[256]; // the earlier mask (a sigset_t)
};

// In a thread that holds them back (stop_signals_blocked): waits for SIGINT or SIGTERM and returns
// it, or 0 when the wait fails. A server stops on it without a handler of its own.
int wait_for_stop_signal();
// Wakes a wait_for_stop_signal in the thread `t` (SIGTERM to that thread alone).
void wake_stop_signal_wait(std::thread &t);
// A reader that goes away makes write fail with EPIPE rather than end the program.
void ignore_broken_pipes();

// The temporary file the handler removes (one at a time; "" disarms). Call with the stop signals
// blocked so that the handler never sees half a name. Returns false when the name is too long.
bool arm_temporary_for_signal(const char *path);
void disarm_temporary_for_signal();

} // namespace platform
