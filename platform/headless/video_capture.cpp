// SPDX-License-Identifier: MIT
// --video=FILE: the run as a video with its sound, on the virtual clock. Each
// time the clock lets a tick pass, the page on view is the picture of that
// tick; a picture that differs from the last one becomes a frame stamped
// with the tick it first stood in, so every page lasts exactly the ticks
// the clock kept it. The speaker's changes are rendered by the same square
// wave as the WAV file. WebM files get VP9 and Opus, MP4 files H.264 and
// AAC; FFmpeg's libraries encode and mux them. This file is a module of its
// own (rpkview-video.so), opened only when --video asks for it, so that the
// viewer starts without FFmpeg; it knows the run through its sink's calls.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "display/pixels.h"
#include "platform/capture.h"
#include "platform/square_wave.h"

namespace platform {
namespace {

// The page is 640 by 350 with pixels taller than wide, and the scaler stretches its rows by
// 480/350, about 1.37, which gives a 4:3 picture.
constexpr int kPageWidth = 640;
constexpr int kPageHeight = 350;
constexpr int kSeenHeight = 480;  // the page as a person sees it, square pixels
// The video's time base is the tick itself.
constexpr AVRational kTickBase = {static_cast<int>(kTickDivisor), static_cast<int>(kTickClockHz)};

// The deleters let unique_ptr own FFmpeg's C objects. Free functions that take a pointer to a
// pointer get the address of the parameter, so they null a local copy and not the owner's pointer.
struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
// avformat_free_context does not close the output file, so pb is closed first, while the context
// that holds it still exists. pb is null if opening stopped before avio_open succeeded.
struct FormatFree {
  void operator()(AVFormatContext* f) const {
    if (f->pb != nullptr && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};

// Compares without regard to case, but lowers the letters of text alone, so tail must be given in
// lower case. For "clip.WEBM" and ".webm", n is 5 and the comparison starts at index 4. The cast
// to unsigned char is needed because tolower is undefined for negative values.
bool ends_with(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i])
      return false;
  }
  return true;
}

std::string av_words(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

class VideoCapture final : public CaptureSink {
 public:
  explicit VideoCapture(const CaptureHost& host) : host_(host) {}
  bool open(const std::string& path, std::string* error);
  void tick_passing(uint64_t tick, const ShownFrame& frame) override;
  void tone_changed(double time_s, uint16_t divisor) override;
  void finish(uint64_t end_tick, double end_s, const ShownFrame& frame) override;

 private:
  bool is_open() const { return format_ != nullptr; }
  bool open_video_stream(bool webm, std::string* error);
  bool open_audio_stream(bool webm, std::string* error);
  void encode_frame(const std::vector<uint32_t>& argb, uint64_t tick);
  void render_sound_until(int64_t sample);
  void encode_audio(bool flush);
  void send(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
  // The file takes no more (a full disk, a file-size limit): said once, and
  // the file keeps what it holds.
  void fail(int code);

  CaptureHost host_;
  std::string path_;
  std::unique_ptr<AVFormatContext, FormatFree> format_;
  std::unique_ptr<AVCodecContext, CodecContextFree> video_;
  std::unique_ptr<AVCodecContext, CodecContextFree> audio_;
  // Both streams belong to format_ and die with it, so they may be used only while is_open()
  // holds.
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  std::unique_ptr<AVFrame, FrameFree> picture_;
  std::unique_ptr<AVFrame, FrameFree> sound_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  std::unique_ptr<SwsContext, SwsFree> scaler_;
  std::unique_ptr<SwrContext, SwrFree> resampler_;
  std::unique_ptr<AVAudioFifo, FifoFree> fifo_;

  // The latest picture, not yet encoded, since the tick it first stood in:
  // another picture in the same tick takes its place.
  bool sampled_ = false;  // a picture of the page has been taken
  // The change counter at the last sampling. While it stands still the page need not be converted
  // or compared again.
  uint32_t frame_change_count_ = 0;
  std::vector<uint32_t> frame_argb_;
  uint64_t frame_tick_ = 0;
  // Receives the page being sampled, then trades places with frame_argb_ if the picture is new, so
  // no pixels are copied.
  std::vector<uint32_t> scratch_;

  SquareWave wave_;
  std::vector<uint8_t> converted_;  // the wave in the encoder's sample format
  // The latest time given to the wave, in seconds; tone_changed uses it to keep times from running
  // backwards.
  double last_tone_s_ = 0;
  // Counts the samples handed to the encoder, including the silence that pads the last frame.
  int64_t audio_pts_ = 0;  // in the encoder's samples
};

bool VideoCapture::open_video_stream(bool webm, std::string* error) {
  const AVCodec* codec = avcodec_find_encoder(webm ? AV_CODEC_ID_VP9 : AV_CODEC_ID_H264);
  if (codec == nullptr) {
    *error = webm ? "FFmpeg has no VP9 encoder" : "FFmpeg has no H.264 encoder";
    return false;
  }
  video_.reset(avcodec_alloc_context3(codec));
  video_->width = kPageWidth;
  video_->height = kSeenHeight;
  video_->pix_fmt = AV_PIX_FMT_YUV420P;
  video_->time_base = kTickBase;
  // A key frame comes at least every 600 frames. Frames exist only where the picture changes, so
  // this counts changes and not ticks, and a still page can stretch the distance in time.
  video_->gop_size = 600;
  // Such containers keep the codec's headers in their own header, not in the packets. The flag has
  // to be set before avcodec_open2, which produces those headers.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (webm) {
    av_opt_set(video_->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(video_->priv_data, "cpu-used", 8, 0);
    av_opt_set_int(video_->priv_data, "crf", 30, 0);
    // With libvpx, a bit rate of zero beside crf means constant quality; a nonzero rate would act
    // as a limit.
    video_->bit_rate = 0;
  } else {
    av_opt_set(video_->priv_data, "preset", "veryfast", 0);
    av_opt_set(video_->priv_data, "crf", "20", 0);
  }
  if (const int code = avcodec_open2(video_.get(), codec, nullptr); code < 0) {
    *error = "cannot open the video encoder: " + av_words(code);
    return false;
  }
  video_stream_ = avformat_new_stream(format_.get(), nullptr);
  video_stream_->time_base = kTickBase;
  // Copied after the encoder is opened, because only then are its headers and final settings
  // known.
  avcodec_parameters_from_context(video_stream_->codecpar, video_.get());
  picture_.reset(av_frame_alloc());
  picture_->format = video_->pix_fmt;
  picture_->width = video_->width;
  picture_->height = video_->height;
  av_frame_get_buffer(picture_.get(), 0);
  // The page's tall pixels become square ones: 350 rows shown as 480.
  scaler_.reset(sws_getContext(kPageWidth, kPageHeight, AV_PIX_FMT_BGRA, kPageWidth, kSeenHeight,
                               AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
  return scaler_ != nullptr;
}

bool VideoCapture::open_audio_stream(bool webm, std::string* error) {
  // Opus is asked for by library name, since a search by codec id could return FFmpeg's own
  // experimental encoder.
  const AVCodec* codec =
      webm ? avcodec_find_encoder_by_name("libopus") : avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) {
    *error = webm ? "FFmpeg has no Opus encoder" : "FFmpeg has no AAC encoder";
    return false;
  }
  audio_.reset(avcodec_alloc_context3(codec));
  // Opus takes a short list of rates, 48000 among them, so the wave is resampled for WebM. AAC
  // runs at the wave's own rate, and there only the sample format may need converting.
  audio_->sample_rate = webm ? 48000 : SquareWave::kSampleRateHz;
  audio_->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&audio_->ch_layout, 1);
  audio_->bit_rate = 96000;
  audio_->time_base = {1, audio_->sample_rate};
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int code = avcodec_open2(audio_.get(), codec, nullptr); code < 0) {
    *error = "cannot open the sound encoder: " + av_words(code);
    return false;
  }
  audio_stream_ = avformat_new_stream(format_.get(), nullptr);
  audio_stream_->time_base = audio_->time_base;
  avcodec_parameters_from_context(audio_stream_->codecpar, audio_.get());
  AVChannelLayout mono;
  av_channel_layout_default(&mono, 1);
  SwrContext* resampler = nullptr;
  // The output side comes first in the arguments, then the input: mono 16-bit samples at the
  // wave's rate.
  if (swr_alloc_set_opts2(&resampler, &audio_->ch_layout, audio_->sample_fmt, audio_->sample_rate,
                          &mono, AV_SAMPLE_FMT_S16, SquareWave::kSampleRateHz, 0, nullptr) < 0 ||
      swr_init(resampler) < 0) {
    swr_free(&resampler);
    *error = "cannot set up the sound's conversion";
    return false;
  }
  resampler_.reset(resampler);
  // 4096 samples is the starting size; av_audio_fifo_write enlarges the buffer when more arrives.
  fifo_.reset(av_audio_fifo_alloc(audio_->sample_fmt, 1, 4096));
  sound_.reset(av_frame_alloc());
  sound_->format = audio_->sample_fmt;
  sound_->sample_rate = audio_->sample_rate;
  av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
  // Encoders with a fixed frame length report it in frame_size once opened. Zero means that any
  // length will do, and 1024 is used then.
  sound_->nb_samples = audio_->frame_size > 0 ? audio_->frame_size : 1024;
  av_frame_get_buffer(sound_.get(), 0);
  return true;
}

bool VideoCapture::open(const std::string& path, std::string* error) {
  av_log_set_level(AV_LOG_ERROR);
  const bool webm = ends_with(path, ".webm");
  if (!webm && !ends_with(path, ".mp4")) {
    *error = "--video writes .webm (VP9 and Opus) or .mp4 (H.264 and AAC) files";
    return false;
  }
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, webm ? "webm" : "mp4", path.c_str()) < 0) {
    *error = "cannot make a video file";
    return false;
  }
  format_.reset(format);
  path_ = path;
  if (!open_video_stream(webm, error) || !open_audio_stream(webm, error)) {
    format_.reset();
    return false;
  }
  if (const int code = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE); code < 0) {
    *error = "cannot write " + path + ": " + av_words(code);
    format_.reset();
    return false;
  }
  if (const int code = avformat_write_header(format_.get(), nullptr); code < 0) {
    *error = "cannot write the video's header: " + av_words(code);
    format_.reset();
    return false;
  }
  packet_.reset(av_packet_alloc());
  wave_ = SquareWave();
  frame_argb_.assign(size_t{kPageWidth} * kPageHeight, kPaletteArgb[0]);
  scratch_.resize(frame_argb_.size());
  // Until the graphics mode is on, the screen is black.
  sampled_ = false;
  frame_tick_ = 0;
  return true;
}

