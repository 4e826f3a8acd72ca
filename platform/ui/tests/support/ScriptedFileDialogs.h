// A file-dialog service for tests: it records every request and answers
// from a queue of scripted names, an empty one standing for Cancel, and
// from a queue of scripted fonts.  A dialog that nobody scripted fails the
// test (and is cancelled), and so does an answer left over at the end.
// Find and replace dialogs are recorded and shown, so that a test can work
// them with events; the clipboard is a text of its own.  It installs
// itself while it lives.
#pragma once

#include <QImage>
#include <deque>
#include <optional>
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

  // Queues the font the next font dialog answers; nothing cancels it.
  void AnswerFont(std::optional<TFont> Font) { FFontAnswers.push_back(std::move(Font)); }
  bool ChooseFont(TFont& Font) override;
  // The fonts the font dialogs started from.
  const std::vector<TFont>& FontCalls() const { return FFontCalls; }

  void ShowFindDialog(TFindDialog& Dialog) override;
  // The find and replace dialogs shown, the last one last.
  const std::vector<TFindDialog*>& FindDialogs() const { return FFindDialogs; }

  std::u16string ClipboardText() override { return FClipboard; }
  void SetClipboardText(const std::u16string& Text) override { FClipboard = Text; }
  // The clipboard holds one thing at a time, as the system's does.
  QImage ClipboardImage() override { return FClipboardImage; }
  void SetClipboardImage(const QImage& Image) override {
    FClipboardImage = Image;
    FClipboardWave.clear();
  }
  std::string ClipboardWave() override { return FClipboardWave; }
  void SetClipboardWave(const std::string& Bytes) override {
    FClipboardWave = Bytes;
    FClipboardImage = QImage();
  }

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
  std::deque<std::optional<TFont>> FFontAnswers;
  std::vector<TFont> FFontCalls;
  std::vector<TFindDialog*> FFindDialogs;
  std::u16string FClipboard;
  QImage FClipboardImage;
  std::string FClipboardWave;
};
