/*
 * Keeps the in-memory list behind the call window's previous-calls page. Load reads every item of
 * the store's call folder into TPrevCall rows, sorts them by the current key and direction, and
 * restores the selection by entry ID; Reload first remembers the selected IDs so the selection
 * survives. Sort, Play, ShowAll and a successful SaveSelected end in Reload, while DeleteSelected
 * removes rows in place. list_time_ stamps each load and selection change, and SetPageState
 * compares it with the global store-change time to decide whether the page must be re-read. The
 * subject and notes setters change only the first selected row in memory until SaveSelected writes
 * them.
 */
#include "callwindow/prev_call_list.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "callwindow/call_window_core.h"
#include "callwindow/call_window_texts.h"
#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "core/stamps.h"
#include "core/text_utils.h"
#include "core/translate.h"
#include "platform/files.h"
#include "store/conversation_records.h"
#include "store/store_state.h"
#include "store/tazmeer_store.h"

namespace dravenly {

namespace {

using platform::MessageBoxButtons;
using platform::MessageBoxKind;

// Shows the text in an information box with a single OK button; the answer is not read back.
void Inform(const std::string& text) {
  Ui().ShowMessage(MessageBoxKind::Information, text, MessageBoxButtons::Ok);
}

// Directory part of a path: "rec/call.wav" gives "rec", "/call.wav" keeps the root "/" because the
// cut is at least one character long, and a bare name gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
}

}  // namespace

// Copies the item's fields into a plain row so that sorting and display never go back to the
// store; the date text is formatted once here rather than each time it is drawn.
TPrevCall TPrevCall::FromItem(const TTazmeerItem& item) {
  const E4Fields& fields = item.Fields();
  TPrevCall call;
  call.entry_id = item.EntryID();
  call.sender_name = fields.SenderName;
  call.first_recipient_name = fields.FirstRecipientName;
  call.subject = fields.Subject;
  call.notes = fields.Body;
  call.received_time = fields.ReceivedTime;
  call.received_time_text = ShortDateLongTimeText(fields.ReceivedTime);
  call.incoming = fields.Incoming;
  call.conversation_type = fields.ConvType;
  call.duration = fields.Duration;
  call.is_pstn = fields.IsPSTN;
  call.audio_file_name = fields.AudioFileName;
  return call;
}

// Sorting compares these strings, not the values, so each key is turned into text whose string
// order is the wanted order; an unknown key, kBySubject included, falls through to the subject.
std::string TPrevCall::SortText(int key) const {
  switch (key) {
    case TPrevCallList::kByDate:
      return NowStamp(received_time);
    case TPrevCallList::kByDirection:
      return YesNo(incoming);
    case TPrevCallList::kByType:
      return std::to_string(conversation_type);
    case TPrevCallList::kByContact:
      return Contact();
    // Days are padded to a fixed width of 20 with 10 decimals, so 0.5 and 12.25 become
    // right-aligned strings of equal length; leading spaces sort before digits, so shorter numbers
    // come first.
    case TPrevCallList::kByDuration: {
      char text[64];
      std::snprintf(text, sizeof text, "%20.10f", duration.days);
      return text;
    }
    case TPrevCallList::kByAudio:
      return YesNo(HasAudio());
    default:
      return subject;
  }
}

std::string TPrevCall::DirectionCaption() const {
  return incoming ? Tr("Incoming") : Tr("Outgoing");
}

// Type 2 is a voice mail whatever the line; type 1 splits on is_pstn; any other type gets an empty
// string, never null.
const char* TPrevCall::TypePicture() const {
  if (conversation_type == 2) return "voicemail";
  if (conversation_type == 1) return is_pstn ? "phonecall" : "voicechat";
  return "";
}

std::string TPrevCall::DurationText() const {
  return dravenly::DurationText(duration);
}

