/*
 * Searches a project's source text from a modeless dialog, one match per click. Each click resumes
 * a walk over families and their elements: a file's text is loaded whole, searched until it has no
 * more matches, then replaced by the next file's. The place in that walk is held in the family and
 * element indexes, the loaded text and the last match's offset, and it survives between clicks and
 * while the dialog is closed. A match is turned into a line and column and selected in the editor
 * obtained through callbacks, which the registered factory sets before handing the dialog out.
 */
#include "app/shell/HldProjectSearchDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/forms/HldStandardForm.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/NameCrossing.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/editor/SourceMemo.h"

namespace {

// The file's bytes as Windows-1252 text; false when it cannot be read.
bool LoadText(const std::string& FileName, std::u16string& Text) {
  // Binary mode keeps the bytes as stored, so no line-end translation shifts the offsets.
  std::ifstream file(NameToPlatform(FileName), std::ios::binary);
  if (!file) return false;
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return false;
  Text = AnsiToWide(bytes);
  return true;
}

// The source file the search reads for Element, or "" when the boxes leave
// it out: a module's, a form's module's, a job's.
std::string SearchedFile(const THldProjectElement& Element, bool Modules, bool Jobs) {
  // A form is searched through its module's file and so follows the modules box; a form without a
  // module yields "" and is skipped.
  if (auto* form = dynamic_cast<const THldProjectForm*>(&Element))
    return Modules && form->GetFormModule() ? form->GetFormModule()->FileName() : std::string();
  if (dynamic_cast<const THldProjectModule*>(&Element)) return Modules ? Element.FileName() : std::string();
  if (dynamic_cast<const THldProjectJob*>(&Element)) return Jobs ? Element.FileName() : std::string();
  return {};
}

}  // namespace

