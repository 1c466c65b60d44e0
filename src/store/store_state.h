#pragma once

#include "platform/ole_date.h"

namespace dravenly {

// What the store shares with the call list.

// Item directories found by the last item load, less those deleted since.
extern int GStoredItemCount;
// When any item was last saved or deleted; lists reload when it is later
// than their last load.
extern platform::OleDate GStoreChangedTime;
// Loads keep every item, not only the newest GMaxPrevCallsShown.
extern bool GShowAllPrevCalls;

}  // namespace dravenly
