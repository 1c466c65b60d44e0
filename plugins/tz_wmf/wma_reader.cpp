/*
 * Decodes the Windows Media Audio stream of an ASF file with FFmpeg into the caller's PCM format.
 * Open checks the output format and opens the file with the ASF demuxer alone. It then picks the
 * best audio stream, opens a single-threaded decoder, and builds a resampler from the decoder's
 * format to the output; Impl keeps all of these together with the drain state. Read feeds packets
 * to the decoder and frames through the resampler until enough bytes are gathered or the input
 * ends. At the end, it drains the decoder and flushes the resampler once.
 */
#include "wma_reader.h"

#include "ffmpeg_util.h"

namespace tz_wmf {

namespace {

// Closes the demuxer context, so every early return in Open releases the opened file.
struct FormatContextClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

bool IsWindowsMediaAudio(AVCodecID id) {
  return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
         id == AV_CODEC_ID_WMALOSSLESS || id == AV_CODEC_ID_WMAVOICE;
}

// Maps the bit depth to an interleaved sample format: 8-bit is unsigned, 16 and 32 signed; any
// other depth gives AV_SAMPLE_FMT_NONE, which Open refuses.
AVSampleFormat SampleFormat(int bits) {
  switch (bits) {
    case 8:
      return AV_SAMPLE_FMT_U8;
    case 16:
      return AV_SAMPLE_FMT_S16;
    case 32:
      return AV_SAMPLE_FMT_S32;
    default:
      return AV_SAMPLE_FMT_NONE;
  }
}

}  // namespace

struct WmaReader::Impl {
  std::unique_ptr<AVFormatContext, FormatContextClose> format;
  CodecContextPtr decoder;
  SwrPtr resampler;
  FramePtr frame;
  PacketPtr packet;
  int stream_index = -1;
  PcmFormat output;
  int frame_bytes = 0;  // bytes of one output sample frame
  // The decoder's format, rate and channel count when the resampler was built; Read converts only
  // frames that still match these.
  int in_format = -1, in_rate = 0, in_channels = 0;
  // Set once the demuxer is exhausted and the decoder has been sent the drain request; no packets
  // are read after it.
  bool input_done = false;
  bool decoder_drained = false;
  // Keeps the resampler's final flush to a single call.
  bool resampler_drained = false;

