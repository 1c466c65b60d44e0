/*
 * Tests the Qt implementation of the UI services: message boxes, the link dialog, opening files
 * and URLs, and the progress windows. Message boxes and the link dialog block inside their calls,
 * so each such test first queues a zero-delay timer through WhenModalOpen, which fires inside the
 * dialog's own loop, inspects the active modal widget and answers it. The fixture builds
 * QtUiServices on a VirtualClock and on a fake opener that records every URL and returns
 * opener_result_, so opening and the progress throttle are checked without a desktop or real time
 * passing. The last test runs the services on a QtMessageLoop to show that posts and timers keep
 * arriving while a box waits.
 */
#include "app/qt_ui_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/qt_message_loop.h"
#include "platform/manual_message_loop.h"

namespace dravenly::app {
namespace {

using platform::MessageBoxButtons;
using platform::MessageBoxKind;
using platform::MessageBoxResult;
using platform::ProgressWindow;

// Runs `act` on the modal window once the dialog under test is up, from
// inside its loop.
void WhenModalOpen(std::function<void(QWidget*)> act) {
  // A zero-delay single shot is delivered only once some event loop spins, and when this is called
  // just before a blocking call, the first loop to spin is the dialog's modal one, so the lambda
  // sees that dialog. If no modal widget is up, the assertion returns from the lambda without
  // acting, and a guard timer later closes whatever is open.
  QTimer::singleShot(0, qApp, [act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    act(modal);
  });
}

// Each test gets fresh services, a fresh clock and an empty record of opened URLs.
class QtUiServicesTest : public ::testing::Test {
 protected:
  QtUiServicesTest() {
    // The message-box test expects every box's title to equal this display name.
    QGuiApplication::setApplicationDisplayName("Dravenly Call Recorder");
    // A box nobody answers fails the test instead of hanging it.
    QTimer::singleShot(10'000, &guard_, [this] {
      ADD_FAILURE() << "a modal window was left open";
      ui_.CloseModalWindows();
    });
  }

  // Context object of the guard timer: destroying it with the fixture cancels the pending 10 s
  // shot, so it cannot fire during a later test.
  QObject guard_;
  // Advanced only by hand, so the progress throttle is tested at exact millisecond boundaries.
  platform::VirtualClock clock_;
  // Every URL handed to the opener, in order; the tests check both what was opened and that
  // nothing was.
  std::vector<QUrl> opened_;
  // What the fake opener reports back; setting it false stands for a desktop that could not open
  // the place.
  bool opener_result_ = true;
  // Declared after clock_, opened_ and opener_result_, so those already exist when the services
  // and the opener lambda are built.
  QtUiServices ui_{clock_, [this](const QUrl& url) {
                     opened_.push_back(url);
                     return opener_result_;
                   }};
};

// Every kind and button set, answered by a click or by closing the box.
TEST_F(QtUiServicesTest, MessageBoxesShowTheirKindAndButtonsAndAnswerWithTheButtonPressed) {
  // NoButton serves as a marker: a row holding it closes the window instead of clicking a button.
  constexpr QMessageBox::StandardButton kClose = QMessageBox::NoButton;
  struct Case {
    MessageBoxKind kind;
    MessageBoxButtons buttons;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons shown;
    QMessageBox::StandardButton press;  // kClose: the window's close
    MessageBoxResult answer;
  };
  // Closing a box gives its negative or only answer: Ok for a lone Ok, Cancel for OkCancel, No for
  // YesNo.
  const Case cases[] = {
      {MessageBoxKind::Error, MessageBoxButtons::Ok, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok,
       MessageBoxResult::Ok},
      {MessageBoxKind::Error, MessageBoxButtons::Ok, QMessageBox::Critical, QMessageBox::Ok, kClose,
       MessageBoxResult::Ok},
      {MessageBoxKind::Warning, MessageBoxButtons::OkCancel, QMessageBox::Warning,
       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, MessageBoxResult::Ok},
      {MessageBoxKind::Warning, MessageBoxButtons::OkCancel, QMessageBox::Warning,
       QMessageBox::Ok | QMessageBox::Cancel, kClose, MessageBoxResult::Cancel},
      {MessageBoxKind::Information, MessageBoxButtons::OkCancel, QMessageBox::Information,
       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, MessageBoxResult::Cancel},
      {MessageBoxKind::Confirmation, MessageBoxButtons::YesNo, QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, MessageBoxResult::Yes},
      {MessageBoxKind::Confirmation, MessageBoxButtons::YesNo, QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No, QMessageBox::No, MessageBoxResult::No},
      {MessageBoxKind::Confirmation, MessageBoxButtons::YesNo, QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No, kClose, MessageBoxResult::No},
  };
  // The row number goes into each failure message, naming the case that failed.
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    // Start values a real box would not report, so a lambda that never ran fails the checks below.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons shown;
    QString title;
    WhenModalOpen([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      icon = box->icon();
      shown = box->standardButtons();
      title = box->windowTitle();
      if (c.press == kClose)
        box->close();
      else
        QTest::mouseClick(box->button(c.press), Qt::LeftButton);
    });
    // ShowMessage blocks in the box's loop until the queued lambda answers it.
    EXPECT_EQ(ui_.ShowMessage(c.kind, "Skype is not on-line.", c.buttons), c.answer);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(title, "Dravenly Call Recorder");
    // The services stop counting the box as open once ShowMessage has returned.
    EXPECT_FALSE(ui_.ModalWindowOpen());
  }
}

