#include "cli/preview/server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <sstream>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "cli/settings/setting_descriptors.h"
#include "cli/settings/settings_text.h"
#include "cli/platform/atomic_file.h"
#include "cli/platform/desktop.h"
#include "cli/platform/network.h"
#include "cli/platform/process.h"
#include "cli/platform/signals.h"
#include "cli/preview/page_assets.h"
#include "cli/preview/render.h"
#include "cli/preview/request.h"
#include "cli/platform/shell_word.h"
#include "cli/tune/tune_report.h"
#include "cli/io/y4m.h"


// What one preview answers from: the clip, the token, the host's labels, the pictures of the
// latest updates and the estimator's answer once it ran.
struct preview_site {
    preview_site(const preview_clip &ix, std::string t) : index(ix), token(std::move(t)) {}
    const preview_clip &index;
    std::string token;
    std::string track_label[track_count], check_label[check_count]; // the host's labels, UTF-8
    std::mutex cache_mutex;
    uint64_t next_id = 1;
    // Oldest first. Shared ownership lets handle_picture go on using an update's pictures after a
    // newer update has pushed them out.
    std::deque<std::pair<uint64_t, std::shared_ptr<const view_pictures>>> cache;
    std::mutex tune_mutex;
    bool tuned = false;
    int tune_status = 0;
    std::string tune_answer; // the JSON, or the estimator's message when it failed
};

