#pragma once

class QDialog;
class QDialogButtonBox;

namespace dravenly {

// OK (the default button) and Cancel in the user's language, closing
// `dialog` as accepted or rejected.
QDialogButtonBox* OkCancelButtons(QDialog* dialog);

}  // namespace dravenly