// The message holds an HTML image tag; rich-text rendering would treat it as an element, so the
// box must keep both the text and the plain-text format.
TEST_F(QtUiServicesTest, MessageTextIsPlainTextNeverMarkup) {
  const std::string text = "Call from <img src=\"/dev/zero\"> failed";
  QString shown;
  Qt::TextFormat format = Qt::AutoText;
  WhenModalOpen([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    shown = box->text();
    format = box->textFormat();
    // The label shows the characters themselves.
    bool literal = false;
    // QMessageBox does not expose its label, so every child label is scanned for one holding the
    // exact characters as plain text.
    for (QLabel* label : box->findChildren<QLabel*>())
      literal |= label->text() == QString::fromStdString(text) && label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(literal);
    box->close();
  });
  ui_.ShowMessage(MessageBoxKind::Information, text, MessageBoxButtons::Ok);
  EXPECT_EQ(shown, QString::fromStdString(text));
  EXPECT_EQ(format, Qt::PlainText);
}

// The outer box's loop opens an inner box; from inside the inner box's loop, CloseModalWindows
// must end both, each returning its closing answer.
TEST_F(QtUiServicesTest, CloseModalWindowsEndsNestedBoxesWithTheClosingAnswer) {
  // Starts as Yes, so only an answer actually returned by the inner box can turn it into No.
  MessageBoxResult inner = MessageBoxResult::Yes;
  bool was_open = false;
  WhenModalOpen([&](QWidget*) {
    // Inside the outer box's loop: a second box, then the program quits.
    WhenModalOpen([&](QWidget*) {
      was_open = ui_.ModalWindowOpen();
      ui_.CloseModalWindows();
    });
    inner = ui_.ShowMessage(MessageBoxKind::Confirmation, "inner", MessageBoxButtons::YesNo);
  });
  EXPECT_EQ(ui_.ShowMessage(MessageBoxKind::Warning, "outer", MessageBoxButtons::OkCancel),
            MessageBoxResult::Cancel);
  EXPECT_EQ(inner, MessageBoxResult::No);
  // Confirms the services counted the nested box as open at the moment they were told to close it.
  EXPECT_TRUE(was_open);
  EXPECT_FALSE(ui_.ModalWindowOpen());
  // Qt itself must agree that no modal widget is left.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The link label is built from text with markup in it, and Qt must not follow links on its own;
// activating any target, even one unrelated to the dialog, opens only the caller's URL through the
// opener, and the dialog stays up until Close is clicked.
TEST_F(QtUiServicesTest, TheLinkDialogOpensTheCallersUrlWhateverTheLabelSays) {
  const platform::LinkDialogTexts texts{"How to get recording going", "Recording could not start",
                                        "<img src=\"/dev/zero\"> help", "https://example.org/help?a=1&b=2"};
  WhenModalOpen([&](QWidget* modal) {
    EXPECT_EQ(modal->windowTitle(), "How to get recording going");
    auto* heading = modal->findChild<QLabel*>("heading");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "Recording could not start");
    EXPECT_EQ(heading->textFormat(), Qt::PlainText);
    EXPECT_TRUE(heading->font().bold());
    auto* link = modal->findChild<QLabel*>("link");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->text().contains("&lt;img src=&quot;/dev/zero&quot;&gt; help"))
        << link->text().toStdString();
    EXPECT_FALSE(link->openExternalLinks());
    // Whatever target the label reports, the caller's URL is opened.
    Q_EMIT link->linkActivated("file:///etc/passwd");
    EXPECT_TRUE(ui_.ModalWindowOpen());
    auto* buttons = modal->findChild<QDialogButtonBox*>("buttons");
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Close), Qt::LeftButton);
  });
  ui_.ShowProblemRecording(texts);
  // Exactly one opening: the link activation, not the Close click.
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], QUrl("https://example.org/help?a=1&b=2"));
  EXPECT_FALSE(ui_.ModalWindowOpen());
}

