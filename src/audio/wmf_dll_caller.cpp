/*
 * Loads the tz_wmf library at run time and wraps its C entry points. LoadWmfDllFrom creates the
 * global GWmfDllCaller and runs the library's initialize function, and only then binds the rest
 * into the function table F. UnloadWmfDll runs finalize, deletes the caller and unloads the
 * library, in that order. Each wrapper checks its slot first, returns false, zero or an empty
 * string when the function is missing, and treats a negative result as failure. Text comes back by
 * a length query followed by a filled UTF-16 buffer; file names go out through a conversion that
 * keeps every byte.
 */
#include "audio/wmf_dll_caller.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <optional>

#include "core/diagnostic_log.h"
#include "platform/dynamic_library.h"
#include "platform/known_folders.h"
#include "platform/utf.h"

namespace dravenly {

// Set by LoadWmfDllFrom and deleted by UnloadWmfDll; null until a load and after an unload.
TWmfDllCaller* GWmfDllCaller = nullptr;

namespace {

// Reset last in UnloadWmfDll, because every pointer in F points into this library.
std::unique_ptr<platform::DynamicLibrary> g_wmf_library;

// LoadWmfDllFrom joins this to the folder by plain concatenation, so the folder must end with its
// separator.
constexpr const char* kLibraryName = "tz_wmf.so";

using StringCall = std::function<int32_t(char16_t* buffer, int32_t* length)>;

// No text of the library comes near this (the longest, a profile or a path,
// has a few thousand characters); a longer length is a broken library's, and
// no buffer is made for it.
constexpr int32_t kMaxTextLength = 1 << 16;

// Guards both the buffer size and the length + 1 below. A negative or huge length is refused
// before any allocation, and 65536 + 1 cannot overflow int32_t.
bool IsTextLength(int32_t length) {
  return length >= 0 && length <= kMaxTextLength;
}

// Length first, then a buffer of length + 1 units; the text is cut to the
// length the second call reports. `failed_call` says which call failed (1 or 2).
std::optional<std::string> TwoCallString(const StringCall& call, int& failed_call) {
  // Example: the first call reports 5, so the second call gets a 6-unit buffer with capacity 6. If
  // it reports 5, the text keeps 5 units; if it reports 9, the clamp keeps 5; a negative report
  // keeps none. The extra unit is room for a terminating zero.
  int32_t length = 0;
  if (call(nullptr, &length) < 0 || !IsTextLength(length)) {
    failed_call = 1;
    return std::nullopt;
  }
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  int32_t capacity = length + 1;
  if (call(text.data(), &capacity) < 0) {
    failed_call = 2;
    return std::nullopt;
  }
  text.resize(static_cast<size_t>(std::clamp(capacity, 0, length)));
  return platform::Utf16ToUtf8(text);
}

// The same, each failure logged as `context` + " (1): " / " (2): " + the
// library's error text.
std::optional<std::string> FetchString(TWmfDllCaller& caller, const std::string& context,
                                       const StringCall& call) {
  int failed_call = 0;
  std::optional<std::string> text = TwoCallString(call, failed_call);
  if (!text) WriteLog(1, context + (failed_call == 1 ? " (1): " : " (2): ") + caller.GetLastErrorMessage());
  return text;
}

std::u16string Wide(const std::string& text) {
  return platform::Utf8ToUtf16(text);
}

// The bytes of the UTF-8 sequence that starts at `at`, or 0 when none does.
size_t Utf8SequenceAt(std::string_view text, size_t at) {
  // Example: the two bytes C3 A9 give 2. A lone continuation byte such as 0x80, the leads C0 and
  // C1, leads from F5 up, and a sequence cut off by the end of the text all give 0.
  const auto lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) return 1;
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<uint8_t>(text[at + k]) & 0xC0) != 0x80) return 0;
  // No overlong forms, surrogates or code points past U+10FFFF.
  const auto second = static_cast<uint8_t>(text[at + 1]);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
    return 0;
  return length;
}

// A file name for the library: Linux names are bytes, and one that is not
// UTF-8 must still name the same file, so each stray byte goes as the lone
// surrogate U+DC00 + byte, which the library turns back into that byte.
std::u16string WideFileName(const std::string& name) {
  // Example: the bytes 'a', 0xFF, 'b' become 'a', U+DCFF, 'b', since 0xFF starts no valid
  // sequence.
  std::u16string wide;
  for (size_t at = 0; at < name.size();) {
    if (const size_t length = Utf8SequenceAt(name, at)) {
      wide += platform::Utf8ToUtf16(std::string_view(name).substr(at, length));
      at += length;
    } else {
      wide += static_cast<char16_t>(0xDC00 + static_cast<uint8_t>(name[at++]));
    }
  }
  return wide;
}

}  // namespace

