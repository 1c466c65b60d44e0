#pragma once

#include <QLabel>
#include <QString>
#include <string>

class QComboBox;
class QFontMetrics;
class QWidget;

// Small helpers every window of the program shares.
namespace dravenly::forms {

inline QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// A label that shows its text literally. Texts from Skype, the store and the
// user go only into such labels: a caller named "<img src=...>" must show as
// typed, never be read as markup.
QLabel* PlainLabel(QWidget* parent, const char* name, const std::string& text);

// A tooltip that shows `text` literally, blanks and line breaks included. Qt
// guesses a tooltip's format from its text, so the text goes escaped into a
// tooltip marked as rich text.
QString RichTextTip(const std::string& text);

// "&Record" -> "Record"; "&&" stays one "&".
std::string WithoutAccelerator(const std::string& caption);

// `text` with line breaks between words so that no line is wider than
// `width` pixels: for captions that cannot wrap themselves (check boxes).
QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width);

// Enables or disables an input control so that it looks it: an edit box
// stays readable and selectable but becomes read-only with its container's
// colour; any other control is disabled.
void EnableControl(QWidget* control, bool enabled);

// Selects the entry whose text is `text`; false (selection unchanged) when
// there is none.
bool SelectComboText(QComboBox* combo, const std::string& text);

// Moves `control` to `pixels` right of `anchor`'s right edge, on its row.
void PlaceRightOf(QWidget* control, const QWidget* anchor, int pixels);

// Centres a top-level `window` on the free area of its screen (call it once
// the window has its size, in its show event).
void CentreOnScreen(QWidget* window);

}  // namespace dravenly::forms
