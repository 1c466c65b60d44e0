/*
 * Holds both versions, the translated reminder choices and the current pick, and turns them into
 * the update check's Reminder and into the latest version's page URLs. The pick starts on the
 * first choice and can only move to another listed choice.
 */
#include "updates/update_dlg_handler.h"

#include <algorithm>
#include <utility>

#include "core/identity.h"
#include "core/translate.h"

namespace dravenly {

TUpdateOmbrelDlgHandler::TUpdateOmbrelDlgHandler(std::string current_version, std::string latest_version,
                                                 std::string version_pages_base)
    : current_version_(std::move(current_version)),
      latest_version_(std::move(latest_version)),
      version_pages_base_(version_pages_base.empty() ? GVersionInfoURL : std::move(version_pages_base)),
      choices_{Tr("Tomorrow"), Tr("One week from today"), Tr("One month from today")},
      chosen_(choices_.front()) {}

bool TUpdateOmbrelDlgHandler::ChooseReminder(const std::string& text) {
  // Text that is not in the list is refused, and chosen_ keeps its old value.
  if (std::find(choices_.begin(), choices_.end(), text) == choices_.end()) return false;
  chosen_ = text;
  return true;
}

UpdatePrompt::Reminder TUpdateOmbrelDlgHandler::Reminder() const {
  if (chosen_ == choices_[1]) return UpdatePrompt::Reminder::OneWeek;
  if (chosen_ == choices_[2]) return UpdatePrompt::Reminder::OneMonth;
  // Reached for choices_[0], the starting pick.
  return UpdatePrompt::Reminder::Tomorrow;
}

std::string TUpdateOmbrelDlgHandler::VersionPage(const char* page) const {
  std::string version = latest_version_;
  // Example: with latest "2.10.1" and base "base", the download page is "base/2_10_1/download".
  std::replace(version.begin(), version.end(), '.', '_');
  return version_pages_base_ + "/" + version + page;
}

std::string TUpdateOmbrelDlgHandler::DownloadUrl() const {
  return VersionPage("/download");
}

std::string TUpdateOmbrelDlgHandler::FeaturesUrl() const {
  return VersionPage("/features");
}

}  // namespace dravenly
