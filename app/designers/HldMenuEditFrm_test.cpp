/*
 * Drives the menu designer the way a form editor and a user would, and checks what it leaves in
 * the three filters. A fixture supplies a small standard menu and tool bar plus filters still in
 * their standard state. Most of the data goes in a circle: raw record bytes are read into a
 * filter, the dialog turns them into nodes and list entries, an edit comes through the dialog's
 * methods, inspectors or buttons, and StoreFilters writes back bytes to compare. Filters must be
 * read before the dialog is opened, because filling the pages copies them. Answers to message
 * boxes and file dialogs are queued before the step that raises them.
 */
#include "app/designers/HldMenuEditFrm.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "app/datawindows/CvMenuUtils.h"
#include "app/datawindows/HldMenuBuilder.h"
#include "app/forms/model/HldFilters.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldRecordStrings.h"
#include "app/forms/model/tests/support/FormStreams.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/designer/Inspector.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

// Source literals are UTF-8 while the designer works in Windows-1252, so texts with umlauts go
// through here. Pure ASCII texts have the same bytes in both and are often passed as they are.
std::string Ansi(const char* Utf8) { return Utf8ToAnsi(Utf8); }

// Gives the complete record a filter would put into a form file, so one comparison covers codes,
// captions, commands and bitmaps at once.
template <typename TFilter>
TBytes Written(const TFilter& Filter) {
  TcvMemoryStream Out;
  Filter.SaveToStream(Out);
  return BytesOf(Out);
}

// Replaces what the filter held before, so a test can read a second record into the same filter. A
// dialog already filled does not notice.
template <typename TFilter>
void Read(TFilter& Filter, const TBytes& Bytes) {
  Filter.LoadFromStream(*StreamOf(Bytes), 0);
}

// The str16 of a text: length and bytes.
TBytes Str(const std::string& Text) {
  // Only the low length byte is set, which limits Text to 255 bytes. "Mehr" becomes 04 00 4D 65 68
  // 72, and an empty text is just 00 00.
  TBytes bytes{static_cast<uint8_t>(Text.size()), 0};
  bytes.insert(bytes.end(), Text.begin(), Text.end());
  return bytes;
}

// Comparing hex text instead of byte vectors makes a failed comparison print records that can be
// read side by side.
std::string HexOf(const TBytes& Bytes) { return ToHex(Bytes.data(), Bytes.size()); }

// Puts the parts together in order and computes nothing: the entry counts inside the Hex parts
// must be kept in step with the entries by hand.
TBytes Join(std::initializer_list<TBytes> Parts) {
  TBytes all;
  for (const TBytes& part : Parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A standard user-mode menu and tool bar as a data window has them:
//   &Datei: &Drucken... (10, Strg+P), -, &Schließen (11)
//   &Bearbeiten: &Kopieren (20, Strg+C), &Suchen: &Weiter (21, F3)
// and the bar [Drucken] | [Kopieren], Drucken with a red image.
class MenuDesignerTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The tag given here is the code by which filter records name a command: 10, 11, 20 and 21
    // show up as 0A 00, 0B 00, 14 00 and 15 00 in the byte strings below.
    auto action = [this](const char* Caption, int32_t Tag, TShortCut ShortCut) {
      auto* a = new TAction(&Actions);
      a->SetActionList(&Actions);
      a->SetCaption(Ansi(Caption));
      a->SetTag(Tag);
      a->SetShortCut(ShortCut);
      return a;
    };
    TAction* print = action("&Drucken...", 10, scCtrl | 'P');
    // Shortcut 0 means no key, so this command is offered in Commands but has no row on the
    // standard shortcut page.
    TAction* close = action("&Schließen", 11, 0);
    TAction* copy = action("&Kopieren", 20, scCtrl | 'C');
    TAction* next = action("&Weiter", 21, VK_F3);
    // An item without an action is a menu heading or, with the caption "-", a separator. Neither
    // becomes a command.
    auto item = [](TMenuItem* Parent, const char* Caption, TAction* Action = nullptr) {
      auto* i = new TMenuItem(nullptr);
      i->SetCaption(Ansi(Caption));
      if (Action != nullptr) i->SetAction(Action);
      Parent->Add(i);
      return i;
    };
    TMenuItem* file = item(Menu.Items(), "&Datei");
    item(file, "&Drucken...", print);
    item(file, "-");
    item(file, "&Schließen", close);
    TMenuItem* edit = item(Menu.Items(), "&Bearbeiten");
    item(edit, "&Kopieren", copy);
    // The inner call creates the submenu and returns it as parent for the outer one, which gives a
    // command path of three parts: "Bearbeiten/Suchen/Weiter".
    item(item(edit, "&Suchen"), "&Weiter", next);
    // Runs once the whole menu stands. The items were given only actions above, while the designer
    // looks commands up by the tag of the item.
    THldMenuBuilder::TagMenuItems(Menu);
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    Bar.CreateOwnImages()->Add(red);
    // Image index 0 is the red square just added. The copy button below gets no index, which gives
    // the tests a standard button without an image.
    Bar.AddButton(print, 0);
    Bar.AddSeparator();
    Bar.AddButton(copy);
  }

  // The dialog as the form editor opens it, its pages filled.
  std::unique_ptr<THldMenuEditForm> Open(const std::vector<std::string>& UserCommands = {"Kunden.Umziehen"}) {
    // The dialog keeps plain pointers to the fixture's menu, bar and filters, so it must not
    // outlive the test. The standard menu goes in first because setting it fills Commands; the
    // user commands follow and so end up at the end of that list.
    auto form = std::make_unique<THldMenuEditForm>();
    form->SetStandardMenu(&Menu);
    form->SetMenuFilter(&MenuFilter);
    form->SetStandardToolBar(&Bar);
    form->SetToolBarFilter(&ToolFilter);
    form->SetAccelFilter(&AccelFilter);
    for (const std::string& command : UserCommands) form->AddUserCommand(command);
    // Filled by hand because many tests work on a dialog that is not shown.
    form->FillPages();
    return form;
  }

  // Path holds zero-based child indexes from the root down: {1, 1, 0} is Bearbeiten, Suchen,
  // Weiter, and an empty path is the root itself. An index past the end yields null, so a path
  // must not lead on through one.
  static TMenuItemTreeNode* Node(THldMenuEditForm& Form, std::initializer_list<int> Path) {
    TMenuItemTreeNode* node = Form.RootNode();
    for (int index : Path) node = node->Nodes(index);
    return node;
  }

  // Sets a value through the inspector of the page, as the user enters it.
  static void Enter(TInspector& Inspector, const std::string& PropName, const std::string& Value) {
    // EnterValue acts on the selected row, hence the order. PropName is the property's internal
    // name such as "Caption", not the German text the row displays; Value is in Windows-1252.
    Inspector.SelectRow(Inspector.FindRow(PropName));
    Inspector.EnterValue(Value);
  }

  // Declared before the menu and the bar, so the actions are destroyed after the items and buttons
  // that refer to them.
  TActionList Actions{nullptr};
  TMainMenu Menu{nullptr};
  TToolBar Bar{nullptr};
  // A filter nothing was read into counts as standard and writes FF FF.
  TMenuFilter MenuFilter;
  TToolbarFilter ToolFilter;
  TAccelFilter AccelFilter;
};

