#pragma once

#include <string_view>

namespace dravenly {

// A call or a voice mail; the numbers are what a record's "ConvType" holds.
enum class ConversationKind { Call = 1, VoiceMail = 2 };

constexpr int ConversationKindNumber(ConversationKind kind) {
  return static_cast<int>(kind);
}

// "call", "voicemail"; "other" for a number that is neither (a stored record
// may hold anything).
std::string_view ConversationKindName(ConversationKind kind);
std::string_view ConversationKindName(int conv_type);

}  // namespace dravenly
