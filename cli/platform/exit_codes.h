// The exit statuses every command of velmadra2 ends with.
#pragma once

enum exit_code {
    exit_ok = 0,
    exit_failure = 1,       // bad input, unreadable input, unwritable output
    exit_usage = 2,         // bad option value or unusable invocation
    exit_broken_pipe = 141, // the reader of the output went away (128 + SIGPIPE)
};

// The status of a run stopped by the signal `sig` (130 for SIGINT, 143 for SIGTERM).
constexpr int exit_after_signal(int sig) { return 128 + sig; }