// The names come in menu order, depth first. Headings, the submenu "Suchen" and the separator are
// left out, so eight menu items give four standard commands.
TEST_F(MenuDesignerTest, CommandsAreMenuPathsThenUserCommands) {
  auto form = Open();
  std::vector<std::string> names;
  for (const TMenuCommand& command : form->Commands()) names.push_back(AnsiToUtf8(command.Name));
  const std::vector<std::string> expected = {"Datei/Drucken...", "Datei/Schließen", "Bearbeiten/Kopieren",
                                             "Bearbeiten/Suchen/Weiter", "Kunden.Umziehen"};
  EXPECT_EQ(names, expected);
  // A null Item is what tells a user command from one that stands for a menu item.
  EXPECT_EQ(form->Commands().back().Item, nullptr);
  EXPECT_EQ(form->UserCommands(), std::vector<std::string>{"Kunden.Umziehen"});
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8("KestrelDB Menü Designer"));
}

TEST_F(MenuDesignerTest, StandardPagesMirrorTheStandardMenuBarAndShortcuts) {
  auto form = Open();
  EXPECT_EQ(AnsiToUtf8(form->RootNode()->Caption()), "Hauptmenü");
  EXPECT_EQ(form->SelectedNode(), form->RootNode());
  ASSERT_EQ(form->RootNode()->NodeCount(), 2);
  EXPECT_EQ(Node(*form, {0, 0})->Command(), "Datei/Drucken...");
  // The separator carries no command, as the next check shows, although it sits between two
  // entries that do.
  EXPECT_TRUE(Node(*form, {0, 1})->IsSeparator());
  EXPECT_EQ(Node(*form, {0, 1})->Command(), "");
  EXPECT_EQ(Node(*form, {1, 1, 0})->Command(), "Bearbeiten/Suchen/Weiter");
  // Tool bar: the list texts and the bar's images on magenta.
  ASSERT_EQ(form->ToolCount(), 3);
  EXPECT_EQ(form->ToolList->item(0)->text(), "Datei/Drucken...");
  EXPECT_EQ(form->ToolList->item(1)->text(), "Separator");
  EXPECT_EQ(form->Tools(0).Image.pixelColor(5, 5), QColor(Qt::red));
  EXPECT_TRUE(form->Tools(2).Image.isNull());
  // Filling the page selects its first entry, so the inspector has something to show at once.
  EXPECT_EQ(form->ToolIndex(), 0);
  // Shortcuts: the standard items whose action has one.
  std::vector<std::string> accels;
  for (int i = 0; i < form->AccelList->count(); ++i) accels.push_back(form->AccelList->item(i)->text().toStdString());
  // In menu order; "Schließen" is missing because its action has no shortcut.
  EXPECT_EQ(accels, (std::vector<std::string>{"Strg+P", "Strg+C", "F3"}));
  // The inspectors show German names, the commands and the key texts as lists.
  EXPECT_EQ(form->MenuInspector->RowCount(), 2);
  EXPECT_EQ(form->MenuInspector->RowName(0), "Beschriftung");
  EXPECT_EQ(form->MenuInspector->RowName(1), "Kommando");
  EXPECT_EQ(form->AccelInspector->RowName(form->AccelInspector->FindRow("AdditionalKeys")), "Zusatztasten");
  EXPECT_EQ(form->AccelInspector->RowValue(form->AccelInspector->FindRow("AdditionalKeys")), "[Strg]");
  const std::vector<std::string> keys = form->PropertyValueList("Key");
  // The groups follow each other without gaps: F1 opens the third at 10 + 26 = 36, Ä the fourth at
  // 36 + 12 = 48, and "Bild ab" is the last of 56. Changing the size of a group moves the indexes
  // checked below.
  EXPECT_EQ(keys.size(), 10u + 26u + 12u + 3u + 5u);
  EXPECT_EQ(keys[36], "F1");
  EXPECT_EQ(keys[48], "\xC4");  // Ä
  EXPECT_EQ(keys.back(), "Bild ab");
  // Unchanged, OK stores the standard marks and nothing else.
  form->StoreFilters();
  // FF FF takes the place of the entry count and marks the standard menu. It differs from 00 00, a
  // filter of its own that holds no entries.
  EXPECT_EQ(Written(MenuFilter), Hex("FF FF"));
  EXPECT_EQ(Written(ToolFilter), Hex("FF FF"));
  EXPECT_EQ(Written(AccelFilter), Hex("FF FF"));
}

