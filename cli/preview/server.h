// The preview's web server: the page, its pictures and the two endpoints checks can call
// (/frame.y4m and /tune), on 127.0.0.1 only, for requests that carry the run's token and name this
// machine in their Host header.
#pragma once

#include <ostream>
#include <string>

#include "cli/preview/preview_clip.h"

struct preview_server_options {
    int port = 0;              // 0: any free port
    bool open_browser = true;  // start the desktop's browser on the page
    std::string token;         // "" = a fresh random one
};

// Serves `ix` until SIGINT or SIGTERM. Prints the page's address as the one line on `out` once it
// listens. Returns the exit code: 0 when stopped by a signal, 1 when it cannot listen.
int run_preview_server(const preview_clip &ix, const preview_server_options &o, std::ostream &out, std::ostream &err);
