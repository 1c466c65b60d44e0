// The exported WMF_ functions over the writer, the reader and the catalogue.
// All state lives in one object created by WMF_Initialize and destroyed by
// WMF_Finalize, so a second Initialize starts afresh.

#include "tz_wmf.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "profile.h"
#include "utf16.h"
#include "wma_reader.h"
#include "wma_writer.h"

namespace tz_wmf {
namespace {

// Decoded audio goes out in blocks of an eighth of a second, at most this far
// ahead of real time, so that a long file never piles up in the device.
constexpr int kBlocksPerSecond = 8;
constexpr auto kReadAhead = std::chrono::seconds(2);
constexpr auto kFinalizeWait = std::chrono::seconds(5);

// One file being read for playback. The reader thread shares it with the
// main thread; the thread alone touches the reader and the buffer.
struct ReadSession {
  std::unique_ptr<WmaReader> reader;
  WMF_PostFunction post = nullptr;
  uintptr_t window = 0;
  size_t block_bytes = 0;
  int bytes_per_second = 0;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable wake;
};

// Reader threads still running, so that Finalize can wait for them. The
// library is linked with -z nodelete: a thread that outlived the wait
// still runs mapped code.
struct ReaderThreads {
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;
};
ReaderThreads& Readers() {
  static ReaderThreads* readers = new ReaderThreads;  // outlives every thread
  return *readers;
}

struct Plugin {
  std::mutex writer_mutex;  // ProcessSample (sound thread) against Start/Stop (main thread)
  std::unique_ptr<WmaWriter> writer;
  WMF_PostFunction post = nullptr;
  PcmFormat read_format;
  std::shared_ptr<ReadSession> reading;
  double read_duration_secs = 0;
};

std::mutex g_state_mutex;
Plugin* g_plugin = nullptr;  // set between Initialize and Finalize (main thread)
// Each thread has its own last failure: the sound channel thread's failed
// write must not be reported with the text of a main-thread call that failed
// meanwhile (or the other way round).
thread_local std::string g_last_error;

int32_t Fail(int32_t status, std::string text) noexcept {
  g_last_error.swap(text);
  return status;
}

// No exception may cross into the program: one that escapes a body (out of
// memory, a thread that cannot start) becomes a failure with its text.
template <typename Body>
int32_t Guard(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    return Fail(WMF_E_FAIL, std::string("Unexpected failure: ") + e.what());
  } catch (...) {
    return Fail(WMF_E_FAIL, "Unexpected failure");
  }
}

int32_t NotInitialized() {
  return Fail(WMF_E_NOT_INITIALIZED, "WMF_Initialize has not been called");
}

// The two-call string protocol (tz_wmf.h).
int32_t ReturnString(std::string_view text, char16_t* buffer, int32_t* length) {
  if (!length) return Fail(WMF_E_INVALID_ARGUMENT, "No length given");
  const std::u16string wide = ToUtf16(text);
  const int32_t capacity = *length;
  *length = static_cast<int32_t>(wide.size());
  if (!buffer) return WMF_OK;
  if (capacity < static_cast<int32_t>(wide.size()) + 1) {
    if (capacity > 0) buffer[0] = u'\0';
    return Fail(WMF_E_BUFFER_TOO_SMALL,
                "Buffer too small: " + std::to_string(wide.size() + 1) + " characters needed");
  }
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = u'\0';
  return WMF_OK;
}

bool IsOurCodec(const char16_t* codec) {
  return codec && FromUtf16(codec) == kCodecName;
}

// Decodes and delivers blocks until the end, a failure or a stop.
bool DeliverBlocks(ReadSession& session) {
  std::vector<uint8_t> block;
  const auto started = std::chrono::steady_clock::now();
  uint64_t sent_bytes = 0;
  bool failed = false;
  for (;;) {
    bool end = false;
    std::string error;
    block.clear();
    if (!session.reader->Read(block, session.block_bytes, end, error)) {
      failed = true;
      break;
    }
    // Keep at most kReadAhead of audio delivered beyond what has played.
    const auto due =
        started + std::chrono::microseconds(sent_bytes * 1'000'000 / session.bytes_per_second) - kReadAhead;
    {
      std::unique_lock lock(session.mutex);
      session.wake.wait_until(lock, due, [&] { return session.stop.load(); });
    }
    if (session.stop) break;
    if (!block.empty()) {
      session.post(session.window, WMF_MSG_SAMPLES, block.size(), reinterpret_cast<intptr_t>(block.data()));
      sent_bytes += block.size();
    }
    if (end) break;
  }
  return !failed;
}

void RunReader(std::shared_ptr<ReadSession> session) {
  bool ok = false;
  try {
    ok = DeliverBlocks(*session);
  } catch (...) {
    // Out of memory while decoding ends this file like a decoding failure.
  }
  if (!session->stop) session->post(session->window, WMF_MSG_FINISHED, ok ? 0 : 1, 0);
  // The reader goes here, on the thread that used it.
  session->reader.reset();
  auto& readers = Readers();
  std::lock_guard lock(readers.mutex);
  --readers.running;
  readers.finished.notify_all();
}

void StopReading(Plugin& plugin) {
  if (!plugin.reading) return;
  {
    std::lock_guard lock(plugin.reading->mutex);
    plugin.reading->stop = true;
  }
  plugin.reading->wake.notify_all();
  plugin.reading.reset();
}

}  // namespace
}  // namespace tz_wmf

