#pragma once

namespace dravenly {

// The Call Details and explorer windows' sizes and places, kept under
// HKCU\Software\Tazmeer. Loaded when made; written back whole by
// UpdateOptionsInRegistry. A missing or unreadable value keeps its default.
class TCallWindowHelper {
 public:
  // A stored position that means "not placed yet": the window goes to the
  // bottom-right corner of the work area.
  static constexpr int kUnplaced = -10000;

  TCallWindowHelper();

  void LoadFromRegistry();
  // Writes every value, each in its own open-write-close. Throws
  // platform::RegistryError; the caller logs it.
  void UpdateOptionsInRegistry();

  int CallWindowDefaultExpansionLevel = 1;
  bool CallWindowVisible = true;
  int CallWindowWidthToolbarOnly = 0;
  int CallWindowHeightToolbarOnly = 0;
  int FCallWindowWidthFull = 0;
  int CallWindowHeightFull = 0;
  int CallWindowTopSimple = kUnplaced;
  int CallWindowLeftSimple = kUnplaced;
  int CallWindowTopRecordCallsInfo = 0;
  int CallWindowLeftRecordCallsInfo = 0;
  int CallWindowTopToolbarOnly = kUnplaced;
  int CallWindowLeftToolbarOnly = kUnplaced;
  int CallWindowTopFull = kUnplaced;
  int CallWindowLeftFull = kUnplaced;
  int ExplorerWidth = 0;
  int ExplorerHeight = 0;
  int ExplorerTop = 0;
  int ExplorerLeft = 0;
};

// The one geometry object, while the call window handler exists.
extern TCallWindowHelper* GCallWindowHelper;

}  // namespace dravenly