void VideoCapture::fail(int code) {
  host_.failed(CaptureKind::kVideo, path_ + ": cannot write the video: " + av_words(code));
  format_.reset();
}

void VideoCapture::send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  if (!is_open() || avcodec_send_frame(codec, frame) < 0) return;
  while (avcodec_receive_packet(codec, packet_.get()) == 0) {
    av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    int code = av_interleaved_write_frame(format_.get(), packet_.get());
    if (code >= 0 && format_->pb->error < 0) code = format_->pb->error;
    if (code < 0) {
      av_packet_unref(packet_.get());
      fail(code);
      return;
    }
  }
}

void VideoCapture::encode_frame(const std::vector<uint32_t>& argb, uint64_t tick) {
  if (!is_open() || av_frame_make_writable(picture_.get()) < 0) return;
  const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(argb.data())};
  const int stride[1] = {kPageWidth * 4};
  sws_scale(scaler_.get(), source, stride, 0, kPageHeight, picture_->data, picture_->linesize);
  picture_->pts = static_cast<int64_t>(tick);
  send(video_.get(), video_stream_, picture_.get());
}

void VideoCapture::tick_passing(uint64_t tick, const ShownFrame& frame) {
  if (!is_open() || frame.planes[0] == nullptr) return;
  if (sampled_ && frame.change_count == frame_change_count_) return;
  sampled_ = true;
  frame_change_count_ = frame.change_count;
  page_to_argb(frame.planes, scratch_);
  // The counter also moves when the same picture is shown again.
  if (scratch_ == frame_argb_) return;
  if (tick > frame_tick_) encode_frame(frame_argb_, frame_tick_);
  frame_argb_.swap(scratch_);
  frame_tick_ = tick;
}

