// Listing the call store: the call list loads the newest 50 records of a
// folder that gathers every call of the user's years, and sometimes all.
// Goals on the project's machine: newest 50 of 10,000 under 20 ms, all
// 10,000 under 400 ms (warm file cache).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/identity.h"
#include "store/store_state.h"
#include "store/tazmeer_store.h"

namespace {

using namespace dravenly;

constexpr int kRecords = 10'000;

// 10,000 records as the recorder leaves them: one time-named folder each,
// with its e4.ini and a (small stand-in) recording.
const std::string& StoreFolder() {
  static const std::string folder = [] {
    // The program's private cache (a fresh temporary home), never a shared
    // /tmp name another user could have planted.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (!cache || !*cache) throw std::runtime_error("XDG_CACHE_HOME is not set");
    const std::string root = std::string(cache) + "/dravenly-store-bench";
    const std::string folder = root + "/Conversations";
    if (std::filesystem::exists(root + "/complete")) return folder;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(folder);
    const platform::OleDate start = platform::OleDate::FromLocal({2016, 1, 1, 9, 0, 0, 0});
    for (int i = 0; i < kRecords; ++i) {
      const platform::LocalDateTime t = start.PlusSeconds(i * 9000.0).ToLocal();
      char name[32];
      std::snprintf(name, sizeof name, "%04d-%02d-%02d %02d-%02d-%02d", t.year, t.month, t.day, t.hour,
                    t.minute, t.second);
      const std::string item = folder + "/" + name;
      std::filesystem::create_directory(item);
      E4Fields fields;
      fields.Subject = "Call with contact " + std::to_string(i % 97);
      fields.Body = "Notes about the call.\r\nSecond line of notes.";
      fields.ReceivedTime = start.PlusSeconds(i * 9000.0);
      fields.SenderName = "Contact " + std::to_string(i % 97);
      fields.SenderEmailAddress = "contact." + std::to_string(i % 97);
      fields.AudioFileName = item + "/Recorded Call.mp3";
      fields.AudioFlag = "Y";
      fields.Duration = platform::OleDate{(60 + i % 1800) / 86400.0};
      fields.ConvType = 1;
      std::ofstream(item + "/e4.ini", std::ios::binary) << FormatE4Ini(fields);
      std::ofstream(item + "/Recorded Call.mp3", std::ios::binary) << "ID3";
    }
    std::ofstream(root + "/complete") << kRecords;
    return folder;
  }();
  return folder;
}

void LoadFolder(benchmark::State& state, bool show_all) {
  GMaxPrevCallsShown = 50;
  GShowAllPrevCalls = show_all;
  TTazmeerNameSpace space;
  const auto folder = space.GetFolderFromPath(StoreFolder());
  for (auto _ : state) {
    folder->Items().Refresh();
    benchmark::DoNotOptimize(folder->Items().Count());
  }
  state.counters["listed"] = static_cast<double>(folder->Items().Count());
  state.counters["found"] = GStoredItemCount;
}

void BM_LoadNewest50Of10000(benchmark::State& state) {
  LoadFolder(state, false);
}
void BM_LoadAll10000(benchmark::State& state) {
  LoadFolder(state, true);
}

BENCHMARK(BM_LoadNewest50Of10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAll10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