THldProjectSearchDialog::THldProjectSearchDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Suchen im Projekt"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint);
  setModal(false);

  auto* layout = new QVBoxLayout(this);
  auto* textRow = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Suchen &nach"), this);
  SearchTextEdit = new QLineEdit(this);
  SearchTextEdit->setObjectName("SearchTextEdit");
  SearchTextEdit->setMinimumWidth(220);
  label->setBuddy(SearchTextEdit);
  textRow->addWidget(label);
  textRow->addWidget(SearchTextEdit, 1);
  layout->addLayout(textRow);

  auto check = [this](const char* Name, const QString& Text, bool Checked) {
    auto* box = new QCheckBox(Text, this);
    box->setObjectName(Name);
    box->setChecked(Checked);
    return box;
  };
  WholeWordsOnlyCheckBox = check("WholeWordsOnlyCheckBox", QStringLiteral("Nur &ganze Wörter"), false);
  CaseSensitiveCheckBox =
      check("CaseSensitiveCheckBox", QStringLiteral("Groß-/&Kleinschreibung berücksichtigen"), false);
  ModulesCheckBox = check("ModulesCheckBox", QStringLiteral("&Modulen"), true);
  JobsCheckBox = check("JobsCheckBox", QStringLiteral("&Datenbankjobs"), true);
  FromTheBeginningCheckBox = check("FromTheBeginningCheckBox", QStringLiteral("Vom &Anfang an"), true);
  layout->addWidget(WholeWordsOnlyCheckBox);
  layout->addWidget(CaseSensitiveCheckBox);
  auto* inRow = new QHBoxLayout;
  inRow->addWidget(new QLabel(QStringLiteral("Suchen in"), this));
  inRow->addWidget(ModulesCheckBox);
  inRow->addWidget(JobsCheckBox);
  inRow->addStretch(1);
  layout->addLayout(inRow);
  layout->addWidget(FromTheBeginningCheckBox);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  SearchButton = new QPushButton(QStringLiteral("&Weitersuchen"), this);
  SearchButton->setObjectName("SearchButton");
  // As the default button it also answers Enter in the text field.
  SearchButton->setDefault(true);
  CloseButton = new QPushButton(QStringLiteral("Schließen"), this);
  CloseButton->setObjectName("CloseButton");
  buttons->addWidget(SearchButton);
  buttons->addWidget(CloseButton);
  layout->addLayout(buttons);

  connect(SearchButton, &QPushButton::clicked, this, [this] { SearchButtonClick(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
  connect(SearchTextEdit, &QLineEdit::textChanged, this, [this] { SearchTextEditChange(); });
}

void THldProjectSearchDialog::ShowFor(THldProject* AProject) {
  // Showing the same project again keeps the search place; only another project resets it.
  // ForgetProject clears the pointer, so the new one is assigned after it.
  if (AProject != Project) {
    ForgetProject();
    Project = AProject;
  }
  if (!FPlaced) {
    // The size must be settled before centring, which uses rect(). With 1920x1040 available at the
    // origin and a 400x200 dialog, (959,519) - (199,99) puts it at (760,420). Later calls leave it
    // where the user moved it.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
    FPlaced = true;
  }
  show();
  raise();
  activateWindow();
  SearchTextEdit->setFocus();
}

// Drops the project and everything read from it. Until ShowFor supplies another, NextFile returns
// false and a click reports that nothing was found.
void THldProjectSearchDialog::ForgetProject() {
  Project = nullptr;
  FamilyIndex = 0;
  // One before the first element, because NextFile increments before it looks.
  ElementIndex = -1;
  FileName.clear();
  FText.clear();
  Position = -1;
  FromTheBeginningCheckBox->setChecked(true);
}

// Moves to the next searchable file and fills FText and FileName together. False means the walk is
// over, and it stays over until the indexes are reset.
bool THldProjectSearchDialog::NextFile() {
  if (Project == nullptr) return false;
  // Read anew on each call, so a changed box takes effect from the next file, not in the text
  // already loaded.
  const bool modules = ModulesCheckBox->isChecked(), jobs = JobsCheckBox->isChecked();
  ++ElementIndex;
  while (FamilyIndex < Project->GetFamilyCount()) {
    const THldProjectFamily& family = *Project->GetFamily(FamilyIndex);
    for (; ElementIndex < family.GetElementCount(); ++ElementIndex) {
      const std::string file = SearchedFile(*family.GetElement(ElementIndex), modules, jobs);
      if (file.empty()) continue;
      // A file open in a window is searched as the window shows it, saved
      // or not; a match's place is then the place the editor selects.
      if (TSourceMemo* open = OnOpenedEditor ? OnOpenedEditor(file) : nullptr) {
        // FText is a copy taken at this moment; further clicks in this file search the copy.
        FText = open->Text();
        FileName = file;
        return true;
      }
      // A missing or unreadable file is passed over without a word.
      if (LoadText(file, FText)) {
        FileName = file;
        return true;
      }
    }
    // Zero, not -1: the increment above runs once per call, not once per family. After the last of
    // two elements the index goes from 1 to 2, the inner loop ends, and the next family starts at
    // 0.
    ElementIndex = 0;
    ++FamilyIndex;
  }
  return false;
}

bool THldProjectSearchDialog::SearchButtonClick() {
  // Rebuilt on each click, so the word and case boxes apply to the very next match without
  // starting over.
  Options = TSourceFindOptions{};
  Options.Down = true;
  Options.WholeWord = WholeWordsOnlyCheckBox->isChecked();
  Options.MatchCase = CaseSensitiveCheckBox->isChecked();
  if (FromTheBeginningCheckBox->isChecked()) {
    FamilyIndex = 0;
    ElementIndex = -1;
    FileName.clear();
    FText.clear();
    Position = -1;
  }
  const std::u16string pattern = QStringToWide(SearchTextEdit->text());
  bool found = false;
  while (!found && !pattern.empty()) {
    // A negative Position means that no loaded text is left to search; otherwise it is the start
    // of the last match.
    if (Position < 0) {
      if (!NextFile()) break;
      Position = 0;
      FindNext = false;
    } else {
      FindNext = true;
    }
    // Going on starts after the end of the last match.
    const size_t from = FindNext ? size_t(Position) + pattern.size() : 0;
    const size_t match = SourceFindText(FText, pattern, Options, from);
    if (match == std::u16string::npos) {
      // Sends the next round to NextFile, so the loop ends at the latest when the files run out.
      Position = -1;
      continue;
    }
    Position = int32_t(match);
    found = true;
    ShowMatch(pattern.size());
  }
  if (!found) MessageBox(u"Text nicht gefunden.", u"Information", MB_OK | MB_ICONINFORMATION);
  return found;
}

void THldProjectSearchDialog::ShowMatch(size_t Length) {
  const size_t position = size_t(Position);
  const auto lineStart = position == 0 ? std::u16string::npos : FText.rfind(u'\n', position - 1);
  const int32_t line = int32_t(std::count(FText.begin(), FText.begin() + std::ptrdiff_t(position), u'\n'));
  const int32_t column = int32_t(lineStart == std::u16string::npos ? position : position - lineStart - 1);
  // The next click goes on after this match, also when no editor opened.
  FromTheBeginningCheckBox->setChecked(false);
  TSourceMemo* memo = OnOpenEditor ? OnOpenEditor(FileName) : nullptr;
  if (memo == nullptr) return;
  memo->SetCaret(line, column);
  // One line is enough, since a single-line edit field supplies the pattern.
  memo->SetSelection(line, column, line, column + int32_t(Length));
  memo->EnsureCaretVisible();
  if (parentWidget() != nullptr) parentWidget()->window()->activateWindow();
  // Focus goes to the nearest enclosing form first and to the memo last; the other way round the
  // form would take it from the memo.
  for (QWidget* widget = memo->parentWidget(); widget != nullptr; widget = widget->parentWidget())
    if (auto* window = dynamic_cast<THldStandardForm*>(widget)) {
      window->setFocus();
      break;
    }
  memo->setFocus();
}

// The resume offset adds the current pattern's length to the last match, so edited text makes the
// next click start from the beginning.
void THldProjectSearchDialog::SearchTextEditChange() { FromTheBeginningCheckBox->setChecked(true); }

// Closing leaves the place in the walk untouched, so reopening for the same project can go on from
// there.
void THldProjectSearchDialog::CloseButtonClick() { close(); }

void RegisterProjectSearchDialog() {
  // Must run before a search dialog is requested from the registry. An Owner that is not a widget
  // gives a dialog without a parent, which ShowMatch allows for.
  THldShellRegistry::Instance().Dialogs.ProjectSearch = [](TComponent* Owner, THldSourceEditorRequest OpenEditor,
                                                           THldSourceEditorRequest OpenedEditor) {
    auto dialog = std::make_unique<THldProjectSearchDialog>(dynamic_cast<QWidget*>(Owner));
    dialog->OnOpenEditor = std::move(OpenEditor);
    dialog->OnOpenedEditor = std::move(OpenedEditor);
    return std::unique_ptr<IHldProjectSearch>(std::move(dialog));
  };
}
