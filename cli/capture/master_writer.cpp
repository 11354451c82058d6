#include "cli/capture/master_writer.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "cli/platform/signals.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

constexpr int io_buffer_bytes = 1 << 16;
// FFV1's slices, each coded on its own (and checked by its own CRC): as many as a 1080p frame
// spreads well over the cores; the encoder takes fewer where a frame is too small for them.
constexpr int ffv1_slices = 24;
// Frames queued for the encoder's thread: the reader and the filter go on while it encodes.
constexpr size_t frames_queued = 2;

// What the encoder's thread takes in order: a frame to encode, or a packet of sound to write.
struct queued {
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
};

} // namespace

struct master_writer {
    master_bytes out;
    int64_t position = 0, size = 0;
    int error = 0;       // the errno of a write or seek that failed
    std::string failure; // what the encoder or the muxer said
    AVIOContext *io = nullptr;
    AVFormatContext *mux = nullptr;
    AVCodecContext *encoder = nullptr;
    AVPacket *packet = nullptr;
    // The frames handed to the encoder take their planes from these pools: a plane the encoder
    // is done with is used again, not given back to the system and asked for anew (which cost a
    // page fault and the zeroing of every page, each frame).
    AVBufferPool *plane_pool[3] = {};
    capture_reader *source = nullptr;
    capture_format format;
    std::vector<int> sound_in, sound_out; // the capture's audio streams and theirs in the master
    int64_t frames = 0;
    // The encoder's thread and its queue; `error` and `failure` are set by it under the lock.
    std::thread worker;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<queued> queue;
    size_t frames_waiting = 0;
    bool closing = false;
    int worker_code = 0; // the errno value the encoder's thread stopped at

    ~master_writer()
    {
        stop_worker();
        for (queued &q : queue) {
            av_frame_free(&q.frame);
            av_packet_free(&q.packet);
        }
        av_packet_free(&packet);
        for (AVBufferPool *&pool : plane_pool)
            av_buffer_pool_uninit(&pool);
        avcodec_free_context(&encoder);
        avformat_free_context(mux);
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }

    void stop_worker()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            closing = true;
        }
        changed.notify_all();
        if (worker.joinable())
            worker.join();
    }
};

void master_writer_deleter::operator()(master_writer *w) const { delete w; }

namespace {

int write_bytes(void *opaque, uint8_t *data, int n)
{
    auto *w = static_cast<master_writer *>(opaque);
    if (const int e = w->out.write(w->out.context, data, static_cast<size_t>(n))) {
        w->error = e;
        return AVERROR(e);
    }
    w->position += n;
    w->size = std::max(w->size, w->position);
    return n;
}

int64_t seek_bytes(void *opaque, int64_t offset, int whence)
{
    auto *w = static_cast<master_writer *>(opaque);
    int64_t to = -1;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return w->size;
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = w->position + offset; break;
    case SEEK_END: to = w->size + offset; break;
    default: break;
    }
    if (to < 0)
        return AVERROR(EINVAL);
    if (const int64_t at = w->out.seek(w->out.context, to); at < 0) {
        w->error = static_cast<int>(-at);
        return AVERROR(w->error);
    }
    w->position = to;
    return to;
}

std::string words_of(int e)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(e, text, sizeof text);
    return text;
}

// 0 for success; the errno of a failed write; EIO with `failure` set for what the libraries refused.
int outcome(master_writer &w, int e, const char *doing)
{
    if (e >= 0)
        return 0;
    if (w.error)
        return w.error;
    if (w.failure.empty())
        w.failure = std::string(doing) + ": " + words_of(e);
    return EIO;
}

// FFmpeg's planar form of the frames' layout and depth ("yuv422p10le").
AVPixelFormat planar_form(const capture_format &f)
{
    std::string name = f.mono ? "gray" : f.chroma_shift_x == 2 ? "yuv411p" : f.chroma_shift_y == 1 ? "yuv420p"
                                       : f.chroma_shift_x == 1 ? "yuv422p" : "yuv444p";
    if (f.bits > 8)
        name += std::to_string(f.bits) + "le";
    return av_get_pix_fmt(name.c_str());
}

