#pragma once

#include <functional>
#include <string>
#include <vector>

#include "guides/hand_holding_guide.h"

namespace dravenly::guides {

// A connector whose Skype runs (or not) and answers each attach from a list;
// tries past the list's end are not answered. Records what it was asked.
class FakeConnector final : public GuideConnector {
 public:
  bool running = true;
  std::vector<bool> answers;
  std::vector<std::string> calls;
  // Runs inside each attach, as the wait for Skype would let it.
  std::function<void()> while_attaching;

  bool StartSkype() override {
    calls.push_back("start");
    return running;
  }
  bool Attach(int attempt) override {
    calls.push_back("attach " + std::to_string(attempt));
    if (while_attaching) while_attaching();
    return static_cast<size_t>(attempt) <= answers.size() && answers[static_cast<size_t>(attempt) - 1];
  }
};

}  // namespace dravenly::guides
