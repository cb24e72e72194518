// The movie module (torvellan-movie.so): the movie decoder on FFmpeg.
#include "platform/movie_decoder.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace tvl {

namespace {

// A packet queue never holds more than this many packets of one stream: a
// damaged file whose streams are far apart cannot fill the memory.
constexpr size_t kMaxQueued = 4096;

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

void QuietLibraryLog() {
  static std::once_flag once;
  // The library's own messages about damaged input would reach the
  // player's terminal; the engine reports what matters itself.
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// The scaler for one source shape, shared by the frames of one decoder.
struct Scaler {
  std::mutex mutex;
  SwsContext* ctx = nullptr;
  ~Scaler() { sws_freeContext(ctx); }
};

// One decoded picture. It owns its AVFrame and shares the scaler, so it can still be drawn after
// the movie has closed.
class FfmpegFrame final : public MovieFrame {
 public:
  FfmpegFrame(AVFrame* f, std::shared_ptr<Scaler> s) : frame_(f), scaler_(std::move(s)) {}
  ~FfmpegFrame() override { av_frame_free(&frame_); }

  void Draw(uint8_t* pixels, int out_stride, int out_w, int out_h, const Rect& area) const override {
    const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
    const int x1 = std::min(area.x + area.w, out_w), y1 = std::min(area.y + area.h, out_h);
    if (x0 >= x1 || y0 >= y1) return;
    // sws_getCachedContext may free and replace ctx, so the lock covers both that call and the
    // scaling.
    std::lock_guard<std::mutex> lock(scaler_->mutex);
    // At its own size the picture needs only its pixel format changed, so no blending of
    // neighbours is asked for.
    const int flags = (area.w == frame_->width && area.h == frame_->height) ? SWS_POINT : SWS_BILINEAR;
    scaler_->ctx = sws_getCachedContext(scaler_->ctx, frame_->width, frame_->height,
                                        static_cast<AVPixelFormat>(frame_->format), area.w, area.h,
                                        AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr);
    if (!scaler_->ctx) return;
    auto row = [&](int y) { return pixels + static_cast<size_t>(y) * out_stride; };
    if (x0 == area.x && y0 == area.y && x1 == area.x + area.w && y1 == area.y + area.h) {
      // The whole picture lies on the surface: scaled straight into it.
      uint8_t* dst[4] = {row(area.y) + static_cast<size_t>(area.x) * 3, nullptr, nullptr, nullptr};
      int dst_stride[4] = {out_stride, 0, 0, 0};
      sws_scale(scaler_->ctx, frame_->data, frame_->linesize, 0, frame_->height, dst, dst_stride);
      return;
    }
    // Partly outside: scaled into a picture of its own, the visible part copied.
    const int stride = (area.w * 3 + 31) & ~31;
    // The stride is the row of 3-byte pixels rounded up to a multiple of 32: a width of 101 gives
    // 303 bytes, so 320.
    std::vector<uint8_t> tmp(static_cast<size_t>(stride) * area.h);
    uint8_t* dst[4] = {tmp.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {stride, 0, 0, 0};
    sws_scale(scaler_->ctx, frame_->data, frame_->linesize, 0, frame_->height, dst, dst_stride);
    // With area.x -10, area.w 100 and a wide enough surface, x0 is 0 and x1 is 90: each row copies
    // 90 pixels from column 10 of tmp.
    for (int y = y0; y < y1; ++y)
      std::memcpy(row(y) + static_cast<size_t>(x0) * 3,
                  tmp.data() + static_cast<size_t>(y - area.y) * stride + static_cast<size_t>(x0 - area.x) * 3,
                  static_cast<size_t>(x1 - x0) * 3);
  }

 private:
  AVFrame* frame_;
  std::shared_ptr<Scaler> scaler_;
};

}  // namespace

// Decodes one container on demand. NextFrame and ReadAudio ask their decoder for output; when it
// wants input, Feed takes a packet from that stream's queue, and ReadPacket fills both queues in
// file order, so each stream can run ahead of the other. vend and aend say that a decoder gives no
// more, an index of -1 that there is no such stream. Open must succeed before anything is read.
class FfmpegMovie final : public MovieBackend {
 public:
  std::string path;
  AVFormatContext* fmt = nullptr;
  int vidx = -1, aidx = -1;
  AVCodecContext* vdec = nullptr;
  AVCodecContext* adec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* vframe = nullptr;
  AVFrame* aframe = nullptr;
  std::deque<AVPacket*> vq, aq;
  bool demux_eof = false;
  bool vflushed = false, aflushed = false;
  bool vend = true, aend = true;
  // Outlives Close and Open, so dropped sound stays off after a rewind that reopens the file.
  bool drop_audio = false;
  int64_t base_ms = 0;      // the container's start time
  int64_t last_pts = -1;    // of the last picture
  int64_t frame_ms = 40;    // a picture's duration when the file gives no times
  std::vector<int16_t> apending;  // converted sound not handed out yet
  size_t apending_pos = 0;        // samples of apending already handed out
  int64_t apending_ms = 0;        // time of apending[apending_pos]
  std::shared_ptr<Scaler> scaler = std::make_shared<Scaler>();

  ~FfmpegMovie() override { Close(); }

  void ClearQueues() {
    for (auto* q : {&vq, &aq}) {
      // av_packet_free nulls only the loop's copy of the pointer, so the queue must be cleared
      // right after.
      for (AVPacket* p : *q) av_packet_free(&p);
      q->clear();
    }
  }

  // Works at any stage of Open and more than once, since the free functions accept null and reset
  // the pointers. path stays, as Rewind needs it.
  void Close() override {
    ClearQueues();
    avcodec_free_context(&vdec);
    avcodec_free_context(&adec);
    swr_free(&swr);
    av_packet_free(&pkt);
    av_frame_free(&vframe);
    av_frame_free(&aframe);
    if (fmt) avformat_close_input(&fmt);
    vidx = aidx = -1;
    vend = aend = true;
    apending.clear();
    apending_pos = 0;
  }

  // Returns an opened decoder the caller owns, or null; Open then leaves the index at -1 and goes
  // on with the other stream.
  AVCodecContext* OpenCodec(int idx) {
    AVStream* st = fmt->streams[idx];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    if (avcodec_parameters_to_context(c, st->codecpar) < 0) {
      avcodec_free_context(&c);
      return nullptr;
    }
    c->pkt_timebase = st->time_base;
    c->thread_count = 0;  // as many as the machine has
    if (avcodec_open2(c, codec, nullptr) < 0) {
      avcodec_free_context(&c);
      return nullptr;
    }
    return c;
  }

  bool Open(const std::string& p, std::string* error) override {
    Close();
    QuietLibraryLog();
    path = p;
    int r = avformat_open_input(&fmt, p.c_str(), nullptr, nullptr);
    if (r < 0) {
      if (error) *error = AvError(r);
      fmt = nullptr;
      return false;
    }
    r = avformat_find_stream_info(fmt, nullptr);
    if (r < 0) {
      if (error) *error = AvError(r);
      Close();
      return false;
    }
    int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // An attached picture is cover art, a single still and not a film.
    if (v >= 0 && (fmt->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC)) v = -1;
    const int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (v >= 0 && (vdec = OpenCodec(v))) vidx = v;
    if (a >= 0 && (adec = OpenCodec(a))) aidx = a;
    // A picture stream without a size is no picture the scaler can convert.
    if (vdec && (vdec->width <= 0 || vdec->height <= 0 || vdec->pix_fmt == AV_PIX_FMT_NONE)) {
      avcodec_free_context(&vdec);
      vidx = -1;
    }
    if (vidx < 0 && aidx < 0) {
      if (error) *error = "no picture or sound stream that can be decoded";
      Close();
      return false;
    }
    pkt = av_packet_alloc();
    vframe = av_frame_alloc();
    aframe = av_frame_alloc();
    if (!pkt || !vframe || !aframe) {
      if (error) *error = "out of memory";
      Close();
      return false;
    }
    // start_time is in microseconds; Ms subtracts it so that the movie's times count from 0.
    base_ms = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time / 1000 : 0;
    if (vidx >= 0) {
      const AVRational fr = av_guess_frame_rate(fmt, fmt->streams[vidx], nullptr);
      // Milliseconds per picture: 25/1 gives 40, 30000/1001 gives 33. At least 1, so that untimed
      // pictures still advance.
      if (fr.num > 0 && fr.den > 0) frame_ms = std::max<int64_t>(1, av_rescale(1000, fr.den, fr.num));
    }
    Restart();
    return true;
  }

  // Resets what depends on the read position. The container must already be at its start and the
  // decoders new or flushed.
  void Restart() {
    ClearQueues();
    demux_eof = false;
    vflushed = aflushed = false;
    vend = vidx < 0;
    aend = aidx < 0 || drop_audio;
    last_pts = -1;
    apending.clear();
    apending_pos = 0;
    apending_ms = 0;
    // The resampler may hold samples from the old position; ConvertAudioFrame makes a new one when
    // sound next arrives.
    swr_free(&swr);
  }

  // Reads one packet of the container into its stream's queue; false at
  // the end of the file (or a read error, which ends it too).
  bool ReadPacket() {
    if (demux_eof) return false;
    const int r = av_read_frame(fmt, pkt);
    if (r < 0) {
      demux_eof = true;
      return false;
    }
    std::deque<AVPacket*>* q = nullptr;
    // Packets of other streams, or of one that has ended, are thrown away; the true below still
    // tells Feed to go on reading.
    if (pkt->stream_index == vidx && !vend) q = &vq;
    else if (pkt->stream_index == aidx && !aend) q = &aq;
    if (!q) {
      av_packet_unref(pkt);
      return true;
    }
    AVPacket* copy = av_packet_alloc();
    if (!copy) {
      av_packet_unref(pkt);
      return true;
    }
    av_packet_move_ref(copy, pkt);
    q->push_back(copy);
    if (q->size() > kMaxQueued) {
      av_packet_free(&q->front());
      q->pop_front();
    }
    return true;
  }

  // Gives the decoder its next packet (the flush at the end); false when
  // there is nothing left to give.
  bool Feed(AVCodecContext* c, std::deque<AVPacket*>& q, bool* flushed) {
    while (q.empty() && ReadPacket()) {
    }
    if (!q.empty()) {
      AVPacket* p = q.front();
      q.pop_front();
      avcodec_send_packet(c, p);  // a damaged packet is skipped
      av_packet_free(&p);
      return true;
    }
    if (*flushed) return false;
    // A null packet makes the decoder drain what it still holds. It is sent once; flushed
    // remembers that until Restart.
    avcodec_send_packet(c, nullptr);
    *flushed = true;
    return true;
  }

  // Stream units to milliseconds from the movie's start: with a time base of 1/90000 and base_ms
  // 500, 180000 gives 2000 - 500 = 1500.
  int64_t Ms(int64_t ts, int stream) const {
    return av_rescale_q(ts, fmt->streams[stream]->time_base, AVRational{1, 1000}) - base_ms;
  }

  std::shared_ptr<MovieFrame> NextFrame() override {
    while (!vend) {
      const int r = avcodec_receive_frame(vdec, vframe);
      if (r == 0) {
        int64_t pts = vframe->best_effort_timestamp;
        // A picture without a time follows the last by one duration: after 80 with frame_ms 40 it
        // gets 120.
        int64_t ms = pts != AV_NOPTS_VALUE ? Ms(pts, vidx) : last_pts + frame_ms;
        // After 120, a picture marked 100 is given 120 too, so that time does not run backwards.
        if (last_pts >= 0 && ms < last_pts) ms = last_pts;
        last_pts = ms;
        AVFrame* keep = av_frame_alloc();
        if (!keep) {
          av_frame_unref(vframe);
          continue;
        }
        av_frame_move_ref(keep, vframe);
        auto f = std::make_shared<FfmpegFrame>(keep, scaler);
        f->pts_ms = ms;
        return f;
      }
      // EAGAIN means the decoder wants input. Any other code, the end of draining or an error,
      // ends the pictures, as does Feed with nothing left.
      if (r != AVERROR(EAGAIN) || !Feed(vdec, vq, &vflushed)) vend = true;
    }
    return nullptr;
  }

  // Appends aframe to apending as interleaved 16-bit stereo. False only when the resampler cannot
  // be set up, upon which ReadAudio ends the sound.
  bool ConvertAudioFrame() {
    if (!swr) {
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      AVChannelLayout in = aframe->ch_layout;
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      if (in.nb_channels <= 0) in = mono;
      if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kMovieAudioRate, &in,
                              static_cast<AVSampleFormat>(aframe->format), aframe->sample_rate, 0, nullptr) < 0 ||
          swr_init(swr) < 0) {
        swr_free(&swr);
        return false;
      }
    }
    // An upper bound that counts samples the resampler still holds; the vector grows to it and is
    // then cut to the n frames really written.
    const int max_out = swr_get_out_samples(swr, aframe->nb_samples);
    if (max_out <= 0) return true;
    if (apending_pos == apending.size()) {
      apending.clear();
      apending_pos = 0;
      // Taking the time anew from the frame keeps the rounding in ReadAudio from adding up.
      if (aframe->pts != AV_NOPTS_VALUE) apending_ms = Ms(aframe->pts, aidx);
    }
    const size_t at = apending.size();
    apending.resize(at + static_cast<size_t>(max_out) * 2);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(apending.data() + at)};
    const int n = swr_convert(swr, out, max_out, const_cast<const uint8_t**>(aframe->extended_data),
                              aframe->nb_samples);
    apending.resize(at + static_cast<size_t>(std::max(n, 0)) * 2);
    return true;
  }

  // Appends up to max_frames stereo frames and returns how many; fewer means the sound has ended.
  // first_ms gets the time of the first one and stays untouched when there is none.
  size_t ReadAudio(std::vector<int16_t>* samples, size_t max_frames, int64_t* first_ms) override {
    size_t got = 0;
    while (got < max_frames) {
      if (apending_pos < apending.size()) {
        const size_t avail = (apending.size() - apending_pos) / 2;
        const size_t take = std::min(avail, max_frames - got);
        if (got == 0 && first_ms) *first_ms = apending_ms;
        samples->insert(samples->end(), apending.begin() + static_cast<ptrdiff_t>(apending_pos),
                        apending.begin() + static_cast<ptrdiff_t>(apending_pos + take * 2));
        apending_pos += take * 2;
        apending_ms += static_cast<int64_t>(take) * 1000 / kMovieAudioRate;
        got += take;
        continue;
      }
      if (aend) break;
      const int r = avcodec_receive_frame(adec, aframe);
      if (r == 0) {
        const bool ok = ConvertAudioFrame();
        av_frame_unref(aframe);
        if (!ok) aend = true;
        continue;
      }
      if (r != AVERROR(EAGAIN) || !Feed(adec, aq, &aflushed)) aend = true;
    }
    return got;
  }

  bool Rewind() override {
    if (!fmt) return false;
    const int64_t target = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    bool ok = av_seek_frame(fmt, -1, target, AVSEEK_FLAG_BACKWARD) >= 0;
    if (ok) {
      // The decoders may still hold output of the old position, and one that was drained takes
      // packets again only after a flush.
      if (vdec) avcodec_flush_buffers(vdec);
      if (adec) avcodec_flush_buffers(adec);
      Restart();
      return true;
    }
    // A file that cannot seek is read again from its start.
    const std::string p = path;
    return Open(p, nullptr);
  }

  bool IsOpen() const override { return fmt != nullptr; }
  bool HasVideo() const override { return vidx >= 0; }
  bool HasAudio() const override { return aidx >= 0; }
  int Width() const override { return vdec ? vdec->width : 0; }
  int Height() const override { return vdec ? vdec->height : 0; }
  int64_t FrameDurationMs() const override { return frame_ms; }
  int64_t DurationMs() const override {
    return fmt && fmt->duration != AV_NOPTS_VALUE ? fmt->duration / 1000 : 0;
  }
  // The decoder may be done while converted samples still wait, so both must be used up.
  bool AudioEnded() const override { return aend && apending_pos >= apending.size(); }
  void DropAudio() override {
    drop_audio = aend = true;
    for (AVPacket* p : aq) av_packet_free(&p);
    aq.clear();
    apending.clear();
    apending_pos = 0;
  }
};

}  // namespace tvl

// The exported, unmangled entry of the module; a caller with another interface number gets null
// instead of an object it may misread.
extern "C" __attribute__((visibility("default"))) tvl::MovieBackend* TvlMovieModuleCreate(int abi) {
  if (abi != tvl::kMovieModuleAbi) return nullptr;
  return new tvl::FfmpegMovie();
}

// Deletes inside the module, so that the object is freed by the side that allocated it.
extern "C" __attribute__((visibility("default"))) void TvlMovieModuleDestroy(tvl::MovieBackend* b) { delete b; }
