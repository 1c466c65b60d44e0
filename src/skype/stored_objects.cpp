/*
 * Keeps the in-memory records of calls, voice mails and users that notifications build up one at a
 * time. Conversations sit in a map keyed by call id, or by "VM" followed by the voice-mail id.
 * Every find or add through the list stamps the record's touch date and tick. Users sit in a map
 * by handle, with a separate vector of handles in the order first added, which At indexes. Each
 * record is owned by a unique_ptr in its map, so a pointer handed out stays usable while its key
 * is still present.
 */
#include "skype/stored_objects.h"

#include <algorithm>

namespace dravenly {

// Names and Addresses run in parallel, so the first recipient's position in Names picks its
// address. Example: Recipients {"Ann"}, Names {"Bob","Ann"}, Addresses {"b","a"} gives index 1 and
// {"Ann","a"}. An index past the end of Addresses yields an empty address, and no recipients
// yields an empty pair.
std::pair<std::string, std::string> TOmbrelStoredConv::OtherParty() const {
  if (IsIncomingCall()) return {FromName, FromAddress};
  if (Recipients.empty()) return {};
  const std::string& name = Recipients.front();
  const auto at = std::find(Names.begin(), Names.end(), name);
  const size_t index = static_cast<size_t>(at - Names.begin());
  return {name, index < Addresses.size() ? Addresses[index] : std::string()};
}

// Only these six exact, case-sensitive words count as online; any other word, including an empty
// one, gives false.
bool IsOnlineStatusWord(std::string_view status) {
  return status == "ONLINE" || status == "AWAY" || status == "NA" || status == "DND" ||
         status == "SKYPEOUT" || status == "SKYPEME";
}

// The key is used as given, so Add also uses this to look up "VM" keys; a hit refreshes both touch
// fields before returning.
TOmbrelStoredConv* TStoredConvList::FindCall(const std::string& call_id, TouchTime now) {
  const auto it = records_.find(call_id);
  if (it == records_.end()) return nullptr;
  it->second->LastTouched = now.date;
  it->second->LastTouchedTick = now.tick;
  return it->second.get();
}

TOmbrelStoredConv* TStoredConvList::FindVoiceMail(const std::string& voice_mail_id, TouchTime now) {
  return FindCall("VM" + voice_mail_id, now);
}

TOmbrelStoredConv& TStoredConvList::AddCall(const std::string& call_id, TouchTime now) {
  return Add(call_id, now, [&](TOmbrelStoredConv& record) {
    record.Kind = ConversationKind::Call;
    record.CallId = call_id;
  });
}

TOmbrelStoredConv& TStoredConvList::AddVoiceMail(const std::string& voice_mail_id, TouchTime now) {
  return Add("VM" + voice_mail_id, now, [&](TOmbrelStoredConv& record) {
    record.Kind = ConversationKind::VoiceMail;
    record.VoiceMailId = voice_mail_id;
  });
}

TOmbrelStoredConv& TStoredConvList::Add(const std::string& key, TouchTime now,
                                        const std::function<void(TOmbrelStoredConv&)>& describe) {
  // An existing record is returned without running describe, so a repeated add keeps what was
  // already learnt; FindCall has already stamped it.
  if (TOmbrelStoredConv* existing = FindCall(key, now)) return *existing;
  auto record = std::make_unique<TOmbrelStoredConv>();
  describe(*record);
  record->LastTouched = now.date;
  record->LastTouchedTick = now.tick;
  // The key was just found absent, so emplace always inserts here.
  return *records_.emplace(key, std::move(record)).first->second;
}

void TStoredConvList::Remove(const std::string& key) {
  records_.erase(key);
}

std::vector<std::pair<std::string, TOmbrelStoredConv*>> TStoredConvList::Entries() {
  std::vector<std::pair<std::string, TOmbrelStoredConv*>> entries;
  for (auto& [key, record] : records_) entries.emplace_back(key, record.get());
  return entries;
}

TOmbrelStoredUser* TStoredUserList::Find(const std::string& handle) {
  const auto it = users_.find(handle);
  return it == users_.end() ? nullptr : it->second.get();
}

const TOmbrelStoredUser* TStoredUserList::Find(const std::string& handle) const {
  const auto it = users_.find(handle);
  return it == users_.end() ? nullptr : it->second.get();
}

// A handle goes into order_ only when it is new, so order_ holds no duplicates and the indexes At
// uses stay stable.
TOmbrelStoredUser& TStoredUserList::FindOrAdd(const std::string& handle) {
  if (TOmbrelStoredUser* user = Find(handle)) return *user;
  auto user = std::make_unique<TOmbrelStoredUser>();
  user->Handle = handle;
  order_.push_back(handle);
  return *users_.emplace(handle, std::move(user)).first->second;
}

}  // namespace dravenly
