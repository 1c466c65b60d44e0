#pragma once

#include <cstdint>
#include <string>

#include "tz_wmf/tz_wmf.h"

namespace dravenly {

// The binding of the Windows Media helper library tz_wmf.so (beside the
// program). Each operation mirrors one WMF_ function, converts its UTF-16
// strings and runs its two-call string protocol; each does nothing (empty
// result, 0, false) when the library or that function is missing, and logs
// the library's own error text when the function fails.
//
// ProcessSample runs on the sound channel thread, everything else on the
// main thread; the function table is fixed once LoadWmfDll has bound it.
class TWmfDllCaller {
 public:
  bool GetDefaultSettings(std::string& profile_xml, std::string& codec, std::string& format);
  std::string CodecAndFormatToProfileXML(const std::string& codec, const std::string& format);
  int GetCodecCount();
  std::string GetCodec(int index);
  int GetFormatCount(const std::string& codec);
  std::string GetFormat(const std::string& codec, int index);
  std::string GetDefaultFormatForCodec(const std::string& codec);
  bool CanConvertPCMUsingProfileXml(const std::string& profile_xml);
  bool StartRecording(const std::string& profile_xml, const std::string& file_name);
  // The sides in stereo (local left, far right) in the profile's stereo
  // form; false without the function (an older library).
  bool StartRecordingSides(const std::string& profile_xml, const std::string& file_name);
  bool CanRecordSides() const { return F.StartRecordingSides != nullptr; }
  bool ProcessSample(uint32_t length_bytes, const int16_t* samples);
  bool StopRecording();
  std::string GetLastErrorMessage();
  bool ReinitProfileManager();
  // How decoded audio reaches the player, and in which PCM format.
  bool SetReadFilePostFunction(WMF_PostFunction post, int samples_per_sec, int channels, int bits_per_sample);
  bool StartReadingFile(const std::string& file_name, uintptr_t window);
  bool StopReadingFile();
  double GetReadFilePlaybackDurationSecs();

  // The bound functions; null where the library lacks one.
  struct Functions {
    decltype(&WMF_Initialize) Initialize = nullptr;
    decltype(&WMF_Finalize) Finalize = nullptr;
    decltype(&WMF_ReinitProfileManager) ReinitProfileManager = nullptr;
    decltype(&WMF_GetDefaultSettings) GetDefaultSettings = nullptr;
    decltype(&WMF_CodecAndFormatToProfileXML) CodecAndFormatToProfileXML = nullptr;
    decltype(&WMF_GetCodecCount) GetCodecCount = nullptr;
    decltype(&WMF_GetCodec) GetCodec = nullptr;
    decltype(&WMF_GetFormatCount) GetFormatCount = nullptr;
    decltype(&WMF_GetFormat) GetFormat = nullptr;
    decltype(&WMF_GetDefaultFormatForCodec) GetDefaultFormatForCodec = nullptr;
    decltype(&WMF_CanConvertPCMUsingProfileXml) CanConvertPCMUsingProfileXml = nullptr;
    decltype(&WMF_StartRecording) StartRecording = nullptr;
    decltype(&WMF_StartRecordingSides) StartRecordingSides = nullptr;
    decltype(&WMF_ProcessSample) ProcessSample = nullptr;
    decltype(&WMF_StopRecording) StopRecording = nullptr;
    decltype(&WMF_GetLastErrorMessage) GetLastErrorMessage = nullptr;
    decltype(&WMF_SetReadFilePostFunction) SetReadFilePostFunction = nullptr;
    decltype(&WMF_StartReadingFile) StartReadingFile = nullptr;
    decltype(&WMF_StopReadingFile) StopReadingFile = nullptr;
    decltype(&WMF_GetReadFilePlaybackDurationSecs) GetReadFilePlaybackDurationSecs = nullptr;
  };
  Functions F;
};

// The caller while the library is loaded, else null.
extern TWmfDllCaller* GWmfDllCaller;

// Loads "tz_wmf.so" from the program's folder, initialises it and binds its
// functions; false when it is missing or its initialisation failed (each
// logged). Start-up calls it once.
bool LoadWmfDll();
// The same from another folder (with a trailing "/").
bool LoadWmfDllFrom(const std::string& folder);
// Finalises the library, frees the caller and unloads it. Shutdown calls it.
void UnloadWmfDll();

}  // namespace dravenly
