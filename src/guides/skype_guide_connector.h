#pragma once

#include <memory>

#include "guides/hand_holding_guide.h"
#include "skype/skype_handler.h"

namespace dravenly::guides {

// A guide's own connector on the program's loop and a desktop connection of
// its own; nullptr (logged) when the desktop cannot be reached.
std::unique_ptr<GuideConnector> OpenSkypeGuideConnector(
    SkypeEnvironment environment = RealSkypeEnvironment());

}  // namespace dravenly::guides
