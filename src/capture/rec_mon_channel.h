#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ole_date.h"
#include "platform/shared_memory.h"

namespace dravenly {

// The recording monitor record: 12440 bytes of named shared memory through
// which call tracking, the recorder, the sound channel thread and the capture
// library inside Skype publish what the Call Details window shows. The layout
// is fixed byte for byte (little-endian) because another process writes it;
// everything read back is treated as untrusted.
namespace rec_mon {

inline constexpr size_t kRecordBytes = 12440;
inline constexpr size_t kStringUnits = 512;
inline constexpr size_t kStringBytes = kStringUnits * 2;
inline constexpr size_t kPartyFields = 8;          // handle then name, for four parties
inline constexpr uint32_t kValidMarker = 5167614;  // 0x004ED9FE
inline constexpr uint32_t kConveyorDataBytes = 10485760;
inline constexpr const char* kMappingName = "TazmeerRecMonMap";
inline constexpr const char* kMutexName = "TazmeerRecMonMutex";

inline constexpr size_t kFileName = 0;
inline constexpr size_t kRecordingActive = 1024;
inline constexpr size_t kStartTime = 1032;
inline constexpr size_t kBytesRecorded = 1040;
inline constexpr size_t kLastUpdateTime = 1048;
inline constexpr size_t kConveyorSize = 1056;
inline constexpr size_t kConveyorFreeBytes = 1060;
inline constexpr size_t kBytesDropped = 1064;
inline constexpr size_t kBytesDroppedFirst = 1068;
inline constexpr size_t kBytesDroppedSecond = 1072;
inline constexpr size_t kMarker = 1076;
inline constexpr size_t kLocalMeanAbsolute = 1080;
inline constexpr size_t kLocalMeanSigned = 1088;
inline constexpr size_t kFarMeanAbsolute = 1096;
inline constexpr size_t kFarMeanSigned = 1104;
inline constexpr size_t kFarLevelTick = 1112;
inline constexpr size_t kLocalLevelTick = 1116;
inline constexpr size_t kRecordingScope = 1120;
inline constexpr size_t kStoppedByUser = 1124;
inline constexpr size_t kCallId = 1126;
inline constexpr size_t kIsPstn = 2150;
inline constexpr size_t kIsOutgoing = 2151;
inline constexpr size_t kParties = 2152;
inline constexpr size_t kCallStatus = 10344;
inline constexpr size_t kCallStatusTime = 11368;
inline constexpr size_t kRecordingParentFolder = 11376;
inline constexpr size_t kPaused = 12400;
inline constexpr size_t kReservedFlagA = 12401;
inline constexpr size_t kReservedFlagB = 12402;
inline constexpr size_t kWillBeRecorded = 12403;
inline constexpr size_t kFarPads = 12404;
inline constexpr size_t kLocalPads = 12408;
inline constexpr size_t kFarTrims = 12412;
inline constexpr size_t kLocalTrims = 12416;
inline constexpr size_t kFarPeakDifference = 12420;
inline constexpr size_t kLocalPeakDifference = 12424;
inline constexpr size_t kNotRecordedReason = 12428;
inline constexpr size_t kMemoryError = 12432;

}  // namespace rec_mon

// A 512-unit string field: the text's units, zero-filled. A surrogate pair
// that would be cut at the end is left out whole rather than halved.
void PutRecMonString(std::span<uint8_t> field, std::u16string_view text);
// The units up to the first zero unit, or all 512 when there is none.
std::u16string GetRecMonString(std::span<const uint8_t> field);

enum class RecMonSide { Local, Far };

// What the sound channel thread keeps per side.
struct RecMonSideStats {
  double mean_absolute = 0;
  double mean_signed = 0;
  uint32_t level_tick = 0;
  int32_t pads = 0;
  int32_t trims = 0;
  int32_t peak_difference = 0;

