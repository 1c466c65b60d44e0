#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/conversation_kind.h"
#include "platform/ole_date.h"
#include "store/tazmeer_store.h"

namespace dravenly {

// What CreateConversation files about a call or voice mail.
struct NewConversation {
  ConversationKind kind = ConversationKind::Call;
  std::string subject;
  platform::OleDate duration;  // a span
  bool is_pstn = false;
  std::string recording_path;  // may be empty
  bool incoming = false;
  std::vector<std::string> recipient_names;
  std::string sender_address;  // the other party's Skype name
  std::string sender_name;
};

// The one way the program reads and writes its store of calls and voice
// mails. Every update fetches the record again by its entry id (the record's
// directory) and saves it at once; an entry id that is not found is ignored.
class TOmbrelOutlookHelper {
 public:
  TOmbrelOutlookHelper();
  ~TOmbrelOutlookHelper();
  TOmbrelOutlookHelper(const TOmbrelOutlookHelper&) = delete;
  TOmbrelOutlookHelper& operator=(const TOmbrelOutlookHelper&) = delete;

  // Files the record; its entry id, empty when nothing was filed.
  std::string CreateConversation(const NewConversation& conversation);
  void RecordConversationFacts(const std::string& entry_id, bool incoming, bool has_recording,
                               const std::string& voice_mail_key);
  void SetConversationTime(const std::string& entry_id, platform::OleDate time);
  void AttachRecording(const std::string& entry_id, const std::string& path, const std::string& raw_folder,
                       const std::string& title);
  // False when nothing was saved: no such record, or the record would grow
  // past what the store reads back (refused and logged; the record keeps its
  // previous text, so the caller still holds the only copy of the new one).
  bool SetConversationNotes(const std::string& entry_id, const std::string& text);
  bool SetConversationSubject(const std::string& entry_id, const std::string& text);

  std::shared_ptr<TTazmeerItem> GetItemByEntryId(const std::string& entry_id);
  std::shared_ptr<TTazmeerMailItem> GetMailItemByEntryId(const std::string& entry_id);
  std::string GetItemEntryId(const std::shared_ptr<TTazmeerItem>& item);
  // The record's recording when it names one that exists, else a file of
  // that name in the record's own folder (the Documents folder or the home
  // may have moved since); else empty. The record is left as it is.
  std::string GetItemAudioFile(const std::shared_ptr<TTazmeerItem>& item);
  // The store keeps no attachments: always empty.
  std::string ExtractAudioAttachment(const std::shared_ptr<TTazmeerItem>& item);
  void DeleteConversation(const std::string& entry_id);

  // Found under the name it has in any language (the saved name first), made
  // in the current language only when none exists.
  std::shared_ptr<TTazmeerMAPIFolder> GetConversationsFolder();
  // The folder the options name for calls, else the Conversations folder.
  std::shared_ptr<TTazmeerMAPIFolder> GetCallFolder();
  std::shared_ptr<TTazmeerMAPIFolder> GetFolderFromId(const std::string& store_id,
                                                      const std::string& folder_id);
  // True when the recording lies in a folder directly inside the
  // Conversations folder.
  bool IsInConversationsFolder(const std::string& recording_path);
  // True when a record keeps the recording: it lies in a record's own folder
  // (one holding an "e4.ini"), or a record of the Conversations folder or of
  // the options' call folder names it. Reads the records from disk; makes
  // no folder.
  bool LinksRecording(const std::string& recording_path);

  // Puts the low-credit notice into the store's Inbox.
  void CreateCreditWarning(const std::string& currency, int64_t balance);
  void ShowHelp();

  const std::string& OwnDisplayName() const { return own_display_name_; }
  const std::string& OwnAddress() const { return own_address_; }
  TTazmeerNameSpace& Namespace() { return *namespace_; }

 private:
  std::shared_ptr<TTazmeerMAPIFolder> RootFolder();
  std::shared_ptr<TTazmeerMAPIFolder> FindConversationsFolder();
  // Fetches the record, changes and saves it; false when it is not found or
  // the save was refused as too large (logged, the change undone).
  bool UpdateRecord(const std::string& entry_id, std::string_view operation,
                    const std::function<void(E4Fields&)>& change);
  bool SaveOrUndo(TTazmeerItem& item, const E4Fields& before, std::string_view operation);
  std::string DoCreateCreditWarningInInbox();
  void SetCreditWarningHyperlinks(const std::string& entry_id);
  void AttachFileToMailItem(const std::string& entry_id, const std::string& path);

  std::unique_ptr<TTazmeerNameSpace> namespace_;
  std::string store_id_;
  std::string own_display_name_;
  std::string own_address_;
};

// The one instance, while it exists.
extern TOmbrelOutlookHelper* GConversationRecords;

}  // namespace dravenly
