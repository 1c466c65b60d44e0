// The Call Details window's controls: panels, caption bar, pages and tray.
#include <QAbstractButton>
#include <QAction>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSizeGrip>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "callwindow/forms/call_window_form.h"
#include "callwindow/forms/call_window_form_parts.h"
#include "callwindow/forms/sound_meter.h"
#include "core/identity.h"
#include "core/translate.h"

namespace dravenly {

using forms::Q;

namespace {

// Creates a push button with a translated caption and an object name. NameForAccessibility falls
// back to that object name when the caption gives no spoken name.
QPushButton* Button(QWidget* parent, const char* name, const std::string& caption) {
  auto* button = new QPushButton(Q(caption), parent);
  button->setObjectName(name);
  return button;
}

// Same pattern for a titled group box. Its title becomes its spoken name unless the builder set
// one.
QGroupBox* Group(QWidget* parent, const char* name, const std::string& caption) {
  auto* group = new QGroupBox(Q(caption), parent);
  group->setObjectName(name);
  return group;
}

// A caption-bar button drawn with the style's own title-bar picture, because the window has no
// system frame to supply minimise, maximise and close. With no caption text, the accessible name
// also serves as the tooltip.
QToolButton* CaptionButton(QWidget* parent, const char* name, QStyle::StandardPixmap picture,
                           const std::string& accessible) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(parent->style()->standardIcon(picture));
  button->setAutoRaise(true);
  button->setAccessibleName(Q(accessible));
  button->setToolTip(Q(accessible));
  // NoFocus stops a click on a caption button from pulling keyboard focus out of the subject or
  // notes box.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// A caption and its value in one row of a grid.
QLabel* StatRow(QGridLayout* grid, QWidget* parent, int row, const char* name, const std::string& caption) {
  // The caption label gets no object name. The value label starts at "0" and takes the caption as
  // its accessible name, so a screen reader says "Time Elapsed:" rather than only the number. The
  // caption goes in column 0 and the value in column 1.
  grid->addWidget(forms::PlainLabel(parent, "", caption), row, 0);
  QLabel* value = forms::PlainLabel(parent, name, "0");
  value->setAccessibleName(Q(caption));
  grid->addWidget(value, row, 1);
  return value;
}

}  // namespace

// Builds the whole form in one pass. The main panel (caption bar, pager, subject row, notes) and
// the summary panel sit in one vertical layout; then come the tray, fonts, connections and spoken
// names.
void TCallWindowForm2_::BuildControls() {
  setObjectName("CallWindowForm");
  setWindowTitle(Q(Tr("Call Details")));
  // No system title bar: the pager's caption bar serves as one.
  setWindowFlag(Qt::FramelessWindowHint, true);
  // The icon is set before any child is built, because BuildCaptionBar, BuildSummaryPanel and
  // BuildTray all read windowIcon() for their own pictures.
  setWindowIcon(TListPictures::ProgramIcon(forms::PicturesFolder()));

  main_panel_ = new QWidget(this);
  main_panel_->setObjectName("MainPanel");
  auto* main_layout = new QVBoxLayout(main_panel_);
  main_layout->setContentsMargins(0, 0, 0, 7);
  main_layout->setSpacing(4);
  main_layout->addWidget(BuildCaptionBar());

  pager_ = new QTabWidget(main_panel_);
  pager_->setObjectName("Pager");
  // The order of these addTab calls fixes the page indices. Previous Calls lands at index 2, which
  // the refresh code uses as kPreviousCallsPage.
  pager_->addTab(BuildCallRecordingPage(), Q(Tr("&Call Recording ")));
  pager_->addTab(BuildStatsPage(), Q(Tr("&Stats")));
  pager_->addTab(BuildPreviousCallsPage(), Q(Tr("Pre&vious Calls")));
  pager_->addTab(BuildOptionsPage(), Q(Tr("Opt&ions ")));
  pager_->addTab(BuildHelpPage(), Q(Tr("&Help ")));
  main_layout->addWidget(pager_);

  subject_row_ = new QWidget(main_panel_);
  subject_row_->setObjectName("SubjectRow");
  auto* subject_layout = new QHBoxLayout(subject_row_);
  subject_layout->setContentsMargins(7, 0, 7, 0);
  subject_edit_ = new QLineEdit(subject_row_);
  subject_edit_->setObjectName("SubjectEdit");
  QLabel* subject_caption = forms::PlainLabel(subject_row_, "SubjectCaption", Tr("S&ubject:"));
  subject_caption->setTextFormat(Qt::PlainText);
  // The buddy makes the accelerator in "S&ubject:" move focus into the subject box.
  subject_caption->setBuddy(subject_edit_);
  // The edit's spoken name is the caption without its ampersand, so "S&ubject:" becomes
  // "Subject:".
  subject_edit_->setAccessibleName(Q(forms::WithoutAccelerator(Tr("S&ubject:"))));
  subject_layout->addWidget(subject_caption);
  subject_layout->addWidget(subject_edit_, 1);
  main_layout->addWidget(subject_row_);

  notes_edit_ = new QPlainTextEdit(main_panel_);
  notes_edit_->setObjectName("NotesEdit");
  notes_edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  notes_edit_->setAccessibleName(Q(Tr("Notes")));
  auto* notes_row = new QHBoxLayout;
  notes_row->setContentsMargins(7, 0, 7, 0);
  notes_row->addWidget(notes_edit_);
  // Stretch 1 gives the notes row all the spare height when the full window grows.
  main_layout->addLayout(notes_row, 1);

  summary_panel_ = BuildSummaryPanel();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(main_panel_);
  layout->addWidget(summary_panel_);
  // The summary panel and the corner grip start hidden. ApplyPanelSizeAndPosition then shows the
  // panels, grip, subject row and notes that belong to the current level.
  summary_panel_->hide();
  // The grip is a child of the form but is placed in no layout.
  size_grip_ = new QSizeGrip(this);
  size_grip_->setObjectName("SizeGrip");
  size_grip_->setAccessibleName(Q(Tr("Resize")));
  size_grip_->hide();

  // NameForAccessibility runs last so that it reaches every child created above, including the
  // pages already handed to the pager.
  BuildTray();
  SetFonts();
  ConnectControls();
  NameForAccessibility();
}

QWidget* TCallWindowForm2_::BuildCaptionBar() {
  caption_bar_ = new QWidget(main_panel_);
  caption_bar_->setObjectName("CaptionBar");
  caption_bar_->setAutoFillBackground(true);
  // The Highlight roles paint the bar in the palette's selection colours, like a title bar. Each
  // label placed on it repeats HighlightedText as its own foreground so its text stays readable.
  caption_bar_->setBackgroundRole(QPalette::Highlight);
  caption_bar_->setForegroundRole(QPalette::HighlightedText);
  auto* layout = new QHBoxLayout(caption_bar_);
  layout->setContentsMargins(4, 2, 2, 2);
  layout->setSpacing(4);

  caption_icon_ = new QLabel(caption_bar_);
  caption_icon_->setObjectName("CaptionIcon");
  caption_icon_->setPixmap(windowIcon().pixmap(16, 16));
  caption_icon_->setAccessibleName(Q(Tr("Call Details")));
  title_label_ = forms::PlainLabel(caption_bar_, "TitleLabel", Tr("Call Details"));
  title_label_->setForegroundRole(QPalette::HighlightedText);
  credit_label_ = forms::PlainLabel(caption_bar_, "CreditLabel", "");
  credit_label_->setForegroundRole(QPalette::HighlightedText);
  // Hidden widgets in a layout take no room, so the caption shows only the title and buttons until
  // these are shown.
  credit_label_->hide();
  buy_more_link_ = new QLabel(caption_bar_);
  buy_more_link_->setObjectName("BuyMoreLink");
  // Our own text, never the caller's: a link is safe here.
  buy_more_link_->setTextFormat(Qt::RichText);
  // The translated caption is HTML-escaped before it goes inside the fixed anchor, so a
  // translation holding "<" or "&" shows as text. "buy" is a tag for whatever handles the link,
  // not a web address.
  buy_more_link_->setText("<a href=\"buy\" style=\"color: yellow\">" + Q(Tr("Buy More")).toHtmlEscaped() +
                          "</a>");
  buy_more_link_->setAccessibleName(Q(Tr("Buy More")));
  buy_more_link_->hide();
  minimise_button_ =
      CaptionButton(caption_bar_, "MinimiseButton", QStyle::SP_TitleBarMinButton, Tr("Minimise"));
  maximise_button_ =
      CaptionButton(caption_bar_, "MaximiseButton", QStyle::SP_TitleBarMaxButton, Tr("Maximise"));
  close_button_ = CaptionButton(caption_bar_, "CloseButton", QStyle::SP_TitleBarCloseButton, Tr("Close"));

  layout->addWidget(caption_icon_);
  // Stretch 1 on the title pushes the three caption buttons to the right edge.
  layout->addWidget(title_label_, 1);
  layout->addWidget(credit_label_);
  layout->addWidget(buy_more_link_);
  layout->addWidget(minimise_button_);
  layout->addWidget(maximise_button_);
  layout->addWidget(close_button_);
  // The bar, its title and its icon pass their events to this form's eventFilter. The caption
  // buttons are not included, so their clicks never reach it.
  for (QWidget* mover : {static_cast<QWidget*>(caption_bar_), static_cast<QWidget*>(title_label_),
                         static_cast<QWidget*>(caption_icon_)})
    mover->installEventFilter(this);
  return caption_bar_;
}

QWidget* TCallWindowForm2_::BuildCallRecordingPage() {
  // The page is built without a parent; addTab in BuildControls makes the pager its parent.
  auto* page = new QWidget;
  page->setObjectName("CallRecordingPage");
  auto* layout = new QHBoxLayout(page);

  QGroupBox* call = Group(page, "CallGroup", Tr("Call"));
  auto* call_layout = new QVBoxLayout(call);
  status_line_ = forms::PlainLabel(call, "StatusLine", "");
  status_line_->setAlignment(Qt::AlignCenter);
  status_line_->setWordWrap(true);
  // The status line is drawn in maroon (0x80, 0, 0) by replacing only its WindowText colour in a
  // copy of its palette.
  QPalette maroon = status_line_->palette();
  maroon.setColor(QPalette::WindowText, QColor(0x80, 0, 0));
  status_line_->setPalette(maroon);
  time_span_ = forms::PlainLabel(call, "TimeSpan", Tr("Commenced: "));
  call_action_button_ = Button(call, "CallActionButton", Tr("Hang Up"));
  call_layout->addWidget(status_line_);
  call_layout->addWidget(time_span_);
  call_layout->addWidget(call_action_button_);
  call_layout->addStretch();
  // Stretch factors 3, 3 and 2 split the page width between Call, Recording and Window: 320 px of
  // spare width gives 120, 120 and 80.
  layout->addWidget(call, 3);

  QGroupBox* recording = Group(page, "RecordingGroup", Tr("Recording"));
  auto* recording_layout = new QGridLayout(recording);
  recording_state_ = forms::PlainLabel(recording, "RecordingState", Tr("Not Recording"));
  QFont bold = recording_state_->font();
  bold.setBold(true);
  recording_state_->setFont(bold);
  // The bold recording state spans all four grid columns, above the two meter pairs.
  recording_layout->addWidget(recording_state_, 0, 0, 1, 4);
  local_meter_ = new TSoundMeter(recording);
  local_meter_->setObjectName("LocalMeter");
  local_meter_->setAccessibleName(Q(Tr("This Side:")));
  far_meter_ = new TSoundMeter(recording);
  far_meter_->setObjectName("FarMeter");
  far_meter_->setAccessibleName(Q(Tr("Other Side:")));
  recording_layout->addWidget(forms::PlainLabel(recording, "", Tr("This Side:")), 1, 0);
  recording_layout->addWidget(local_meter_, 1, 1);
  recording_layout->addWidget(forms::PlainLabel(recording, "", Tr("Other Side:")), 1, 2);
  recording_layout->addWidget(far_meter_, 1, 3);
  record_button_ = Button(recording, "RecordButton", Tr("&Record"));
  stop_button_ = Button(recording, "StopButton", Tr("St&op"));
  pause_button_ = Button(recording, "PauseButton", Tr("&Pause"));
  play_button_ = Button(recording, "PlayButton", Tr("&Play"));
  // Each button spans two columns, so Record and Stop, then Pause and Play, line up under the two
  // caption-and-meter pairs.
  recording_layout->addWidget(record_button_, 2, 0, 1, 2);
  recording_layout->addWidget(stop_button_, 2, 2, 1, 2);
  recording_layout->addWidget(pause_button_, 3, 0, 1, 2);
  recording_layout->addWidget(play_button_, 3, 2, 1, 2);
  // Stretch on the empty row 4 keeps rows 0–3 packed at the top.
  recording_layout->setRowStretch(4, 1);
  layout->addWidget(recording, 3);

  QGroupBox* window = Group(page, "WindowGroup", Tr("Window"));
  auto* window_layout = new QVBoxLayout(window);
  hide_details_button_ = Button(window, "HideDetailsButton", Tr("Hide &Details"));
  toggle_notes_button_ = Button(window, "ToggleNotesButton", Tr("Hide &Notes"));
  window_layout->addWidget(hide_details_button_);
  window_layout->addWidget(toggle_notes_button_);
  window_layout->addStretch();
  layout->addWidget(window, 2);
  return page;
}

QWidget* TCallWindowForm2_::BuildStatsPage() {
  auto* page = new QWidget;
  page->setObjectName("StatsPage");
  auto* layout = new QVBoxLayout(page);
  QGroupBox* group = Group(page, "StatisticsGroup", Tr("Recording Statistics"));
  auto* grid = new QGridLayout(group);
  grid->setVerticalSpacing(2);

  auto* file_row = new QHBoxLayout;
  file_row->setSpacing(3);  // " Size: " and the size sit 3 px right of their neighbours
  file_link_ = new QLabel(group);
  file_link_->setObjectName("FileLink");
  file_link_->setTextFormat(Qt::RichText);
  // "folder" is a link tag, not a path. The link text is the escaped translation.
  file_link_->setText("<a href=\"folder\">" + Q(Tr("File")).toHtmlEscaped() + "</a>");
  file_link_->setAccessibleName(Q(Tr("File")));
  size_caption_ = forms::PlainLabel(group, "SizeCaption", Tr(" Size: "));
  size_value_ = forms::PlainLabel(group, "SizeValue", "");
  // The caption " Size: " carries padding spaces, so it is trimmed to give the spoken name
  // "Size:".
  size_value_->setAccessibleName(Q(Tr(" Size: ")).trimmed());
  file_row->addWidget(file_link_);
  file_row->addWidget(size_caption_);
  file_row->addWidget(size_value_);
  file_row->addStretch();
  grid->addLayout(file_row, 0, 0, 1, 4);

  grid->addWidget(forms::PlainLabel(group, "", Tr("Recording Health:")), 1, 0);
  // Shows "N/A" until the first statistics update replaces it.
  health_word_ = forms::PlainLabel(group, "HealthWord", Tr("N/A"));
  health_word_->setAccessibleName(Q(Tr("Recording Health:")));
  grid->addWidget(health_word_, 1, 1);
  time_elapsed_ = StatRow(grid, group, 2, "TimeElapsed", Tr("Time Elapsed:"));
  time_recorded_ = StatRow(grid, group, 3, "TimeRecorded", Tr("Time Recorded:"));
  seconds_dropped_ = StatRow(grid, group, 4, "SecondsDropped", Tr("Seconds Dropped:"));
  seconds_behind_ = StatRow(grid, group, 5, "SecondsBehind", Tr("Seconds Behind:"));
  buffer_percent_ = StatRow(grid, group, 6, "BufferPercent", Tr("Buffer % Full:"));

  // Pads, trims and the synchronisation difference are for support: small type.
  QFont small = group->font();
  // The support rows use 85% of the group's size: an 8 pt font becomes 6.8 pt.
  small.setPointSizeF(small.pointSizeF() * 0.85);
  QLabel* pads_caption = forms::PlainLabel(group, "", Tr("Pads:"));
  QLabel* trims_caption = forms::PlainLabel(group, "", Tr("Trims:"));
  pads_ = forms::PlainLabel(group, "Pads", "0");
  pads_->setAccessibleName(Q(Tr("Pads:")));
  trims_ = forms::PlainLabel(group, "Trims", "0");
  trims_->setAccessibleName(Q(Tr("Trims:")));
  peak_difference_ = forms::PlainLabel(group, "PeakDifference", "0");
  peak_difference_->setAccessibleName(Q(Tr("Peak difference")));
  for (QLabel* label : {pads_caption, trims_caption, pads_, trims_, peak_difference_}) label->setFont(small);
  // The support figures sit in columns 2–3, beside the health and time rows. Peak difference, at
  // row 3 column 3, has no caption label, so the accessible name set above is its only label.
  grid->addWidget(pads_caption, 1, 2);
  grid->addWidget(pads_, 1, 3);
  grid->addWidget(trims_caption, 2, 2);
  grid->addWidget(trims_, 2, 3);
  grid->addWidget(peak_difference_, 3, 3);
  // Only the value columns 1 and 3 stretch, so the caption columns keep their natural width.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  layout->addWidget(group);
  layout->addStretch();
  return page;
}

QWidget* TCallWindowForm2_::BuildPreviousCallsPage() {
  auto* page = new QWidget;
  page->setObjectName("PreviousCallsPage");
  auto* layout = new QHBoxLayout(page);
  calls_list_ = new QTreeWidget(page);
  calls_list_->setObjectName("PreviousCallsList");
  calls_list_->setAccessibleName(Q(Tr("Previous calls")));
  calls_list_->setColumnCount(6);
  // Columns: 0 direction picture with its caption, 1 call type picture, 2 contact, 3 duration, 4
  // date and time, 5 audio picture. Only the text columns get headers, and FillPreviousCalls
  // writes to these same indices.
  calls_list_->setHeaderLabels({"", "", Q(Tr("Contact")), Q(Tr("Duration")), Q(Tr("Date & Time")), ""});
  // The picture columns are narrower than the style's usual minimum.
  calls_list_->header()->setMinimumSectionSize(16);
  // The six widths add up to 434 px. Each 18 px picture column is allowed only because the minimum
  // section size above is 16.
  const int widths[] = {22, 18, 148, 80, 148, 18};
  for (int column = 0; column < 6; ++column) calls_list_->setColumnWidth(column, widths[column]);
  calls_list_->setRootIsDecorated(false);
  calls_list_->setUniformRowHeights(true);
  // Whole rows can be multi-selected with Shift and Ctrl. PreviousCallsSelectionChanged reads the
  // result through selectedRows().
  calls_list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  calls_list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  calls_list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  calls_list_->setFrameShape(QFrame::NoFrame);
  calls_list_->setAllColumnsShowFocus(true);
  calls_list_->setIconSize(QSize(16, 16));
  calls_list_->header()->setSectionsClickable(true);
  // With the last section not stretched, every column keeps the width set above when the list is
  // resized.
  calls_list_->header()->setStretchLastSection(false);
  calls_list_->header()->setSectionsMovable(false);
  layout->addWidget(calls_list_, 1);

  auto* buttons = new QVBoxLayout;
  list_play_button_ = Button(page, "ListPlayButton", Tr("Pl&ay"));
  list_delete_button_ = Button(page, "ListDeleteButton", Tr("&Delete"));
  list_expand_button_ = Button(page, "ListExpandButton", Tr("E&xpand"));
  // The explorer window is not part of this program yet.
  list_expand_button_->setEnabled(false);
  // A disabled button gives no hint of its own, so the tooltip says why Expand does nothing.
  list_expand_button_->setToolTip(Q(Tr("The call explorer is not available in this version.")));
  buttons->addWidget(list_play_button_);
  buttons->addWidget(list_delete_button_);
  buttons->addWidget(list_expand_button_);
  buttons->addStretch();
  layout->addLayout(buttons);
  return page;
}

QWidget* TCallWindowForm2_::BuildOptionsPage() {
  auto* page = new QWidget;
  page->setObjectName("OptionsPage");
  auto* layout = new QHBoxLayout(page);
  // Each row pairs object names and translated captions with an untranslated tag. The tag, not the
  // caption, reaches Handler().MenuCommand, so the command is the same in every language.
  const struct {
    const char* group_name;
    std::string group;
    const char* button_name;
    std::string caption;
    const char* tag;
  } rows[] = {
      {"ConfigurationGroup", Tr("Configuration"), "ConfigureButton", Tr("&Configure..."), "Options..."},
      {"UpdatesGroup", Tr("Updates"), "CheckUpdatesButton", Tr("Check for &Updates..."),
       "Check for Updates..."},
      {"PurchaseGroup", Tr("Purchase"), "PurchaseCreditButton", Tr("Purchase &Skype Credit..."),
       "Purchase Skype Credit..."},
  };
  for (const auto& row : rows) {
    QGroupBox* group = Group(page, row.group_name, row.group);
    auto* group_layout = new QVBoxLayout(group);
    QPushButton* button = Button(group, row.button_name, row.caption);
    // Copied into a std::string so the lambda owns its tag by value after the loop moves on.
    const std::string tag = row.tag;
    // A click goes through RunAndRefresh, which is given the handler's menu command as its action.
    connect(button, &QPushButton::clicked, this,
            [this, tag] { RunAndRefresh([this, tag] { Handler().MenuCommand(tag); }); });
    group_layout->addWidget(button);
    group_layout->addStretch();
    layout->addWidget(group);
  }
  return page;
}

QWidget* TCallWindowForm2_::BuildHelpPage() {
  auto* page = new QWidget;
  page->setObjectName("HelpPage");
  auto* layout = new QVBoxLayout(page);
  const struct {
    const char* name;
    std::string caption;
    const char* tag;
  } rows[] = {
      {"BrowseHelpButton", Tr("&Browse On-line Help..."), "Help..."},
      {"ContactSupportButton", Tr("&Contact Support..."), "Contact Support..."},
      {"AboutButton", Tr("&About..."), "About..."},
  };
  for (const auto& row : rows) {
    QPushButton* button = Button(page, row.name, row.caption);
    const std::string tag = row.tag;
    connect(button, &QPushButton::clicked, this,
            [this, tag] { RunAndRefresh([this, tag] { Handler().MenuCommand(tag); }); });
    layout->addWidget(button, 0, Qt::AlignLeft);
    // The loop has no other handle on the About row, so its button is picked out by object name.
    if (std::string(row.name) == "AboutButton") about_button_ = button;
  }
  layout->addStretch();
  return page;
}

QWidget* TCallWindowForm2_::BuildSummaryPanel() {
  // Parented to the form rather than the main panel, so level 3 can show this panel while the main
  // panel and its caption bar are hidden.
  auto* panel = new QWidget(this);
  panel->setObjectName("SummaryPanel");
  panel->setAccessibleName(Q(Tr("Call Summary")));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 7);

