#include "wma_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "asf_header.h"
#include "ffmpeg_util.h"

namespace tz_wmf {

namespace {

constexpr int kIoBufferBytes = 4096;

CodecContextPtr OpenEncoder(const AudioProfile& profile, std::string& error) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  if (!codec) {
    error = "The Windows Media Audio 2 encoder is not available";
    return nullptr;
  }
  CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) {
    error = "Out of memory";
    return nullptr;
  }
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->sample_rate = profile.sample_rate;
  av_channel_layout_default(&context->ch_layout, profile.channels);
  context->bit_rate = profile.bit_rate;
  context->time_base = AVRational{1, profile.sample_rate};
  context->thread_count = 1;  // no encoder threads of its own inside the sound channel's
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int status = avcodec_open2(context.get(), codec, nullptr); status < 0) {
    error = "Cannot open the Windows Media Audio 2 encoder for " + std::to_string(profile.bit_rate) +
            " bit/s, " + std::to_string(profile.sample_rate) + " Hz, " + std::to_string(profile.channels) +
            " channel(s): " + AvError(status);
    return nullptr;
  }
  return context;
}

}  // namespace

struct WmaWriter::Impl {
  int fd = -1;
  std::string path;
  CodecContextPtr encoder;
  SwrPtr resampler;
  FifoPtr fifo;
  FramePtr frame;
  PacketPtr packet;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  std::vector<float*> planes;  // resampler output, one per channel
  std::vector<std::vector<float>> plane_storage;
  int64_t next_pts = 0;
  int input_channels = 1;
  bool got_audio = false;
  bool finished = false;
  bool failed = false;
  std::string first_failure;  // what every later call reports
  bool watch_links = false;   // the file system counts the file's names

  // What the file holds, for rewriting the header while recording.
  std::vector<uint8_t> header_bytes;  // the first bytes written, until the header is found
  AsfHeaderLayout layout;
  bool layout_known = false;
  uint64_t file_end = 0;      // bytes written so far
  bool wrote_output = false;  // the muxer flushed a data packet during the last frame
  int64_t complete_pts = 0;   // every frame before this is wholly in the file
  uint64_t patched_end = 0;

  ~Impl() {
    if (format) {
      avformat_free_context(format);
    }
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) close(fd);
  }

  static int WriteBytes(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<Impl*>(opaque);
    const off_t at = lseek(self->fd, 0, SEEK_CUR);
    for (int done = 0; done < size;) {
      const ssize_t n = write(self->fd, buffer + done, static_cast<size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
      done += static_cast<int>(n);
    }
    if (at >= 0) {
      const uint64_t end = static_cast<uint64_t>(at) + static_cast<uint64_t>(size);
      if (!self->layout_known && static_cast<uint64_t>(at) == self->header_bytes.size() &&
          self->header_bytes.size() < kAsfHeaderSearchBytes)
        self->header_bytes.insert(self->header_bytes.end(), buffer, buffer + size);
      if (end > self->file_end) {
        self->file_end = end;
        self->wrote_output = true;
      }
    }
    return size;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<Impl*>(opaque);
    if (whence == AVSEEK_SIZE) {
      const off_t here = lseek(self->fd, 0, SEEK_CUR), end = lseek(self->fd, 0, SEEK_END);
      lseek(self->fd, here, SEEK_SET);
      return end;
    }
    const off_t at = lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }

  bool Fail(std::string& error, std::string text) {
    if (!failed) first_failure = text;
    failed = true;
    error = std::move(text);
    return false;
  }

  bool EncodeFrame(AVFrame* input, std::string& error) {
    if (const int status = avcodec_send_frame(encoder.get(), input); status < 0)
      return Fail(error, "Encoding failed: " + AvError(status));
    for (;;) {
      const int status = avcodec_receive_packet(encoder.get(), packet.get());
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
      if (status < 0) return Fail(error, "Encoding failed: " + AvError(status));
      const int64_t start_pts = packet->pts;
      av_packet_rescale_ts(packet.get(), encoder->time_base, format->streams[0]->time_base);
      packet->stream_index = 0;
      wrote_output = false;
      const int written = av_write_frame(format, packet.get());
      av_packet_unref(packet.get());
      if (written < 0) return Fail(error, "Cannot write to " + path + ": " + AvError(written));
      // A data packet went out while this frame was placed: every earlier
      // frame is now wholly in the file.
      if (wrote_output && start_pts > complete_pts) complete_pts = start_pts;
    }
  }

  bool EncodeFromFifo(bool final_frame, std::string& error) {
    const int frame_size = encoder->frame_size;
    while (av_audio_fifo_size(fifo.get()) >= frame_size ||
           (final_frame && av_audio_fifo_size(fifo.get()) > 0)) {
      frame->nb_samples = frame_size;
      if (av_frame_make_writable(frame.get()) < 0) return Fail(error, "Out of memory");
      const int got =
          av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->extended_data), frame_size);
      // The encoder takes whole frames only: the last one is padded with silence.
      for (int c = 0; c < encoder->ch_layout.nb_channels && got < frame_size; ++c)
        std::memset(frame->extended_data[c] + got * sizeof(float), 0, (frame_size - got) * sizeof(float));
      frame->pts = next_pts;
      next_pts += frame_size;
      if (!EncodeFrame(frame.get(), error)) return false;
    }
    return true;
  }

  // Rewrites the header's sizes and durations to what the file holds after
  // each data packet (one every 0.2 to 0.8 s at the catalogue's rates): a few
  // bytes in place, no fsync, the file position untouched. FFmpeg's reader
  // trusts the header's duration only while the file's real size is within
  // 5 % of the header's, so a header a packet behind loses it on short calls.
  //
  // A file whose name is gone (its folder removed mid-call) would take the
  // rest of the call into a file nobody can open: that fails the recording
  // like a full disk does.
  bool PatchHeaderIfDue(std::string& error) {
    if (file_end == patched_end) return true;
    struct stat status {};
    if (watch_links && fstat(fd, &status) == 0 && status.st_nlink == 0)
      return Fail(error, "Cannot write to " + path + ": the file was removed");
    if (!layout_known) {
      patched_end = file_end;
      return true;
    }
    const AsfProgress progress{file_end,
                               static_cast<uint64_t>(complete_pts) * 10'000'000 / encoder->sample_rate};
    for (const auto& patch : HeaderPatches(layout, progress)) {
      if (pwrite(fd, patch.bytes.data(), patch.bytes.size(), static_cast<off_t>(patch.offset)) < 0)
        return true;
    }
    patched_end = file_end;
    return true;
  }
};