// A menu record is a 16-bit count, low byte first, then the entries. Code -1 (FF FF) is a submenu:
// caption and a nested record. Code -2 (FE FF) is an entry with caption and command name. Other
// codes are followed by a caption alone and name a standard item by its tag, as 0A 00 does for 10,
// or a separator with 0.
TEST_F(MenuDesignerTest, FiltersFillThePagesByCodeUserCommandAndSubFilter) {
  // Menu: "" with code 10 (the standard caption), sub "Mehr" holding the
  // user command "Kunden.Umziehen" and a separator.
  Read(MenuFilter, Join({Hex("02 00 0A 00 00 00  FF FF"), Str("Mehr"),
                         Hex("02 00 FE FF"), Str("Um"), Str("Kunden.Umziehen"), Hex("00 00"), Str("-")}));
  // Tools: code 20 without bitmap (the standard bar has none for it), separator, code 10.
  Read(ToolFilter, Hex("03 00  14 00 00 00 00 00  00 00 00 00 00 00  0A 00 00 00 00 00"));
  // Shortcuts: Umschalt+Strg+F5 for code 11, Alt+U for the user command.
  Read(AccelFilter, Join({Hex("02 00  0B 00 74 00 0C 00 00  FE FF 55 00 10"), Str("Kunden.Umziehen")}));
  auto form = Open();
  EXPECT_FALSE(form->MenuIsStandard);
  // The record holds an empty caption for code 10, so the node takes the caption of the standard
  // item.
  EXPECT_EQ(Node(*form, {0})->Caption(), "&Drucken...");
  EXPECT_EQ(Node(*form, {0})->Command(), "Datei/Drucken...");
  EXPECT_EQ(Node(*form, {1, 0})->Command(), "Kunden.Umziehen");
  EXPECT_TRUE(Node(*form, {1, 1})->IsSeparator());
  ASSERT_EQ(form->ToolCount(), 3);
  EXPECT_EQ(form->Tools(0).Command, "Bearbeiten/Kopieren");
  // In a tool record code 0 makes the entry a separator.
  EXPECT_EQ(form->Tools(1).Style, TToolButtonStyle::tbsSeparator);
  // The entry has code 10 and no bitmap bytes, so its image comes from the standard bar's button
  // for the same command. Code 20 gets none because that button has none either.
  EXPECT_EQ(form->Tools(2).Image.pixelColor(5, 5), QColor(Qt::red));
  ASSERT_EQ(form->AccelCount(), 2);
  // A shortcut entry is the code, a 16-bit key code, one byte of shift keys and the command name.
  // Here 74 is F5 and 0C is 04 (Umschalt) + 08 (Strg); the next entry has 55 for U and 10 for Alt.
  EXPECT_EQ(form->AccelList->item(0)->text(), "Umschalt+Strg+F5");
  EXPECT_EQ(AnsiToUtf8(form->Accels(0).Command), "Datei/Schließen");
  EXPECT_EQ(form->AccelList->item(1)->text(), "Alt+U");
  EXPECT_EQ(form->Accels(1).Command, "Kunden.Umziehen");
}