using namespace tz_wmf;

WMF_API int32_t WMF_Initialize(void) {
  return Guard([]() -> int32_t {
    std::lock_guard lock(g_state_mutex);
    if (!g_plugin) g_plugin = new Plugin;
    return WMF_OK;
  });
}

WMF_API void WMF_Finalize(void) {
  std::lock_guard lock(g_state_mutex);
  if (!g_plugin) return;
  StopReading(*g_plugin);
  {
    std::lock_guard writer_lock(g_plugin->writer_mutex);
    try {
      g_plugin->writer.reset();  // finishes the file
    } catch (...) {
      // Nothing is left to tell at shutdown; the state goes regardless.
    }
  }
  delete g_plugin;
  g_plugin = nullptr;
  auto& readers = Readers();
  std::unique_lock readers_lock(readers.mutex);
  readers.finished.wait_for(readers_lock, kFinalizeWait, [&] { return readers.running == 0; });
}

WMF_API int32_t WMF_ReinitProfileManager(void) {
  return Guard([&]() -> int32_t {
    // The catalogue is fixed; there is nothing to rebuild.
    return g_plugin ? WMF_OK : NotInitialized();
  });
}

WMF_API int32_t WMF_GetDefaultSettings(char16_t* profile_xml, int32_t* profile_xml_length, char16_t* codec,
                                       int32_t* codec_length, char16_t* format, int32_t* format_length) {
  return Guard([&]() -> int32_t {
    if (!g_plugin) return NotInitialized();
    const CatalogueFormat* chosen = FindFormat(kDefaultFormatName);
    if (!profile_xml_length || !codec_length || !format_length)
      return Fail(WMF_E_INVALID_ARGUMENT, "No length given");
    // All three lengths are reported even when one buffer is too small.
    const int32_t results[] = {ReturnString(ProfileToXml(chosen->profile), profile_xml, profile_xml_length),
                               ReturnString(kCodecName, codec, codec_length),
                               ReturnString(kDefaultFormatName, format, format_length)};
    for (const int32_t status : results)
      if (status < 0) return status;
    return WMF_OK;
  });
}

WMF_API int32_t WMF_CodecAndFormatToProfileXML(const char16_t* codec, const char16_t* format,
                                               char16_t* profile_xml, int32_t* length) {
  return Guard([&]() -> int32_t {
    if (!g_plugin) return NotInitialized();
    if (!IsOurCodec(codec)) return Fail(WMF_E_INVALID_ARGUMENT, "Unknown codec");
    const CatalogueFormat* found = format ? FindFormat(FromUtf16(format)) : nullptr;
    if (!found) return Fail(WMF_E_INVALID_ARGUMENT, "Unknown format");
    return ReturnString(ProfileToXml(found->profile), profile_xml, length);
  });
}

WMF_API int32_t WMF_GetCodecCount(void) {
  return Guard([&]() -> int32_t { return g_plugin ? 1 : 0; });
}

WMF_API int32_t WMF_GetCodec(int32_t index, char16_t* codec, int32_t* length) {
  return Guard([&]() -> int32_t {
    if (!g_plugin) return NotInitialized();
    if (index != 0) return Fail(WMF_E_INVALID_ARGUMENT, "No codec " + std::to_string(index));
    return ReturnString(kCodecName, codec, length);
  });
}

