/*
 * Implements the application coordinator. The constructor builds the records store, then the Skype
 * session, which gets link services pointing at that store. It also makes a message window whose
 * one timer delays playback, and registers the instance as GOmbrelHandler. Menu commands, play
 * requests and options requests arrive from the UI, and most return at once when GShuttingDown is
 * set. Playback, the options dialog and several options callbacks wait while messages are handled,
 * so they hold a weak_ptr to alive_ and touch nothing of the coordinator once it expires.
 * Destruction stops playback, removes the window, shuts the session down and frees it before the
 * store.
 */
#include "core/ombrel_handler.h"

#include <stdexcept>
#include <utility>

#include "audio/recorder.h"
#include "audio/recorder_form.h"
#include "audio/wmf_dll_caller.h"
#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/system_utils.h"
#include "core/translate.h"
#include "core/version.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "skype/skype_connector.h"

namespace dravenly {

// Set by the constructor and cleared by the destructor, but only when it still points at that
// instance.
TOmbrelHandler* GOmbrelHandler = nullptr;

namespace {

// The id of the only timer on the coordinator's window; HandleMessage compares the timer message's
// wparam against it.
constexpr uintptr_t kPlayTimerId = 1;
// The delay between a play request and its handling, and the length of each message-handling slice
// while a file plays.
constexpr uint32_t kPlayDelayMs = 100;
constexpr uint32_t kPlayStepMs = 100;

// Logs at level 2 as "TOmbrelHandler.<operation>: <step>"; for example, Step("Create", 3) writes
// "TOmbrelHandler.Create: 3".
void Step(const char* operation, int step) {
  WriteLog(2, std::string("TOmbrelHandler.") + operation + ": " + std::to_string(step));
}

// The store is passed separately because the constructor makes it only after the services exist;
// recorder and rec_mon are handed on as given, null included.
SkypeLinkServices LinkServicesOf(CoreServices& services, TOmbrelOutlookHelper* records) {
  SkypeLinkServices link{services.app_status, services.call_window, &services.settings, records};
  link.recorder = services.recorder;
  link.rec_mon = services.rec_mon;
  return link;
}

}  // namespace

// services_ is declared first, so it is already filled when updates_ moves the HTTP getter out of
// it; services_.http is null from then on.
TOmbrelHandler::TOmbrelHandler(CoreServices services)
    : services_(std::move(services)),
      updates_(services_.loop, services_.settings, services_.update_prompt, Ui(), std::move(services_.http),
               services_.latest_version_url) {
  Step("Create", 1);
  // Registered before the session is made, so the global already points here for the rest of
  // construction.
  GOmbrelHandler = this;
  Step("Create", 2);
  records_ = std::make_unique<TOmbrelOutlookHelper>();
  // Copied out before the environment is moved into the session below, after which
  // services_.environment can no longer be relied on.
  is_process_running_ = services_.environment.is_process_running;
  Step("Create", 3);
  skype_ = std::make_unique<TOmbrelSkypeHandler>(services_.loop, services_.desktop,
                                                 LinkServicesOf(services_, records_.get()), this,
                                                 std::move(services_.environment));
  // The window only serves the play timer; every message it receives goes to HandleMessage.
  window_ = services_.loop.CreateWindow(
      [this](const platform::Message& message) { return HandleMessage(message); });
  for (int step = 4; step <= 9; ++step) Step("Create", step);
}

// The session goes first: it files the calls still active into the store,
// which therefore goes after it.
TOmbrelHandler::~TOmbrelHandler() {
  WriteLog(2, "TOmbrelHandler.Destroy: start");
  // Playback stops before the window that carries its timer is destroyed.
  StopPlaying();
  services_.loop.DestroyWindow(window_);
  try {
    WriteLog(2, "TOmbrelHandler.Destroy: 0.1");
    // Shutdown runs while updates_ and the store still exist; the session is freed only
    // afterwards, with the store after it.
    if (skype_) skype_->Shutdown();
    WriteLog(2, "TOmbrelHandler.Destroy: 1");
    updates_.StopTimers();
    WriteLog(2, "TOmbrelHandler.Destroy: 2");
    skype_.reset();
    WriteLog(2, "TOmbrelHandler.Destroy: 3");
    records_.reset();
    WriteLog(2, "TOmbrelHandler.Destroy: 4");
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelHandler.Destroy raised exception: ") + error.what());
  }
  // Cleared only when it still points here, so a coordinator registered since then keeps its
  // place.
  if (GOmbrelHandler == this) GOmbrelHandler = nullptr;
  WriteLog(2, "TOmbrelHandler.Destroy: finish");
}

void TOmbrelHandler::Initialize() {
  WriteLog(2, "TOmbrelHandler.Initialize: start");
  // The attach dialog appears only on the first Initialize and only while a Skype process runs;
  // FirstAttachFinished is what tells it the attach has ended.
  if (!initialized_ && is_process_running_ && is_process_running_("SKYPE.EXE"))
    Ui().ShowInitialAttachDialog([this] { return FirstAttachFinished(); });
  ConfigureIfNotConfigured();
  updates_.Initialize(GetCurrentVersion());
  // Set last, so a repeated Initialize skips the attach dialog but configures and initialises
  // updates again.
  initialized_ = true;
  WriteLog(2, "TOmbrelHandler.Initialize: finish");
}

// A first start has no settings key yet, so there is nothing to reset: the
// marker is set at once. Without it the second start would find the key
// (the options saved meanwhile) without the marker and reset everything the
// user chose.
void TOmbrelHandler::ConfigureIfNotConfigured() {
  WriteLog(2, "TOmbrelHandler.ConfigureIfNotConfigured: start");
  try {
    // The key is opened read-only only to test whether it exists, and the opened key is dropped at
    // once.
    const bool key_exists = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey,
                                                        platform::RegAccess::ReadOnly)
                                .has_value();
    // There are three cases: with no key, the marker is set; with a key but no marker, the
    // settings are reset and then marked; with both, nothing changes.
    if (!key_exists) {
      TOmbrelHelper::SetConfigured();
    } else if (!TOmbrelHelper::IsConfigured()) {
      WriteLog(2, "TOmbrelHandler.ConfigureIfNotConfigured: 1");
      TOmbrelHelper::ClearConfigured();
      WriteLog(2, "TOmbrelHandler.ConfigureIfNotConfigured: 2");
      services_.settings.ResetToDefaults();
      WriteLog(2, "TOmbrelHandler.ConfigureIfNotConfigured: 3");
      TOmbrelHelper::SetConfigured();
    }
  } catch (const std::exception& error) {
    // Any failure is logged and start-up carries on with the settings as they stand.
    WriteLog(1,
             std::string("TOmbrelHandler.ConfigureIfNotConfigured: unexpected exception: ") + error.what());
  }
  WriteLog(2, "TOmbrelHandler.ConfigureIfNotConfigured: finish");
}