TEST_F(MenuDesignerTest, ValuesAreCheckedWithTheirReasons) {
  // "&Datei" a submenu, "&Extras" an item, "-" a separator.
  Read(MenuFilter, Join({Hex("03 00 FF FF"), Str("&Datei"), Hex("01 00 0A 00"), Str("&Drucken..."),
                         Hex("FE FF"), Str("&Extras"), Hex("00 00 FE FF"), Str("-"), Hex("00 00")}));
  // The arrays behind Path live as long as the table, because the table is initialised in place
  // with braces. A Case built elsewhere and copied would be left with a dangling Path.
  struct Case {
    std::initializer_list<int> Path;
    const char* Property;
    const char* Value;
    const char* Reason;  // null: accepted
  };
  // Which reason applies depends on the kind of node: 0 is the submenu, 1 the plain item, 2 the
  // separator. Captions are compared without "&", so "E&xtras" collides with "&Extras" and
  // "Dat&ei" with "&Datei".
  const Case cases[] = {
      {{0}, "Caption", "", "Haupt- und Untermenüpunkte müssen einen gültigen Bezeichner besitzen"},
      {{0}, "Caption", "E&xtras", "Bezeichner existiert bereits"},
      {{0}, "Command", "Datei/Schließen", "Haupt- und Untermenüs können keine Aktionen auslösen"},
      {{1}, "Caption", "", "Menüpunkte müssen einen gültigen Bezeichner besitzen"},
      {{1}, "Caption", "Dat&ei", "Bezeichner existiert bereits"},
      {{1}, "Command", "Kunden.Umzug", "Unbekannter Befehl"},
      {{2}, "Command", "Datei/Schließen", "Trennlinien im Menü können keine Aktionen auslösen"},
      {{1}, "Command", "Kunden.Umziehen", nullptr},
      {{1}, "Caption", "&Umziehen", nullptr},
  };
  // Each case opens a fresh dialog on the same filter. StoreFilters is not called, so an accepted
  // value does not carry over to the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Property) + " = " + c.Value);
    auto form = Open();
    Boxes.Clear();
    TMenuItemTreeNode* node = Node(*form, c.Path);
    // Property is a char pointer; comparing it with a std::string compares the text instead of the
    // address.
    const std::string before = c.Property == std::string("Caption") ? node->Caption() : node->Command();
    // The menu inspector shows the selected node, so the selection has to come before the value is
    // entered.
    form->SelectNode(node);
    // The box comes up inside Enter, so its answer must already be waiting. Accepted cases queue
    // none and check that no box appeared.
    if (c.Reason != nullptr) Boxes.Answer(IDOK);
    Enter(*form->MenuInspector, c.Property, Ansi(c.Value));
    const std::string after = c.Property == std::string("Caption") ? node->Caption() : node->Command();
    if (c.Reason == nullptr) {
      EXPECT_TRUE(Boxes.Shown().empty());
      EXPECT_EQ(after, Ansi(c.Value));
      EXPECT_FALSE(form->MenuIsStandard);
    } else {
      // The message names the property by its internal name, and the refused value comes back as
      // UTF-8 although it was entered in Windows-1252.
      EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{std::string("Warnung: Unzulässiger Eigenschaftswert <") +
                                                        c.Property + "> = [" + c.Value + "]\r\n" + c.Reason});
      EXPECT_EQ(after, before);
    }
  }
  // A submenu gets both caption checks: empty, and equal to an empty sibling.
  Read(MenuFilter, Join({Hex("02 00 FF FF"), Str("&A"), Hex("01 00 FE FF"), Str("x"), Str(""), Hex("FF FF"), Str(""),
                         Hex("01 00 FE FF"), Str("y"), Str("")}));
  auto form = Open();
  Boxes.Clear();
  // Two answers, because the first refusal does not end the checking: the empty caption raises one
  // box and the match with the second submenu, whose caption is also empty, raises another.
  Boxes.Answer(IDOK);
  Boxes.Answer(IDOK);
  EXPECT_FALSE(form->SetEntryValue(*Node(*form, {0}), "Caption", ""));
  ASSERT_EQ(Boxes.Shown().size(), 2u);
  EXPECT_NE(Boxes.Shown()[1].find("Bezeichner existiert bereits"), std::string::npos);
  EXPECT_EQ(Node(*form, {0})->Caption(), "&A");
}

TEST_F(MenuDesignerTest, ToolAndShortcutValuesAreChecked) {
  auto form = Open();
  form->Pages->setCurrentIndex(1);
  Boxes.Answer(IDOK);
  Enter(*form->ToolInspector, "Command", "Nix");
  EXPECT_EQ(Boxes.Shown(),
            std::vector<std::string>{"Warnung: Unzulässiger Eigenschaftswert <Command> = [Nix]\r\nUnbekannter Befehl"});
  EXPECT_EQ(form->Tools(0).Command, "Datei/Drucken...");
  // A refused value leaves the flag alone; the page would still be stored as the standard mark.
  EXPECT_TRUE(form->ToolBarIsStandard);
  // Turning a button into a separator drops its command and image, and the list text changes with
  // it.
  Enter(*form->ToolInspector, "Style", "tbsSeparator");
  EXPECT_EQ(form->Tools(0).Command, "");
  EXPECT_TRUE(form->Tools(0).Image.isNull());
  EXPECT_EQ(form->ToolList->item(0)->text(), "Separator");
  EXPECT_FALSE(form->ToolBarIsStandard);

  Boxes.Clear();
  Boxes.Answer(IDOK);
  Enter(*form->AccelInspector, "Command", "Nix");
  EXPECT_EQ(Boxes.Shown().size(), 1u);
  Enter(*form->AccelInspector, "Key", "F5");
  Enter(*form->AccelInspector, "AdditionalKeys", "[Umschalt,Alt]");
  // The entry started as Strg+P. Setting the key kept Strg, giving Strg+F5; setting the additional
  // keys then replaced the whole set instead of adding to it.
  EXPECT_EQ(form->AccelList->item(0)->text(), "Umschalt+Alt+F5");
  // A set the property cannot read is told once; the inspector goes on.
  Boxes.Clear();
  Boxes.Answer(IDOK);
  Enter(*form->AccelInspector, "AdditionalKeys", "[Hyper]");
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  // Text that cannot be converted to the property's type ends in a "Fehler" box, unlike the
  // "Warnung" of a value that was read and then refused.
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Fehler");
  Enter(*form->AccelInspector, "AdditionalKeys", "[Strg]");
  EXPECT_EQ(form->AccelList->item(0)->text(), "Strg+F5");
  EXPECT_EQ(form->AccelInspector->RowValue(form->AccelInspector->FindRow("Key")), "F5");
}

