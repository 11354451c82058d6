/*
 * Records SIGINT and SIGTERM in a flag the run can poll, and deletes one registered temporary file
 * from inside the handler. A stop_signal_scope installs the handler and later restores the earlier
 * actions. stop_signals_blocked holds both signals back in a thread, which registering the file's
 * name and waiting with sigwait both depend on. Handler and ordinary code share just the two flags
 * and the path buffer.
 */
#include "cli/platform/signals.h"

#include <climits>
#include <cstring>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

volatile std::sig_atomic_t caught_signal = 0;
volatile std::sig_atomic_t temp_armed = 0;
// A fixed array, because a signal handler may neither allocate nor take a lock.
char temp_path_for_signal[PATH_MAX + 64];

extern "C" void on_stop_signal(int sig)
{
    if (temp_armed)
        unlink(temp_path_for_signal);
    // A second signal leaves through _exit, which runs no destructors and flushes no stdio: SIGINT
    // (2) gives status 130.
    if (caught_signal)
        _exit(128 + sig);
    caught_signal = sig;
}

static_assert(sizeof(sigset_t) <= 256, "stop_signals_blocked keeps the old mask in 256 bytes");

} // namespace

struct stop_signal_scope::saved {
    struct sigaction old_int {}, old_term {}, old_pipe {}, old_xfsz {};
};

stop_signal_scope::stop_signal_scope() : old_(new saved)
{
    caught_signal = 0;
    temp_armed = 0;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a blocked read or write returns EINTR
    sigaction(SIGINT, &sa, &old_->old_int);
    sigaction(SIGTERM, &sa, &old_->old_term);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, &old_->old_pipe);
    // A file-size limit makes write fail with EFBIG (reported) instead of killing the run.
    sigaction(SIGXFSZ, &ign, &old_->old_xfsz);
}

stop_signal_scope::~stop_signal_scope()
{
    temp_armed = 0;
    sigaction(SIGINT, &old_->old_int, nullptr);
    sigaction(SIGTERM, &old_->old_term, nullptr);
    sigaction(SIGPIPE, &old_->old_pipe, nullptr);
    sigaction(SIGXFSZ, &old_->old_xfsz, nullptr);
    delete old_;
}

int stop_signal() { return static_cast<int>(caught_signal); }

const volatile std::sig_atomic_t *stop_signal_flag() { return &caught_signal; }

const char *stop_signal_name(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

stop_signals_blocked::stop_signals_blocked()
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &s, reinterpret_cast<sigset_t *>(old_));
}

stop_signals_blocked::~stop_signals_blocked()
{
    // Puts back the whole earlier mask instead of unblocking the two signals, so an inner hold
    // that ends leaves an outer one in force.
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t *>(old_), nullptr);
}

int wait_for_stop_signal()
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    int sig = 0;
    // sigwait takes the pending signal itself, so no handler runs for it.
    return sigwait(&s, &sig) == 0 ? sig : 0;
}

void wake_stop_signal_wait(std::thread &t) { pthread_kill(t.native_handle(), SIGTERM); }

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

bool arm_temporary_for_signal(const char *path)
{
    const size_t n = std::strlen(path);
    // The terminating NUL needs a byte too, so a path exactly as long as the buffer is refused. A
    // refusal leaves the earlier name and its armed state as they were.
    if (n >= sizeof temp_path_for_signal)
        return false;
    temp_armed = 0;
    std::memcpy(temp_path_for_signal, path, n + 1);
    temp_armed = 1;
    return true;
}

void disarm_temporary_for_signal() { temp_armed = 0; }

} // namespace platform
