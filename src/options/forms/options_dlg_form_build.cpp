// The Options dialog's pages and controls.
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/identity.h"
#include "core/translate.h"
#include "forms/form_helpers.h"
#include "options/forms/options_dlg_form_parts.h"

namespace dravenly {

using forms::Q;

namespace {

// The width a check box's caption may take inside a group of a tab page
// before it wraps onto the next line (room left for a scroll bar), and the
// width the two recording-scope panels may take side by side.
constexpr int kCaptionWidth = 400;
constexpr int kPanelsWidth = 430;

// The box's accessible name is its title as shown, so a screen reader announces the group by its
// caption.
QGroupBox* Group(QWidget* parent, const char* name, const std::string& caption) {
  auto* group = new QGroupBox(Q(caption), parent);
  group->setObjectName(name);
  group->setAccessibleName(group->title());
  return group;
}

// The caption keeps its '&' so the button shows its accelerator, while the accessible name is the
// same caption with the accelerator taken out.
template <class Button>
Button* Captioned(QWidget* parent, const char* name, const std::string& caption) {
  auto* button = new Button(Q(caption), parent);
  button->setObjectName(name);
  button->setAccessibleName(Q(forms::WithoutAccelerator(caption)));
  return button;
}

// A line edit has no text of its own to be announced, so the caller gives its accessible name,
// usually the LabelName of the label beside it.
QLineEdit* Edit(QWidget* parent, const char* name, const std::string& accessible) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setAccessibleName(Q(accessible));
  return edit;
}

// "Caption: " -> "Caption", for the accessible name of the control it labels.
std::string LabelName(const std::string& caption) {
  // The loop strips every trailing space and colon, so "in: " loses both characters; an empty
  // caption stays empty.
  std::string name = forms::WithoutAccelerator(caption);
  while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.pop_back();
  return name;
}

// The product name with the accelerator on its "a" (the first letter is
// taken by "Hi&de" on the same page), else on its first letter.
std::string ProductWithAccelerator() {
  // The product name comes from GProductName. find_first_of takes the first 'a' or 'A' in the
  // name; a name with neither gets the '&' before its first letter, and an empty name gets none.
  std::string name = GProductName;
  size_t at = name.find_first_of("aA");
  if (at == std::string::npos) at = 0;
  if (!name.empty()) name.insert(at, "&");
  return name;
}

// Only the first "%s" is replaced; a translation without one is shown as translated, without the
// product name.
std::string StartWithWindowsCaption() {
  std::string caption = Tr("Start %s when I start Windows");
  const size_t at = caption.find("%s");
  if (at != std::string::npos) caption.replace(at, 2, ProductWithAccelerator());
  return caption;
}

// A group's rows, tight: the Recording page holds a lot in a fixed size.
QVBoxLayout* Rows(QGroupBox* group) {
  // Zero top margin and 1-pixel spacing keep both recording groups within the dialog's fixed
  // height.
  auto* rows = new QVBoxLayout(group);
  rows->setContentsMargins(6, 0, 6, 2);
  rows->setSpacing(1);
  return rows;
}

// A page that scrolls rather than clipping what does not fit: the dialog's
// size is fixed, the font and the translation are not.
QScrollArea* Scrolling(QWidget* content, const char* name) {
  // The scroll area has no parent here; addTab later reparents it into the tab widget. Because the
  // widget is resizable, the content follows the viewport's size, and scroll bars appear only when
  // the content needs more room than that.
  auto* scroll = new QScrollArea;
  scroll->setObjectName(name);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  // Not a stop of its own on the way to the page's controls.
  scroll->setFocusPolicy(Qt::NoFocus);
  // The tab's own background shows through.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  return scroll;
}

}  // namespace

// A QButtonGroup is exclusive by default, so checking one button unchecks the other. The group is
// parented to the dialog and also kept in choice_groups.
void TOmbrelOptionsDlgBase_::Pair(QRadioButton* first, QRadioButton* second) {
  auto* group = new QButtonGroup(this);
  group->addButton(first);
  group->addButton(second);
  c_->choice_groups.push_back(group);
}

QCheckBox* TOmbrelOptionsDlgBase_::CheckBox(QWidget* parent, QVBoxLayout* row, const char* name,
                                            const std::string& caption) {
  return CheckBox(parent, row, name, std::vector<std::string>{caption});
}

// The parts are joined with single spaces: {"Start recording", "automatically w&hen each", "call
// starts"} becomes "Start recording automatically w&hen each call starts", and that joined text,
// without its accelerator, is the accessible name in both variants.
QCheckBox* TOmbrelOptionsDlgBase_::CheckBox(QWidget* parent, QVBoxLayout* row, const char* name,
                                            const std::vector<std::string>& captions) {
  std::string whole;
  for (const std::string& part : captions) whole += (whole.empty() ? "" : " ") + part;
  auto* box = new QCheckBox(parent);
  box->setObjectName(name);
  box->setAccessibleName(Q(forms::WithoutAccelerator(whole)));
  if (variant_ == Variant::ScreenReader) {
    // In the screen-reader variant the box carries the whole caption itself, wrapped at
    // kCaptionWidth, so there is no separate label to keep in step.
    box->setText(forms::WrapToWidth(Q(whole), box->fontMetrics(), kCaptionWidth));
    row->addWidget(box);
    return box;
  }
  // The styled variant: the box stands beside its caption's labels, and the
  // label with the accelerator lends it to the box.
  auto* line = new QHBoxLayout;
  line->setSpacing(4);
  line->addWidget(box, 0, Qt::AlignTop);
  std::vector<QLabel*>& labels = c_->captions[box];
  int part_number = 0;
  for (const std::string& part : captions) {
    // The names are numbered only when there are several parts: three parts give
    // "StartRecordingCheckLabel1" to "…Label3", and one part gives "ToneCheckLabel".
    const std::string label_name =
        std::string(name) + "Label" + (captions.size() > 1 ? std::to_string(++part_number) : "");
    QLabel* label = forms::PlainLabel(parent, label_name.c_str(), part);
    label->setObjectName(Q(label_name));
    if (captions.size() == 1) label->setWordWrap(true);
    // Only a part holding an '&' becomes the box's buddy, so its accelerator reaches the box.
    if (part.find('&') != std::string::npos) label->setBuddy(box);
    line->addWidget(label, captions.size() == 1 ? 1 : 0);
    labels.push_back(label);
    // The label is recorded both under its box and as a key back to it, and its events go to this
    // dialog's eventFilter, which turns a click on the caption into a click on the box.
    c_->caption_boxes[label] = box;
    label->installEventFilter(this);
  }
  if (captions.size() > 1) line->addStretch(1);
  row->addLayout(line);
  return box;
}

// The size is fixed; pages that outgrow it scroll, via Scrolling.
void TOmbrelOptionsDlgBase_::BuildControls() {
  setWindowTitle(Q(Tr("Options")));
  setAccessibleName(windowTitle());
  setFixedSize(486, 447);

  c_->tabs = new QTabWidget(this);
  c_->tabs->setObjectName("PageControl");
  // No frame around the pages: the groups on them draw their own.
  c_->tabs->setDocumentMode(true);
  // Each Build…Page returns the page's scroll area, not the bare page, so the tab holds the
  // scrolling wrapper.
  c_->tabs->addTab(BuildGeneralPage(), Q(Tr("&General")));
  c_->tabs->addTab(BuildRecordingPage(), Q(Tr("&Recording")));

  auto* buttons = new QDialogButtonBox(this);
  buttons->setObjectName("Buttons");
  c_->ok = Captioned<QPushButton>(this, "OKButton", Tr("OK"));
  // As the default button, OK is triggered by Enter from the dialog's controls.
  c_->ok->setDefault(true);
  c_->cancel = Captioned<QPushButton>(this, "CancelButton", Tr("Cancel"));
  buttons->addButton(c_->ok, QDialogButtonBox::AcceptRole);
  buttons->addButton(c_->cancel, QDialogButtonBox::RejectRole);
  // accept is virtual, so the button box's accepted signal runs this class's override, which
  // checks the values and saves before it closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 6);
  layout->setSpacing(4);
  layout->addWidget(c_->tabs, 1);
  layout->addWidget(buttons);
}