  // The panel has its own caption, because the main caption bar is hidden with the main panel.
  summary_caption_ = new QWidget(panel);
  summary_caption_->setObjectName("SummaryCaption");
  summary_caption_->setAutoFillBackground(true);
  summary_caption_->setBackgroundRole(QPalette::Highlight);
  auto* caption_layout = new QHBoxLayout(summary_caption_);
  caption_layout->setContentsMargins(4, 2, 2, 2);
  summary_icon_ = new QLabel(summary_caption_);
  summary_icon_->setObjectName("SummaryIcon");
  summary_icon_->setPixmap(windowIcon().pixmap(16, 16));
  summary_icon_->setAccessibleName(Q(Tr("Call Summary")));
  summary_title_ = forms::PlainLabel(summary_caption_, "SummaryTitle", Tr("Call Summary"));
  summary_title_->setForegroundRole(QPalette::HighlightedText);
  QToolButton* minimise =
      CaptionButton(summary_caption_, "SummaryMinimiseButton", QStyle::SP_TitleBarMinButton, Tr("Minimise"));
  QToolButton* close =
      CaptionButton(summary_caption_, "SummaryCloseButton", QStyle::SP_TitleBarCloseButton, Tr("Close"));
  // Minimise acts on the window directly. Close does not close the widget: it asks the handler to
  // hide the window, through RunAndRefresh.
  connect(minimise, &QToolButton::clicked, this, [this] { showMinimized(); });
  connect(close, &QToolButton::clicked, this, [this] { RunAndRefresh([this] { Handler().HideWindow(); }); });
  caption_layout->addWidget(summary_icon_);
  caption_layout->addWidget(summary_title_, 1);
  caption_layout->addWidget(minimise);
  caption_layout->addWidget(close);
  // The summary caption, title and icon pass their events to eventFilter, just as the main
  // caption's do.
  for (QWidget* mover :
       {summary_caption_, static_cast<QWidget*>(summary_title_), static_cast<QWidget*>(summary_icon_)})
    mover->installEventFilter(this);
  layout->addWidget(summary_caption_);

