#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/recording_player.h"
#include "core/app_globals.h"
#include "core/update_check.h"
#include "options/options_dlg_handler.h"
#include "platform/desktop_windows.h"
#include "platform/message_loop.h"
#include "skype/skype_environment.h"
#include "skype/skype_handler.h"
#include "skype/skype_owner.h"
#include "store/conversation_records.h"

namespace dravenly {

class CallRecorder;
class TOmbrelHelper;
class TOmbrelRecorder;
class TRecMonChannel;

// Who follows the calls from outside the windows (a headless run prints
// them).
class CallObserver {
 public:
  virtual ~CallObserver() = default;
  virtual void CallChanged(const TOmbrelStoredConv& /*call*/) {}
  // A recorded call was filed; its recording lies at `file_name`.
  virtual void CallFiled(const std::string& /*other_party*/, const std::string& /*file_name*/) {}
};

// What the coordinator is made with: the program wires its own, tests and
// the headless core theirs.
struct CoreServices {
  platform::MessageLoop& loop;
  platform::DesktopWindows& desktop;
  AppStatusBoard& app_status;
  CallWindowPoster& call_window;
  TOmbrelHelper& settings;
  UpdatePrompt& update_prompt;
  CallRecorder* recorder = nullptr;
  TRecMonChannel* rec_mon = nullptr;
  SkypeEnvironment environment = RealSkypeEnvironment();
  // Null: requests on a worker thread.
  std::unique_ptr<platform::HttpGetter> http;
  // Empty: GLatestVersionURL.
  std::string latest_version_url;
  CallObserver* observer = nullptr;
  // Where recordings are played: the system's default output unless a test
  // names the null device.
  int playback_device = platform::kWaveMapper;
  // The program's recorder, whose converter the options start from; null:
  // call audio's PCM format and no converter format.
  TOmbrelRecorder* audio_recorder = nullptr;
  // The options' format windows; null where there are no windows.
  FormatChooser* format_chooser = nullptr;
};

// The application core: the store's records, the Skype session (which
// follows and records the calls) and the daily update check; it carries out
// the menu commands of the Call Details window and answers the session's
// callbacks. One instance (GOmbrelHandler) from start-up to shutdown.
class TOmbrelHandler final : public SkypeHandlerOwner {
 public:
  explicit TOmbrelHandler(CoreServices services);
  ~TOmbrelHandler() override;
  TOmbrelHandler(const TOmbrelHandler&) = delete;
  TOmbrelHandler& operator=(const TOmbrelHandler&) = delete;

  void Initialize();
  void ConfigureIfNotConfigured();
  // A menu command of the Call Details window: the text before the first "|".
  void ExecuteTag(const std::string& tag);
  void StopTimers();
  // First runs: when the configured format cannot be made here, recordings
  // switch to Windows Media Audio.
  void AdjustAudioCodecIfNeeded();
  // The Call Details window's play buttons: the call's recording, 100 ms
  // later. Refused while a call is recorded or something already plays.
  void PlayRecording(const std::string& call_id);
  // The same for a stored call or voice mail of the previous-calls list.
  void PlayStoredConversation(const std::string& entry_id);
  void StopPlaying();
  bool Playing() const { return playing_; }
  bool SkypeAttachedOrAttaching() const;
  // The Options dialog over a working copy of the settings: the copy is
  // saved when the dialog closes confirmed, dropped when it is cancelled.
  void ChangeOmbrelOptions();
  // Saves the copy; false (the user told why) when the save failed, and the
  // dialog stays open.
  bool ConfirmOptionsDlg();
  void CancelOptionsDlg();
  // The start-up wizard's working copy, initialised in `mode` (1 leaves
  // Skype alone); null while another is open or the program is ending. It
  // stays the coordinator's until EndOptionsDlg, which drops it unsaved
  // unless ConfirmOptionsDlg saved it first.
  std::shared_ptr<TOmbrelOptionsDlgHandler> BeginOptionsDlg(int mode);
  void EndOptionsDlg();
  // Whether a Skype process runs, as the session sees them.
  bool SkypeProcessRunning() const { return is_process_running_ && is_process_running_("SKYPE.EXE"); }
  // Expires with the coordinator: a window outliving it checks first.
  std::weak_ptr<bool> AliveToken() const { return alive_; }
  // The working copy while the dialog is open, else null.
  TOmbrelOptionsDlgHandler* OptionsDlgHandler() { return options_.get(); }
  // Whether the first attach to Skype has come to an end, either way.
  bool FirstAttachFinished() const;

  TOmbrelSkypeHandler& Skype() { return *skype_; }
  TOmbrelOutlookHelper& Records() { return *records_; }
  TUpdateCheck& Updates() { return updates_; }
  const std::string& CurrentContext() const { return context_; }

  // The Skype session's callbacks.
  void SkypeCallStatusChanged(const std::string& call_id, const std::vector<std::string>& partners,
                              const TOmbrelStoredConv& call) override;
  void VoiceConversationCreated(const std::string& name, const std::string& address, bool suppress,
                                const std::string& file_name) override;

 private:
  intptr_t HandleMessage(const platform::Message& message);
  void OnPlayTimer();
  void PlayFile(const std::string& path);
  OptionsServices MakeOptionsServices();

  CoreServices services_;
  std::unique_ptr<TOmbrelOutlookHelper> records_;
  std::unique_ptr<TOmbrelSkypeHandler> skype_;
  TUpdateCheck updates_;
  std::string context_ = "AT_TOP_LEVEL";
  platform::WindowHandle window_;
  std::string pending_play_call_id_;
  std::string pending_play_entry_id_;  // set instead of the call id
  bool playing_ = false;
  std::unique_ptr<TRecordingPlayer> player_;
  std::shared_ptr<TOmbrelOptionsDlgHandler> options_;
  bool initialized_ = false;
  std::function<bool(std::string_view)> is_process_running_;
  // Gone with the coordinator: a wait it runs learns so.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The one coordinator, while it exists.
extern TOmbrelHandler* GOmbrelHandler;

}  // namespace dravenly