// Rebuilds calls_ from scratch. The rows and the selection count are emptied first, so a missing
// store or a failing read still leaves a sorted, loaded list that may be empty or partial.
void TPrevCallList::Load() {
  calls_.clear();
  selection_count_ = 0;
  TOmbrelOutlookHelper* records = core_.Records();
  if (!records) {
    WriteLog(2, "TCallWindowHandler.LoadPrevCalls: the store is not open");
  } else {
    try {
      const auto folder = records->GetCallFolder();
      TTazmeerItems& items = folder->Items();
      // The folder's items are numbered from 1 to Count inclusive; an empty slot is skipped and
      // does not end the loop.
      for (size_t i = 1; i <= items.Count(); ++i) {
        const auto item = items.Item(i);
        if (!item) continue;
        TPrevCall call = TPrevCall::FromItem(*item);
        // Selection is restored by entry ID against the IDs Reload remembered; a plain Load leaves
        // remembered_selection_ as it was, so the last remembered set is applied again.
        call.selected = std::find(remembered_selection_.begin(), remembered_selection_.end(),
                                  call.entry_id) != remembered_selection_.end();
        if (call.selected) ++selection_count_;
        calls_.push_back(std::move(call));
      }
    } catch (const std::exception& error) {
      WriteLog(1, std::string("TCallWindowHandler.LoadPrevCalls: ") + error.what());
    }
  }
  // A stable sort by the key text, then a reversal for descending order. The default is date
  // descending, so the newest calls come first. The reversal also turns round the order of equal
  // keys.
  const int key = sort_key_;
  std::stable_sort(calls_.begin(), calls_.end(), [key](const TPrevCall& a, const TPrevCall& b) {
    return a.SortText(key) < b.SortText(key);
  });
  if (!ascending_) std::reverse(calls_.begin(), calls_.end());
  loaded_ = true;
  // SetPageState compares this stamp with the store's change time.
  list_time_ = clock_.Now();
}

void TPrevCallList::Reload() {
  // Remembers entry IDs, not row numbers, because the rows may come back in another order or with
  // some of them gone.
  remembered_selection_.clear();
  for (const TPrevCall& call : calls_)
    if (call.selected) remembered_selection_.push_back(call.entry_id);
  Load();
}

void TPrevCallList::SetPageState(int state) {
  page_state_ = state;
  // Only state 1 (page shown) acts; leaving the page just records the state. The store is re-read
  // only when it changed after the last load or selection change stamped list_time_.
  if (state != 1) return;
  if (!loaded_)
    Load();
  else if (GStoreChangedTime > list_time_)
    Reload();
}

void TPrevCallList::Sort(int key) {
  // Keys outside kByDate..kBySubject are ignored. A new key starts descending for the date (newest
  // first) and ascending for every other key; repeating the same key flips the current direction.
  if (key < kByDate || key > kBySubject) return;
  if (key == sort_key_) {
    ascending_ = !ascending_;
  } else {
    sort_key_ = key;
    ascending_ = key != kByDate;
  }
  Reload();
}

void TPrevCallList::ClearSelection() {
  for (TPrevCall& call : calls_) call.selected = false;
  selection_count_ = 0;
  list_time_ = clock_.Now();
}

// Adds one row to the selection without clearing the others; a row out of range or already
// selected changes nothing. A new selection drops the pending-edit flag.
void TPrevCallList::Select(size_t row) {
  if (row >= calls_.size() || calls_[row].selected) return;
  calls_[row].selected = true;
  ++selection_count_;
  list_time_ = clock_.Now();
  edited_ = false;
}

bool TPrevCallList::AnySelectedHasAudio() const {
  return std::any_of(calls_.begin(), calls_.end(),
                     [](const TPrevCall& c) { return c.selected && c.HasAudio(); });
}

// Returns the first selected row in list order, or null. The pointer points into calls_, so it is
// invalid after any reload or erase.
TPrevCall* TPrevCallList::FirstSelected() {
  const auto it = std::find_if(calls_.begin(), calls_.end(), [](const TPrevCall& c) { return c.selected; });
  return it == calls_.end() ? nullptr : &*it;
}

void TPrevCallList::Play() {
  // Picks the first selected row that has audio and skips selected rows without it; after playback
  // the list is re-read with the selection kept.
  const auto it = std::find_if(calls_.begin(), calls_.end(),
                               [](const TPrevCall& c) { return c.selected && c.HasAudio(); });
  if (it == calls_.end()) {
    Inform(Tr("Please select a call with recorded audio and try again"));
    return;
  }
  core_.PlayStoredConversation(it->entry_id);
  Reload();
}

