// The data window as a user works with it: the sample project made by
// kdb_make_sample, its form Kunde.Kunde opened as the main window opens it,
// keys pressed and boxes answered, and what the window shows.  A new
// session then reads what was stored.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "access/tests/support/RemoteFixture.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/tests/support/DataViewOpening.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/model/HldFormFile.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/ui/Forms.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

using TStrings = std::vector<std::string>;

// Another program on the database at Location: its own database
// component opens Kunde (exclusively when Exclusive), begins editing the
// first record when Edit is set, says "held" and waits for a line; then it
// lets go.
int HoldKunde(TChildProcess& Self, const std::string& Location, bool Exclusive, bool Edit) {
  // Neither is freed: closing the session would wait for its unlock thread,
  // which cannot be joined in a forked child; the process's end lets go.
  auto* database = new KdbDataSet::TKdbDatabase;
  database->SetDatabaseName("Anderes");
  database->SetLocation(Location);
  auto* table = new KdbDataSet::TKdbTable;
  table->SetDatabaseName("Anderes");
  table->SetTableName("Kunde");
  table->SetExclusive(Exclusive);
  try {
    database->Open();
    table->Open();
    if (Edit) {
      table->First();
      table->Edit();
    }
  } catch (...) {
    return 3;
  }
  Self.Send("held");
  Self.Receive();
  if (Edit) table->Cancel();
  table->Close();
  return 0;
}

class DataWindowUserTest : public RemoteTest {
protected:
  void SetUp() override {
    RemoteTest::SetUp();
    if (HasFatalFailure()) return;
    const std::string command = std::string(KDB_MAKE_SAMPLE) + " '" + Sample() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    StartDataViews();
  }
  void TearDown() override {
    FWindow.reset();
    FProject.reset();
    StopDataViews();
    RemoteTest::TearDown();
  }
  std::string Sample() const { return FDir / "sample"; }

  // Opens Kunde.Kunde of the sample at Location (the project's own when
  // empty), the window active and the focus in its first field.
  THldDataWindow& OpenKunde(const std::string& Location = {}) {
    FProject = std::make_unique<TDataViewProject>(Sample() + "/Kunden.kdb", Location);
    FWindow = FProject->OpenForm("Kunde", "Kunde");
    if (FWindow == nullptr) throw Exception("not opened: " + FBoxes.Shown().front());
    QApplication::setActiveWindow(FWindow.get());
    Editor("Nr")->setFocus();
    return *FWindow;
  }
  QWidget* Editor(const std::string& Field) { return WindowEditor(*FWindow, Field); }
  std::string Text(const std::string& Field) { return WindowFieldText(*FWindow, Field); }
  TStrings Panels() { return WindowPanels(*FWindow); }
  void Key(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Key, Modifiers);
  }
  void Type(const std::string& Text) { QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(Text)); }
  // Clicks into the field's edit; Replace selects what it holds.
  void ClickInto(const std::string& Field, bool Replace) {
    auto* line = qobject_cast<QLineEdit*>(Editor(Field));
    ASSERT_NE(line, nullptr) << Field;
    line->setFocus();
    if (Replace)
      line->selectAll();
    else
      line->end(false);
  }
  // Column of every record, read through a session of its own at Location.
  TStrings Stored(const std::string& Column, const std::string& Location) {
    KdbDataSet::TKdbDatabase database;
    database.SetDatabaseName("Pruefung");
    database.SetLocation(Location);
    database.Open();
    KdbDataSet::TKdbTable table;
    table.SetDatabaseName("Pruefung");
    table.SetTableName("Kunde");
    table.Open();
    TStrings values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(AnsiToUtf8(table.FieldByName(Column)->AsString()));
    return values;
  }

  TScriptedMessageBoxes FBoxes;
  std::unique_ptr<TDataViewProject> FProject;
  std::unique_ptr<THldDataWindow> FWindow;
};

