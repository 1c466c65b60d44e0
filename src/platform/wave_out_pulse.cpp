// Output devices on PulseAudio. A buffer is reported done only once the
// server has played it: when the server's read position, less what its sink
// still holds ahead of our audio, has passed the buffer's end (asked every
// 20 ms). After the stream ran dry the sink keeps playing silence for us;
// what it rendered of that silence is no longer ahead of our audio, so the
// tail is reported once it was heard, not short of it for ever.
// Whenever all we have is with the server a drain is asked for: it starts a
// stream shorter than the server's pre-buffer and restarts one after it ran
// dry. Audio goes to the server only as far as it asks for it (its writable
// size), so its queue never overflows and nothing is dropped there. A lost
// server or a refused write ends the device with a reason; after that
// nothing more is reported.
#include <pulse/pulseaudio.h>

#include <array>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "platform/wave_out.h"
#include "platform/wave_out_pulse_connection.h"

namespace dravenly::platform {
namespace {

constexpr pa_usec_t kPositionPollUsec = 20 * PA_USEC_PER_MSEC;
// Latency asked of the server: short enough that a player refilling on
// each report keeps the sound going, long enough not to underrun.
constexpr pa_usec_t kTargetLatencyUsec = 250 * PA_USEC_PER_MSEC;

pa_sample_spec SampleSpec(const WaveFormatInfo& format) {
  pa_sample_format_t sample = PA_SAMPLE_INVALID;
  switch (format.bits_per_sample) {
    case 8:
      sample = PA_SAMPLE_U8;
      break;
    case 16:
      sample = PA_SAMPLE_S16LE;
      break;
    case 24:
      sample = PA_SAMPLE_S24LE;
      break;
    case 32:
      sample = PA_SAMPLE_S32LE;
      break;
    default:
      break;
  }
  const pa_sample_spec spec{sample, format.samples_per_sec, static_cast<uint8_t>(format.channels)};
  if (format.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
    throw std::runtime_error("The selected audio format is not supported on this machine.");
  return spec;
}

class PulseWaveOut final : public WaveOutDevice {
 public:
  PulseWaveOut(MessageLoop& loop, int device, const WaveFormatInfo& format, Failed failed)
      : loop_(loop),
        failed_(std::move(failed)),
        spec_(SampleSpec(format)),
        frame_bytes_(pa_frame_size(&spec_)) {
    if (device >= 0) {
      const auto sinks = ListSinks(connection_);
      if (static_cast<size_t>(device) >= sinks.size()) throw std::runtime_error("Bad device ID.");
      sink_ = sinks[static_cast<size_t>(device)].name;
    }
    PulseConnection::Lock lock(connection_);
    Connect();
    connection_.SetLostHandler([this] { Fail("The sound server went away: " + connection_.LastError()); });
    poll_ = pa_context_rttime_new(connection_.context(), pa_rtclock_now() + kPositionPollUsec,
                                  &PulseWaveOut::OnPoll, this);
  }

  ~PulseWaveOut() override {
    PulseConnection::Lock lock(connection_);
    connection_.SetLostHandler(nullptr);
    if (poll_) connection_.api()->time_free(poll_);
    Disconnect();
  }

  void Write(std::span<const uint8_t> data, Done done) override {
    PulseConnection::Lock lock(connection_);
    if (failure_) throw std::runtime_error(reason_);
    if (!stream_) Connect();
    queued_ += data.size();
    pending_.push_back({queued_, std::move(done)});
    unsent_.push_back({data.data(), data.size(), 0});
    if (!polling_ && poll_) {
      pa_context_rttime_restart(connection_.context(), poll_, pa_rtclock_now() + kPositionPollUsec);
      polling_ = true;
    }
    Push();
    Played(played_);  // an empty buffer is done at once
    if (failure_) {
      pending_.clear();
      unsent_.clear();
      throw std::runtime_error(reason_);
    }
  }

  void Pause() override { Cork(1); }
  void Restart() override { Cork(0); }

  void Reset() override {
    std::deque<Pending> dropped;
    {
      PulseConnection::Lock lock(connection_);
      dropped.swap(pending_);
      // The next write starts a new stream, so positions start again at 0.
      Disconnect();
    }
    for (auto& buffer : dropped) buffer.done();
  }

 private:
  struct Pending {
    uint64_t end_byte;
    Done done;
  };
  struct Unsent {
    const uint8_t* data;
    size_t size;
    size_t sent;
  };

  // The functions below run with the main loop's lock held.

  void Connect() {
    stream_ = pa_stream_new(connection_.context(), "Playback", &spec_, nullptr);
    if (!stream_) throw std::runtime_error(connection_.LastError());
    pa_stream_set_state_callback(stream_, &PulseWaveOut::OnStreamState, this);
    pa_stream_set_write_callback(
        stream_, [](pa_stream*, size_t, void* user) { static_cast<PulseWaveOut*>(user)->Push(); }, this);
    pa_stream_set_overflow_callback(
        stream_,
        [](pa_stream*, void* user) {
          static_cast<PulseWaveOut*>(user)->Fail("The sound server dropped audio: its queue overflowed.");
        },
        this);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                      (corked_ ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS));
    const auto unset = static_cast<uint32_t>(-1);
    pa_buffer_attr buffer{unset, static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyUsec, &spec_)), unset,
                          unset, unset};
    if (pa_stream_connect_playback(stream_, sink_.empty() ? nullptr : sink_.c_str(), &buffer, flags, nullptr,
                                   nullptr) < 0) {
      const std::string reason = connection_.LastError();
      Disconnect();
      throw std::runtime_error(reason);
    }
    connection_.WaitLocked([this] { return pa_stream_get_state(stream_) == PA_STREAM_CREATING; });
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      const std::string reason = connection_.Connected() ? "The sound server refused the stream."
                                                         : "No sound server: " + connection_.LastError();
      Disconnect();
      throw std::runtime_error(reason);
    }
  }

  void Disconnect() {
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
      // The server answers a disconnect only later: answers still on their
      // way would land on a device that is closing or streaming anew.
      CancelOperation(drain_);
      CancelOperation(timing_);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    unsent_.clear();
    carry_bytes_ = 0;
    queued_ = pushed_ = played_ = drain_mark_ = 0;
  }

  static void CancelOperation(pa_operation*& operation) {
    if (!operation) return;
    pa_operation_cancel(operation);
    ReleaseOperation(operation);
  }

  static void ReleaseOperation(pa_operation*& operation) {
    pa_operation_unref(operation);
    operation = nullptr;
  }

  void Cork(int cork) {
    PulseConnection::Lock lock(connection_);
    if (failure_) throw std::runtime_error(reason_);
    if (stream_) {
      connection_.RunStreamOperation(stream_, [this, cork](pa_stream_success_cb_t answer, void* user) {
        return pa_stream_cork(stream_, cork, answer, user);
      });
    }
    corked_ = cork != 0;
  }

  // Hands the server what it asks for, in whole frames: a buffer that ends
  // inside a frame waits for the next one to complete it.
  void Push() {
    if (failure_ || !stream_) return;
    size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<size_t>(-1)) return;  // the state callback reports why
    while (!unsent_.empty() && writable >= frame_bytes_) {
      Unsent& front = unsent_.front();
      const size_t left = front.size - front.sent;
      if (carry_bytes_ > 0 || left < frame_bytes_) {
        const size_t taken = std::min(frame_bytes_ - carry_bytes_, left);
        std::memcpy(carry_.data() + carry_bytes_, front.data + front.sent, taken);
        carry_bytes_ += taken;
        front.sent += taken;
        if (carry_bytes_ == frame_bytes_) {
          if (!Send(carry_.data(), frame_bytes_)) return;
          carry_bytes_ = 0;
          writable -= frame_bytes_;
        }
      } else {
        const size_t bytes = std::min(left, writable) / frame_bytes_ * frame_bytes_;
        if (!Send(front.data + front.sent, bytes)) return;
        front.sent += bytes;
        writable -= bytes;
      }
      if (front.sent == front.size) unsent_.pop_front();
    }
    Drain();
  }

  bool Send(const uint8_t* data, size_t bytes) {
    if (pa_stream_write(stream_, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      Fail(connection_.LastError());
      return false;
    }
    pushed_ += bytes;
    return true;
  }

  // Once everything is with the server, asks it to play it all out, which
  // lifts its pre-buffering until the stream has run dry.
  void Drain() {
    if (failure_ || drain_ || !unsent_.empty() || pushed_ <= drain_mark_) return;
    drain_ = pa_stream_drain(stream_, &PulseWaveOut::OnDrained, this);
    if (!drain_) {
      Fail(connection_.LastError());
      return;
    }
    drain_mark_ = pushed_;
  }

  // The server has rendered everything up to the mark, not yet played it:
  // the positions tell when it was heard.
  static void OnDrained(pa_stream*, int, void* user) {
    auto* self = static_cast<PulseWaveOut*>(user);
    ReleaseOperation(self->drain_);
    self->Drain();  // what was written after the drain was asked for
  }

  static void OnPoll(pa_mainloop_api*, pa_time_event* event, const timeval*, void* user) {
    auto* self = static_cast<PulseWaveOut*>(user);
    if (!self->failure_ && self->stream_ && !self->timing_ && !self->corked_ && !self->pending_.empty())
      self->timing_ = pa_stream_update_timing_info(self->stream_, &PulseWaveOut::OnTiming, self);
    // An idle or failed device does not wake the server's thread; the next
    // write starts the polling again.
    self->polling_ = !self->failure_ && !self->pending_.empty();
    if (self->polling_)
      pa_context_rttime_restart(self->connection_.context(), event, pa_rtclock_now() + kPositionPollUsec);
  }

  static void OnTiming(pa_stream* stream, int success, void* user) {
    auto* self = static_cast<PulseWaveOut*>(user);
    ReleaseOperation(self->timing_);
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (!timing || timing->read_index_corrupt || timing->read_index < 0) return;
    // The sink still holds what it read from us but did not play yet; after
    // the stream ran dry, the silence it rendered since is not ours.
    int64_t ahead = static_cast<int64_t>(pa_usec_to_bytes(timing->sink_usec, &self->spec_));
    if (!timing->playing) ahead -= std::min(ahead, std::max<int64_t>(timing->since_underrun, 0));
    if (timing->read_index > ahead) self->Played(static_cast<uint64_t>(timing->read_index - ahead));
  }

  static void OnStreamState(pa_stream* stream, void* user) {
    auto* self = static_cast<PulseWaveOut*>(user);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
      self->Fail("The sound server ended the stream: " + self->connection_.LastError());
    self->connection_.Signal();
  }

  // Reports, on our loop's thread, every buffer that ends at or before
  // `position`.
  void Played(uint64_t position) {
    if (failure_) return;
    // A part of a frame still waiting for its rest cannot be played: once
    // everything else was, so was it.
    const uint64_t reachable = pushed_ + (unsent_.empty() ? carry_bytes_ : 0);
    played_ = std::max(played_, position >= pushed_ ? reachable : position);
    while (!pending_.empty() && pending_.front().end_byte <= played_) {
      loop_.PostTask([alive = std::weak_ptr<int>(alive_), done = std::move(pending_.front().done)] {
        if (!alive.expired()) done();
      });
      pending_.pop_front();
    }
  }

  void Fail(const std::string& reason) {
    if (failure_) return;
    failure_ = true;
    reason_ = reason;
    if (failed_) {
      loop_.PostTask([alive = std::weak_ptr<int>(alive_), failed = failed_, reason] {
        if (!alive.expired()) failed(reason);
      });
    }
  }

  MessageLoop& loop_;
  Failed failed_;
  pa_sample_spec spec_;
  size_t frame_bytes_;
  std::string sink_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // tasks of a closed device do nothing
  PulseConnection connection_;
  pa_stream* stream_ = nullptr;
  pa_time_event* poll_ = nullptr;

  // Guarded by the main loop's lock. Positions count bytes of the stream.
  std::deque<Unsent> unsent_;
  std::deque<Pending> pending_;
  std::array<uint8_t, PA_CHANNELS_MAX * 4> carry_{};
  size_t carry_bytes_ = 0;
  uint64_t queued_ = 0;  // end of all written
  uint64_t pushed_ = 0;  // end of what the server has
  uint64_t played_ = 0;  // end of what it has played
  uint64_t drain_mark_ = 0;
  pa_operation* drain_ = nullptr;   // asked to play out up to drain_mark_
  pa_operation* timing_ = nullptr;  // asked where the server is
  bool polling_ = true;
  bool corked_ = false;
  bool failure_ = false;
  std::string reason_;
};

}  // namespace

std::vector<WaveOutDeviceName> ListWaveOutDevices() {
  try {
    PulseConnection connection;
    return ListSinks(connection);
  } catch (const std::exception&) {
    return {};
  }
}

std::unique_ptr<WaveOutDevice> OpenPulseWaveOut(MessageLoop& loop, int device,
                                                const WaveFormatInfo& pcm_format,
                                                WaveOutDevice::Failed failed) {
  return std::make_unique<PulseWaveOut>(loop, device, pcm_format, std::move(failed));
}

}  // namespace dravenly::platform
