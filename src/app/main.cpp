// The Dravenly program: one copy per user, the Call Details window and its
// tray icon on the program's message loop. Everything else starts from the
// window once the loop runs.
#include <QApplication>
#include <QIcon>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/qt_message_loop.h"
#include "app/qt_ui_services.h"
#include "app/session_end.h"
#include "audio/forms/qt_format_chooser.h"
#include "callwindow/forms/call_window_form.h"
#include "core/diagnostic_log.h"
#include "core/entry.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "core/translate.h"
#include "platform/desktop_windows.h"
#include "platform/stop_signals.h"
#include "updates/forms/qt_update_prompt.h"

namespace dravenly {
namespace {

constexpr int kExitNoDesktop = 6;
constexpr const char* kApplicationTitle = "Dravenly Call Recorder";

// Qt's own messages join the diagnostic log once the program has one (a
// second copy writes no log line); warnings also stay on the terminal. The
// desktop API's broadcasts reach Qt's windows as well and are no news to
// Qt's connection.
std::atomic<bool> g_qt_messages_to_log{false};

void RouteQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  const std::string line = text.toStdString();
  if (line.starts_with("Unhandled client message")) return;
  const bool worth_telling = type != QtDebugMsg && type != QtInfoMsg;
  if (g_qt_messages_to_log) WriteLog(worth_telling ? 1 : 3, "Qt: " + line);
  if (worth_telling) std::fprintf(stderr, "dravenly: %s\n", line.c_str());
  if (type == QtFatalMsg) std::abort();
}

// The process-wide services are the program's from here to the end.
class ProgramRuntime {
 public:
  ProgramRuntime(platform::MessageLoop& loop, platform::UiServices& ui) {
    SetMainLoop(&loop);
    SetUi(&ui);
  }
  ~ProgramRuntime() {
    SetUi(nullptr);
    SetMainLoop(nullptr);
  }
  ProgramRuntime(const ProgramRuntime&) = delete;
  ProgramRuntime& operator=(const ProgramRuntime&) = delete;
};

int RunProgram(char* program_path) {
  // Skype's desktop API is an X11 one; without a display there is nothing to
  // record (and Qt would abort).
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "dravenly: no X display (DISPLAY is not set); Dravenly runs on an X11 desktop\n");
    return kExitNoDesktop;
  }
  // First, before any thread: a stop request then ends the program through
  // its shutdown, which files the call in progress.
  platform::StopSignals stop_signals;
  // The program reads no arguments, and neither may Qt.
  int qt_argc = 1;
  char* qt_argv[] = {program_path, nullptr};
  QApplication application(qt_argc, qt_argv);
  qInstallMessageHandler(RouteQtMessage);
  application.setQuitOnLastWindowClosed(false);
  application.setApplicationName(QStringLiteral("dravenly"));
  application.setDesktopFileName(QStringLiteral("dravenly"));

  InitTranslations();
  app::QtMessageLoop loop;
  app::QtUiServices ui(loop.clock());
  ProgramRuntime runtime(loop, ui);
  application.setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));

  // A stop request ends the program as Quit does, but without asking: the
  // call in progress is filed. Before the window exists it ends the message
  // box that waits (a second copy's, say) and the start.
  TCallWindowForm2_* window = nullptr;
  bool stop_requested = false;
  if (stop_signals.fd() >= 0)
    loop.WatchReadable(stop_signals.fd(), [&] {
      while (const int signal = stop_signals.Take()) {
        if (g_qt_messages_to_log)
          WriteLog(1, "Dravenly: signal " + std::to_string(signal) + " asks the program to end");
      }
      stop_requested = true;
      if (window)
        window->Core().EndedWithoutQuit();
      else
        ui.CloseModalWindows();
    });
  struct Unwatch {
    platform::MessageLoop& loop;
    int fd;
    ~Unwatch() {
      if (fd >= 0) loop.Unwatch(fd);
    }
  } unwatch{loop, stop_signals.fd()};

  bool could_not_check = false;
  const auto single_copy = TakeSingleCopyLock(ui, &could_not_check);
  if (!single_copy) return could_not_check ? 1 : 0;  // 0: the running copy serves
  if (stop_requested) return 0;

  InitIdentityGlobals();
  g_qt_messages_to_log = true;
  application.setWindowIcon(QIcon(QString::fromStdString(GetProgramFolder() + "bitmaps/dravenly.xpm")));

  std::unique_ptr<platform::DesktopWindows> desktop;
  try {
    desktop = platform::OpenX11Desktop(loop);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("Dravenly needs an X11 desktop: ") + error.what());
    ui.ShowMessage(platform::MessageBoxKind::Error,
                   Tr("Dravenly cannot reach the X11 desktop that Skype runs on:") + "\r\n" + error.what(),
                   platform::MessageBoxButtons::Ok);
    return kExitNoDesktop;
  }
  if (stop_requested) return 0;

  if (IsScreenReaderCompatible())
    WriteLog(1,
             "ScreenReaderCompatible is set, but this version has no screen-reader window yet: "
             "the Call Details window is used");
  QtFormatChooser format_chooser([&ui](QDialog& dialog) { return ui.ShowModal(dialog); });
  QtUpdatePrompt update_prompt([&ui](QDialog& dialog) { return ui.ShowModal(dialog); });
  TCallWindowForm2_ call_window(MainWindowServices{.loop = loop,
                                                   .desktop = *desktop,
                                                   .update_prompt = &update_prompt,
                                                   .format_chooser = &format_chooser},
                                [&ui] {
                                  ui.CloseModalWindows();
                                  return !ui.ModalWindowOpen();
                                });
  window = &call_window;
  struct Forget {
    TCallWindowForm2_*& window;
    ~Forget() { window = nullptr; }
  } forget{window};

  // Log-out: pending notes are saved when the session asks; its final quit
  // ends the program through the shutdown, also when Qt was told to exit.
  loop.SetQtExitHandler([&window] {
    if (window) window->Core().EndedWithoutQuit();
  });
  app::SessionEndWatcher session_end(
      application, [&call_window] { call_window.Handler().SendPendingEdits(); },
      [&call_window] { call_window.Core().EndedWithoutQuit(); });

  return loop.Run();
}

}  // namespace
}  // namespace dravenly

int main(int /*argc*/, char** argv) {
  return dravenly::RunProgram(argv[0]);
}
