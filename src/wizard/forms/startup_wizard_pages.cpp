/*
 * Builds the four wizard pages as plain widgets. A shared base lays out a bold, enlarged heading
 * and wrapped paragraphs in a vertical layout. Each page adds its texts and, on two pages, a pair
 * of radio buttons that the form connects and loads directly. The scope page's legal warning sits
 * in its own widget, so the form can hide it without the page changing height.
 */
#include "wizard/forms/startup_wizard_pages.h"

#include <QButtonGroup>
#include <QFont>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/translate.h"
#include "forms/form_helpers.h"

namespace dravenly {

using forms::Q;

namespace {

// Adds the button to the layout but not to a group; Pair does that.
QRadioButton* Radio(QWidget* parent, QVBoxLayout* layout, const char* name, const std::string& caption) {
  auto* radio = new QRadioButton(Q(caption), parent);
  radio->setObjectName(name);
  layout->addWidget(radio);
  return radio;
}

// One choice of two: the arrow keys move between them.
void Pair(QWidget* parent, QRadioButton* first, QRadioButton* second) {
  // The group belongs to the page and is exclusive by default, so checking one button unchecks the
  // other; the form's LoadControls turns that off for a moment to show neither.
  auto* group = new QButtonGroup(parent);
  group->addButton(first);
  group->addButton(second);
}

}  // namespace

WizardPage_::WizardPage_(QWidget* parent, const char* name, const std::string& heading)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
  setObjectName(name);
  layout_->setContentsMargins(24, 16, 24, 8);
  layout_->setSpacing(10);
  QLabel* title = forms::PlainLabel(this, "heading", heading);
  QFont bold = title->font();
  bold.setBold(true);
  // 1.2 times the inherited size; for example, 9 pt becomes 10.8 pt.
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  title->setFont(bold);
  // Wraps so that a long heading, such as the questions on the later pages, fits the page's width.
  title->setWordWrap(true);
  layout_->addWidget(title);
}

void WizardPage_::Paragraph(const std::string& text, QWidget* parent, QVBoxLayout* layout) {
  // A null parent or layout falls back to the page and its own layout; the warning passes its own
  // widget and block, so its paragraphs go inside it.
  QLabel* label = forms::PlainLabel(parent ? parent : this, "text", text);
  label->setWordWrap(true);
  (layout ? layout : layout_)->addWidget(label);
}

WelcomePage_::WelcomePage_(QWidget* parent) : WizardPage_(parent, "page1", Tr(" Welcome!")) {
  Paragraph(Tr("This wizard will lead you through the configuration options available to you. "));
  Paragraph(
      Tr("If you are unsure about the settings you need at this stage, simply leave the default settings "
         "in place.  All of the configuration options may be altered at any time by clicking the "
         "\"Options\" button in the menu. "));
  Paragraph(Tr("Please click \"Next\" to continue."));
  // The stretch keeps the texts at the top when the page gets the wizard's fitted height.
  layout_->addStretch();
}

RecordBothSidesPage_::RecordBothSidesPage_(QWidget* parent)
    : WizardPage_(parent, "page3", Tr("Do you want to record both sides of each call?")) {
  Paragraph(
      Tr("You can choose to record just your side of each conversation, or both sides.  If you choose to "
         "record both sides, please read the usage warnings carefully before proceeding."));
  just_my_side = Radio(this, layout_, "justMySide", Tr("Record just &my side of each conversation"));
  both_sides = Radio(this, layout_, "bothSides",
                     Tr("Record &both sides (i.e. both voices in a 2-way call , or all voices for conference "
                        "calls)"));
  Pair(this, just_my_side, both_sides);

  warning = new QWidget(this);
  warning->setObjectName("warning");
  auto* block = new QVBoxLayout(warning);
  // Only a top gap here; the side margins come from the page's layout.
  block->setContentsMargins(0, 4, 0, 0);
  QLabel* caption = forms::PlainLabel(warning, "warningCaption", Tr("WARNING:"));
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  block->addWidget(caption);
  Paragraph(
      Tr("Recording of other party(s) may be subject to legal limitations in some jurisdictions. These "
         "limitations may require you to notify the other party(s) that a recording is being made, or may "
         "in some cases prevent you from recording the other party(s)."),
      warning, block);
  Paragraph(Tr("Please check the legal limitations pertaining to your jurisdiction."), warning, block);
  Paragraph(
      Tr("By clicking \"Next\", you acknowledge that you accept full responsibility for complying with any "
         "legal limitations when using this product."),
      warning, block);
  // The page keeps its size whether the warning shows or not.
  QSizePolicy policy = warning->sizePolicy();
  // While hidden, the warning still holds its space, so the widgets around it do not shift.
  policy.setRetainSizeWhenHidden(true);
  warning->setSizePolicy(policy);
  layout_->addWidget(warning);
  layout_->addStretch();
}

StartAutomaticallyPage_::StartAutomaticallyPage_(QWidget* parent)
    : WizardPage_(parent, "page3a",
                  Tr("Do you want to start recording automatically when each call starts?")) {
  Paragraph(
      Tr("You can choose to start recording automatically every time a call starts, or to only start "
         "recording when you click the \"Record\" button."));
  automatically =
      Radio(this, layout_, "automatically", Tr("Start recording &automatically whenever a call starts"));
  manually = Radio(this, layout_, "manually",
                   Tr("&Don't start recording automatically - I will start recording manually when needed"));
  Pair(this, automatically, manually);
  Paragraph(Tr("(NOTE: During a call, you may choose not to record by clicking the Stop button.)"));
  layout_->addStretch();
}

CongratulationsPage_::CongratulationsPage_(QWidget* parent)
    : WizardPage_(parent, "page7", Tr("Congratulations!")) {
  Paragraph(Tr("You have completed the configuration process. We hope you enjoy using this product."));
  Paragraph(
      Tr("In order to make best use of this product, we suggest you browse the on-line help, by choosing "
         "the \"Help\" option on the menu."));
  layout_->addStretch();
}

}  // namespace dravenly
