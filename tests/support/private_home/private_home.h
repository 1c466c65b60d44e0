#pragma once

#include <string>

namespace dravenly::testing {

// Every test, fuzz and benchmark program runs in a private home: HOME and the
// XDG folders point into a fresh temporary folder, and shared-memory names get
// a namespace of the process's own (DRAVENLY_SHM_PREFIX), so nothing touches
// the user's files, the named objects of a running copy or the user's
// session bus. Linking
// dravenly_private_home does this before main; the folder and the process's
// shared-memory objects are removed at exit.
//
// A child started by such a program (DRAVENLY_PRIVATE_HOME set) keeps the
// namespace it inherits, so helpers it runs share its names.
void EnterPrivateHome();

// The temporary folder EnterPrivateHome made; empty when it kept an inherited one.
const std::string& PrivateHomeRoot();

}  // namespace dravenly::testing
