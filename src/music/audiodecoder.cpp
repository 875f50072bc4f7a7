#include "music/audiodecoder.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

QString audioErrorName(AudioError e) {
    switch (e) {
        case AudioError::Ok:
            return QStringLiteral("no error");
        case AudioError::Memory:
            return QStringLiteral("out of memory");
        case AudioError::FileOpen:
            return QStringLiteral("the file could not be opened");
        case AudioError::Driver:
            return QStringLiteral("no usable output");
        case AudioError::Handle:
            return QStringLiteral("no such stream");
        case AudioError::Format:
            return QStringLiteral("output format not supported");
        case AudioError::Position:
            return QStringLiteral("position beyond the stream");
        case AudioError::Init:
            return QStringLiteral("audio not initialised");
        case AudioError::Start:
            return QStringLiteral("the output could not start");
        case AudioError::Already:
            return QStringLiteral("already initialised");
        case AudioError::NoPlay:
            return QStringLiteral("the stream is not playing");
        case AudioError::FileForm:
            return QStringLiteral("not a known audio file");
        case AudioError::Codec:
            return QStringLiteral("no decoder for this audio");
        case AudioError::Unknown:
            break;
    }
    return QStringLiteral("unknown error");
}

struct AudioDecoder::Ffmpeg {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    // what the resampler was set up for: a chained or damaged file may change it
    AVChannelLayout inLayout{};
    int inFormat = -1;
    int inRate = 0;
    int errorsInARow = 0;

    ~Ffmpeg() {
        av_channel_layout_uninit(&inLayout);
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
    }
};

namespace {
bool usableRate(int rate) {
    return rate >= AudioDecoder::kMinSourceRate && rate <= AudioDecoder::kMaxSourceRate;
}

// Sets the resampler up for `layout`/`format`/`rate` in, 44.1 kHz float stereo out.
bool setUpResampler(SwrContext** swr, AVChannelLayout* kept, int* keptFormat, int* keptRate,
                    const AVChannelLayout& layout, int format, int rate) {
    swr_free(swr);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // older FFmpeg takes the layouts without const; it only reads them
    if (swr_alloc_set_opts2(swr, &stereo, AV_SAMPLE_FMT_FLT, AudioDecoder::kRate,
                            const_cast<AVChannelLayout*>(&layout), AVSampleFormat(format), rate, 0,
                            nullptr) < 0 ||
        swr_init(*swr) < 0) {
        swr_free(swr);
        return false;
    }
    av_channel_layout_uninit(kept);
    av_channel_layout_copy(kept, &layout);
    *keptFormat = format;
    *keptRate = rate;
    return true;
}

// Error results in a row after which the rest of a file counts as unreadable.
constexpr int kMaxErrorsInARow = 1000;
}  // namespace

AudioDecoder::AudioDecoder() = default;
AudioDecoder::~AudioDecoder() = default;

void AudioDecoder::close() {
    m_ff.reset();
    m_pending.clear();
    m_pendingPos = 0;
    m_position = 0;
    m_length = 0;
    m_eof = true;
    m_skip = 0;
}