void TOmbrelHandler::ExecuteTag(const std::string& tag) {
  if (GShuttingDown) return;
  WriteLog(2, "TOmbrelHandler.ExecuteTag: " + tag);
  // find returns npos when there is no "|", and substr then keeps the whole tag; "Help...|3" gives
  // "Help...", while "About..." stays as it is. Commands that match none of the branches do
  // nothing.
  const std::string command = tag.substr(0, tag.find('|'));
  try {
    if (command == "Check for Updates...") {
      updates_.CheckForUpdatesManually();
    } else if (command == "Purchase Skype Credit...") {
      OpenSkypeCreditPage();
    } else if (command == "Help...") {
      records_->ShowHelp();
    } else if (command == "Contact Support...") {
      Ui().OpenUrl(GWebRoot + "/contactus");
    } else if (command == "Options...") {
      ChangeOmbrelOptions();
    } else if (command == "About...") {
      Ui().ShowAboutBox();
    }
  } catch (const std::exception& error) {
    WriteLog(1, "TOmbrelHandler.ExecuteTag: unexpected exception: " + std::string(error.what()));
  }
}

void TOmbrelHandler::StopTimers() {
  // Killing the play timer also drops a play request that has not fired yet; the session's timers
  // are stopped only while the session exists.
  services_.loop.KillTimer(window_, kPlayTimerId);
  updates_.StopTimers();
  if (skype_) skype_->StopAllTimers();
}