WMF_API int32_t WMF_GetFormatCount(const char16_t* codec) {
  return Guard([&]() -> int32_t {
    return g_plugin && IsOurCodec(codec) ? static_cast<int32_t>(Formats().size()) : 0;
  });
}

WMF_API int32_t WMF_GetFormat(const char16_t* codec, int32_t index, char16_t* format, int32_t* length) {
  return Guard([&]() -> int32_t {
    if (!g_plugin) return NotInitialized();
    if (!IsOurCodec(codec)) return Fail(WMF_E_INVALID_ARGUMENT, "Unknown codec");
    if (index < 0 || index >= static_cast<int32_t>(Formats().size()))
      return Fail(WMF_E_INVALID_ARGUMENT, "No format " + std::to_string(index));
    return ReturnString(Formats()[index].name, format, length);
  });
}

WMF_API int32_t WMF_GetDefaultFormatForCodec(const char16_t* codec, char16_t* format, int32_t* length) {
  return Guard([&]() -> int32_t {
    if (!g_plugin) return NotInitialized();
    if (!IsOurCodec(codec)) return Fail(WMF_E_INVALID_ARGUMENT, "Unknown codec");
    return ReturnString(kDefaultFormatName, format, length);
  });
}

WMF_API int32_t WMF_CanConvertPCMUsingProfileXml(const char16_t* profile_xml, int32_t* can_convert) {
  return Guard([&]() -> int32_t {
    if (!g_plugin) return NotInitialized();
    if (!profile_xml || !can_convert) return Fail(WMF_E_INVALID_ARGUMENT, "No profile or result given");
    *can_convert = 0;
    std::string error;
    const auto profile = ParseProfileXml(FromUtf16(profile_xml, kMaxProfileXmlLength + 1), error);
    if (!profile) return Fail(WMF_E_INVALID_ARGUMENT, error);
    // A profile the encoder refuses is a valid question with the answer no.
    *can_convert = WmaWriter::CanEncode(*profile, error) ? 1 : 0;
    if (!*can_convert) Fail(WMF_OK, error);
    return WMF_OK;
  });
}

namespace {

int32_t StartRecording(const char16_t* profile_xml, const char16_t* file_name, bool sides) {
  return Guard([&]() -> int32_t {
    if (!g_plugin) return NotInitialized();
    if (!profile_xml || !file_name) return Fail(WMF_E_INVALID_ARGUMENT, "No profile or file name given");
    std::lock_guard lock(g_plugin->writer_mutex);
    if (g_plugin->writer) return Fail(WMF_E_WRONG_STATE, "A recording is already running");
    std::string error;
    const auto profile = ParseProfileXml(FromUtf16(profile_xml, kMaxProfileXmlLength + 1), error);
    if (!profile) return Fail(WMF_E_INVALID_ARGUMENT, error);
    const std::string path = FileNameFromUtf16(file_name);
    if (path.empty()) return Fail(WMF_E_INVALID_ARGUMENT, "No file name given");
    g_plugin->writer = sides ? WmaWriter::Create(StereoFormOf(*profile), path, error, 2)
                             : WmaWriter::Create(*profile, path, error);
    return g_plugin->writer ? WMF_OK : Fail(WMF_E_FAIL, error);
  });
}

}  // namespace

WMF_API int32_t WMF_StartRecording(const char16_t* profile_xml, const char16_t* file_name) {
  return StartRecording(profile_xml, file_name, false);
}

WMF_API int32_t WMF_StartRecordingSides(const char16_t* profile_xml, const char16_t* file_name) {
  return StartRecording(profile_xml, file_name, true);
}

WMF_API int32_t WMF_ProcessSample(int32_t length_bytes, const int16_t* samples) {
  return Guard([&]() -> int32_t {
    Plugin* plugin = g_plugin;
    if (!plugin) return NotInitialized();
    if (length_bytes < 0 || length_bytes % 2 != 0 || (length_bytes > 0 && !samples))
      return Fail(WMF_E_INVALID_ARGUMENT, "Invalid sample block");
    std::lock_guard lock(plugin->writer_mutex);
    if (!plugin->writer) return Fail(WMF_E_WRONG_STATE, "No recording is running");
    std::string error;
    return plugin->writer->Write(samples, static_cast<size_t>(length_bytes) / 2, error)
               ? WMF_OK
               : Fail(WMF_E_FAIL, error);
  });
}