AVFieldOrder field_order_of(char order)
{
    return order == 't' ? AV_FIELD_TT : order == 'b' ? AV_FIELD_BB : order == 'p' ? AV_FIELD_PROGRESSIVE
                                                                                 : AV_FIELD_UNKNOWN;
}

// The frames' timestamps' unit: the capture's own, or one frame of the rate (25 a second when unknown).
AVRational time_base_of(const capture_format &f)
{
    if (f.time_base_num > 0 && f.time_base_den > 0)
        return {f.time_base_num, f.time_base_den};
    if (f.rate_num > 0 && f.rate_den > 0)
        return {f.rate_den, f.rate_num};
    return {1, 25};
}

// The encoder's tags: what the capture says of its frames.
void describe_picture(AVCodecContext &c, const capture_format &f)
{
    c.width = f.width;
    c.height = f.height;
    c.time_base = time_base_of(f);
    if (f.rate_num > 0 && f.rate_den > 0)
        c.framerate = {f.rate_num, f.rate_den};
    c.sample_aspect_ratio = {f.sar_num, f.sar_den > 0 ? f.sar_den : 1};
    c.field_order = field_order_of(f.field_order);
    c.color_range = f.range == 2 ? AVCOL_RANGE_JPEG : f.range == 1 ? AVCOL_RANGE_MPEG : AVCOL_RANGE_UNSPECIFIED;
    c.colorspace = static_cast<AVColorSpace>(f.matrix);
    c.color_primaries = static_cast<AVColorPrimaries>(f.primaries);
    c.color_trc = static_cast<AVColorTransferCharacteristic>(f.transfer);
    c.chroma_sample_location = static_cast<AVChromaLocation>(f.chroma_location);
}

// FFV1 version 3, a key frame each frame (a damaged frame takes no other with it, and any frame is
// reached at once), slices with CRCs, coded on the threads.
std::string open_encoder(master_writer &w, int threads)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    const AVPixelFormat form = planar_form(w.format);
    if (!codec)
        return "this build's FFmpeg libraries have no FFV1 encoder";
    if (form == AV_PIX_FMT_NONE)
        return "FFV1 cannot hold frames of this layout and depth";
    w.encoder = avcodec_alloc_context3(codec);
    w.packet = av_packet_alloc();
    if (!w.encoder || !w.packet)
        return "not enough memory";
    AVCodecContext &c = *w.encoder;
    describe_picture(c, w.format);
    c.pix_fmt = form;
    c.level = 3;
    c.gop_size = 1;
    c.slices = ffv1_slices;
    c.thread_count = threads;
    c.thread_type = FF_THREAD_SLICE;
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // version 3 keeps its set-up in the stream's header
    c.flags |= AV_CODEC_FLAG_BITEXACT;      // no library version in the stream: see open_master
    av_opt_set_int(c.priv_data, "slicecrc", 1, 0);
    // The encoder's slice threads never take the stop signals: the command's own thread does.
    platform::stop_signals_blocked blocked;
    if (const int e = avcodec_open2(&c, codec, nullptr); e < 0)
        return std::string("the FFV1 encoder refuses these frames (") + words_of(e) + ")";
    return "";
}

std::string add_video_stream(master_writer &w)
{
    AVStream *st = avformat_new_stream(w.mux, nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, w.encoder) < 0)
        return "not enough memory";
    st->time_base = w.encoder->time_base;
    st->sample_aspect_ratio = w.encoder->sample_aspect_ratio;
    // A variable rate has no one frame duration: its timestamps say when each frame comes.
    if (!w.format.variable_rate && w.format.rate_num > 0 && w.format.rate_den > 0)
        st->avg_frame_rate = {w.format.rate_num, w.format.rate_den};
    return "";
}

int discard_bytes(void *, uint8_t *, int n) { return n; }