void TOmbrelHandler::AdjustAudioCodecIfNeeded() {
  if (GShuttingDown) return;
  try {
    WriteLog(1, "OS is Vista - adjusting audio encoding");
    // The form tests whether the configured format can be produced; if it can, the settings stay
    // as they are.
    TOmbrelRecorderForm_ form(services_.loop);
    if (form.TestConfiguredFormat()) return;
    WriteLog(1, "MP3 not working - changing to WMA");
    TOmbrelHelper& settings = services_.settings;
    // Switches to WMA and records that the MP3 check failed. The WMA profile fields are filled
    // only when the WMF caller exists; the settings are saved either way.
    settings.FEncodingIsWMA = true;
    settings.FEncodingIsACM = false;
    settings.FAudioExtension = "wma";
    settings.FInitialMP3CodecCheckFailed = true;
    if (GWmfDllCaller)
      GWmfDllCaller->GetDefaultSettings(settings.FWMAProfileXml, settings.FWMACodec, settings.FWMAFormat);
    settings.SaveToRegistry();
  } catch (const std::exception& error) {
    WriteLog(1,
             std::string("TOmbrelHandler.AdjustAudioCodecIfNeeded: unexpected exception: ") + error.what());
  }
}

intptr_t TOmbrelHandler::HandleMessage(const platform::Message& message) {
  // Returns 0 for every message; only the play timer is acted on.
  if (message.id == platform::kWmTimer && message.wparam == kPlayTimerId) OnPlayTimer();
  return 0;
}

void TOmbrelHandler::PlayRecording(const std::string& call_id) {
  if (GShuttingDown) return;
  // Only one request is kept: a second one before the timer fires overwrites both ids, and only
  // the most recent request is played.
  pending_play_call_id_ = call_id;
  pending_play_entry_id_.clear();
  services_.loop.SetTimer(window_, kPlayTimerId, kPlayDelayMs);
}

void TOmbrelHandler::PlayStoredConversation(const std::string& entry_id) {
  if (GShuttingDown) return;
  pending_play_call_id_.clear();
  pending_play_entry_id_ = entry_id;
  services_.loop.SetTimer(window_, kPlayTimerId, kPlayDelayMs);
}

void TOmbrelHandler::OnPlayTimer() {
  // Killed first, so each request fires once.
  services_.loop.KillTimer(window_, kPlayTimerId);
  if (GShuttingDown) return;
  try {
    // A stored entry id takes precedence; otherwise the session looks the call id up.
    const std::string entry_id = pending_play_entry_id_.empty()
                                     ? skype_->ConversationEntryId(pending_play_call_id_)
                                     : pending_play_entry_id_;
    const auto item = records_->GetItemByEntryId(entry_id);
    // Recording and playback in progress are checked before a missing item, so those refusals are
    // shown even for a call with no record.
    if (skype_->IsRecording()) {
      Ui().ShowMessage(platform::MessageBoxKind::Information,
                       Tr("Cannot play an audio message while a call is being recorded."),
                       platform::MessageBoxButtons::Ok);
      return;
    }
    if (playing_ || skype_->IsPlayingVoiceMail()) {
      Ui().ShowMessage(platform::MessageBoxKind::Information,
                       Tr("Cannot play an audio message while another audio message is already playing."),
                       platform::MessageBoxButtons::Ok);
      return;
    }
    // A missing record ends the request without a message.
    if (!item) return;
    // Voice mail plays through Skype. Otherwise the audio file attached to the record is played,
    // and failing that, the file named in its AudioFileName field.
    if (!item->Fields().VoiceMailKey.empty())
      return skype_->PlayVoiceMail(item->Fields().VoiceMailKey, records_->GetItemEntryId(item));
    const std::string path = records_->GetItemAudioFile(item);
    if (!path.empty()) return PlayFile(path);
    const std::string linked = item->Fields().AudioFileName;
    if (!linked.empty()) PlayFile(linked);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelHandler.OnPlayTimer raised exception: ") + error.what());
  }
}

