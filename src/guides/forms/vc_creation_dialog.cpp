/*
 * Shows a modeless, always-on-top notice after a call is recorded, placed in the bottom right of
 * the screen's work area. Update stores the recording's file name and shows the window. Show me
 * opens the file's parent folder through the injected callback, and logs when there is no folder
 * or the callback fails. Closing by any route passes through done(), which calls the suppress
 * callback once if the checkbox is ticked.
 */
#include "guides/forms/vc_creation_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <filesystem>

#include "core/diagnostic_log.h"
#include "core/translate.h"
#include "forms/form_helpers.h"
#include "guides/forms/guide_pictures.h"

namespace dravenly::guides {

TVCCreationDialog_::TVCCreationDialog_(std::function<bool(const std::string&)> open_folder,
                                       std::function<void()> suppress)
    : open_folder_(std::move(open_folder)), suppress_(std::move(suppress)) {
  // With WA_DeleteOnClose, closing the notice destroys the object itself.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(forms::Q(Tr("The conversation was recorded for you")));
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 10);
  layout->addWidget(MakeBanner(this));
  auto* body = new QVBoxLayout;
  body->setContentsMargins(14, 6, 14, 0);
  body->addWidget(forms::PlainLabel(this, "RecordedLabel", Tr("The Skype Voice Call was recorded.")));
  auto* row = new QHBoxLayout;
  dont_show_ = new QCheckBox(forms::Q(Tr("Don't show this dialog again")), this);
  row->addWidget(dont_show_);
  row->addStretch(1);
  show_me_ = new QPushButton(forms::Q(Tr("&Show me")), this);
  show_me_->setDefault(true);
  show_me_->setAutoDefault(true);
  row->addWidget(show_me_);
  body->addLayout(row);
  layout->addLayout(body);
  connect(show_me_, &QPushButton::clicked, this, [this] {
    const std::string folder = Folder();
    // A bare file name has an empty parent path; for example "call.wav" gives "", so only a log
    // line is written.
    if (folder.empty()) {
      WriteLog(1, "TVCCreationDialog: the recording \"" + file_name_ + "\" has no folder to show");
      return;
    }
    if (!open_folder_ || !open_folder_(folder))
      WriteLog(1, "TVCCreationDialog: the desktop could not open the folder " + folder);
  });
}

std::string TVCCreationDialog_::Folder() const {
  // For example, "/home/u/Rec/call.wav" gives "/home/u/Rec".
  return std::filesystem::path(file_name_).parent_path().string();
}

void TVCCreationDialog_::Update(const platform::RecordedConversation& conversation) {
  file_name_ = conversation.file_name;
  show();
  // The window is placed again after show(), since its frame size is known only once it is on
  // screen.
  PlaceInCorner();
  raise();
  show_me_->setFocus();
}

void TVCCreationDialog_::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  PlaceInCorner();
}

void TVCCreationDialog_::PlaceInCorner() {
  const QScreen* screen = this->screen();
  if (!screen) return;
  adjustSize();
  const QRect area = screen->availableGeometry();
  // expandedTo keeps the client size when the frame is not yet larger. For example, with the
  // area's right edge at 1919 and a width of 300, x is 1620 and the right edge lands on 1919.
  const QSize size = frameGeometry().size().expandedTo(this->size());
  move(area.right() - size.width() + 1, area.bottom() - size.height() + 1);
}

void TVCCreationDialog_::done(int result) {
  // Every way of closing passes here, once per window.
  if (!suppressed_ && dont_show_->isChecked() && suppress_) {
    // The flag is set before the call, so a repeated done() does not suppress twice.
    suppressed_ = true;
    suppress_();
  }
  QDialog::done(result);
}

}  // namespace dravenly::guides
