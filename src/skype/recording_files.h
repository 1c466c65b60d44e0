#pragma once

#include <string>
#include <utility>

#include "core/folders.h"
#include "platform/clock.h"

namespace dravenly {

class TOmbrelHelper;
class TOmbrelOutlookHelper;
struct TOmbrelStoredConv;

// The folders of one recording; raw_folder is empty when no raw sides are
// kept.
struct RecordingFolders {
  std::string folder;
  std::string raw_folder;
};

// Where a call's or voice mail's recording is written, what it is called
// once its other party is known, and the list of the last recordings of the
// default folder. Main thread only.
class RecordingFiles {
 public:
  // `settings` null: the defaults. `records` null: no store to ask where
  // its calls folder lies or which files it links.
  RecordingFiles(const TOmbrelHelper* settings, TOmbrelOutlookHelper* records, platform::Clock& clock);

  std::string GetOrCreateRecordingParentDirectory();
  // Empty when raw sides are not kept.
  std::string GetOrCreateRawRecordingParentDirectory();
  // A time-named folder ("yyyy-mm-dd hh-mm-ss", "-n" while taken) under
  // each parent, created.
  RecordingFolders MakeSubDirectoryForRecording();
  // The recording's file in `folder`, not yet existing.
  std::string RecordingFileName(const std::string& folder, RecordingKind kind) const;
  // "This Side.wav" and "Other Side.wav" in `raw_folder` (a counter before
  // the point while either exists); both empty when raw sides are not kept
  // or `raw_folder` is empty.
  std::pair<std::string, std::string> RawSideFileNames(const std::string& raw_folder) const;

  // Takes the next of the 20 slots for `file_name`.
  void RememberRecordingInRegistry(const std::string& file_name);
  // Drops `file_name` from the slots (a recording the user discarded).
  void ForgetRecordingInRegistry(const std::string& file_name);

  // Moves the conversation's recording (FileName) to "Recording of <kind>
  // from|to <other party>.<ext>" in the same folder; true when moved, and
  // FileName names the new file.
  bool RenameRecording(TOmbrelStoredConv& conversation);

  // Deletes a discarded recording: its file, its two raw side files (as
  // RawSideFileNames gave them; empty names are skipped), and the
  // time-named folders they leave empty; drops it from the slots. Nothing
  // but regular files and empty time-named folders is removed.
  void DeleteRecording(const std::string& file_name,
                       const std::pair<std::string, std::string>& raw_side_files);

 private:
  // Where default recordings go: beside the store's records.
  std::string DefaultRecordingParent();
  // True when deleting the file would lose a recording a record keeps.
  bool KeptByRecords(const std::string& path);
  bool MadeForTheList(const std::string& path);
  std::string AudioExtension() const;

  const TOmbrelHelper* settings_;
  TOmbrelOutlookHelper* records_;
  platform::Clock& clock_;
};

}  // namespace dravenly
