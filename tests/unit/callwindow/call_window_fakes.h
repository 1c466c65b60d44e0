#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "callwindow/call_window_core.h"
#include "callwindow/call_window_view.h"
#include "capture/rec_mon_channel.h"

namespace dravenly {

// The core as the handler sees it: every command written down as one line.
class RecordingCore final : public CallWindowCore {
 public:
  void UpdateCallSubject(const std::string& id, const std::string& subject) override {
    Add("subject " + id + " " + subject);
  }
  void UpdateCallNotes(const std::string& id, const std::string& notes) override {
    Add("notes " + id + " " + notes);
  }
  void HangUp(const std::string& id) override { Add("hang up " + id); }
  void StartRecording() override { Add("start recording"); }
  void DiscardRecording(const std::string& file) override { Add("discard " + file); }
  void TogglePauseRecording() override { Add("toggle pause"); }
  void PlayRecording(const std::string& id) override { Add("play " + id); }
  void PlayStoredConversation(const std::string& entry_id) override { Add("play stored " + entry_id); }
  void ExecuteTag(const std::string& tag) override { Add("tag " + tag); }
  void RunSkype() override { Add("run skype"); }
  void SendFocus() override { Add("focus"); }
  TOmbrelOutlookHelper* Records() override { return records; }

  std::vector<std::string> commands;
  TOmbrelOutlookHelper* records = nullptr;

 private:
  void Add(std::string line) { commands.push_back(std::move(line)); }
};

// The window: counts refreshes and answers the stop dialog as told.
class ScriptedView final : public CallWindowView {
 public:
  void Refresh() override { ++refreshes; }
  void RecordingStarted() override { events.push_back("started"); }
  void RecordingStopped() override { events.push_back("stopped"); }
  StopRecordingChoice AskHowToStopRecording() override {
    events.push_back("asked");
    return stop_choice;
  }

  int refreshes = 0;
  std::vector<std::string> events;
  StopRecordingChoice stop_choice = StopRecordingChoice::KeepAndPause;
};

// A recording monitor record the test fills in, handed out by value as the
// channel hands out its copies.
struct ChannelStandIn {
  ChannelStandIn() { Record().SetMarkerValid(); }
  TRecMonRecord Record() { return TRecMonRecord(copy.bytes); }
  // A call with up to four parties given as handle and name.
  void ShowCall(const std::string& id, std::vector<std::pair<std::string, std::string>> parties = {}) {
    TRecMonRecord record = Record();
    record.SetCallId(id);
    for (size_t i = 0; i < 4; ++i) {
      record.SetParty(2 * i, i < parties.size() ? parties[i].first : "");
      record.SetParty(2 * i + 1, i < parties.size() ? parties[i].second : "");
    }
    record.SetCallStatusTime({});
  }
  std::optional<TRecMonCopy> Read() const {
    if (unreadable) return std::nullopt;
    return copy;
  }

  TRecMonCopy copy;
  bool unreadable = false;
};

}  // namespace dravenly
