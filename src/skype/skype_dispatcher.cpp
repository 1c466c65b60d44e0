#include "skype/skype_dispatcher.h"

#include <utility>

namespace dravenly {

void SkypeDispatcher::Register(const std::string& keyword, Handler handler) {
  handlers_[keyword] = std::move(handler);
}

bool SkypeDispatcher::Dispatch(const std::string& keyword, const std::string& rest) const {
  const auto it = handlers_.find(keyword);
  if (it == handlers_.end()) return false;
  it->second(rest);
  return true;
}

}  // namespace dravenly
