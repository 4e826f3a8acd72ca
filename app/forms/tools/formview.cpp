// Shows page 0 of a form file through the control factory in a standard
// form, unbound, with the test controls (each a frame at its element's
// place).  Built with the tests for a look at forms; not installed.
//
//   formview FILE.frm [--mdi] [--design] [--quit-after MS]
//   formview --columns NAME,NAME,... [--mdi] [--design] [--quit-after MS]
//   formview --fixture [inputs|memo|pictures] [--mdi] [--design] [--quit-after MS]
//   formview --memo-window FIELD [--quit-after MS]
//   formview --image-window FIELD [--quit-after MS]
//   ... [--data FILE.kdb --table NAME [--record N] [--focus NAME]] [--drop NAME]
//   ... [--fullscreen NAME]
//
// --columns shows the default entry form of a table with text columns of
// those names instead of a file; --fixture a form with one of every basic
// control, --fixture inputs one with every input control bound to the
// sample's Auftrag, --fixture memo a rich and a plain memo over the
// sample's Kunde.Notiz, --fixture pictures the picture control, four
// logos (the linked one the project's Bilder/Logo.pcx) and the memo and
// picture buttons over the sample's Kunde.  --memo-window and
// --image-window open the memo or picture editor window over the column
// FIELD of the --data table.  --fullscreen shows the picture of the
// control of that element name in the full-screen window.  Classes the library makes are real controls, the
// others the stand-ins.  --design shows the form in the designer's state.
// --data opens the project's database and its table NAME, whose data
// source the form gives its controls; --record moves to the N-th record
// (from 1), --focus puts the focus on the control of that element name.
// --drop opens the drop-down (calendar or list) of the control of that
// element name once the form shows.
// --mdi shows the form twice in an MDI host, once maximised and once in
// the normal state, under a confirmation box.
#include <QLabel>
#include <QMdiArea>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/HldImage.h"
#include "app/forms/HldImageEditorForm.h"
#include "app/forms/HldMemoEditorForm.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/HldStandardForm.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "app/project/HldProject.h"
#include "app/forms/tests/support/ControlsFixtureForm.h"
#include "app/forms/tests/support/TestControls.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/FileNames.h"
#include "platform/ui/EditBase.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

namespace {

bool Designing = false;

// The form gives its controls the data source of the table opened with
// --data, as a data window does.
class TViewForm : public THldStandardForm, public IHldDataSourceProvider {
public:
  using THldStandardForm::THldStandardForm;
  TDataSource* ProvidedDataSource() override { return Source; }
  TDataSource* Source = nullptr;
};

// The table of --data: the project's database and the table component,
// open while the form is shown.
struct TViewData {
  KdbDataSet::TKdbDatabase Database;
  KdbDataSet::TKdbTable Table;
  TDataSource Source;
};

// Opens Table in the database of the project ProjectFile and moves to the
// Record-th record; raises Exception when either cannot be opened.
void OpenViewData(TViewData& Data, const std::string& ProjectFile, const std::string& Table, int Record) {
  THldProject project;
  project.FileName = ProjectFile;
  project.LoadFromFile();
  Data.Database.SetDatabaseName("formview");
  Data.Database.SetLocation(project.GetDatabaseLocation());
  Data.Database.Open();
  Data.Table.SetDatabaseName("formview");
  Data.Table.SetTableName(Table);
  Data.Table.Open();
  Data.Source.SetDataSet(&Data.Table);
  Data.Table.First();
  if (Record > 1) Data.Table.MoveBy(Record - 1);
}

// The logos of --fixture pictures: the pictures of the first three records
// of the --data table (the sample's BMP, JPEG and GIF) and the project's
// Bilder/Logo.pcx; the table goes back to Record.
TPicturesFixtureLogos SampleLogos(TViewData& Data, const std::string& ProjectFile, int Record) {
  TPicturesFixtureLogos logos;
  std::string* pictures[] = {&logos.Bmp, &logos.Jpeg, &logos.Gif};
  Data.Table.First();
  for (std::string* picture : pictures) {
    if (Data.Table.Eof()) break;
    const std::vector<uint8_t> bytes = Data.Table.GetBlobData(Data.Table.FieldByName("Bild"), Data.Table.ActiveBuffer());
    // The blob's header (two bytes) goes before the file's bytes.
    if (bytes.size() > 2) picture->assign(bytes.begin() + 2, bytes.end());
    Data.Table.Next();
  }
  Data.Table.First();
  if (Record > 1) Data.Table.MoveBy(Record - 1);
  std::string folder, name;
  SplitFilePath(SysExpandFileName(ProjectFile), folder, name);
  logos.PcxFile = folder + "Bilder/Logo.pcx";
  return logos;
}

// The controls of the elements named by --focus and --drop, once made.
TComponent* FocusControl = nullptr;
std::string FocusName;
TComponent* DropControl = nullptr;
std::string DropName;
TComponent* FullscreenControl = nullptr;
std::string FullscreenName;

void ShowElements(const THldMaskPage& Page, TViewForm* Form, QWidget* Parent) {
  for (const auto& element : Page.Elements) {
    try {
      TComponent* control = CreateMaskControl(*element, Form, Parent, Form->ProvidedDataSource());
      if (control == nullptr) continue;
      if (!FocusName.empty() && element->Name == FocusName) FocusControl = control;
      if (!DropName.empty() && element->Name == DropName) DropControl = control;
      if (!FullscreenName.empty() && element->Name == FullscreenName) FullscreenControl = control;
      // The controls of a page control's pages go into its sheets.
      if (auto* pages = dynamic_cast<THldPageControl*>(control)) {
        for (int32_t i = 0; i < element->GetInnerPageCount() && i < pages->PageCount(); ++i)
          ShowElements(*element->GetInnerPage(i), Form, pages->Page(i));
      }
      if (std::getenv("FORMVIEW_LIST") != nullptr) {
        QWidget* w = WidgetOf(control);
        std::fprintf(stderr, "%d %s %d,%d,%d,%d -> %s\n", element->ElementType, element->Name.c_str(), element->Left,
                     element->Top, element->Right, element->Bottom,
                     w != nullptr ? QString("%1,%2 %3x%4 %5").arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height()).arg(w->isHidden()).toUtf8().constData() : "none");
      }
      if (auto* test = dynamic_cast<TTestControl*>(control)) {
        // Real controls fit their height to their font; the stand-ins
        // get one line where the element gives none.
        if (test->height() == 0) test->resize(test->width(), 22);
        auto* label = new QLabel(AnsiToQString(test->Caption.empty() ? test->GetHldName() : test->Caption), test);
        label->move(2, 2);
      }
    } catch (const Exception& E) {
      std::fprintf(stderr, "%s: %s\n", element->Name.c_str(), E.what());
    }
  }
}

TDataSource* ViewSource = nullptr;

THldStandardForm* ShowPage(THldMask& Mask, TComponent* Owner, bool MdiChild, const std::string& Caption) {
  auto* form = new TViewForm(Owner);
  form->Source = ViewSource;
  form->SetCaption(Caption);
  if (MdiChild) form->SetFormStyle(TFormStyle::fsMDIChild);
  if (Designing) form->SetDesigning(true);
  THldMaskPage* page = Mask.GetPageCount() > 0 ? Mask.GetPage(0) : nullptr;
  if (page != nullptr) {
    form->SetBounds(20, 20, std::max(FormUnitsToPixelsX(page->Width), 200), std::max(FormUnitsToPixelsY(page->Height), 150));
    ShowElements(*page, form, form);
  }
  return form;
}

}  // namespace

int main(int argc, char** argv) {
  TGuardedApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: formview FILE.frm | --columns NAME,... | --fixture [inputs|memo|pictures] | --memo-window FIELD "
                 "| --image-window FIELD [--mdi] [--design] "
                 "[--quit-after MS] [--data FILE.kdb --table NAME [--record N] [--focus NAME]] [--drop NAME] "
                 "[--fullscreen NAME]\n");
    return 2;
  }
  bool mdi = false;
  int quitAfter = 0;
  std::string columns;
  int first = 2;
  bool fixture = std::strcmp(argv[1], "--fixture") == 0;
  bool inputs = fixture && argc > 2 && std::strcmp(argv[2], "inputs") == 0;
  bool memos = fixture && argc > 2 && std::strcmp(argv[2], "memo") == 0;
  bool pictures = fixture && argc > 2 && std::strcmp(argv[2], "pictures") == 0;
  if (inputs || memos || pictures) first = 3;
  std::string memoWindowField, imageWindowField;
  if (std::strcmp(argv[1], "--memo-window") == 0 && argc > 2) {
    memoWindowField = argv[2];
    first = 3;
  }
  if (std::strcmp(argv[1], "--image-window") == 0 && argc > 2) {
    imageWindowField = argv[2];
    first = 3;
  }
  if (std::strcmp(argv[1], "--columns") == 0 && argc > 2) {
    columns = argv[2];
    first = 3;
  }
  std::string dataFile, tableName;
  int record = 1;
  for (int i = first; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) dataFile = argv[++i];
    if (std::strcmp(argv[i], "--table") == 0 && i + 1 < argc) tableName = argv[++i];
    if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc) record = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--focus") == 0 && i + 1 < argc) FocusName = argv[++i];
    if (std::strcmp(argv[i], "--drop") == 0 && i + 1 < argc) DropName = argv[++i];
    if (std::strcmp(argv[i], "--fullscreen") == 0 && i + 1 < argc) FullscreenName = argv[++i];
    if (std::strcmp(argv[i], "--mdi") == 0) mdi = true;
    if (std::strcmp(argv[i], "--design") == 0) Designing = true;
    if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) quitAfter = std::atoi(argv[++i]);
  }
  // The stand-ins first: the library's own classes replace them.
  RegisterTestControlClasses();
  InitializeHldControls();
  if (!dataFile.empty() && tableName.empty()) {
    std::fprintf(stderr, "formview: --data needs --table NAME\n");
    return 2;
  }
  std::unique_ptr<TViewData> data;
  if (!dataFile.empty()) {
    RegisterKdbAccess();
    data = std::make_unique<TViewData>();
    try {
      OpenViewData(*data, dataFile, tableName, record);
    } catch (const Exception& E) {
      std::fprintf(stderr, "formview: %s\n", E.what());
      return 1;
    }
    ViewSource = &data->Source;
  }
  THldMask mask;
  try {
    if (inputs) {
      BuildInputControlsFixtureForm(mask);
    } else if (memos) {
      BuildMemoFixtureForm(mask);
    } else if (pictures) {
      BuildPicturesFixtureForm(mask, data ? SampleLogos(*data, dataFile, record) : TPicturesFixtureLogos());
    } else if (fixture) {
      BuildControlsFixtureForm(mask);
    } else if (!columns.empty()) {
      THldColumnDefs defs;
      size_t start = 0;
      while (start <= columns.size()) {
        size_t end = columns.find(',', start);
        if (end == std::string::npos) end = columns.size();
        defs.push_back({Utf8ToAnsi(columns.substr(start, end - start)), uint8_t(THldColumnType::String), 0, ""});
        start = end + 1;
      }
      CreateDefaultEntryForm(mask, &defs);
    } else if (memoWindowField.empty() && imageWindowField.empty()) {
      LoadFormFile(mask, argv[1]);
    }
  } catch (const Exception& E) {
    std::fprintf(stderr, "formview: %s\n", E.what());
    return 1;
  }
  std::unique_ptr<QMessageBox> box;
  if (mdi) {
    auto* host = new TMdiHostForm(nullptr);
    SetMainForm(host);
    host->SetCaption("KestrelDB Studio");
    host->SetBounds(0, 0, 1000, 740);
    // Both children stay visible: the normal one before the maximised one.
    host->MDIArea()->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    host->Show();
    THldStandardForm* big = ShowPage(mask, nullptr, true, Utf8ToAnsi("Formular (maximiert)"));
    big->SetWindowState(TWindowState::wsMaximized);
    big->Show();
    THldStandardForm* normal = ShowPage(mask, nullptr, true, Utf8ToAnsi("Formular"));
    normal->SetBounds(60, 120, 620, 260);
    normal->Show();
    normal->FocusWindow();
    TMessageBoxRequest request = MakeMessageBoxRequest(u"Soll der Datensatz gelöscht werden?", u"Bestätigen",
                                                       MB_YESNO | MB_ICONQUESTION);
    box = CreateMessageBoxWidget(request);
    box->setWindowModality(Qt::NonModal);
    box->show();
    box->move(host->geometry().center() - box->rect().center() + QPoint(150, 150));
  } else if (!memoWindowField.empty()) {
    if (!data) {
      std::fprintf(stderr, "formview: --memo-window needs --data and --table\n");
      return 2;
    }
    auto* window = new THldMemoEditorForm(nullptr);
    window->SetCaption(memoWindowField);
    window->SetDataSource(&data->Source);
    window->SetFormatting(true);
    window->SetDataField(memoWindowField);
    window->WindowClosed = [&app](THldMemoEditorForm*) { app.quit(); };
    window->Show();
  } else if (!imageWindowField.empty()) {
    if (!data) {
      std::fprintf(stderr, "formview: --image-window needs --data and --table\n");
      return 2;
    }
    auto* window = new THldImageEditorForm(nullptr);
    window->SetCaption(imageWindowField);
    window->SetDataSource(&data->Source);
    window->SetAllowExport(true);
    window->SetDataField(imageWindowField);
    window->WindowClosed = [&app](THldImageEditorForm*) { app.quit(); };
    window->Show();
  } else {
    ShowPage(mask, nullptr, false, argv[1])->Show();
  }
  if (QWidget* focus = FocusControl != nullptr ? WidgetOf(FocusControl) : nullptr) {
    focus->activateWindow();
    focus->setFocus(Qt::OtherFocusReason);
  } else if (!FocusName.empty()) {
    std::fprintf(stderr, "formview: no control named %s\n", FocusName.c_str());
  }
  auto* edit = DropControl != nullptr ? dynamic_cast<TEditBase*>(WidgetOf(DropControl)) : nullptr;
  if (edit != nullptr && !edit->Buttons().empty()) {
    // A click on its button once the form is on the screen, so that the
    // popup opens beside it.
    QToolButton* button = edit->Buttons().front();
    QTimer::singleShot(300, button, [button] { button->click(); });
  } else if (!DropName.empty()) {
    std::fprintf(stderr, "formview: no control named %s with a drop-down\n", DropName.c_str());
  }
  if (auto* image = dynamic_cast<THldImage*>(FullscreenControl)) {
    // Once the form is on the screen; the window is modal until closed.
    QTimer::singleShot(300, image, [image] { image->ShowFullscreen(); });
  } else if (!FullscreenName.empty()) {
    std::fprintf(stderr, "formview: no picture control named %s\n", FullscreenName.c_str());
  }
  if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
  const int code = app.exec();
  if (data) {
    data->Source.SetDataSet(nullptr);
    data->Table.Close();
    data->Database.Close();
  }
  return code;
}
