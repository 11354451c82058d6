// Fuzz target: the capture reader on arbitrary bytes taken as a container (its seeds are small valid
// AVI, MOV and Matroska captures, which the fuzzer cuts, splices and mutates into malformed ones),
// through the frame source as every command reads it: the stream header, every frame in order, the
// index of the frames and frames reached out of order.
//
// Checked for every input:
// - the reader never aborts and never reads outside the bytes; every refusal and every stop
//   carries a message;
// - an accepted capture gets a stream header that the YUV4MPEG2 parser takes again, of the same
//   frame size;
// - frames reached through the index come back or are refused with a message, never half-written.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/io/frame_source.h"
#include "cli/io/y4m.h"
#include "fuzz_support.h"

namespace {

// Frames read at most, in order and out of it: enough to pass a key frame and seek back.
constexpr int64_t frames_read = 24;
// Larger frames are skipped: the point is the container and the decoders, not the allocator.
constexpr size_t largest_frame = size_t{16} << 20;

void check_header(const y4m_stream_header &h)
{
    y4m_stream_header again;
    std::string error;
    FUZZ_CHECK(y4m_parse_stream_header(h.line, again, error), "the capture's header is refused: %s", error.c_str());
    FUZZ_CHECK(again.format.frame_bytes == h.format.frame_bytes, "the capture's header gives another frame size");
}

void read_in_order(frame_source &s, std::vector<uint8_t> &planes)
{
    std::string line, error;
    for (int64_t k = 0; k < frames_read; ++k) {
        const frame_read r = k % 3 == 2 ? skip_frame(s, line, error) : read_frame(s, line, planes.data(), error);
        if (r == frame_read::end)
            return;
        if (r != frame_read::frame) {
            FUZZ_CHECK(!error.empty(), "a read stopped without a message");
            return;
        }
        FUZZ_CHECK(line == "FRAME", "a capture's frame header is '%s'", line.c_str());
    }
}

void read_out_of_order(frame_source &s, std::vector<uint8_t> &planes)
{
    frame_index ix;
    if (std::string e = index_frames(s, ix); !e.empty())
        return;
    const int64_t n = std::min(ix.count(), frames_read);
    for (const int64_t number : {n, int64_t{1}, n / 2 + 1, n, n - 1}) {
        if (number < 1)
            continue;
        std::string error;
        if (!read_frame_at(s, ix, number, planes.data(), error))
            FUZZ_CHECK(!error.empty(), "frame %lld refused without a message", static_cast<long long>(number));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    frame_source s;
    open_memory_source(data, size, s);
    s.containers = true;
    if (std::string e = read_source_header(s); !e.empty())
        return 0;
    if (!s.capture)
        return 0; // YUV4MPEG2: the y4m target's
    check_header(s.header);
    if (s.header.format.frame_bytes > largest_frame)
        return 0;
    std::vector<uint8_t> planes(s.header.format.frame_bytes);
    read_in_order(s, planes);
    read_out_of_order(s, planes);
    return 0;
}
