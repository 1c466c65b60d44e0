/*
 * Decides, once per statistics update, whether the recording-warning balloon is shown, hidden or
 * left alone, and whether to hang up a call whose microphone yields nothing.
 * RecordingWarnings::Step keeps its per-call state keyed by the shown call ID. A changed ID
 * restarts the settling gate and the one-shot warnings, while the once-per-program hang-up and the
 * repeat timers for memory and no-audio warnings carry over. Warnings are ranked so that each
 * update shows at most one: recording failure, memory error, poor buffer, fair buffer, then
 * missing audio.
 */
#include "callwindow/recording_warnings.h"

#include <cmath>
#include <cstdio>

#include "callwindow/recording_statistics.h"
#include "core/diagnostic_log.h"
#include "core/translate.h"

namespace dravenly {
namespace {

// Balloons wait until the recording has settled.
constexpr uint64_t kBalloonGateMs = 19999;
// A memory warning may return after 70 s and a no-audio warning after 120 s; audio heard within
// the last 30 s counts as recent.
constexpr uint64_t kMemoryRepeatMs = 70000;
constexpr uint64_t kNoAudioRepeatMs = 120000;
constexpr uint64_t kAudioRecentMs = 30000;
// The silent-mic check needs more than 4 whole seconds of recording, and the no-audio warning
// needs more than 29.
constexpr int64_t kSilentMicSeconds = 4;
constexpr int64_t kNoAudioGraceSeconds = 29;

// Saturating difference: a tick earlier than then_ms gives 0, never a wrapped huge value.
uint64_t Since(uint64_t now_ms, uint64_t then_ms) {
  return now_ms > then_ms ? now_ms - then_ms : 0;
}

std::string AdvancedTabHint() {
  return "\r\n\r\n" + Tr("See the \"Advanced\" tab for recording statistics.");
}

// Whole seconds the recording has run; nothing when the start time is unset
// or lies in the future (a damaged record is never "running long").
std::optional<int64_t> SecondsSinceStart(const WarningInputs& in) {
  // The negated test rejects NaN too. Elapsed seconds round half to even, so 4.5 s counts as 4 and
  // does not pass the silent-mic limit.
  if (!(in.start_time.days > 0)) return std::nullopt;
  const double seconds = in.now.SecondsSince(in.start_time);
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  const int64_t rounded = RoundHalfEven(seconds);
  // The text is formatted only when the threshold lets level 4 entries through.
  if (WriteLogThreshold() > 3) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10f", in.now.days - in.start_time.days);
    WriteLog(4, std::string("CallHasBeenRecordingForMoreThan5Seconds: timeSinceStartRec = ") + text);
    WriteLog(4, "CallHasBeenRecordingForMoreThan5Seconds: secsSinceStartRec = " + std::to_string(rounded));
  }
  return rounded;
}

}  // namespace

WarningAction RecordingWarnings::Step(const WarningInputs& in) {
  WarningAction action;
  // Stopping or pausing resets the one-shot flags, so the same warnings may show again after
  // resuming. The monitored call and its gate start are kept, so resuming the same call does not
  // wait the 20 s again.
  if (!in.recording || in.paused) {
    poor_shown_ = fair_shown_ = failure_shown_ = false;
    return action;
  }

  // A new call being monitored starts its own 20 s and its own one-shots.
  if (!monitoring_ || in.shown_call_id != monitored_id_) {
    monitoring_ = true;
    monitored_id_ = in.shown_call_id;
    monitoring_start_ms_ = in.now_ms;
    poor_shown_ = fair_shown_ = failure_shown_ = false;
    no_hang_up_logged_ = false;
  }

  const std::optional<int64_t> running_s = SecondsSinceStart(in);
  // The "No mic samples" line is logged on every update while the condition holds; only the
  // hang-up and the notice that replaces it are limited.
  if (running_s && *running_s > kSilentMicSeconds && !in.local_side_changed_since_start) {
    WriteLog(1, "No mic samples in this call");
    if (!preventative_hang_up_done_) {
      if (in.capture_injected) {
        WriteLog(1, "Doing preventative hangup");
        preventative_hang_up_done_ = true;
        action.hang_up = true;
      } else if (!no_hang_up_logged_) {
        // Without the capture library no call has mic samples: hanging up
        // would end a good call for a missing recording. Said once a call.
        no_hang_up_logged_ = true;
        WriteLog(
            1,
            "No mic samples in this call, but the capture library is not in Skype: no preventative hangup");
      }
    }
  }

  // No balloon decision is made until more than 19999 ms of monitoring this call, that is, from 20
  // s on; the hang-up above is not gated.
  if (Since(in.now_ms, monitoring_start_ms_) <= kBalloonGateMs) return action;

  const auto show = [&action](std::string text) {
    action.balloon = WarningAction::Balloon::Show;
    action.text = std::move(text);
  };
  // Only the first matching branch acts, so a failure hides any memory, buffer or audio warning in
  // the same update.
  if (in.recording_failed) {
    if (!failure_shown_) {
      failure_shown_ = true;
      WriteLog(2, "Showing failure warning");
      show(Tr(
          "WARNING: Recording has stopped due to an internal error - please restart your system and contact "
          "support if the problem recurs."));
    }
  } else if (in.memory_error) {
    // Unlike the one-shot warnings, the memory warning repeats every 70 s while the error lasts.
    if (!last_memory_warning_ms_ || Since(in.now_ms, *last_memory_warning_ms_) >= kMemoryRepeatMs) {
      last_memory_warning_ms_ = in.now_ms;
      WriteLog(2, "Showing memory error warning");
      show(Tr(
          "WARNING: Recording is not working correctly due to an internal error - please restart your system "
          "and contact support if the problem recurs."));
    }
  } else if (in.buffer_pct >= 60) {
    if (!poor_shown_) {
      poor_shown_ = true;
      WriteLog(2, "Showing poor health warning: FBufPctFull = " + std::to_string(in.buffer_pct));
      show(Tr("WARNING: This PC is having difficulty recording the call, due to either a) too many other "
              "applications running or b) insufficient CPU speed.  Please close other applications that are "
              "not "
              "needed.") +
           AdvancedTabHint());
    }
  } else if (in.buffer_pct >= 30) {
    // The Fair warning here starts at 30 %, above the 10 % at which the display already grades
    // Fair.
    if (!fair_shown_) {
      fair_shown_ = true;
      WriteLog(2, "Showing fair health warning: FBufPctFull = " + std::to_string(in.buffer_pct));
      show(Tr("WARNING: Please close other applications in order to obtain the best possible recording "
              "quality.") +
           AdvancedTabHint());
    }
  } else {
    // When nothing else is wrong, the balloon is hidden while the call is young or audio was heard
    // in the last 30 s; otherwise the no-audio warning shows, at most once every 120 s. No
    // recorded audio activity counts as not heard.
    const bool young = !running_s || *running_s <= kNoAudioGraceSeconds;
    const bool heard =
        in.last_audio_activity_ms && Since(in.now_ms, *in.last_audio_activity_ms) <= kAudioRecentMs;
    if (young || heard) {
      action.balloon = WarningAction::Balloon::Hide;
    } else if (!last_no_audio_warning_ms_ ||
               Since(in.now_ms, *last_no_audio_warning_ms_) >= kNoAudioRepeatMs) {
      last_no_audio_warning_ms_ = in.now_ms;
      WriteLog(2, "Showing \"no audio activity\" warning");
      show(Tr(
          "WARNING: No audio detected for last 30 seconds.  Recording may not be working correctly.  If so, "
          "stop the call, close and restart then try again."));
    }
  }
  return action;
}

}  // namespace dravenly
