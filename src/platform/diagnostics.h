#pragma once

#include <functional>
#include <string_view>

namespace dravenly::platform {

// The platform layer reports what it skipped or recovered from (a damaged
// registry file, an abandoned mutex) through one sink that the program points
// at its diagnostic log. Until then reports go to standard error and are
// kept (the first few hundred), so that the sink still receives each of them
// once when it is set: the registry is read before the log is wired.
using WarningSink = std::function<void(std::string_view)>;

void SetWarningSink(WarningSink sink);
void ReportWarning(std::string_view text);

}  // namespace dravenly::platform