  friend bool operator==(const RecMonSideStats&, const RecMonSideStats&) = default;
};

// Typed reads of the record's bytes (the mapping while locked, or a copy).
class TRecMonView {
 public:
  // `bytes` must hold the whole record; a shorter span reads as zeros.
  explicit TRecMonView(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool MarkerValid() const { return Marker() == rec_mon::kValidMarker; }
  uint32_t Marker() const { return U32(rec_mon::kMarker); }

  std::string FileName() const { return Text(rec_mon::kFileName); }
  bool RecordingActive() const { return Flag(rec_mon::kRecordingActive); }
  platform::OleDate StartTime() const { return Date(rec_mon::kStartTime); }
  uint32_t BytesRecorded() const { return U32(rec_mon::kBytesRecorded); }
  platform::OleDate LastUpdateTime() const { return Date(rec_mon::kLastUpdateTime); }
  uint32_t ConveyorSize() const { return U32(rec_mon::kConveyorSize); }
  uint32_t ConveyorFreeBytes() const { return U32(rec_mon::kConveyorFreeBytes); }
  uint32_t BytesDropped() const { return U32(rec_mon::kBytesDropped); }
  uint32_t BytesDroppedFirst() const { return U32(rec_mon::kBytesDroppedFirst); }
  uint32_t BytesDroppedSecond() const { return U32(rec_mon::kBytesDroppedSecond); }
  RecMonSideStats SideStats(RecMonSide side) const;
  int32_t RecordingScope() const { return I32(rec_mon::kRecordingScope); }
  bool StoppedByUser() const { return Flag(rec_mon::kStoppedByUser); }
  std::string CallId() const { return Text(rec_mon::kCallId); }
  bool IsPstn() const { return Flag(rec_mon::kIsPstn); }
  bool IsOutgoing() const { return Flag(rec_mon::kIsOutgoing); }
  // Field 0..7: handle 1, name 1, ... handle 4, name 4; out of range reads empty.
  std::string Party(size_t field) const;
  std::string CallStatus() const { return Text(rec_mon::kCallStatus); }
  platform::OleDate CallStatusTime() const { return Date(rec_mon::kCallStatusTime); }
  std::string RecordingParentFolder() const { return Text(rec_mon::kRecordingParentFolder); }
  bool Paused() const { return Flag(rec_mon::kPaused); }
  bool WillBeRecorded() const { return Flag(rec_mon::kWillBeRecorded); }
  int32_t NotRecordedReason() const { return I32(rec_mon::kNotRecordedReason); }
  bool MemoryError() const { return Flag(rec_mon::kMemoryError); }

 protected:
  bool Flag(size_t offset) const;
  uint32_t U32(size_t offset) const;
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
  double F64(size_t offset) const;
  platform::OleDate Date(size_t offset) const { return {F64(offset)}; }
  std::string Text(size_t offset) const;

 private:
  std::span<const uint8_t> bytes_;
};

// Typed writes as well; each writer uses it only inside its locked step.
class TRecMonRecord : public TRecMonView {
 public:
  explicit TRecMonRecord(std::span<uint8_t> bytes) : TRecMonView(bytes), bytes_(bytes) {}

  void SetMarkerValid() { SetU32(rec_mon::kMarker, rec_mon::kValidMarker); }
  void SetFileName(std::string_view text) { SetText(rec_mon::kFileName, text); }
  void SetRecordingActive(bool on) { SetFlag(rec_mon::kRecordingActive, on); }
  void SetStartTime(platform::OleDate at) { SetF64(rec_mon::kStartTime, at.days); }
  void SetBytesRecorded(uint32_t bytes) { SetU32(rec_mon::kBytesRecorded, bytes); }
  void SetLastUpdateTime(platform::OleDate at) { SetF64(rec_mon::kLastUpdateTime, at.days); }
  void SetConveyorSize(uint32_t bytes) { SetU32(rec_mon::kConveyorSize, bytes); }
  // Written by the capture library.
  void SetConveyorFreeBytes(uint32_t bytes) { SetU32(rec_mon::kConveyorFreeBytes, bytes); }
  void SetBytesDropped(uint32_t total, uint32_t first, uint32_t second);
  void SetMemoryError(bool on) { SetFlag(rec_mon::kMemoryError, on); }

  void SetSideStats(RecMonSide side, const RecMonSideStats& stats);
  void SetRecordingScope(int32_t scope) { SetU32(rec_mon::kRecordingScope, static_cast<uint32_t>(scope)); }
  void SetStoppedByUser(bool on) { SetFlag(rec_mon::kStoppedByUser, on); }
  void SetCallId(std::string_view text) { SetText(rec_mon::kCallId, text); }
  void SetIsPstn(bool on) { SetFlag(rec_mon::kIsPstn, on); }
  void SetIsOutgoing(bool on) { SetFlag(rec_mon::kIsOutgoing, on); }
  void SetParty(size_t field, std::string_view text);
  void SetCallStatus(std::string_view text) { SetText(rec_mon::kCallStatus, text); }
  void SetCallStatusTime(platform::OleDate at) { SetF64(rec_mon::kCallStatusTime, at.days); }
  void SetRecordingParentFolder(std::string_view text) { SetText(rec_mon::kRecordingParentFolder, text); }
  void SetPaused(bool on) { SetFlag(rec_mon::kPaused, on); }
  void SetReservedFlags(bool a, bool b);
  void SetWillBeRecorded(bool on) { SetFlag(rec_mon::kWillBeRecorded, on); }
  void SetNotRecordedReason(int32_t reason) {
    SetU32(rec_mon::kNotRecordedReason, static_cast<uint32_t>(reason));
  }