// Plays to the end while the loop goes on: the window stays alive and its
// stop button (StopPlaying) is heard.
void TOmbrelHandler::PlayFile(const std::string& path) {
  if (!platform::IsRegularFile(path)) {
    Ui().ShowMessage(platform::MessageBoxKind::Warning, Tr("Unable to locate the file ") + path,
                     platform::MessageBoxButtons::Ok);
    return;
  }
  // Set before the player is made, so a request handled during the wait below is refused by
  // OnPlayTimer.
  playing_ = true;
  try {
    player_ = std::make_unique<TRecordingPlayer>(services_.loop, services_.playback_device);
    player_->Play(path);
    // The wait handles messages: shutdown may free this coordinator
    // meanwhile, and then nothing of it may be touched again.
    const std::weak_ptr<bool> alive = alive_;
    platform::MessageLoop& loop = services_.loop;
    while (!alive.expired() && !GShuttingDown && player_->Playing()) loop.WaitProcessingMessages(kPlayStepMs);
    // Once the coordinator is gone, player_ and playing_ no longer exist and must not be reset.
    if (alive.expired()) return;
  } catch (const std::exception& error) {
    WriteLog(1, "TOmbrelHandler.PlayFile: unable to play " + path + ": " + error.what());
  }
  // Reached after playback ends normally, after a stop or shutdown, and after a failure, so the
  // next request is not refused.
  player_.reset();
  playing_ = false;
}

void TOmbrelHandler::StopPlaying() {
  if (player_) player_->Stop();
}

bool TOmbrelHandler::FirstAttachFinished() const {
  const LinkState& state = skype_->State();
  // True once attached, or once an attach has been tried and is no longer in progress. For
  // example, tried with no attach running and not attached gives true: the attach failed.
  return state.FAttached || (state.FAttachTried && !state.FAttaching);
}

bool TOmbrelHandler::SkypeAttachedOrAttaching() const {
  const LinkState& state = skype_->State();
  return state.FAttached || state.FAttaching;
}

// Contact presence has no view in this program.
void TOmbrelHandler::SkypeCallStatusChanged(const std::string& call_id,
                                            const std::vector<std::string>& partners,
                                            const TOmbrelStoredConv& call) {
  WriteLog(3, "TOmbrelHandler.SkypeCallStatusChanged: " + call_id + " " + call.VoiceCallStatus + " (" +
                  std::to_string(partners.size()) + " partners)");
  // The observer is optional and is told of every change, even during shutdown.
  if (services_.observer) services_.observer->CallChanged(call);
}

void TOmbrelHandler::VoiceConversationCreated(const std::string& name, const std::string& address,
                                              bool suppress, const std::string& file_name) {
  // The observer is told before the shutdown check, with the name, or the address when the name is
  // empty; for example, name "" and address "x" pass "x".
  if (services_.observer) services_.observer->CallFiled(name.empty() ? address : name, file_name);
  if (GShuttingDown) return;
  try {
    // The dialog is skipped when the session asks for that or the settings turn it off.
    if (suppress || services_.settings.FSuppressVcCreationDialog) return;
    Ui().ShowConversationRecorded({name, address, file_name});
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelHandler.VoiceConversationCreated: Exception raised: ") + error.what());
  }
}

