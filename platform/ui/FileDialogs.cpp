/*
 * Puts file, folder and font dialogs and the clipboard behind one replaceable service. Callers use
 * ExecuteOpenDialog and ExecuteSaveDialog, which fetch the current service, let it ask for a name
 * and then add the default extension; saving also asks before an existing file is replaced. The
 * service in use is a single pointer shared by the whole program, and null selects the Qt service.
 * The output argument of the two Execute functions is written only on success, so a cancelled
 * dialog leaves the caller's name as it was.
 */
#include "platform/ui/FileDialogs.h"

#include <algorithm>
#include <QByteArray>
#include <QClipboard>
#include <QFileDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QImage>
#include <QMimeData>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/ui/FindDialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiGraphics.h"
#include "platform/ui/UiNames.h"
#include "platform/ui/UiStrings.h"

QImage IFileDialogService::ClipboardImage() { return {}; }
void IFileDialogService::SetClipboardImage(const QImage&) {}
std::string IFileDialogService::ClipboardWave() { return {}; }
void IFileDialogService::SetClipboardWave(const std::string&) {}

namespace {

// The filter in Qt's form "Text (*.txt);;Alle (*.*)".
QString QtFilter(const std::u16string& Filter) {
  QStringList parts;
  for (const TFileFilter& filter : ParseFileFilter(Filter)) {
    QStringList patterns;
    for (const std::u16string& pattern : filter.Patterns) patterns << WideToQString(pattern);
    // Qt takes the patterns from the parentheses, so the description's own
    // ones give way to the pair's patterns.
    QString description = WideToQString(filter.Description);
    // "Text (*.txt)" is cut to "Text" and gets its patterns back as "Text (*.txt)"; "Tabellen"
    // with *.csv and *.tab becomes "Tabellen (*.csv *.tab)". Without the cut the first one would
    // carry two pairs of parentheses.
    const qsizetype open = description.indexOf(u'(');
    if (open >= 0) description.truncate(open);
    parts << description.trimmed() + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return parts.join(QStringLiteral(";;"));
}

// Joins folder and proposed name: "/tmp" and "liste" give "/tmp/liste". A name that starts with
// "/" already has its folder and replaces InitialDir; without a name the folder alone is returned,
// and with neither the path is empty.
QString StartPath(const TFileDialogRequest& Request) {
  QString path = NameToQString(Request.InitialDir);
  if (!Request.FileName.empty()) {
    const QString name = NameToQString(Request.FileName);
    path = path.isEmpty() || name.startsWith(u'/') ? name : path + u'/' + name;
  }
  return path;
}

// The dialogs of Qt.  Without a screen (the offscreen platform) nobody
// could answer, so the request is written to the error output and
// cancelled.
class TQtFileDialogService : public IFileDialogService {
public:
  bool Open(const TFileDialogRequest& Request, std::string& FileName) override {
    return Run(Request, FileName, false);
  }
  bool Save(const TFileDialogRequest& Request, std::string& FileName) override { return Run(Request, FileName, true); }
  bool ChooseFolder(const TFileDialogRequest& Request, std::string& Folder) override {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
      std::fprintf(stderr, "folder: %s\n", WideToUtf8(Request.Title).c_str());
      return false;
    }
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, WideToQString(Request.Title),
                                                             NameToQString(Request.InitialDir));
    if (chosen.isEmpty()) return false;
    Folder = QStringToName(chosen);
    return true;
  }

  bool ChooseFont(TFont& Font) override {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
      std::fprintf(stderr, "font: %s\n", Font.Name.c_str());
      return false;
    }
    QFontDialog dialog(FontToQFont(Font));
    // OfferLatinFaces looks for a combo box among the dialog's child widgets, which only Qt's own
    // dialog has.
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    OfferLatinFaces(dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    // A QFont holds neither colour nor character set, so both are carried over from the font
    // passed in. Font itself is assigned last, after the user has accepted.
    TFont Taken = QFontToFont(dialog.selectedFont(), Font.Color);
    Taken.Charset = Font.Charset;
    Font = Taken;
    return true;
  }
  void ShowFindDialog(TFindDialog& Dialog) override {
    Dialog.show();
    // For a dialog that is already open show changes nothing; raise and activateWindow bring it
    // back to the front.
    Dialog.raise();
    Dialog.activateWindow();
  }
  std::u16string ClipboardText() override { return QStringToWide(QGuiApplication::clipboard()->text()); }
  void SetClipboardText(const std::u16string& Text) override {
    QGuiApplication::clipboard()->setText(WideToQString(Text));
  }
  QImage ClipboardImage() override { return QGuiApplication::clipboard()->image(); }
  void SetClipboardImage(const QImage& Image) override { QGuiApplication::clipboard()->setImage(Image); }
  std::string ClipboardWave() override {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasFormat(QLatin1String(WaveClipboardType))) return {};
    // The conversion goes by the array's size, so zero bytes inside the sound survive.
    return data->data(QLatin1String(WaveClipboardType)).toStdString();
  }
  void SetClipboardWave(const std::string& Bytes) override {
    auto* data = new QMimeData;
    data->setData(QLatin1String(WaveClipboardType), QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
    // The clipboard takes ownership of data, so it is not deleted here. The call replaces the
    // whole content: a text or picture held before is gone.
    QGuiApplication::clipboard()->setMimeData(data);
  }

private:
  static bool Run(const TFileDialogRequest& Request, std::string& FileName, bool Saving) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
      std::fprintf(stderr, "%s: %s\n", Saving ? "save" : "open", WideToUtf8(Request.Title).c_str());
      return false;
    }
    // The overwrite question is ours (ExecuteSaveDialog), after the
    // default extension is known.
    const QFileDialog::Options options = QFileDialog::DontConfirmOverwrite;
    const QString filters = QtFilter(Request.Filter);
    // FilterIndex counts from 1 and the list from 0: index 2 takes the second entry, while 0 or a
    // negative index is raised to 1. An index past the end gives an empty string instead of
    // failing. The entry is cut from the same text the dialog gets, so that it matches one of the
    // dialog's filters exactly.
    QString selected = filters.split(QStringLiteral(";;")).value(std::max(Request.FilterIndex, 1) - 1);
    const QString chosen =
        Saving ? QFileDialog::getSaveFileName(nullptr, WideToQString(Request.Title), StartPath(Request), filters,
                                              &selected, options)
               : QFileDialog::getOpenFileName(nullptr, WideToQString(Request.Title), StartPath(Request), filters,
                                              &selected);
    if (chosen.isEmpty()) return false;
    FileName = QStringToName(chosen);
    return true;
  }
};

