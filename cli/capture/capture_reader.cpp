// The capture reader over FFmpeg's libraries: the container read through the caller's bytes (a
// custom I/O context, so that files, pipes and memory are read as the frame source reads them), one
// video stream demuxed, decoded with no concealment, and its frames counted, reached and taken out.
#include "cli/capture/capture_reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "cli/capture/capture_planes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

constexpr int io_buffer_bytes = 1 << 16;

// A place in the caller's bytes, the opaque value of one I/O context.
struct byte_cursor {
    capture_bytes bytes;
    uint64_t position = 0;
    int error = 0; // the errno of a read that failed
};

int read_bytes(void *opaque, uint8_t *buffer, int size)
{
    auto *c = static_cast<byte_cursor *>(opaque);
    int e = 0;
    const std::ptrdiff_t got = c->bytes.read(c->bytes.context, buffer, static_cast<size_t>(size), c->position, e);
    if (got < 0) {
        c->error = e ? e : EIO;
        return AVERROR(c->error);
    }
    if (got == 0)
        return AVERROR_EOF;
    c->position += static_cast<uint64_t>(got);
    return static_cast<int>(got);
}

int64_t seek_bytes(void *opaque, int64_t offset, int whence)
{
    auto *c = static_cast<byte_cursor *>(opaque);
    const int64_t size = static_cast<int64_t>(c->bytes.size);
    int64_t to = -1;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = static_cast<int64_t>(c->position) + offset; break;
    case SEEK_END: to = size + offset; break;
    default: break;
    }
    if (to < 0)
        return AVERROR(EINVAL);
    c->position = static_cast<uint64_t>(to);
    return to;
}

// What FFmpeg's libraries logged (none of it reaches the terminal: every failure becomes one
// message of ours): the last warning or error, and counts of the decoders' errors and of the
// demuxers' warnings, by which a frame decoded only in part (a checksum that does not match, which
// a decoder would conceal) and a container that ends inside an element are told.
struct library_log {
    std::mutex lock;
    std::string last;
    bool line_open = false; // the last message did not end its line: the next one goes on with it
    std::atomic<uint64_t> decoder_errors{0}, demuxer_warnings{0};
};

library_log &logged()
{
    static library_log log;
    return log;
}

AVClassCategory category_of(void *context)
{
    const AVClass *c = context ? *static_cast<const AVClass *const *>(context) : nullptr;
    if (!c)
        return AV_CLASS_CATEGORY_NA;
    return c->get_category ? c->get_category(context) : c->category;
}

void catch_log(void *context, int level, const char *format, va_list args)
{
    if (level > AV_LOG_WARNING)
        return;
    const AVClassCategory category = category_of(context);
    if (category == AV_CLASS_CATEGORY_DEMUXER)
        ++logged().demuxer_warnings;
    else if (level > AV_LOG_ERROR)
        return;
    else if (category == AV_CLASS_CATEGORY_DECODER)
        ++logged().decoder_errors;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    const bool ends_line = !line.empty() && line.back() == '\n';
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '!'))
        line.pop_back();
    // Our messages are one line each: a line break or a control character inside becomes a space.
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    std::lock_guard<std::mutex> hold(logged().lock);
    logged().last = logged().line_open ? logged().last + " " + line : line;
    logged().line_open = !ends_line;
}

// The library's last words, once: "" when it said nothing since.
std::string last_logged()
{
    std::lock_guard<std::mutex> hold(logged().lock);
    std::string w = std::move(logged().last);
    logged().last.clear();
    logged().line_open = false;
    return w;
}

std::string library_words(int e)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(e, text, sizeof text);
    const std::string said = last_logged();
    return said.empty() || said == text ? std::string(text) : said + ": " + text;
}

// One demuxer over the caller's bytes, with its I/O context.
struct demuxer {
    byte_cursor cursor;
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;