void TOmbrelHandler::ChangeOmbrelOptions() {
  // The dialog is modal: a second request while it is open has nothing to do.
  if (options_ || GShuttingDown) return;
  // Starting Skype and the dialog both handle messages: shutdown may free
  // this coordinator meanwhile. The handler then lives on with this frame,
  // and nothing of the coordinator is touched again.
  const std::weak_ptr<bool> alive = alive_;
  // Shared between options_ and this frame, so the dialog's handler survives even when options_
  // goes with a freed coordinator.
  const auto handler = std::make_shared<TOmbrelOptionsDlgHandler>(services_.settings);
  options_ = handler;
  context_ = "IN_OPTIONS_DLG";
  // Freed only once the dialog, which works on it, is gone.
  struct Close {
    // Refers to the local alive above, which is declared first and so outlives close.
    const std::weak_ptr<bool>& alive;
    TOmbrelHandler& coordinator;
    // Runs on every way out of the function, including after a caught exception, and clears the
    // dialog state only while the coordinator exists.
    ~Close() {
      if (alive.expired()) return;
      coordinator.options_.reset();
      coordinator.context_ = "AT_TOP_LEVEL";
    }
  } close{alive, *this};
  try {
    // Mode 0; the header describes mode 1 as leaving Skype alone.
    handler->Initialize(MakeOptionsServices(), 0);
    if (alive.expired() || GShuttingDown) return;
    // The confirm callback checks that the coordinator exists before it saves; a false result
    // keeps the dialog open.
    const bool confirmed =
        Ui().ShowOptionsDialog(services_.settings.FScreenReaderCompatible, *handler,
                               [this, alive] { return !alive.expired() && ConfirmOptionsDlg(); });
    // Cancelling is skipped after a confirmed close and after the coordinator is gone.
    if (!confirmed && !alive.expired()) CancelOptionsDlg();
  } catch (const std::exception& error) {
    WriteLog(1, "TOmbrelHandler.ChangeOmbrelOptions: Exception occurred: " + std::string(error.what()));
  }
}

// Like ChangeOmbrelOptions, but nothing is shown: the caller gets the working copy and must end it
// with EndOptionsDlg.
std::shared_ptr<TOmbrelOptionsDlgHandler> TOmbrelHandler::BeginOptionsDlg(int mode) {
  if (options_ || GShuttingDown) return nullptr;
  const std::weak_ptr<bool> alive = alive_;
  auto handler = std::make_shared<TOmbrelOptionsDlgHandler>(services_.settings);
  options_ = handler;
  context_ = "IN_OPTIONS_DLG";
  try {
    handler->Initialize(MakeOptionsServices(), mode);
  } catch (const std::exception& error) {
    // A failed initialisation is only logged, and the handler is still returned.
    WriteLog(1, "TOmbrelHandler.ChangeOmbrelOptions: Exception occurred: " + std::string(error.what()));
  }
  // Initialising handles messages: shutdown may have freed this coordinator.
  if (alive.expired()) return nullptr;
  // Shutdown began during initialisation, so the copy is dropped and the context restored before
  // null is returned.
  if (GShuttingDown) {
    EndOptionsDlg();
    return nullptr;
  }
  return handler;
}

void TOmbrelHandler::EndOptionsDlg() {
  // A second call does nothing.
  if (!options_) return;
  options_.reset();
  context_ = "AT_TOP_LEVEL";
}

bool TOmbrelHandler::ConfirmOptionsDlg() {
  if (!options_) return false;
  try {
    options_->Save();
    return true;
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelHandler.ConfirmOptionsDlg: unexpected exception: ") + error.what());
    // A full or read-only settings folder: the user learns that nothing was
    // kept and may try again or cancel; the dialog keeps the choices.
    Ui().ShowMessage(platform::MessageBoxKind::Error,
                     Tr("Your options could not be saved.") + "\n\n" + error.what(),
                     platform::MessageBoxButtons::Ok);
    // Returning false leaves options_ in place, so the dialog can retry or cancel.
    return false;
  }
}

// Nothing to write: the copy goes with the handler, and the settings record
// was never touched.
void TOmbrelHandler::CancelOptionsDlg() {
  WriteLog(2, "TOmbrelHandler.CancelOptionsDlg: the options are left as they were");
}

