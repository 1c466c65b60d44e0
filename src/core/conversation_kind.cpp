/*
 * Maps a conversation kind, given as the enum or as a record's raw ConvType number, to its
 * lower-case name; any other value gives "other".
 */
#include "core/conversation_kind.h"

namespace dravenly {

std::string_view ConversationKindName(ConversationKind kind) {
  switch (kind) {
    case ConversationKind::Call:
      return "call";
    case ConversationKind::VoiceMail:
      return "voicemail";
  }
  return "other";
}

// The number is checked before the cast, so a stored 7 yields "other" without ever becoming an
// out-of-range enum value.
std::string_view ConversationKindName(int conv_type) {
  if (conv_type == ConversationKindNumber(ConversationKind::Call) ||
      conv_type == ConversationKindNumber(ConversationKind::VoiceMail))
    return ConversationKindName(static_cast<ConversationKind>(conv_type));
  return "other";
}

}  // namespace dravenly
