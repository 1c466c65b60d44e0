/*
 * Turns the chunks that the sound channel sends to a private window into recorded audio. The
 * constructor sets 48000 Hz 16-bit mono PCM and creates the window. Its handler reads each
 * message's lparam as the chunk and wparam as its length. DoOpen clears any pause, hands over the
 * monitor channel and opens the channel toward that window. Mixed chunks go to the observers
 * between the two hooks, and raw side chunks go to their events. A downstream failure is logged
 * and, the first time only, shown in a box from a posted task.
 */
#include "audio/conveyor_audio_in.h"

#include <string>

#include "audio/acm_errors.h"
#include "core/diagnostic_log.h"
#include "core/runtime.h"
#include "core/translate.h"

namespace dravenly {

TCustomConveyorAudioIn::TCustomConveyorAudioIn(platform::MessageLoop& loop, SoundChannelTiming* timing)
    : loop_(loop), channel_(loop, timing) {
  FFormat.Assign(TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1)));
  window_ = loop_.CreateWindow([this](const platform::Message& message) { return HandleMessage(message); });
}

void TCustomConveyorAudioIn::SetSidesInStereo(bool on) {
  FFormat.Assign(TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, on ? 2 : 1)));
  channel_.SetSidesInStereo(on);
}

TCustomConveyorAudioIn::~TCustomConveyorAudioIn() {
  // The channel is closed before its target window is destroyed.
  channel_.Close();
  loop_.DestroyWindow(window_);
}

void TCustomConveyorAudioIn::DoOpen() {
  // Every open starts unpaused, in the channel as well.
  SetPaused(false);
  channel_.SetMonitorChannel(monitor_);
  // Because DoOpen throws, TdeAudioIO::Open never marks the input active.
  if (!channel_.Open(window_)) throw EACMError("The sound channel cannot open the conveyor.");
}

void TCustomConveyorAudioIn::DoClose() {
  WriteLog(3, "TCustomConveyorAudioIn.InternalClose: start");
  channel_.Close();
  WriteLog(3, "TCustomConveyorAudioIn.InternalClose: finish");
}

intptr_t TCustomConveyorAudioIn::HandleMessage(const platform::Message& message) {
  const auto* data = reinterpret_cast<const uint8_t*>(message.lparam);
  const size_t length = message.wparam;
  // A message without a chunk is ignored; every message returns 1.
  if (data == nullptr) return 1;
  // Held for the whole dispatch; the catch below consults the channel's ClosePending when a
  // handler throws.
  TSkypeSoundChannel::HandlingChunk handling(channel_);
  switch (static_cast<SoundChunkKind>(message.id)) {
    case SoundChunkKind::Mixed:
      DoAudioRecorded(data, length);
      break;
    case SoundChunkKind::RawLocal:
      if (OnRawAudioThisSideRecorded) OnRawAudioThisSideRecorded(data, length);
      break;
    case SoundChunkKind::RawFar:
      if (OnRawAudioOtherSideRecorded) OnRawAudioOtherSideRecorded(data, length);
      break;
  }
  return 1;
}

void TCustomConveyorAudioIn::DoAudioRecorded(const uint8_t* data, size_t length) {
  WriteLog(4, "TCustomConveyorAudioIn.DoAudioRecorded: start");
  try {
    WriteLog(4, "TCustomConveyorAudioIn.DoAudioRecorded: 1");
    if (BeforeAudioRecorded) BeforeAudioRecorded(data, length);
    WriteLog(4, "TCustomConveyorAudioIn.DoAudioRecorded: 2");
    // False means an observer destroyed this input, so no member may be touched after it;
    // OnAudioRecorded is then skipped.
    if (!Emit(data, length)) return;
    WriteLog(4, "TCustomConveyorAudioIn.DoAudioRecorded: 3");
    if (OnAudioRecorded) OnAudioRecorded(data, length);
    WriteLog(4, "TCustomConveyorAudioIn.DoAudioRecorded: 4");
  } catch (const std::exception& error) {
    if (channel_.ClosePending()) {
      // Stopped from inside a chunk's handler: the chain closed before the
      // thread's last chunks came. Nothing is wrong with the format.
      WriteLog(2, std::string("TCustomConveyorAudioIn.DoAudioRecorded: audio after the stop dropped: ") +
                      error.what());
      return;
    }
    WriteLog(1, std::string("TCustomConveyorAudioIn.DoAudioRecorded raised exception: ") + error.what());
    WriteLog(4, "TCustomConveyorAudioIn.DoAudioRecorded: 5");
    // error_shown_ limits the box to one, however many chunks fail.
    if (!error_shown_) {
      error_shown_ = true;
      WriteLog(4, "TCustomConveyorAudioIn.DoAudioRecorded: 6");
      // The box's own loop may stop the recording: not while the thread
      // waits for this handler.
      loop_.PostTask([this, alive = std::weak_ptr<bool>(alive_)] {
        // The weak token makes the task do nothing if the input was destroyed before the loop ran
        // it.
        if (!alive.expired()) ShowConversionErrorOnce();
      });
    }
  }
  WriteLog(4, "TCustomConveyorAudioIn.DoAudioRecorded: finish");
}

void TCustomConveyorAudioIn::ShowConversionErrorOnce() {
  Ui().ShowMessage(platform::MessageBoxKind::Error,
                   Tr("Encountered a problem when attempting to convert recorded audio to the requested "
                      "format.  Please restart, then choose a different Audio Format in the Recording "
                      "Options."),
                   platform::MessageBoxButtons::Ok);
}

}  // namespace dravenly
