#pragma once

#include <functional>
#include <string>
#include <utility>

#include "skype/link_services.h"
#include "skype/skype_dispatcher.h"
#include "skype/skype_link.h"
#include "skype/skype_told.h"
#include "skype/skype_users.h"

namespace dravenly {

// The conversation with Skype once attached: the introduction (NAME,
// PROTOCOL and the questions about Skype and its user), the keywords that
// fill in what Skype told, Skype's errors and the low-credit warning.
class SkypeProtocol {
 public:
  SkypeProtocol(SkypeLink& link, SkypeTold& told, SkypeUsers& users, const SkypeLinkServices& services);

  void RegisterIn(SkypeDispatcher& dispatcher);
  void StartLink();
  // Throws SkypeLinkError when Skype does not come on-line.
  void EnsureSkypeIsOnline();
  // The introduction's step that reads Skype's voice mails.
  void SetReadVoiceMails(std::function<void()> read_voice_mails) {
    read_voice_mails_ = std::move(read_voice_mails);
  }

 private:
  // The introduction's first step; false when Skype did not accept the name
  // (the link is then down).
  bool SendName();
  // What the introduction asks once the name is accepted.
  void AskAboutSkype();
  void EvaluatePROTOCOL(const std::string& rest);
  void ProcessProfile(const std::string& rest);
  void ProcessError(const std::string& rest);
  void WarnIfCreditLow();

  SkypeLink& link_;
  SkypeTold& told_;
  SkypeUsers& users_;
  SkypeLinkServices services_;
  std::function<void()> read_voice_mails_;
};

}  // namespace dravenly