// Calls TwoCallString directly because FetchString logs its failures through this method, so using
// it here would recurse when the error call itself fails. Any failure gives an empty string.
std::string TWmfDllCaller::GetLastErrorMessage() {
  if (!F.GetLastErrorMessage) return "";
  int failed_call = 0;
  return TwoCallString(
             [this](char16_t* buffer, int32_t* length) { return F.GetLastErrorMessage(buffer, length); },
             failed_call)
      .value_or("");
}

// All three texts come from one function using the same two calls. The lengths are checked after
// the first call, and each text is cut to its own reported length.
bool TWmfDllCaller::GetDefaultSettings(std::string& profile_xml, std::string& codec, std::string& format) {
  if (!F.GetDefaultSettings) return false;
  WriteLog(2, "TWmfDllCaller.GetDefaultSettings: start");
  int32_t xml_length = 0, codec_length = 0, format_length = 0;
  if (F.GetDefaultSettings(nullptr, &xml_length, nullptr, &codec_length, nullptr, &format_length) < 0) {
    WriteLog(1, "TWmfDllCaller.GetDefaultSettings: error occurred: " + GetLastErrorMessage());
    return false;
  }
  WriteLog(2, "TWmfDllCaller.GetDefaultSettings: 1: format = " + std::to_string(format_length));
  if (!IsTextLength(xml_length) || !IsTextLength(codec_length) || !IsTextLength(format_length)) {
    WriteLog(1, "TWmfDllCaller.GetDefaultSettings: error occurred: " + GetLastErrorMessage());
    return false;
  }
  std::u16string xml(static_cast<size_t>(xml_length) + 1, u'\0'),
      name(static_cast<size_t>(codec_length) + 1, u'\0'), form(static_cast<size_t>(format_length) + 1, u'\0');
  int32_t xml_capacity = xml_length + 1, codec_capacity = codec_length + 1,
          format_capacity = format_length + 1;
  if (F.GetDefaultSettings(xml.data(), &xml_capacity, name.data(), &codec_capacity, form.data(),
                           &format_capacity) < 0) {
    WriteLog(1, "TWmfDllCaller.GetDefaultSettings: error occurred (2): " + GetLastErrorMessage());
    return false;
  }
  WriteLog(2, "TWmfDllCaller.GetDefaultSettings: 2: format = " + platform::Utf16ToUtf8(form.c_str()));
  xml.resize(static_cast<size_t>(std::clamp(xml_capacity, 0, xml_length)));
  name.resize(static_cast<size_t>(std::clamp(codec_capacity, 0, codec_length)));
  form.resize(static_cast<size_t>(std::clamp(format_capacity, 0, format_length)));
  profile_xml = platform::Utf16ToUtf8(xml);
  codec = platform::Utf16ToUtf8(name);
  format = platform::Utf16ToUtf8(form);
  WriteLog(2, "TWmfDllCaller.GetDefaultSettings: 2: AFormat = " + format);
  return true;
}

std::string TWmfDllCaller::CodecAndFormatToProfileXML(const std::string& codec, const std::string& format) {
  if (!F.CodecAndFormatToProfileXML) return "";
  // The converted codec and format live outside the lambda, so both calls that TwoCallString makes
  // use the same pointers. GetFormat and GetDefaultFormatForCodec do the same.
  const std::u16string wide_codec = Wide(codec), wide_format = Wide(format);
  return FetchString(*this, "TWmfDllCaller.CodecAndFormatToProfileXML: error occurred",
                     [&](char16_t* buffer, int32_t* length) {
                       return F.CodecAndFormatToProfileXML(wide_codec.c_str(), wide_format.c_str(), buffer,
                                                           length);
                     })
      .value_or("");
}

// Without the function this returns 0, so a loop over the codecs runs no times.
int TWmfDllCaller::GetCodecCount() {
  return F.GetCodecCount ? F.GetCodecCount() : 0;
}

std::string TWmfDllCaller::GetCodec(int index) {
  if (!F.GetCodec) return "";
  return FetchString(*this, "TWmfDllCaller.GetCodec: error occurred",
                     [&](char16_t* buffer, int32_t* length) { return F.GetCodec(index, buffer, length); })
      .value_or("");
}

int TWmfDllCaller::GetFormatCount(const std::string& codec) {
  return F.GetFormatCount ? F.GetFormatCount(Wide(codec).c_str()) : 0;
}

