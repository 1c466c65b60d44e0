/*
 * Routes the desktop session's end into the program: the application's commitDataRequest calls
 * `save`, and an event filter on the application turns its quit event into a call to `end`.
 */
#include "app/session_end.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <utility>

namespace dravenly::app {

SessionEndWatcher::SessionEndWatcher(QGuiApplication& application, std::function<void()> save,
                                     std::function<void()> end)
    : application_(application), end_(std::move(end)) {
  QObject::connect(&application, &QGuiApplication::commitDataRequest, this,
                   [save = std::move(save)](QSessionManager&) { save(); });
  application.installEventFilter(this);
}

SessionEndWatcher::~SessionEndWatcher() {
  application_.removeEventFilter(this);
}

bool SessionEndWatcher::eventFilter(QObject* watched, QEvent* event) {
  // Only the application's own Quit event is taken. Returning true consumes it, so Qt's own
  // handling of that event does not run; every other event passes on.
  if (watched != &application_ || event->type() != QEvent::Quit) return false;
  end_();
  return true;
}

}  // namespace dravenly::app