// Whether a Matroska file takes a stream of these parameters (its own codec names, or the WAV tags
// it carries the others by): a header with that stream alone, written into nothing.
bool matroska_takes(const AVCodecParameters &par)
{
    AVFormatContext *m = nullptr;
    if (avformat_alloc_output_context2(&m, nullptr, "matroska", nullptr) < 0 || !m)
        return false;
    auto *buffer = static_cast<uint8_t *>(av_malloc(4096));
    AVIOContext *io = buffer ? avio_alloc_context(buffer, 4096, 1, nullptr, nullptr, discard_bytes, nullptr) : nullptr;
    AVStream *st = io ? avformat_new_stream(m, nullptr) : nullptr;
    bool takes = false;
    if (st && avcodec_parameters_copy(st->codecpar, &par) >= 0) {
        st->codecpar->codec_tag = 0;
        st->time_base = {1, par.sample_rate > 0 ? par.sample_rate : 1000};
        m->pb = io;
        m->flags |= AVFMT_FLAG_CUSTOM_IO;
        takes = avformat_write_header(m, nullptr) >= 0 && av_write_trailer(m) >= 0;
    }
    if (io)
        av_freep(&io->buffer);
    else
        av_free(buffer);
    avio_context_free(&io);
    avformat_free_context(m);
    return takes;
}

const char *kind_of(AVMediaType t)
{
    const char *k = av_get_media_type_string(t);
    return k ? k : "other";
}

// The capture's audio streams, copied as they are; a codec Matroska cannot hold is refused, and
// the streams that stay behind are named in a note.
std::string add_sound_streams(master_writer &w, std::vector<std::string> &notes)
{
    const AVFormatContext &in = *capture_container(*w.source);
    const int video = capture_video_stream(*w.source);
    int left[AVMEDIA_TYPE_NB] = {};
    for (unsigned i = 0; i < in.nb_streams; ++i) {
        const AVStream &s = *in.streams[i];
        const AVCodecParameters &par = *s.codecpar;
        if (static_cast<int>(i) == video)
            continue;
        if (par.codec_type != AVMEDIA_TYPE_AUDIO) {
            if (par.codec_type >= 0 && par.codec_type < AVMEDIA_TYPE_NB)
                ++left[par.codec_type];
            continue;
        }
        if (!matroska_takes(par))
            return "its audio stream " + std::to_string(w.sound_in.size()) + " is " + avcodec_get_name(par.codec_id) +
                   ", which a Matroska file cannot hold: convert the sound first (ffmpeg -c:v copy -c:a flac), "
                   "or filter into a YUV4MPEG2 file";
        AVStream *st = avformat_new_stream(w.mux, nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, &par) < 0)
            return "not enough memory";
        st->codecpar->codec_tag = 0;
        st->time_base = s.time_base;
        st->disposition = s.disposition;
        av_dict_copy(&st->metadata, s.metadata, 0);
        w.sound_in.push_back(static_cast<int>(i));
        w.sound_out.push_back(st->index);
    }
    for (int t = 0; t < AVMEDIA_TYPE_NB; ++t)
        if (left[t])
            notes.push_back(std::string("its ") + std::to_string(left[t]) + " " + kind_of(static_cast<AVMediaType>(t)) +
                            (left[t] == 1 ? " stream is" : " streams are") +
                            " left out of the master (it keeps the picture and the sound)");
    return "";
}

// A packet of the capture's sound, stamped for its stream of the master and queued for the
// encoder's thread, which writes it in its turn.
int take_sound(void *context, AVPacket *p, int stream)
{
    auto *w = static_cast<master_writer *>(context);
    size_t k = 0;
    while (k < w->sound_in.size() && w->sound_in[k] != stream)
        ++k;
    if (k == w->sound_in.size())
        return 0;
    AVPacket *copy = av_packet_clone(p);
    if (!copy)
        return AVERROR(ENOMEM);
    const AVStream *from = capture_container(*w->source)->streams[stream];
    const AVStream *to = w->mux->streams[w->sound_out[k]];
    av_packet_rescale_ts(copy, from->time_base, to->time_base);
    copy->stream_index = to->index;
    copy->pos = -1;
    std::lock_guard<std::mutex> hold(w->lock);
    w->queue.push_back(queued{nullptr, copy});
    w->changed.notify_all();
    return 0;
}

