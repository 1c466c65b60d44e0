#include "skype/skype_errors.h"

#include <string_view>

namespace dravenly {
namespace {

struct SkypeError {
  int code;
  std::string_view text;
};

// OmbrelSkypeErrorCodes: searched from the start.
constexpr SkypeError kOmbrelSkypeErrorCodes[] = {
    {1, "Sent an incorrectly formed command"},
    {2, "Sent Skype an unknown command"},
    {3, "Invalid search criteria"},
    {4, "Empty target not allowed"},
    {5, "Search CALLS: invalid target"},
    {6, "Target not allowed with MISSEDCALLS"},
    {7, "Invalid get criteria"},
    {8, "Invalid user"},
    {9, "Unknown user"},
    {10, "Invalid PROP"},
    {11, "Invalid call id"},
    {12, "Unknown call"},
    {13, "Invalid PROP"},
    {14, "Invalid message id"},
    {15, "Unknown message"},
    {16, "Invalid PROP"},
    {18, "Invalid set criteria"},
    {19, "Invalid call id"},
    {20, "Nonexistent call ID used"},
    {21, "SET CALL value incorrect or misspelled"},
    {22, "Call is not in progress - cannot hold"},
    {23, "Call is not in progress - cannot resume"},
    {24, "Call is not in progress - cannot hang up"},
    {25, "Property name missing or misspelled"},
    {26, "Invalid user name"},
    {27, "Invalid version number"},
    {28, "Invalid user status"},
    {29, "Target not allowed with missed messages"},
    {30, "Invalid message id"},
    {31, "Unknown message id"},
    {32, "Property name missing or misspelled"},
    {33, "Invalid parameter to SET MUTE"},
    {34, "Invalid user name"},
    {35, "Not connected"},
    {36, "Not online"},
    {37, "Not connected"},
    {38, "Not online"},
    {39, "Destination user is blocked by caller (or vice-versa)"},
    {40, "Unknown privilege"},
    {41, "Call not active"},
    {42, "Invalid DTMF code"},
    {43, "Cannot send empty message"},
    {66, "Not connected"},
    {67, "Target not allowed when searching friends"},
    {68, "Access denied"},
    {69, "Invalid target"},
    {70, "Invalid user name"},
    {71, "Invalid coference participant number"},
    {72, "Cannot create conference"},
    {73, "Too many participants"},
    {91, "Cannot call an emergency number"},
    {92,
     "The called number is not a valid PSTN number (Note: you must include \"+\" and country code at the "
     "start)"},
    {93, "Invalid Skype name"},
    {94, "You cannot call yourself"},
    {95, "Destination user blocked by caller after call initialization"},
    {96, "An outgoing call exists in ROUTING/RINGING/EARLYMEDIA state"},
    {101, "A call to the destination user is already ongoing"},
    {103, "Cannot hold"},
    {104, "Cannot resume"},
    {105, "Invalid chat name"},
    {106, "Property name missing or misspelled"},
    {107, "No parameters allowed to SEARCH CHATS"},
};
static_assert(std::size(kOmbrelSkypeErrorCodes) == 62);

}  // namespace

std::string SkypeErrorText(int code) {
  for (const SkypeError& error : kOmbrelSkypeErrorCodes)
    if (error.code == code) return std::string(error.text) + " (" + std::to_string(code) + ")";
  return "Skype Error " + std::to_string(code);
}

}  // namespace dravenly