TEST_F(MenuDesignerTest, AddingAndRemovingNodesAndEntries) {
  auto form = Open();
  // Nothing is added beside the root.
  form->MenuAppend();
  // The root has no siblings, so both calls do nothing, show no box and leave the standard flag
  // set.
  form->MenuInsert();
  EXPECT_EQ(form->RootNode()->NodeCount(), 2);
  EXPECT_TRUE(form->MenuIsStandard);
  // A child of an item with a command clears the command.
  TMenuItemTreeNode* print = Node(*form, {0, 0});
  form->SelectNode(print);
  form->MenuSubordinate();
  // The new child turns the item into a submenu, and submenus cannot trigger a command.
  EXPECT_EQ(print->Command(), "");
  EXPECT_EQ(form->SelectedNode(), print->Nodes(0));
  EXPECT_EQ(AnsiToUtf8(print->Nodes(0)->Caption()), "Neuer Menüpunkt");
  EXPECT_FALSE(form->MenuIsStandard);
  form->MenuInsert();
  EXPECT_EQ(print->NodeCount(), 2);
  // The new node takes the place of the selected one, which moves down to index 1.
  EXPECT_EQ(form->SelectedNode(), print->Nodes(0));
  // Removing selects the next node, else the one before, else the parent.
  form->MenuRemove();
  // Index 0 again, but another node: the former second child has moved up.
  EXPECT_EQ(form->SelectedNode(), print->Nodes(0));
  form->MenuRemove();
  EXPECT_EQ(form->SelectedNode(), print);
  form->SelectNode(Node(*form, {0, 2}));
  form->MenuRemove();
  // The removed node was the last of three, so there was no next one to select.
  EXPECT_EQ(form->SelectedNode(), Node(*form, {0, 1}));
  // "Standard" reloads the page and sets its flag.
  form->MenuStandard();
  EXPECT_TRUE(form->MenuIsStandard);
  EXPECT_EQ(Node(*form, {0, 0})->Command(), "Datei/Drucken...");

  // Tool bar: append at the end, insert before, remove selects the one before.
  form->ToolAppend();
  EXPECT_EQ(form->ToolCount(), 4);
  EXPECT_EQ(form->ToolList->item(3)->text(), "Neuer Schalter");
  EXPECT_EQ(form->ToolIndex(), 3);
  form->SetToolIndex(0);
  form->ToolRemove();
  // There is no entry before the first, so the selection stays at index 0, now the former second
  // entry.
  EXPECT_EQ(form->ToolIndex(), 0);
  EXPECT_EQ(form->ToolList->item(0)->text(), "Separator");
  form->SetToolIndex(2);
  form->ToolRemove();
  // Three entries were left and the last was removed, so the selection moves from 2 to 1.
  EXPECT_EQ(form->ToolIndex(), 1);
  form->ToolStandard();
  EXPECT_TRUE(form->ToolBarIsStandard);
  EXPECT_EQ(form->ToolCount(), 3);
  // Shortcuts: insert at the top when none is selected.
  form->SetAccelIndex(-1);
  form->AccelInsert();
  EXPECT_EQ(form->AccelList->item(0)->text(), QString::fromUtf8("Neues Tastenkürzel"));
  EXPECT_EQ(form->AccelIndex(), 0);
  EXPECT_FALSE(form->AccelsAreStandard);
}

