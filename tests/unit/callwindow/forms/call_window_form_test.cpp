/*
 * Drives the call window form end to end on the SkypeTest fixture. Each test builds the form as
 * the program does, publishes call and recording state into the shared TRecMonChannel record, and
 * posts the window messages the program would send. It then checks widgets, tray, settings and
 * handler fields. State travels from channel_ into the form's handler on a posted message or a
 * Poll, and the form refreshes its controls from the handler. The fixture clears the shared record
 * and the global shutdown and quit flags before each test, and destroys the form before clearing
 * the flags again.
 */
#include "callwindow/forms/call_window_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "callwindow/forms/sound_meter.h"
#include "callwindow/forms/stop_type_dialog.h"
#include "core/identity.h"
#include "core/ombrel_handler.h"
#include "core/settings.h"
#include "skype/skype_handler.h"
#include "skype_fixture.h"
#include "store/conversation_records.h"

namespace dravenly {
namespace {

class CallWindowFormTest : public SkypeTest {
 protected:
  CallWindowFormTest() {
    // Quit and shutdown are globals, so a test that quits would leave them set for the next one.
    GShutdownStarted = false;
    GQuitRequested = false;
    // The record outlives each test in this program's shared memory: no
    // call or recording of an earlier test shows in this one.
    channel_.PublishCallDetails({}, RecordingRuns::No);
    channel_.PublishSoundUpdate({});
    channel_.PublishPaused(false);
    skype_.Start();
  }
  ~CallWindowFormTest() override {
    // The form is destroyed before the flags are cleared, so anything it sets while closing is
    // wiped too.
    form_.reset();
    GShutdownStarted = false;
    GQuitRequested = false;
  }

  // The window as the program makes it, started: the 10 ms start-up timer
  // runs the core and the first refresh.
  TCallWindowForm2_& Create() {
    // MainWindowServices bundles the loop, the list of own windows and Skype's environment. The
    // callback counts each call in modal_close_requests_ and always returns true.
    form_ = std::make_unique<TCallWindowForm2_>(MainWindowServices{loop_, own_windows_, skype_.Environment()},
                                                [this] {
                                                  ++modal_close_requests_;
                                                  return true;
                                                });
    // Runs 20 ms of messages so the 10 ms start-up timer fires, then lets Qt handle what that
    // timer queued.
    loop_.WaitProcessingMessages(20);
    QApplication::processEvents();
    return *form_;
  }