WMF_API int32_t WMF_StopRecording(void) {
  return Guard([&]() -> int32_t {
    if (!g_plugin) return NotInitialized();
    std::lock_guard lock(g_plugin->writer_mutex);
    if (!g_plugin->writer) return Fail(WMF_E_WRONG_STATE, "No recording is running");
    std::string error;
    const bool ok = g_plugin->writer->Finish(error);
    g_plugin->writer.reset();
    return ok ? WMF_OK : Fail(WMF_E_FAIL, error);
  });
}

WMF_API int32_t WMF_GetLastErrorMessage(char16_t* text, int32_t* length) try {
  const std::string& copy = g_last_error;
  if (!length) return WMF_E_INVALID_ARGUMENT;
  // Reporting must not overwrite the error being reported.
  const std::u16string wide = ToUtf16(copy);
  const int32_t capacity = *length;
  *length = static_cast<int32_t>(wide.size());
  if (!text) return WMF_OK;
  if (capacity < static_cast<int32_t>(wide.size()) + 1) {
    if (capacity > 0) text[0] = u'\0';
    return WMF_E_BUFFER_TOO_SMALL;
  }
  std::copy(wide.begin(), wide.end(), text);
  text[wide.size()] = u'\0';
  return WMF_OK;
} catch (...) {
  // Reporting must not overwrite the error being reported.
  return WMF_E_FAIL;
}

WMF_API int32_t WMF_SetReadFilePostFunction(WMF_PostFunction post, int32_t samples_per_sec, int32_t channels,
                                            int32_t bits_per_sample) {
  return Guard([&]() -> int32_t {
    if (!g_plugin) return NotInitialized();
    if (!post || samples_per_sec < 8000 || samples_per_sec > 192000 || channels < 1 || channels > 8 ||
        (bits_per_sample != 8 && bits_per_sample != 16 && bits_per_sample != 32))
      return Fail(WMF_E_INVALID_ARGUMENT, "Unsupported output format " + std::to_string(samples_per_sec) +
                                              " Hz, " + std::to_string(channels) + " channel(s), " +
                                              std::to_string(bits_per_sample) + " bits");
    g_plugin->post = post;
    g_plugin->read_format = PcmFormat{samples_per_sec, channels, bits_per_sample};
    return WMF_OK;
  });
}

WMF_API int32_t WMF_StartReadingFile(const char16_t* file_name, uintptr_t window) {
  return Guard([&]() -> int32_t {
    if (!g_plugin) return NotInitialized();
    if (!g_plugin->post) return Fail(WMF_E_WRONG_STATE, "WMF_SetReadFilePostFunction has not been called");
    if (!file_name) return Fail(WMF_E_INVALID_ARGUMENT, "No file name given");
    StopReading(*g_plugin);
    g_plugin->read_duration_secs = 0;
    auto session = std::make_shared<ReadSession>();
    std::string error;
    session->reader = WmaReader::Open(FileNameFromUtf16(file_name), g_plugin->read_format, error);
    if (!session->reader) return Fail(WMF_E_FAIL, error);
    const PcmFormat& format = g_plugin->read_format;
    session->post = g_plugin->post;
    session->window = window;
    session->bytes_per_second = format.sample_rate * format.channels * format.bits_per_sample / 8;
    session->block_bytes = static_cast<size_t>(session->bytes_per_second / kBlocksPerSecond);
    g_plugin->read_duration_secs = session->reader->DurationSeconds();
    {
      std::lock_guard lock(Readers().mutex);
      ++Readers().running;
    }
    try {
      std::thread(RunReader, session).detach();
    } catch (const std::system_error& e) {
      std::lock_guard lock(Readers().mutex);
      --Readers().running;
      return Fail(WMF_E_FAIL, std::string("Cannot start the reader: ") + e.what());
    }
    g_plugin->reading = std::move(session);
    return WMF_OK;
  });
}

WMF_API int32_t WMF_StopReadingFile(void) {
  return Guard([&]() -> int32_t {
    if (!g_plugin) return NotInitialized();
    StopReading(*g_plugin);
    return WMF_OK;
  });
}

WMF_API double WMF_GetReadFilePlaybackDurationSecs(void) {
  return g_plugin ? g_plugin->read_duration_secs : 0;
}
