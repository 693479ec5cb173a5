// RecordingPrompts: the prompts of the main window answered by the test
// instead of a person.  Every call is recorded in order; the Yes/No box
// answers with the scripted `answer_yes`, the desktop with `desktop_opens`;
// `while_shown` runs while a message shows and while the desktop opens a
// file, so that the test can look at the window then.
#ifndef FRG_TESTS_UI_RECORDING_PROMPTS_H_
#define FRG_TESTS_UI_RECORDING_PROMPTS_H_

#include <QString>
#include <QStringList>
#include <functional>

#include "ui/qt/user_prompts.h"

class RecordingPrompts final : public UserPrompts {
 public:
  void ShowMessage(const QString& text) override {
    if (while_shown) while_shown();
    messages << text;
  }
  bool AskYesNo(const QString& caption, const QString& text) override {
    questions << caption + QStringLiteral(" | ") + text;
    return answer_yes;
  }
  bool OpenWithDesktop(const QString& path) override {
    if (while_shown) while_shown();
    opened << path;
    return desktop_opens;
  }

  std::function<void()> while_shown;
  bool answer_yes = false;
  bool desktop_opens = true;  // the desktop has an application for the log
  QStringList messages;       // texts of the message boxes
  QStringList questions;      // "caption | text" of each Yes/No box
  QStringList opened;         // files handed to the desktop
};

#endif  // FRG_TESTS_UI_RECORDING_PROMPTS_H_
