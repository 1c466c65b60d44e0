/*
 * Makes the OK/Cancel button box for a dialog, with translated captions and OK as the default
 * button so that Enter accepts. Its accepted and rejected signals are wired to the dialog's accept
 * and reject, which end exec() with the matching result.
 */
#include "audio/forms/dialog_buttons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "core/translate.h"
#include "forms/form_helpers.h"

namespace dravenly {

QDialogButtonBox* OkCancelButtons(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setText(forms::Q(Tr("OK")));
  ok->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setText(forms::Q(Tr("Cancel")));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace dravenly
