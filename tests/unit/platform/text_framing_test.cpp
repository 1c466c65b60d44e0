/*
 * Checks that TextFraming rebuilds NUL-terminated texts from fixed-size chunks, each from a
 * numbered sender and marked as beginning a text or continuing one. Helpers build chunk streams:
 * whole framed texts, streams joined one after another, two senders taking turns, one unfinished
 * chunk from each of many senders, and texts whose final chunk never comes. Each table case feeds
 * its chunks to a fresh TextFraming, collects Complete texts with their sender and counts Dropped
 * results. After every chunk it checks the pending byte and sender limits.
 */
#include "platform/text_framing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace dravenly::platform {
namespace {

constexpr uint32_t kSkype = 1, kOtherAllowed = 2, kStranger = 666;

struct Chunk {
  uint32_t sender;
  bool begins;
  std::string bytes;  // at most 20
};
using Chunks = std::vector<Chunk>;

// A text as a sender puts it on the wire: with its NUL, 20 bytes a chunk.
Chunks Framed(uint32_t sender, const std::string& text) {
  // The NUL belongs to the wire form: "PING" is 5 bytes in one chunk, while a 20-byte text becomes
  // 21 bytes, a second chunk holding only the NUL.
  const std::string bytes = text + '\0';
  Chunks chunks;
  for (size_t pos = 0; pos < bytes.size(); pos += TextFraming::kChunkBytes)
    chunks.push_back({sender, pos == 0, bytes.substr(pos, TextFraming::kChunkBytes)});
  return chunks;
}

Chunks Joined(std::vector<Chunks> parts) {
  Chunks all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Takes turns between two senders' chunks.
Chunks Interleaved(const Chunks& a, const Chunks& b) {
  Chunks all;
  // With 3 chunks in a and 1 in b, the order is a0 b0 a1 a2.
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < a.size()) all.push_back(a[i]);
    if (i < b.size()) all.push_back(b[i]);
  }
  return all;
}

// Each sender's unfinished text of one chunk.
Chunks OneChunkEach(uint32_t first_sender, size_t senders) {
  Chunks all;
  for (size_t i = 0; i < senders; ++i)
    all.push_back(
        {static_cast<uint32_t>(first_sender + i), true, std::string(TextFraming::kChunkBytes, 'u')});
  return all;
}

Chunks Unfinished(uint32_t sender, size_t bytes) {
  Chunks chunks = Framed(sender, std::string(bytes, 'm'));
  // Unfinished(sender, 40) frames 41 bytes as 20, 20 and 1; dropping the last leaves 40 bytes
  // pending.
  chunks.pop_back();  // the chunk with the end never comes
  return chunks;
}

using Texts = std::vector<std::pair<uint32_t, std::string>>;

TEST(TextFraming, PutsTextsTogetherWithinBounds) {
  // The appended tail puts this past kMaxTextBytes, so the text is dropped and its later chunks
  // must not surface as a text of their own.
  const std::string overlong =
      std::string(TextFraming::kMaxTextBytes, 'A') + " USER mallory FULLNAME Evil Tail";
  const std::string forty = "CALL 12 STATUS INPROGRESS, CALL 13 ABCD";
  // 39 bytes plus the NUL fill exactly two chunks, so the end falls on the last byte of a chunk.
  ASSERT_EQ(forty.size() % 20, 19u);
  struct Case {
    const char* name;
    Chunks chunks;
    Texts texts;
    // How many Add calls returned Dropped for the case.
    size_t dropped;
  };
  // In "many senders" the first 100000 ids are 100000 and up, all refused by the filter; the 100
  // allowed ones exceed kMaxPendingSenders by the expected number of drops.
  const Case cases[] = {
      {"the tail of a dropped text is no text",
       Joined({Framed(kSkype, overlong), Framed(kSkype, "PING")}),
       {{kSkype, "PING"}},
       1},
      {"a continuation without a BEGIN", {{kSkype, false, "CONNSTATUS OFFLINE"}}, {}, 0},
      {"a new BEGIN replaces an unfinished text",
       Joined({Unfinished(kSkype, 40), Framed(kSkype, "PONG")}),
       {{kSkype, "PONG"}},
       0},
      {"two interleaved senders",
       Interleaved(Framed(kSkype, "USER bob FULLNAME Bob Builder"),
                   Framed(kOtherAllowed, "CALLS 25, 56, 57")),
       {{kOtherAllowed, "CALLS 25, 56, 57"}, {kSkype, "USER bob FULLNAME Bob Builder"}},
       0},
      {"a sender that may not send",
       Interleaved(Framed(kStranger, "USER mallory FULLNAME Mallory"), Framed(kSkype, "USERSTATUS ONLINE")),
       {{kSkype, "USERSTATUS ONLINE"}},
       0},
      {"lengths that are multiples of 20",
       Joined(
           {Framed(kSkype, std::string(20, 'b')), Framed(kSkype, std::string(40, 'c')), Framed(kSkype, "")}),
       {{kSkype, std::string(20, 'b')}, {kSkype, std::string(40, 'c')}, {kSkype, ""}},
       0},
      {"many senders",
       Joined({OneChunkEach(100'000, 100'000), OneChunkEach(0, 100)}),
       {},
       100 - TextFraming::kMaxPendingSenders},
      {"unfinished long texts",
       Joined({Unfinished(10, TextFraming::kMaxTextBytes - 20),
               Unfinished(11, TextFraming::kMaxTextBytes - 20),
               Unfinished(12, TextFraming::kMaxTextBytes - 20), Framed(kSkype, forty)}),
       {{kSkype, forty}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Senders below 100 are windows we accept texts from.
    TextFraming framing([](uint32_t sender) { return sender < 100; });
    Texts texts;
    size_t dropped = 0;
    for (const Chunk& chunk : c.chunks) {
      // Add always reads a full kChunkBytes, so a short last chunk is followed by zeros here.
      char bytes[TextFraming::kChunkBytes] = {};
      std::memcpy(bytes, chunk.bytes.data(), chunk.bytes.size());
      std::string text;
      switch (framing.Add(chunk.sender, chunk.begins, bytes, text)) {
        case TextFraming::Result::Complete:
          texts.emplace_back(chunk.sender, text);
          break;
        case TextFraming::Result::Dropped:
          ++dropped;
          break;
        default:
          break;
      }
      // Checked after every chunk, so a limit passed even briefly fails the case.
      ASSERT_LE(framing.pending_bytes(), TextFraming::kMaxPendingBytes);
      ASSERT_LE(framing.pending_senders(), TextFraming::kMaxPendingSenders);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(dropped, c.dropped);
  }
}

}  // namespace
}  // namespace dravenly::platform
