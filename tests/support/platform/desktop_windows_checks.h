#pragma once

// Checks every DesktopWindows backend must pass: two "processes" (two
// desktop connections) on one loop talk the way Skype and its clients do.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop_windows.h"
#include "platform/message_loop.h"

namespace dravenly::platform::testing {

// Waits for `done` while the loop runs, for at most five seconds of the
// loop's clock.
inline bool WaitFor(MessageLoop& loop, const std::function<bool()>& done) {
  return loop.WaitUntil(done, 5000, 10);
}

struct Received {
  std::vector<std::array<uint32_t, 3>> messages;
  std::vector<std::pair<DesktopWindow, std::string>> texts;
  int closes = 0;
  DesktopWindowHandlers Handlers() {
    return {[this](uint32_t m, uint32_t w, uint32_t l) {
              messages.push_back({m, w, l});
            },
            [this](DesktopWindow from, std::string_view text) { texts.emplace_back(from, text); },
            [this] { ++closes; }};
  }
};

// `tag` keeps class names apart from other tests sharing an X server.
inline void CheckDesktopConformance(MessageLoop& loop, DesktopWindows& skype, DesktopWindows& client,
                                    const std::string& tag = "") {
  Received at_skype, at_client;
  const std::string skype_class = "tSkMainForm.UnicodeClass" + tag;
  const DesktopWindow skype_window = skype.CreateWindow(skype_class, "Skype - alice", at_skype.Handlers());
  const DesktopWindow client_window =
      client.CreateWindow("TOmbrelMsgProcForm_", "OmbrelMsgProcForm_", at_client.Handlers());

  // Found by class, with title and owning process.
  EXPECT_EQ(client.FindWindowByClass(skype_class), skype_window);
  const auto info = client.Describe(skype_window);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "Skype - alice");
  EXPECT_EQ(info->class_name, skype_class);
  skype.SetTitle(skype_window, "Skype - bob");
  EXPECT_EQ(client.Describe(skype_window)->title, "Skype - bob");

  // Registered messages mean the same on both sides.
  const uint32_t discover = client.RegisterMessage("SkypeControlAPIDiscover");
  EXPECT_EQ(skype.RegisterMessage("SkypeControlAPIDiscover"), discover);
  EXPECT_NE(client.RegisterMessage("SkypeControlAPIAttach"), discover);

  client.Broadcast(discover, client_window, 0);
  const std::array<uint32_t, 3> discovered{discover, client_window, 0};
  ASSERT_TRUE(WaitFor(loop, [&] {
    return std::find(at_skype.messages.begin(), at_skype.messages.end(), discovered) !=
           at_skype.messages.end();
  }));

  const uint32_t attach = skype.RegisterMessage("SkypeControlAPIAttach");
  EXPECT_TRUE(skype.PostMessage(client_window, attach, skype_window, 0x8001));
  // The client saw its own broadcast too, as on the system we stand in for.
  const std::array<uint32_t, 3> expected{attach, skype_window, 0x8001};
  ASSERT_TRUE(WaitFor(loop, [&] {
    return std::find(at_client.messages.begin(), at_client.messages.end(), expected) !=
           at_client.messages.end();
  }));

  // Texts of every length around the 20-byte chunks, and UTF-8, arrive whole
  // and in order, naming their sender.
  const std::vector<std::string> texts = {"",
                                          "PING",
                                          std::string(19, 'a'),
                                          std::string(20, 'b'),
                                          std::string(21, 'c'),
                                          "USER zoë FULLNAME Zoë Müller 😀",
                                          std::string(1000, 'x')};
  for (const auto& text : texts) EXPECT_TRUE(client.SendCopyData(client_window, skype_window, text));
  ASSERT_TRUE(WaitFor(loop, [&] { return at_skype.texts.size() == texts.size(); }));
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(at_skype.texts[i].second, texts[i]);
    EXPECT_EQ(at_skype.texts[i].first, client_window);
  }

  // A window that takes texts only from one sender never hears the others.
  Received at_picky;
  DesktopWindowHandlers picky = at_picky.Handlers();
  picky.accepts_text_from = [skype_window](DesktopWindow sender) { return sender == skype_window; };
  const DesktopWindow picky_window = client.CreateWindow("Picky", "", std::move(picky));
  client.DestroyWindow(client_window);  // texts for the process go to the picky window now
  const DesktopWindow stranger = skype.CreateWindow("Stranger", "", {});
  EXPECT_TRUE(skype.SendCopyData(stranger, picky_window, std::string(45, 's')));
  EXPECT_TRUE(skype.SendCopyData(skype_window, picky_window, "CONNSTATUS ONLINE"));
  ASSERT_TRUE(WaitFor(loop, [&] { return !at_picky.texts.empty(); }));
  loop.WaitProcessingMessages(50);
  EXPECT_EQ(at_picky.texts,
            (std::vector<std::pair<DesktopWindow, std::string>>{{skype_window, "CONNSTATUS ONLINE"}}));
  skype.DestroyWindow(stranger);

  // Sending to a window that is gone fails, and it has no owner.
  const DesktopWindow gone = skype.CreateWindow("Temporary", "", {});
  const pid_t owner = client.OwnerProcess(gone);
  EXPECT_GT(owner, 0);
  EXPECT_EQ(client.OwnerProcess(skype_window), owner);  // one "process" made both
  skype.DestroyWindow(gone);
  EXPECT_FALSE(client.SendCopyData(picky_window, gone, "anyone?"));
  EXPECT_FALSE(client.PostMessage(gone, attach, 0, 0));
  EXPECT_FALSE(client.Exists(gone));
  EXPECT_EQ(client.OwnerProcess(gone), 0);
  EXPECT_EQ(client.OwnerProcess(0), 0);

  client.Close(skype_window);
  ASSERT_TRUE(WaitFor(loop, [&] { return at_skype.closes == 1; }));

  const std::string property = "_SKYPE_INSTANCE" + tag;
  skype.PublishWindow(property, skype_window);
  EXPECT_EQ(client.PublishedWindow(property), skype_window);
  skype.PublishWindow(property, 0);
  EXPECT_EQ(client.PublishedWindow(property), 0u);

  skype.DestroyWindow(skype_window);
  client.DestroyWindow(picky_window);
}

}  // namespace dravenly::platform::testing
