/*
 * Sends the stream header, the frames and the end to one of two writers, chosen by whether
 * out.master is set. A master takes planes through its own writer, which calls back into write_to
 * and seek_in; otherwise YUV4MPEG2 bytes go straight to out.fd. For a master, open_master_output
 * has to run before start_output.
 */
#include "cli/stream/master_output.h"

#include "cli/io/capture_source.h"
#include "cli/platform/files.h"

namespace {

int write_to(void *context, const uint8_t *data, size_t n)
{
    return platform::write_all(static_cast<stream_output *>(context)->fd, data, n);
}

int64_t seek_in(void *context, int64_t at)
{
    const int e = platform::set_position(static_cast<stream_output *>(context)->fd, at);
    // An errno value goes back negated, so that it cannot be taken for a position.
    return e ? -e : at;
}

} // namespace

bool names_a_master(const std::string &output)
{
    // For a shorter name size() - 4 would wrap round and substr would throw.
    if (output.size() < 4)
        return false;
    std::string ext = output.substr(output.size() - 4);
    for (char &c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".mkv";
}

std::string open_master_output(stream_output &out, frame_source &in, int threads, std::vector<std::string> &notes)
{
    if (out.in_place())
        return "an MKV master is written to a file (its index goes back into it at the end), not to a pipe or a "
               "device: give a file name, or filter into YUV4MPEG2 there";
    // The callbacks get the address of `out` and read its fd at each call, so the file can be
    // opened after this setup.
    const master_bytes bytes{&out, write_to, seek_in};
    return open_master(bytes, frames_format(in), in.capture.get(), threads, out.master, notes);
}

int start_output(stream_output &out, const y4m_stream_header &header)
{
    if (out.master)
        return start_master(*out.master);
    const std::string line = y4m_serialise_stream_header(header);
    return platform::write_all(out.fd, line.data(), line.size());
}

int write_output_frame(stream_output &out, const std::string &frame_header, const uint8_t *planes, size_t bytes)
{
    if (out.master)
        return write_master_frame(*out.master, planes);
    const std::string line = y4m_serialise_frame_header(frame_header);
    return platform::write_all(out.fd, line.data(), line.size(), planes, bytes);
}

int end_output(stream_output &out) { return out.master ? finish_master(*out.master) : 0; }
