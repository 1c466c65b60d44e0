#pragma once

#include <functional>
#include <map>
#include <string>

namespace dravenly {

// Skype's notifications by keyword. Each part of the link registers the
// keywords it answers for ("USER", "PROFILE", ...); a keyword nobody
// registered is ignored, as Skype sends more than the program needs.
class SkypeDispatcher {
 public:
  using Handler = std::function<void(const std::string& rest)>;

  // A later registration for the same keyword replaces the earlier one, so
  // a part can take over a keyword that was only logged before. Not from
  // inside a handler: the running handler would be freed under it.
  void Register(const std::string& keyword, Handler handler);
  // False when no part handles `keyword`.
  bool Dispatch(const std::string& keyword, const std::string& rest) const;
  bool Handles(const std::string& keyword) const { return handlers_.count(keyword) != 0; }

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace dravenly
