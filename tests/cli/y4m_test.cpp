/*
 * Checks the Y4M reading code at three levels: parsing the stream header line, walking a whole
 * stream held in memory, and reading frames through a frame source. The first two run tables of
 * inputs beside the expected result or a piece of the expected message. The later tests build
 * streams from fixed-seed random bytes and compare what comes back with what went in. A header
 * line is parsed first throughout, because its frame_bytes value sets how much payload follows a
 * FRAME line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/io/frame_source.h"
#include "cli/io/y4m.h"

namespace {

// One row of the header table. When error is set, the layout, bits and chroma fields are
// placeholders that the loop does not look at.
struct header_case {
    // Held without its newline: the parser takes the bare line, and the serialiser is expected to
    // add the newline back.
    const char *line;
    const char *error; // substring of the message, or null when the header is good
    y4m_layout layout;
    int bits;
    // Subsampled sizes round up, so 163x93 in 4:2:0 gives 82x47 and a width of 13 in 4:1:1 gives
    // 4. Mono has no chroma planes and expects 0x0.
    int32_t chroma_w, chroma_h;
};

TEST(Y4mHeader, CasesTable)
{
    const header_case cases[] = {
        {"YUV4MPEG2 W640 H480 F25:1 Ip A1:1 C420jpeg", nullptr, y4m_420, 8, 320, 240},
        {"YUV4MPEG2 W640 H480", nullptr, y4m_420, 8, 320, 240},
        {"YUV4MPEG2 W163 H93 C420mpeg2", nullptr, y4m_420, 8, 82, 47},
        {"YUV4MPEG2 W2 H2 C420paldv", nullptr, y4m_420, 8, 1, 1},
        {"YUV4MPEG2 W1 H1 C420", nullptr, y4m_420, 8, 1, 1},
        {"YUV4MPEG2 W13 H5 C411", nullptr, y4m_411, 8, 4, 5},
        {"YUV4MPEG2 W13 H5 C422", nullptr, y4m_422, 8, 7, 5},
        {"YUV4MPEG2 W13 H5 C444", nullptr, y4m_444, 8, 13, 5},
        {"YUV4MPEG2 W13 H5 Cmono", nullptr, y4m_mono, 8, 0, 0},
        {"YUV4MPEG2 W13 H5 C420p9", nullptr, y4m_420, 9, 7, 3},
        {"YUV4MPEG2 W13 H5 C422p10", nullptr, y4m_422, 10, 7, 5},
        {"YUV4MPEG2 W13 H5 C444p16", nullptr, y4m_444, 16, 13, 5},
        {"YUV4MPEG2 W13 H5 Cmono12", nullptr, y4m_mono, 12, 0, 0},
        {"YUV4MPEG2 W32768 H32768 C444p16", nullptr, y4m_444, 16, 32768, 32768},
        {"YUV4MPEG2  W8  H8  It XYSCSS=420JPEG ", nullptr, y4m_420, 8, 4, 4},
        {"YUV4MPEG W640 H480", "not a YUV4MPEG2 stream", y4m_420, 0, 0, 0},
        {"YUV4MPEG2X W640 H480", "not a YUV4MPEG2 stream", y4m_420, 0, 0, 0},
        {"", "not a YUV4MPEG2 stream", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 H480 C420", "no width", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W640 C420", "no height", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W H480", "malformed width", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W64x H480", "malformed width", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W+64 H480", "malformed width", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W-64 H480", "malformed width", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W64 H4.5", "malformed height", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W0 H480", "width 0 is out of range (1..32768)", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W32769 H480", "width 32769 is out of range", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W64 H99999999999999999999999", "height 99999999999999999999999 is out of range", y4m_420, 0,
         0, 0},
        {"YUV4MPEG2 W64 W64 H48", "W twice", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W64 H48 C", "empty C tag", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W64 H48 C444alpha", "unsupported colourspace '444alpha'", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W64 H48 C420p8", "unsupported colourspace", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W64 H48 C420p17", "unsupported colourspace", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W64 H48 C411p10", "unsupported colourspace", y4m_420, 0, 0, 0},
        {"YUV4MPEG2 W64 H48 Cmono010", "unsupported colourspace", y4m_420, 0, 0, 0},
    };
    for (const header_case &k : cases) {
        SCOPED_TRACE(k.line);
        y4m_stream_header h;
        std::string error;
        const bool ok = y4m_parse_stream_header(k.line, h, error);
        // A bad row needs both a refusal and the right reason. Matching a substring leaves the
        // rest of the wording free to change.
        if (k.error) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(k.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(h.format.layout, k.layout);
        EXPECT_EQ(h.format.bits, k.bits);
        EXPECT_EQ(h.format.chroma_width, k.chroma_w);
        EXPECT_EQ(h.format.chroma_height, k.chroma_h);
        // Any depth above 8 bits takes two bytes a sample, so 9-bit and 16-bit frames of the same
        // shape have the same size.
        const size_t sb = k.bits > 8 ? 2 : 1;
        // One luma plane plus two chroma planes. The size_t casts matter for the 32768x32768
        // C444p16 row, where the result is 2 * 3 * 2^30 = 6442450944, too big for 32 bits.
        EXPECT_EQ(h.format.frame_bytes,
                  sb * (size_t(h.format.width) * size_t(h.format.height) + 2 * size_t(k.chroma_w) * size_t(k.chroma_h)));
        // Written back byte for byte, whatever spacing and tags it had.
        EXPECT_EQ(y4m_serialise_stream_header(h), std::string(k.line) + "\n");
    }
}

// Builds one filler payload of exactly the size the header asks for, so a table row stays right if
// its header line is changed.
std::string frame_bytes_of(const char *header_line)
{
    y4m_stream_header h;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(y4m_parse_stream_header(header_line, h, error)) << error;
    return std::string(h.format.frame_bytes, '\x80');
}

struct stream_case {
    std::string bytes;
    int64_t frames;     // -1: an error
    const char *error;  // substring of the message
};

TEST(Y4mStream, CasesTable)
{
    const char *hdr = "YUV4MPEG2 W4 H2 C420jpeg";
    const std::string frame = frame_bytes_of(hdr); // 8 + 2 + 2 = 12 bytes
    const std::string good = std::string(hdr) + "\n";
    // Frame numbers in the messages count from 1. A second frame cut to 5 of its 12 bytes is
    // therefore "frame 2" with 7 missing. The last row declares a frame of 6442450944 bytes but
    // supplies two, so the count of missing bytes is tested beyond 32 bits without holding that
    // much data.
    const stream_case cases[] = {
        {good, 0, nullptr},
        {good + "FRAME\n" + frame + "FRAME Ixyz Xtag\n" + frame, 2, nullptr},
        {"", -1, "empty input"},
        {"YUV4", -1, "not a YUV4MPEG2 stream"},
        {"RIFF....AVI LIST", -1, "not a YUV4MPEG2 stream"},
        {hdr, -1, "ends without a newline"},
        {"YUV4MPEG2 " + std::string(70000, 'X') + "\n", -1, "longer than 65536"},
        {good + "FRAMX\n" + frame, -1, "frame 1: bad frame header 'FRAMX'"},
        {good + "FRAMES\n" + frame, -1, "frame 1: bad frame header"},
        {good + "FRAME\n" + frame + "FRAME\n" + frame.substr(0, 5), -1, "the stream ends inside frame 2: 7 of its 12 bytes are missing"},
        {good + "FRAME\n" + frame + "FRA", -1, "frame 2: the stream ends inside a frame header"},
        {good + "FRAME " + std::string(5000, 'x') + "\n", -1, "longer than 4096"},
        {"YUV4MPEG2 W32768 H32768 C444p16\nFRAME\n\x01\x02", -1, "6442450942 of its 6442450944 bytes are missing"},
    };
    for (const stream_case &k : cases) {
        // The trace is cut to 40 characters because some rows run to thousands of bytes.
        SCOPED_TRACE(k.bytes.substr(0, 40));
        y4m_stream_header h;
        std::string error;
        const int64_t n = y4m_scan_memory(reinterpret_cast<const uint8_t *>(k.bytes.data()), k.bytes.size(), h, error);
        EXPECT_EQ(n, k.frames) << error;
        if (k.error) {
            EXPECT_NE(error.find(k.error), std::string::npos) << error;
        }
    }
}

// Plane payloads come through the reader exactly, across its buffer boundary and in large reads.
TEST(Y4mStream, ReaderReturnsPayloadBytesExactly)
{
    // A frame here is 2 * 3 * 300 * 200 = 360000 bytes, all of it random, so payload bytes may
    // look like newlines or header text and must still come through untouched.
    const std::string hdr = "YUV4MPEG2 W300 H200 C444p10\n";
    std::string bytes = hdr;
    std::mt19937 rng(7);
    std::vector<std::string> payloads;
    y4m_stream_header h;
    std::string error;
    // The trailing newline is dropped for the parser, while the stream itself keeps it.
    ASSERT_TRUE(y4m_parse_stream_header(hdr.substr(0, hdr.size() - 1), h, error));
    for (int f = 0; f < 3; ++f) {
        std::string p(h.format.frame_bytes, '\0');
        for (char &c : p)
            c = static_cast<char>(rng());
        payloads.push_back(p);
        bytes += "FRAME\n" + p;
    }
    // The source points into bytes, so that string must stay alive and unchanged until the last
    // read.
    y4m_memory_source src{reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 0};
    auto r = std::make_unique<y4m_reader>();
    y4m_reader_init(*r, y4m_read_memory, &src);
    ASSERT_EQ(y4m_read_stream_header(*r, h, error), y4m_ok) << error;
    std::string line;
    for (const std::string &p : payloads) {
        ASSERT_EQ(y4m_read_frame_header(*r, line, error), y4m_ok) << error;
        std::vector<uint8_t> got(p.size());
        ASSERT_EQ(y4m_read_bytes(*r, got.data(), got.size()), p.size());
        ASSERT_EQ(std::string(got.begin(), got.end()), p);
    }
    // Running out of data exactly between frames is a normal end, distinct from an error.
    EXPECT_EQ(y4m_read_frame_header(*r, line, error), y4m_end);
    // The offset counts header lines as well as payload: 28 + 3 * (6 + 360000) = 1080046.
    EXPECT_EQ(r->offset, bytes.size());
}

// Damaged copies of a good stream (bytes changed, cut, inserted) are answered with a frame count
// or a message, never a crash: a quick, deterministic stand-in for the fuzzer.
TEST(Y4mStream, DamagedStreamsNeverCrash)
{
    const char *hdr = "YUV4MPEG2 W6 H3 F25:1 C422p10";
    std::string good = std::string(hdr) + "\n";
    for (int f = 0; f < 3; ++f)
        good += "FRAME\n" + frame_bytes_of(hdr);
    std::mt19937 rng(11);
    // The embedded zero byte is part of the alphabet; the sizeof - 1 below drops just the
    // terminator that the compiler adds.
    const char alphabet[] = "YUV4MPEG2 WHCFRAME0123456789p\n\x00\xff";
    for (int round = 0; round < 3000; ++round) {
        std::string s = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        // A cut at position 0 empties the string, and the loop must then stop, since rng() % 0 is
        // undefined.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const size_t at = rng() % s.size();
            switch (rng() % 3) {
            case 0: s[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
            case 1: s.resize(at); break;
            default: s.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
            }
        }
        y4m_stream_header h;
        std::string error;
        const int64_t n = y4m_scan_memory(reinterpret_cast<const uint8_t *>(s.data()), s.size(), h, error);
        if (n < 0) {
            ASSERT_FALSE(error.empty());
        } else {
            // Three frames went in; the bound leaves room for one more.
            ASSERT_LE(n, 4);
        }
    }
}

// A file's index and the frames read in order agree: the same headers (of several lengths, one
// longer than a read-ahead chunk would guess), the same planes from read_frame_at, and the cut-off
// frame at the end reported in the one wording, the whole frames before it kept.
TEST(FrameSource, IndexAndReadingInOrderAgree)
{
    const std::string hdr = "YUV4MPEG2 W300 H200 C422p10\n";
    y4m_stream_header h;
    std::string error;
    ASSERT_TRUE(y4m_parse_stream_header(hdr.substr(0, hdr.size() - 1), h, error));
    const size_t n = h.format.frame_bytes;
    std::mt19937 rng(5);
    std::string bytes = hdr;
    std::vector<std::string> lines, planes;
    for (int f = 0; f < 3; ++f) {
        // The middle header is 3007 characters long, still under the 4096 limit that the stream
        // table tests.
        lines.push_back(f == 1 ? "FRAME X" + std::string(3000, 'q') : "FRAME");
        planes.emplace_back(n, '\0');
        for (char &c : planes.back())
            c = static_cast<char>(rng());
        bytes += lines.back() + "\n" + planes.back();
    }
    // A fourth frame with 10 payload bytes out of 240000, so 239990 are missing.
    bytes += "FRAME\n" + std::string(10, 'z');
    const std::string path = (std::filesystem::temp_directory_path() / "velmadra2-frame-source-test.y4m").string();
    std::ofstream(path, std::ios::binary) << bytes;

    // The file source is indexed and read by frame number, the memory source from front to back.
    // The unnamed ofstream above closed at the end of its statement, so the whole file is on disk
    // before it is opened here.
    frame_source file, memory;
    ASSERT_EQ(open_frame_source(path, file), "");
    EXPECT_TRUE(file.positioned);
    open_memory_source(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), memory);
    ASSERT_EQ(read_source_header(file), "");
    ASSERT_EQ(read_source_header(memory), "");
    frame_index ix;
    // A cut-off last frame does not make indexing fail: the call still returns an empty message
    // and the reason goes into ix.broken.
    ASSERT_EQ(index_frames(file, ix), "");
    // Header lines are stored without their newline, and the cut-off frame's header is not among
    // them.
    EXPECT_EQ(ix.headers, lines);
    const std::string cut = y4m_cut_off_message(4, 10, n);
    EXPECT_EQ(ix.broken, cut);
    EXPECT_EQ(cut, "the stream ends inside frame 4: " + std::to_string(n - 10) + " of its " + std::to_string(n) +
                       " bytes are missing");
    std::vector<uint8_t> got(n);
    std::string line;
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(read_frame(memory, line, got.data(), error), frame_read::frame) << error;
        EXPECT_EQ(line, lines[static_cast<size_t>(f)]);
        // Comparing inside EXPECT_TRUE keeps a failure from printing two planes of 240000 bytes,
        // as EXPECT_EQ would.
        EXPECT_TRUE(std::string(got.begin(), got.end()) == planes[static_cast<size_t>(f)]) << "in order, frame " << f;
        // Frame numbers start at 1 here, hence f + 1, while the vectors start at 0.
        ASSERT_TRUE(read_frame_at(file, ix, f + 1, got.data(), error)) << error;
        EXPECT_TRUE(std::string(got.begin(), got.end()) == planes[static_cast<size_t>(f)]) << "indexed, frame " << f;
    }
    // The fourth read meets the cut and must give the very message that the index recorded.
    EXPECT_EQ(read_frame(memory, line, got.data(), error), frame_read::broken);
    EXPECT_EQ(error, cut);
    std::remove(path.c_str());
}

} // namespace