QWidget* TOmbrelOptionsDlgBase_::BuildGeneralPage() {
  // The page is reparented into the scroll area's viewport by setWidget. general_page keeps the
  // scroll area, because the scroll area is the widget the tab shows.
  auto* page = new QWidget(this);
  c_->general_page = Scrolling(page, "GeneralPage");
  QGroupBox* group = Group(page, "CallWindowGroup", Tr("Call Window"));
  // This group keeps the default margins and spacing, since the General page has room for them,
  // unlike the tight Rows on the Recording page.
  auto* rows = new QVBoxLayout(group);
  c_->start_with_windows = CheckBox(group, rows, "StartWithWindowsCheck", StartWithWindowsCaption());
  c_->start_minimized = CheckBox(group, rows, "StartMinimizedCheck", Tr("Start &Minimized"));
  c_->auto_show = CheckBox(group, rows, "AutoShowCheck", Tr("S&how Call Window whenever a call starts"));
  c_->auto_hide = CheckBox(group, rows, "AutoHideCheck", Tr("Hi&de Call Window whenever a call finishes"));
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(group);
  layout->addStretch(1);
  return c_->general_page;
}

QWidget* TOmbrelOptionsDlgBase_::BuildRecordingPage() {
  auto* page = new QWidget(this);
  c_->recording_page = Scrolling(page, "RecordingPage");
  auto* layout = new QVBoxLayout(page);
  // No vertical margins or spacing between the two groups, so the Recording page uses its whole
  // height.
  layout->setContentsMargins(4, 0, 4, 0);
  layout->setSpacing(0);
  layout->addWidget(BuildBasicGroup(page));
  layout->addWidget(BuildAdvancedGroup(page));
  layout->addStretch(1);
  return c_->recording_page;
}

QWidget* TOmbrelOptionsDlgBase_::BuildBasicGroup(QWidget* page) {
  QGroupBox* group = Group(page, "BasicGroup", Tr("Basic Recording Options"));
  QVBoxLayout* rows = Rows(group);
  // The styled variant splits this caption into three labels, and only the middle one carries the
  // accelerator; the screen-reader variant gives the box the whole sentence.
  if (variant_ == Variant::ScreenReader)
    c_->start_recording = CheckBox(group, rows, "StartRecordingCheck",
                                   Tr("Start recording automatically w&hen each call starts"));
  else
    c_->start_recording = CheckBox(
        group, rows, "StartRecordingCheck",
        std::vector<std::string>{Tr("Start recording"), Tr("automatically w&hen each"), Tr("call starts")});

  // The panels start side by side; the direction can still change below, before the layout is
  // added to the rows.
  auto* panels = new QBoxLayout(QBoxLayout::LeftToRight);
  std::vector<QGroupBox*> panel_boxes;
  // The lambda builds one titled box holding a pair of radio buttons. It writes the buttons
  // through the reference parameters into the Controls fields and keeps the box for the width
  // check.
  const auto panel = [&](const char* name, const std::string& caption, QRadioButton*& me, const char* me_name,
                         const std::string& me_caption, QRadioButton*& all, const char* all_name,
                         const std::string& all_caption) {
    QGroupBox* box = Group(group, name, caption);
    auto* choices = new QVBoxLayout(box);
    choices->setSpacing(0);
    choices->setContentsMargins(6, 0, 6, 2);
    me = Captioned<QRadioButton>(box, me_name, me_caption);
    all = Captioned<QRadioButton>(box, all_name, all_caption);
    Pair(me, all);
    choices->addWidget(me);
    choices->addWidget(all);
    panels->addWidget(box);
    panel_boxes.push_back(box);
  };
  panel("SkypeToSkypePanel", Tr("Skype to Skype"), c_->sts_me, "STSMyVoiceRadio", Tr("Record &my voice only"),
        c_->sts_all, "STSAllVoicesRadio", Tr("Record &all voices"));
  panel("PstnPanel", Tr("SkypeOut and SkypeIn"), c_->pstn_me, "PSTNMyVoiceRadio", Tr("Record my &voice only"),
        c_->pstn_all, "PSTNAllVoicesRadio", Tr("Record all vo&ices"));
  // Side by side when they fit (longer translations may not), else one
  // above the other.
  int panels_width = panels->spacing();
  for (QGroupBox* box : panel_boxes) {
    box->ensurePolished();
    panels_width += box->sizeHint().width();
  }
  if (panels_width > kPanelsWidth) panels->setDirection(QBoxLayout::TopToBottom);
  rows->addLayout(panels);

  const std::string folder_caption = Tr("Folder to st&ore recordings in: ");
  c_->folder_label = forms::PlainLabel(group, "FolderLabel", folder_caption);
  c_->folder_edit = Edit(group, "FolderEdit", LabelName(folder_caption));
  // With the edit as the label's buddy, the label's accelerator moves focus into the folder edit.
  c_->folder_label->setBuddy(c_->folder_edit);
  c_->browse = Captioned<QPushButton>(group, "BrowseButton", Tr("&Browse..."));
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(c_->folder_label);
  folder_row->addWidget(c_->folder_edit, 1);
  folder_row->addWidget(c_->browse);
  rows->addLayout(folder_row);

  c_->tone =
      CheckBox(group, rows, "ToneCheck",
               Tr("Make other party(s) aware that you are recording (they will hear a periodic to&ne)"));
  // Only the screen-reader variant builds the speaker-tone box; in the styled variant pulse stays
  // null.
  if (variant_ == Variant::ScreenReader)
    c_->pulse = CheckBox(group, rows, "PulseCheck",
                         Tr("Play a periodic tone through your speaker(s) when recording"));
  c_->stereo =
      CheckBox(group, rows, "StereoCheck",
               Tr("Record each side on its own channel (stereo: you on the left, the other party on the "
                  "right)"));
  return group;
}