  auto* lines = new QVBoxLayout;
  lines->setContentsMargins(7, 4, 7, 4);
  for (int i = 0; i < 3; ++i) {
    summary_lines_[i] = forms::PlainLabel(panel, "", "");
    // PlainLabel was given an empty name, so each line is named here as SummaryLine1 to
    // SummaryLine3.
    summary_lines_[i]->setObjectName(QString("SummaryLine%1").arg(i + 1));
    summary_lines_[i]->setWordWrap(true);
  }
  summary_folder_ = forms::PlainLabel(panel, "SummaryFolder", "");
  QFont bold = summary_folder_->font();
  bold.setBold(true);
  summary_folder_->setFont(bold);
  lines->addWidget(summary_lines_[0]);
  lines->addWidget(summary_lines_[1]);
  lines->addWidget(summary_folder_);
  lines->addWidget(summary_lines_[2]);
  layout->addLayout(lines);

  auto* buttons = new QHBoxLayout;
  show_details_button_ = Button(panel, "ShowDetailsButton", Tr("Show &Details"));
  enter_notes_button_ = Button(panel, "EnterNotesButton", Tr("Enter &Notes about the Call"));
  buttons->addWidget(show_details_button_);
  buttons->addWidget(enter_notes_button_);
  buttons->addStretch();
  layout->addLayout(buttons);
  layout->addStretch();
  return panel;
}

