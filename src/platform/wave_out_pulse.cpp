// Output devices on PulseAudio: a threaded main loop per device, the sinks
// as devices, buffers reported done (on our loop's thread) once the stream's
// play position has passed them. Without a sound server every call fails at
// once: no autospawn, and connection waits are bounded.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/text_case.h"
#include "platform/wave_out.h"

namespace dravenly::platform {
namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(3);
constexpr pa_usec_t kPollMicroseconds = 20'000;

class PulseConnection {
 public:
  PulseConnection() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) throw std::runtime_error("Cannot create the sound server connection.");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Dravenly");
    if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
      const std::string reason = context_ ? pa_strerror(pa_context_errno(context_)) : "out of memory";
      Release();
      throw std::runtime_error("No sound server: " + reason);
    }
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    for (;;) {
      Lock lock(*this);
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return;
      if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > deadline) {
        const std::string reason =
            PA_CONTEXT_IS_GOOD(state) ? "it does not answer" : pa_strerror(pa_context_errno(context_));
        lock.Unlock();
        Release();
        throw std::runtime_error("No sound server: " + reason);
      }
      lock.Unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~PulseConnection() { Release(); }
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  class Lock {
   public:
    explicit Lock(PulseConnection& connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { Unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void Unlock() {
      if (locked_) pa_threaded_mainloop_unlock(loop_);
      locked_ = false;
    }

   private:
    pa_threaded_mainloop* loop_;
    bool locked_ = true;
  };

  pa_context* context() const { return context_; }
  pa_threaded_mainloop* loop() const { return loop_; }

  // With the main loop's lock held: lets the loop run while `waiting`
  // holds, for a bounded time.
  template <typename Predicate>
  void WaitLocked(Predicate waiting) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    while (waiting() && std::chrono::steady_clock::now() < deadline) {
      pa_threaded_mainloop_unlock(loop_);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pa_threaded_mainloop_lock(loop_);
    }
  }

  // Waits for an operation with the main loop's lock held, bounded.
  bool Finish(pa_operation* operation) {
    if (!operation) return false;
    WaitLocked([operation] { return pa_operation_get_state(operation) == PA_OPERATION_RUNNING; });
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
  }

 private:
  void Release() {
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    if (loop_) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

struct Sink {
  std::string name;
  std::string description;
};

std::vector<Sink> ListSinks(PulseConnection& connection) {
  std::vector<Sink> sinks;
  PulseConnection::Lock lock(connection);
  auto* operation = pa_context_get_sink_info_list(
      connection.context(),
      [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        if (eol || !info) return;
        static_cast<std::vector<Sink>*>(user)->push_back(
            {info->name, info->description ? info->description : info->name});
      },
      &sinks);
  connection.Finish(operation);
  return sinks;
}

class PulseWaveOut final : public WaveOutDevice {
 public:
  PulseWaveOut(MessageLoop& loop, int device, const WaveFormatInfo& format)
      : loop_(loop), bytes_per_second_(format.avg_bytes_per_sec), token_(std::make_shared<int>(0)) {
    std::string sink;
    if (device >= 0) {
      const auto sinks = ListSinks(connection_);
      if (static_cast<size_t>(device) >= sinks.size()) throw std::runtime_error("Bad device ID.");
      sink = sinks[static_cast<size_t>(device)].name;
    }
    const pa_sample_spec spec{format.bits_per_sample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE,
                              format.samples_per_sec, static_cast<uint8_t>(format.channels)};
    if (!pa_sample_spec_valid(&spec))
      throw std::runtime_error("The selected audio format is not supported on this machine.");
    PulseConnection::Lock lock(connection_);
    stream_ = pa_stream_new(connection_.context(), "Playback", &spec, nullptr);
    if (!stream_ || pa_stream_connect_playback(stream_, sink.empty() ? nullptr : sink.c_str(), nullptr,
                                               static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING |
                                                                              PA_STREAM_AUTO_TIMING_UPDATE),
                                               nullptr, nullptr) < 0)
      throw std::runtime_error(pa_strerror(pa_context_errno(connection_.context())));
    connection_.WaitLocked([this] { return pa_stream_get_state(stream_) == PA_STREAM_CREATING; });
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
      throw std::runtime_error("The sound server refused the stream.");
    timer_ = pa_threaded_mainloop_get_api(connection_.loop())
                 ->time_new(pa_threaded_mainloop_get_api(connection_.loop()), nullptr, &PulseWaveOut::OnTimer,
                            this);
    Arm();
  }

  ~PulseWaveOut() override {
    PulseConnection::Lock lock(connection_);
    if (timer_) pa_threaded_mainloop_get_api(connection_.loop())->time_free(timer_);
    if (stream_) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
  }

  void Write(std::span<const uint8_t> data, Done done) override {
    PulseConnection::Lock lock(connection_);
    pa_stream_write(stream_, data.data(), data.size(), nullptr, 0, PA_SEEK_RELATIVE);
    written_ += data.size();
    std::lock_guard guard(mutex_);
    pending_.push_back({written_, std::move(done)});
  }
  void Pause() override { Cork(1); }
  void Restart() override { Cork(0); }
  void Reset() override {
    {
      PulseConnection::Lock lock(connection_);
      connection_.Finish(pa_stream_flush(stream_, nullptr, nullptr));
    }
    std::deque<Pending> dropped;
    {
      std::lock_guard guard(mutex_);
      dropped.swap(pending_);
    }
    for (auto& buffer : dropped) buffer.done();
  }

 private:
  struct Pending {
    uint64_t end_byte;
    Done done;
  };

  void Cork(int cork) {
    PulseConnection::Lock lock(connection_);
    connection_.Finish(pa_stream_cork(stream_, cork, nullptr, nullptr));
  }

  void Arm() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection_.loop());
    api->time_restart(timer_, nullptr);
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), kPollMicroseconds);
    api->time_restart(timer_, &when);
  }

  // On PulseAudio's thread: hand every buffer the play position has passed
  // to our loop.
  static void OnTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
    auto* self = static_cast<PulseWaveOut*>(user);
    pa_usec_t played_usec = 0;
    if (pa_stream_get_time(self->stream_, &played_usec) == 0) {
      const uint64_t played = played_usec * self->bytes_per_second_ / 1'000'000;
      std::lock_guard guard(self->mutex_);
      while (!self->pending_.empty() && self->pending_.front().end_byte <= played) {
        self->loop_.PostTask(
            [token = std::weak_ptr<int>(self->token_), done = std::move(self->pending_.front().done)] {
              if (!token.expired()) done();
            });
        self->pending_.pop_front();
      }
    }
    self->Arm();
  }

  MessageLoop& loop_;
  uint32_t bytes_per_second_;
  std::shared_ptr<int> token_;  // tasks of a closed device do nothing
  PulseConnection connection_;
  pa_stream* stream_ = nullptr;
  pa_time_event* timer_ = nullptr;
  uint64_t written_ = 0;
  std::mutex mutex_;
  std::deque<Pending> pending_;
};

}  // namespace

std::vector<std::string> ListWaveOutDevices() {
  try {
    PulseConnection connection;
    std::vector<std::string> names;
    for (const auto& sink : ListSinks(connection)) names.push_back(sink.description.substr(0, 32));
    return names;
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<int> FindWaveOutDevice(const std::string& name) {
  const auto names = ListWaveOutDevices();
  for (size_t i = 0; i < names.size(); ++i)
    if (EqualsIgnoreCase(names[i], name.substr(0, 32))) return static_cast<int>(i);
  return std::nullopt;
}

std::unique_ptr<WaveOutDevice> OpenPulseWaveOut(MessageLoop& loop, int device,
                                                const WaveFormatInfo& pcm_format) {
  return std::make_unique<PulseWaveOut>(loop, device, pcm_format);
}

}  // namespace dravenly::platform