// The WMA callbacks go through GWmfDllCaller and answer false, or an empty string, while it is
// null.
OptionsServices TOmbrelHandler::MakeOptionsServices() {
  OptionsServices options;
  options.start_skype = [](int mode) { return StartSkypeIfNotRunning(mode); };
  options.reinit_wma_profiles = [] {
    if (GWmfDllCaller) GWmfDllCaller->ReinitProfileManager();
  };
  options.wma_defaults = [](std::string& profile_xml, std::string& codec, std::string& format) {
    return GWmfDllCaller && GWmfDllCaller->GetDefaultSettings(profile_xml, codec, format);
  };
  options.wma_profile = [](const std::string& codec, const std::string& format) {
    return GWmfDllCaller ? GWmfDllCaller->CodecAndFormatToProfileXML(codec, format) : std::string();
  };
  options.wma_can_encode = [](const std::string& profile_xml) {
    return GWmfDllCaller && GWmfDllCaller->CanConvertPCMUsingProfileXml(profile_xml);
  };
  // Captured as a pointer value; when it is null, non-PCM requests get no format.
  TOmbrelRecorder* recorder = services_.audio_recorder;
  // The format as chosen, never the form a stereo recording in progress
  // uses: that must not become the user's choice.
  options.converter_format = [recorder](bool pcm) -> std::optional<AcmFormat> {
    if (pcm) return TOmbrelRecorderForm_::CallAudioFormat();
    if (!recorder) return std::nullopt;
    return recorder->RecorderForm().ChosenFormat();
  };
  // Tried on a convertor of its own: the recorder's may be busy with a call.
  options.acm_can_convert = [](const AcmFormat& format) {
    // Conversion counts as possible when the convertor opens from call audio's format to `format`;
    // it is closed again at once.
    TdeAudioConvertor convertor;
    convertor.SetFormatIn(TOmbrelRecorderForm_::CallAudioFormat());
    convertor.SetFormatOut(format);
    try {
      convertor.Open();
    } catch (const std::exception&) {
      return false;
    }
    convertor.Close();
    return true;
  };
  // What reaches into the coordinator asks first whether it is still there.
  const std::weak_ptr<bool> alive = alive_;
  // alive is captured by value, so a callback called after the coordinator is gone throws instead
  // of reaching freed members.
  const auto check_alive = [alive] {
    if (alive.expired()) throw std::runtime_error("the program is shutting down");
  };
  options.folder_name = [this, check_alive](const std::string& store_id,
                                            const std::string& folder_id) -> std::optional<std::string> {
    check_alive();
    if (const auto folder = records_->GetFolderFromId(store_id, folder_id)) return folder->Name();
    return std::nullopt;
  };
  options.refresh_credit = [this, check_alive] {
    check_alive();
    // The balance is asked again only while attached; otherwise the last value Skype told is
    // returned.
    if (skype_->State().FAttached) {
      skype_->SendCommandAndWait("GET", "PROFILE PSTN_BALANCE", "PROFILE");
      // Checked again after the wait, which may outlast the coordinator.
      check_alive();
      // An error recorded by the session becomes an exception carrying its text.
      if (!skype_->State().FLastError.empty()) throw std::runtime_error(skype_->State().FLastError);
    }
    return skype_->Told().FPstnBalance;
  };
  options.ensure_skype_attached = [this, check_alive] {
    check_alive();
    skype_->EnsureSkypeRunningAndAttached(0);
    check_alive();
    // Still not attached after the attempt: the translated message reaches the dialog as an
    // exception.
    if (!skype_->State().FAttached)
      throw std::runtime_error(Tr("Unable to initiate communication with Skype"));
  };
  options.ensure_skype_online = [this, check_alive] {
    check_alive();
    skype_->EnsureSkypeIsOnline();
  };
  // Asked again: the answer of the introduction may be stale or missing.
  options.skype_ip_country = [this, check_alive] {
    check_alive();
    skype_->SendCommandAndWait("GET", "PROFILE IPCOUNTRY", "PROFILE");
    check_alive();
    return skype_->Told().FIPCountry;
  };
  // Null where there are no windows, as the services allow.
  options.chooser = services_.format_chooser;
  return options;
}

}  // namespace dravenly