void VideoCapture::render_sound_until(int64_t sample) {
  std::array<int16_t, 4096> block{};
  while (is_open() && wave_.rendered() < sample) {
    const int count = static_cast<int>(
        std::min<int64_t>(static_cast<int64_t>(block.size()), sample - wave_.rendered()));
    wave_.render(std::span(block.data(), static_cast<size_t>(count)));
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(block.data())};
    const int most = swr_get_out_samples(resampler_.get(), count);
    converted_.resize(static_cast<size_t>(most) * av_get_bytes_per_sample(audio_->sample_fmt));
    uint8_t* out[1] = {converted_.data()};
    const int got = swr_convert(resampler_.get(), out, most, in, count);
    if (got > 0) av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(out), got);
    encode_audio(false);
  }
}

void VideoCapture::encode_audio(bool flush) {
  const int size = sound_->nb_samples;
  while (is_open() && (av_audio_fifo_size(fifo_.get()) >= size ||
                       (flush && av_audio_fifo_size(fifo_.get()) > 0))) {
    if (av_frame_make_writable(sound_.get()) < 0) return;
    const int got = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(sound_->data), size);
    if (got < size) {
      // The last frame's rest is silence.
      av_samples_set_silence(sound_->data, got, size - got, 1, audio_->sample_fmt);
    }
    sound_->pts = audio_pts_;
    audio_pts_ += size;
    send(audio_.get(), audio_stream_, sound_.get());
  }
}

