#pragma once

#include <string>

namespace dravenly {

// The user's Documents folder without a trailing separator (the user's
// runtime folder when no home is known).
std::string GetDocumentsFolder();
std::string GetProgramFile();
// What starts at login: the desktop program. The companion tool saves the
// same settings, and must name the program beside it, never itself.
std::string GetStartAtLoginProgram(const std::string& running = GetProgramFile());
// With a trailing "/".
std::string GetProgramFolder();
// The program's own sounds: program folder + "audio".
std::string GetAudioFolder();
// Documents/Dravenly, created when missing; the Documents folder when it
// cannot be created (and the failure is logged).
std::string GetOrCreateOmbrelDirectory();
// Where the system's shared libraries live.
std::string GetSystemFolder();
// Without one trailing separator.
std::string RemoveTrailingBackslash(std::string path);

// Deletes everything below `folder`, then the folder; never follows a
// symbolic link out of it. Throws std::runtime_error when the folder itself
// cannot be removed; files that resist are left for that error to report.
void DeleteFolderTree(const std::string& folder);

// What a recording is made for: a call, the playback of a received voice
// mail, or the user recording a voice mail. Both voice-mail kinds are named
// "Voice Mail".
enum class RecordingKind {
  Call = 0,
  VoiceMailPlayback = 2,
  VoiceMailRecording = 3,
  VoiceMail = VoiceMailPlayback
};
// "<folder>/Recorded Call.<ext>", or "...Recorded Call<n>.<ext>" with the
// first n from 1 whose file does not exist yet (the file is not created).
// The extension is the AudioExtension setting.
std::string MakeRecordingFileName(const std::string& folder, RecordingKind kind);
std::string MakeRecordingFileName(const std::string& folder, RecordingKind kind,
                                  const std::string& extension);
// Characters that no file system takes become "_", as do leading and
// trailing blanks and points.
std::string SanitizeFileName(std::string name);

}  // namespace dravenly
