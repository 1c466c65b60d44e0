/*
 * Resolves where the program's files live and builds names under those folders. Documents falls
 * back to the runtime folder, recording names look for the first free numbered file, and folder
 * deletion recurses without following links. Failures are logged with a fallback value, or thrown,
 * depending on the helper.
 */
#include "core/folders.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/settings.h"
#include "core/translate.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace dravenly {
namespace {

// The desktop program's file name, in the build folder and installed.
constexpr char kDesktopProgramName[] = "dravenly";

// Looks at the path itself, with links kept, rather than at a link's target.
bool Exists(const std::string& path) {
  return platform::Exists(path, platform::Links::Keep);
}

}  // namespace

std::string GetDocumentsFolder() {
  std::string documents = platform::DocumentsFolder();
  return documents.empty() ? platform::RuntimeFolder() : documents;
}

std::string GetProgramFile() {
  return platform::ProgramFile();
}

std::string GetProgramFolder() {
  return platform::ProgramFolder();
}

std::string GetStartAtLoginProgram(const std::string& running) {
  // A path without a slash, or one already naming the desktop program, is returned unchanged;
  // "/opt/x/tool" becomes "/opt/x/dravenly" when that file exists, else it stays "/opt/x/tool".
  const size_t slash = running.rfind('/');
  if (slash == std::string::npos || running.compare(slash + 1, std::string::npos, kDesktopProgramName) == 0)
    return running;
  const std::string beside = running.substr(0, slash + 1) + kDesktopProgramName;
  return platform::Exists(beside) ? beside : running;
}

std::string GetAudioFolder() {
  // GetProgramFolder already ends in "/", so no separator is added here.
  return GetProgramFolder() + "audio";
}

std::string GetOrCreateOmbrelDirectory() {
  // The trailing separator is stripped first so the join has exactly one.
  const std::string documents = RemoveTrailingBackslash(GetDocumentsFolder());
  const std::string path = documents + "/" + GProductShortName;
  if (!platform::CreateFolders(path)) {
    WriteLog(1, "GetOrCreateOmbrelDirectory: unable to create directory " + path);
    // Falls back to Documents so a caller still gets a usable folder.
    return documents;
  }
  return path;
}

std::string GetSystemFolder() {
  // The first existing candidate in this order wins; "/usr/lib" is returned even when none exists.
  for (const char* candidate : {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib"})
    if (Exists(candidate)) return candidate;
  return "/usr/lib";
}

std::string RemoveTrailingBackslash(std::string path) {
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

void DeleteFolderTree(const std::string& folder) {
  // Links are removed, never followed: a link inside must not take its target along.
  for (const auto& entry : platform::ListFolder(folder, platform::Links::Keep)) {
    const std::string path = folder + "/" + entry.name;
    if (entry.kind == platform::FileKind::Folder) {
      try {
        // A subfolder that cannot be removed is passed over here; the outer RemoveEmptyFolder then
        // finds its folder not empty and throws.
        DeleteFolderTree(path);
      } catch (const std::runtime_error&) {
        // The outer folder's removal reports it.
      }
    } else {
      platform::RemoveFile(path);
    }
  }
  // errno is read right after the failed removal, before any other call can change it.
  if (!platform::RemoveEmptyFolder(folder))
    throw std::runtime_error("Cannot remove folder " + folder + ": " + std::strerror(errno));
}

std::string MakeRecordingFileName(const std::string& folder, RecordingKind kind,
                                  const std::string& extension) {
  const std::string base =
      folder + "/" + (kind != RecordingKind::Call ? Tr("Voice Mail") : Tr("Recorded Call"));
  std::string candidate = base + "." + extension;
  // The first try has no number; with "Recorded Call.mp3" and "Recorded Call1.mp3" present, the
  // result is "Recorded Call2.mp3".
  for (int n = 1; Exists(candidate); ++n) candidate = base + std::to_string(n) + "." + extension;
  return candidate;
}

std::string MakeRecordingFileName(const std::string& folder, RecordingKind kind) {
  const TOmbrelHelper* settings = GOmbrelHelper;
  // Without GOmbrelHelper the extension is "mp3".
  return MakeRecordingFileName(folder, kind, settings ? settings->FAudioExtension : std::string("mp3"));
}

std::string SanitizeFileName(std::string name) {
  constexpr std::string_view kForbidden = "\"*/:<>?\\|";
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Control characters below 32 and the nine listed characters become "_", so "a:b?" gives
    // "a_b_".
    if (u < 32 || kForbidden.find(c) != std::string_view::npos) c = '_';
  }
  // Only the first and last characters are checked, so " .x. " becomes "_.x._".
  if (!name.empty() && (name.front() == ' ' || name.front() == '.')) name.front() = '_';
  if (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.back() = '_';
  return name;
}

}  // namespace dravenly