 private:
  void SetFlag(size_t offset, bool on);
  void SetU32(size_t offset, uint32_t value);
  void SetF64(size_t offset, double value);
  void SetText(size_t offset, std::string_view text);
  void Zero(size_t from, size_t to);
  friend class TRecMonChannel;

  std::span<uint8_t> bytes_;
};

// A copy of the record taken under the lock, read at leisure.
struct TRecMonCopy {
  std::array<uint8_t, rec_mon::kRecordBytes> bytes{};
  // False when the lock could not be had in time: the copy may be torn.
  bool consistent = true;

  TRecMonView View() const { return TRecMonView(bytes); }
};

// Step 1 of the writers: what the recorder writes when it starts.
enum class MemoryErrorOnStart { Keep, Clear };

// Step 2: the sound channel thread's update.
struct RecMonSoundUpdate {
  bool recording_active = false;
  platform::OleDate start_time;
  uint32_t bytes_recorded = 0;
  platform::OleDate update_time;
  int32_t recording_scope = 0;
  RecMonSideStats local;
  RecMonSideStats far;
};

// Step 4: call tracking's call details.
struct RecMonCallDetails {
  std::string call_id;
  bool is_pstn = false;
  bool is_outgoing = false;
  std::array<std::string, rec_mon::kPartyFields> parties;
  std::string status;
  platform::OleDate status_time;
  std::string recording_parent_folder;
  bool will_be_recorded = false;
  int32_t not_recorded_reason = 0;
  std::string file_name;
};

enum class RecordingRuns { No, Yes };

// One open view of the record with its named mutex. Several exist at once
// (one per writer or reader) and all see the same bytes. Every access is one
// locked step: a writer copies its fields in and lets go, so the window never
// sees half of an update and nobody holds the lock while doing anything else.
class TRecMonChannel {
 public:
  // Opens, or creates, the mutex and the mapping. Throws std::system_error.
  TRecMonChannel();
  // Never creates: nullopt when either object does not exist. For onlookers.
  static std::optional<TRecMonChannel> OpenExisting();

  // Waits for the mutex (an owner that died is recovered); false when the
  // mutex failed or the time-out passed.
  bool Lock(uint32_t timeout_ms = platform::NamedMutex::kInfinite);
  void Unlock();

  // The live record; only between Lock and Unlock.
  TRecMonRecord Record() { return TRecMonRecord(std::span<uint8_t>(Bytes(), rec_mon::kRecordBytes)); }

  // The writers' steps. Each is one Lock/Unlock; a failure is swallowed
  // (false), as the writers of the Part do.
  bool PublishRecorderStart(std::string_view file_name, MemoryErrorOnStart memory_error);
  bool PublishSoundUpdate(const RecMonSoundUpdate& update);
  bool PublishPaused(bool paused);
  bool PublishStoppedByUser(bool stopped);
  bool PublishCallDetails(const RecMonCallDetails& details, RecordingRuns recording);
  // At program start: a record left by a copy that died mid-recording must
  // not show a phantom recording.
  bool ClearRecordingActive();

  // A copy of the whole record. With a finite time-out the copy is taken
  // even when the lock is not had (marked inconsistent): an onlooker must
  // not hang behind a stuck writer.
  std::optional<TRecMonCopy> Copy(uint32_t lock_timeout_ms = platform::NamedMutex::kInfinite);
  // What the Call Details window uses: nothing when the marker is not valid.
  std::optional<TRecMonCopy> ReadForWindow();

 private:
  TRecMonChannel(platform::SharedMemory memory, platform::NamedMutex mutex);
  uint8_t* Bytes() const { return static_cast<uint8_t*>(memory_.data()); }
  template <typename Step>
  bool InStep(Step&& step);

  platform::SharedMemory memory_;
  platform::NamedMutex mutex_;
};

}  // namespace dravenly
