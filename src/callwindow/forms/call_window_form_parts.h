#pragma once

#include <QLabel>
#include <QString>
#include <string>

#include "core/folders.h"

// Small helpers the Call Details window's files share.
namespace dravenly::forms {

inline QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// A label that shows its text literally. Texts from Skype, the store and the
// user go only into such labels: a caller named "<img src=...>" must show as
// typed, never be read as markup.
inline QLabel* PlainLabel(QWidget* parent, const char* name, const std::string& text) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(name);
  label->setText(Q(text));
  return label;
}

// A tooltip that shows `text` literally, blanks and line breaks included. Qt
// guesses a tooltip's format from its text, so the text goes escaped into a
// tooltip marked as rich text.
inline QString RichTextTip(const std::string& text) {
  return "<qt><p style=\"white-space:pre-wrap\">" + Q(text).toHtmlEscaped() + "</p></qt>";
}

// "&Record" -> "Record"; "&&" stays one "&".
inline std::string WithoutAccelerator(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

// Where the window's pictures are: "bitmaps/" beside the program.
inline std::string PicturesFolder() {
  return GetProgramFolder() + "bitmaps/";
}

}  // namespace dravenly::forms
