/*
 * Builds the dialog as one vertical layout: a bold plain-text heading, a link label and a Close
 * button. Every widget is parented to the dialog, which deletes them.
 */
#include "app/link_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace dravenly::app {

LinkDialog::LinkDialog(const platform::LinkDialogTexts& texts, std::function<void()> open_link,
                       QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QString::fromStdString(texts.caption));
  auto* layout = new QVBoxLayout(this);

  auto* heading = new QLabel(this);
  heading->setObjectName("heading");
  // Plain text, so markup in the heading shows as characters.
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  heading->setText(QString::fromStdString(texts.heading));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);

  // Rich text only for the underline and the click; the text itself is
  // escaped and the href is a dummy.
  const QString link_text = QString::fromStdString(texts.link);
  auto* link = new QLabel(this);
  link->setObjectName("link");
  link->setTextFormat(Qt::RichText);
  link->setText("<a href=\"#\">" + link_text.toHtmlEscaped() + "</a>");
  // With this off, a click only emits linkActivated and Qt never follows the dummy href.
  link->setOpenExternalLinks(false);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  link->setAccessibleName(link_text);
  // The callback moves into the connection's lambda, which ignores the href argument.
  QObject::connect(link, &QLabel::linkActivated, this, [open_link = std::move(open_link)] { open_link(); });
  layout->addWidget(link);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->setObjectName("buttons");
  // Close has the reject role, so it ends the dialog through reject().
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

}  // namespace dravenly::app
