#pragma once

// tz_wmf.so: Windows Media Audio recording and playback for Dravenly, loaded
// with dlopen from the program's folder. Only these WMF_ functions are
// exported; everything else in the library is hidden.
//
// Calling rules
// - C linkage. Strings are UTF-16 (char16_t), NUL-terminated on input. In a
//   file name, a byte 0x80..0xFF that is not part of UTF-8 is passed as the
//   lone surrogate U+DC00 + the byte, so that any Linux name can be given.
// - A status is an int32_t: negative is a failure, and then
//   WMF_GetLastErrorMessage gives its text. The last failure is kept per
//   thread, so each thread reads its own. The counters and the duration
//   return values instead.
// - Strings come back in two calls. `length` points at the buffer's capacity
//   in UTF-16 units including the terminator. Called with a null buffer, the
//   function succeeds and stores the string's length without terminator;
//   called again with a buffer of that length + 1 it copies the string, a
//   terminator, and stores the length again. A buffer that is too small fails
//   with WMF_E_BUFFER_TOO_SMALL, holds an empty string and gets the needed
//   length stored, so nothing half-copied is ever taken for a result.
// - Threads: WMF_ProcessSample runs on the program's sound channel thread;
//   everything else on its main thread. The program stops feeding samples
//   before WMF_StopRecording.
// - WMF_Initialize before anything else, WMF_Finalize at the end (it finishes
//   a recording still open and stops reading); Initialize may follow again.
//
// Recording
// WMF_ProcessSample takes what the sound channel produces: PCM, 48000 Hz,
// mono, 16-bit; after WMF_StartRecordingSides, stereo frames instead (the
// local side left, the far side right), recorded in the stereo form of the
// profile (a mono profile's rate, at twice its bit rate up to 320 kbit/s),
// each side on its own channel. The plugin resamples it to the profile's rate and channels
// and writes Windows Media Audio 2 into an ASF file. A recording that
// received no audio leaves an empty file (zero bytes). A mono call in a
// stereo format is at full level on both channels. The first write that
// fails (a full disk, or the file removed with its folder) ends the
// recording: that WMF_ProcessSample and every later one, and
// WMF_StopRecording, fail with its text, and the file keeps what its header
// last described.
//
// Codecs and formats
// One codec, "Windows Media Audio 2", with these formats (constant bit rate;
// "22 kHz" is 22050 Hz and "44 kHz" 44100 Hz):
//   "32 kbps, 22 kHz, mono CBR"      "32 kbps, 22 kHz, stereo CBR"
//   "32 kbps, 32 kHz, mono CBR"      "48 kbps, 32 kHz, stereo CBR"
//   "48 kbps, 44 kHz, mono CBR"      "64 kbps, 44 kHz, stereo CBR"
//   "64 kbps, 44 kHz, mono CBR"      "64 kbps, 48 kHz, stereo CBR"
//   "64 kbps, 48 kHz, mono CBR"      "96 kbps, 44 kHz, stereo CBR"
//   "96 kbps, 48 kHz, stereo CBR"    "128 kbps, 44 kHz, stereo CBR"
//   "128 kbps, 48 kHz, stereo CBR"
// The default is "48 kbps, 44 kHz, mono CBR": call audio is one mixed
// channel, and this keeps speech clear at about 25 MB an hour.
//
// Profile XML
// One element, and nothing else but an optional XML declaration and
// whitespace:
//   <wmaprofile version="1" codec="wmav2" bitrate="48000" samplerate="44100" channels="1"/>
// Every attribute exactly once, in any order, values quoted with " or ';
// bitrate 24000..320000 bit/s, samplerate 8000..48000 Hz, channels 1 or 2.
// Anything else (other elements or attributes, entities, non-ASCII, more than
// 4096 units) is refused with an error; nothing of it is ever trusted.
//
// Crash safety of the ASF file
// The file is written through the plugin's own file I/O: every ASF data
// packet (3200 bytes, 0.2 to 0.8 s at these bit rates) is handed to the
// kernel as soon as the muxer completes it, and right after it the header's
// file size, packet counts and play/send durations are rewritten in place (a
// few bytes, no fsync, no seeking of the write position) to describe exactly
// the packets in the file. A recording killed with SIGKILL therefore lacks
// only the data packet in progress and the seek index, and opens in
// ffprobe/ffmpeg with its true duration. What FFmpeg makes of the header
// FFmpeg itself leaves behind (sizes and counts 0): ffmpeg decodes the
// packets up to the end of the file, but ffprobe reports no duration (N/A),
// and FFmpeg's reader also ignores the header's duration whenever the real
// file size differs from the header's by more than 5 %.
//
// Reading for playback
// WMF_SetReadFilePostFunction tells the plugin how to deliver decoded audio
// and in which PCM format (the output device's, e.g. 48000 Hz, 2 channels,
// 16 bits). WMF_StartReadingFile then opens the file and a reader thread
// calls `post` with WMF_MSG_SAMPLES (wparam: byte count, lparam: the PCM
// buffer), at most about two seconds ahead of real time, and finally
// WMF_MSG_FINISHED (wparam 0 at the end of the file, 1 after a decoding
// failure). `post` must deliver the message to `window` and return once the
// message has been handled (a cross-thread send): the buffer belongs to the
// plugin, is valid only until then, and the plugin reuses and frees it
// itself; the program never frees it. WMF_StopReadingFile does not wait for
// a send in progress, so calling it from the handler of either message is
// safe; after it returns, at most the one message already being delivered
// still arrives. Stop reading and let the program handle its messages
// before WMF_Finalize.