TEST_F(MenuDesignerTest, StoringWritesTheFilterRecords) {
  auto form = Open();
  // &Datei: &Drucken... (standard), - ; &Umziehen (user command).
  while (form->RootNode()->NodeCount() > 1) delete Node(*form, {1});
  TMenuItemTreeNode* file = Node(*form, {0});
  // Deleting a tree item takes it out of its parent, which is also what ends the loop above. It
  // bypasses MenuRemove and so does not clear the standard flag; MenuAppend below does, and
  // without that FF FF would be stored.
  delete file->Nodes(2);
  form->SelectNode(file);
  form->MenuAppend();
  form->SetEntryValue(*form->SelectedNode(), "Caption", "&Umziehen");
  form->SetEntryValue(*form->SelectedNode(), "Command", "Kunden.Umziehen");
  // Tools: separator, a user command button without image.
  form->SetToolIndex(0);
  form->ToolRemove();
  form->SetToolIndex(1);
  form->ToolRemove();
  form->ToolAppend();
  // The bar went from print, separator, copy to the separator alone, so the appended button has
  // index 1.
  form->SetEntryValue(form->Tools(1), "Command", "Kunden.Umziehen");
  // Shortcuts: Strg+U for the user command, F3 stays.
  form->SetAccelIndex(0);
  form->AccelRemove();
  form->SetEntryValue(form->Accels(0), "Command", "Kunden.Umziehen");
  // Removing Strg+P made Strg+C the first entry. Only its key changes here, so Strg remains and U
  // is stored as 55 00 08.
  form->SetEntryValue(form->Accels(0), "Key", "U");
  form->StoreFilters();
  EXPECT_TRUE(Boxes.Shown().empty());
  // The standard entry keeps its code 0A 00 and has its caption written out. The separator has no
  // command and is stored with code -2 and an empty command name.
  EXPECT_EQ(HexOf(Written(MenuFilter)),
            HexOf(Join({Hex("02 00 FF FF"), Str("&Datei"), Hex("02 00 0A 00"), Str("&Drucken..."), Hex("FE FF"),
                        Str("-"), Str(""), Hex("FE FF"), Str("&Umziehen"), Str("Kunden.Umziehen")})));
  // The tool separator is stored with code 0, unlike a menu separator. The two zero bytes after
  // each code say that no bitmap follows.
  EXPECT_EQ(HexOf(Written(ToolFilter)),
            HexOf(Join({Hex("02 00 00 00 00 00"), Str(""), Hex("FE FF 00 00"), Str("Kunden.Umziehen")})));
  EXPECT_EQ(HexOf(Written(AccelFilter)),
            HexOf(Join({Hex("02 00 FE FF 55 00 08"), Str("Kunden.Umziehen"), Hex("15 00 72 00 00"), Str("")})));
}

TEST_F(MenuDesignerTest, UnknownCommandsAreLeftOutWithAWarning) {
  // A procedure the caller did not list, in all three filters.
  Read(MenuFilter, Join({Hex("01 00 FE FF"), Str("Alt"), Str("Kunden.Weg")}));
  Read(ToolFilter, Join({Hex("01 00 FE FF 00 00"), Str("Kunden.Weg")}));
  Read(AccelFilter, Join({Hex("01 00 FE FF 41 00 08"), Str("Kunden.Weg")}));
  // Without user commands "Kunden.Weg" is unknown, though filling the pages accepts it; the check
  // comes when the filters are stored.
  auto form = Open({});
  for (int i = 0; i < 3; ++i) Boxes.Answer(IDOK);
  form->StoreFilters();
  // One box per page, in the order menu, tool bar, shortcuts. The last names the key alone: the
  // entry is Strg+A, the text says [A].
  EXPECT_EQ(Boxes.Shown(),
            (std::vector<std::string>{
                "Warnung: Unbekannter Befehl [Kunden.Weg] für Menüpunkt [Alt] - Menüpunkt wird nicht erzeugt",
                "Warnung: Unbekannter Befehl [Kunden.Weg] für Schalter - Schalter wird nicht erzeugt",
                "Warnung: Unbekannter Befehl [Kunden.Weg] für Tastenkürzel [A] - Tastenkürzel wird nicht erzeugt"}));
  // Only the kept entries are counted, so the result is 00 00, an empty filter, and not the
  // standard mark.
  EXPECT_EQ(Written(MenuFilter), Hex("00 00"));
  EXPECT_EQ(Written(ToolFilter), Hex("00 00"));
  EXPECT_EQ(Written(AccelFilter), Hex("00 00"));
}

TEST_F(MenuDesignerTest, EntriesWithCodesNoActionHasPassOkUnchanged) {
  // Code 99 has no action; the tool bitmap does not decode.
  TBytes bitmap(58, 0);
  // A bitmap file starts with "BM" and its size, here the 58 bytes of the array. The remaining
  // zeros give no usable image header, so the entry has bytes but no picture.
  bitmap[0] = 'B';
  bitmap[1] = 'M';
  bitmap[2] = 58;
  const TBytes menu = Join({Hex("02 00 63 00"), Str("Alt"), Hex("FF FF"), Str("Sub"), Hex("01 00 63 00"), Str("")});
  const TBytes tools = Join({Hex("02 00 63 00 00 00"), Str(""), Hex("FE FF 63 00"), bitmap, Str("Kunden.Umziehen")});
  const TBytes accels = Join({Hex("01 00 63 00 41 00 08"), Str("")});
  Read(MenuFilter, menu);
  Read(ToolFilter, tools);
  Read(AccelFilter, accels);
  auto form = Open();
  // No item has tag 99, so there is no name to show. The node remembers the code it was read with,
  // and that is what gets stored while its command stays empty.
  EXPECT_EQ(Node(*form, {0})->Command(), "");
  // Decoding failed, but the bytes are kept apart from the image and are written back unchanged.
  EXPECT_TRUE(form->Tools(1).Image.isNull());
  form->StoreFilters();
  EXPECT_EQ(HexOf(Written(MenuFilter)), HexOf(menu));
  EXPECT_EQ(HexOf(Written(ToolFilter)), HexOf(tools));
  EXPECT_EQ(HexOf(Written(AccelFilter)), HexOf(accels));
  // A command chosen by the user replaces the code.
  form->SetEntryValue(*Node(*form, {0}), "Command", "Kunden.Umziehen");
  form->StoreFilters();
  const TBytes changed = Written(MenuFilter);
  // Count and first code suffice: 63 00 has become FE FF because setting a command drops the
  // remembered code. The count is still 2 after storing twice, so storing replaces the old
  // entries.
  EXPECT_EQ(TBytes(changed.begin(), changed.begin() + 4), Hex("02 00 FE FF"));
}

