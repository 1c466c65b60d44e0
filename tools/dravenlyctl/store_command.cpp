#include <cmath>
#include <cstdio>

#include "commands.h"
#include "core/conversation_kind.h"
#include "core/entry.h"
#include "core/settings.h"
#include "core/stamps.h"
#include "shown_text.h"
#include "store/conversation_records.h"
#include "store/e4_ini.h"
#include "store/store_state.h"

namespace dravenly::ctl {
namespace {

std::string Readable(platform::OleDate when) {
  return FormatDateTime(when, "-", " ", ":");
}

std::string FormatSpan(platform::OleDate span) {
  const long long seconds = std::llround(span.days * 86400.0);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

int List(Args args) {
  bool all = false;
  for (const auto& arg : args) {
    if (arg != "--all") throw UsageError("store list takes only --all");
    all = true;
  }
  GShowAllPrevCalls = all;
  TOmbrelOutlookHelper records;
  const auto folder = records.GetCallFolder();
  TTazmeerItems& items = folder->Items();
  for (size_t i = 1; i <= items.Count(); ++i) {
    const auto item = items.Item(i);
    const E4Fields& f = item->Fields();
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\n", Escaped(item->EntryID()).c_str(),
                Readable(f.ReceivedTime).c_str(), std::string(ConversationKindName(f.ConvType)).c_str(),
                f.Incoming ? "incoming" : "outgoing", FormatSpan(f.Duration).c_str(),
                Escaped(f.Subject).c_str(), Escaped(f.AudioFileName).c_str());
  }
  std::fprintf(stderr, "%zu of %d records in %s\n", items.Count(), GStoredItemCount, folder->Path().c_str());
  return kExitOk;
}

// A field as `show` prints it: dates and spans readable, the rest as stored.
std::string ShownValue(const E4Key& key, const E4Fields& f) {
  switch (key.coding) {
    case E4Coding::Flag:
      return f.*std::get<bool E4Fields::*>(key.field) ? "1" : "0";
    case E4Coding::Text:
    case E4Coding::Body:
      return f.*std::get<std::string E4Fields::*>(key.field);
    case E4Coding::Date:
      return Readable(f.*std::get<platform::OleDate E4Fields::*>(key.field));
    case E4Coding::Span:
      return FormatSpan(f.*std::get<platform::OleDate E4Fields::*>(key.field));
    case E4Coding::Number:
      return std::to_string(f.*std::get<int E4Fields::*>(key.field));
  }
  return {};
}

int Show(Args args) {
  if (args.size() != 1) throw UsageError("store show needs an entry id");
  GShowAllPrevCalls = true;  // older records too
  TOmbrelOutlookHelper records;
  const auto item = records.GetItemByEntryId(args[0]);
  if (!item) {
    std::fprintf(stderr, "dravenlyctl: no record %s\n", args[0].c_str());
    return kExitFailed;
  }
  const E4Fields& f = item->Fields();
  std::printf("EntryID=%s\n", Escaped(item->EntryID()).c_str());
  for (const E4Key& key : E4Keys())
    if (key.coding != E4Coding::Body)
      std::printf("%.*s=%s\n", static_cast<int>(key.name.size()), key.name.data(),
                  Escaped(ShownValue(key, f)).c_str());
  std::printf("Body:\n%s\n", Escaped(f.Body, true).c_str());
  return kExitOk;
}

}  // namespace

int RunStoreCommand(Args args) {
  if (args.empty()) throw UsageError("store needs list or show");
  ApplyUserLanguage();     // the folder names are translated
  TOmbrelHelper settings;  // the call folder may be the user's choice
  const Args rest = args.subspan(1);
  if (args[0] == "list") return List(rest);
  if (args[0] == "show") return Show(rest);
  throw UsageError("unknown store command '" + args[0] + "'");
}

}  // namespace dravenly::ctl