#include <stdint.h>

#ifdef __cplusplus
#define WMF_API extern "C" __attribute__((visibility("default")))
#else
#define WMF_API __attribute__((visibility("default")))
#endif

#define WMF_OK 0
#define WMF_E_FAIL (-1)
#define WMF_E_INVALID_ARGUMENT (-2)
#define WMF_E_BUFFER_TOO_SMALL (-3)
#define WMF_E_NOT_INITIALIZED (-4)
#define WMF_E_WRONG_STATE (-5)

#define WMF_MSG_SAMPLES 1027
#define WMF_MSG_FINISHED 1028

typedef intptr_t (*WMF_PostFunction)(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam);

WMF_API int32_t WMF_Initialize(void);
WMF_API void WMF_Finalize(void);
WMF_API int32_t WMF_ReinitProfileManager(void);
WMF_API int32_t WMF_GetDefaultSettings(char16_t* profile_xml, int32_t* profile_xml_length, char16_t* codec,
                                       int32_t* codec_length, char16_t* format, int32_t* format_length);
WMF_API int32_t WMF_CodecAndFormatToProfileXML(const char16_t* codec, const char16_t* format,
                                               char16_t* profile_xml, int32_t* length);
WMF_API int32_t WMF_GetCodecCount(void);
WMF_API int32_t WMF_GetCodec(int32_t index, char16_t* codec, int32_t* length);
WMF_API int32_t WMF_GetFormatCount(const char16_t* codec);
WMF_API int32_t WMF_GetFormat(const char16_t* codec, int32_t index, char16_t* format, int32_t* length);
WMF_API int32_t WMF_GetDefaultFormatForCodec(const char16_t* codec, char16_t* format, int32_t* length);
WMF_API int32_t WMF_CanConvertPCMUsingProfileXml(const char16_t* profile_xml, int32_t* can_convert);
WMF_API int32_t WMF_StartRecording(const char16_t* profile_xml, const char16_t* file_name);
WMF_API int32_t WMF_StartRecordingSides(const char16_t* profile_xml, const char16_t* file_name);
WMF_API int32_t WMF_ProcessSample(int32_t length_bytes, const int16_t* samples);
WMF_API int32_t WMF_StopRecording(void);
WMF_API int32_t WMF_GetLastErrorMessage(char16_t* text, int32_t* length);
WMF_API int32_t WMF_SetReadFilePostFunction(WMF_PostFunction post, int32_t samples_per_sec, int32_t channels,
                                            int32_t bits_per_sample);
WMF_API int32_t WMF_StartReadingFile(const char16_t* file_name, uintptr_t window);
WMF_API int32_t WMF_StopReadingFile(void);
WMF_API double WMF_GetReadFilePlaybackDurationSecs(void);
