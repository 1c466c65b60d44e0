#pragma once

#include <span>
#include <stdexcept>
#include <string>

namespace dravenly::ctl {

// Exit codes: 0 done, 1 the thing asked for is not there or failed, 2 the
// command line was wrong.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A command line that cannot be carried out as written.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Args = std::span<const std::string>;

int RunSettingsCommand(Args args);
int RunRegistryCommand(Args args);
int RunVersionCommand(Args args);
int RunStoreCommand(Args args);
int RunSkypeCommand(Args args);
int RunConvertCommand(Args args);
int RunFormatsCommand(Args args);
int RunConveyorCommand(Args args);
int RunMonitorCommand(Args args);
int RunCaptureCommand(Args args);
int RunRecordCommand(Args args);

}  // namespace dravenly::ctl