namespace {

using json = nlohmann::ordered_json; // answers keep their keys in the order written

// How many updates' pictures are kept for the page to fetch: the page asks for the four pictures
// of an update right after it; a few more cover a slow browser while the sliders move.
constexpr size_t kept_updates = 8;

bool is_ascii(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// "Strength 0 (強度0)" for a Japanese host label; an ASCII one ("NOISE") as it is. The English name
// goes beside a Japanese label for those who do not read it (the label itself is drawn, see
// drawn_labels).
std::string page_label(const std::string &host, std::string_view english)
{
    return is_ascii(host) ? host : std::string(english) + " (" + host + ")";
}


void send_error(httplib::Response &res, int status, const std::string &message)
{
    res.status = status;
    res.set_content(json_text(json{{"error", message}}, -1), "application/json");
}

void send_json(httplib::Response &res, const json &j)
{
    res.set_content(json_text(j, -1), "application/json; charset=utf-8");
}

// Each host label that is not ASCII, drawn in the pictures' small glyphs as an SVG path: the page
// draws it wherever the label appears, so that it reads on a machine without Japanese fonts, and
// keeps the label's text beneath for copying and screen readers.
json drawn_labels(const preview_site &site)
{
    std::vector<std::string> labels(std::begin(site.track_label), std::end(site.track_label));
    labels.insert(labels.end(), std::begin(site.check_label), std::end(site.check_label));
    json drawn = json::object();
    for (const std::string &label : labels)
        if (!is_ascii(label)) {
            const text_mask m = text_pixels(label, text_size::small);
            drawn[label] = {{"width", m.width}, {"height", m.height}, {"path", mask_path(m)}};
        }
    return drawn;
}

json clip_info(const preview_site &site)
{
    const preview_clip &ix = site.index;
    json tracks = json::array(), checks = json::array();
    for (const track_descriptor &d : track_settings)
        tracks.push_back({{"id", d.key()},
                          {"label", page_label(site.track_label[d.slot], d.english)},
                          {"min", d.minimum},
                          {"max", d.maximum},
                          {"default", d.initial}});
    for (const check_descriptor &d : check_settings)
        checks.push_back({{"id", d.key()}, {"label", site.check_label[d.slot]}, {"default", d.initial}});
    return {{"file", platform::name_in_folder(ix.path)},
            {"frames", ix.frame_count()},
            {"width", ix.header().format.width},
            {"height", ix.header().format.height},
            {"format", y4m_describe(ix.header().format)},
            {"tracks", tracks},
            {"checks", checks},
            {"drawn", drawn_labels(site)}};
}

// Reads the frame asked for; false with the response set on failure.
bool read_asked_frame(const preview_site &site, const view_params &v, std::vector<uint8_t> &frame,
                      httplib::Response &res)
{
    std::string error;
    if (!read_preview_frame(site.index, v.frame, frame, error)) {
        send_error(res, 500, error);
        return false;
    }
    return true;
}

void handle_update(preview_site &site, const httplib::Request &req, httplib::Response &res)
{
    view_params v;
    if (std::string e = parse_view_params(req.params, view_kind::update, site.index.frame_count(), v); !e.empty())
        return send_error(res, 400, e);
    std::vector<uint8_t> frame;
    if (!read_asked_frame(site, v, frame, res))
        return;
    auto pictures = std::make_shared<view_pictures>();
    if (std::string e = render_view(site.index.header().format, frame.data(), v.settings, v.gain, *pictures);
        !e.empty())
        return send_error(res, 500, e);
    uint64_t id = 0;
    {
        const std::lock_guard<std::mutex> lock(site.cache_mutex);
        id = site.next_id++;
        site.cache.emplace_back(id, std::move(pictures));
        while (site.cache.size() > kept_updates)
            site.cache.pop_front();
    }
    const std::string options = settings_as_options(v.settings);
    send_json(res, {{"id", id},
                    {"frame", v.frame},
                    {"options", options},
                    {"command", "velmadra2 " + options + " " + platform::shell_word(site.index.path) + " output.y4m"},
                    {"plugin", settings_as_plugin_values(v.settings)}});
}

void handle_picture(preview_site &site, const httplib::Request &req, httplib::Response &res)
{
    static const char *const names[4] = {"before", "after", "before_scope", "after_scope"};
    const std::string which = req.get_param_value("which"), id_text = req.get_param_value("id");
    int64_t id = 0;
    if (std::string e; !whole_number_option("id", id_text, 1, INT64_MAX, id, e))
        return send_error(res, 400, e);
    int slot = -1;
    for (int i = 0; i < 4; ++i)
        if (which == names[i])
            slot = i;
    if (slot < 0)
        return send_error(res, 400, "which takes before, after, before_scope or after_scope, not '" + which + "'");
    std::shared_ptr<const view_pictures> p;
    {
        const std::lock_guard<std::mutex> lock(site.cache_mutex);
        for (const auto &[key, value] : site.cache)
            if (key == static_cast<uint64_t>(id))
                p = value;
    }
    if (!p)
        return send_error(res, 404, "no pictures of update " + id_text + " are kept any more");
    const std::string *bytes[4] = {&p->before, &p->after, &p->before_scope, &p->after_scope};
    res.set_content(*bytes[slot], "image/png");
}

void handle_frame(preview_site &site, const httplib::Request &req, httplib::Response &res)
{
    view_params v;
    if (std::string e = parse_view_params(req.params, view_kind::frame_only, site.index.frame_count(), v);
        !e.empty())
        return send_error(res, 400, e);
    std::vector<uint8_t> frame;
    if (!read_asked_frame(site, v, frame, res))
        return;
    res.set_content(filtered_frame_stream(site.index.header(),
                                          site.index.index.headers[static_cast<size_t>(v.frame - 1)], frame,
                                          v.settings),
                    "video/x-yuv4mpeg2");
}

// The estimator runs once, as `velmadra2 tune --json` runs it on the file (its default number of
// frames, spread over the clip); later calls get the same answer.
void handle_tune(preview_site &site, httplib::Response &res)
{
    // Held through the whole run, so a second request waits and then gets the first one's answer
    // instead of starting another run.
    const std::lock_guard<std::mutex> lock(site.tune_mutex);
    if (!site.tuned) {
        std::ostringstream err;
        site.tune_status = tune_json(site.index.path, tune_default_frames, site.tune_answer, err);
        if (site.tune_status != 0)
            site.tune_answer = err.str();
        // Set after a failure as well, which is then repeated to later callers without a new run.
        // If tune_json throws, this stays false and the next request tries again.
        site.tuned = true;
    }
    if (site.tune_status != 0)
        return send_error(res, 500, site.tune_answer);
    res.set_content(site.tune_answer, "application/json");
}

void serve_asset(const page_asset &a, httplib::Response &res)
{
    res.set_content(reinterpret_cast<const char *>(a.data), a.size, a.type);
}

} // namespace

std::shared_ptr<preview_site> add_preview_routes(httplib::Server &svr, const preview_clip &clip,
                                                 const std::string &token)
{
    auto shared = std::make_shared<preview_site>(clip, token);
    preview_site &site = *shared;
    for (int i = 0; i < track_count; ++i)
        site.track_label[i] = track_label_text(static_cast<track_slot>(i));
    for (int i = 0; i < check_count; ++i)
        site.check_label[i] = check_label_text(static_cast<check_slot>(i));
    svr.set_default_headers({{"Content-Security-Policy", "default-src 'self'"},
                             {"X-Content-Type-Options", "nosniff"},
                             {"Referrer-Policy", "no-referrer"},
                             {"Cache-Control", "no-store"}});
    // Every request names this machine and carries the token, or is refused before any handler runs.
    svr.set_pre_routing_handler([&site](const httplib::Request &req, httplib::Response &res) {
        // Answers go whole: a Range header is ignored, as a server may. The library would cut any
        // answer to the range asked for, a refusal too (206 with part of it, or 416 for a range
        // past its end), and the page never asks for one. The request is the library's own,
        // handed here read-only.
        const_cast<httplib::Request &>(req).ranges.clear();
        if (!host_is_loopback(req.get_header_value("Host"))) {
            send_error(res, 403, "the Host header must name 127.0.0.1, localhost or [::1]");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.get_param_value_count("token") != 1 || !token_matches(req.get_param_value("token"), site.token)) {
            send_error(res, 403, "missing or wrong token: open the address velmadra2 preview printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    svr.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        std::string what = "internal error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what += std::string(": ") + e.what();
        } catch (...) {
        }
        send_error(res, 500, what);
    });
    svr.Get("/", [&site](const httplib::Request &, httplib::Response &res) {
        const page_asset *a = find_page_asset("index.html");
        std::string html(reinterpret_cast<const char *>(a->data), a->size);
        for (size_t at = html.find("__TOKEN__"); at != std::string::npos; at = html.find("__TOKEN__", at))
            html.replace(at, 9, site.token);
        res.set_content(html, a->type);
    });
    svr.Get("/info", [&site](const httplib::Request &, httplib::Response &res) { send_json(res, clip_info(site)); });
    svr.Get("/update", [&site](const httplib::Request &req, httplib::Response &res) { handle_update(site, req, res); });
    svr.Get("/picture", [&site](const httplib::Request &req, httplib::Response &res) { handle_picture(site, req, res); });
    svr.Get("/frame.y4m", [&site](const httplib::Request &req, httplib::Response &res) { handle_frame(site, req, res); });
    svr.Get("/tune", [&site](const httplib::Request &, httplib::Response &res) { handle_tune(site, res); });
    svr.Get(R"(/([a-z]+\.[a-z]+))", [](const httplib::Request &req, httplib::Response &res) {
        const page_asset *a = find_page_asset(req.matches[1].str());
        if (!a || std::string(a->name) == "index.html")
            return send_error(res, 404, "no such page: " + req.path);
        serve_asset(*a, res);
    });
    return shared;
}

namespace {

// Binds the server to the loopback address. Returns the port, or -1 with the message on err.
int listen_on_loopback(httplib::Server &svr, int port, std::ostream &err)
{
    // Port 0 lets the system choose, and the chosen number comes back; a fixed port is returned as
    // asked once bound. A failure of either kind gives -1.
    const int bound = port == 0 ? svr.bind_to_any_port("127.0.0.1") : (svr.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        err << "velmadra2 preview: cannot listen on 127.0.0.1";
        if (port)
            err << ":" << port << " (is the port in use? --port 0 picks a free one)";
        err << "\n";
        return -1;
    }
    return bound;
}

} // namespace

int run_preview_server(const preview_clip &ix, const preview_server_options &o, std::ostream &out, std::ostream &err)
{
    // SIGINT and SIGTERM go to one waiting thread, which stops the server; every other thread
    // (the server's workers included) starts with them blocked.
    platform::stop_signals_blocked blocked;
    platform::ignore_broken_pipes();

    httplib::Server svr;
    svr.set_keep_alive_timeout(2);
    // Our own socket options in place of the library's (which share a port in use on Linux).
    svr.set_socket_options(
        [](socket_t s) { platform::prepare_listening_socket(static_cast<platform::socket_handle>(s)); });
    const std::shared_ptr<preview_site> site = add_preview_routes(svr, ix, o.token.empty() ? make_token() : o.token);
    const int port = listen_on_loopback(svr, o.port, err);
    if (port < 0)
        return 1;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + site->token;
    out << url << std::endl;

    std::atomic<bool> by_signal{false}, finished{false};
    std::thread waiter([&] {
        while (platform::wait_for_stop_signal() != 0) {
            if (finished)
                return;
            by_signal = true;
            // The signal can come before the server runs (right after the address is printed):
            // stopping it then would be lost, so wait until it runs, then stop it once.
            while (!svr.is_running() && !finished)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!finished)
                svr.stop();
            return;
        }
    });
    if (o.open_browser)
        platform::open_in_browser(url);
    const bool listened = svr.listen_after_bind();
    finished = true;
    if (!by_signal)
        platform::wake_stop_signal_wait(waiter);
    waiter.join();
    if (!by_signal && !listened) {
        err << "velmadra2 preview: the server stopped on an error\n";
        return 1;
    }
    err << "velmadra2 preview: stopped\n";
    return 0;
}