// Writes the packets the encoder has ready.
int drain_encoder(master_writer &w)
{
    for (;;) {
        const int e = avcodec_receive_packet(w.encoder, w.packet);
        if (e == AVERROR(EAGAIN) || e == AVERROR_EOF)
            return 0;
        if (e < 0)
            return outcome(w, e, "the FFV1 encoder failed");
        av_packet_rescale_ts(w.packet, w.encoder->time_base, w.mux->streams[0]->time_base);
        w.packet->stream_index = 0;
        if (const int code = outcome(w, av_interleaved_write_frame(w.mux, w.packet), "cannot write the picture"))
            return code;
    }
}

// Copies one plane of `rows` rows of `row_bytes` into the frame's plane `p`.
void copy_plane(AVFrame &fr, int p, const uint8_t *src, size_t row_bytes, int rows)
{
    for (int y = 0; y < rows; ++y, src += row_bytes)
        std::memcpy(fr.data[p] + static_cast<ptrdiff_t>(y) * fr.linesize[p], src, row_bytes);
}

// Plane `p` of a frame, `rows` rows of `row_bytes`, from its pool (made at the first frame), with
// rows aligned for the encoder's vector loads.
bool take_plane(master_writer &w, AVFrame &fr, int p, size_t row_bytes, int rows)
{
    const size_t stride = (row_bytes + 63) & ~size_t{63};
    if (!w.plane_pool[p])
        w.plane_pool[p] = av_buffer_pool_init(stride * static_cast<size_t>(rows) + 64, nullptr);
    if (!w.plane_pool[p] || !(fr.buf[p] = av_buffer_pool_get(w.plane_pool[p])))
        return false;
    fr.data[p] = fr.buf[p]->data;
    fr.linesize[p] = static_cast<int>(stride);
    return true;
}

// The frame's planes copied into a frame of FFmpeg's own (the encoder's thread takes it), with
// the capture's tags. Null when there is no memory for it.
AVFrame *frame_of(master_writer &w, const uint8_t *planes)
{
    const capture_format &f = w.format;
    AVFrame *made = av_frame_alloc();
    if (!made)
        return nullptr;
    AVFrame &fr = *made;
    fr.format = w.encoder->pix_fmt;
    fr.width = f.width;
    fr.height = f.height;
    const size_t sample = f.bits > 8 ? 2 : 1;
    const int cw = AV_CEIL_RSHIFT(f.width, f.chroma_shift_x), ch = AV_CEIL_RSHIFT(f.height, f.chroma_shift_y);
    const size_t luma = static_cast<size_t>(f.width) * sample;
    const size_t chroma = static_cast<size_t>(cw) * sample;
    if (!take_plane(w, fr, 0, luma, f.height) ||
        (!f.mono && (!take_plane(w, fr, 1, chroma, ch) || !take_plane(w, fr, 2, chroma, ch)))) {
        av_frame_free(&made);
        return nullptr;
    }
    copy_plane(fr, 0, planes, luma, f.height);
    if (!f.mono) {
        const uint8_t *cb = planes + luma * static_cast<size_t>(f.height);
        copy_plane(fr, 1, cb, chroma, ch);
        copy_plane(fr, 2, cb + chroma * static_cast<size_t>(ch), chroma, ch);
    }
    fr.interlaced_frame = f.field_order == 't' || f.field_order == 'b';
    fr.top_field_first = f.field_order == 't';
    fr.color_range = w.encoder->color_range;
    fr.colorspace = w.encoder->colorspace;
    fr.color_primaries = w.encoder->color_primaries;
    fr.color_trc = w.encoder->color_trc;
    fr.sample_aspect_ratio = w.encoder->sample_aspect_ratio;
    return made;
}

// One item of the queue, on the encoder's thread: a frame encoded and its packets written, or a
// packet of sound written; 0 or the errno value.
int write_queued(master_writer &w, queued &q)
{
    if (q.packet)
        return outcome(w, av_interleaved_write_frame(w.mux, q.packet), "cannot write the sound");
    if (const int code = outcome(w, avcodec_send_frame(w.encoder, q.frame), "the FFV1 encoder failed"))
        return code;
    return drain_encoder(w);
}

