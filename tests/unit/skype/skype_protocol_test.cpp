/*
 * Exercises the Skype link's handling of Skype's text protocol through the SkypeTest fixture. The
 * fixture supplies a link (link_), a scripted Skype (skype_), an event loop with a controllable
 * clock (loop_) and a call window that records the messages posted to it. Most tests either hand a
 * keyword and its rest straight to ProcessNotification, or start skype_ and attach so that
 * requests and replies pass through the loop. They then read the values the link keeps, the
 * requests skype_ received or the messages posted. Several tests build their own
 * TOmbrelSkypeHandler to give it settings, records, an owner or an environment that the fixture's
 * link lacks.
 */
#include <filesystem>

#include "core/settings.h"
#include "skype/skype_errors.h"
#include "skype_fixture.h"
#include "store/conversation_records.h"

namespace dravenly {
namespace {

// Codes found in the table give their text with the code in parentheses. Every other code,
// including 0 and codes beyond the table, falls back to "Skype Error" and the number.
TEST(SkypeErrors, TextsFromTheTable) {
  EXPECT_EQ(SkypeErrorText(9), "Unknown user (9)");
  EXPECT_EQ(SkypeErrorText(68), "Access denied (68)");
  EXPECT_EQ(SkypeErrorText(107), "No parameters allowed to SEARCH CHATS (107)");
  EXPECT_EQ(SkypeErrorText(17), "Skype Error 17");
  EXPECT_EQ(SkypeErrorText(999), "Skype Error 999");
  EXPECT_EQ(SkypeErrorText(0), "Skype Error 0");
}

// Adds nothing to SkypeTest; it only groups the tests that share the fixture's link, scripted
// Skype and loop.
class DispatcherTest : public SkypeTest {};

// The cases run in order on the one link_, and each checks only the field its keyword fills, so
// earlier lines stay in effect: the three lines before the first ERROR prove that pings, call
// lines and unknown keywords leave FLastError empty. Extra spaces between keyword and value never
// reach the field. A value that is not a number gives 0 for the balance, 1 for the protocol and 0
// as the error code, and an empty value gives an empty field.
TEST_F(DispatcherTest, KeywordsFillTheLinksValues) {
  struct Case {
    const char* line;
    std::function<void(TOmbrelSkypeHandler&)> check;
  };
  const Case cases[] = {
      {"USERSTATUS AWAY", [](auto& l) { EXPECT_EQ(l.Told().FUserStatus, "AWAY"); }},
      {"SKYPEVERSION 2.0.0.72", [](auto& l) { EXPECT_EQ(l.Told().FSkypeVersion, "2.0.0.72"); }},
      {"VOICEMAILS 65, 70, 71", [](auto& l) { EXPECT_EQ(l.Told().FVoiceMails, "65, 70, 71"); }},
      {"CONNSTATUS    CONNECTING", [](auto& l) { EXPECT_EQ(l.Told().FConnStatus, "CONNECTING"); }},
      {"CURRENTUSERHANDLE   alice", [](auto& l) { EXPECT_EQ(l.Told().FCurrentUserHandle, "alice"); }},
      {"PROFILE IPCOUNTRY at", [](auto& l) { EXPECT_EQ(l.Told().FIPCountry, "at"); }},
      {"PROFILE PSTN_BALANCE_CURRENCY SEK", [](auto& l) { EXPECT_EQ(l.Told().FPstnBalanceCurrency, "SEK"); }},
      {"PROFILE PSTN_BALANCE 110", [](auto& l) { EXPECT_EQ(l.Told().FPstnBalance, 0.0); }},
      {"PROFILE PSTN_BALANCE lots", [](auto& l) { EXPECT_EQ(l.Told().FPstnBalance, 0.0); }},
      {"USERS tim, joe, mike", [](auto& l) { EXPECT_EQ(l.Told().FFriends, "tim, joe, mike"); }},
      {"PROTOCOL 4", [](auto& l) { EXPECT_EQ(l.Told().FProtocol, 4); }},
      {"PROTOCOL x", [](auto& l) { EXPECT_EQ(l.Told().FProtocol, 1); }},
      {"AUDIO_OUT SB Audigy 2 ZS Audio [DC00]",
       [](auto& l) { EXPECT_EQ(l.Told().FAudioOut, "SB Audigy 2 ZS Audio [DC00]"); }},
      {"AUDIO_IN ", [](auto& l) { EXPECT_EQ(l.Told().FAudioIn, ""); }},
      // Before any ERROR: they leave the last error as it is.
      {"PONG", [](auto& l) { EXPECT_EQ(l.State().FLastError, ""); }},
      {"CALL 12 STATUS RINGING", [](auto& l) { EXPECT_EQ(l.State().FLastError, ""); }},
      {"NOSUCHKEYWORD 1 2", [](auto& l) { EXPECT_EQ(l.State().FLastError, ""); }},
      {"ERROR 999", [](auto& l) { EXPECT_EQ(l.State().FLastError, "Skype Error 999"); }},
      {"ERROR x", [](auto& l) { EXPECT_EQ(l.State().FLastError, "Skype Error 0"); }},
  };
  for (const Case& c : cases) {
    // The trace names the line in any failure, since all cases share one test.
    SCOPED_TRACE(c.line);
    // Gives the same keyword and rest pair that later tests pass by hand, such as "PROFILE" and
    // "PSTN_BALANCE 250".
    const auto [keyword, rest] = SplitKeyword(c.line);
    link_.ProcessNotification(keyword, rest);
    c.check(link_);
  }
}

// The ping asks for the balance once, and again after an SMS went out
// (it costs credit).
TEST_F(DispatcherTest, ASentSmsMakesThePingAskForTheBalanceAgain) {
  // Starting skype_ and attaching lets the link's ping run on the loop. The first ping asks for
  // currency and balance, two requests under this prefix, and the second ping asks nothing more,
  // so the count holds at 2.
  skype_.Start();
  link_.EnsureSkypeRunningAndAttached(0);
  loop_.AdvanceTime(20'000);                            // two pings
  EXPECT_EQ(Received("GET PROFILE PSTN_BALANCE"), 2u);  // currency and balance
  // A sending SMS alone does not re-arm the query: the ping after it leaves the count at 2.
  skype_.Notify("SMS 7 STATUS SENDING");
  loop_.AdvanceTime(10'000);
  EXPECT_EQ(Received("GET PROFILE PSTN_BALANCE"), 2u);
  // Only SENT_TO_SERVER does, and the next ping asks for both again, taking the count from 2 to 4.
  skype_.Notify("SMS 7 STATUS SENT_TO_SERVER");
  loop_.AdvanceTime(10'000);
  EXPECT_EQ(Received("GET PROFILE PSTN_BALANCE"), 4u);
}

// Call tracking and voice mails plug in by keyword: what Skype sends under a
// registered keyword reaches the part that registered it, the answer to the
// attach's search included, and a later registration takes a keyword over.
TEST_F(DispatcherTest, RegisteredPartsGetTheirNotificationsThroughTheTable) {
  // Each vector collects the rest of the line, after the keyword, that one registered handler
  // receives.
  std::vector<std::string> searches, calls, voice_mails;
  SkypeDispatcher& table = link_.Dispatcher();
  // CALLS and CALL are separate entries. The searches get only "12, 14" and the calls only the
  // CALL line, so a keyword must match an entry whole, not as a prefix.
  table.Register("CALLS", [&](const std::string& rest) { searches.push_back(rest); });
  table.Register("CALL", [&](const std::string& rest) { calls.push_back(rest); });
  table.Register("VOICEMAIL", [&](const std::string& rest) { voice_mails.push_back("replaced " + rest); });
  // Registering VOICEMAIL again replaces the first handler, so no "replaced" entry ever appears.
  table.Register("VOICEMAIL", [&](const std::string& rest) { voice_mails.push_back(rest); });
  // The attach sends SEARCH ACTIVECALLS and this reply comes back under CALLS, so the search's
  // answer reaches the table the same way an unasked notification does.
  skype_.replies["SEARCH ACTIVECALLS"] = {"CALLS 12, 14"};
  skype_.Start();
  link_.EnsureSkypeRunningAndAttached(0);
  skype_.Notify("CALL 12 STATUS INPROGRESS");
  skype_.Notify("VOICEMAIL 65 TYPE INCOMING");
  skype_.Notify("USERSTATUS DND");                 // another part's
  skype_.Notify("CHATMESSAGE 3 STATUS RECEIVED");  // nobody's: ignored
  // Lines sent by skype_ are delivered only when the loop runs.
  loop_.AdvanceTime(10);
  EXPECT_EQ(searches, std::vector<std::string>{"12, 14"});
  EXPECT_EQ(calls, std::vector<std::string>{"12 STATUS INPROGRESS"});
  EXPECT_EQ(voice_mails, std::vector<std::string>{"65 TYPE INCOMING"});
  // USERSTATUS has no handler registered here yet still fills the link's own value, while
  // CHATMESSAGE, with no entry, is dropped without effect.
  EXPECT_EQ(link_.Told().FUserStatus, "DND");
  EXPECT_FALSE(table.Handles("CHATMESSAGE"));
}

// Every change of the status, and only a change, refreshes the Call Details
// window.
TEST_F(DispatcherTest, StatusChangesRefreshTheCallWindow) {
  // The message the call window expects on each status change, with 0 as its argument.
  const std::pair<uint32_t, uintptr_t> refresh{kMsgRefreshCallWindow, 0};
  link_.SetAppStatus(AppStatus::Attaching);
  // Setting the same status twice posts nothing the second time, so three calls give two
  // refreshes.
  link_.SetAppStatus(AppStatus::Attaching);
  link_.SetAppStatus(AppStatus::Attached);
  EXPECT_EQ(CurrentAppStatus(), AppStatus::Attached);
  EXPECT_EQ(call_window_.posted, (std::vector<std::pair<uint32_t, uintptr_t>>{refresh, refresh}));
}

TEST_F(DispatcherTest, VersionDecidesTheCountryQuery) {
  const std::pair<const char*, size_t> cases[] = {
      {"2.0.0.72", 0}, {"3.8.0.115", 1}, {"10.1.0.1", 0}, {"2.5.0.1", 1}};
  for (const auto& [version, queries] : cases) {
    skype_.Quit();
    skype_.received.clear();
    skype_.replies["GET SKYPEVERSION"] = {std::string("SKYPEVERSION ") + version};
    skype_.Start();
    link_.EnsureSkypeRunningAndAttached(1);
    EXPECT_EQ(Received("GET PROFILE IPCOUNTRY"), queries) << version;
  }
}

TEST_F(DispatcherTest, ProtocolFourIsAccepted) {
  // The link asks for protocol 5, and skype_ is scripted to answer 4. The link keeps 4 and then
  // finishes attaching, as the user handle shows.
  skype_.replies["PROTOCOL 5"] = {"PROTOCOL 4"};
  skype_.Start();
  link_.EnsureSkypeRunningAndAttached(0);
  EXPECT_EQ(link_.Told().FProtocol, 4);
  EXPECT_EQ(link_.Told().FCurrentUserHandle, "alice");
}

// A link of its own gets settings and records, and each file in the Inbox folder under documents
// counts as one low-credit notice.
TEST_F(DispatcherTest, LowCreditIsNoticedOnce) {
  TOmbrelHelper settings;
  TOmbrelOutlookHelper records;
  TOmbrelSkypeHandler link(loop_, own_windows_, Services(&settings, &records), nullptr, skype_.Environment());
  const std::string inbox = home_.documents() + "/Dravenly/Inbox";
  auto notices = [&] {
    // Before any notice there is no Inbox folder, which counts as zero.
    if (!std::filesystem::exists(inbox)) return size_t{0};
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(inbox), {}));
  };
  // 250 cents is 2.5 and is stored as "2.50" with no notice. The drop to 150 adds one notice, and
  // the fall to 120 a second later adds none, though "1.20" is still stored.
  link.ProcessNotification("PROFILE", "PSTN_BALANCE 250");
  EXPECT_DOUBLE_EQ(link.Told().FPstnBalance, 2.5);
  EXPECT_TRUE(link.Told().FBalanceKnown);
  EXPECT_EQ(settings.FCreditAtLastCheck, "2.50");
  EXPECT_EQ(notices(), 0u);
  link.ProcessNotification("PROFILE", "PSTN_BALANCE 150");
  EXPECT_EQ(notices(), 1u);
  loop_.clock().Advance(1000);
  link.ProcessNotification("PROFILE", "PSTN_BALANCE 120");
  EXPECT_EQ(notices(), 1u);
  // A fresh settings object reads the value back, so it was written out at once, not only held in
  // memory.
  TOmbrelHelper reloaded;  // saved at once
  EXPECT_EQ(reloaded.FCreditAtLastCheck, "1.20");

  // With the warning suppressed, even a fall from 9.00 to 1.00 adds no notice.
  settings.FSuppressCreditWarning = true;
  settings.FCreditAtLastCheck = "9.00";
  link.ProcessNotification("PROFILE", "PSTN_BALANCE 100");
  EXPECT_EQ(notices(), 1u);
}

// A double times 100 falls short of the whole cent for many amounts
// (1.15 gave 114), so the balance is kept in cents from the text on.
TEST_F(DispatcherTest, BalanceIsCountedInWholeCents) {
  // Each amount from 0 to 99,999 cents goes in as text. off gathers those whose kept cents differ
  // from the input, where 110 is expected to give 0 as in the keyword test.
  std::vector<int> off;
  for (int cents = 0; cents < 100'000; ++cents) {
    link_.ProcessNotification("PROFILE", "PSTN_BALANCE " + std::to_string(cents));
    if (link_.Told().FPstnBalanceCents != (cents == 110 ? 0 : cents)) off.push_back(cents);
  }
  // gtest builds the failure message only when the expectation fails, so off.front() is never read
  // from an empty vector.
  EXPECT_TRUE(off.empty()) << off.size() << " amounts are off, the first " << off.front();

  TOmbrelHelper settings;
  TOmbrelSkypeHandler with_settings(loop_, own_windows_, Services(&settings), nullptr, skype_.Environment());
  // The stored text has two decimals taken from the whole cents: 115 gives "1.15", 29 gives "0.29"
  // with a leading zero, -5 keeps its sign as "-0.05", and 123456789 gives "1234567.89" with no
  // grouping.
  const std::pair<const char*, const char*> stored[] = {
      {"115", "1.15"}, {"29", "0.29"}, {"201", "2.01"}, {"-5", "-0.05"}, {"123456789", "1234567.89"}};
  for (const auto& [balance, text] : stored) {
    with_settings.ProcessNotification("PROFILE", std::string("PSTN_BALANCE ") + balance);
    EXPECT_EQ(settings.FCreditAtLastCheck, text) << balance;
  }
}

// PHONE_OFFICE answers the "Business" type and PHONE_MOBILE the "Cell" type. A type with no number
// and a user never seen both give an empty string.
TEST_F(DispatcherTest, NumbersByDefaultType) {
  link_.ProcessNotification("USER", "zoe PHONE_OFFICE +1 212 555 0100");
  link_.ProcessNotification("USER", "zoe PHONE_MOBILE +49 171 5550123");
  EXPECT_EQ(link_.PhoneNumberOfType("zoe", "Business"), "+1 212 555 0100");
  EXPECT_EQ(link_.PhoneNumberOfType("zoe", "Cell"), "+49 171 5550123");
  EXPECT_EQ(link_.PhoneNumberOfType("zoe", "Home"), "");
  EXPECT_EQ(link_.PhoneNumberOfType("zoe", "Fax"), "");
  EXPECT_EQ(link_.PhoneNumberOfType("nobody", "Cell"), "");
}

// All lines go to one user, zoe, in order, so a later case sees what earlier ones set: the empty
// COUNTRY keeps "Estonia", and LASTONLINETIMESTAMP leaves the full name alone. COUNTRY keeps only
// the name after the code, and ABOUT sets AboutKnown even when empty. Phone numbers keep digits
// only: "+1 (212) 555-0100 ext. 7" has twelve digits and keeps its last six, "501007", while "12"
// is kept whole.
TEST_F(DispatcherTest, UserProperties) {
  struct Case {
    const char* line;
    std::function<void(const TOmbrelStoredUser&)> check;
  };
  const Case cases[] = {
      {"USER zoe COUNTRY ee Estonia", [](auto& u) { EXPECT_EQ(u.Country, "Estonia"); }},
      {"USER zoe LANGUAGE Deutsch", [](auto& u) { EXPECT_EQ(u.Language, "Deutsch"); }},
      {"USER zoe COUNTRY ", [](auto& u) { EXPECT_EQ(u.Country, "Estonia"); }},  // empty: kept
      {"USER zoe PHONE_OFFICE +1 (212) 555-0100 ext. 7",
       [](auto& u) { EXPECT_EQ(u.PhoneOfficeDigits, "501007"); }},
      {"USER zoe PHONE_HOME 12", [](auto& u) { EXPECT_EQ(u.PhoneHomeDigits, "12"); }},
      {"USER zoe ABOUT ", [](auto& u) { EXPECT_TRUE(u.AboutKnown); }},
      {"USER zoe FULLNAME Zoë Müller", [](auto& u) { EXPECT_EQ(u.FullName, "Zoë Müller"); }},
      {"USER zoe LASTONLINETIMESTAMP 1700000000", [](auto& u) { EXPECT_EQ(u.FullName, "Zoë Müller"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto [keyword, rest] = SplitKeyword(c.line);
    link_.ProcessNotification(keyword, rest);
    // Find returns a pointer that is dereferenced, so zoe must be known, and the first case is the
    // one that makes her known.
    c.check(*link_.Users().Find("zoe"));
  }
}

// Records each change the link reports to its owner as handle|name|status, ignoring the time.
struct StatusRecorder : SkypeHandlerOwner {
  std::vector<std::string> changes;
  void SkypeUserOnlineStatusChanged(const std::string& handle, const std::string& name, platform::OleDate,
                                    const std::string& status) override {
    changes.push_back(handle + "|" + name + "|" + status);
  }
};

// Only zoe reaches the owner. The user's own handle, echo123 and a SKYPEOUT number are all left
// out, and with no full name known the name repeats the handle. CameOnlineTime is set to the clock
// on coming online, kept through AWAY and reset to an empty OleDate on OFFLINE.
TEST_F(DispatcherTest, OnlineStatusTellsTheOwnerAndTimesComingOnline) {
  StatusRecorder owner;
  TOmbrelSkypeHandler link(loop_, own_windows_, Services(), &owner, skype_.Environment());
  link.ProcessNotification("CURRENTUSERHANDLE", "alice");
  for (const char* line : {"zoe ONLINESTATUS ONLINE", "alice ONLINESTATUS ONLINE",
                           "echo123 ONLINESTATUS ONLINE", "+4930 ONLINESTATUS SKYPEOUT"})
    link.ProcessNotification("USER", line);
  EXPECT_EQ(owner.changes, std::vector<std::string>{"zoe|zoe|ONLINE"});
  const platform::OleDate came_online = link.Users().Find("zoe")->CameOnlineTime;
  EXPECT_EQ(came_online, loop_.clock().Now());
  loop_.clock().Advance(5000);
  link.ProcessNotification("USER", "zoe ONLINESTATUS AWAY");  // still on-line
  EXPECT_EQ(link.Users().Find("zoe")->CameOnlineTime, came_online);
  link.ProcessNotification("USER", "zoe ONLINESTATUS OFFLINE");
  EXPECT_EQ(link.Users().Find("zoe")->CameOnlineTime, platform::OleDate{});
}

// Durations are OleDate day fractions, hence seconds / 86400. 65 s reads "1 minute and 5 seconds"
// and 60 s drops the zero seconds. 3700 s (1 h 1 min 40 s) switches to hours:minutes "01:01" and
// drops the seconds. 1 s is singular, and 0 s leaves out the Duration part. A call that did not
// connect gets its failure in parentheses instead, and a MISSED call also loses its direction
// word.
TEST_F(DispatcherTest, SubjectsSayWhatHappened) {
  struct Case {
    ConversationKind kind;
    const char* type;
    bool connected;
    const char* failure;
    int seconds;
    const char* subject;
  };
  constexpr ConversationKind kCall = ConversationKind::Call, kVoiceMail = ConversationKind::VoiceMail;
  const Case cases[] = {
      {kCall, "INCOMING_P2P", true, "", 65, "Incoming Skype voice call. Duration: 1 minute and 5 seconds"},
      {kCall, "INCOMING_P2P", true, "", 60, "Incoming Skype voice call. Duration: 1 minute"},
      {kCall, "OUTGOING_P2P", true, "", 3700, "Outgoing Skype voice call. Duration: 01:01"},
      {kCall, "OUTGOING_PSTN", true, "", 1, "Outgoing Skype phone call. Duration: 1 second"},
      {kCall, "INCOMING_PSTN", true, "", 0, "Incoming Skype phone call."},
      {kCall, "INCOMING_P2P", false, "MISSED", 0, "Skype voice call. (Missed Call)"},
      {kCall, "OUTGOING_PSTN", false, "CANCELLED", 0,
       "Outgoing Skype phone call. (Hung up before other party answered)"},
      {kCall, "INCOMING_P2P", false, "REFUSED", 0, "Incoming Skype voice call. (Refused)"},
      {kCall, "OUTGOING_P2P", false, "FAILED", 0, "Outgoing Skype voice call. (Unsuccessful)"},
      {kVoiceMail, "INCOMING", false, "", 42, "Incoming Skype voice mail. Duration: 42 seconds"},
      {kVoiceMail, "OUTGOING", false, "", 0, "Outgoing Skype voice mail."},
  };
  for (const Case& c : cases) {
    TOmbrelStoredConv conversation;
    conversation.Kind = c.kind;
    (c.kind == ConversationKind::VoiceMail ? conversation.VoiceMailType : conversation.VoiceCallType) =
        c.type;
    conversation.Connected = c.connected;
    conversation.FailureStatus = c.failure;
    conversation.Duration = platform::OleDate{c.seconds / 86400.0};
    link_.BuildSubject(conversation);
    EXPECT_EQ(conversation.Subject, c.subject) << c.type << " " << c.seconds;
  }
}

// Every piece of a subject comes from the catalogs: the outcome words and
// the minutes as well as the seconds.
TEST_F(DispatcherTest, SubjectsInGerman) {
  struct Case {
    const char* type;
    bool connected;
    const char* failure;
    int seconds;
    const char* subject;
  };
  const Case cases[] = {
      {"INCOMING_P2P", true, "", 65, "Eingehender Skype-Sprachanruf. Dauer: 1 Minute und 5 Sekunden"},
      {"OUTGOING_PSTN", true, "", 121, "Ausgehender Skype-Telefonanruf. Dauer: 2 Minuten und 1 Sekunde"},
      {"OUTGOING_PSTN", false, "CANCELLED", 0,
       "Ausgehender Skype-Telefonanruf. (Aufgelegt, bevor der andere Teilnehmer antwortete)"},
      {"INCOMING_P2P", false, "MISSED", 0, "Skype-Sprachanruf. (Verpasster Anruf)"},
      {"INCOMING_PSTN", false, "REFUSED", 0, "Eingehender Skype-Telefonanruf. (Abgelehnt)"},
      {"OUTGOING_P2P", false, "FAILED", 0, "Ausgehender Skype-Sprachanruf. (Nicht erfolgreich)"},
  };
  // Every later subject in this test comes from the German catalog; 121 s shows the plural for
  // minutes and the singular for seconds in one text.
  platform::SwitchLanguage("de");
  for (const Case& c : cases) {
    TOmbrelStoredConv conversation;
    conversation.VoiceCallType = c.type;
    conversation.Connected = c.connected;
    conversation.FailureStatus = c.failure;
    conversation.Duration = platform::OleDate{c.seconds / 86400.0};
    link_.BuildSubject(conversation);
    EXPECT_EQ(conversation.Subject, c.subject);
  }
  // A voice mail of 1 s checks the singular in the voice-mail text too.
  TOmbrelStoredConv mail;
  mail.Kind = ConversationKind::VoiceMail;
  mail.VoiceMailType = "INCOMING";
  mail.Duration = platform::OleDate{1 / 86400.0};
  link_.BuildSubject(mail);
  EXPECT_EQ(mail.Subject, "Eingehende Skype-Sprachnachricht. Dauer: 1 Sekunde");
}

TEST_F(DispatcherTest, PartiesOfARecord) {
  link_.ProcessNotification("CURRENTUSERHANDLE", "alice");
  link_.ProcessNotification("USER", "bob FULLNAME Bob Builder");
  TOmbrelStoredConv outgoing;
  outgoing.VoiceCallType = "OUTGOING_P2P";
  outgoing.From = "alice";
  outgoing.TrueMembers = "bob carol";
  // From equal to the current handle sets FromIsMe and leaves FromName empty. TrueMembers is split
  // at spaces into Addresses, while Names and Recipients use the full name where one is known and
  // the handle otherwise.
  link_.UpdateParties(outgoing);
  EXPECT_TRUE(outgoing.FromIsMe);
  EXPECT_EQ(outgoing.FromName, "");
  EXPECT_EQ(outgoing.Names, (std::vector<std::string>{"Bob Builder", "carol"}));
  EXPECT_EQ(outgoing.Addresses, (std::vector<std::string>{"bob", "carol"}));
  EXPECT_EQ(outgoing.Recipients, (std::vector<std::string>{"Bob Builder", "carol"}));
  EXPECT_EQ(outgoing.OtherParty(), (std::pair<std::string, std::string>{"Bob Builder", "bob"}));

  TOmbrelStoredConv incoming;
  incoming.VoiceCallType = "INCOMING_P2P";
  incoming.From = "bob";
  incoming.TrueMembers = "bob";
  // For an incoming call, From gives FromName and Recipients stay empty; OtherParty gives bob in
  // both directions.
  link_.UpdateParties(incoming);
  EXPECT_EQ(incoming.FromName, "Bob Builder");
  EXPECT_TRUE(incoming.Recipients.empty());
  EXPECT_EQ(incoming.OtherParty(), (std::pair<std::string, std::string>{"Bob Builder", "bob"}));
}

TEST_F(DispatcherTest, PurgeDropsRecordsUntouchedForFiveMinutes) {
  // Touch times from the start: 19 and 5 at 0 s, 18 at 599 s, 17 at 601 s, and the purge at 900 s.
  // 18, untouched for 301 s, is dropped and reported to the call window with its id. 17, untouched
  // for 299 s, is kept. 19 is older but active, and voice mail 5, just as old, stays too.
  link_.Conversations().AddCall("19", link_.TouchNow()).Active = true;
  link_.Conversations().AddVoiceMail("5", link_.TouchNow());
  loop_.clock().Advance(599'000);
  link_.Conversations().AddCall("18", link_.TouchNow());
  loop_.clock().Advance(2'000);
  link_.Conversations().AddCall("17", link_.TouchNow());
  loop_.clock().Advance(299'000);
  const TouchTime now = link_.TouchNow();
  // Clearing first leaves only what the purge itself posts.
  call_window_.posted.clear();
  link_.PurgeStoredObjects();
  EXPECT_EQ(call_window_.posted, (std::vector<std::pair<uint32_t, uintptr_t>>{{kMsgCallDropped, 18}}));
  EXPECT_NE(link_.Conversations().FindCall("17", now), nullptr);
  EXPECT_EQ(link_.Conversations().FindCall("18", now), nullptr);
  EXPECT_NE(link_.Conversations().FindCall("19", now), nullptr);
  EXPECT_NE(link_.Conversations().FindVoiceMail("5", now), nullptr);
}

TEST_F(DispatcherTest, SiblingProductTakesOverRecording) {
  // A sibling DLL under the Program Files folder that the registry names makes the new link find
  // the sibling product when it is built.
  const std::string program_files = home_.root() + "/Program Files";
  testing::WriteFile(program_files + "/ombrel/ombrel.dll", "");
  platform::RegistryKey::Open(platform::RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                              platform::RegAccess::Create)
      ->WriteString("ProgramFilesDir", program_files);
  bool outlook_runs = true;
  SkypeEnvironment environment = skype_.Environment();
  // Only the mail client's image name is answered by outlook_runs; every other name asks whether
  // skype_ runs.
  environment.is_process_running = [&](std::string_view name) {
    return platform::ImageNamesMatch(name, "outlook") ? outlook_runs : skype_.running();
  };
  TOmbrelSkypeHandler link(loop_, own_windows_, Services(), nullptr, environment);
  ASSERT_TRUE(link.State().FSiblingInstalled);
  skype_.injections.clear();
  // Two checks in each state still give only two injections in all.
  link.CheckSiblingProduct();
  link.CheckSiblingProduct();
  EXPECT_EQ(CurrentAppStatus(), AppStatus::SiblingRecords);
  outlook_runs = false;
  link.CheckSiblingProduct();
  link.CheckSiblingProduct();
  EXPECT_EQ(CurrentAppStatus(), AppStatus::Attached);
  // Withdrawn once while the mail client runs, back once it has gone.
  EXPECT_EQ(skype_.injections.size(), 2u);
  // rfind at position 0 tests that the entry starts with the word.
  EXPECT_EQ(skype_.injections.front().rfind("uninject ", 0), 0u);
  EXPECT_EQ(skype_.injections.back().rfind("inject ", 0), 0u);
  // link_ was built before the file and key existed, and it still reports no sibling.
  EXPECT_FALSE(link_.State().FSiblingInstalled);
}

}  // namespace
}  // namespace dravenly
