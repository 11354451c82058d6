// FFmpeg's libraries as velmadra2.exe links them (built by tools/windows_deps.sh), in a program of
// their own: each FILE opened through FFmpeg's file protocol (its name in UTF-8, taken from the
// wide-character command line, as FFmpeg expects a name on Windows) or, for "-", its pipe protocol
// on standard input; the first frame of its first video stream decoded, and the MD5 of its samples
// printed, as `ffmpeg -i FILE -frames:v 1 -f md5 -` prints it (the samples of every plane, rows
// without padding). With --master OUT, the first FILE's frame is also encoded as FFV1 version 3 and
// written into the Matroska file OUT, and the MD5 of the encoded frame printed.
//
//   ffmpeg_smoke [--master OUT] FILE...
//
// prints the libraries' version and licence ("FFmpeg 5.1.9-0+deb12u1, LGPL version 2.1 or
// later"), then a line for each FILE, "MD5=<hex> <FILE>", and for OUT "FFV1 MD5=<hex> <OUT>"; its
// exit status is 1 when a step fails.
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/md5.h>
}

#include "cli/platform/process.h"

namespace {

std::string hex_md5(const uint8_t *data, size_t size)
{
    uint8_t sum[16];
    av_md5_sum(sum, data, size);
    std::string hex;
    for (const uint8_t b : sum) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

std::string md5_of_samples(const AVFrame &f)
{
    const auto format = static_cast<AVPixelFormat>(f.format);
    std::vector<uint8_t> samples(static_cast<size_t>(av_image_get_buffer_size(format, f.width, f.height, 1)));
    av_image_copy_to_buffer(samples.data(), static_cast<int>(samples.size()), f.data, f.linesize, format, f.width,
                            f.height, 1);
    return hex_md5(samples.data(), samples.size());
}

// The first video stream's decoder, opened with the stream's parameters.
AVCodecContext *open_decoder(AVFormatContext *in, int &stream)
{
    const AVCodec *codec = nullptr;
    stream = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0)
        return nullptr;
    AVCodecContext *dec = avcodec_alloc_context3(codec);
    if (avcodec_parameters_to_context(dec, in->streams[stream]->codecpar) < 0 || avcodec_open2(dec, codec, nullptr) < 0)
        avcodec_free_context(&dec);
    return dec;
}

// The first frame of the first video stream of `url` into `frame`. False when any step fails.
bool first_frame(const std::string &url, AVFrame *frame)
{
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, url.c_str(), nullptr, nullptr) < 0)
        return false;
    int stream = -1;
    AVCodecContext *dec = avformat_find_stream_info(in, nullptr) < 0 ? nullptr : open_decoder(in, stream);
    bool got = false;
    AVPacket *pkt = av_packet_alloc();
    while (dec && !got) {
        const int read = av_read_frame(in, pkt);
        if (read >= 0 && pkt->stream_index != stream) {
            av_packet_unref(pkt);
            continue;
        }
        // At the end, no packet drains the decoder.
        const int sent = avcodec_send_packet(dec, read >= 0 ? pkt : nullptr);
        av_packet_unref(pkt);
        got = avcodec_receive_frame(dec, frame) >= 0;
        if (!got && (read < 0 || (sent < 0 && sent != AVERROR(EAGAIN))))
            break;
    }
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&in);
    return got;
}

// One frame's time base: the rate of a single frame does not matter.
constexpr AVRational one_frame{1, 25};

// The FFV1 version 3 encoder for the frame (its defaults otherwise: range coder, slice CRCs).
AVCodecContext *ffv1_encoder(const AVFrame &frame)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    AVCodecContext *enc = avcodec_alloc_context3(codec);
    enc->width = frame.width;
    enc->height = frame.height;
    enc->pix_fmt = static_cast<AVPixelFormat>(frame.format);
    enc->time_base = one_frame;
    enc->level = 3;
    if (avcodec_open2(enc, codec, nullptr) < 0)
        avcodec_free_context(&enc);
    return enc;
}

// The frame encoded by `enc` into `pkt`, written as the one frame of the Matroska file `out`.
bool write_master(AVCodecContext *enc, const AVFrame &frame, AVPacket *pkt, const std::string &out)
{
    if (avcodec_send_frame(enc, &frame) < 0 || avcodec_send_frame(enc, nullptr) < 0 ||
        avcodec_receive_packet(enc, pkt) < 0)
        return false;
    AVFormatContext *mkv = nullptr;
    if (avformat_alloc_output_context2(&mkv, nullptr, "matroska", out.c_str()) < 0)
        return false;
    AVStream *st = avformat_new_stream(mkv, nullptr);
    bool ok = st && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
    AVPacket *copy = av_packet_clone(pkt);
    if (ok) {
        st->time_base = one_frame;
        copy->stream_index = 0;
        av_packet_rescale_ts(copy, one_frame, st->time_base);
    }
    ok = ok && avio_open(&mkv->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(mkv, nullptr) >= 0;
    ok = ok && av_interleaved_write_frame(mkv, copy) >= 0 && av_write_trailer(mkv) >= 0;
    av_packet_free(&copy);
    ok = avio_closep(&mkv->pb) >= 0 && ok;
    avformat_free_context(mkv);
    return ok;
}

// The frame as FFV1 into `out`, and the MD5 of the encoded frame printed.
bool print_master(const AVFrame &frame, const std::string &in, const std::string &out)
{
    AVCodecContext *enc = ffv1_encoder(frame);
    AVPacket *pkt = av_packet_alloc();
    const bool ok = enc && write_master(enc, frame, pkt, out);
    if (ok)
        std::printf("FFV1 MD5=%s %s\n", hex_md5(pkt->data, static_cast<size_t>(pkt->size)).c_str(), out.c_str());
    else
        std::printf("FAIL: the frame of %s not written as FFV1 into %s\n", in.c_str(), out.c_str());
    av_packet_free(&pkt);
    avcodec_free_context(&enc);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args = platform::arguments_in_utf8(argc, argv);
    args.erase(args.begin());
    std::string master;
    if (args.size() >= 2 && args[0] == "--master") {
        master = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    av_log_set_level(AV_LOG_ERROR); // the encoder's notes (a 10-bit frame takes the range coder) are not failures
    std::printf("FFmpeg %s, %s\n", av_version_info(), avutil_license());
    bool ok = true;
    for (size_t i = 0; i < args.size(); ++i) {
        AVFrame *frame = av_frame_alloc();
        if (first_frame(args[i] == "-" ? "pipe:0" : args[i], frame)) {
            std::printf("MD5=%s %s\n", md5_of_samples(*frame).c_str(), args[i].c_str());
            if (i == 0 && !master.empty())
                ok = print_master(*frame, args[i], master) && ok;
        } else {
            std::printf("FAIL: no frame decoded from %s\n", args[i].c_str());
            ok = false;
        }
        av_frame_free(&frame);
    }
    return ok ? 0 : 1;
}
