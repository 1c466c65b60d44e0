// Saving the settings: the options dialog, the wizard and "Stay on top" end
// in a whole save on the main thread, and first configuration runs a reset.
// Each is one replace of the registry file; goal on the project's machine:
// a whole save and a reset each under 20 ms. Like every benchmark they run in
// a private home (dravenly_private_home), so the user's settings are never
// touched.
#include <benchmark/benchmark.h>

#include <string>

#include "core/identity.h"
#include "core/settings.h"
#include "core/translate.h"

namespace {

using namespace dravenly;

// Every value set away from its default, as a configured user has them.
void Customise(TOmbrelHelper& settings) {
  settings.FStartMinimized = true;
  settings.FRecordSTS = kRecordMeOnly;
  settings.FUpdateReminderDays = 7;
  settings.FCountryName = "Österreich (43)";
  settings.FCallFolderName = "Anrufe";
  settings.FAudioFormatBuffer.assign(30, 0x55);
  settings.FAudioExtension = "wav";
  settings.FWMAProfileXml = std::string(2000, 'x');
  settings.FExplorerColWidths = "120 80 80 200 60 60 300";
}

void BM_WholeSave(benchmark::State& state) {
  TOmbrelHelper settings;
  Customise(settings);
  settings.SaveToRegistry();
  for (auto _ : state) {
    settings.FStayOnTop = !settings.FStayOnTop;  // the smallest change that saves
    settings.SaveToRegistry();
  }
}

void BM_ResetToDefaults(benchmark::State& state) {
  TOmbrelHelper settings;
  for (auto _ : state) {
    state.PauseTiming();
    Customise(settings);
    settings.SaveToRegistry();
    state.ResumeTiming();
    settings.ResetToDefaults();
  }
}

BENCHMARK(BM_WholeSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResetToDefaults)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  InitIdentityGlobals();
  InitTranslations();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