TEST_F(MenuDesignerTest, DuplicateShortcutsKeepTheDialogOpen) {
  auto form = Open();
  form->show();
  // Two new entries without a key both have shortcut 0 and so count as the same one; the brackets
  // in the message stay empty for that reason.
  form->AccelAppend();
  form->AccelAppend();
  Boxes.Answer(IDOK);
  QTest::mouseClick(form->OKBtn, Qt::LeftButton);
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Fehler: Fehler in benutzerdefinierten Tastenkürzeln\r\n"
                                                    "Mehrfache Definition für Tastenkürzel []"});
  EXPECT_FALSE(form->Accepted());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->Pages->currentIndex(), 2);
  // The dialog goes to the shortcut page and selects the later of the two, index 4 after the three
  // standard entries and the first new one.
  EXPECT_EQ(form->AccelIndex(), 4);
  // One entry without a key may stay; only the repetition kept the dialog open.
  form->SetEntryValue(form->Accels(4), "Key", "Z");
  QTest::mouseClick(form->OKBtn, Qt::LeftButton);
  EXPECT_TRUE(form->Accepted());
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MenuDesignerTest, CancelLeavesTheFiltersAsRead) {
  const TBytes menu = Join({Hex("01 00 FE FF"), Str("X"), Str("")});
  Read(MenuFilter, menu);
  auto form = Open();
  form->show();
  form->SelectNode(Node(*form, {0}));
  form->MenuRemove();
  form->ToolAppend();
  // The pages were changed, but filters are written only by StoreFilters, which a caller runs
  // after Accepted.
  QTest::mouseClick(form->CancelBtn, Qt::LeftButton);
  EXPECT_FALSE(form->Accepted());
  EXPECT_EQ(Written(MenuFilter), menu);
  EXPECT_EQ(Written(ToolFilter), Hex("FF FF"));
}

TEST_F(MenuDesignerTest, MenusNestOnlyAsDeepAsAFormFileHolds) {
  auto form = Open();
  form->MenuStandard();
  while (form->RootNode()->NodeCount() > 0) delete Node(*form, {0});
  form->SelectNode(form->RootNode());
  // Each call adds a child and selects it, so the loop goes one level down per turn. With a limit
  // of 31 it ends at level 32: 31 nested submenus and a plain item in the last one.
  for (int level = 1; level <= MaxMenuDepth + 1; ++level) form->MenuSubordinate();
  TMenuItemTreeNode* deepest = form->SelectedNode();
  EXPECT_EQ(deepest->Level(), MaxMenuDepth + 1);
  Boxes.Answer(IDOK);
  // A child here would make the item at level 32 a submenu, the 32nd, so the call is refused with
  // a box and the tree stays as it is.
  form->MenuSubordinate();
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Warnung: Das Menü kann nicht tiefer verschachtelt werden."});
  EXPECT_EQ(deepest->NodeCount(), 0);
  form->StoreFilters();

  QTemporaryDir folder;
  const std::string file = folder.filePath("Tief.frm").toStdString();
  THldMask mask;
  // Copies the filter by way of its bytes, so the mask shares no entries with the fixture's
  // filter.
  mask.MenuFilter->LoadFromStream(*StreamOf(Written(MenuFilter)), 0);
  SaveFormFile(mask, file);
  THldMask again;
  ASSERT_NO_THROW(LoadFormFile(again, file));
  EXPECT_EQ(Written(*again.MenuFilter), Written(MenuFilter));
  // One level more does not open again.
  TMenuFilter* inner = mask.MenuFilter.get();
  // Follows the first entry down while it is a submenu. On leaving, inner is the deepest filter,
  // the one holding the plain item.
  while (!inner->Items.empty()) {
    auto* sub = dynamic_cast<TSubFilterItem*>(inner->Items[0].get());
    if (sub == nullptr) break;
    inner = sub->SubFilter.get();
  }
  auto deeper = std::make_unique<TSubFilterItem>();
  deeper->SubFilter->Items.push_back(std::make_unique<TAdditionalFilterItem>());
  // The plain item gives way to a submenu with one entry, which makes 32 nested submenus. Saving
  // still goes through; the limit takes effect on loading.
  inner->Items[0] = std::move(deeper);
  SaveFormFile(mask, file);
  EXPECT_ANY_THROW(LoadFormFile(again, file));
  // A filter as deep as the reader takes opens and is stored unchanged.
  TBytes nested;
  // A submenu's record follows its caption, so appending a one-entry record nests it in the one
  // before. The line after the loop supplies the innermost filter, with a single plain item.
  for (int i = 0; i < MaxFormNesting; ++i) nested = Join({nested, Hex("01 00 FF FF"), Str("S")});
  nested = Join({nested, Hex("01 00 FE FF"), Str("x"), Str("")});
  Read(MenuFilter, nested);
  auto deep = Open();
  deep->StoreFilters();
  EXPECT_EQ(HexOf(Written(MenuFilter)), HexOf(nested));
}

