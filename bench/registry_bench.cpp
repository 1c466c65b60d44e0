// Saving the settings: the options dialog, the wizard and "Stay on top" end
// in a whole save on the main thread, and first configuration runs a reset.
// Each is one replace of the registry file; goal on the project's machine:
// a whole save and a reset each under 20 ms. They run in a private home, so
// the user's own settings are never touched.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/identity.h"
#include "core/settings.h"
#include "core/translate.h"

namespace {

using namespace dravenly;

// HOME and the XDG folders point into a temporary folder for the whole run.
class PrivateHome {
 public:
  PrivateHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dravenly-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary home");
    root_ = pattern;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME"}) {
      const std::string folder = root_ + "/" + name;
      std::filesystem::create_directory(folder);
      setenv(name, folder.c_str(), 1);
    }
  }
  ~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  std::string root_;
};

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
  PrivateHome home;
  InitIdentityGlobals();
  InitTranslations();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
