#pragma once

#include "platform/clock.h"
#include "platform/message_loop.h"
#include "platform/ui_services.h"

namespace dravenly {

// The process-wide services the core reaches: the main thread's loop (and so
// the clock every time goes through) and the user interface. The program sets
// them at start-up, tests set their manual loop and scripted UI.

void SetMainLoop(platform::MessageLoop* loop);
// The main loop; nullptr before one is set.
platform::MessageLoop* MainLoop();
// The main loop's clock, or the system's before a loop is set.
platform::Clock& CoreClock();

void SetUi(platform::UiServices* ui);
// The user interface; a headless one that answers every question with its
// harmless choice until the program sets its windows' services.
platform::UiServices& Ui();

// Waits `ms` while the main loop goes on handling messages; a plain sleep when
// no loop is set.
void WaitProcessingMessages(uint32_t ms);

}  // namespace dravenly