TQtFileDialogService& QtDialogService() {
  static TQtFileDialogService service;
  return service;
}

// Returns the pointer by reference, so the getter and the setter below work on the same variable.
IFileDialogService*& CurrentDialogService() {
  static IFileDialogService* service = nullptr;
  return service;
}

}  // namespace

IFileDialogService& FileDialogService() {
  IFileDialogService* service = CurrentDialogService();
  return service ? *service : QtDialogService();
}

// The caller keeps the returned pointer and passes it back to restore the former state; null is a
// valid value both ways. The service must outlive its time as the installed one, since only its
// address is kept.
IFileDialogService* SetFileDialogService(IFileDialogService* Service) {
  IFileDialogService* previous = CurrentDialogService();
  CurrentDialogService() = Service;
  return previous;
}

std::vector<TFileFilter> ParseFileFilter(const std::u16string& Filter) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  // The loop ends when start reaches the end, so a closing bar adds no empty part, and an empty
  // filter gives no parts at all.
  while (start < Filter.size()) {
    const size_t bar = Filter.find(u'|', start);
    parts.push_back(Filter.substr(start, bar == std::u16string::npos ? std::u16string::npos : bar - start));
    if (bar == std::u16string::npos) break;
    start = bar + 1;
  }
  std::vector<TFileFilter> filters;
  // Takes description and patterns two at a time. "Text (*.txt)|*.txt|Tabellen|*.csv;*.tab|Rest"
  // has five parts: i = 0 and i = 2 make pairs, and at i = 4 the partner is missing, so "Rest" is
  // left out.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    TFileFilter filter;
    filter.Description = parts[i];
    const std::u16string& patterns = parts[i + 1];
    size_t from = 0;
    // from may equal the size after a closing semicolon; substr then gives an empty pattern, which
    // is skipped, and the loop ends.
    while (from <= patterns.size()) {
      const size_t semicolon = patterns.find(u';', from);
      const std::u16string pattern =
          patterns.substr(from, semicolon == std::u16string::npos ? std::u16string::npos : semicolon - from);
      if (!pattern.empty()) filter.Patterns.push_back(pattern);
      if (semicolon == std::u16string::npos) break;
      from = semicolon + 1;
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

std::string WithDefaultExtension(const std::string& Name, const std::string& Ext) {
  if (Ext.empty() || Name.empty()) return Name;
  const size_t slash = Name.rfind('/');
  const size_t dot = Name.rfind('.');
  // A dot counts only behind the last slash. In "/tmp/ordner.neu/liste" the dot is at 11 and the
  // slash at 15, so the name has no extension and gets one. A name ending in a dot is returned
  // unchanged.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return Name;
  return Name + "." + Ext;
}

bool ExecuteOpenDialog(const TFileDialogRequest& Request, std::string& FileName) {
  std::string chosen;
  TApplicationModalScope modal;
  if (!FileDialogService().Open(Request, chosen) || chosen.empty()) return false;
  FileName = WithDefaultExtension(chosen, Request.DefaultExt);
  return true;
}

bool ExecuteSaveDialog(const TFileDialogRequest& Request, std::string& FileName) {
  std::string chosen;
  // Lives until the function returns, so it spans the overwrite question as well as the file
  // dialog.
  TApplicationModalScope modal;
  if (!FileDialogService().Save(Request, chosen) || chosen.empty()) return false;
  // Must come before the existence check: for a typed "liste" the file at risk is "liste.txt".
  chosen = WithDefaultExtension(chosen, Request.DefaultExt);
  if (Request.OverwritePrompt && SysGetFileAttributes(chosen) != InvalidFileAttributes) {
    const std::u16string text = AnsiToWide(chosen) + u" existiert bereits.\nWollen Sie es ersetzen?";
    // Any answer but Yes ends as a cancel, with FileName still untouched.
    if (MessageBox(text, u"Bestätigen", MB_YESNO | MB_ICONWARNING) != IDYES) return false;
  }
  FileName = chosen;
  return true;
}

void OfferLatinFaces(QFontDialog& Dialog) {
  // The dialog's writing system box filters its faces as the user's
  // choice there would.
  const QString latin = QFontDatabase::writingSystemName(QFontDatabase::Latin);
  for (QComboBox* box : Dialog.findChildren<QComboBox*>()) {
    // The writing system box is recognised by its entry for Latin; boxes without that entry are
    // passed over. If none has it, the dialog keeps all its faces.
    const int index = box->findText(latin);
    if (index < 0) continue;
    box->setCurrentIndex(index);
    // Setting the index in code does not emit activated, which Qt keeps for a choice by the user.
    // Without this line the box would read Latin while the list of faces stayed unfiltered.
    emit box->activated(index);
    return;
  }
}