  template <class T>
  T* Find(const char* name) {
    // Searches the form first and then the tray menu, which holds the actions. A miss fails the
    // test but still returns null.
    T* found = form_->findChild<T*>(name);
    if (!found) found = form_->TrayMenu().findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString Text(const char* name) { return Find<QLabel>(name)->text(); }
  QPushButton* ButtonNamed(const char* name) { return Find<QPushButton>(name); }

  // A call as call tracking publishes it, then the refresh message it posts.
  void ShowCall(const std::string& call_id, const std::string& party = "bob") {
    // Both party slots get the same name. The details are published with RecordingRuns::No, then
    // kMsgRefreshCallWindow is posted so the form reads them.
    RecMonCallDetails details;
    details.call_id = call_id;
    details.status = "INPROGRESS";
    details.parties[0] = party;
    details.parties[1] = party;
    ASSERT_TRUE(channel_.PublishCallDetails(details, RecordingRuns::No));
    Post(kMsgRefreshCallWindow);
  }
  void Post(uint32_t message) {
    // Runs the loop's queue and then Qt's events, so the message and any repaint it causes finish
    // before the test goes on.
    loop_.Post(GCallWindowFormHandle, message);
    loop_.ProcessMessages();
    QApplication::processEvents();
  }
  // The recorder's start and the sound channel's update, then message 1027.
  void StartRecording(uint32_t conveyor_size = 1000, uint32_t free_bytes = 1000) {
    // Publishes in order: the recorder start, then a sound update marked active with start and
    // update times at the loop clock's now, then the conveyor sizes under the lock, and last
    // kMsgRecordingStarted. Size and free bytes set the buffer fill the statistics show: 1000 and
    // 300 read as 70% full.
    ASSERT_TRUE(channel_.PublishRecorderStart("", MemoryErrorOnStart::Clear));
    RecMonSoundUpdate update;
    update.recording_active = true;
    update.start_time = loop_.clock().Now();
    update.update_time = loop_.clock().Now();
    ASSERT_TRUE(channel_.PublishSoundUpdate(update));
    // The setters run only while the lock is held, and Unlock follows them.
    ASSERT_TRUE(channel_.Lock(1000));
    channel_.Record().SetConveyorSize(conveyor_size);
    channel_.Record().SetConveyorFreeBytes(free_bytes);
    channel_.Unlock();
    Post(kMsgRecordingStarted);
  }

  void ExpectCredit(const std::string& balance, const char* text);

  // Three stored calls a minute apart, oldest first: "<b>Eve</b>" (incoming),
  // "Anna" (an incoming voice mail), "Zed" (outgoing).
  void FileThreeCalls() {
    // Waits up to 10 s, checking every 10 ms, for the core's handler to exist before filing calls
    // into its records.
    ASSERT_TRUE(loop_.WaitUntil([] { return GOmbrelHandler != nullptr; }, 10000, 10));
    TOmbrelOutlookHelper& records = GOmbrelHandler->Records();
    const char* contacts[] = {"<b>Eve</b>", "Anna", "Zed"};
    for (int n = 0; n < 3; ++n) {
      NewConversation call;
      // n == 1 is the voice mail. n == 2 is the one outgoing call, so its contact becomes the
      // recipient and "me" the sender. Durations are 60 to 62 seconds, stored as days.
      call.kind = n == 1 ? ConversationKind::VoiceMail : ConversationKind::Call;
      call.incoming = n != 2;
      call.sender_name = call.incoming ? contacts[n] : "me";
      call.recipient_names = {call.incoming ? "me" : contacts[n]};
      call.duration = platform::OleDate{(60 + n) / 86400.0};
      const std::string id = records.CreateConversation(call);
      ASSERT_FALSE(id.empty());
      // Each call is stamped with the clock's time, and the clock then moves a minute, so each
      // later call is newer.
      records.SetConversationTime(id, loop_.clock().Now());
      loop_.AdvanceTime(60 * 1000);
    }
  }

  // The shared record the form reads call, sound and pause state from.
  TRecMonChannel channel_;
  // Owned here so a test or the destructor can drop the form before another is made.
  std::unique_ptr<TCallWindowForm2_> form_;
  // Counts calls to the close callback passed in Create.
  int modal_close_requests_ = 0;
};

TEST_F(CallWindowFormTest, ControlsCarryTheirCaptionsAndAccelerators) {
  TCallWindowForm2_& form = Create();
  // The form is frameless in Tahoma 8, and the notes box alone uses Arial 10.
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.font().families().value(0), "Tahoma");
  EXPECT_EQ(form.font().pointSize(), 8);
  EXPECT_EQ(Find<QPlainTextEdit>("NotesEdit")->font().families().value(0), "Arial");
  EXPECT_EQ(Find<QPlainTextEdit>("NotesEdit")->font().pointSize(), 10);

  auto* pager = Find<QTabWidget>("Pager");
  // Captions are compared exactly, accelerators and trailing spaces included.
  const QStringList pages = {"&Call Recording ", "&Stats", "Pre&vious Calls", "Opt&ions ", "&Help "};
  ASSERT_EQ(pager->count(), pages.size());
  for (int i = 0; i < pages.size(); ++i) EXPECT_EQ(pager->tabText(i), pages[i]);
  EXPECT_EQ(pager->currentIndex(), 0);

  const struct {
    const char* name;
    const char* caption;
  } buttons[] = {
      {"RecordButton", "&Record"},
      {"StopButton", "St&op"},
      {"PauseButton", "&Pause"},
      {"PlayButton", "&Play"},
      {"HideDetailsButton", "Hide &Details"},
      {"ListPlayButton", "Pl&ay"},
      {"ListDeleteButton", "&Delete"},
      {"ListExpandButton", "E&xpand"},
      {"ConfigureButton", "&Configure..."},
      {"CheckUpdatesButton", "Check for &Updates..."},
      {"PurchaseCreditButton", "Purchase &Skype Credit..."},
      {"BrowseHelpButton", "&Browse On-line Help..."},
      {"ContactSupportButton", "&Contact Support..."},
      {"AboutButton", "&About Dravenly..."},
      {"ShowDetailsButton", "Show &Details"},
      {"EnterNotesButton", "Enter &Notes about the Call"},
  };
  for (const auto& button : buttons)
    EXPECT_EQ(ButtonNamed(button.name)->text(), button.caption) << button.name;
  // Expand starts disabled yet still carries a tooltip.
  EXPECT_FALSE(ButtonNamed("ListExpandButton")->isEnabled());
  EXPECT_FALSE(ButtonNamed("ListExpandButton")->toolTip().isEmpty());