void TCallWindowForm2_::BuildTray() {
  // Asked once, at build time. When it is false, ApplyVisibility minimises the window instead of
  // hiding it.
  tray_available_ = QSystemTrayIcon::isSystemTrayAvailable();
  if (!tray_available_)
    WriteLog(1, "TCallWindowForm2_: this desktop has no system tray; the window minimises instead of hiding");
  // The icon object is created even with no tray, so later show and showMessage calls always have
  // one to act on.
  tray_ = new QSystemTrayIcon(windowIcon(), this);
  tray_->setObjectName("TrayIcon");
  tray_->setToolTip(Q(GProductName));
  tray_menu_ = std::make_unique<QMenu>();
  tray_menu_->setObjectName("TrayMenu");
  QMenu* accessibility = tray_menu_->addMenu(Q(Tr("Accessibility")));
  accessibility->setObjectName("AccessibilityMenu");
  screen_reader_action_ = accessibility->addAction(Q(Tr("Screen Reader Compatibility")));
  screen_reader_action_->setObjectName("ScreenReaderAction");
  screen_reader_action_->setCheckable(true);
  tray_menu_->addSeparator();
  stay_on_top_action_ = tray_menu_->addAction(Q(Tr("Stay On Top")));
  stay_on_top_action_->setObjectName("StayOnTopAction");
  stay_on_top_action_->setCheckable(true);
  show_details_action_ = tray_menu_->addAction(Q(Tr("Show Call Details...")));
  show_details_action_->setObjectName("ShowCallDetailsAction");
  QFont bold = show_details_action_->font();
  bold.setBold(true);
  show_details_action_->setFont(bold);
  // Show Call Details is both bold and the menu's default action.
  tray_menu_->setDefaultAction(show_details_action_);
  tray_menu_->addSeparator();
  // Unlike the other actions, Quit gets no member pointer. Its object name is set like the rest.
  QAction* quit = tray_menu_->addAction(Q(Tr("Quit")));
  quit->setObjectName("QuitAction");
  tray_->setContextMenu(tray_menu_.get());
}