QWidget* TOmbrelOptionsDlgBase_::BuildAdvancedGroup(QWidget* page) {
  QGroupBox* group = Group(page, "AdvancedGroup", Tr("Advanced Recording Options"));
  QVBoxLayout* rows = Rows(group);

  // Grid columns: column 0 holds the captions, column 1 holds the encodings (spanning into column
  // 2) or the format edit, and column 2 holds the Change button. Only column 1 stretches.
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(1);
  const std::string encoding_caption = Tr("Audio Encoding:");
  grid->addWidget(forms::PlainLabel(group, "EncodingLabel", encoding_caption), 0, 0);
  c_->acm = Captioned<QRadioButton>(group, "ACMRadio", Tr("A&CM"));
  c_->wma = Captioned<QRadioButton>(group, "WMARadio", Tr("Wind&ows Media Audio (WMA)"));
  Pair(c_->acm, c_->wma);
  auto* encodings = new QHBoxLayout;
  encodings->addWidget(c_->acm);
  encodings->addWidget(c_->wma);
  encodings->addStretch(1);
  grid->addLayout(encodings, 0, 1, 1, 2);

  const std::string format_caption = Tr("Audio Format:");
  grid->addWidget(forms::PlainLabel(group, "FormatLabel", format_caption), 1, 0);
  c_->format_edit = Edit(group, "FormatEdit", LabelName(format_caption));
  c_->change = Captioned<QPushButton>(group, "ChangeButton", Tr("C&hange..."));
  grid->addWidget(c_->format_edit, 1, 1);
  grid->addWidget(c_->change, 1, 2);
  grid->setColumnStretch(1, 1);
  rows->addLayout(grid);

  // The raw folder row follows the check box, and the note wraps under it within the group's
  // width.
  c_->raw = CheckBox(group, rows, "RawAudioCheck",
                     Tr("Store ra&w audio in addition to the audio recorded in the format above"));
  const std::string raw_caption = Tr("Raw au&dio folder:");
  c_->raw_label = forms::PlainLabel(group, "RawFolderLabel", raw_caption);
  c_->raw_edit = Edit(group, "RawFolderEdit", LabelName(raw_caption));
  c_->raw_label->setBuddy(c_->raw_edit);
  c_->raw_browse = Captioned<QPushButton>(group, "RawBrowseButton", Tr("Bro&wse..."));
  auto* raw_row = new QHBoxLayout;
  raw_row->addWidget(c_->raw_label);
  raw_row->addWidget(c_->raw_edit, 1);
  raw_row->addWidget(c_->raw_browse);
  rows->addLayout(raw_row);
  QLabel* note =
      forms::PlainLabel(group, "RawNoteLabel",
                        Tr("(Raw PCM audio is saved into the folder above as two separate .WAV files - "
                           "one for this side of the call and one for the other side)."));
  note->setWordWrap(true);
  rows->addWidget(note);

  if (variant_ == Variant::ScreenReader) {
    // The hint replaces the accessible name that Edit gave from the label with a fuller text, and
    // uses that text again as the description and the tooltip.
    const auto hint = [](QLineEdit* edit, const std::string& text) {
      edit->setAccessibleName(Q(text));
      edit->setAccessibleDescription(Q(text));
      edit->setToolTip(forms::RichTextTip(text));
    };
    hint(c_->folder_edit, Tr("Folder to store recordings in"));
    hint(c_->format_edit, Tr("Audio Format"));
    hint(c_->raw_edit,
         Tr("Raw audio folder (Raw PCM audio is saved into the folder above as two separate .WAV files)"));
  }
  return group;
}

}  // namespace dravenly