  const struct {
    const char* name;
    const char* caption;
  } groups[] = {{"CallGroup", "Call"},
                {"RecordingGroup", "Recording"},
                {"WindowGroup", "Window"},
                {"StatisticsGroup", "Recording Statistics"},
                {"ConfigurationGroup", "Configuration"},
                {"UpdatesGroup", "Updates"},
                {"PurchaseGroup", "Purchase"}};
  for (const auto& group : groups)
    EXPECT_EQ(Find<QGroupBox>(group.name)->title(), group.caption) << group.name;
  EXPECT_EQ(Text("SubjectCaption"), "S&ubject:");
  EXPECT_EQ(Text("RecordingState"), "Not Recording");
  EXPECT_EQ(Text("SizeCaption"), " Size: ");
  // The status line's text colour is red 0x80 with no green or blue.
  EXPECT_EQ(Find<QLabel>("StatusLine")->palette().color(QPalette::WindowText), QColor(0x80, 0, 0));
  EXPECT_EQ(Find<TSoundMeter>("LocalMeter")->size(), QSize(39, 9));
  EXPECT_EQ(Find<TSoundMeter>("FarMeter")->size(), QSize(39, 9));

  auto* list = Find<QTreeWidget>("PreviousCallsList");
  const QStringList columns = {"", "", "Contact", "Duration", "Date & Time", ""};
  // The fixed column widths in pixels, matched one by one.
  const int widths[] = {22, 18, 148, 80, 148, 18};
  ASSERT_EQ(list->columnCount(), 6);
  for (int column = 0; column < 6; ++column) {
    EXPECT_EQ(list->headerItem()->text(column), columns[column]);
    EXPECT_EQ(list->columnWidth(column), widths[column]);
  }
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);