AudioError AudioDecoder::open(const QString& path) {
    close();
    av_log_set_level(AV_LOG_ERROR);
    auto ff = std::make_unique<Ffmpeg>();
    // Only a regular file: a named pipe or a device would block the engine's thread,
    // and a name like "tcp:…" would reach the network.
    const QFileInfo info(path);
    if (!info.isFile()) return AudioError::FileOpen;  // missing ones included
    const QByteArray file = "file:" + info.absoluteFilePath().toUtf8();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int rc = avformat_open_input(&ff->fmt, file.constData(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        return rc == AVERROR(ENOENT) || rc == AVERROR(EACCES) || rc == AVERROR(EISDIR)
                   ? AudioError::FileOpen
                   : AudioError::FileForm;
    }
    if (avformat_find_stream_info(ff->fmt, nullptr) < 0) return AudioError::FileForm;
    const AVCodec* decoder = nullptr;
    ff->stream = av_find_best_stream(ff->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (ff->stream == AVERROR_DECODER_NOT_FOUND) return AudioError::Codec;
    if (ff->stream < 0 || !decoder) return AudioError::FileForm;
    AVStream* st = ff->fmt->streams[ff->stream];
    ff->timeBase = st->time_base;
    ff->codec = avcodec_alloc_context3(decoder);
    if (!ff->codec) return AudioError::Memory;
    if (avcodec_parameters_to_context(ff->codec, st->codecpar) < 0) return AudioError::Codec;
    if (avcodec_open2(ff->codec, decoder, nullptr) < 0) return AudioError::Codec;
    // A rate far outside what audio uses would make each decoded frame resample
    // into gigabytes (a 1 Hz file: 44100 output frames per input frame).
    if (ff->codec->ch_layout.nb_channels <= 0 || !usableRate(ff->codec->sample_rate))
        return AudioError::FileForm;
    if (!setUpResampler(&ff->swr, &ff->inLayout, &ff->inFormat, &ff->inRate, ff->codec->ch_layout,
                        ff->codec->sample_fmt, ff->codec->sample_rate))
        return AudioError::Format;
    ff->packet = av_packet_alloc();
    ff->frame = av_frame_alloc();
    if (!ff->packet || !ff->frame) return AudioError::Memory;

    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
        m_length = av_rescale_q(st->duration, st->time_base, AVRational{1, kRate});
    else if (ff->fmt->duration > 0)
        m_length = av_rescale(ff->fmt->duration, kRate, AV_TIME_BASE);
    // what the file claims; the length in bytes must stay far inside 64 bits
    if (m_length < 0 || m_length > kMaxClaimedFrames) m_length = 0;
    m_ff = std::move(ff);
    m_eof = false;
    return AudioError::Ok;
}

int64_t AudioDecoder::lengthFrames() const {
    return std::max(m_length, m_position + int64_t((m_pending.size() - m_pendingPos) / kChannels));
}

// Decodes at least one more frame into m_pending; false at the end.
bool AudioDecoder::decodeMore() {
    if (!m_ff || m_eof) return false;
    Ffmpeg& f = *m_ff;
    for (;;) {
        int rc = avcodec_receive_frame(f.codec, f.frame);
        if (rc == 0) {
            f.errorsInARow = 0;
            if (!matchResampler(f.frame)) {
                // a frame the resampler cannot take (no channels, a rate far out) is dropped
                av_frame_unref(f.frame);
                continue;
            }
            const int maxOut = swr_get_out_samples(f.swr, f.frame->nb_samples);
            if (maxOut > kMaxFrameOut) {
                // a damaged frame claiming minutes of audio loses it, not the memory
                av_frame_unref(f.frame);
                continue;
            }
            const size_t base = m_pending.size();
            m_pending.resize(base + size_t(std::max(maxOut, 0)) * kChannels);
            uint8_t* outPtr = reinterpret_cast<uint8_t*>(m_pending.data() + base);
            const int got = swr_convert(f.swr, &outPtr, maxOut,
                                        const_cast<const uint8_t**>(f.frame->extended_data),
                                        f.frame->nb_samples);
            av_frame_unref(f.frame);
            m_pending.resize(base + size_t(std::max(got, 0)) * kChannels);
            // a damaged float file can hold NaN or infinities: they become silence
            for (size_t i = base; i < m_pending.size(); ++i)
                if (!std::isfinite(m_pending[i])) m_pending[i] = 0.0f;
            if (got > 0) return true;
            continue;
        }
        if (rc == AVERROR_EOF) {
            if (flushResampler() > 0) return true;
            m_eof = true;
            return false;
        }
        if (rc != AVERROR(EAGAIN)) {
            // A damaged frame loses its audio, not the rest of the track; a decoder
            // that only fails any more ends it.
            if (++f.errorsInARow >= kMaxErrorsInARow) {
                m_eof = true;
                return false;
            }
        }
        rc = av_read_frame(f.fmt, f.packet);
        if (rc < 0) {
            avcodec_send_packet(f.codec, nullptr);  // drain
            continue;
        }
        if (f.packet->stream_index == f.stream) {
            rc = avcodec_send_packet(f.codec, f.packet);
            // a damaged packet loses its audio, not the rest of the track
            (void)rc;
        }
        av_packet_unref(f.packet);
    }
}

// Moves what the resampler still holds into m_pending; how many frames.
int AudioDecoder::flushResampler() {
    SwrContext* swr = m_ff->swr;
    const int held = swr ? swr_get_out_samples(swr, 0) : 0;
    if (held <= 0) return 0;
    const size_t base = m_pending.size();
    m_pending.resize(base + size_t(held) * kChannels);
    uint8_t* outPtr = reinterpret_cast<uint8_t*>(m_pending.data() + base);
    const int got = std::max(swr_convert(swr, &outPtr, held, nullptr, 0), 0);
    m_pending.resize(base + size_t(got) * kChannels);
    return got;
}

// A chained file (stereo, then mono) or a damaged one changes the frames' layout,
// format or rate midway; the resampler set up for the old ones would read past them.
bool AudioDecoder::matchResampler(const AVFrame* frame) {
    Ffmpeg& f = *m_ff;
    if (frame->ch_layout.nb_channels <= 0 || frame->format < 0 || !usableRate(frame->sample_rate))
        return false;
    if (f.swr && frame->format == f.inFormat && frame->sample_rate == f.inRate &&
        av_channel_layout_compare(&frame->ch_layout, &f.inLayout) == 0)
        return true;
    flushResampler();  // what the old set-up still holds comes first
    return setUpResampler(&f.swr, &f.inLayout, &f.inFormat, &f.inRate, frame->ch_layout,
                          frame->format, frame->sample_rate);
}

int64_t AudioDecoder::read(std::vector<float>& out, int64_t frames) {
    int64_t done = 0;
    while (done < frames) {
        if (m_pendingPos >= m_pending.size()) {
            m_pending.clear();
            m_pendingPos = 0;
            if (!decodeMore()) break;
            continue;
        }
        int64_t avail = int64_t(m_pending.size() - m_pendingPos) / kChannels;
        if (m_skip > 0) {
            const int64_t drop = std::min(avail, m_skip);
            m_skip -= drop;
            m_pendingPos += size_t(drop) * kChannels;
            continue;
        }
        const int64_t take = std::min(avail, frames - done);
        out.insert(out.end(), m_pending.begin() + ptrdiff_t(m_pendingPos),
                   m_pending.begin() + ptrdiff_t(m_pendingPos + size_t(take) * kChannels));
        m_pendingPos += size_t(take) * kChannels;
        done += take;
    }
    m_position += done;
    // at the end the length is known exactly (the container's figure is an estimate)
    if (m_eof && m_pendingPos >= m_pending.size()) m_length = m_position;
    return done;
}

bool AudioDecoder::seek(int64_t frame) {
    if (!m_ff) return false;
    frame = std::max<int64_t>(0, frame);
    Ffmpeg& f = *m_ff;
    // seek a little early, then decode forward to the exact frame: timestamps after a
    // seek are reliable only at packet granularity
    const int64_t target = av_rescale_q(frame, AVRational{1, kRate}, f.timeBase);
    if (av_seek_frame(f.fmt, f.stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
        if (av_seek_frame(f.fmt, f.stream, 0, AVSEEK_FLAG_BACKWARD) < 0) return false;
    }
    avcodec_flush_buffers(f.codec);
    if (f.swr) {
        swr_close(f.swr);
        swr_init(f.swr);
    }
    f.errorsInARow = 0;
    m_pending.clear();
    m_pendingPos = 0;
    m_eof = false;
    // find where decoding really resumes
    int64_t start = -1;
    while (start < 0) {
        int rc = av_read_frame(f.fmt, f.packet);
        if (rc < 0) {
            m_eof = true;
            m_position = frame;
            m_skip = 0;
            return true;
        }
        if (f.packet->stream_index == f.stream) {
            int64_t ts = f.packet->pts != AV_NOPTS_VALUE ? f.packet->pts : f.packet->dts;
            start = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, f.timeBase, AVRational{1, kRate});
            if (f.fmt->streams[f.stream]->start_time != AV_NOPTS_VALUE)
                start -= av_rescale_q(f.fmt->streams[f.stream]->start_time, f.timeBase,
                                      AVRational{1, kRate});
            avcodec_send_packet(f.codec, f.packet);
        }
        av_packet_unref(f.packet);
    }
    start = std::max<int64_t>(0, start);
    m_skip = std::max<int64_t>(0, frame - start);
    m_position = start + m_skip;
    return true;
}
