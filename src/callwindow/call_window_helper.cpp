/*
 * Loads and saves TCallWindowHelper's window sizes, places, default expansion level and visibility
 * as DWORD values under the settings key of the current user's registry hive. One table pairs each
 * size or place value name with a pointer to the int member it fills, so loading and saving walk
 * the same names in the same order. The level and the visibility flag are handled apart: the level
 * because it is range-checked, the flag because it is a boolean. Read failures are logged and keep
 * the member's default; write failures propagate.
 */
#include "callwindow/call_window_helper.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/diagnostic_log.h"
#include "core/settings.h"
#include "platform/registry.h"

namespace dravenly {

TCallWindowHelper* GCallWindowHelper = nullptr;

namespace {

using platform::RegAccess;
using platform::RegistryKey;
using platform::RegRoot;

struct IntValue {
  const char* name;
  // A pointer to member, so one loop can read or write any int field through this->*field.
  int TCallWindowHelper::*field;
};

// The registry's order; CallWindowVisible, the one boolean, comes second.
constexpr IntValue kLevelValue{"CallWindowDefaultExpansionLevel",
                               &TCallWindowHelper::CallWindowDefaultExpansionLevel};
constexpr const char* kVisibleValue = "CallWindowVisible";
constexpr IntValue kSizeAndPlaceValues[] = {
    {"CallWindowWidthToolbarOnly", &TCallWindowHelper::CallWindowWidthToolbarOnly},
    {"CallWindowHeightToolbarOnly", &TCallWindowHelper::CallWindowHeightToolbarOnly},
    {"CallWindowWidthFull", &TCallWindowHelper::FCallWindowWidthFull},
    {"CallWindowHeightFull", &TCallWindowHelper::CallWindowHeightFull},
    {"CallWindowTopSimple", &TCallWindowHelper::CallWindowTopSimple},
    {"CallWindowLeftSimple", &TCallWindowHelper::CallWindowLeftSimple},
    {"CallWindowTopRecordCallsInfo", &TCallWindowHelper::CallWindowTopRecordCallsInfo},
    {"CallWindowLeftRecordCallsInfo", &TCallWindowHelper::CallWindowLeftRecordCallsInfo},
    {"CallWindowTopToolbarOnly", &TCallWindowHelper::CallWindowTopToolbarOnly},
    {"CallWindowLeftToolbarOnly", &TCallWindowHelper::CallWindowLeftToolbarOnly},
    {"CallWindowTopFull", &TCallWindowHelper::CallWindowTopFull},
    {"CallWindowLeftFull", &TCallWindowHelper::CallWindowLeftFull},
    {"ExplorerWidth", &TCallWindowHelper::ExplorerWidth},
    {"ExplorerHeight", &TCallWindowHelper::ExplorerHeight},
    {"ExplorerTop", &TCallWindowHelper::ExplorerTop},
    {"ExplorerLeft", &TCallWindowHelper::ExplorerLeft},
};

// A value of the wrong type keeps the default, like a missing one.
std::optional<uint32_t> ReadDwordOrNothing(const RegistryKey& key, const char* name) {
  // ReadDword throws RegistryError for a missing value as well; the error is logged with the
  // value's name and nothing is returned, so the caller leaves the field alone.
  try {
    return key.ReadDword(name);
  } catch (const platform::RegistryError& error) {
    WriteLog(1, std::string("TCallWindowHelper.LoadFromRegistry: ") + name + ": " + error.what());
    return std::nullopt;
  }
}

void WriteDword(const char* name, uint32_t value) {
  // Create access makes the key if it is missing; errors are not caught here.
  auto key = RegistryKey::Open(RegRoot::CurrentUser, kSettingsKey, RegAccess::Create);
  key->WriteDword(name, value);
}

}  // namespace

TCallWindowHelper::TCallWindowHelper() {
  LoadFromRegistry();
}

void TCallWindowHelper::LoadFromRegistry() {
  std::optional<RegistryKey> key;
  try {
    key = RegistryKey::Open(RegRoot::CurrentUser, kSettingsKey, RegAccess::ReadOnly);
  } catch (const platform::RegistryError& error) {
    WriteLog(1, std::string("TCallWindowHelper.LoadFromRegistry: ") + error.what());
  }
  // A key that cannot be opened leaves every field at its default.
  if (!key) return;
  const auto read = [&](const IntValue& value) {
    // The DWORD goes through int32_t so a stored negative comes back negative: kUnplaced, -10000,
    // is written as 4294957296 and read back as -10000.
    if (const auto number = ReadDwordOrNothing(*key, value.name))
      this->*value.field = static_cast<int>(static_cast<int32_t>(*number));
  };
  // The level is read first so the range check below sees the stored value; a stored 7 becomes 1.
  read(kLevelValue);
  // Levels outside 0..3 come only from a damaged or hand-edited file.
  if (CallWindowDefaultExpansionLevel < 0 || CallWindowDefaultExpansionLevel > 3)
    CallWindowDefaultExpansionLevel = 1;
  // Any nonzero DWORD means visible.
  if (const auto visible = ReadDwordOrNothing(*key, kVisibleValue)) CallWindowVisible = *visible != 0;
  for (const IntValue& value : kSizeAndPlaceValues) read(value);
}

void TCallWindowHelper::UpdateOptionsInRegistry() {
  WriteDword(kLevelValue.name, static_cast<uint32_t>(CallWindowDefaultExpansionLevel));
  WriteDword(kVisibleValue, CallWindowVisible ? 1 : 0);
  // Written in the same table order that LoadFromRegistry reads them.
  for (const IntValue& value : kSizeAndPlaceValues)
    WriteDword(value.name, static_cast<uint32_t>(this->*value.field));
  WriteCallWindowLog(2, "TCallWindowHelper.UpdateOptionsInRegistry: 1: FCallWindowWidthFull = " +
                            std::to_string(FCallWindowWidthFull));
}

}  // namespace dravenly