  for (const char* picture : TListPictures::kNames) EXPECT_TRUE(form.Pictures().Has(picture)) << picture;
  // Every control of ours has a name a screen reader can speak (Qt names its own parts).
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    // Only buttons, labels, edits, the tree, group boxes and meters are checked; widgets of other
    // types are skipped.
    const bool ours = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLabel*>(widget) ||
                      qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
                      qobject_cast<QTreeWidget*>(widget) || qobject_cast<QGroupBox*>(widget) ||
                      dynamic_cast<TSoundMeter*>(widget);
    if (ours) {
      EXPECT_FALSE(widget->accessibleName().isEmpty())
          << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
  }
}

TEST_F(CallWindowFormTest, TheTrayMenuHasItsItemsAndTheProductAsItsHint) {
  TCallWindowForm2_& form = Create();
  EXPECT_EQ(form.TrayIcon().toolTip(), "Dravenly");
  QStringList texts;
  // Separators are recorded as "-" so the whole order, both separators included, is compared as
  // one list.
  for (QAction* action : form.TrayMenu().actions()) texts << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(texts, QStringList({"Accessibility", "-", "Stay On Top", "Show Call Details...", "-", "Quit"}));
  // The default action is Show Call Details, drawn bold in the menu.
  EXPECT_EQ(form.TrayMenu().defaultAction()->objectName(), "ShowCallDetailsAction");
  EXPECT_TRUE(form.TrayMenu().defaultAction()->font().bold());
  auto* screen_reader = Find<QAction>("ScreenReaderAction");
  EXPECT_EQ(screen_reader->text(), "Screen Reader Compatibility");
  EXPECT_TRUE(screen_reader->isCheckable());
}

TEST_F(CallWindowFormTest, StartsAtTheBottomRightOfTheWorkAreaWhenNeverPlaced) {
  TCallWindowForm2_& form = Create();
  ASSERT_TRUE(form.isVisible());
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The right and bottom edges sit 10 px inside the available geometry, which leaves out the
  // screen's panels.
  EXPECT_EQ(form.x() + form.width(), area.x() + area.width() - 10);
  EXPECT_EQ(form.y() + form.height(), area.y() + area.height() - 10);

  // A move is kept for the level it was made at; the handler writes it later.
  ASSERT_EQ(form.Handler().Level(), 1);
  // At level 1 the move goes into the ToolbarOnly fields and leaves the full layout's top
  // unplaced.
  form.move(100, 120);
  EXPECT_EQ(form.Handler().Helper().CallWindowLeftToolbarOnly, 100);
  EXPECT_EQ(form.Handler().Helper().CallWindowTopToolbarOnly, 120);
  EXPECT_EQ(form.Handler().Helper().CallWindowTopFull, TCallWindowHelper::kUnplaced);
  // Only the full window can be resized.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(Find<QWidget>("SizeGrip")->isVisibleTo(&form));
  // After ShowNotes and a RefreshDisplay the level is 2. Only there do minimum and maximum sizes
  // differ and the size grip show.
  form.Handler().ShowNotes();
  form.RefreshDisplay();
  EXPECT_EQ(form.Handler().Level(), 2);
  EXPECT_NE(form.minimumSize(), form.maximumSize());
  EXPECT_TRUE(Find<QWidget>("SizeGrip")->isVisibleTo(&form));
  // A resize at level 2 goes into the Full width and height fields.
  form.resize(600, 500);
  EXPECT_EQ(form.Handler().Helper().FCallWindowWidthFull, 600);
  EXPECT_EQ(form.Handler().Helper().CallWindowHeightFull, 500);
}

// Whatever the registry held, the full window comes up where the user can
// reach it.
TEST_F(CallWindowFormTest, AbsurdStoredGeometryStillShowsTheWindowOnTheScreen) {
  struct Stored {
    int width, height, left, top;
  };
  // The cases cover sizes beyond any screen, zero and negative sizes, far off-screen positions and
  // the int limits.
  const Stored cases[] = {{100000, -5, 32342, 99999},
                          {0, 0, -30, -30},
                          {-700, 100000, 5, 5},
                          {300, 200, 2147483647, -2147483647}};
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  for (const Stored& stored : cases) {
    SCOPED_TRACE(std::to_string(stored.width) + "x" + std::to_string(stored.height) + " at " +
                 std::to_string(stored.left) + "," + std::to_string(stored.top));
    // Each case gets a fresh form. The bad values are set on its helper after start-up and take
    // effect when level 2 is laid out.
    TCallWindowForm2_& form = Create();
    TCallWindowHelper& helper = form.Handler().Helper();
    helper.FCallWindowWidthFull = stored.width;
    helper.CallWindowHeightFull = stored.height;
    helper.CallWindowLeftFull = stored.left;
    helper.CallWindowTopFull = stored.top;
    form.Handler().ShowNotes();
    form.RefreshDisplay();
    ASSERT_EQ(form.Handler().Level(), 2);
    // The form's geometry must lie wholly inside the available area, not just overlap it.
    EXPECT_TRUE(area.contains(form.geometry()))
        << form.geometry().x() << "," << form.geometry().y() << " " << form.width() << "x" << form.height();
    // Does what the destructor does, so the next Create starts with the globals cleared.
    form_.reset();
    GShutdownStarted = false;
    GQuitRequested = false;
  }
}

TEST_F(CallWindowFormTest, ButtonsFollowTheRecordingStateOfTheRecord) {
  TCallWindowForm2_& form = Create();
  // Nothing to take notes about yet: the boxes are read-only in the panel's colour.
  auto* subject = Find<QLineEdit>("SubjectEdit");
  EXPECT_TRUE(subject->isReadOnly());
  EXPECT_TRUE(Find<QPlainTextEdit>("NotesEdit")->isReadOnly());
  EXPECT_EQ(subject->palette().color(QPalette::Base),
            Find<QWidget>("MainPanel")->palette().color(QPalette::Window));
  // With a call in progress the boxes become editable and only Record is enabled.
  ShowCall("42");
  ASSERT_TRUE(form.Handler().CallInProgress());
  EXPECT_FALSE(subject->isReadOnly());
  EXPECT_FALSE(Find<QPlainTextEdit>("NotesEdit")->isReadOnly());
  EXPECT_TRUE(ButtonNamed("RecordButton")->isEnabled());
  EXPECT_FALSE(ButtonNamed("StopButton")->isEnabled());
  EXPECT_FALSE(ButtonNamed("PauseButton")->isEnabled());

  StartRecording();
  // Poll reads the channel. A started recording turns Record off and Stop and Pause on.
  form.Poll();
  EXPECT_EQ(Text("RecordingState"), "Recording");
  EXPECT_FALSE(ButtonNamed("RecordButton")->isEnabled());
  EXPECT_TRUE(ButtonNamed("StopButton")->isEnabled());
  EXPECT_TRUE(ButtonNamed("PauseButton")->isEnabled());
  EXPECT_EQ(ButtonNamed("PauseButton")->text(), "&Pause");

  // Pausing disables Stop and relabels Pause as "Unpaus&e", which has its own accelerator.
  ASSERT_TRUE(channel_.PublishPaused(true));
  form.Poll();
  EXPECT_EQ(Text("RecordingState"), "Paused");
  EXPECT_FALSE(ButtonNamed("StopButton")->isEnabled());
  EXPECT_EQ(ButtonNamed("PauseButton")->text(), "Unpaus&e");

  // A default update is not active. With the pause cleared and kMsgRecordingStopped posted, the
  // state returns to Not Recording.
  RecMonSoundUpdate stopped;
  ASSERT_TRUE(channel_.PublishSoundUpdate(stopped));
  ASSERT_TRUE(channel_.PublishPaused(false));
  Post(kMsgRecordingStopped);
  EXPECT_EQ(Text("RecordingState"), "Not Recording");
  EXPECT_TRUE(ButtonNamed("RecordButton")->isEnabled());
  EXPECT_FALSE(ButtonNamed("PauseButton")->isEnabled());
}

TEST_F(CallWindowFormTest, TheStatisticsUpdateShowsHealthBufferAndColour) {
  // Free bytes out of 1000 set the percentage used: 950 gives 5%, 410 gives 59% and 400 gives 60%.
  // 59% still reads Fair and 60% reads Poor. The expected background is compared after
  // ColourRefToRgb.
  const struct {
    uint32_t free_bytes;  // of 1000
    const char* percent;
    const char* word;
    uint32_t colour_ref;
  } cases[] = {
      {950, "5%", "Good", 13434828},
      {410, "59%", "Fair", 9559039},
      {400, "60%", "Poor", 10327804},
  };
  TCallWindowForm2_& form = Create();
  ShowCall("7");
  for (const auto& c : cases) {
    StartRecording(1000, c.free_bytes);
    form.Poll();
    form.Poll();
    EXPECT_EQ(Text("BufferPercent"), c.percent);
    EXPECT_EQ(Text("HealthWord"), c.word);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor::fromRgb(ColourRefToRgb(c.colour_ref)))
        << c.word;
    // Without autoFillBackground the palette's window colour would not be painted.
    EXPECT_TRUE(form.autoFillBackground());
  }
}

TEST_F(CallWindowFormTest, StayOnTopTogglesWithoutHidingTheWindow) {
  TCallWindowForm2_& form = Create();
  ASSERT_TRUE(form.isVisible());
  const QPoint at = form.pos();
  auto* stay_on_top = Find<QAction>("StayOnTopAction");
  // Each trigger flips the setting, the check mark and the stay-on-top flag. Changing window flags
  // in Qt hides a window, so visibility and position are checked as well.
  stay_on_top->trigger();
  EXPECT_TRUE(form.Core().Settings().FStayOnTop);
  EXPECT_TRUE(stay_on_top->isChecked());
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.pos(), at);
  stay_on_top->trigger();
  EXPECT_FALSE(form.Core().Settings().FStayOnTop);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(CallWindowFormTest, QuitIsRefusedDuringACall) {
  Create();
  ShowCall("9");
  // During a call, Quit shows a message, leaves GQuitRequested false and never calls the close
  // callback.
  Find<QAction>("QuitAction")->trigger();
  ASSERT_FALSE(ui_.messages().empty());
  EXPECT_EQ(ui_.messages().back().text, "Please finish the call before quitting Dravenly.");
  EXPECT_FALSE(GQuitRequested);
  EXPECT_EQ(modal_close_requests_, 0);
}

TEST_F(CallWindowFormTest, QuitWithoutACallClosesTheOtherWindowsAndEnds) {
  TCallWindowForm2_& form = Create();
  Find<QAction>("QuitAction")->trigger();
  EXPECT_TRUE(ui_.messages().empty());
  // Without a call, Quit shows no message, sets the flag and calls the callback at least once.
  EXPECT_TRUE(GQuitRequested);
  EXPECT_GE(modal_close_requests_, 1);
  EXPECT_TRUE(form.CloseOtherWindows());
}

TEST_F(CallWindowFormTest, ScreenReaderCompatibilityTogglesWithItsCheckMark) {
  TCallWindowForm2_& form = Create();
  auto* screen_reader = Find<QAction>("ScreenReaderAction");
  // The first trigger turns it on and the second off. Each is checked in the settings, the check
  // mark and the message text.
  for (const bool on : {true, false}) {
    screen_reader->trigger();
    EXPECT_EQ(form.Core().Settings().FScreenReaderCompatible, on);
    EXPECT_EQ(screen_reader->isChecked(), on);
    ASSERT_FALSE(ui_.messages().empty());
    EXPECT_NE(ui_.messages().back().text.find(on ? "turned ON" : "turned OFF"), std::string::npos)
        << ui_.messages().back().text;
  }
}

TEST_F(CallWindowFormTest, TheCloseBoxHidesToTheTray) {
  TCallWindowForm2_& form = Create();
  // With a tray available, close is refused (it returns false) and the window hides to the icon.
  form.SetTrayAvailable(true);
  ASSERT_TRUE(form.isVisible());
  EXPECT_FALSE(form.close());
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.Handler().Visible());
  EXPECT_TRUE(form.TrayIcon().isVisible());
  // The tray's double-click shows it again.
  Q_EMIT form.TrayIcon().activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(form.isVisible());
}

