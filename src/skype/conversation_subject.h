#pragma once

#include "skype/stored_objects.h"

namespace dravenly {

// The record's subject: what kind of call or voice mail it was, and how it
// ended or how long it took, in the current language.
void BuildSubject(TOmbrelStoredConv& conversation);

}  // namespace dravenly