TEST_F(DataWindowUserTest, MovingMarkingEditingAppendingAndDeletingOnTheSample) {
  OpenKunde();
  EXPECT_EQ((TStrings{Text("Nr"), Text("Name"), Text("Ort")}), (TStrings{"1", "Bäckerei Huber", "München"}));
  EXPECT_EQ(Panels(), (TStrings{"", "Sequenznummer 1", "Satznummer 1", "Datensätze 5", "Alle"}));

  // Moving, marking, the marked records alone.
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(Text("Nr"), "2");
  Key(Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(Text("Nr"), "1");
  RunWindowAction(*FWindow, "&Ende der Tabelle");
  EXPECT_EQ(Text("Nr"), "5");
  RunWindowAction(*FWindow, "&Anfang der Tabelle");
  EXPECT_EQ(Text("Nr"), "1");
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  Key(Qt::Key_F8);
  EXPECT_EQ(Panels()[0], "*");
  Key(Qt::Key_F7, Qt::ControlModifier);
  EXPECT_EQ(Panels()[4], "Auswahl");
  EXPECT_EQ(Panels()[3], "Datensätze 1");
  Key(Qt::Key_F7, Qt::AltModifier);
  EXPECT_EQ(Panels()[4], "Alle");
  EXPECT_EQ(Panels()[3], "Datensätze 5");

  // Typing needs edit mode; moving on posts.
  Key(Qt::Key_Home, Qt::ControlModifier);
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  ClickInto("Name", false);
  Type(" X");
  EXPECT_EQ(Text("Name"), "Schmidt & Söhne");
  Key(Qt::Key_E, Qt::ControlModifier);
  EXPECT_TRUE(FWindow->EditMode());
  ClickInto("Name", false);
  Type(" KG");
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(Text("Nr"), "3");

  // Esc takes a change back once the user agrees.
  ClickInto("Ort", true);
  Type("Bonn");
  FBoxes.Answer(IDOK);
  Key(Qt::Key_Escape);
  ASSERT_EQ(FBoxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Text), "Wollen Sie die Änderungen am aktuellen Datensatz zurücknehmen?");
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Caption), "Bestätigen");
  EXPECT_EQ(Text("Ort"), "Köln");

  // A new record, typed with Enter between the fields.
  Key(Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), Editor("Nr"));
  EXPECT_EQ(Panels()[2], "Satznummer 0");
  Type("6");
  Key(Qt::Key_Return);
  Type("Neu GmbH");
  Key(Qt::Key_Return);
  Type("Ulm");
  Key(Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(Panels()[3], "Datensätze 6");

  // Deleting asks first.
  FBoxes.Answer(IDOK);
  RunWindowAction(*FWindow, "Datensatz l&öschen");
  ASSERT_EQ(FBoxes.Boxes().size(), 2u);
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[1].Text),
            "Der aktuelle Datensatz wird gelöscht und ist nicht mehr wiederherstellbar.");
  EXPECT_EQ(Panels()[3], "Datensätze 5");

  // A change still pending is posted when the window closes.
  Key(Qt::Key_End, Qt::ControlModifier);
  Key(Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(Text("Nr"), "4");
  if (!FWindow->EditMode()) Key(Qt::Key_E, Qt::ControlModifier);
  ClickInto("Ort", true);
  Type("Potsdam");
  FWindow->Close();
  EXPECT_FALSE(FWindow->Table()->Active());
  EXPECT_EQ(FBoxes.Boxes().size(), 2u);

  const std::string location = FProject->Project().GetDatabaseLocation();
  EXPECT_EQ(Stored("Nr", location), (TStrings{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(Stored("Name", location)[1], "Schmidt & Söhne KG");
  EXPECT_EQ(Stored("Ort", location), (TStrings{"München", "Hamburg", "Köln", "Potsdam", "Bremen"}));
}

// Over a remote session the window moves, edits and posts the same way,
// and another remote session reads the change.
TEST_F(DataWindowUserTest, OverARemoteSession) {
  StartServer({}, "srv", Sample());
  OpenKunde("Daten@srv");
  EXPECT_EQ(Text("Name"), "Bäckerei Huber");
  EXPECT_EQ(Panels()[3], "Datensätze 5");
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  Key(Qt::Key_E, Qt::ControlModifier);
  ClickInto("Name", false);
  Type(" KG");
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(Text("Nr"), "3");
  EXPECT_EQ(Stored("Name", "Daten@srv")[1], "Schmidt & Söhne KG");
  FWindow->Close();
  EXPECT_TRUE(FBoxes.Boxes().empty()) << FBoxes.Shown().front();
}

// A remote cursor cannot hand its marks over: a confirmed marking mode
// shows the engine's message, hands back no numbers and ends as cancelled.
TEST_F(DataWindowUserTest, AMarkingModeOverARemoteSessionReportsMarksItCannotRead) {
  StartServer({}, "srv", Sample());
  OpenKunde("Daten@srv");
  THldSelectionList list = {7};
  QTimer::singleShot(0, FWindow.get(), [&] {
    RunWindowAction(*FWindow, "ActSearchSwitchMark");
    RunWindowAction(*FWindow, "ActSearchNext");
    RunWindowAction(*FWindow, "ActSearchSwitchMark");
    EXPECT_EQ(Panels()[0], "*");
    FBoxes.Answer(IDOK);
    Key(Qt::Key_O, Qt::AltModifier);
  });
  EXPECT_EQ(FWindow->ExecModal("", 5, list, "", false), 2);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(FBoxes.Shown(), (TStrings{"Fehler: Markierte Datensätze: Diese Funktion wird vom Datenbank-Server "
                                      "nicht unterstüzt"}));
  EXPECT_EQ(FWindow->ModalState(), 0);
}

// Inside the host a mode disables the host's other windows until it ends.
TEST_F(DataWindowUserTest, AModeDisablesTheHostsOtherWindows) {
  auto* host = new TMdiHostForm(nullptr);
  SetMainForm(host);
  host->Show();
  FProject = std::make_unique<TDataViewProject>(Sample() + "/Kunden.kdb");
  FWindow = FProject->OpenForm("Kunde", "Kunde", true);
  std::unique_ptr<THldDataWindow> other = FProject->OpenForm("Kunde", "Kunde", true);
  ASSERT_TRUE(FWindow != nullptr && other != nullptr);
  THldSelectionList list;
  QTimer::singleShot(0, FWindow.get(), [&] {
    EXPECT_FALSE(other->MDIFrame()->isEnabled());
    EXPECT_TRUE(FWindow->MDIFrame()->isEnabled());
    FWindow->Cancel();
  });
  EXPECT_EQ(FWindow->ExecModal("", 4, list, "", false), 2);
  EXPECT_TRUE(other->MDIFrame()->isEnabled());
  other.reset();
  FWindow.reset();
  delete host;
}

// A table another program holds exclusively cannot be opened: the box
// names the table and the reason, and no window is left.  Once the other
// program lets go, the window opens.
TEST_F(DataWindowUserTest, ATableHeldExclusivelyElsewhereOpensOnceItIsFree) {
  const std::string location = Sample() + "/Daten";
  TChildProcess other([&](TChildProcess& Self) { return HoldKunde(Self, location, true, false); });
  ASSERT_EQ(other.Receive(), "held");
  FProject = std::make_unique<TDataViewProject>(Sample() + "/Kunden.kdb");
  FBoxes.Answer(IDOK);
  EXPECT_EQ(FProject->OpenForm("Kunde", "Kunde"), nullptr);
  ASSERT_EQ(FBoxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Caption), "Fehler");
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Text).rfind("Opening table \"Kunde\": Cannot open table.", 0), 0u)
      << FBoxes.Shown()[0];
  other.Send("go");
  EXPECT_EQ(other.Wait(), 0);
  FWindow = FProject->OpenForm("Kunde", "Kunde");
  ASSERT_NE(FWindow, nullptr);
  EXPECT_EQ(Text("Name"), "Bäckerei Huber");
}

