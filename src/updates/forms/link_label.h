#pragma once

#include <QLabel>
#include <QString>
#include <functional>

namespace dravenly {

// A label that looks and acts like a link but opens nothing itself: the
// text goes in escaped with a dummy target, and a click (or Enter on it)
// runs `on_click`, so the address is always the program's, never one that
// markup put in.
inline QLabel* MakeLinkLabel(QWidget* parent, const char* name, const QString& text,
                             std::function<void()> on_click) {
  auto* link = new QLabel(parent);
  link->setObjectName(name);
  link->setTextFormat(Qt::RichText);
  link->setText("<a href=\"#\">" + text.toHtmlEscaped() + "</a>");
  link->setOpenExternalLinks(false);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  link->setAccessibleName(text);
  QObject::connect(link, &QLabel::linkActivated, link, [on_click = std::move(on_click)] { on_click(); });
  return link;
}

}  // namespace dravenly
