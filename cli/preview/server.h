// The preview's web server: the page, its pictures and the two endpoints checks can call
// (/frame.y4m and /tune), on 127.0.0.1 only, for requests that carry the run's token and name this
// machine in their Host header.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "cli/preview/preview_clip.h"

namespace httplib {
class Server;
}

struct preview_server_options {
    int port = 0;              // 0: any free port
    bool open_browser = true;  // start the desktop's browser on the page
    std::string token;         // "" = a fresh random one
};

// What one preview answers from (the clip, the token, the pictures of the latest updates).
struct preview_site;

// Adds the preview's pages and answers to `server`: the page, its pictures, /frame.y4m and /tune,
// each refused (403) unless the request carries `token` and names this machine in its Host header.
// The returned site holds what they answer from; it must outlive the server's requests.
std::shared_ptr<preview_site> add_preview_routes(httplib::Server &server, const preview_clip &clip,
                                                 const std::string &token);

// Serves `ix` until SIGINT or SIGTERM. Prints the page's address as the one line on `out` once it
// listens. A port another program listens on is refused. Returns the exit code: 0 when stopped by
// a signal, 1 when it cannot listen.
int run_preview_server(const preview_clip &ix, const preview_server_options &o, std::ostream &out, std::ostream &err);
