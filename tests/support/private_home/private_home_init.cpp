// Linked as an object into every test, fuzz and benchmark program, so the
// private home is in place before main (and before a fuzzer's first input).
#include "private_home.h"

namespace {

const bool kInPrivateHome = [] {
  dravenly::testing::EnterPrivateHome();
  return true;
}();

}  // namespace