WmaWriter::WmaWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WmaWriter::~WmaWriter() {
  try {
    std::string ignored;
    if (!impl_->finished && !impl_->failed) Finish(ignored);
  } catch (...) {
    // Out of memory while finishing: the file keeps its last rewritten header.
  }
}

bool WmaWriter::CanEncode(const AudioProfile& profile, std::string& error) {
  return OpenEncoder(profile, error) != nullptr;
}

std::unique_ptr<WmaWriter> WmaWriter::Create(const AudioProfile& profile, const std::string& path,
                                             std::string& error, int input_channels) {
  if (input_channels != 1 && (input_channels != 2 || profile.channels != 2)) {
    error = "The sides in stereo need a stereo profile";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->input_channels = input_channels;
  impl->encoder = OpenEncoder(profile, error);
  if (!impl->encoder) return nullptr;

  AVChannelLayout input{};
  av_channel_layout_default(&input, input_channels);
  SwrContext* resampler = nullptr;
  // The call is one mixed channel: a stereo file carries it at full level on
  // both sides, not panned to the centre 3 dB down as FFmpeg would upmix it.
  // The sides in stereo go each to its own channel, as they come.
  const std::array<double, 2> full_level = {1.0, 1.0};
  if (swr_alloc_set_opts2(&resampler, &impl->encoder->ch_layout, AV_SAMPLE_FMT_FLTP, profile.sample_rate,
                          &input, AV_SAMPLE_FMT_S16, kInputRate, 0, nullptr) < 0 ||
      (input_channels == 1 && swr_set_matrix(resampler, full_level.data(), 1) < 0) ||
      swr_init(resampler) < 0) {
    swr_free(&resampler);
    error = "Cannot set up the sample rate conversion";
    return nullptr;
  }
  impl->resampler.reset(resampler);
  impl->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, profile.channels, impl->encoder->frame_size * 4));
  impl->frame.reset(av_frame_alloc());
  impl->packet.reset(av_packet_alloc());
  if (!impl->fifo || !impl->frame || !impl->packet) {
    error = "Out of memory";
    return nullptr;
  }
  impl->frame->format = AV_SAMPLE_FMT_FLTP;
  impl->frame->sample_rate = profile.sample_rate;
  av_channel_layout_copy(&impl->frame->ch_layout, &impl->encoder->ch_layout);
  impl->frame->nb_samples = impl->encoder->frame_size;
  if (av_frame_get_buffer(impl->frame.get(), 0) < 0) {
    error = "Out of memory";
    return nullptr;
  }

  impl->fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (impl->fd < 0) {
    error = "Cannot create " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Some network and user-space file systems report no names for any file.
  struct stat created {};
  impl->watch_links = fstat(impl->fd, &created) == 0 && created.st_nlink > 0;
  if (avformat_alloc_output_context2(&impl->format, nullptr, "asf", nullptr) < 0 || !impl->format) {
    error = "The ASF writer is not available";
    return nullptr;
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  impl->io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 1, impl.get(), nullptr, &Impl::WriteBytes,
                                         &Impl::Seek)
                    : nullptr;
  if (!impl->io) {
    av_free(buffer);
    error = "Out of memory";
    return nullptr;
  }
  impl->format->pb = impl->io;
  impl->format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS | AVFMT_FLAG_BITEXACT;
  AVStream* stream = avformat_new_stream(impl->format, nullptr);
  if (!stream || avcodec_parameters_from_context(stream->codecpar, impl->encoder.get()) < 0) {
    error = "Out of memory";
    return nullptr;
  }
  stream->time_base = impl->encoder->time_base;
  if (const int status = avformat_write_header(impl->format, nullptr); status < 0) {
    error = "Cannot write to " + path + ": " + AvError(status);
    return nullptr;
  }
  avio_flush(impl->io);
  if (impl->io->error < 0) {
    error = "Cannot write to " + path + ": " + AvError(impl->io->error);
    return nullptr;
  }
  if (auto layout = FindAsfHeaderLayout(impl->header_bytes)) {
    impl->layout = *layout;
    impl->layout_known = true;
  }
  impl->header_bytes = {};
  impl->planes.resize(profile.channels);
  impl->plane_storage.resize(profile.channels);
  return std::unique_ptr<WmaWriter>(new WmaWriter(std::move(impl)));
}

