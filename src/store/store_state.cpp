/*
 * Defines the shared store globals and their starting values.
 */
#include "store/store_state.h"

namespace dravenly {

int GStoredItemCount = 0;
platform::OleDate GStoreChangedTime;
bool GShowAllPrevCalls = false;

}  // namespace dravenly
