/*
 * Widget helpers shared by the program's windows: literal labels and tooltips, caption handling
 * aware of accelerators, word wrapping, read-only styling for edit boxes, and placement of
 * controls and windows. Each acts only on the widgets it is given and keeps no state.
 */
#include "forms/form_helpers.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

namespace dravenly::forms {

QLabel* PlainLabel(QWidget* parent, const char* name, const std::string& text) {
  auto* label = new QLabel(parent);
  // The format is fixed before the text goes in, so Qt never guesses rich text from it.
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(name);
  label->setText(Q(text));
  return label;
}

QString RichTextTip(const std::string& text) {
  // Escaping turns markup into literal characters; pre-wrap keeps runs of blanks and line breaks.
  return "<qt><p style=\"white-space:pre-wrap\">" + Q(text).toHtmlEscaped() + "</p></qt>";
}

std::string WithoutAccelerator(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    // The character after an "&" is copied and the "&" dropped: "&&x" gives "&x", and a trailing
    // "&" stays.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width) {
  QString wrapped;
  QString line;
  const QStringList words = text.split(' ');
  for (const QString& word : words) {
    const QString longer = line.isEmpty() ? word : line + ' ' + word;
    // The accelerator's "&" takes no room on screen.
    if (!line.isEmpty() && metrics.horizontalAdvance(QString(longer).remove('&')) > width) {
      wrapped += line + '\n';
      line = word;
    } else {
      line = longer;
    }
  }
  return wrapped + line;
}

namespace {

void SetBaseColour(QWidget* box, const QColor& colour) {
  QPalette colours = box->palette();
  if (colours.color(QPalette::Base) == colour) return;
  colours.setColor(QPalette::Base, colour);
  box->setPalette(colours);
}

QColor ContainerColour(const QWidget* control) {
  const QWidget* parent = control->parentWidget();
  // A top-level control takes the application's window colour.
  return (parent ? parent->palette() : QApplication::palette()).color(QPalette::Window);
}

}  // namespace

void EnableControl(QWidget* control, bool enabled) {
  bool is_edit = true;
  if (auto* line = qobject_cast<QLineEdit*>(control))
    line->setReadOnly(!enabled);
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
    plain->setReadOnly(!enabled);
  else if (auto* rich = qobject_cast<QTextEdit*>(control))
    rich->setReadOnly(!enabled);
  else
    is_edit = false;
  if (!is_edit) {
    control->setEnabled(enabled);
    return;
  }
  SetBaseColour(control, enabled ? QApplication::palette().color(QPalette::Base) : ContainerColour(control));
}

bool SelectComboText(QComboBox* combo, const std::string& text) {
  // Matches the whole text, case-sensitively: "Mono" matches neither "mono" nor "Mono 2".
  const int index = combo->findText(Q(text), Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (index < 0) return false;
  combo->setCurrentIndex(index);
  return true;
}

void PlaceRightOf(QWidget* control, const QWidget* anchor, int pixels) {
  // x() is in the parent's coordinates, so this lines up only when both widgets share a parent.
  control->move(anchor->x() + anchor->width() + pixels, control->y());
}

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

}  // namespace dravenly::forms