// A desktop without a tray could never bring a hidden window back.
TEST_F(CallWindowFormTest, WithoutATrayTheCloseBoxMinimises) {
  TCallWindowForm2_& form = Create();
  // Without a tray, close is refused and the window is minimised, while the handler records it as
  // not visible. Show Call Details restores it.
  form.SetTrayAvailable(false);
  EXPECT_FALSE(form.close());
  EXPECT_FALSE(form.Handler().Visible());
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.isMinimized());
  Find<QAction>("ShowCallDetailsAction")->trigger();
  EXPECT_FALSE(form.isMinimized());
}

TEST_F(CallWindowFormTest, TheHideTrayIconMessageHidesItOnlyWithoutACall) {
  TCallWindowForm2_& form = Create();
  ASSERT_TRUE(form.TrayIcon().isVisible());
  // With no call the message hides the icon. A call shows it again, and the message is then
  // ignored.
  Post(kMsgHideTrayIcon);
  EXPECT_FALSE(form.TrayIcon().isVisible());
  ShowCall("61");
  EXPECT_TRUE(form.TrayIcon().isVisible());
  Post(kMsgHideTrayIcon);
  EXPECT_TRUE(form.TrayIcon().isVisible());
}

TEST_F(CallWindowFormTest, TextsFromSkypeAndTheUserShowLiterally) {
  const std::string markup = "<img src=\"/dev/zero\">";
  TCallWindowForm2_& form = Create();
  ShowCall("11", markup);
  // The party name with its tag goes into the window title unchanged.
  EXPECT_NE(form.windowTitle().toStdString().find(markup), std::string::npos)
      << form.windowTitle().toStdString();
  for (QLabel* label : form.findChildren<QLabel*>()) {
    // Any label showing the tag must be plain text, so Qt never loads the image.
    if (label->text().contains("<img")) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
  }
  EXPECT_NE(Find<QLabel>("TitleLabel")->text().toStdString().find("<img"), std::string::npos);

  // Notes whose first line holds a tag keep their lines when the call is shown again.
  const std::string notes = "<b>first</b>\nsecond line\n\nfourth";
  // Notes set for call 11 are cleared when call 12 is shown. They come back line for line, tag
  // kept, when call 11 returns.
  form.Handler().SetNotes(notes);
  ShowCall("12");
  EXPECT_EQ(Find<QPlainTextEdit>("NotesEdit")->toPlainText().toStdString(), "");
  ShowCall("11", markup);
  EXPECT_EQ(Find<QPlainTextEdit>("NotesEdit")->toPlainText().toStdString(), notes);
  EXPECT_EQ(form.Handler().Notes(), notes);
}

TEST_F(CallWindowFormTest, TypingReachesTheHandlerButLoadingDoesNot) {
  TCallWindowForm2_& form = Create();
  ShowCall("21");
  // The handler's subject for call 21 fills the edit again after switching away and back.
  form.Handler().SetSubject("Budget");
  ShowCall("22");
  ShowCall("21");
  EXPECT_EQ(Find<QLineEdit>("SubjectEdit")->text(), "Budget");
  // setText counts as typing. It reaches FSubject only after kEditDelayMs, so the wait adds 100
  // ms.
  Find<QLineEdit>("SubjectEdit")->setText("Budget 2027");
  loop_.WaitProcessingMessages(TCallWindowHandler::kEditDelayMs + 100);
  EXPECT_EQ(form.Handler().FSubject(), "Budget 2027");
}

TEST_F(CallWindowFormTest, TheStopDialogAnswersAndClosesForQuit) {
  TCallWindowForm2_& form = Create();
  // The dialog runs its own event loop, so a zero-time timer queued before the call fires inside
  // it. The timer finds the visible TStopTypeDialog_ among top-level windows and clicks Discard.
  QTimer::singleShot(0, [] {
    TStopTypeDialog_* dialog = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* found = dynamic_cast<TStopTypeDialog_*>(window); found && found->isVisible()) dialog = found;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Stop Recording");
    dialog->findChild<QPushButton*>("DiscardButton")->click();
  });
  EXPECT_EQ(form.AskHowToStopRecording(), StopRecordingChoice::Discard);

  bool closed_while_open = true;
  // This time CloseOtherWindows answers the dialog. It returns false while the dialog is open, the
  // dialog then yields KeepAndPause, and afterwards the same call returns true.
  QTimer::singleShot(0, [&form, &closed_while_open] { closed_while_open = form.CloseOtherWindows(); });
  EXPECT_EQ(form.AskHowToStopRecording(), StopRecordingChoice::KeepAndPause);
  EXPECT_FALSE(closed_while_open);
  EXPECT_TRUE(form.CloseOtherWindows());
}