// The encoder's thread: takes the queue in order until the writer closes it; a failure stops it
// there (the calls that follow return it).
void encode_queue(master_writer &w)
{
    std::unique_lock<std::mutex> held(w.lock);
    for (;;) {
        w.changed.wait(held, [&] { return !w.queue.empty() || w.closing; });
        if (w.queue.empty())
            return;
        queued q = w.queue.front();
        w.queue.pop_front();
        const bool frame = q.frame != nullptr;
        held.unlock();
        const int code = w.worker_code ? w.worker_code : write_queued(w, q);
        av_frame_free(&q.frame);
        av_packet_free(&q.packet);
        held.lock();
        if (frame)
            --w.frames_waiting;
        if (code) {
            w.worker_code = code;
            w.closing = true;
        }
        w.changed.notify_all();
    }
}

// The outcome the encoder's thread has come to, for the writer's calls (under the lock, or once
// the thread has ended).
int failed_yet(const master_writer &w) { return w.worker_code; }

} // namespace

std::string open_master(const master_bytes &out, const capture_format &f, capture_reader *source, int threads,
                        master_handle &handle, std::vector<std::string> &notes)
{
    handle.reset(new (std::nothrow) master_writer);
    master_writer *w = handle.get();
    if (!w)
        return "not enough memory";
    w->out = out;
    w->format = f;
    w->source = source;
    if (avformat_alloc_output_context2(&w->mux, nullptr, "matroska", nullptr) < 0 || !w->mux)
        return "this build's FFmpeg libraries cannot write Matroska";
    if (std::string e = open_encoder(*w, threads); !e.empty())
        return e;
    if (std::string e = add_video_stream(*w); !e.empty())
        return e;
    if (source)
        if (std::string e = add_sound_streams(*w, notes); !e.empty())
            return e;
    auto *buffer = static_cast<uint8_t *>(av_malloc(io_buffer_bytes));
    w->io = buffer ? avio_alloc_context(buffer, io_buffer_bytes, 1, w, nullptr, write_bytes, seek_bytes) : nullptr;
    if (!w->io) {
        av_free(buffer);
        return "not enough memory";
    }
    w->mux->pb = w->io;
    // Bit-exact: no random segment and track IDs and no library version in the file, so that the same
    // capture and settings always give the same master, byte for byte (on every system: a checksum
    // kept beside an archive's master can be checked by filtering again).
    w->mux->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    return "";
}

int start_master(master_writer &w)
{
    if (const int code = outcome(w, avformat_write_header(w.mux, nullptr), "cannot start the Matroska file"))
        return code;
    try {
        platform::stop_signals_blocked blocked;
        w.worker = std::thread(encode_queue, std::ref(w));
    } catch (const std::system_error &) {
        w.failure = "cannot start the encoder's thread";
        return EIO;
    }
    if (w.source && !w.sound_in.empty())
        capture_pass_packets(*w.source, w.sound_in, capture_packet_sink{&w, take_sound});
    return 0;
}

int write_master_frame(master_writer &w, const uint8_t *planes)
{
    AVFrame *frame = frame_of(w, planes);
    if (!frame)
        return ENOMEM;
    const int64_t t = w.source ? capture_frame_time(*w.source, w.frames + 1) : -1;
    frame->pts = t >= 0 ? t : w.frames;
    ++w.frames;
    std::unique_lock<std::mutex> held(w.lock);
    w.changed.wait(held, [&] { return w.frames_waiting < frames_queued || w.closing; });
    if (const int code = failed_yet(w); code || w.closing) {
        av_frame_free(&frame);
        return code ? code : EIO;
    }
    w.queue.push_back(queued{frame, nullptr});
    ++w.frames_waiting;
    w.changed.notify_all();
    return 0;
}

int finish_master(master_writer &w)
{
    w.stop_worker(); // the thread writes what is queued first
    if (const int code = failed_yet(w))
        return code;
    if (const int code = outcome(w, avcodec_send_frame(w.encoder, nullptr), "the FFV1 encoder failed"))
        return code;
    if (const int code = drain_encoder(w))
        return code;
    if (const int code = outcome(w, av_write_trailer(w.mux), "cannot finish the Matroska file"))
        return code;
    avio_flush(w.io);
    return w.error;
}

std::string master_error(const master_writer &w) { return w.failure; }
