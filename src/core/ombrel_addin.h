#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/ombrel_handler.h"

namespace dravenly {

// Brings the application core up in its fixed order and takes it down again,
// and is the narrow door through which the Call Details window reaches the
// recording controls. Every operation returns at once once shutdown has
// begun, and logs and swallows what fails. Main thread only.
class TOmbrelAddin {
 public:
  // Makes the coordinator's collaborators when StartOmbrel creates it.
  using CoreServicesMaker = std::function<CoreServices()>;

  explicit TOmbrelAddin(CoreServicesMaker make_core_services);
  ~TOmbrelAddin();
  TOmbrelAddin(const TOmbrelAddin&) = delete;
  TOmbrelAddin& operator=(const TOmbrelAddin&) = delete;

  void OnConnection();
  void OnBeginShutdown();

  void UpdateCallNotes(const std::string& call_id, const std::string& notes);
  void UpdateCallSubject(const std::string& call_id, const std::string& subject);
  void HangUp(const std::string& call_id);
  void StopRecording();
  // "Discard the audio recorded so far", for the recording that ran when
  // the user was asked.
  void DiscardRecording(const std::string& file_name);
  void TogglePauseRecording();
  void StartRecording();

  // The coordinator while it exists.
  TOmbrelHandler* Coordinator() { return coordinator_.get(); }
  bool Starting() const { return starting_; }
  bool DiagnosticMode() const { return diagnostic_mode_; }

 private:
  void StartOmbrel();
  void CheckSkypePermission();
  void ShowStartupWizard();
  void DoShutdown();
  // Runs `operation` on the Skype session unless shutting down; a failure is
  // logged under `name`.
  void Forward(const char* name, const std::function<void(TOmbrelSkypeHandler&)>& operation);

  CoreServicesMaker make_core_services_;
  std::unique_ptr<TOmbrelHandler> coordinator_;
  bool starting_ = false;
  bool diagnostic_mode_ = false;
};

// The one add-in, while it exists.
extern TOmbrelAddin* GOmbrelAddin;

// Which permission guide a Skype of this file version needs: the version is
// compared with "3.8" and "4.0" as text.
platform::SkypePermissionGuide PermissionGuideFor(const std::string& skype_version);

}  // namespace dravenly