// Registers the change with the wave, then renders the part that is finished. A time earlier than
// the last one is raised to it, so changes reach the wave in order.
void VideoCapture::tone_changed(double time_s, uint16_t divisor) {
  if (!is_open()) return;
  if (time_s > last_tone_s_) last_tone_s_ = time_s;
  const double at = last_tone_s_ * SquareWave::kSampleRateHz;
  wave_.change(at, divisor);
  // Rendering stops kEdgeHalfWidth samples short of the change, as a further change at this same
  // time could still shape the samples near it. They are rendered by a later change or by finish.
  const int64_t final_until = static_cast<int64_t>(std::floor(at)) - SquareWave::kEdgeHalfWidth;
  if (final_until > wave_.rendered()) render_sound_until(final_until);
}

void VideoCapture::finish(uint64_t end_tick, double end_s, const ShownFrame& frame) {
  if (!is_open()) return;
  tick_passing(end_tick, frame);
  // The last picture stays until the run's end: it is given again there.
  encode_frame(frame_argb_, frame_tick_);
  if (end_tick > frame_tick_) encode_frame(frame_argb_, end_tick);
  send(video_.get(), video_stream_, nullptr);
  render_sound_until(static_cast<int64_t>(std::ceil(end_s * SquareWave::kSampleRateHz)));
  if (!is_open()) return;
  // What the resampler still holds, then the encoder's own delay.
  std::vector<uint8_t> rest(4096 * 4);
  uint8_t* out[1] = {rest.data()};
  const int got = swr_convert(resampler_.get(), out, 4096, nullptr, 0);
  if (got > 0) av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(out), got);
  encode_audio(true);
  send(audio_.get(), audio_stream_, nullptr);
  if (!is_open()) return;
  int code = av_write_trailer(format_.get());
  if (code >= 0) {
    avio_flush(format_->pb);
    code = format_->pb->error;
  }
  if (code < 0) {
    fail(code);
    return;
  }
  format_.reset();
}

}  // namespace
}  // namespace platform

// The module's entry points (see platform/capture.h).
extern "C" __attribute__((visibility("default"))) int rpk_video_sink_revision() {
  return platform::kCaptureSinkRevision;
}

extern "C" __attribute__((visibility("default"))) platform::CaptureSink* rpk_make_video_sink(
    const std::string& path, const platform::CaptureHost& host, std::string* error) {
  auto sink = std::make_unique<platform::VideoCapture>(host);
  if (!sink->open(path, error)) return nullptr;
  return sink.release();
}
