#pragma once

#include <QObject>
#include <functional>

class QGuiApplication;

namespace dravenly::app {

// The desktop session's end, routed to the program's own shutdown. Qt's
// commitDataRequest is the session's "save your work" (a log-out that may
// still be cancelled): only what is pending is saved then. The session's
// final quit reaches the application as Qt's quit event: it ends the program
// through `end` (which files the call in progress), never by ending Qt's
// loops under the program's feet.
class SessionEndWatcher final : public QObject {
 public:
  SessionEndWatcher(QGuiApplication& application, std::function<void()> save, std::function<void()> end);
  ~SessionEndWatcher() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QGuiApplication& application_;
  std::function<void()> end_;
};

}  // namespace dravenly::app
