#pragma once

namespace dravenly {

// At program start, before the first attach. The shared objects outlive a
// copy of the program that crashed, and a fresh mapping is used as it was
// left: a RecSignal still active would play the "recorded" tone into later
// calls, a reader still active would let the library queue items for nobody,
// and a recording still active would show a phantom recording. All three are
// cleared. Also makes the process's one on-ramp, which lives for the run.
void ResetCaptureStateAtStart();

}  // namespace dravenly
