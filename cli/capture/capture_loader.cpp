// The capture reader and the master writer as the program calls them on Linux: each call goes to
// the capture module (capture_module.cpp), loaded on the first capture, so that a run on YUV4MPEG2
// never loads FFmpeg's libraries. The module lies beside the program (the build tree) or where the
// package installs it, VELMADRA2_CAPTURE_MODULE_DIR from the program's folder.
#include <mutex>

#include "cli/capture/capture_api.h"
#include "cli/platform/module.h"

namespace {

constexpr const char *module_name = "velmadra2-capture.so";

struct loaded_api {
    const capture_api *api = nullptr;
    std::string error; // why it could not be loaded
};

const loaded_api &load()
{
    static loaded_api loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string folder = platform::program_folder();
        std::string error;
        for (const std::string &dir : {folder, folder + "/" + VELMADRA2_CAPTURE_MODULE_DIR}) {
            using entry = const capture_api *(*)();
            if (void *f = platform::load_module_symbol(dir + "/" + module_name, VELMADRA2_CAPTURE_API_SYMBOL, error)) {
                loaded.api = reinterpret_cast<entry>(f)();
                return;
            }
        }
        loaded.error = error;
    });
    return loaded;
}

// The table, once a reader or writer exists (it came from the loaded module).
const capture_api &api() { return *load().api; }

} // namespace

capture_handle open_capture(const capture_bytes &bytes, int stream, capture_format &format, capture_refusal &refused)
{
    const loaded_api &l = load();
    if (!l.api) {
        refused.why = std::string("not a YUV4MPEG2 stream, and the part of velmadra2 that reads captures (") +
                      module_name + ") cannot be loaded: " + l.error;
        return nullptr;
    }
    return l.api->open_capture(bytes, stream, format, refused);
}

void capture_reader_deleter::operator()(capture_reader *r) const { api().delete_reader(r); }

size_t capture_frame_bytes(const capture_format &f) { return load().api ? api().frame_bytes(f) : 0; }

capture_read capture_next(capture_reader &r, uint8_t *planes, std::string &error) { return api().next(r, planes, error); }

int64_t capture_listed_frames(const capture_reader &r) { return api().listed_frames(r); }

std::string capture_index(capture_reader &r, int64_t &frames, std::string &broken)
{
    return api().index(r, frames, broken);
}

int64_t capture_frame_time(const capture_reader &r, int64_t number) { return api().frame_time(r, number); }

const struct AVFormatContext *capture_container(const capture_reader &r) { return api().container(r); }

int capture_video_stream(const capture_reader &r) { return api().video_stream(r); }

void capture_pass_packets(capture_reader &r, const std::vector<int> &streams, const capture_packet_sink &sink)
{
    api().pass_packets(r, streams, sink);
}

bool capture_frame_at(capture_reader &r, int64_t number, uint8_t *planes, std::string &error)
{
    return api().frame_at(r, number, planes, error);
}

std::string open_master(const master_bytes &out, const capture_format &f, capture_reader *source, int threads,
                        master_handle &w, std::vector<std::string> &notes)
{
    const loaded_api &l = load();
    if (!l.api)
        return std::string("the part of velmadra2 that writes masters (") + module_name + ") cannot be loaded: " +
               l.error;
    return l.api->open_master(out, f, source, threads, w, notes);
}

void master_writer_deleter::operator()(master_writer *w) const { api().delete_master(w); }

int start_master(master_writer &w) { return api().start_master(w); }

int write_master_frame(master_writer &w, const uint8_t *planes) { return api().write_master_frame(w, planes); }

int finish_master(master_writer &w) { return api().finish_master(w); }

std::string master_error(const master_writer &w) { return api().master_error(w); }