// A dialog ended by CloseModalWindows returns without opening its URL.
TEST_F(QtUiServicesTest, CloseModalWindowsEndsTheLinkDialog) {
  WhenModalOpen([&](QWidget*) { ui_.CloseModalWindows(); });
  ui_.ShowProblemRecording({"caption", "heading", "link", "https://example.org/"});
  EXPECT_FALSE(ui_.ModalWindowOpen());
  EXPECT_TRUE(opened_.empty());
}

// Paths become file URLs through QUrl::fromLocalFile, so the space and the hash stay part of the
// path rather than starting a fragment.
TEST_F(QtUiServicesTest, FilesAndUrlsGoToTheDesktopAsUrls) {
  EXPECT_TRUE(ui_.OpenFile("/tmp/Calls/a b#1.wav"));
  EXPECT_TRUE(ui_.OpenUrl("https://example.org/x?y=1"));
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], QUrl::fromLocalFile("/tmp/Calls/a b#1.wav"));
  EXPECT_EQ(opened_[0].scheme(), "file");
  EXPECT_EQ(opened_[1], QUrl("https://example.org/x?y=1"));

  // What the desktop could not do, or what was never a place, is a failure.
  opened_.clear();
  // Empty paths, empty URLs and URLs that do not parse fail before the opener is called, so
  // opened_ stays empty.
  EXPECT_FALSE(ui_.OpenFile(""));
  EXPECT_FALSE(ui_.OpenUrl(""));
  // The space in the host and the bad percent escape make this URL invalid.
  EXPECT_FALSE(ui_.OpenUrl("http://exa mple.org/%zz"));
  EXPECT_TRUE(opened_.empty());
  // From here the opener refuses, and both calls pass that failure on.
  opener_result_ = false;
  EXPECT_FALSE(ui_.OpenUrl("https://example.org/"));
  EXPECT_FALSE(ui_.OpenFile("/tmp/x.wav"));
}

// The progress window of one copy, or null while it is down.
QWidget* ProgressWidget(const char* name) {
  QWidget* found = nullptr;
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == name) {
      found = widget;
      ++count;
    }
  EXPECT_LE(count, 1) << name;
  return found;
}

// Opens are counted: two opens need two closes, and the first close leaves the same window object
// in place.
TEST_F(QtUiServicesTest, NestedProgressShowsOneWindowUntilTheLastClose) {
  ui_.OpenProgress(ProgressWindow::Main, "Preparing Skype...", true);
  ui_.OpenProgress(ProgressWindow::Main, "Attaching...", true);
  ui_.SetProgress(ProgressWindow::Main, "Preparing Skype...", 10, 100);
  QWidget* window = ProgressWidget("TOmbrelProgressDlg_");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Please wait...");
  // The window has a fixed size, no buttons, and floats above other windows as a tool window.
  EXPECT_EQ(window->size(), QSize(308, 97));
  EXPECT_TRUE(window->windowFlags() & Qt::Tool);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(window->findChildren<QPushButton*>().isEmpty());
  auto* message = window->findChild<QLabel*>("message");
  auto* bar = window->findChild<QProgressBar*>("progress");
  ASSERT_TRUE(message && bar);
  EXPECT_EQ(message->text(), "Preparing Skype...");
  EXPECT_EQ(message->textFormat(), Qt::PlainText);
  EXPECT_TRUE(message->font().bold());
  EXPECT_EQ(bar->value(), 10);
  EXPECT_EQ(bar->maximum(), 100);
  // Centred horizontally on the primary screen's full geometry; the connector's copy uses the
  // available area instead.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(window->geometry().center().x(), screen.center().x());

  // The half-second rule, on the services' clock.
  clock_.Advance(499);
  ui_.StepProgress(ProgressWindow::Main, 5);
  EXPECT_EQ(bar->value(), 10);
  clock_.Advance(1);
  ui_.StepProgress(ProgressWindow::Main, 5);
  EXPECT_EQ(bar->value(), 15);

  ui_.CloseProgress(ProgressWindow::Main);
  EXPECT_EQ(ProgressWidget("TOmbrelProgressDlg_"), window);
  ui_.CloseProgress(ProgressWindow::Main);
  EXPECT_EQ(ProgressWidget("TOmbrelProgressDlg_"), nullptr);
}

