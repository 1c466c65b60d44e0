#pragma once

#include <string>

namespace dravenly {

class TOmbrelOutlookHelper;

// What the call window handler asks of the application core. The program's
// implementation goes through TOmbrelAddin and the coordinator; tests record
// the calls.
class CallWindowCore {
 public:
  virtual ~CallWindowCore() = default;

  virtual void UpdateCallSubject(const std::string& call_id, const std::string& subject) = 0;
  virtual void UpdateCallNotes(const std::string& call_id, const std::string& notes) = 0;
  virtual void HangUp(const std::string& call_id) = 0;
  virtual void StartRecording() = 0;
  // The recording that ran as the user was asked, and only that one.
  virtual void DiscardRecording(const std::string& file_name) = 0;
  virtual void TogglePauseRecording() = 0;
  virtual void PlayRecording(const std::string& call_id) = 0;
  // Plays a stored call or voice mail by its store entry id.
  virtual void PlayStoredConversation(const std::string& entry_id) = 0;
  // A menu command for the coordinator ("Options...", "About...", ...).
  virtual void ExecuteTag(const std::string& tag) = 0;
  virtual void RunSkype() = 0;
  // Brings Skype's window to the front.
  virtual void SendFocus() = 0;
  // The store's records; null while the core is not running.
  virtual TOmbrelOutlookHelper* Records() = 0;
};

// The program's core: GOmbrelAddin and its coordinator, each looked up at
// the moment of use (both come and go while the window lives). Does nothing
// while they do not exist.
class AddinCallWindowCore final : public CallWindowCore {
 public:
  void UpdateCallSubject(const std::string& call_id, const std::string& subject) override;
  void UpdateCallNotes(const std::string& call_id, const std::string& notes) override;
  void HangUp(const std::string& call_id) override;
  void StartRecording() override;
  void DiscardRecording(const std::string& file_name) override;
  void TogglePauseRecording() override;
  void PlayRecording(const std::string& call_id) override;
  void PlayStoredConversation(const std::string& entry_id) override;
  void ExecuteTag(const std::string& tag) override;
  void RunSkype() override;
  void SendFocus() override;
  TOmbrelOutlookHelper* Records() override;
};

}  // namespace dravenly
