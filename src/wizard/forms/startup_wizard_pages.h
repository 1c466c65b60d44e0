#pragma once

#include <QWidget>

class QRadioButton;
class QVBoxLayout;

namespace dravenly {

// The wizard's pages: a heading and their texts, their choices as fields
// the form connects and loads. Each page keeps no state of its own.
class WizardPage_ : public QWidget {
 protected:
  WizardPage_(QWidget* parent, const char* name, const std::string& heading);
  // A paragraph that wraps to the page's width.
  void Paragraph(const std::string& text, QWidget* parent = nullptr, QVBoxLayout* layout = nullptr);

  QVBoxLayout* layout_;
};

class WelcomePage_ final : public WizardPage_ {
 public:
  explicit WelcomePage_(QWidget* parent);
};

class RecordBothSidesPage_ final : public WizardPage_ {
 public:
  explicit RecordBothSidesPage_(QWidget* parent);
  QRadioButton* just_my_side;
  QRadioButton* both_sides;
  // The legal warning, shown only while "both sides" is chosen.
  QWidget* warning;
};

class StartAutomaticallyPage_ final : public WizardPage_ {
 public:
  explicit StartAutomaticallyPage_(QWidget* parent);
  QRadioButton* automatically;
  QRadioButton* manually;
};

class CongratulationsPage_ final : public WizardPage_ {
 public:
  explicit CongratulationsPage_(QWidget* parent);
};

}  // namespace dravenly