// A record another program edits: the first key typed is refused with
// the engine's message in an information box, the fields keep their
// values; once the other program lets go, the change goes through.
TEST_F(DataWindowUserTest, ARecordEditedElsewhereRefusesTheFirstKey) {
  OpenKunde();
  const std::string location = FProject->Project().GetDatabaseLocation();
  TChildProcess other([&](TChildProcess& Self) { return HoldKunde(Self, location, false, true); });
  ASSERT_EQ(other.Receive(), "held");
  Key(Qt::Key_E, Qt::ControlModifier);
  ClickInto("Name", false);
  FBoxes.Answer(IDOK);
  Type("X");
  ASSERT_EQ(FBoxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Caption), "Information");
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Text),
            "Datensatz lesen: Auf die Tabelle kann im Moment nicht zugegriffen werden. Datensatz wird bereits editiert");
  EXPECT_EQ(FWindow->Table()->State(), TDataSetState::dsBrowse);
  EXPECT_EQ((TStrings{Text("Nr"), Text("Name"), Text("Ort")}), (TStrings{"1", "Bäckerei Huber", "München"}));
  other.Send("go");
  EXPECT_EQ(other.Wait(), 0);
  ClickInto("Name", false);
  Type("X");
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(FBoxes.Boxes().size(), 1u);
  EXPECT_EQ(Stored("Name", location)[0], "Bäckerei HuberX");
}

// A form file of a version too old or too new, or none at all: the host
// shows the form file's message in the "Fehler" box and no window is left.
TEST_F(DataWindowUserTest, AFormFileThatCannotBeReadLeavesNoWindow) {
  struct Case {
    int16_t Version;  // 0: the file is missing
    const char* Begins;
  } cases[] = {{42, "Alte Version der Formulardatei "},
               {60, "Das Formular "},
               {0, "Cannot open file \""}};
  const std::string form = Sample() + "/Kunde.frm";
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(form, 1 << 20, bytes));
  FProject = std::make_unique<TDataViewProject>(Sample() + "/Kunden.kdb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Version);
    if (c.Version == 0) {
      ASSERT_TRUE(SysDeleteFile(form));
    } else {
      bytes[6] = char(c.Version & 0xFF);
      bytes[7] = char(c.Version >> 8);
      ASSERT_TRUE(SysReplaceFileContents(form, bytes));
    }
    FBoxes.Clear();
    FBoxes.Answer(IDOK);
    EXPECT_EQ(FProject->OpenForm("Kunde", "Kunde"), nullptr);
    ASSERT_EQ(FBoxes.Boxes().size(), 1u);
    EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Caption), "Fehler");
    const std::string text = WideToUtf8(FBoxes.Boxes()[0].Text);
    EXPECT_EQ(text.rfind(c.Begins, 0), 0u) << text;
    EXPECT_NE(text.find("Kunde.frm"), std::string::npos) << text;
  }
}

}  // namespace
