#pragma once

#include <cstdint>
#include <string>

namespace dravenly {

// What Skype told about itself and its user, as the last notifications
// said it.
struct SkypeTold {
  std::string FSkypeVersion;
  int FProtocol = 1;
  std::string FConnStatus;
  std::string FCurrentUserHandle;
  std::string FUserStatus;
  std::string FIPCountry;
  double FPstnBalance = 0;
  int64_t FPstnBalanceCents = 0;  // exact; FPstnBalance is for showing
  std::string FPstnBalanceCurrency;
  bool FBalanceKnown = false;
  std::string FAudioOut;
  std::string FAudioIn;
  std::string FFriends;     // the last USERS list
  std::string FVoiceMails;  // the last VOICEMAILS list
};

}  // namespace dravenly
