#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ole_date.h"

namespace dravenly {

class CallWindowCore;
class TTazmeerItem;

// One stored call or voice mail of the previous-calls list.
struct TPrevCall {
  std::string entry_id;
  std::string sender_name;
  std::string first_recipient_name;
  std::string subject;
  std::string notes;
  platform::OleDate received_time;
  std::string received_time_text;
  bool selected = false;
  bool incoming = false;
  int conversation_type = 0;  // 1 call, 2 voice mail
  platform::OleDate duration;
  bool is_pstn = false;
  std::string audio_file_name;

  static TPrevCall FromItem(const TTazmeerItem& item);
  // The sender of an incoming call, else its first recipient.
  const std::string& Contact() const { return incoming ? sender_name : first_recipient_name; }
  // A recording exists, or Skype holds an incoming voice mail's audio.
  bool HasAudio() const { return !audio_file_name.empty() || (incoming && conversation_type == 2); }
  // The text the list sorts by for `key` (0..6).
  std::string SortText(int key) const;
  // "incoming"/"outgoing" and its caption, and the type picture ("voicemail",
  // "phonecall", "voicechat" or none).
  const char* DirectionPicture() const { return incoming ? "incoming" : "outgoing"; }
  std::string DirectionCaption() const;
  const char* TypePicture() const;
  std::string DurationText() const;
};

// The calls of the store's call folder, newest first unless sorted
// otherwise, with the window's selection. Main thread only.
class TPrevCallList {
 public:
  enum SortKey { kByDate = 0, kByDirection, kByType, kByContact, kByDuration, kByAudio, kBySubject };

  TPrevCallList(CallWindowCore& core, platform::Clock& clock) : core_(core), clock_(clock) {}

  void Load();
  // Keeps the selection across the reload.
  void Reload();
  // The window shows (1) or leaves the previous-calls page: the first
  // showing loads, later ones reload when the store changed since.
  void SetPageState(int state);
  // A column click: the same key again turns the order round.
  void Sort(int key);
  void ClearSelection();
  void Select(size_t row);
  // Plays the first selected call that has audio.
  void Play();
  // Asks, then deletes every selected call.
  void DeleteSelected();
  void OpenContainingFolder();
  void ShowAll();
  // "(Showing 50 of 73 calls)" or "(Showing all previous calls)".
  std::string CountText() const;

  // The notes window's editing of the first selected call.
  void SetSelectedSubject(const std::string& subject);
  void SetSelectedNotes(const std::string& notes);
  void SaveSelected();
  bool Edited() const { return edited_; }

  const std::vector<TPrevCall>& Calls() const { return calls_; }
  int SelectionCount() const { return selection_count_; }
  bool AnySelectedHasAudio() const;
  platform::OleDate ListTime() const { return list_time_; }
  int Key() const { return sort_key_; }
  bool Ascending() const { return ascending_; }
  bool Loaded() const { return loaded_; }

 private:
  TPrevCall* FirstSelected();

  CallWindowCore& core_;
  platform::Clock& clock_;
  int page_state_ = 0;
  bool loaded_ = false;
  std::vector<TPrevCall> calls_;
  int selection_count_ = 0;
  platform::OleDate list_time_;
  std::vector<std::string> remembered_selection_;
  int sort_key_ = kByDate;
  bool ascending_ = false;
  bool edited_ = false;
};

}  // namespace dravenly
