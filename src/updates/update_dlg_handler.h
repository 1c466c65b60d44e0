#pragma once

#include <string>
#include <vector>

#include "core/update_check.h"

namespace dravenly {

// What the update dialog shows and what the user chose in it: both versions,
// the reminder choices in the user's language, the chosen one, and the two
// pages about the latest version. It outlives a showing closed with the
// window's close box, so the next showing starts from the same choice.
class TUpdateOmbrelDlgHandler {
 public:
  // `version_pages_base` empty: GVersionInfoURL as it is now.
  TUpdateOmbrelDlgHandler(std::string current_version, std::string latest_version,
                          std::string version_pages_base = {});

  const std::string& CurrentVersion() const { return current_version_; }
  const std::string& LatestVersion() const { return latest_version_; }

  // "Tomorrow", "One week from today", "One month from today", translated.
  const std::vector<std::string>& ReminderChoices() const { return choices_; }
  const std::string& ChosenReminder() const { return chosen_; }
  // Makes `text` the chosen reminder when it is one of the choices; false
  // (nothing changes) otherwise.
  bool ChooseReminder(const std::string& text);
  // The chosen reminder as the update check stores it.
  UpdatePrompt::Reminder Reminder() const;

  // The version pages base, "/", the latest version with its points as
  // underscores, then "/download" or "/features".
  std::string DownloadUrl() const;
  std::string FeaturesUrl() const;

 private:
  std::string VersionPage(const char* page) const;

  std::string current_version_;
  std::string latest_version_;
  std::string version_pages_base_;
  std::vector<std::string> choices_;
  std::string chosen_;
};

}  // namespace dravenly
