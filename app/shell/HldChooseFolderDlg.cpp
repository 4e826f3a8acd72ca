// The folder chooser; see HldChooseFolderDlg.h.
#include "app/shell/HldChooseFolderDlg.h"

#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "platform/classlib/Graphics.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/UiNames.h"


// Lets the user pick a folder in a tree and puts that choice behind the program's file dialog
// service. The dialog reports through its result code, and ChooseFolderWithDialog turns code and
// selection into a bool and a path. A wrapper service sends folder choices there and hands every
// other request to the service it wraps. InstallStudioFolderChooser puts the wrapper in place, but
// only when no service has been set before.
THldChooseFolderDialog::THldChooseFolderDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("ChooseFolderDialog"));
  setWindowTitle(QStringLiteral("Ordner suchen"));
  auto* layout = new QVBoxLayout(this);
  Folders = new QFileSystemModel(this);
  Folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  // The model reads folders in the background from this root on; the view is set to the same root
  // further down.
  Folders->setRootPath(QStringLiteral("/"));
  FolderTree = new QTreeView(this);
  FolderTree->setObjectName(QStringLiteral("FolderTree"));
  FolderTree->setModel(Folders);
  // Column 0 holds the name; size, type and date are hidden, and with one column left the header
  // is hidden as well.
  for (int column = 1; column < Folders->columnCount(); ++column) FolderTree->hideColumn(column);
  FolderTree->header()->hide();
  FolderTree->setContextMenuPolicy(Qt::NoContextMenu);
  FolderTree->setAutoExpandDelay(500);
  FolderTree->setRootIsDecorated(true);
  FolderTree->setRootIndex(Folders->index(QStringLiteral("/")));
  layout->addWidget(FolderTree, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  CancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setDefault(true);
  buttons->addWidget(CancelButton);
  buttons->addWidget(OKButton);
  layout->addLayout(buttons);
  // The codes are the dialog's own. Closing it with Escape gives Qt's 0, so a caller should test
  // for 1 and not for "other than 2".
  connect(CancelButton, &QPushButton::clicked, this, [this] { done(2); });
  connect(OKButton, &QPushButton::clicked, this, [this] { done(1); });
  resize(340, 420);
}

// Reads the tree's current row, so it still works after exec() has returned, as long as the dialog
// exists.
std::string THldChooseFolderDialog::GetPath() const {
  const QModelIndex current = FolderTree->currentIndex();
  if (!current.isValid()) return {};
  return QStringToName(Folders->filePath(current));
}

void THldChooseFolderDialog::SetPath(const std::string& Folder) {
  const QModelIndex index = Folders->index(NameToQString(Folder));
  // A folder that doesn't exist has no index; the tree then stays as it was.
  if (!index.isValid()) return;
  // Every ancestor is expanded, since a row below a closed parent can't be seen or scrolled to.
  for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) FolderTree->expand(parent);
  FolderTree->setCurrentIndex(index);
  FolderTree->scrollTo(index);
}

bool ChooseFolderWithDialog(const std::u16string& Title, std::string& Folder) {
  (void)Title;  // the dialog keeps its own caption
  THldChooseFolderDialog dialog;
  if (!Folder.empty()) dialog.SetPath(Folder);
  // Covers both "Abbrechen" (2) and closing the window (0).
  if (dialog.exec() != 1) return false;
  const std::string chosen = dialog.GetPath();
  if (chosen.empty()) return false;
  // Folder is written only after OK with a selection; on each false return the caller's value is
  // untouched.
  Folder = chosen;
  return true;
}

namespace {

// Qt's service with the folder tree for folder choices.
class TStudioFileDialogs : public IFileDialogService {
public:
  // Keeps only a reference: the wrapped service must outlive this one.
  explicit TStudioFileDialogs(IFileDialogService& Qt) : FQt(Qt) {}
  bool Open(const TFileDialogRequest& Request, std::string& FileName) override { return FQt.Open(Request, FileName); }
  bool Save(const TFileDialogRequest& Request, std::string& FileName) override { return FQt.Save(Request, FileName); }
  bool ChooseFolder(const TFileDialogRequest& Request, std::string& Folder) override {
    // Without a screen nobody could answer: Qt's service says so.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return FQt.ChooseFolder(Request, Folder);
    // The dialog works on a copy that starts at the requested folder, so cancelling leaves the
    // caller's Folder alone.
    std::string chosen = Request.InitialDir;
    if (!ChooseFolderWithDialog(Request.Title, chosen)) return false;
    Folder = chosen;
    return true;
  }
  bool ChooseFont(TFont& Font) override { return FQt.ChooseFont(Font); }
  void ShowFindDialog(TFindDialog& Dialog) override { FQt.ShowFindDialog(Dialog); }
  std::u16string ClipboardText() override { return FQt.ClipboardText(); }
  void SetClipboardText(const std::u16string& Text) override { FQt.SetClipboardText(Text); }
  QImage ClipboardImage() override { return FQt.ClipboardImage(); }
  void SetClipboardImage(const QImage& Image) override { FQt.SetClipboardImage(Image); }
  std::string ClipboardWave() override { return FQt.ClipboardWave(); }
  void SetClipboardWave(const std::string& Bytes) override { FQt.SetClipboardWave(Bytes); }

private:
  IFileDialogService& FQt;
};

}  // namespace

void InstallStudioFolderChooser() {
  // Setting a service returns the one set before, and this is how the function looks whether there
  // is one. A service found is put back at once. A second call finds the wrapper itself and
  // restores it, so it is never wrapped in itself.
  IFileDialogService* previous = SetFileDialogService(nullptr);
  if (previous != nullptr) {
    SetFileDialogService(previous);
    return;
  }
  // FileDialogService() is asked while no service is set. Asked after the wrapper is installed, it
  // would lead the wrapper back to itself. The object is static because the service is installed
  // by address and has to outlast this call.
  static TStudioFileDialogs service(FileDialogService());
  SetFileDialogService(&service);
}
