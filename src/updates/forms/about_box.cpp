/*
 * Builds the About dialog from MakeAboutBoxTexts: a banner on top, then the version line, a row
 * with the visit text, a clickable address and the support text, and a centred OK button. The
 * texts are fetched once at construction, so they follow the language in force then. Each show
 * logs and centres the dialog.
 */
#include "updates/forms/about_box.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/diagnostic_log.h"
#include "core/runtime.h"
#include "forms/banner.h"
#include "forms/form_helpers.h"
#include "updates/about_box_texts.h"
#include "updates/forms/link_label.h"

namespace dravenly {

using forms::Q;

TOmbrelAboutBox_::TOmbrelAboutBox_(QWidget* parent) : QDialog(parent) {
  const AboutBoxTexts texts = MakeAboutBoxTexts();
  setObjectName("OmbrelAboutBox");
  setWindowTitle(Q(texts.caption));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* version = forms::PlainLabel(this, "VersionLabel", texts.version_line);
  auto* visit = forms::PlainLabel(this, "VisitLabel", texts.visit);
  auto* link = MakeLinkLabel(this, "WebSiteLink", Q(texts.link_text),
                             [target = texts.link_target] { Ui().OpenUrl(target); });
  auto* support = forms::PlainLabel(this, "SupportLabel", texts.support);
  auto* ok = new QPushButton(Q(texts.ok), this);
  ok->setObjectName("OKButton");
  // Default, so Enter accepts the dialog.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* visit_row = new QHBoxLayout;
  visit_row->setSpacing(0);
  visit_row->addWidget(visit);
  visit_row->addWidget(link);
  // The row has no spacing, so one space's width in the visit label's font keeps the link off the
  // support text.
  visit_row->addSpacing(visit->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
  visit_row->addWidget(support);
  visit_row->addStretch();
  auto* button_row = new QHBoxLayout;
  button_row->addStretch();
  button_row->addWidget(ok);
  // Stretches on both sides centre the button.
  button_row->addStretch();

  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 12, 16, 12);
  // Set here: a nested layout takes its parent's spacing, and the outer one
  // has none so that the banner meets the edges.
  body->setSpacing(6);
  body->addWidget(version);
  body->addSpacing(8);
  body->addLayout(visit_row);
  body->addSpacing(12);
  body->addLayout(button_row);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TBanner(this));
  layout->addLayout(body);
  // Must come last: the height is taken from sizeHint once every widget is laid out, while the
  // width stays fixed at kWidth.
  setFixedSize(kWidth, sizeHint().height());
}

void TOmbrelAboutBox_::showEvent(QShowEvent* event) {
  // The base handler runs first, then the logging and centring on every show.
  QDialog::showEvent(event);
  FormShow();
}

void TOmbrelAboutBox_::FormShow() {
  WriteLog(2, "TOmbrelAboutBox_.FormShow: start");
  forms::CentreOnScreen(this);
}

}  // namespace dravenly
