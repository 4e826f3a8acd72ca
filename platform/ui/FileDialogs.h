// File dialogs: one service asks the user for a file to open or a name to
// save under, for a font, shows the find and replace dialogs and reads and
// writes the clipboard's plain text, picture and wave sound.  Tests replace it by a scripted double
// (tests/support/ScriptedFileDialogs.h).
//
// File names are in the system's file-name bytes; titles and filters are
// wide texts.  A filter lists pairs "description|pattern|", several
// patterns of one pair separated by ";": "Text (*.txt)|*.txt|".
#pragma once

#include <string>
#include <vector>

#include "platform/classlib/Graphics.h"

class QFontDialog;
class QImage;
class TFindDialog;

struct TFileDialogRequest {
  std::u16string Title;
  std::u16string Filter;
  // The folder the dialog starts in; the proposed name's folder (or the
  // current one) when empty.
  std::string InitialDir;
  // The proposed name.
  std::string FileName;
  // Added with a dot to a chosen name without extension ("txt"); nothing
  // when empty.
  std::string DefaultExt;
  // Saving: ask before a file of the chosen name is replaced.
  bool OverwritePrompt = true;
  // The filter pair shown first, from 1.
  int32_t FilterIndex = 1;
  // Only a name in an existing folder may be chosen.
  bool PathMustExist = false;
};

class IFileDialogService {
public:
  virtual ~IFileDialogService() = default;
  // The name the user chose, or false when the dialog was cancelled.  The
  // service answers the name as chosen; ExecuteOpenDialog and
  // ExecuteSaveDialog apply the default extension and the overwrite
  // question.
  virtual bool Open(const TFileDialogRequest& Request, std::string& FileName) = 0;
  virtual bool Save(const TFileDialogRequest& Request, std::string& FileName) = 0;
  // A folder, starting at the request's InitialDir; the name as chosen.
  virtual bool ChooseFolder(const TFileDialogRequest& Request, std::string& Folder) = 0;
  // A font (Qt's dialog) starting from Font; false when cancelled.  Font
  // takes the choice; its colour and character set stay.
  virtual bool ChooseFont(TFont& Font) = 0;
  // Shows a find or replace dialog without waiting; its owner keeps it.
  virtual void ShowFindDialog(TFindDialog& Dialog) = 0;
  // The clipboard's plain text ("" when it holds none), whatever formats
  // it holds besides.
  virtual std::u16string ClipboardText() = 0;
  virtual void SetClipboardText(const std::u16string& Text) = 0;
  // The clipboard's picture; a null image when it holds none.  A service
  // without a clipboard of its own holds none and takes nothing.
  virtual QImage ClipboardImage();
  virtual void SetClipboardImage(const QImage& Image);
  // The clipboard's wave sound: the bytes of a wave file under the type
  // "audio/wav"; "" when it holds none.
  virtual std::string ClipboardWave();
  virtual void SetClipboardWave(const std::string& Bytes);
};

// The clipboard's type of wave sounds.
inline constexpr const char* WaveClipboardType = "audio/wav";

// The service in use; the Qt one unless another was installed.
IFileDialogService& FileDialogService();
// Installs Service (not owned) and returns the one it replaces; null
// restores the Qt service.
IFileDialogService* SetFileDialogService(IFileDialogService* Service);

// Asks for a file to open; false when cancelled.
bool ExecuteOpenDialog(const TFileDialogRequest& Request, std::string& FileName);
// Asks for a name to save under; false when cancelled.  With the request's
// OverwritePrompt, a chosen name that exists is confirmed with a message
// box ("Bestätigen", Yes and No); No cancels.
bool ExecuteSaveDialog(const TFileDialogRequest& Request, std::string& FileName);

// Pieces the services and their callers share.
struct TFileFilter {
  std::u16string Description;
  std::vector<std::u16string> Patterns;
};
// The pairs of a filter text; a last description without pattern is
// dropped.
std::vector<TFileFilter> ParseFileFilter(const std::u16string& Filter);
// Name with "." + Ext when its last path part has no extension.
std::string WithDefaultExtension(const std::string& Name, const std::string& Ext);
// Limits Qt's own font dialog to the faces of the Latin writing system:
// the system's texts are Windows-1252, so a face without Latin letters
// would show none of them.
void OfferLatinFaces(QFontDialog& Dialog);