// `balance` in cents, as Skype sends it.
void CallWindowFormTest::ExpectCredit(const std::string& balance, const char* text) {
  // The reply is set before Create, so the form's first balance query already gets it.
  skype_.replies["GET PROFILE PSTN_BALANCE"] = {"PROFILE PSTN_BALANCE " + balance};
  TCallWindowForm2_& form = Create();
  // The credit stays hidden until the core reports FBalanceKnown, which may take up to 60 s here.
  EXPECT_FALSE(Find<QLabel>("CreditLabel")->isVisibleTo(&form));
  ASSERT_TRUE(loop_.WaitUntil([] { return GOmbrelHandler && GOmbrelHandler->Skype().Told().FBalanceKnown; },
                              60000, 10));
  // Poll copies the known balance to the form. A null text means both the label and the link must
  // stay hidden.
  form.Poll();
  const bool shown = text != nullptr;
  EXPECT_EQ(Find<QLabel>("CreditLabel")->isVisibleTo(&form), shown);
  EXPECT_EQ(Find<QLabel>("BuyMoreLink")->isVisibleTo(&form), shown);
  if (!shown) return;
  EXPECT_EQ(Text("CreditLabel"), text);
  // Emitting the link's signal with "buy" must open the credit page under GWebRoot.
  Q_EMIT Find<QLabel>("BuyMoreLink")->linkActivated("buy");
  ASSERT_FALSE(ui_.opened().empty());
  EXPECT_EQ(ui_.opened().back(), GWebRoot + "/DV-product-tbar-SkypeCredit1");
}

TEST_F(CallWindowFormTest, TheCreditShowsOnceSkypeToldABalance) {
  // 1250 cents must read as 12.50.
  ExpectCredit("1250", "Credit 12.50 EUR");
}

TEST_F(CallWindowFormTest, TheCreditStaysHiddenWithAZeroBalance) {
  // A zero balance hides both the label and the link.
  ExpectCredit("0", nullptr);
}

TEST_F(CallWindowFormTest, APoorRecordingWarnsOnceInTheTrayAfterTwentySeconds) {
  TCallWindowForm2_& form = Create();
  ShowCall("51");
  StartRecording(1000, 300);  // 70 % full
  // The warning needs the recording to stay Poor for more than 19999 ms of the loop clock. The
  // wait allows 40 s.
  const uint64_t started_ms = loop_.clock().elapsed_ms();
  ASSERT_TRUE(loop_.WaitUntil([&form] { return !form.LastBalloon().empty(); }, 40000, 40));
  EXPECT_GT(loop_.clock().elapsed_ms() - started_ms, 19999u);
  EXPECT_EQ(Text("HealthWord"), "Poor");
  EXPECT_NE(form.LastBalloon().find("difficulty recording"), std::string::npos) << form.LastBalloon();
  // Once per recording.
  EXPECT_FALSE(loop_.WaitUntil([&form] { return form.BalloonsShown() > 1; }, 30000, 40));
  EXPECT_EQ(form.BalloonsShown(), 1);
}

// A microphone that never speaks: the call is hung up once, five seconds in,
// however stale the local side's last tick was when the recording began.
TEST_F(CallWindowFormTest, ASilentMicrophoneHangsTheCallUpOnce) {
  TCallWindowForm2_& form = Create();
  // Waits until the core reports its capture injected, before any call starts.
  ASSERT_TRUE(loop_.WaitUntil([&form] { return form.Core().CaptureInjected(); }, 30000, 10));
  ShowCall("61");
  ASSERT_TRUE(channel_.PublishRecorderStart("", MemoryErrorOnStart::Clear));
  RecMonSoundUpdate update;
  update.recording_active = true;
  update.start_time = loop_.clock().Now();
  update.update_time = loop_.clock().Now();
  update.local.level_tick = 123456;  // left over, and never changing
  update.far.level_tick = 123456;
  ASSERT_TRUE(channel_.PublishSoundUpdate(update));
  Post(kMsgRecordingStarted);
  // Eight seconds covers the five-second limit with room to spare. The hang-up command must reach
  // Skype exactly once.
  loop_.WaitProcessingMessages(8000);
  EXPECT_EQ(Received("SET CALL 61 STATUS FINISHED"), 1u);
}

