/*
 * Feeds scripted answers to code that opens file, folder and font dialogs. Open, Save and
 * ChooseFolder all end in Next and share one queue, so names must be queued in the order the
 * dialogs come, whatever their kind. Fonts have a queue of their own, and leftovers in either are
 * reported when the object goes.
 */
#include "platform/ui/tests/support/ScriptedFileDialogs.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"
#include "platform/ui/FindDialogs.h"

TScriptedFileDialogs::TScriptedFileDialogs() : FPrevious(SetFileDialogService(this)) {}

TScriptedFileDialogs::~TScriptedFileDialogs() {
  // Nested instances must end in reverse order of their making, since each puts back the service
  // it found.
  SetFileDialogService(FPrevious);
  EXPECT_TRUE(FAnswers.empty()) << FAnswers.size() << " scripted file names were never asked for";
  EXPECT_TRUE(FFontAnswers.empty()) << FFontAnswers.size() << " scripted fonts were never asked for";
}

bool TScriptedFileDialogs::ChooseFont(TFont& Font) {
  FFontCalls.push_back(Font);
  if (FFontAnswers.empty()) {
    ADD_FAILURE() << "unscripted font dialog";
    return false;
  }
  const std::optional<TFont> Answer = FFontAnswers.front();
  FFontAnswers.pop_front();
  if (!Answer) return false;
  Font = *Answer;
  return true;
}

void TScriptedFileDialogs::ShowFindDialog(TFindDialog& Dialog) {
  FFindDialogs.push_back(&Dialog);
  Dialog.show();
}

bool TScriptedFileDialogs::Open(const TFileDialogRequest& Request, std::string& FileName) {
  return Next(false, Request, FileName);
}

bool TScriptedFileDialogs::Save(const TFileDialogRequest& Request, std::string& FileName) {
  return Next(true, Request, FileName);
}

bool TScriptedFileDialogs::ChooseFolder(const TFileDialogRequest& Request, std::string& Folder) {
  return Next(false, Request, Folder);
}

bool TScriptedFileDialogs::Next(bool Saving, const TFileDialogRequest& Request, std::string& FileName) {
  FCalls.push_back({Saving, Request});
  if (FAnswers.empty()) {
    ADD_FAILURE() << "unscripted file dialog \"" << WideToUtf8(Request.Title) << "\"";
    return false;
  }
  const std::string answer = FAnswers.front();
  FAnswers.pop_front();
  if (answer.empty()) return false;
  // FileName is written only for a real answer; a cancel leaves the caller's text as it was.
  FileName = answer;
  return true;
}
