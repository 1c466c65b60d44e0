#pragma once

#include <string>

namespace dravenly {

// The text of a Skype error code: "<text> (<code>)" for the codes the link
// knows, "Skype Error <code>" for the others.
std::string SkypeErrorText(int code);

}  // namespace dravenly
