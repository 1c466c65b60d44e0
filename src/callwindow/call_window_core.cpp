/*
 * Passes each call-window request on to the running add-in or its coordinator, looking both up at
 * the moment of the call rather than keeping them. Subject, notes, hang-up and recording requests
 * need only GOmbrelAddin to exist. Playback, menu tags, Skype control and the records are also
 * skipped while GShuttingDown is set. When the needed object is absent the request is silently
 * dropped, and Records returns null.
 */
#include "callwindow/call_window_core.h"

#include "core/ombrel_addin.h"
#include "core/ombrel_handler.h"
#include "store/conversation_records.h"

namespace dravenly {

namespace {

// Null when there is no add-in; otherwise whatever the add-in reports, which may itself be null,
// so every caller checks the result again.
TOmbrelHandler* Coordinator() {
  return GOmbrelAddin ? GOmbrelAddin->Coordinator() : nullptr;
}

}  // namespace

void AddinCallWindowCore::UpdateCallSubject(const std::string& call_id, const std::string& subject) {
  if (GOmbrelAddin) GOmbrelAddin->UpdateCallSubject(call_id, subject);
}

void AddinCallWindowCore::UpdateCallNotes(const std::string& call_id, const std::string& notes) {
  if (GOmbrelAddin) GOmbrelAddin->UpdateCallNotes(call_id, notes);
}

void AddinCallWindowCore::HangUp(const std::string& call_id) {
  if (GOmbrelAddin) GOmbrelAddin->HangUp(call_id);
}

void AddinCallWindowCore::StartRecording() {
  if (GOmbrelAddin) GOmbrelAddin->StartRecording();
}

void AddinCallWindowCore::DiscardRecording(const std::string& file_name) {
  if (GOmbrelAddin) GOmbrelAddin->DiscardRecording(file_name);
}

void AddinCallWindowCore::TogglePauseRecording() {
  if (GOmbrelAddin) GOmbrelAddin->TogglePauseRecording();
}

void AddinCallWindowCore::PlayRecording(const std::string& call_id) {
  // The coordinator is fetched once into the if-initialiser, so the null check and the call use
  // the same pointer.
  if (TOmbrelHandler* coordinator = Coordinator(); coordinator && !GShuttingDown)
    coordinator->PlayRecording(call_id);
}

void AddinCallWindowCore::PlayStoredConversation(const std::string& entry_id) {
  if (TOmbrelHandler* coordinator = Coordinator(); coordinator && !GShuttingDown)
    coordinator->PlayStoredConversation(entry_id);
}

void AddinCallWindowCore::ExecuteTag(const std::string& tag) {
  if (TOmbrelHandler* coordinator = Coordinator(); coordinator && !GShuttingDown)
    coordinator->ExecuteTag(tag);
}

void AddinCallWindowCore::RunSkype() {
  if (TOmbrelHandler* coordinator = Coordinator(); coordinator && !GShuttingDown)
    coordinator->Skype().RunSkype();
}

void AddinCallWindowCore::SendFocus() {
  if (TOmbrelHandler* coordinator = Coordinator(); coordinator && !GShuttingDown)
    coordinator->Skype().SendFocus();
}

TOmbrelOutlookHelper* AddinCallWindowCore::Records() {
  TOmbrelHandler* coordinator = Coordinator();
  // Gives the address of the coordinator's own records object, so the pointer is only good while
  // that coordinator lives; re-ask rather than keep it.
  return coordinator && !GShuttingDown ? &coordinator->Records() : nullptr;
}

}  // namespace dravenly