// A tooltip is told to be rich text, so what it shows is the text itself.
TEST_F(CallWindowFormTest, TheFileHintShowsThePathLiterally) {
  TCallWindowForm2_& form = Create();
  ShowCall("62");
  // The path mixes &, quotes and a tag. Reading the tooltip back as HTML must give the path
  // unchanged, so the form has to escape it.
  const std::string path = "/home/me/Call from Tom & \"Jerry\" <b>.mp3";
  StartRecording();
  ASSERT_TRUE(channel_.Lock(1000));
  // The file name is set under the lock after the recording starts, and Poll picks it up.
  channel_.Record().SetFileName(path);
  channel_.Unlock();
  form.Poll();
  QTextDocument shown;
  shown.setHtml(Find<QLabel>("FileLink")->toolTip());
  EXPECT_EQ(shown.toPlainText().toStdString(), path);
}

TEST_F(CallWindowFormTest, ThePreviousCallsPageListsSortsAndSelects) {
  TCallWindowForm2_& form = Create();
  FileThreeCalls();
  // The list is checked after the Previous Calls page is made current.
  Find<QTabWidget>("Pager")->setCurrentIndex(2);
  auto* list = Find<QTreeWidget>("PreviousCallsList");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // Newest first; the contact as typed, never read as markup.
  EXPECT_EQ(list->topLevelItem(0)->text(2), "Zed");
  EXPECT_EQ(list->topLevelItem(2)->text(2), "<b>Eve</b>");
  // Column 0 holds the direction text beside its picture.
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Outgoing");
  EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
  EXPECT_FALSE(list->topLevelItem(1)->icon(1).isNull());  // the voice mail's picture
  EXPECT_FALSE(list->topLevelItem(1)->icon(5).isNull());  // a voice mail has audio
  // Delete stays off while nothing is selected.
  EXPECT_FALSE(ButtonNamed("ListDeleteButton")->isEnabled());

  // A click on "Contact" sorts by contact.
  Q_EMIT list->header()->sectionClicked(2);
  EXPECT_EQ(form.Handler().PrevCalls().Key(), TPrevCallList::kByContact);
  QStringList shown;
  for (int row = 0; row < list->topLevelItemCount(); ++row) shown << list->topLevelItem(row)->text(2);
  QStringList sorted = shown;
  sorted.sort(Qt::CaseInsensitive);
  // The test accepts ascending or descending order, compared without regard to case.
  EXPECT_TRUE(shown == sorted || shown == QStringList({sorted[2], sorted[1], sorted[0]}))
      << shown.join(",").toStdString();

  // Selecting a row updates the handler's selection count and enables Delete.
  list->topLevelItem(0)->setSelected(true);
  EXPECT_EQ(form.Handler().PrevCalls().SelectionCount(), 1);
  EXPECT_TRUE(ButtonNamed("ListDeleteButton")->isEnabled());
}

// Pictures of each page for a person to look at: set
// DRAVENLY_SCREENSHOT_DIR to keep them.
TEST_F(CallWindowFormTest, PagesCanBePictured) {
  TCallWindowForm2_& form = Create();
  FileThreeCalls();
  const QString folder = qEnvironmentVariable("DRAVENLY_SCREENSHOT_DIR");
  // The window is grabbed before any call, at its toolbar-only level.
  if (!folder.isEmpty()) form.grab().save(QDir(folder).filePath("cwform-toolbar.png"));
  // A call, the notes level and a recording at 55% full give every page content before it is
  // grabbed.
  ShowCall("31", "Alice Example");
  form.Handler().ShowNotes();
  form.RefreshDisplay();
  StartRecording(1000, 450);
  form.Poll();
  auto* pager = Find<QTabWidget>("Pager");
  const char* names[] = {"recording", "stats", "previous", "options", "help"};
  for (int page = 0; page < pager->count(); ++page) {
    pager->setCurrentIndex(page);
    QApplication::processEvents();
    const QPixmap picture = form.grab();
    EXPECT_FALSE(picture.isNull());
    if (!folder.isEmpty()) picture.save(QDir(folder).filePath(QString("cwform-%1.png").arg(names[page])));
  }
  pager->setCurrentIndex(0);
  // Hide Details switches to the summary panel, which must then be visible.
  ButtonNamed("HideDetailsButton")->click();
  QApplication::processEvents();
  EXPECT_TRUE(Find<QWidget>("SummaryPanel")->isVisible());
  if (!folder.isEmpty()) form.grab().save(QDir(folder).filePath("cwform-summary.png"));
}

}  // namespace
}  // namespace dravenly
