/*
 * Scripts the options handler's collaborators for tests. FakeOptionsWorld::Services builds an
 * OptionsServices whose callbacks capture this world: most of them log each request in calls, and
 * they answer from the public flags. ScriptedFormatChooser answers the format dialogs from its
 * optional answers and logs what it was shown. Because the callbacks hold `this` and a pointer to
 * chooser, the world must outlive every handler initialised with its services. Flags changed after
 * Initialize still take effect on later calls.
 */
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "options/options_services.h"

namespace dravenly::testing {

// The format windows, answered as a test tells.
class ScriptedFormatChooser final : public FormatChooser {
 public:
  // Logs the title and returns acm_answer unchanged. An empty answer reads as a cancel.
  std::optional<AcmFormat> ChooseAcmFormat(const std::string& title, const AcmFormat&) override {
    titles.push_back(title);
    return acm_answer;
  }
  bool ChooseWmaCodecAndFormat(std::string& codec, std::string& format) override {
    titles.push_back("wma");
    // With no answer it returns false and leaves codec and format untouched.
    if (!wma_answer) return false;
    codec = wma_answer->first;
    format = wma_answer->second;
    return true;
  }

  // Both answers start empty, so both dialogs begin as cancelled.
  std::optional<AcmFormat> acm_answer;
  std::optional<std::pair<std::string, std::string>> wma_answer;
  std::vector<std::string> titles;
};

// The options' collaborators as a test scripts them; what they were asked
// is kept.
struct FakeOptionsWorld {
  OptionsServices Services() {
    OptionsServices services;
    services.start_skype = [this](int mode) {
      calls.push_back("start skype " + std::to_string(mode));
      return true;
    };
    services.reinit_wma_profiles = [this] { calls.push_back("reinit wma"); };
    services.wma_defaults = [this](std::string& profile, std::string& codec, std::string& format) {
      calls.push_back("wma defaults");
      profile = "<profile default/>";
      codec = "Windows Media Audio 9.2";
      format = "64 kbps, 44 kHz, stereo";
      return true;
    };
    // wma_profile neither logs nor captures the world. Its profile text embeds the codec and
    // format.
    services.wma_profile = [](const std::string& codec, const std::string& format) {
      return "<profile codec=\"" + codec + "\" format=\"" + format + "\"/>";
    };
    services.wma_can_encode = [this](const std::string& profile) {
      calls.push_back("wma can encode " + profile);
      return wma_encodes;
    };
    services.converter_format = [this](bool pcm) -> std::optional<AcmFormat> {
      // The request is logged before the throw, so a failing converter call is still the last
      // entry in calls.
      calls.push_back(pcm ? "converter pcm" : "converter out");
      if (converter_throws) throw std::runtime_error("no converter");
      return pcm ? TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1))
                 : TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
    };
    services.acm_can_convert = [this](const AcmFormat&) { return acm_converts; };
    services.folder_name = [this](const std::string& store_id,
                                  const std::string& folder_id) -> std::optional<std::string> {
      calls.push_back("folder " + store_id + " " + folder_id);
      // Only "/gone" is unknown. Every other folder id is named "Folder <id>".
      if (folder_id == "/gone") return std::nullopt;
      return "Folder " + folder_id;
    };
    services.refresh_credit = [this]() -> double {
      calls.push_back("credit");
      if (credit_throws) throw std::runtime_error("Skype is not there");
      return 12.5;
    };
    services.chooser = &chooser;
    return services;
  }

  std::vector<std::string> calls;
  bool wma_encodes = true;
  bool acm_converts = true;
  bool converter_throws = false;
  bool credit_throws = false;
  ScriptedFormatChooser chooser;
};

}  // namespace dravenly::testing
