#pragma once

#include <functional>
#include <optional>
#include <string>

#include "audio/wave_format.h"

namespace dravenly {

using AcmFormat = TdeWaveFormat;

// The two format windows the options open: the system's audio format
// chooser and the Windows Media codec and format dialog. The windows come
// from the toolkit; tests answer for them.
class FormatChooser {
 public:
  virtual ~FormatChooser() = default;
  // The chosen format; nullopt when the user cancelled.
  virtual std::optional<AcmFormat> ChooseAcmFormat(const std::string& title, const AcmFormat& current) = 0;
  // Opens on `codec` and `format`, which take the user's choice; false when
  // the user cancelled (both are left as they were).
  virtual bool ChooseWmaCodecAndFormat(std::string& codec, std::string& format) = 0;
};

// What the options ask of the rest of the program. The coordinator wires
// Skype, the Windows Media plugin, the recorder and the store in; a missing
// function is a collaborator that is not there (nothing happens, nothing is
// known).
struct OptionsServices {
  // Start Skype if it is not running (mode as StartSkypeIfNotRunning).
  std::function<bool(int mode)> start_skype;
  // Windows Media: re-read the codecs, the defaults, the profile for a
  // codec and format, whether a profile encodes call audio.
  std::function<void()> reinit_wma_profiles;
  std::function<bool(std::string& profile_xml, std::string& codec, std::string& format)> wma_defaults;
  std::function<std::string(const std::string& codec, const std::string& format)> wma_profile;
  std::function<bool(const std::string& profile_xml)> wma_can_encode;
  // The recorder's converter: its output format, or its PCM input format
  // when `pcm` is set (the first MP3 check failed); and whether call audio
  // converts to a format.
  std::function<std::optional<AcmFormat>(bool pcm)> converter_format;
  std::function<bool(const AcmFormat& format)> acm_can_convert;
  // The store's display name of a folder; nullopt when it cannot be found.
  std::function<std::optional<std::string>(const std::string& store_id, const std::string& folder_id)>
      folder_name;
  // Asks Skype for the credit again; the balance it knows. Throws on failure.
  std::function<double()> refresh_credit;
  // Skype running and attached, the user on-line: each throws when it
  // cannot be had.
  std::function<void()> ensure_skype_attached;
  std::function<void()> ensure_skype_online;
  // The two-letter country Skype places the user's address in, as Skype
  // spells it; throws on failure.
  std::function<std::string()> skype_ip_country;
  FormatChooser* chooser = nullptr;
};

}  // namespace dravenly
