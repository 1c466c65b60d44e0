/*
 * Implements FormatChooser for Qt. ChooseAcmFormat hands a QtAcmChooserWindow to
 * AcmFormat::ChooseFormat, which calls back into Choose. Choose enumerates the drivers' formats
 * for the current mode, runs the chooser dialog through the shared modal runner, and turns the
 * chosen info back into a format buffer. ChooseWmaCodecAndFormat checks the global Windows Media
 * plugin caller before running its dialog on the caller's strings. Exceptions on the ACM path are
 * logged and shown, and the caller's format is left as it was.
 */
#include "audio/forms/qt_format_chooser.h"

#include <QDialog>
#include <exception>

#include "audio/forms/acm_format_dialog.h"
#include "audio/forms/acm_format_lists.h"
#include "audio/forms/wma_options_dlg.h"
#include "audio/wmf_dll_caller.h"
#include "core/diagnostic_log.h"
#include "core/runtime.h"
#include "core/translate.h"

namespace dravenly {
namespace {

// This is the fallback runner: exec() runs the dialog's own event loop and returns Accepted or
// Rejected.
int RunOnItsOwn(QDialog& dialog) {
  return dialog.exec();
}

// The chooser window for TdeWaveFormat::ChooseFormat: the drivers' formats
// for the current format's mode in a TAcmFormatChooserDlg_.
class QtAcmChooserWindow final : public FormatChooserWindow {
 public:
  explicit QtAcmChooserWindow(const QtFormatChooser::ModalRunner& run_modal) : run_modal_(run_modal) {}

  std::optional<Buffer> Choose(const std::string& caption, const TdeWaveFormat& current) override {
    // BuildAcmFormatLists throws when no driver offers a format; the exception leaves through
    // ChooseFormat and reaches ChooseAcmFormat's handler.
    TAcmFormatChooserDlg_ dialog(caption, BuildAcmFormatLists(platform::EnumerateAcmFormats(current.mode())),
                                 current.Info());
    if (run_modal_(dialog) != QDialog::Accepted) return std::nullopt;
    const std::optional<platform::WaveFormatInfo> chosen = dialog.Chosen();
    // OK is disabled while nothing is chosen, but an accept reached another way still yields no
    // format here.
    if (!chosen) return std::nullopt;
    return TdeWaveFormat::FromInfo(*chosen).Buffer();
  }

 private:
  // This refers to QtFormatChooser::run_modal_; each window lives only within one ChooseAcmFormat
  // call, so the runner outlives it.
  const QtFormatChooser::ModalRunner& run_modal_;
};

// Everything the dialog needs of the plugin.
bool WmaCodecsAvailable(const TWmfDllCaller* wmf) {
  // Every plugin entry point the Windows Media dialog calls must be present, or the dialog would
  // call a null function.
  return wmf && wmf->F.GetCodecCount && wmf->F.GetCodec && wmf->F.GetFormatCount && wmf->F.GetFormat &&
         wmf->F.GetDefaultFormatForCodec;
}

void ShowError(const std::string& text) {
  Ui().ShowMessage(platform::MessageBoxKind::Error, text, platform::MessageBoxButtons::Ok);
}

}  // namespace

QtFormatChooser::QtFormatChooser(ModalRunner run_modal)
    : run_modal_(run_modal ? std::move(run_modal) : ModalRunner(RunOnItsOwn)) {}

std::optional<AcmFormat> QtFormatChooser::ChooseAcmFormat(const std::string& title,
                                                          const AcmFormat& current) {
  // A working copy, so the caller's format is untouched unless a choice is accepted and returned.
  AcmFormat format = current;
  QtAcmChooserWindow window(run_modal_);
  try {
    if (!format.ChooseFormat(title, window)) return std::nullopt;
  } catch (const std::exception& error) {
    WriteLog(1, std::string("QtFormatChooser.ChooseAcmFormat: ") + error.what());
    ShowError(error.what());
    return std::nullopt;
  }
  return format;
}

bool QtFormatChooser::ChooseWmaCodecAndFormat(std::string& codec, std::string& format) {
  if (!WmaCodecsAvailable(GWmfDllCaller)) {
    WriteLog(1, "QtFormatChooser.ChooseWmaCodecAndFormat: the Windows Media plugin is not loaded");
    ShowError(
        Tr("The Windows Media Audio plugin is not available, so no Windows Media codec can be chosen."));
    return false;
  }
  // The dialog edits codec and format through references, and puts them back itself unless the
  // result is Accepted.
  TWMAOptionsDlg_ dialog(*GWmfDllCaller, codec, format);
  return run_modal_(dialog) == QDialog::Accepted;
}

}  // namespace dravenly