std::string TWmfDllCaller::GetFormat(const std::string& codec, int index) {
  if (!F.GetFormat) return "";
  const std::u16string wide_codec = Wide(codec);
  return FetchString(*this, "TWmfDllCaller.GetFormat: error occurred",
                     [&](char16_t* buffer, int32_t* length) {
                       return F.GetFormat(wide_codec.c_str(), index, buffer, length);
                     })
      .value_or("");
}

std::string TWmfDllCaller::GetDefaultFormatForCodec(const std::string& codec) {
  if (!F.GetDefaultFormatForCodec) return "";
  const std::u16string wide_codec = Wide(codec);
  return FetchString(*this, "TWmfDllCaller.GetDefaultFormatForCodec: error occurred",
                     [&](char16_t* buffer, int32_t* length) {
                       return F.GetDefaultFormatForCodec(wide_codec.c_str(), buffer, length);
                     })
      .value_or("");
}

bool TWmfDllCaller::CanConvertPCMUsingProfileXml(const std::string& profile_xml) {
  if (!F.CanConvertPCMUsingProfileXml) return false;
  WriteLog(2, "TWmfDllCaller.CanConvertPCMUsingProfileXml: start");
  WriteLog(2, "TWmfDllCaller.CanConvertPCMUsingProfileXml: AXml = " + profile_xml);
  // A failed call counts as cannot convert, whatever the library wrote to can_convert.
  int32_t can_convert = 0;
  if (F.CanConvertPCMUsingProfileXml(Wide(profile_xml).c_str(), &can_convert) < 0) {
    WriteLog(1, "TWmfDllCaller.CanConvertPCMUsingProfileXml: error occurred: " + GetLastErrorMessage());
    can_convert = 0;
  }
  WriteLog(2, "TWmfDllCaller.CanConvertPCMUsingProfileXml: 1");
  WriteLog(2, "TWmfDllCaller.CanConvertPCMUsingProfileXml: finish");
  return can_convert != 0;
}

// The profile goes as plain UTF-16 and the file name through WideFileName, so a name that is not
// UTF-8 still names the same file.
bool TWmfDllCaller::StartRecording(const std::string& profile_xml, const std::string& file_name) {
  return F.StartRecording &&
         F.StartRecording(Wide(profile_xml).c_str(), WideFileName(file_name).c_str()) >= 0;
}

bool TWmfDllCaller::StartRecordingSides(const std::string& profile_xml, const std::string& file_name) {
  return F.StartRecordingSides &&
         F.StartRecordingSides(Wide(profile_xml).c_str(), WideFileName(file_name).c_str()) >= 0;
}

bool TWmfDllCaller::ProcessSample(uint32_t length_bytes, const int16_t* samples) {
  // The sound channel's chunks are far below 2 GiB; a larger one is refused here, not wrapped.
  if (!F.ProcessSample || length_bytes > INT32_MAX) return false;
  return F.ProcessSample(static_cast<int32_t>(length_bytes), samples) >= 0;
}

bool TWmfDllCaller::StopRecording() {
  return F.StopRecording && F.StopRecording() >= 0;
}

bool TWmfDllCaller::ReinitProfileManager() {
  if (!F.ReinitProfileManager) return false;
  if (F.ReinitProfileManager() < 0) {
    WriteLog(1, "TWmfDllCaller.ReinitProfileManager: error occurred " + GetLastErrorMessage());
    return false;
  }
  return true;
}

bool TWmfDllCaller::SetReadFilePostFunction(WMF_PostFunction post, int samples_per_sec, int channels,
                                            int bits_per_sample) {
  if (!F.SetReadFilePostFunction) return false;
  if (F.SetReadFilePostFunction(post, samples_per_sec, channels, bits_per_sample) < 0) {
    WriteLog(1, "TWmfDllCaller.SetReadFilePostFunction: error occurred: " + GetLastErrorMessage());
    return false;
  }
  return true;
}

// The window is passed on as an integer handle, and the name goes through WideFileName as in
// StartRecording.
bool TWmfDllCaller::StartReadingFile(const std::string& file_name, uintptr_t window) {
  if (!F.StartReadingFile) return false;
  if (F.StartReadingFile(WideFileName(file_name).c_str(), window) < 0) {
    WriteLog(1, "TWmfDllCaller.StartReadingFile: error occurred: " + GetLastErrorMessage());
    return false;
  }
  return true;
}

bool TWmfDllCaller::StopReadingFile() {
  if (!F.StopReadingFile) return false;
  if (F.StopReadingFile() < 0) {
    WriteLog(1, "TWmfDllCaller.StopReadingFile: error occurred: " + GetLastErrorMessage());
    return false;
  }
  return true;
}