TEST_F(MenuDesignerTest, ImagesComeFromBitmapFilesOnly) {
  QTemporaryDir folder;
  const std::string good = folder.filePath("gut.bmp").toStdString();
  const std::string bad = folder.filePath("schlecht.bmp").toStdString();
  QImage blue(16, 16, QImage::Format_RGB888);
  blue.fill(Qt::blue);
  ASSERT_TRUE(blue.save(QString::fromStdString(good), "BMP"));
  // Starts like a bitmap file but ends inside the header, so the signature alone is not enough to
  // be accepted.
  WriteWholeFile(bad, Hex("42 4D 00 01 02"));
  auto form = Open();
  TScriptedFileDialogs dialogs;
  dialogs.Answer(bad);
  Boxes.Answer(IDOK);
  EXPECT_FALSE(form->ChooseImage(form->Tools(0)));
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Fehler: Die Datei " + bad + " kann nicht gelesen werden."});
  // The file is decoded before anything is taken, so the entry keeps its previous image.
  EXPECT_EQ(form->Tools(0).Image.pixelColor(5, 5), QColor(Qt::red));
  // The row's dialog button opens the file dialog.
  dialogs.Answer(good);
  TInspector& inspector = *form->ToolInspector;
  // The dialog button belongs to the selected row, so the row is selected before the button is
  // asked for.
  inspector.SelectRow(inspector.FindRow("Image"));
  EXPECT_EQ(inspector.RowName(inspector.SelectedRow()), "Bild");
  ASSERT_NE(inspector.DialogButton(), nullptr);
  ASSERT_TRUE(inspector.DialogButton()->isEnabled());
  inspector.DialogButton()->click();
  // One call from ChooseImage above and one from the button.
  ASSERT_EQ(dialogs.Calls().size(), 2u);
  EXPECT_EQ(dialogs.Calls().back().Request.Filter, u"Bitmaps (*.bmp)|*.bmp");
  EXPECT_EQ(form->Tools(0).Image.pixelColor(5, 5), QColor(Qt::blue));
  // The entry holds the file's own bytes, not a bitmap encoded again from the image; this is what
  // allows the exact comparison after storing.
  EXPECT_EQ(form->Tools(0).Bitmap.Data, ReadWholeFile(good));
  // The bitmap is stored as read.
  form->StoreFilters();
  TToolbarFilter stored;
  Read(stored, Written(ToolFilter));
  EXPECT_EQ(stored.Items[0]->Bitmap.Data, ReadWholeFile(good));
}

TEST_F(MenuDesignerTest, ToolRowsShowRaisedBoxesWithCentredImages) {
  auto form = Open();
  form->resize(620, 440);
  form->show();
  form->Pages->setCurrentIndex(1);
  // Without a selection no highlight colour covers the pixels tested below.
  form->SetToolIndex(-1);
  QListWidget* list = form->ToolList;
  EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 27);
  // Grabs the viewport, not the list with its frame, because visualItemRect gives viewport
  // coordinates.
  const QImage shot = list->viewport()->grab().toImage();
  const QRect row = list->visualItemRect(list->item(0));
  // The 20 x 20 image centred in the 25-pixel box.
  EXPECT_EQ(shot.pixelColor(row.left() + 1 + 12, row.top() + 1 + 12), QColor(Qt::red));
  // The row is 27 pixels high: the 25-pixel box and one pixel on either side. Centring 20 in 25
  // leaves 2 pixels, so the image starts at offset 1 + 2 = 3 and offset 2 still lies in the box's
  // margin.
  EXPECT_NE(shot.pixelColor(row.left() + 2, row.top() + 2), QColor(Qt::red));
  // The separator row draws no box.
  const QRect separator = list->visualItemRect(list->item(1));
  EXPECT_EQ(shot.pixelColor(separator.left() + 13, separator.top() + 13), list->palette().color(QPalette::Base));
}

TEST_F(MenuDesignerTest, PreviewShowsTheTreeAndTheButtons) {
  auto form = Open();
  // A button without command or image, to show that the preview includes it all the same, as the
  // fourth action.
  form->ToolAppend();
  std::unique_ptr<QDialog> preview = form->CreatePreview();
  EXPECT_EQ(preview->windowTitle(), QString::fromUtf8("Vorschau Menü Designer"));
  EXPECT_EQ(preview->height(), 100);
  // Menu and tool bar are found by object name, so those names are part of what the preview must
  // keep. The pointers are valid only while the preview exists.
  auto* bar = preview->findChild<QMenuBar*>("PreviewMenu");
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 2);
  EXPECT_EQ(bar->actions()[0]->text(), "&Datei");
  QMenu* file = bar->actions()[0]->menu();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->actions().size(), 3);
  EXPECT_TRUE(file->actions()[1]->isSeparator());
  EXPECT_TRUE(file->actions()[2]->isEnabled());
  auto* tools = preview->findChild<QToolBar*>("PreviewToolBar");
  ASSERT_NE(tools, nullptr);
  ASSERT_EQ(tools->actions().size(), 4);
  EXPECT_TRUE(tools->actions()[1]->isSeparator());
  EXPECT_FALSE(tools->actions()[0]->icon().isNull());
  EXPECT_TRUE(tools->actions()[3]->icon().isNull());
}

}  // namespace
