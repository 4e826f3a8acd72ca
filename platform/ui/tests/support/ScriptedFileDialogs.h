// A file-dialog service for tests: it records every request and answers
// from a queue of scripted names, an empty one standing for Cancel.  A
// dialog that nobody scripted fails the test (and is cancelled), and so
// does an answer left over at the end.  It installs itself while it lives.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/ui/FileDialogs.h"

class TScriptedFileDialogs : public IFileDialogService {
public:
  TScriptedFileDialogs();
  ~TScriptedFileDialogs() override;
  TScriptedFileDialogs(const TScriptedFileDialogs&) = delete;
  TScriptedFileDialogs& operator=(const TScriptedFileDialogs&) = delete;

  // Queues the name the next dialog answers; "" cancels it.
  void Answer(std::string FileName) { FAnswers.push_back(std::move(FileName)); }

  bool Open(const TFileDialogRequest& Request, std::string& FileName) override;
  bool Save(const TFileDialogRequest& Request, std::string& FileName) override;
  // Answers from the same queue; its calls count as opening.
  bool ChooseFolder(const TFileDialogRequest& Request, std::string& Folder) override;

  struct TCall {
    bool Saving = false;
    TFileDialogRequest Request;
  };
  const std::vector<TCall>& Calls() const { return FCalls; }

private:
  bool Next(bool Saving, const TFileDialogRequest& Request, std::string& FileName);

  IFileDialogService* FPrevious;
  std::deque<std::string> FAnswers;
  std::vector<TCall> FCalls;
};
