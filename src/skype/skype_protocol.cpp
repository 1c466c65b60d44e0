// The conversation with Skype once attached: the introduction, the keyword
// table of what Skype tells, errors, the profile and the credit check.
#include "skype/skype_protocol.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translate.h"
#include "skype/skype_errors.h"
#include "skype/skype_text.h"
#include "store/conversation_records.h"

namespace dravenly {
namespace {

// Skype answers NAME with CONNSTATUS OFFLINE until it is logged in; clients
// ask again a second later, but not for ever.
constexpr uint32_t kNameRetryMs = 1'000;
constexpr uint32_t kNameRetryForMs = 30'000;

// Keywords whose text goes straight into what Skype told: the first word,
// or the whole rest where Skype sends a list or a device name.
struct ToldText {
  const char* keyword;
  std::string SkypeTold::*field;
  bool first_word_only;
};
constexpr ToldText kToldTexts[] = {
    {"USERSTATUS", &SkypeTold::FUserStatus, true},
    {"SKYPEVERSION", &SkypeTold::FSkypeVersion, true},
    {"CONNSTATUS", &SkypeTold::FConnStatus, true},
    {"CURRENTUSERHANDLE", &SkypeTold::FCurrentUserHandle, true},
    {"VOICEMAILS", &SkypeTold::FVoiceMails, false},
    {"USERS", &SkypeTold::FFriends, false},
    {"AUDIO_OUT", &SkypeTold::FAudioOut, false},
    {"AUDIO_IN", &SkypeTold::FAudioIn, false},
};

// Credit is counted in cents: a double times 100 lands just below the
// whole number for many amounts (1.15 gives 114.99...).
std::string FormatCents(int64_t cents) {
  const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  char text[32];
  std::snprintf(text, sizeof text, "%s%llu.%02llu", cents < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 100),
                static_cast<unsigned long long>(magnitude % 100));
  return text;
}

// The stored "12.34"; unreadable text counts as 0.
int64_t CentsFromCreditText(const std::string& text) {
  const double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value) || std::fabs(value) > 1e13) return 0;
  return std::llround(value * 100);
}

// Set while the introduction runs, however it ends.
class Introducing {
 public:
  explicit Introducing(SkypeLink& link) : link_(link) { link_.SetIntroducing(true); }
  ~Introducing() { link_.SetIntroducing(false); }
  Introducing(const Introducing&) = delete;
  Introducing& operator=(const Introducing&) = delete;

 private:
  SkypeLink& link_;
};

}  // namespace

SkypeProtocol::SkypeProtocol(SkypeLink& link, SkypeTold& told, SkypeUsers& users,
                             const SkypeLinkServices& services)
    : link_(link), told_(told), users_(users), services_(services) {}

void SkypeProtocol::RegisterIn(SkypeDispatcher& dispatcher) {
  for (const ToldText& entry : kToldTexts)
    dispatcher.Register(entry.keyword, [this, entry](const std::string& rest) {
      told_.*entry.field = entry.first_word_only ? FirstWord(rest) : rest;
    });
  dispatcher.Register("PROFILE", [this](const std::string& rest) { ProcessProfile(rest); });
  dispatcher.Register("PROTOCOL", [this](const std::string& rest) { EvaluatePROTOCOL(rest); });
  dispatcher.Register("ERROR", [this](const std::string& rest) { ProcessError(rest); });
  // Logged only; a later registration for the same keyword takes it over.
  for (const char* keyword : {"CALLS", "CALL", "VOICEMAIL"})
    dispatcher.Register(keyword, [keyword = std::string(keyword)](const std::string& rest) {
      WriteLog(3, "TOmbrelSkypeHandler.ProcessNotification: " + keyword + " " + rest);
    });
}

void SkypeProtocol::StartLink() {
  {
    const Introducing introducing(link_);
    if (!SendName()) return;
    AskAboutSkype();
  }
  users_.ReadFriends();
  if (read_voice_mails_) read_voice_mails_();
  link_.SendData("GET AUDIO_OUT");
  link_.SendData("GET AUDIO_IN");
}

void SkypeProtocol::AskAboutSkype() {
  link_.SendCommandAndWait("PROTOCOL", "5", "PROTOCOL");
  link_.SendCommandAndWait("GET", "SKYPEVERSION", "SKYPEVERSION");
  link_.SendCommandAndWait("GET", "CONNSTATUS", "CONNSTATUS");
  link_.SendCommandAndWait("GET", "CURRENTUSERHANDLE", "CURRENTUSERHANDLE");
  WriteLog(1, "Skype Version is " + told_.FSkypeVersion);
  // Skype answers the query from 2.5 on; the comparison is as text.
  if (told_.FSkypeVersion.compare("2.5") >= 0)
    link_.SendCommandAndWait("GET", "PROFILE IPCOUNTRY", "PROFILE");
}