void TPrevCallList::DeleteSelected() {
  // With nothing selected, no question is asked.
  if (selection_count_ == 0) return;
  if (Ui().ShowMessage(MessageBoxKind::Confirmation,
                       Tr("Are you sure you want to delete the selected call(s)?"),
                       MessageBoxButtons::YesNo) != platform::MessageBoxResult::Yes)
    return;
  TOmbrelOutlookHelper* records = core_.Records();
  if (!records) return;
  std::optional<size_t> first_deleted;
  // Walks from the last row down, so erasing a row never shifts a row that is still to be visited.
  // first_deleted ends as the lowest erased index: with five rows and rows 1 and 3 deleted, it is
  // 1.
  for (size_t row = calls_.size(); row-- > 0;) {
    if (!calls_[row].selected) continue;
    try {
      records->DeleteConversation(calls_[row].entry_id);
    } catch (const std::exception& error) {
      // What could not be removed stays listed and selected.
      WriteLog(1, "TCallWindowHandler.DeletePrevCalls: " + calls_[row].entry_id + ": " + error.what());
      continue;
    }
    calls_.erase(calls_.begin() + static_cast<std::ptrdiff_t>(row));
    --selection_count_;
    first_deleted = row;
  }
  // If something was removed and rows remain, the selection becomes the single row now at the
  // lowest erased index, held to the last row. Deleting only the last of three rows selects the
  // new last row, index 1.
  if (!first_deleted || calls_.empty()) return;
  ClearSelection();
  Select(std::min(*first_deleted, calls_.size() - 1));
}

void TPrevCallList::OpenContainingFolder() {
  // The first selected call decides. With an audio file, its folder opens if the file still
  // exists; a voice mail without a file gets advice instead; any other call is opened by its entry
  // ID.
  const TPrevCall* call = FirstSelected();
  if (!call) return;
  if (!call->audio_file_name.empty()) {
    if (!platform::Exists(call->audio_file_name))
      Inform(Tr("The audio file for this call has been deleted."));
    else
      Ui().OpenFile(FolderOf(call->audio_file_name));
  } else if (call->conversation_type == 2) {
    Inform(
        Tr("This voicemail has not yet been converted to an audio file.  Play it through once (to "
           "completion) to "
           "create an audio file for it."));
  } else {
    Ui().OpenFile(call->entry_id);
  }
}

void TPrevCallList::ShowAll() {
  // Turns on the program-wide show-all flag, refreshes the folder's items and then reloads; a
  // failed refresh is logged and the reload still runs.
  GShowAllPrevCalls = true;
  if (TOmbrelOutlookHelper* records = core_.Records()) {
    try {
      records->GetCallFolder()->Items().Refresh();
    } catch (const std::exception& error) {
      WriteLog(1, std::string("TCallWindowHandler.ShowAll: ") + error.what());
    }
  }
  Reload();
}

std::string TPrevCallList::CountText() const {
  // The count appears only while the store holds more items than the limit and show-all is off.
  // The two %d are filled in order, shown count first and then the total, so 50 of 73 gives
  // "(Showing 50 of 73 calls)".
  if (GStoredItemCount > GMaxPrevCallsShown && !GShowAllPrevCalls) {
    std::string text = Tr("(Showing %d of %d calls)");
    const std::string shown = std::to_string(calls_.size());
    const std::string total = std::to_string(GStoredItemCount);
    if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, shown);
    if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, total);
    return text;
  }
  return Tr("(Showing all previous calls)");
}

void TPrevCallList::SetSelectedSubject(const std::string& subject) {
  // The edit stays in memory on the first selected row until SaveSelected; with no selection the
  // text is dropped and edited_ is left unchanged.
  if (TPrevCall* call = FirstSelected()) {
    call->subject = subject;
    edited_ = true;
  }
}

void TPrevCallList::SetSelectedNotes(const std::string& notes) {
  if (TPrevCall* call = FirstSelected()) {
    call->notes = notes;
    edited_ = true;
  }
}

void TPrevCallList::SaveSelected() {
  TPrevCall* call = FirstSelected();
  TOmbrelOutlookHelper* records = core_.Records();
  // Nothing happens without a selection, an open store or a pending edit. The notes are written
  // first, and the subject only if that succeeded, because && stops at the first false.
  if (!call || !records || !edited_) return;
  // Refused (too large, gone): the edit stays pending rather than vanish.
  const bool saved = records->SetConversationNotes(call->entry_id, call->notes) &&
                     records->SetConversationSubject(call->entry_id, call->subject);
  if (!saved) {
    WriteLog(1, "TCallWindowHandler.SavePrevCall: not saved: " + call->entry_id);
    return;
  }
  // Only a full save clears the flag; the reload then shows what the store holds.
  edited_ = false;
  Reload();
}

}  // namespace dravenly
