// The conversation with Skype once attached: the introduction, the
// dispatcher of Skype's replies and notifications, errors, the profile and
// the credit check, the application status and the sibling product.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/app_globals.h"
#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "skype/skype_errors.h"
#include "skype/skype_handler.h"
#include "store/conversation_records.h"

namespace dravenly {
namespace {

std::string FirstWord(const std::string& text) {
  return SplitKeyword(text).first;
}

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

}  // namespace

void TOmbrelSkypeHandler::StartLink() {
  FIntroducing = true;
  try {
    if (!SendName()) {
      FIntroducing = false;
      return;
    }
    SendCommandAndWait("PROTOCOL", "5", "PROTOCOL");
    SendCommandAndWait("GET", "SKYPEVERSION", "SKYPEVERSION");
    SendCommandAndWait("GET", "CONNSTATUS", "CONNSTATUS");
    SendCommandAndWait("GET", "CURRENTUSERHANDLE", "CURRENTUSERHANDLE");
    WriteLog(1, "Skype Version is " + FSkypeVersion);
    // Skype answers the query from 2.5 on; the comparison is as text.
    if (FSkypeVersion.compare("2.5") >= 0) SendCommandAndWait("GET", "PROFILE IPCOUNTRY", "PROFILE");
  } catch (...) {
    FIntroducing = false;
    throw;
  }
  FIntroducing = false;
  ReadFriends();
  SendCommandAndWait("SEARCH", "VOICEMAILS", "VOICEMAILS");
  for (std::string ids = FVoiceMails; !ids.empty();) {
    auto [id, rest] = SplitAtComma(ids);
    ids = std::move(rest);
    if (IsInteger(id)) SendData("GET VOICEMAIL " + id + " TYPE");
  }
  SendData("GET AUDIO_OUT");
  SendData("GET AUDIO_IN");
}

void TOmbrelSkypeHandler::ProcessNotification(const std::string& keyword, const std::string& rest) {
  if (keyword == "USERSTATUS") {
    FUserStatus = FirstWord(rest);
  } else if (keyword == "SKYPEVERSION") {
    FSkypeVersion = FirstWord(rest);
  } else if (keyword == "CALLS" || keyword == "CALL" || keyword == "VOICEMAIL") {
    // Calls and voice mails are logged only: nothing tracks them here.
    WriteLog(3, "TOmbrelSkypeHandler.ProcessNotification: " + keyword + " " + rest);
  } else if (keyword == "VOICEMAILS") {
    FVoiceMails = rest;
  } else if (keyword == "CONNSTATUS") {
    FConnStatus = FirstWord(rest);
  } else if (keyword == "CURRENTUSERHANDLE") {
    FCurrentUserHandle = FirstWord(rest);
  } else if (keyword == "PROFILE") {
    ProcessProfile(rest);
  } else if (keyword == "ERROR") {
    const auto [code, text] = SplitKeyword(rest);
    FLastError = SkypeErrorText(StrToIntSafe(code));
  } else if (keyword == "USERS") {
    FFriends = rest;
  } else if (keyword == "USER") {
    ProcessUser(rest);
  } else if (keyword == "SMS") {
    const auto [id, property_and_value] = SplitKeyword(rest);
    const auto [property, value] = SplitKeyword(property_and_value);
    if (property == "STATUS" && value == "SENT_TO_SERVER") FCreditRefreshDue = true;
  } else if (keyword == "PROTOCOL") {
    EvaluatePROTOCOL(rest);
  } else if (keyword == "AUDIO_OUT") {
    FAudioOut = rest;
  } else if (keyword == "AUDIO_IN") {
    FAudioIn = rest;
  }
}

void TOmbrelSkypeHandler::EvaluatePROTOCOL(const std::string& rest) {
  FProtocol = 1;
  const std::string word = FirstWord(rest);
  if (!IsInteger(word)) {
    WriteLog(1, "TOmbrelSkypeHandler.EvaluatePROTOCOL: invalid protocol string: " + word);
    return;
  }
  FProtocol = StrToIntSafe(word);
  WriteLog(2, "TOmbrelSkypeHandler.EvaluatePROTOCOL: FProtocol=" + std::to_string(FProtocol));
}

void TOmbrelSkypeHandler::ProcessProfile(const std::string& rest) {
  const auto [property, value] = SplitKeyword(rest);
  if (property == "IPCOUNTRY") {
    FIPCountry = value;
  } else if (property == "PSTN_BALANCE") {
    // Hundredths of the currency; "110" is what Skype reports for no credit.
    FPstnBalanceCents = value == "110" ? 0 : StrToCurrencyRounded(value);
    FPstnBalance = static_cast<double>(FPstnBalanceCents) / 100.0;
    WarnIfCreditLow();
    FBalanceKnown = true;
  } else if (property == "PSTN_BALANCE_CURRENCY") {
    FPstnBalanceCurrency = value;
  }
}

void TOmbrelSkypeHandler::WarnIfCreditLow() {
  try {
    TOmbrelHelper* settings = GOmbrelHelper;
    if (!settings || settings->FSuppressCreditWarning) return;
    constexpr int64_t kLowCreditCents = 200;
    const int64_t last = CentsFromCreditText(settings->FCreditAtLastCheck);
    if (last == FPstnBalanceCents) return;
    if (last > kLowCreditCents && FPstnBalanceCents <= kLowCreditCents && GConversationRecords)
      GConversationRecords->CreateCreditWarning(FPstnBalanceCurrency, FPstnBalanceCents);
    settings->FCreditAtLastCheck = FormatCents(FPstnBalanceCents);
    settings->SaveCreditAtLastCheck();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.WarnIfCreditLow: exception occurred: ") + error.what());
  }
}

void TOmbrelSkypeHandler::SetAppStatus(AppStatus status) {
  if (status == GAppStatus) return;
  WriteLog(2, "TOmbrelSkypeHandler.SetAppStatus: Status = " + std::to_string(AppStatusNumber(status)));
  GAppStatus = status;
  if (GCallWindowFormHandle) loop_.Post(GCallWindowFormHandle, kMsgRefreshCallWindow);
}

void TOmbrelSkypeHandler::CheckSiblingProduct() {
  if (!FSiblingInstalled) return;
  if (environment_.is_process_running("OUTLOOK.EXE")) {
    if (GAppStatus != AppStatus::SiblingRecords) UninjectLibraryFromSkype();
    SetAppStatus(AppStatus::SiblingRecords);
  } else {
    if (GAppStatus == AppStatus::SiblingRecords) InjectLibraryIntoSkype();
    SetAppStatus(AppStatus::Attached);
  }
}

}  // namespace dravenly