bool SkypeProtocol::SendName() {
  const uint32_t start = link_.TickCount();
  struct SearchSettled {
    SkypeLink& link;
    ~SearchSettled() { link.SearchSettled(); }
  } search_settled{link_};
  for (;;) {
    told_.FConnStatus.clear();
    // Skype says "OK", not "NAME"; waiting for "NAME" would only time out.
    SkypeLink::ReplyOutcome outcome =
        link_.AwaitReply("NAME", GProductName, "OK", [this] { return told_.FConnStatus == "OFFLINE"; });
    if (GShuttingDown) return false;
    if (outcome == SkypeLink::ReplyOutcome::TimedOut && !link_.SearchError().empty()) {
      // The only ERROR went to the search; had Skype left the search
      // unanswered, it was the name's.
      link_.NoteError(link_.SearchError());
      outcome = SkypeLink::ReplyOutcome::Error;
    }
    // "OK", or no answer at all: the introduction goes on as it always did.
    if (outcome != SkypeLink::ReplyOutcome::Error && told_.FConnStatus != "OFFLINE") return true;
    if (outcome == SkypeLink::ReplyOutcome::Error) {
      WriteLog(1, "TOmbrelSkypeHandler.SendName: Skype refused the link: " + link_.State().FLastError);
      break;
    }
    if (link_.TicksSince(start) >= kNameRetryForMs) {
      WriteLog(1, "TOmbrelSkypeHandler.SendName: Skype is still not logged in; giving up for now");
      break;
    }
    WriteLog(2, "TOmbrelSkypeHandler.SendName: Skype is not logged in yet; asking again");
    link_.Pump(kNameRetryMs);
    if (GShuttingDown) return false;
  }
  link_.NameRefused();
  return false;
}

void SkypeProtocol::EnsureSkypeIsOnline() {
  auto unsettled = [this] {
    return told_.FConnStatus.empty() || told_.FConnStatus == "CONNECTING" || told_.FConnStatus == "PAUSING";
  };
  for (int pass = 1; pass <= 2; ++pass) {
    if (unsettled()) {
      const uint32_t start = link_.TickCount();
      while (link_.TicksSince(start) < 30'000 && told_.FConnStatus != "ONLINE") {
        link_.Pump(100);
        if (GShuttingDown) return;
        link_.StepProgress(5);
        if (!unsettled() && told_.FConnStatus != "ONLINE")
          throw SkypeLinkError(Tr("Skype is not On-line.  Please ensure Skype is on-line then try again"));
      }
    }
    if (told_.FConnStatus == "ONLINE") return;
    if (pass == 2) throw SkypeLinkError(Tr("Skype is not on-line."));
    link_.EnsureSkypeRunningAndAttached(1);
    if (GShuttingDown) return;
  }
}

void SkypeProtocol::ProcessError(const std::string& rest) {
  const auto [code, text] = SplitKeyword(rest);
  link_.NoteError(SkypeErrorText(StrToIntSafe(code)));
}

void SkypeProtocol::EvaluatePROTOCOL(const std::string& rest) {
  told_.FProtocol = 1;
  const std::string word = FirstWord(rest);
  if (!IsInteger(word)) {
    WriteLog(1, "TOmbrelSkypeHandler.EvaluatePROTOCOL: invalid protocol string: " + word);
    return;
  }
  told_.FProtocol = StrToIntSafe(word);
  WriteLog(2, "TOmbrelSkypeHandler.EvaluatePROTOCOL: FProtocol=" + std::to_string(told_.FProtocol));
}

void SkypeProtocol::ProcessProfile(const std::string& rest) {
  const auto [property, value] = SplitKeyword(rest);
  if (property == "IPCOUNTRY") {
    told_.FIPCountry = value;
  } else if (property == "PSTN_BALANCE") {
    // Hundredths of the currency; "110" is what Skype reports for no credit.
    told_.FPstnBalanceCents = value == "110" ? 0 : StrToCurrencyRounded(value);
    told_.FPstnBalance = static_cast<double>(told_.FPstnBalanceCents) / 100.0;
    WarnIfCreditLow();
    told_.FBalanceKnown = true;
  } else if (property == "PSTN_BALANCE_CURRENCY") {
    told_.FPstnBalanceCurrency = value;
  }
}

void SkypeProtocol::WarnIfCreditLow() {
  try {
    TOmbrelHelper* settings = services_.settings;
    if (!settings || settings->FSuppressCreditWarning) return;
    constexpr int64_t kLowCreditCents = 200;
    const int64_t last = CentsFromCreditText(settings->FCreditAtLastCheck);
    const int64_t balance = told_.FPstnBalanceCents;
    if (last == balance) return;
    if (last > kLowCreditCents && balance <= kLowCreditCents && services_.records)
      services_.records->CreateCreditWarning(told_.FPstnBalanceCurrency, balance);
    settings->FCreditAtLastCheck = FormatCents(balance);
    settings->SaveCreditAtLastCheck();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.WarnIfCreditLow: exception occurred: ") + error.what());
  }
}

}  // namespace dravenly