bool WmaWriter::Write(const int16_t* samples, size_t count, std::string& error) {
  Impl& s = *impl_;
  if (s.failed) return s.Fail(error, s.first_failure);
  if (s.finished) return s.Fail(error, "The recording has already finished");
  const size_t channels = static_cast<size_t>(s.input_channels);
  count /= channels;  // frames from here on
  if (count > 0) s.got_audio = true;
  // Sound channel chunks are small; convert them in pieces so that one bad
  // length can never ask for a huge buffer.
  constexpr size_t kPiece = 48000;
  while (count > 0) {
    const size_t piece = std::min(count, kPiece);
    const int capacity = swr_get_out_samples(s.resampler.get(), static_cast<int>(piece));
    if (capacity < 0) return s.Fail(error, "Sample rate conversion failed");
    for (size_t c = 0; c < s.planes.size(); ++c) {
      if (s.plane_storage[c].size() < static_cast<size_t>(capacity)) s.plane_storage[c].resize(capacity);
      s.planes[c] = s.plane_storage[c].data();
    }
    const auto* input = reinterpret_cast<const uint8_t*>(samples);
    const int converted = swr_convert(s.resampler.get(), reinterpret_cast<uint8_t**>(s.planes.data()),
                                      capacity, &input, static_cast<int>(piece));
    if (converted < 0) return s.Fail(error, "Sample rate conversion failed");
    if (av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(s.planes.data()), converted) < converted)
      return s.Fail(error, "Out of memory");
    if (!s.EncodeFromFifo(false, error)) return false;
    samples += piece * channels;
    count -= piece;
  }
  return s.PatchHeaderIfDue(error);
}

bool WmaWriter::Finish(std::string& error) {
  Impl& s = *impl_;
  if (s.finished) return true;
  s.finished = true;
  bool ok = !s.failed;
  if (!ok) error = s.first_failure;
  if (ok && !s.got_audio) {
    // Like every recording of this program, one that received no audio
    // leaves an empty file.
    if (ftruncate(s.fd, 0) != 0) ok = s.Fail(error, "Cannot empty " + s.path + ": " + std::strerror(errno));
    if (close(s.fd) != 0 && ok) ok = s.Fail(error, "Cannot close " + s.path + ": " + std::strerror(errno));
    s.fd = -1;
    return ok;
  }
  if (ok) {
    // What the resampler still holds, then the encoder's own delay.
    for (size_t c = 0; c < s.planes.size(); ++c) {
      if (s.plane_storage[c].size() < 4096) s.plane_storage[c].resize(4096);
      s.planes[c] = s.plane_storage[c].data();
    }
    const int rest =
        swr_convert(s.resampler.get(), reinterpret_cast<uint8_t**>(s.planes.data()), 4096, nullptr, 0);
    if (rest > 0) av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(s.planes.data()), rest);
    ok = s.EncodeFromFifo(true, error) && s.EncodeFrame(nullptr, error);
  }
  if (ok) {
    if (const int status = av_write_trailer(s.format); status < 0)
      ok = s.Fail(error, "Cannot write to " + s.path + ": " + AvError(status));
  }
  if (s.io) avio_flush(s.io);
  if (close(s.fd) != 0 && ok) ok = s.Fail(error, "Cannot close " + s.path + ": " + std::strerror(errno));
  s.fd = -1;
  return ok;
}

}  // namespace tz_wmf
