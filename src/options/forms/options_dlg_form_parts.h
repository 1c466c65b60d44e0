#pragma once

// The Options dialog's controls, shared by its building and its behaviour.
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <map>
#include <vector>

#include "options/forms/options_dlg_form.h"

namespace dravenly {

struct TOmbrelOptionsDlgBase_::Controls {
  QTabWidget* tabs = nullptr;
  QWidget* general_page = nullptr;
  QWidget* recording_page = nullptr;

  QCheckBox* start_with_windows = nullptr;
  QCheckBox* start_minimized = nullptr;
  QCheckBox* auto_show = nullptr;
  QCheckBox* auto_hide = nullptr;

  QCheckBox* start_recording = nullptr;
  QRadioButton* sts_me = nullptr;
  QRadioButton* sts_all = nullptr;
  QRadioButton* pstn_me = nullptr;
  QRadioButton* pstn_all = nullptr;
  QLabel* folder_label = nullptr;
  QLineEdit* folder_edit = nullptr;
  QPushButton* browse = nullptr;
  QCheckBox* tone = nullptr;   // RecSignal: the other party hears it
  QCheckBox* pulse = nullptr;  // RecPulse: the screen-reader variant only
  QCheckBox* stereo = nullptr;

  QRadioButton* acm = nullptr;
  QRadioButton* wma = nullptr;
  QLineEdit* format_edit = nullptr;
  QPushButton* change = nullptr;
  QCheckBox* raw = nullptr;
  QLabel* raw_label = nullptr;
  QLineEdit* raw_edit = nullptr;
  QPushButton* raw_browse = nullptr;

  // The scope pairs and the encodings: one choice each, arrow keys move it.
  std::vector<QButtonGroup*> choice_groups;

  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;

  // The separate labels of the styled variant's check boxes: they follow
  // their box's enabling.
  std::map<QCheckBox*, std::vector<QLabel*>> captions;
  std::map<QObject*, QCheckBox*> caption_boxes;
};

}  // namespace dravenly