void TCallWindowForm2_::SetFonts() {
  // Each family list falls back to the system's general font when Tahoma or Arial is not
  // installed.
  const QString sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  QFont tahoma(QStringList{"Tahoma", sans}, -1);
  tahoma.setPointSize(8);
  setFont(tahoma);
  QFont arial(QStringList{"Arial", sans}, -1);
  arial.setPointSize(10);
  // The notes box gets its own 10 pt Arial, larger than the window's 8 pt Tahoma.
  notes_edit_->setFont(arial);
}

// Every control gets a name a screen reader can speak: its caption without
// the accelerator mark, unless it was given a better one.
void TCallWindowForm2_::NameForAccessibility() {
  // findChildren searches recursively, so it visits the pager's pages, the caption buttons and the
  // summary panel.
  for (QWidget* widget : findChildren<QWidget*>()) {
    // Names already given by the builders above are kept.
    if (!widget->accessibleName().isEmpty()) continue;
    QString name;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      name = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      name = label->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      name = group->title();
    }
    // The accelerator mark is removed and the ends trimmed: "Hide &Details" gives "Hide Details".
    name = Q(forms::WithoutAccelerator(name.toStdString())).trimmed();
    // A widget with no usable text, such as the pager, is named by its object name, here "Pager".
    if (name.isEmpty()) name = widget->objectName();
    widget->setAccessibleName(name);
  }
}

}  // namespace dravenly