double TWmfDllCaller::GetReadFilePlaybackDurationSecs() {
  // Gives 0 seconds when the function is missing.
  return F.GetReadFilePlaybackDurationSecs ? F.GetReadFilePlaybackDurationSecs() : 0;
}

namespace {

// Binds one function by name; a missing one is logged and stays null.
template <typename Fn>
void Bind(const platform::DynamicLibrary& library, const char* name, Fn& slot) {
  // Each slot is bound on its own, so one missing function disables only its own wrapper.
  std::string error;
  slot = library.Function<Fn>(name, error);
  if (!slot)
    WriteLog(1, std::string("Unable to get procedure address for \"") + name + "\" in WMF DLL: " + error);
}

// Binds everything except WMF_Initialize, which LoadWmfDllFrom binds and runs first.
void BindAllButInitialize(const platform::DynamicLibrary& library, TWmfDllCaller::Functions& f) {
  Bind(library, "WMF_Finalize", f.Finalize);
  Bind(library, "WMF_ReinitProfileManager", f.ReinitProfileManager);
  Bind(library, "WMF_GetDefaultSettings", f.GetDefaultSettings);
  Bind(library, "WMF_CodecAndFormatToProfileXML", f.CodecAndFormatToProfileXML);
  Bind(library, "WMF_GetCodecCount", f.GetCodecCount);
  Bind(library, "WMF_GetCodec", f.GetCodec);
  Bind(library, "WMF_GetFormatCount", f.GetFormatCount);
  Bind(library, "WMF_GetFormat", f.GetFormat);
  Bind(library, "WMF_GetDefaultFormatForCodec", f.GetDefaultFormatForCodec);
  Bind(library, "WMF_CanConvertPCMUsingProfileXml", f.CanConvertPCMUsingProfileXml);
  Bind(library, "WMF_StartRecording", f.StartRecording);
  Bind(library, "WMF_StartRecordingSides", f.StartRecordingSides);
  Bind(library, "WMF_ProcessSample", f.ProcessSample);
  Bind(library, "WMF_StopRecording", f.StopRecording);
  Bind(library, "WMF_GetLastErrorMessage", f.GetLastErrorMessage);
  Bind(library, "WMF_SetReadFilePostFunction", f.SetReadFilePostFunction);
  Bind(library, "WMF_StartReadingFile", f.StartReadingFile);
  Bind(library, "WMF_StopReadingFile", f.StopReadingFile);
  Bind(library, "WMF_GetReadFilePlaybackDurationSecs", f.GetReadFilePlaybackDurationSecs);
}

}  // namespace

bool LoadWmfDll() {
  return LoadWmfDllFrom(platform::ProgramFolder());
}

bool LoadWmfDllFrom(const std::string& folder) {
  // Unloading first means a reload finalizes and frees any earlier library and caller before the
  // new ones are created.
  UnloadWmfDll();
  const std::string path = folder + kLibraryName;
  std::string error;
  g_wmf_library = platform::DynamicLibrary::Load(path, error);
  if (!g_wmf_library) {
    WriteLog(1, "Cannot load " + path + ": " + error);
    return false;
  }
  // Created before initialization. When Initialize is missing or fails, GWmfDllCaller stays set
  // with only Initialize bound, so its wrappers return their empty values, and UnloadWmfDll then
  // has no Finalize to call.
  GWmfDllCaller = new TWmfDllCaller;
  auto& f = GWmfDllCaller->F;
  Bind(*g_wmf_library, "WMF_Initialize", f.Initialize);
  if (!f.Initialize) return false;
  if (f.Initialize() < 0) {
    // Only the error text is asked of the library; nothing else gets bound.
    TWmfDllCaller reporter;
    // Bound without Bind, so a missing error function is not logged and the message is simply
    // empty.
    reporter.F.GetLastErrorMessage =
        g_wmf_library->Function<decltype(&WMF_GetLastErrorMessage)>("WMF_GetLastErrorMessage", error);
    WriteLog(1, "LoadWmfDll: error occurred during initialization: " + reporter.GetLastErrorMessage());
    return false;
  }
  // Only a library that initialized gets its other functions bound.
  BindAllButInitialize(*g_wmf_library, f);
  return true;
}

void UnloadWmfDll() {
  // With nothing loaded, each step here does nothing. Finalize runs while the library is still
  // loaded, and the library is released last.
  if (GWmfDllCaller && GWmfDllCaller->F.Finalize) GWmfDllCaller->F.Finalize();
  delete GWmfDllCaller;
  GWmfDllCaller = nullptr;
  g_wmf_library.reset();
}

}  // namespace dravenly
