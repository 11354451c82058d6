#include "cli/stream/master_output.h"

#include <cerrno>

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
    return e ? -e : at;
}

} // namespace

bool names_a_master(const std::string &output)
{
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
    const master_bytes bytes{&out, write_to, seek_in};
    return open_master(bytes, frames_format(in), in.capture.get(), threads, out.master, notes);
}

int start_output(stream_output &out, const y4m_stream_header &header)
{
    if (out.master)
        return start_master(*out.master);
    const std::string line = y4m_serialise_stream_header(header);
    const int e = platform::write_all(out.fd, line.data(), line.size());
    out.whole_bytes = e ? 0 : line.size();
    return e;
}

int write_output_frame(stream_output &out, const std::string &frame_header, const uint8_t *planes, size_t bytes)
{
    if (out.master)
        return write_master_frame(*out.master, planes);
    const std::string line = y4m_serialise_frame_header(frame_header);
    const int e = platform::write_all(out.fd, line.data(), line.size(), planes, bytes);
    if (!e)
        out.whole_bytes += line.size() + bytes;
    return e;
}

namespace {

// The kept bytes through the program: read into `planes`, where the frame has room for them.
int write_kept_bytes(stream_output &out, uint8_t *planes, const planes_in_file &kept, size_t &sent)
{
    const std::ptrdiff_t got = platform::read_at(kept.fd, planes, kept.bytes, kept.at);
    if (got < 0)
        return errno;
    sent = static_cast<size_t>(got);
    if (const int e = platform::write_all(out.fd, planes, sent))
        return e;
    return sent < kept.bytes ? input_ended_in_frame : 0;
}

} // namespace

int write_frame_from_file(stream_output &out, const std::string &frame_header, uint8_t *planes, size_t bytes,
                          const planes_in_file &kept, size_t &sent)
{
    sent = 0;
    const std::string line = y4m_serialise_frame_header(frame_header);
    if (const int e = platform::write_all(out.fd, line.data(), line.size()))
        return e;
    int e = 0;
    const std::ptrdiff_t put = platform::send_file_bytes(out.fd, kept.fd, kept.at, kept.bytes, e);
    if (put < 0 && (e == EINVAL || e == ENOSYS)) {
        // An output that takes no bytes from the system after all.
        if (const int w = write_kept_bytes(out, planes, kept, sent))
            return w;
    } else if (put < 0) {
        return e;
    } else {
        sent = static_cast<size_t>(put);
        if (sent < kept.bytes)
            return input_ended_in_frame;
    }
    e = platform::write_all(out.fd, planes + kept.bytes, bytes - kept.bytes);
    if (!e)
        out.whole_bytes += line.size() + bytes;
    return e;
}

int end_output(stream_output &out) { return out.master ? finish_master(*out.master) : 0; }
