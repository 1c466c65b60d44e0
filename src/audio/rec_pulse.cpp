/*
 * Plays a short WAVE sound on a timer while a recording is growing. A window on the message loop
 * receives the timer. Each tick compares the recorded byte count with the largest seen so far: if
 * it has grown, the pulse plays and the long interval is set; otherwise the tick looks again after
 * the idle interval. The sound and its output player are set up once, at the first pulse, and Stop
 * kills the timer and closes that player. The window is created in the constructor and destroyed
 * in the destructor.
 */
#include "audio/rec_pulse.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "audio/riff_file.h"
#include "core/diagnostic_log.h"
#include "core/folders.h"

namespace dravenly {
namespace {
// This is the timer id on the pulse's own window; the handler ignores timers with any other id.
constexpr uintptr_t kPulseTimer = 1;
// A pulse is short; a file claiming more is cut, not trusted.
constexpr uint32_t kMaxPulseBytes = 4u << 20;
}  // namespace

TRecPulse::TRecPulse(platform::MessageLoop& loop, std::function<int64_t()> bytes_recorded, int device)
    : loop_(loop), bytes_recorded_(std::move(bytes_recorded)), device_(device) {
  window_ = loop_.CreateWindow([this](const platform::Message& message) -> intptr_t {
    if (message.id == platform::kWmTimer && message.wparam == kPulseTimer) OnTimer();
    return 0;
  });
}

TRecPulse::~TRecPulse() {
  loop_.DestroyWindow(window_);
}

void TRecPulse::Start() {
  // Resetting the count makes the first look after a start play as soon as any audio has arrived.
  largest_bytes_seen_ = 0;
  running_ = true;
  loop_.SetTimer(window_, kPulseTimer, kFirstLookMs);
}

void TRecPulse::Stop() {
  running_ = false;
  loop_.KillTimer(window_, kPulseTimer);
  if (player_) player_->Close();
}

void TRecPulse::OnTimer() {
  try {
    const int64_t bytes = bytes_recorded_();
    if (bytes > largest_bytes_seen_) {
      largest_bytes_seen_ = bytes;
      // Each SetTimer call replaces the interval of the same id: 2000 ms at the start, then 15000
      // ms after a pulse or 1000 ms while nothing new arrives.
      loop_.SetTimer(window_, kPulseTimer, kAfterPulseMs);
      Play();
    } else {
      loop_.SetTimer(window_, kPulseTimer, kIdleLookMs);
    }
  } catch (const std::exception& error) {
    // Failures such as a missing pulse file are only logged. player_ stays null after a failed
    // read, so the next pulse tries the file again.
    WriteLog(1, std::string("TOmbrelRecorderForm_.OnRecPulseTimer: Unexpected exception in "
                            "TOmbrelRecorderForm_.OnRecPulseTimer: ") +
                    error.what());
  }
}

void TRecPulse::Play() {
  if (!player_) {
    const std::string path = file_.empty() ? GetAudioFolder() + "/RecPulse.wav" : file_;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open " + path);
    const TRiffReader reader(in);
    // The header's length is untrusted: read what the file really holds.
    in.seekg(reader.data_position());
    // For example, a header claiming 10 MB reads at most 4 MiB; gcount then trims the buffer to
    // what the file actually held.
    sound_.resize(std::min(reader.data_length(), kMaxPulseBytes));
    in.read(reinterpret_cast<char*>(sound_.data()), static_cast<std::streamsize>(sound_.size()));
    sound_.resize(static_cast<size_t>(in.gcount()));
    // The data is trimmed to whole blocks: with BlockAlign 4 and 1003 bytes read, 1000 are kept. A
    // BlockAlign of 0 is treated as 1.
    sound_.resize(sound_.size() - sound_.size() % std::max<uint16_t>(reader.format().BlockAlign(), 1));
    auto player = std::make_unique<TdeAudioOut>(loop_);
    player->SetDeviceId(device_);
    player->SetBufferCount(0);  // a single block: play it at once
    player->SetFormat(reader.format());
    player_ = std::move(player);
  }
  // A file with no audio data still builds the player, but every pulse then plays nothing.
  if (sound_.empty()) return;
  // A player closed by Stop is opened again here, so a restarted recording pulses again.
  if (!player_->Active()) player_->Open();
  player_->Play(sound_.data(), sound_.size());
  ++plays_;
}

}  // namespace dravenly