    ~demuxer()
    {
        avformat_close_input(&format);
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// Opens the container. "" or why not; `unknown` when the bytes are no container FFmpeg knows.
std::string open_demuxer(demuxer &d, const capture_bytes &bytes, bool &unknown)
{
    d.cursor.bytes = bytes;
    auto *buffer = static_cast<uint8_t *>(av_malloc(io_buffer_bytes));
    d.io = buffer ? avio_alloc_context(buffer, io_buffer_bytes, 0, &d.cursor, read_bytes, nullptr,
                                       bytes.seekable ? seek_bytes : nullptr)
                  : nullptr;
    if (!d.io) {
        av_free(buffer);
        return "not enough memory";
    }
    d.io->seekable = bytes.seekable ? AVIO_SEEKABLE_NORMAL : 0;
    const AVInputFormat *kind = nullptr;
    // Every container a capture comes in is recognised with certainty from its first bytes; a lower
    // score is a guess at text or raw bytes, which is no capture.
    const int score = av_probe_input_buffer2(d.io, &kind, "", nullptr, 0, 0);
    if (d.cursor.error)
        return "cannot read: " + std::string(std::strerror(d.cursor.error));
    if (score < AVPROBE_SCORE_EXTENSION || !kind) {
        unknown = true;
        return ""; // the frame source says what the bytes are not

    }
    d.format = avformat_alloc_context();
    if (!d.format)
        return "not enough memory";
    d.format->pb = d.io;
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (const int e = avformat_open_input(&d.format, "", kind, nullptr); e < 0)
        return d.cursor.error ? "cannot read: " + std::string(std::strerror(d.cursor.error))
                              : std::string("cannot be read as ") + kind->long_name + " (" + library_words(e) + ")";
    return "";
}

bool is_video(const AVStream &s)
{
    return s.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s.disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// "1 audio stream and 1 subtitle stream": what a file without video holds.
std::string streams_held(const AVFormatContext &f)
{
    int counts[AVMEDIA_TYPE_NB] = {};
    for (unsigned i = 0; i < f.nb_streams; ++i)
        if (const int t = f.streams[i]->codecpar->codec_type; t >= 0 && t < AVMEDIA_TYPE_NB)
            ++counts[t];
    std::string out;
    for (int t = 0; t < AVMEDIA_TYPE_NB; ++t) {
        if (!counts[t])
            continue;
        const char *kind = av_get_media_type_string(static_cast<AVMediaType>(t));
        out += (out.empty() ? "" : " and ") + std::to_string(counts[t]) + " " + (kind ? kind : "other") +
               (counts[t] == 1 ? " stream" : " streams");
    }
    return out.empty() ? "no streams at all" : out;
}

// The index of the `wanted`th video stream (counting from 0), or -1 with `why` set.
int find_video_stream(const AVFormatContext &f, int wanted, std::string &why)
{
    int seen = 0, found = -1;
    for (unsigned i = 0; i < f.nb_streams; ++i)
        if (is_video(*f.streams[i]) && seen++ == wanted)
            found = static_cast<int>(i);
    if (seen == 0)
        why = "has no video stream (it holds " + streams_held(f) + ")";
    else if (found < 0)
        why = "--stream " + std::to_string(wanted) + ": it has " + std::to_string(seen) + " video stream" +
              (seen == 1 ? "" : "s") + ", counted from 0";
    return found;
}

// Only the chosen stream's packets are read (and, with `sound`, those of the audio streams).
void keep_only(AVFormatContext &f, int stream, bool sound = false)
{
    for (unsigned i = 0; i < f.nb_streams; ++i) {
        const bool audio = f.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        f.streams[i]->discard = static_cast<int>(i) == stream || (sound && audio) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

} // namespace

// ---- The reader --------------------------------------------------------------------------------

struct capture_reader {
    demuxer input;
    AVStream *stream = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    sample_layout layout;
    int width = 0, height = 0, pixel_format = -1;
    int64_t listed_frames = -1;
    bool draining = false;
    bool pending = false;   // `frame` holds the next frame, decoded and not yet handed out
    int64_t next = 1;       // the number of the frame the next decode gives; 0 after a failed seek
    // The index: each frame's timestamp in presentation order, and whether it is a key frame.
    bool indexed = false, timed = true;
    std::vector<int64_t> times;
    std::vector<bool> keys;
    std::string index_broken;
    std::mutex lock;
    // The timestamps of the frames handed out in order, for the master writer.
    std::vector<int64_t> handed;
    // The other streams' packets: kept while the first frame is decoded (`collecting`), then handed
    // to the sink of the streams `passed`, or no longer read.
    bool collecting = true;
    std::vector<AVPacket *> early;
    std::vector<int> passed;
    capture_packet_sink sink;

    ~capture_reader()
    {
        for (AVPacket *p : early)
            av_packet_free(&p);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
};

void capture_reader_deleter::operator()(capture_reader *r) const { delete r; }

size_t capture_frame_bytes(const capture_format &f)
{
    const size_t sample = f.bits > 8 ? 2 : 1;
    const size_t luma = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
    if (f.mono)
        return luma * sample;
    const size_t cw = static_cast<size_t>(AV_CEIL_RSHIFT(f.width, f.chroma_shift_x));
    const size_t ch = static_cast<size_t>(AV_CEIL_RSHIFT(f.height, f.chroma_shift_y));
    return (luma + 2 * cw * ch) * sample;
}

namespace {

std::string frame_name(int64_t n) { return "frame " + std::to_string(n); }

std::string ends_inside(int64_t number) { return "the file ends inside " + frame_name(number) + " (it is cut off there)"; }

std::string cannot_read(const capture_reader &r)
{
    return "cannot read: " + std::string(std::strerror(r.input.cursor.error));
}

// A packet of another stream: kept while the first frame is decoded, handed to the sink of the
// streams it takes (one that fails takes no more), or dropped.
void pass_on(capture_reader &r)
{
    const int stream = r.packet->stream_index;
    if (r.collecting) {
        if (AVPacket *kept = av_packet_clone(r.packet))
            r.early.push_back(kept);
    } else if (r.sink.take && std::find(r.passed.begin(), r.passed.end(), stream) != r.passed.end()) {
        if (r.sink.take(r.sink.context, r.packet, stream) < 0)
            r.sink = capture_packet_sink{};
    }
}

// The chosen stream's next packet: 0, AVERROR_EOF, or the demuxer's error.
int next_packet(capture_reader &r)
{
    for (;;) {
        av_packet_unref(r.packet);
        if (const int e = av_read_frame(r.input.format, r.packet); e < 0)
            return e;
        if (r.packet->stream_index == r.stream->index)
            return 0;
        pass_on(r);
    }
}

// The first read ends the keeping of the other streams' packets: with no sink they are no longer
// read at all.
void stop_collecting(capture_reader &r)
{
    if (!r.collecting)
        return;
    r.collecting = false;
    for (AVPacket *p : r.early)
        av_packet_free(&p);
    r.early.clear();
    if (!r.sink.take)
        keep_only(*r.input.format, r.stream->index);
}

// Hands the decoder the next packet, or the end. `broken` or `failed` with `error` set, else `frame`.
capture_read feed_decoder(capture_reader &r, int64_t number, std::string &error)
{
    const int e = next_packet(r);
    if (e == AVERROR_EOF) {
        r.draining = true;
        avcodec_send_packet(r.codec, nullptr);
        return capture_read::frame;
    }
    if (e < 0 && r.input.cursor.error)
        return error = cannot_read(r), capture_read::failed;
    if (e < 0)
        return error = "the file is damaged at " + frame_name(number) + " (" + library_words(e) + ")",
               capture_read::broken;
    if (r.packet->flags & AV_PKT_FLAG_CORRUPT)
        return error = ends_inside(number), capture_read::broken;
    if (const int s = avcodec_send_packet(r.codec, r.packet); s < 0 && s != AVERROR(EAGAIN))
        return error = frame_name(number) + " cannot be decoded (" + library_words(s) + ")", capture_read::broken;
    return capture_read::frame;
}

// A decoded frame that is not the picture the stream began with, or that the decoder could not
// decode whole, ends the run there as a cut-off does.
bool check_frame(const capture_reader &r, int64_t number, std::string &error)
{
    const AVFrame &f = *r.frame;
    if (f.decode_error_flags || (f.flags & AV_FRAME_FLAG_CORRUPT)) {
        error = frame_name(number) + " is damaged (the decoder could not decode all of it)";
        return false;
    }
    if (r.pixel_format >= 0 && (f.width != r.width || f.height != r.height || f.format != r.pixel_format)) {
        const char *was = av_get_pix_fmt_name(static_cast<AVPixelFormat>(r.pixel_format));
        const char *now = av_get_pix_fmt_name(static_cast<AVPixelFormat>(f.format));
        error = frame_name(number) + " changes the picture from " + std::to_string(r.width) + "x" +
                std::to_string(r.height) + " " + (was ? was : "?") + " to " + std::to_string(f.width) + "x" +
                std::to_string(f.height) + " " + (now ? now : "?") + ", and a run reads one size and form";
        return false;
    }
    return true;
}

// Decodes the next frame into r.frame (`number` names it in messages). A decoder that logged an
// error on the way decoded it only in part; a demuxer that warned before the end met a container
// cut off inside an element.
capture_read decode_next(capture_reader &r, int64_t number, std::string &error)
{
    av_frame_unref(r.frame);
    const uint64_t errors_before = logged().decoder_errors;
    const uint64_t warnings_before = logged().demuxer_warnings;
    for (;;) {
        const int e = avcodec_receive_frame(r.codec, r.frame);
        if (e == 0 && logged().decoder_errors != errors_before)
            return error = frame_name(number) + " is damaged (" + last_logged() + ")", capture_read::broken;
        if (e == 0)
            return check_frame(r, number, error) ? capture_read::frame : capture_read::broken;
        const bool cut_off = logged().demuxer_warnings != warnings_before;
        if ((e == AVERROR_EOF || r.draining) && cut_off)
            return error = ends_inside(number) + ": " + last_logged(), capture_read::broken;
        if (e == AVERROR_EOF)
            return capture_read::end;
        if (e != AVERROR(EAGAIN))
            return error = frame_name(number) + " cannot be decoded (" + library_words(e) + ")", capture_read::broken;
        if (r.draining)
            return capture_read::end;
        if (const capture_read fed = feed_decoder(r, number, error); fed != capture_read::frame)
            return fed;
    }
}

// The decoder of the video stream, opened; `word` names the input in the advice for a codec this
// build has no decoder of (the Windows build has those of analog captures' codecs only).
std::string open_decoder(capture_reader &r, const std::string &word)
{
    const AVCodecParameters &par = *r.stream->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par.codec_id);
    if (!codec) {
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        av_fourcc_make_string(tag, par.codec_tag);
        return std::string("its video is coded as ") + avcodec_get_name(par.codec_id) + " (tag " + tag +
               "), which velmadra2's FFmpeg libraries cannot decode; " + convert_advice(word, "yuv422p");
    }
    r.codec = avcodec_alloc_context3(codec);
    r.packet = av_packet_alloc();
    r.frame = av_frame_alloc();
    if (!r.codec || !r.packet || !r.frame || avcodec_parameters_to_context(r.codec, &par) < 0)
        return "not enough memory";
    r.codec->pkt_timebase = r.stream->time_base;
    // As many threads as the machine has cores, over the slices of a frame: each frame is decoded
    // whole before the next, so that damage is told of the frame it is in.
    r.codec->thread_count = 0;
    r.codec->thread_type = FF_THREAD_SLICE;
    // Damage is reported, never concealed: a checksum that does not match or a bit stream that
    // breaks off ends the run at that frame.
    r.codec->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_EXPLODE;
    r.codec->error_concealment = 0;
    if (const int e = avcodec_open2(r.codec, codec, nullptr); e < 0)
        return std::string("its video (") + codec->long_name + ") cannot be decoded (" + library_words(e) + ")";
    return "";
}

char field_order_of(const AVFrame &f)
{
    if (!f.interlaced_frame)
        return 'p';
    return f.top_field_first ? 't' : 'b';
}

// What the first frame says the stream's frames are; notes for what does not go along.
void describe_frames(capture_reader &r, capture_format &out)
{
    const AVStream &s = *r.stream;
    const AVFrame &f = *r.frame;
    out.width = f.width;
    out.height = f.height;
    out.bits = r.layout.bits;
    out.mono = r.layout.components == 1;
    out.chroma_shift_x = r.layout.shift_x;
    out.chroma_shift_y = r.layout.shift_y;
    AVRational rate = s.avg_frame_rate.num > 0 && s.avg_frame_rate.den > 0 ? s.avg_frame_rate : s.r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        out.rate_num = rate.num, out.rate_den = rate.den;
    const AVRational sar = av_guess_sample_aspect_ratio(r.input.format, r.stream, r.frame);
    out.sar_num = sar.num;
    out.sar_den = sar.num ? sar.den : 0;
    out.field_order = field_order_of(f);
    // The range where the file or the picture's form says it (the "yuvj" forms are full range).
    const bool full = f.color_range == AVCOL_RANGE_JPEG || std::strncmp(r.layout.desc->name, "yuvj", 4) == 0;
    out.range = full ? 2 : f.color_range == AVCOL_RANGE_MPEG ? 1 : 0;
    // Unmarked samples that come out of a packed or semi-planar form are studio range, as FFmpeg's
    // scaler marks them when it unpacks them (the pipe route's header says so).
    if (out.range == 0 && !r.layout.planar)
        out.range = 1;
    out.listed_frames = s.nb_frames > 0 ? s.nb_frames : -1;
    out.time_base_num = s.time_base.num;
    out.time_base_den = s.time_base.den;
    out.matrix = f.colorspace;
    out.primaries = f.color_primaries;
    out.transfer = f.color_trc;
    out.chroma_location = f.chroma_location;
    if (r.layout.alpha)
        out.notes.push_back("its alpha plane is left out (the filter works on the picture alone)");
}

// Decodes the first frame (kept for the first read) and sets up how its samples are taken out.
std::string first_frame(capture_reader &r, const std::string &word, capture_format &out)
{
    std::string error;
    const capture_read got = decode_next(r, 1, error);
    if (got == capture_read::end)
        return "has no frame in its video stream";
    if (got != capture_read::frame)
        return error;
    r.width = r.frame->width;
    r.height = r.frame->height;
    r.pixel_format = r.frame->format;
    if (std::string why = sample_layout_for(static_cast<AVPixelFormat>(r.pixel_format), word, r.layout); !why.empty())
        return why;
    describe_frames(r, out);
    r.listed_frames = out.listed_frames;
    r.pending = true;
    return "";
}

} // namespace

std::string build_index(capture_reader &r);
void note_variable_rate(const capture_reader &r, capture_format &f);

capture_handle open_capture(const capture_bytes &bytes, int stream, capture_format &format, capture_refusal &refused)
{
    av_log_set_callback(catch_log);
    capture_handle r(new (std::nothrow) capture_reader);
    if (!r)
        return refused.why = "not enough memory", nullptr;
    if ((refused.why = open_demuxer(r->input, bytes, refused.unknown)) != "" || refused.unknown)
        return nullptr;
    AVFormatContext &f = *r->input.format;
    if (const int e = avformat_find_stream_info(&f, nullptr); e < 0 && r->input.cursor.error)
        return refused.why = cannot_read(*r), nullptr;
    const int index = find_video_stream(f, stream, refused.why);
    if (index < 0)
        return nullptr;
    r->stream = f.streams[index];
    keep_only(f, index, true);
    if ((refused.why = open_decoder(*r, bytes.word)) != "" || (refused.why = first_frame(*r, bytes.word, format)) != "")
        return nullptr;
    // A file's frames are counted at once: their timestamps tell a variable rate, whose average
    // the stream header then gives.
    if (bytes.seekable && (refused.why = build_index(*r)) != "")
        return nullptr;
    if (bytes.seekable)
        note_variable_rate(*r, format);
    return r;
}

int64_t capture_listed_frames(const capture_reader &r) { return r.listed_frames > 0 ? r.listed_frames : 0; }

capture_read capture_next(capture_reader &r, uint8_t *planes, std::string &error)
{
    stop_collecting(r);
    const int64_t number = r.next;
    if (!r.pending) {
        const capture_read got = decode_next(r, number, error);
        if (got == capture_read::end && r.listed_frames > number - 1) {
            error = "the file ends after " + frame_name(number - 1) + ", though its header lists " +
                    std::to_string(r.listed_frames) + " frames (it may be cut off)";
            return capture_read::broken;
        }
        if (got != capture_read::frame)
            return got;
    }
    r.pending = false;
    if (planes)
        take_samples(r.layout, *r.frame, planes);
    const int64_t t = r.frame->best_effort_timestamp;
    r.handed.push_back(t == AV_NOPTS_VALUE ? -1 : t);
    ++r.next;
    return capture_read::frame;
}

int64_t capture_frame_time(const capture_reader &r, int64_t number)
{
    return number >= 1 && number <= static_cast<int64_t>(r.handed.size()) ? r.handed[static_cast<size_t>(number - 1)]
                                                                         : -1;
}

const AVFormatContext *capture_container(const capture_reader &r) { return r.input.format; }

int capture_video_stream(const capture_reader &r) { return r.stream->index; }

void capture_pass_packets(capture_reader &r, const std::vector<int> &streams, const capture_packet_sink &sink)
{
    r.passed = streams;
    r.sink = sink;
    r.collecting = false;
    for (AVPacket *p : r.early) {
        const int stream = p->stream_index;
        if (r.sink.take && std::find(streams.begin(), streams.end(), stream) != streams.end() &&
            r.sink.take(r.sink.context, p, stream) < 0)
            r.sink = capture_packet_sink{};
        av_packet_free(&p);
    }
    r.early.clear();
}

// ---- The index and reaching a frame ------------------------------------------------------------

namespace {

// The container's own index where it lists every frame of an intra-only stream (AVI's, MOV's): no
// pass over the file. Entries past the file's end are frames cut off.
bool index_from_container(capture_reader &r)
{
    const AVCodecDescriptor *d = avcodec_descriptor_get(r.stream->codecpar->codec_id);
    const int n = avformat_index_get_entries_count(r.stream);
    if (!d || !(d->props & AV_CODEC_PROP_INTRA_ONLY) || r.listed_frames <= 0 || n != r.listed_frames)
        return false;
    const uint64_t size = r.input.cursor.bytes.size;
    for (int i = 0; i < n; ++i) {
        const AVIndexEntry *e = avformat_index_get_entry(r.stream, i);
        if (e->pos < 0 || static_cast<uint64_t>(e->pos) + static_cast<uint64_t>(e->size) > size) {
            r.index_broken = ends_inside(i + 1);
            break;
        }
        r.times.push_back(e->timestamp);
        r.keys.push_back((e->flags & AVINDEX_KEYFRAME) != 0);
    }
    return true;
}

struct packet_deleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

// Every packet of the stream, read by a demuxer of its own (the reader's keeps its place): their
// timestamps in presentation order and which are key frames.
std::string index_from_packets(capture_reader &r)
{
    demuxer d;
    bool unknown = false;
    if (std::string e = open_demuxer(d, r.input.cursor.bytes, unknown); !e.empty() || unknown)
        return unknown ? "its container can no longer be read" : e;
    const int stream = r.stream->index;
    if (stream >= static_cast<int>(d.format->nb_streams))
        return "its video stream cannot be found again";
    keep_only(*d.format, stream);
    std::unique_ptr<AVPacket, packet_deleter> p(av_packet_alloc());
    std::vector<std::pair<int64_t, bool>> found;
    const uint64_t warnings_before = logged().demuxer_warnings;
    while (p) {
        av_packet_unref(p.get());
        const int e = av_read_frame(d.format, p.get());
        if (e == AVERROR_EOF && logged().demuxer_warnings != warnings_before)
            r.index_broken = ends_inside(static_cast<int64_t>(found.size()) + 1) + ": " + last_logged();
        if (e == AVERROR_EOF)
            break;
        if (e < 0 && d.cursor.error)
            return "cannot read: " + std::string(std::strerror(d.cursor.error));
        const int64_t number = static_cast<int64_t>(found.size()) + 1;
        if (e < 0) {
            r.index_broken = "the file is damaged at " + frame_name(number) + " (" + library_words(e) + ")";
            break;
        }
        if (p->stream_index != stream)
            continue;
        if (p->flags & AV_PKT_FLAG_CORRUPT) {
            r.index_broken = ends_inside(number);
            break;
        }
        const int64_t t = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        r.timed = r.timed && t != AV_NOPTS_VALUE;
        found.emplace_back(t, (p->flags & AV_PKT_FLAG_KEY) != 0);
    }
    if (!p)
        return "not enough memory";
    if (r.timed)
        std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[t, key] : found) {
        r.times.push_back(t);
        r.keys.push_back(key);
    }
    return "";
}

} // namespace

std::string build_index(capture_reader &r)
{
    if (!index_from_container(r))
        if (std::string e = index_from_packets(r); !e.empty())
            return e;
    const int64_t whole = static_cast<int64_t>(r.times.size());
    if (r.index_broken.empty() && r.listed_frames > whole)
        r.index_broken = "the file ends after " + frame_name(whole) + ", though its header lists " +
                         std::to_string(r.listed_frames) + " frames (it may be cut off)";
    r.indexed = true;
    return "";
}

// Frames whose timestamps step by more than one tick apart from the others come at a variable
// rate: the header gets their average, and the run says so.
void note_variable_rate(const capture_reader &r, capture_format &f)
{
    const size_t n = r.times.size();
    if (n < 3 || !r.timed)
        return;
    const int64_t step = r.times[1] - r.times[0];
    bool varies = false;
    for (size_t k = 2; k < n && !varies; ++k)
        varies = std::llabs(r.times[k] - r.times[k - 1] - step) > 1;
    const int64_t span = r.times[n - 1] - r.times[0];
    if (!varies || span <= 0)
        return;
    const AVRational tb = r.stream->time_base;
    int num = 0, den = 0;
    av_reduce(&num, &den, static_cast<int64_t>(n - 1) * tb.den, span * tb.num, 1000000);
    f.rate_num = num;
    f.rate_den = den;
    f.variable_rate = true;
    f.notes.push_back("its frame rate varies: the frames go out in order, and the stream header gives their "
                      "average rate, " + std::to_string(num) + "/" + std::to_string(den));
}

namespace {

// Moves the demuxer to the key frame at or before frame `number` (its number into `key`) and
// empties the decoder: the frames that follow are told apart by their timestamps.
bool seek_before(capture_reader &r, int64_t number, int64_t &key, std::string &error)
{
    if (!r.timed) {
        error = "cannot reach " + frame_name(number) + ": the file's frames carry no timestamps";
        return false;
    }
    auto k = static_cast<size_t>(number - 1);
    while (k > 0 && !r.keys[k])
        --k;
    if (const int e = av_seek_frame(r.input.format, r.stream->index, r.times[k], AVSEEK_FLAG_BACKWARD); e < 0) {
        error = r.input.cursor.error ? cannot_read(r)
                                     : "cannot reach " + frame_name(number) + " (" + library_words(e) + ")";
        return false;
    }
    avcodec_flush_buffers(r.codec);
    r.draining = false;
    r.pending = false;
    r.next = 0;
    key = static_cast<int64_t>(k) + 1;
    return true;
}

// Decodes forward from a seek to key frame `key` to the frame whose timestamp is frame `number`'s
// (a damaged frame on the way is named as the one it is).
bool decode_to(capture_reader &r, int64_t key, int64_t number, std::string &error)
{
    const int64_t target = r.times[static_cast<size_t>(number - 1)];
    for (int64_t at = key;; ++at) {
        const capture_read got = decode_next(r, std::min(at, number), error);
        if (got == capture_read::end)
            error = "cannot reach " + frame_name(number) + ": the file ends before it";
        if (got != capture_read::frame)
            return false;
        const int64_t t = r.frame->best_effort_timestamp;
        if (t == target)
            return true;
        if (t == AV_NOPTS_VALUE || t > target) {
            error = "cannot reach " + frame_name(number) + " exactly (the decoder gave a later frame)";
            return false;
        }
    }
}

} // namespace

std::string capture_index(capture_reader &r, int64_t &frames, std::string &broken)
{
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.indexed)
        if (std::string e = build_index(r); !e.empty())
            return e;
    frames = static_cast<int64_t>(r.times.size());
    broken = r.index_broken;
    return "";
}

bool capture_frame_at(capture_reader &r, int64_t number, uint8_t *planes, std::string &error)
{
    std::lock_guard<std::mutex> hold(r.lock);
    stop_collecting(r);
    if (number == r.next) {
        const capture_read got = capture_next(r, planes, error);
        if (got == capture_read::end)
            error = "cannot reach " + frame_name(number) + ": the file ends before it";
        return got == capture_read::frame;
    }
    if (!r.indexed || number < 1 || number > static_cast<int64_t>(r.times.size())) {
        error = "cannot reach " + frame_name(number) + ": it is not in the file's index";
        return false;
    }
    int64_t key = 0;
    if (!seek_before(r, number, key, error) || !decode_to(r, key, number, error))
        return false;
    take_samples(r.layout, *r.frame, planes);
    r.next = number + 1;
    return true;
}