  // Converts `frame` (or, when null, what the resampler still holds) and appends it.
  bool Convert(const AVFrame* input, std::vector<uint8_t>& out, std::string& error) {
    // With null input this is the flush: swr_get_out_samples then bounds only what the resampler
    // still buffers.
    const int in_samples = input ? input->nb_samples : 0;
    const int capacity = swr_get_out_samples(resampler.get(), in_samples);
    if (capacity < 0) {
      error = "Sample rate conversion failed";
      return false;
    }
    const size_t at = out.size();
    // The vector grows by the bound, then is cut to what swr_convert wrote; e.g. at 2 channels, 16
    // bits, frame_bytes is 4, so 1024 converted samples keep 4096 bytes.
    out.resize(at + static_cast<size_t>(capacity) * frame_bytes);
    uint8_t* target = out.data() + at;
    const int converted =
        swr_convert(resampler.get(), &target, capacity,
                    input ? const_cast<const uint8_t**>(input->extended_data) : nullptr, in_samples);
    if (converted < 0) {
      // On failure `out` is left as it was before this call.
      out.resize(at);
      error = "Sample rate conversion failed";
      return false;
    }
    out.resize(at + static_cast<size_t>(converted) * frame_bytes);
    return true;
  }
};

WmaReader::WmaReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmaReader::~WmaReader() = default;

std::unique_ptr<WmaReader> WmaReader::Open(const std::string& path, const PcmFormat& output,
                                           std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->output = output;
  const AVSampleFormat sample_format = SampleFormat(output.bits_per_sample);
  if (sample_format == AV_SAMPLE_FMT_NONE || output.channels < 1 || output.channels > 8 ||
      output.sample_rate < 8000 || output.sample_rate > 192000) {
    error = "Unsupported output format";
    return nullptr;
  }
  // e.g. 2 channels at 16 bits give 4 bytes per sample frame.
  impl->frame_bytes = output.channels * output.bits_per_sample / 8;

  // Only the ASF reader is asked, so a file named .wma that is something else
  // never reaches another demuxer.
  AVFormatContext* format = nullptr;
  if (const int status = avformat_open_input(&format, path.c_str(), av_find_input_format("asf"), nullptr);
      status < 0) {
    error = "Cannot open " + path + ": " + AvError(status);
    return nullptr;
  }
  impl->format.reset(format);
  if (const int status = avformat_find_stream_info(format, nullptr); status < 0) {
    error = "Cannot read " + path + ": " + AvError(status);
    return nullptr;
  }
  const AVCodec* codec = nullptr;
  // Also returns the decoder for the chosen stream in `codec`, which is then checked to be a WMA
  // variant.
  impl->stream_index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (impl->stream_index < 0 || !codec || !IsWindowsMediaAudio(codec->id)) {
    error = path + " holds no Windows Media Audio";
    return nullptr;
  }
  impl->decoder.reset(avcodec_alloc_context3(codec));
  if (!impl->decoder ||
      avcodec_parameters_to_context(impl->decoder.get(), format->streams[impl->stream_index]->codecpar) < 0) {
    error = "Out of memory";
    return nullptr;
  }
  impl->decoder->thread_count = 1;
  if (const int status = avcodec_open2(impl->decoder.get(), codec, nullptr); status < 0) {
    error = "Cannot decode " + path + ": " + AvError(status);
    return nullptr;
  }
  AVChannelLayout layout;
  av_channel_layout_default(&layout, output.channels);
  SwrContext* resampler = nullptr;
  const int status =
      swr_alloc_set_opts2(&resampler, &layout, sample_format, output.sample_rate, &impl->decoder->ch_layout,
                          impl->decoder->sample_fmt, impl->decoder->sample_rate, 0, nullptr);
  // The context is freed here because the resampler pointer takes ownership only after swr_init
  // succeeds.
  if (status < 0 || swr_init(resampler) < 0) {
    swr_free(&resampler);
    error = "Cannot convert the audio of " + path;
    return nullptr;
  }
  impl->resampler.reset(resampler);
  // Recorded so that Read can drop frames whose format differs from what the resampler was set up
  // for.
  impl->in_format = impl->decoder->sample_fmt;
  impl->in_rate = impl->decoder->sample_rate;
  impl->in_channels = impl->decoder->ch_layout.nb_channels;
  impl->frame.reset(av_frame_alloc());
  impl->packet.reset(av_packet_alloc());
  if (!impl->frame || !impl->packet) {
    error = "Out of memory";
    return nullptr;
  }
  return std::unique_ptr<WmaReader>(new WmaReader(std::move(impl)));
}

// Prefers the container's duration in AV_TIME_BASE units, then the audio stream's in its own time
// base; 0 when neither is known and positive.
double WmaReader::DurationSeconds() const {
  const AVFormatContext* format = impl_->format.get();
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
    return static_cast<double>(format->duration) / AV_TIME_BASE;
  const AVStream* stream = format->streams[impl_->stream_index];
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return stream->duration * av_q2d(stream->time_base);
  return 0;
}

// Appends PCM to `out` until it holds at least want_bytes, possibly more by part of one converted
// frame. Returns false with `error` on a failure. Once the decoder and resampler are drained it
// returns true with `end` set, and every later call does the same at once, adding nothing.
bool WmaReader::Read(std::vector<uint8_t>& out, size_t want_bytes, bool& end, std::string& error) {
  Impl& s = *impl_;
  end = false;
  while (out.size() < want_bytes) {
    const int received = avcodec_receive_frame(s.decoder.get(), s.frame.get());
    if (received == 0) {
      // The resampler was set up for the stream's first format; a frame that
      // claims another is dropped rather than read past its planes.
      const AVFrame& f = *s.frame;
      const bool same_format =
          f.format == s.in_format && f.sample_rate == s.in_rate && f.ch_layout.nb_channels == s.in_channels;
      const bool ok = !same_format || s.Convert(s.frame.get(), out, error);
      av_frame_unref(s.frame.get());
      if (!ok) return false;
      continue;
    }
    // The decoder is drained: the resampler's buffered tail is flushed once, and this call and any
    // later one report the end.
    if (received == AVERROR_EOF) {
      if (!s.resampler_drained) {
        s.resampler_drained = true;
        if (!s.Convert(nullptr, out, error)) return false;
      }
      end = true;
      return true;
    }
    // Only EAGAIN, meaning the decoder wants another packet, goes on to read one.
    if (received != AVERROR(EAGAIN)) {
      error = "Decoding failed: " + AvError(received);
      return false;
    }
    if (s.input_done) {
      // EAGAIN after the drain request cannot happen; treat it as the end.
      end = true;
      return true;
    }
    const int read = av_read_frame(s.format.get(), s.packet.get());
    // EIO counts as the end of input, so a file cut off mid-packet plays up to the cut; the null
    // packet asks the decoder to give up what it still holds.
    if (read == AVERROR_EOF || read == AVERROR(EIO)) {
      s.input_done = true;
      avcodec_send_packet(s.decoder.get(), nullptr);
      continue;
    }
    if (read < 0) {
      error = "Reading failed: " + AvError(read);
      return false;
    }
    // Packets of other streams are discarded without decoding.
    if (s.packet->stream_index == s.stream_index) {
      // A damaged packet is skipped, as players do, rather than ending playback.
      const int sent = avcodec_send_packet(s.decoder.get(), s.packet.get());
      if (sent < 0 && sent != AVERROR_INVALIDDATA) {
        av_packet_unref(s.packet.get());
        error = "Decoding failed: " + AvError(sent);
        return false;
      }
    }
    // Unreferenced on every pass so the next av_read_frame fills an empty packet.
    av_packet_unref(s.packet.get());
  }
  // Reached once `out` holds want_bytes; `end` stays false, and a want_bytes of 0 returns at once.
  return true;
}

}  // namespace tz_wmf
