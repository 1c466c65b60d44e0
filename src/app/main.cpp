// The Dravenly program: one copy per user, the Call Details window and its
// tray icon on the program's message loop. Everything else starts from the
// window once the loop runs.
#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/qt_message_loop.h"
#include "app/qt_ui_services.h"
#include "callwindow/forms/call_window_form.h"
#include "core/diagnostic_log.h"
#include "core/entry.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "core/translate.h"
#include "platform/desktop_windows.h"
#include "platform/stop_signals.h"

namespace dravenly {
namespace {

constexpr int kExitNoDesktop = 6;
constexpr const char* kApplicationTitle = "Dravenly Call Recorder";

// Qt's own messages join the diagnostic log; warnings also stay on the
// terminal. The desktop API's broadcasts reach Qt's windows as well and are
// no news to Qt's connection.
void RouteQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  const std::string line = text.toStdString();
  if (line.starts_with("Unhandled client message")) return;
  const bool worth_telling = type != QtDebugMsg && type != QtInfoMsg;
  WriteLog(worth_telling ? 1 : 3, "Qt: " + line);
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
  application.setQuitOnLastWindowClosed(false);
  application.setApplicationName(QStringLiteral("dravenly"));
  application.setDesktopFileName(QStringLiteral("dravenly"));

  InitTranslations();
  app::QtMessageLoop loop;
  app::QtUiServices ui(loop.clock());
  ProgramRuntime runtime(loop, ui);
  application.setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));

  const auto single_copy = TakeSingleCopyLock(ui);
  if (!single_copy) return 0;

  InitIdentityGlobals();
  qInstallMessageHandler(RouteQtMessage);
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

  if (IsScreenReaderCompatible())
    WriteLog(1,
             "ScreenReaderCompatible is set, but this version has no screen-reader window yet: "
             "the Call Details window is used");
  TCallWindowForm2_ window(MainWindowServices{loop, *desktop}, [&ui] {
    ui.CloseModalWindows();
    return !ui.ModalWindowOpen();
  });

  // Log-out and stop signals end the program as Quit does, but without
  // asking: the call in progress is filed.
  QObject::connect(&application, &QGuiApplication::commitDataRequest,
                   [&window](QSessionManager&) { window.Core().EndedWithoutQuit(); });
  if (stop_signals.fd() >= 0)
    loop.WatchReadable(stop_signals.fd(), [&] {
      while (const int signal = stop_signals.Take())
        WriteLog(1, "Dravenly: signal " + std::to_string(signal) + " asks the program to end");
      window.Core().EndedWithoutQuit();
    });

  const int code = loop.Run();
  if (stop_signals.fd() >= 0) loop.Unwatch(stop_signals.fd());
  return code;
}

}  // namespace
}  // namespace dravenly

int main(int /*argc*/, char** argv) {
  return dravenly::RunProgram(argv[0]);
}