// The connector's copy has its own object name and window, separate from the main copy, and unlike
// it is not kept on top.
TEST_F(QtUiServicesTest, TheTwoCopiesAreApartAndTheConnectorsIsNotOnTop) {
  ui_.OpenProgress(ProgressWindow::Connector, "Connecting <b>to</b> Skype...", true);
  EXPECT_EQ(ProgressWidget("TOmbrelProgressDlg_"), nullptr);
  QWidget* window = ProgressWidget("TOmbrelExeProgressDlg_");
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->size(), QSize(308, 97));
  EXPECT_EQ(window->findChild<QLabel*>("message")->text(), "Connecting <b>to</b> Skype...");
  // Centred on the screen's available area, which leaves out space the desktop reserves.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(window->geometry().center().x(), area.center().x());
  ui_.CloseProgress(ProgressWindow::Connector);
  EXPECT_EQ(ProgressWidget("TOmbrelExeProgressDlg_"), nullptr);
}

// The program's loop keeps delivering while a box waits for the user.
TEST(QtUiServicesOnTheLoop, PostsAndTimersRunWhileABoxIsOpen) {
  // Runs on the program's real message loop, with no fixture and no virtual clock.
  QtMessageLoop loop;
  QtUiServices ui(loop.clock(), [](const QUrl&) { return true; });
  std::vector<std::string> events;
  MessageBoxResult answer = MessageBoxResult::Cancel;
  QObject guard;
  // If nothing answers the box, the guard closes it and quits with 1, so the Run check fails
  // instead of the test hanging.
  QTimer::singleShot(10'000, &guard, [&] {
    ADD_FAILURE() << "the loop delivered nothing while the box was open";
    ui.CloseModalWindows();
    loop.Quit(1);
  });
  // Declared before CreateWindow, so the handler, capturing it by reference, posts to the handle
  // assigned below.
  platform::WindowHandle window;
  // On the first user message the handler posts a second message and starts a 20 ms timer, then
  // blocks in ShowMessage; both must be delivered inside the box's loop, and the timer's handler
  // answers Yes, which lets the box return and the loop quit with 0.
  window = loop.CreateWindow([&](const platform::Message& message) {
    switch (message.id) {
      case platform::kWmUser:
        loop.Post(window, platform::kWmUser + 1);
        loop.SetTimer(window, 7, 20);
        answer = ui.ShowMessage(MessageBoxKind::Confirmation, "Stop recording?", MessageBoxButtons::YesNo);
        events.push_back("box returned");
        loop.Quit(0);
        break;
      case platform::kWmUser + 1:
        events.push_back(ui.ModalWindowOpen() ? "post in box" : "post");
        break;
      case platform::kWmTimer: {
        // Killed at once so it fires once only, giving exactly one timer entry in the log.
        loop.KillTimer(message.window, message.wparam);
        events.push_back(ui.ModalWindowOpen() ? "timer in box" : "timer");
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        break;
      }
    }
    return intptr_t{0};
  });
  loop.Post(window, platform::kWmUser);
  EXPECT_EQ(loop.Run(), 0);
  // The post and the timer both arrive while the box is up, and before it returns.
  EXPECT_EQ(events, (std::vector<std::string>{"post in box", "timer in box", "box returned"}));
  EXPECT_EQ(answer, MessageBoxResult::Yes);
  loop.DestroyWindow(window);
}

}  // namespace
}  // namespace dravenly::app
