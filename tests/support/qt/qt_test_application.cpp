// One QApplication for the whole test program: Qt's offscreen platform
// unless QT_QPA_PLATFORM asks for another, or DRAVENLY_FORMS_ON_X asks for
// the X server of DISPLAY (the real thing, as users see it).
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      const bool on_x =
          !qEnvironmentVariableIsEmpty("DRAVENLY_FORMS_ON_X") && !qEnvironmentVariableIsEmpty("DISPLAY");
      qputenv("QT_QPA_PLATFORM", on_x ? "xcb" : "offscreen");
    }
    application_ = std::make_unique<QApplication>(argc_, argv_);
    // The window hides to the tray; closing it must not end the tests.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "dravenly_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace
