/*
 * Runs the data window against real form files: each test writes a form, opens it over the Kunde
 * table and looks at the controls, the message boxes or the file saved again. Most forms start as
 * the default entry form with three columns, which a test then alters in the model before writing
 * it. Message boxes must have their answer queued before the form is opened, since building the
 * controls is what raises them. A window made by hand needs its table set before LoadForm.
 */
#include <gtest/gtest.h>

#include <QScrollArea>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldEdit.h"
#include "app/forms/HldFrames.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/ui/Forms.h"

namespace {

using TStrings = std::vector<std::string>;

// Adds helpers for making the form and reading it back. The window, the boxes and the temporary
// folder come from the base fixture.
class DataWindowFormTest : public DataWindowTest {
protected:
  // Kunde's default entry form.
  static void DefaultForm(THldMask& Form) {
    // Three columns give six elements, a label and an edit for each. The tests rely on this count
    // and on names such as NrEdit and Label0.
    THldColumnDefs columns = {{"Nr", uint8_t(THldColumnType::Integer), 0, ""},
                              {"Name", uint8_t(THldColumnType::String), 0, ""},
                              {"Ort", uint8_t(THldColumnType::String), 0, ""}};
    CreateDefaultEntryForm(Form, &columns);
  }
  // Searches page 0 by column and not by element name, and gives null when no element is bound to
  // it. The pointer belongs to Form and is good only as long as that element is.
  static THldMaskField* FieldElement(THldMask& Form, const std::string& DataField) {
    for (const auto& element : Form.GetPage(0)->Elements)
      if (auto* field = dynamic_cast<THldMaskField*>(element.get()); field != nullptr && field->DataField == DataField)
        return field;
    return nullptr;
  }
  // The names of the elements of page 0 of the form file.
  static TStrings ElementNames(const std::string& FileName) {
    // Reads the file into a model of its own, so the result shows what was really written and not
    // what the window still holds.
    THldMask form;
    LoadFormFile(form, FileName);
    TStrings names;
    for (const auto& element : form.GetPage(0)->Elements) names.push_back(element->Name);
    return names;
  }
  TStrings Shown() { return FBoxes.Shown(); }
};

TEST_F(DataWindowFormTest, OnePageStandsOnTheWindowTwoPagesOnAPageControl) {
  Open();
  EXPECT_EQ(FWindow->PageControl(), nullptr);
  EXPECT_EQ(FWindow->FormVersion(), 59);
  EXPECT_EQ(FWindow->FormControls().size(), 6u);
  TComponent* edit = FWindow->FindControlByName("NameEdit");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(dynamic_cast<QWidget*>(edit)->parentWidget(), FWindow->Page());
  // Names are matched with their case, so the lower-case spelling finds nothing.
  EXPECT_EQ(FWindow->FindControlByName("nameedit"), nullptr);

  THldMask form;
  DefaultForm(form);
  // A second page is what makes the window create a page control; its elements then sit on the
  // sheets instead of on the page itself.
  auto second = std::make_unique<THldMaskPage>();
  second->Caption = "Zweite";
  auto label = CreateMaskElement(-3);
  label->Name = "Hinweis";
  second->AddElement(std::move(label));
  form.AddPage(std::move(second));
  // The first window is torn down before the next one is opened.
  FWindow.reset();
  Open(WriteForm(form, "Zwei.frm"));
  ASSERT_NE(FWindow->PageControl(), nullptr);
  EXPECT_EQ(FWindow->PageControl()->PageCount(), 2);
  EXPECT_EQ(FWindow->PageControl()->Page(1)->Caption(), "Zweite");
  TComponent* hint = FWindow->FindControlByName("Hinweis");
  ASSERT_NE(hint, nullptr);
  // The label belongs to the second page and must have that page's sheet as its parent, not the
  // first sheet or the form page.
  EXPECT_EQ(dynamic_cast<QWidget*>(hint)->parentWidget(), FWindow->PageControl()->Page(1));
  EXPECT_EQ(FieldText("Name"), "Bäckerei Huber");
}

TEST_F(DataWindowFormTest, FormFilesOfUnknownVersionsAreRefused) {
  struct Case {
    int16_t Version;
    // The cases sit on both sides of each limit: 42 and 60 are refused, 43 and 59 are the first
    // and last versions read.
    bool Read;
  } cases[] = {{42, false}, {43, true}, {59, true}, {60, false}};
  const std::string path = WriteDefaultForm();
  for (const Case& c : cases) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The version occupies bytes 6 and 7 of the head, low byte first. For 59 that is 59 and 0; the
    // rest of the file stays as the default form was written.
    bytes[6] = char(c.Version & 0xFF);
    bytes[7] = char(c.Version >> 8);
    const std::string name = Folder() + "/V" + std::to_string(c.Version) + ".frm";
    ASSERT_TRUE(SysReplaceFileContents(name, bytes));
    FWindow = std::make_unique<THldDataWindow>(nullptr);
    // The table has to be there first, or LoadForm would fail for want of a dataset even when the
    // version is accepted.
    FWindow->SetTable(NewTable());
    std::string error = Raised([&] { FWindow->LoadForm(name); });
    if (c.Read) {
      // Old bodies differ; only the head matters here.
      EXPECT_EQ(error.find("Version"), std::string::npos) << c.Version << ": " << error;
    } else {
      EXPECT_NE(error, "") << c.Version;
      // A refused head must leave -1 behind, the value set before loading starts.
      EXPECT_EQ(FWindow->FormVersion(), -1);
    }
  }
  FWindow = std::make_unique<THldDataWindow>(nullptr);
  FWindow->SetTable(NewTable());
  EXPECT_NE(Raised([&] { FWindow->LoadForm(Folder() + "/Fehlt.frm"); }), "");
  // Without a table there is nothing to build on.
  FWindow = std::make_unique<THldDataWindow>(nullptr);
  // The file itself is good here, so the message can only come from the missing table.
  EXPECT_EQ(Raised([&] { FWindow->LoadForm(path); }), "Dataset is needed to read the form data from file.");
}

TEST_F(DataWindowFormTest, AnUnknownElementTypeIsReportedAndTheRestIsBuilt) {
  THldMask form;
  DefaultForm(form);
  auto unknown = CreateMaskElement(-8);
  unknown->Name = "Format1";
  // Put in front of all others, so that the six controls counted below prove the build went on
  // after the unknown element.
  form.GetPage(0)->Elements.insert(form.GetPage(0)->Elements.begin(), std::move(unknown));
  FBoxes.Answer(IDOK);
  Open(WriteForm(form, "Unbekannt.frm"));
  EXPECT_EQ(Shown(), (TStrings{"Information: Unbekannter Element-Typ im Fomular -8."}));
  EXPECT_EQ(FWindow->FormControls().size(), 6u);
  EXPECT_EQ(FieldText("Ort"), "München");
}

TEST_F(DataWindowFormTest, AMissingColumnIsReportedOnceAndItsControlKeptEmptyAndReadOnly) {
  THldMask form;
  DefaultForm(form);
  // Only the column changes; the element is still called OrtEdit. That is why the message names
  // both, the element and the field it could not find.
  FieldElement(form, "Ort")->DataField = "Telefon";
  const std::string path = WriteForm(form, "Telefon.frm");
  FBoxes.Answer(IDOK);
  Open(path);
  EXPECT_EQ(Shown(), (TStrings{"Information: Element OrtEdit kann nicht eingefügt werden.\r\n"
                               "Datenfeld nicht gefunden: Telefon."}));
  auto* edit = dynamic_cast<THldDBEdit*>(FWindow->FindControlByName("OrtEdit"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->Text(), "");
  EXPECT_TRUE(edit->ReadOnly());
  EXPECT_EQ(edit->GetDataField(), "Telefon");
  // The rest works, and moving says nothing more.
  EXPECT_EQ(FieldText("Name"), "Bäckerei Huber");
  // Moving to the next record refreshes the bound controls. The edit without a column must stay
  // empty through this, and no second message may appear.
  Run("ActSearchNext");
  EXPECT_EQ(FieldText("Name"), "Schmidt & Söhne");
  EXPECT_EQ(edit->Text(), "");
  // Counts the boxes of the whole test, including the one raised on opening.
  EXPECT_EQ(FBoxes.Boxes().size(), 1u);
  // Saving keeps the element with its column.
  const std::string saved = Folder() + "/Gespeichert.frm";
  FWindow->SaveFormFile(saved);
  THldMask back;
  LoadFormFile(back, saved);
  // Looked up by the column Telefon, so this fails if saving drops the element or clears its
  // field.
  THldMaskField* field = FieldElement(back, "Telefon");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Name, "OrtEdit");
}

TEST_F(DataWindowFormTest, DeletedControlsAreNamedApartAndNotSaved) {
  Open();
  TComponent* name = FWindow->FindControlByName("NameEdit");
  TComponent* place = FWindow->FindControlByName("OrtEdit");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(place, nullptr);
  FWindow->DeleteControl(name);
  FWindow->DeleteControl(place);
  // Unlike a tab sheet, an edit is not destroyed, so the pointer passed by reference is still set
  // and its new name can be read.
  ASSERT_NE(place, nullptr);
  // The counter goes up with each deletion, which keeps the names of two deleted controls from
  // clashing.
  EXPECT_EQ(name->Name(), "_Deleted_1");
  EXPECT_EQ(place->Name(), "_Deleted_2");
  EXPECT_FALSE(dynamic_cast<QWidget*>(place)->isVisible());
  // Two of six are gone from the list; the labels that stood beside the edits remain.
  EXPECT_EQ(FWindow->FormControls().size(), 4u);
  const std::string saved = Folder() + "/Geloescht.frm";
  FWindow->SaveFormFile(saved);
  const TStrings names = ElementNames(saved);
  EXPECT_EQ(std::count(names.begin(), names.end(), "NameEdit"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "OrtEdit"), 0);
  EXPECT_EQ(names.size(), 4u);
}

TEST_F(DataWindowFormTest, SavingWritesTheTabOrderWithLinesAtTheirPlace) {
  THldMask form;
  DefaultForm(form);
  auto line = CreateMaskElement(-9);
  line->Name = "Linie";
  line->Top = 2000;
  line->Bottom = 2010;
  auto& elements = form.GetPage(0)->Elements;
  // Index 2 lies between NrEdit and Label1. The line has to come back at just that place in the
  // saved order, and not at the end behind the controls that take input.
  elements.insert(elements.begin() + 2, std::move(line));
  Open(WriteForm(form, "Linie.frm"));
  const std::string saved = Folder() + "/Linie2.frm";
  FWindow->SaveFormFile(saved);
  EXPECT_EQ(ElementNames(saved), (TStrings{"Label0", "NrEdit", "Linie", "Label1", "NameEdit", "Label2", "OrtEdit"}));
}

TEST_F(DataWindowFormTest, ControlsGetTheFirstFreeNameOfFieldTypeAndNumber) {
  Open();
  TComponent* edit = FWindow->FindControlByName("NrEdit");
  auto* control = dynamic_cast<IHldMaskControl*>(edit);
  // A control that has a name keeps it, and false reports that nothing was assigned. The name must
  // therefore be emptied before the next call.
  EXPECT_FALSE(FWindow->AssignUniqueControlName(edit));
  control->SetHldName("");
  dynamic_cast<THldDBEdit*>(edit)->SetDataField("Kundennummer");
  EXPECT_TRUE(FWindow->AssignUniqueControlName(edit));
  EXPECT_EQ(control->GetHldName(), "KundennummerEdit1");
  TComponent* other = FWindow->FindControlByName("NameEdit");
  dynamic_cast<IHldMaskControl*>(other)->SetHldName("");
  dynamic_cast<THldDBEdit*>(other)->SetDataField("Kundennummer");
  EXPECT_TRUE(FWindow->AssignUniqueControlName(other));
  // Both edits now have the same field and type. KundennummerEdit1 is already taken by the first,
  // so the second gets the next number.
  EXPECT_EQ(dynamic_cast<IHldMaskControl*>(other)->GetHldName(), "KundennummerEdit2");
}

TEST_F(DataWindowFormTest, AHugeFormKeepsTheWindowWithinItsAreaAndScrolls) {
  THldMask form;
  DefaultForm(form);
  // Large enough to exceed the host area by far, yet still within the 16-bit range in which the
  // file holds its edges.
  form.GetPage(0)->Width = 32000;
  form.GetPage(0)->Height = 32000;
  Open(WriteForm(form, "Riesig.frm"));
  const QRect area = FWindow->HostClientRect();
  // An empty area would mean that no limit applies, and the two comparisons below would prove
  // nothing.
  ASSERT_FALSE(area.isEmpty());
  EXPECT_LE(FWindow->Width(), area.width());
  EXPECT_LE(FWindow->Height(), area.height());
  // The page keeps the form's size; the scroll area shows part of it.
  EXPECT_EQ(FWindow->Page()->width(), FormUnitsToPixelsX(32000));
}

// An MDI child over a small form shows the whole page: the window's size
// holds the page, the status bar and its frame, and nothing scrolls.
TEST_F(DataWindowFormTest, AnMdiChildShowsItsWholePage) {
  // The host must be the main form and be shown before the child is made, since the child takes
  // its frame and its area from it.
  auto host = std::make_unique<TMdiHostForm>(nullptr);
  SetMainForm(host.get());
  host->SetBounds(0, 0, 1000, 740);
  host->Show();
  FWindow = std::make_unique<THldDataWindow>(nullptr);
  // Set before the form is loaded, because the size computed while building adds the borders of
  // the MDI frame.
  FWindow->SetFormStyle(TFormStyle::fsMDIChild);
  FWindow->SetTable(NewTable());
  FWindow->LoadForm(WriteDefaultForm());
  FWindow->OpenTables();
  FWindow->PrepareDataSet("");
  FWindow->Show();
  FWindow->AfterOpen();
  // The page's parent is the part of the scroll area that can be seen. If it is at least as large
  // as the page, there is nothing to scroll.
  QWidget* viewport = FWindow->Page()->parentWidget();
  EXPECT_GE(viewport->width(), FWindow->Page()->width());
  EXPECT_GE(viewport->height(), FWindow->Page()->height());
  EXPECT_EQ(FieldText("Name"), "Bäckerei Huber");
  // The child goes first, while its host still exists; then the main form is reset before the host
  // is destroyed at the end of the test.
  FWindow.reset();
  SetMainForm(nullptr);
}

}  // namespace
