/*
 * The dialog edits a data window's menu, tool bar and accelerators on three pages, which either
 * follow the standard or hold entries of their own. SetDataWindow hands over the standard menu,
 * the standard tool bar and the three filters, and the first showEvent fills the pages from them.
 * SetStandardMenu builds the command table, which translates between command names, numeric codes
 * and actions when pages are filled and stored. SetEntryValue checks edits, and an accepted one
 * clears the page's standard flag. The filters stay untouched until StoreFilters rewrites them
 * from the pages; Accept validates and closes but does not store.
 */
#include "app/designers/HldMenuEditFrm.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QToolBar>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include "app/datawindows/CvMenuUtils.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldMenuBuilder.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/HldInspectorHost.h"
#include "app/forms/model/HldFilters.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/TypeInfo.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiNames.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/designer/Inspector.h"

namespace {

// String literals here are UTF-8, while captions, commands and message texts are ANSI strings, so
// a literal with umlauts has to pass through here before it is joined with them.
std::string Ansi(const char* Utf8) { return Utf8ToAnsi(Utf8); }

// The two parameters differ in encoding: the text is ANSI, the caption UTF-8.
void Warn(const std::string& AnsiText, const char* Caption) {
  MessageBox(AnsiToWide(AnsiText), Utf8ToWide(Caption), MB_OK | MB_ICONWARNING);
}

// Ampersands mark the mnemonic letter in captions. Without them "&Datei" and "Datei" compare
// equal, and a command name does not depend on the chosen mnemonic.
std::string WithoutAmpersands(std::string Text) {
  std::erase(Text, '&');
  return Text;
}

// Tool bitmaps are drawn with magenta as the transparent colour.
const QColor TransparentColour(255, 0, 255);

QImage Transparent(const QImage& Image) {
  if (Image.isNull()) return Image;
  // ARGB32 guarantees one 32-bit QRgb per pixel, which the cast of the scan line below relies on,
  // and it adds the alpha channel.
  QImage image = Image.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = TransparentColour.rgb();
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The comparison masks out alpha: an opaque magenta pixel 0xFFFF00FF becomes 0xFF00FF and
    // matches the key. Writing 0 makes the pixel fully transparent.
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
  }
  return image;
}

// The list rows of the tool-bar page: 27 pixels, a raised box with the
// image for a button, the text vertically centred to its right.
constexpr int ToolRowHeight = 27;

// Draws a row from the form's entry with the same number, not from the list item, so list rows and
// tool entries must keep the same order.
class TToolListDelegate : public QStyledItemDelegate {
public:
  TToolListDelegate(THldMenuEditForm& Form, QObject* Parent) : QStyledItemDelegate(Parent), FForm(Form) {}

  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // One row height is added to the width for the square box on the left.
    return QSize(QStyledItemDelegate::sizeHint(Option, Index).width() + ToolRowHeight, ToolRowHeight);
  }

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // TEntryPage::Clear empties the entries while the list keeps its rows until Refresh, so a row
    // may briefly have no entry behind it.
    if (Index.row() < 0 || Index.row() >= FForm.ToolCount()) return;
    const TToolButtonListEntry& entry = FForm.Tools(Index.row());
    const QRect row = Option.rect;
    const bool selected = Option.state & QStyle::State_Selected;
    Painter->fillRect(row, Option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    // In a 27-pixel row the box measures 25 pixels and an image at most 23, which keeps the
    // one-pixel bevel visible around it.
    const int box = row.height() - 2;
    const QRect boxRect(row.left() + 1, row.top() + 1, box, box);
    if (entry.Style == TToolButtonStyle::tbsButton) {
      Painter->fillRect(boxRect, Option.palette.button());
      qDrawShadePanel(Painter, boxRect, Option.palette, false, 1);
      if (!entry.Image.isNull()) {
        const int most = row.height() - 4;
        // The colour key is removed before scaling. Smooth scaling would mix magenta with
        // neighbouring pixels, and the exact comparison would then miss them.
        QImage image = Transparent(entry.Image);
        if (image.width() > most || image.height() > most)
          image = image.scaled(most, most, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Centres the image in the box: 16 pixels in a box of 25 leave an offset of 4.
        const QPoint at(boxRect.left() + (boxRect.width() - image.width()) / 2,
                        boxRect.top() + (boxRect.height() - image.height()) / 2);
        Painter->drawImage(at, image);
      }
    }
    Painter->setPen(Option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // QRect::right() is the last pixel inside the rectangle. With 27-pixel rows the box ends at
    // offset 25, the text starts at 31, and its width of row width minus 33 leaves two pixels free
    // at the right edge.
    const QRect textRect(boxRect.right() + 6, row.top(), row.width() - box - 8, row.height());
    Painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, AnsiToQString(entry.Text()));
  }

private:
  THldMenuEditForm& FForm;
};

// The image of a bitmap file image; a null image when it does not decode.
QImage DecodeBitmap(const THldPictureData& Bitmap) {
  QImage image;
  // No format is passed, so Qt detects it from the data itself; the Format field is not consulted.
  if (!Bitmap.Empty()) image.loadFromData(Bitmap.Data.data(), static_cast<int>(Bitmap.Data.size()));
  return image;
}

// The image of a standard button, drawn on magenta, the transparent colour
// of stored tool bitmaps.
QImage StandardButtonImage(const TToolBar& Bar, const TToolButton& Button) {
  // The button's own glyph takes precedence. The bar's image list is the fallback, and the index
  // is checked against its range first.
  QImage source = Button.Glyph;
  if (source.isNull() && Bar.Images() != nullptr && Button.ImageIndex >= 0 &&
      Button.ImageIndex < Bar.Images()->Count())
    source = Bar.Images()->Images(Button.ImageIndex);
  if (source.isNull()) return {};
  QImage image(source.size(), QImage::Format_RGB32);
  // RGB32 has no usable alpha, so the background colour has to show through where the source is
  // transparent. Transparent() later turns it back into clear pixels.
  image.fill(TransparentColour);
  QPainter painter(&image);
  painter.drawImage(0, 0, source);
  return image;
}

// A bitmap file image of an image; empty for a null image.
THldPictureData EncodeBitmap(const QImage& Image) {
  THldPictureData data;
  if (Image.isNull()) return data;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // RGB888 drops any alpha, so transparent areas must already be magenta here, as
  // StandardButtonImage leaves them.
  Image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
  data.Format = "bmp";
  data.Data.assign(bytes.begin(), bytes.end());
  return data;
}

// Joins a stored key and its flags into one short cut: the key takes the low byte, the modifiers
// are bits above it. Key 0x41 with the Ctrl flag gives 0x41 | scCtrl. Higher bits of Key are
// dropped so that they cannot pass for modifiers.
TShortCut AccelShortCut(uint16_t Key, uint8_t Flags) {
  const TShiftState shift = AccelFlagsToShiftState(Flags);
  auto shortCut = static_cast<TShortCut>(Key & 0xFF);
  if (shift.Contains(TShiftStateItem::ssShift)) shortCut |= scShift;
  if (shift.Contains(TShiftStateItem::ssCtrl)) shortCut |= scCtrl;
  if (shift.Contains(TShiftStateItem::ssAlt)) shortCut |= scAlt;
  return shortCut;
}

// The reverse of AccelShortCut for the modifiers; the key byte is ignored here, and StoreAccels
// saves it separately.
uint8_t ShortCutAccelFlags(TShortCut ShortCut) {
  TShiftState shift;
  if (ShortCut & scShift) shift.Include(TShiftStateItem::ssShift);
  if (ShortCut & scCtrl) shift.Include(TShiftStateItem::ssCtrl);
  if (ShortCut & scAlt) shift.Include(TShiftStateItem::ssAlt);
  return ShiftStateToAccelFlags(shift);
}

}  // namespace

// --- The dialog ---

THldMenuEditForm::THldMenuEditForm(QWidget* Parent) : QDialog(Parent) {
  RegisterTypeInfo();
  setObjectName("HldMenuEditForm");
  setWindowTitle(QString::fromUtf8("KestrelDB Menü Designer"));
  // A single component serves the whole tree: NodeSelected puts this same object into the
  // inspector whichever node is current. It exists before BuildLayout connects the tree's signals.
  FNodeComponent = std::make_unique<TTreeNodeAsComponent>(nullptr, this);
  // Has to run before the root is added, because it creates MenuTree.
  BuildLayout();
  FRoot = new TMenuItemTreeNode(this);
  FRoot->SetCaption(Ansi("Hauptmenü"));
  MenuTree->addTopLevelItem(FRoot);
}

// Members are destroyed before the base class deletes the child widgets, so the inspectors outlive
// the entries and the node component and must let go of them first.
THldMenuEditForm::~THldMenuEditForm() {
  // The inspectors show entries that go with the dialog.
  for (TInspector* inspector : {MenuInspector, ToolInspector, AccelInspector}) inspector->ClearInstances();
}

// Rebuilds the command table from the menu; a null menu leaves it empty. User commands have to be
// added afterwards, since their table entries are cleared here too. The table holds plain pointers
// to the items, so the menu must outlive its use by the dialog.
void THldMenuEditForm::SetStandardMenu(TMainMenu* Menu) {
  FStandardMenu = Menu;
  FCommands.clear();
  if (Menu == nullptr) return;
  TcvMenuIterator walk;
  walk.Root = Menu->Items();
  walk.Iterate(
      nullptr,
      [this](void*, TMenuItem* Item, void*, void*) -> void* {
        // An item becomes a command if it has a nonzero tag and an action. The parent test
        // excludes the root, for which CommandName would return an empty name.
        if (Item->Tag() != 0 && Item->Parent() != nullptr && Item->Action() != nullptr)
          AddCommand(CommandName(*Item), Item);
        return nullptr;
      },
      nullptr);
}

// Without a filter the page counts as standard. Edits can still be made then, but StoreFilters has
// nothing to write them to. The two setters below follow the same rule.
void THldMenuEditForm::SetMenuFilter(TMenuFilter* Filter) {
  FMenuFilter = Filter;
  MenuIsStandard = Filter == nullptr || Filter->UseStandard;
}

void THldMenuEditForm::SetToolBarFilter(TToolbarFilter* Filter) {
  FToolBarFilter = Filter;
  ToolBarIsStandard = Filter == nullptr || Filter->UseStandard;
}

void THldMenuEditForm::SetAccelFilter(TAccelFilter* Filter) {
  FAccelFilter = Filter;
  AccelsAreStandard = Filter == nullptr || Filter->UseStandard;
}

// The command goes into both lists: into the table with a null item, so that it is found by name,
// and into FUserCommands, so that StoredCode saves it by name instead of by number.
void THldMenuEditForm::AddUserCommand(const std::string& Name) {
  AddCommand(Name, nullptr);
  FUserCommands.push_back(Name);
}

void THldMenuEditForm::AddCommand(const std::string& Name, TMenuItem* Item) { FCommands.push_back({Name, Item}); }

// Builds the path of captions from the top level down to the item, for example "Datei/Öffnen" for
// "&Öffnen" below "&Datei".
std::string THldMenuEditForm::CommandName(const TMenuItem& Item) {
  std::string name;
  // The walk goes upward and puts each caption in front. It stops at the item without a parent, so
  // the root contributes nothing.
  for (const TMenuItem* item = &Item; item != nullptr && item->Parent() != nullptr; item = item->Parent())
    name = name.empty() ? WithoutAmpersands(item->Caption()) : WithoutAmpersands(item->Caption()) + "/" + name;
  return name;
}

// Returns the first match or null. The pointer leads into the FCommands vector and may dangle once
// another command is added.
const TMenuCommand* THldMenuEditForm::FindCommand(const std::string& Name) const {
  for (const TMenuCommand& command : FCommands)
    if (command.Name == Name) return &command;
  return nullptr;
}

bool THldMenuEditForm::IsUserCommand(const std::string& Name) const {
  return std::find(FUserCommands.begin(), FUserCommands.end(), Name) != FUserCommands.end();
}

// Finds the name for a numeric code. An empty result means that no item has this tag; callers then
// keep the number in FilterCode so that it is not lost.
std::string THldMenuEditForm::CommandForCode(int32_t Code) const {
  for (const TMenuCommand& command : FCommands)
    if (command.Item != nullptr && command.Item->Tag() == Code) return command.Name;
  return {};
}

// Names the command behind a standard menu item or button. User actions carry their name
// themselves; others are matched by the action object, so items sharing one action all get the
// name of the first in the table.
std::string THldMenuEditForm::CommandFor(int32_t Tag, TAction* Action) const {
  if (Tag == 0 || Action == nullptr) return {};
  if (auto* user = dynamic_cast<TcvUserAction*>(Action); user != nullptr && Tag == MenuTagUserAction)
    return user->Command();
  for (const TMenuCommand& command : FCommands)
    if (command.Item != nullptr && command.Item->Action() == Action) return command.Name;
  return {};
}

// Finds the code to save for a command name and returns false, leaving Code unchanged, when the
// name is unknown. A FilterCode counts if the name is empty: an entry read with code 812 that no
// standard item carries has an empty name and is written back as 812.
bool THldMenuEditForm::StoredCode(const std::string& Command, int16_t FilterCode, int16_t& Code) const {
  const TMenuCommand* command = FindCommand(Command);
  if (Command.empty() && FilterCode > 0)
    Code = FilterCode;  // read with a command id that no standard item shows: kept
  else if (Command.empty() || IsUserCommand(Command))
    Code = FilterCodeUserCommand;
  else if (command != nullptr && command->Item != nullptr)
    Code = static_cast<int16_t>(command->Item->Tag());
  else
    return false;
  return true;
}

// The filters remain owned by the form model, and StoreFilters writes straight into them, so the
// model has to live until then.
void THldMenuEditForm::SetDataWindow(THldDataWindow& Window) {
  THldMask& form = Window.FormModel();
  SetStandardMenu(Window.UserModeMenuStandard());
  SetMenuFilter(form.MenuFilter.get());
  SetStandardToolBar(Window.UserModeToolBarStandard());
  SetToolBarFilter(form.ToolbarFilter.get());
  SetAccelFilter(form.AccelFilter.get());
}

// Filling happens once; showing the dialog again keeps the edits already made.
void THldMenuEditForm::showEvent(QShowEvent* Event) {
  if (!FFilled) FillPages();
  QDialog::showEvent(Event);
}

// The command table has to be complete by now, because all three fills translate codes or actions
// into names through it.
void THldMenuEditForm::FillPages() {
  FFilled = true;
  FillMenu();
  FillTools();
  FillAccels();
}

// --- Filling ---

void THldMenuEditForm::FillMenu() {
  while (FRoot->childCount() > 0) delete FRoot->child(0);
  // The flag decides the source. Without a standard menu or a filter to read from, the bare root
  // remains.
  if (MenuIsStandard) {
    if (FStandardMenu != nullptr) FillMenuFromStandard(*FStandardMenu->Items(), *FRoot);
  } else if (FMenuFilter != nullptr) {
    FillMenuFromFilter(*FMenuFilter, *FRoot);
  }
  FRoot->setExpanded(true);
  SelectNode(FRoot);
}

// Copies the menu recursively. An item with children gives just its caption, because submenus run
// no command; the others also get their command name.
void THldMenuEditForm::FillMenuFromStandard(const TMenuItem& Item, TMenuItemTreeNode& Parent) {
  for (int32_t i = 0; i < Item.Count(); ++i) {
    const TMenuItem& child = *Item.Items(i);
    TMenuItemTreeNode* node = AddNode(Parent, Parent.NodeCount());
    node->SetCaption(child.Caption());
    if (child.Count() > 0)
      FillMenuFromStandard(child, *node);
    else
      node->SetCommand(CommandFor(child.Tag(), child.Action()));
  }
}

// Rebuilds the tree from stored items, as StoreMenu wrote them. The dynamic type tells submenu,
// user command and plain code apart.
void THldMenuEditForm::FillMenuFromFilter(const TMenuFilter& Filter, TMenuItemTreeNode& Parent) {
  for (const auto& item : Filter.Items) {
    TMenuItemTreeNode* node = AddNode(Parent, Parent.NodeCount());
    std::string caption = item->Caption;
    // An item stored without a caption takes that of the standard item with the same code. The
    // node then holds it as its own, so StoreMenu writes it out explicitly.
    if (caption.empty() && item->Code > 0 && FStandardMenu != nullptr)
      if (TMenuItem* standard = TcvMenuUtils::FindMenuItem(FStandardMenu, item->Code)) caption = standard->Caption();
    node->SetCaption(caption);
    if (auto* sub = dynamic_cast<const TSubFilterItem*>(item.get())) {
      FillMenuFromFilter(*sub->SubFilter, *node);
    } else if (auto* user = dynamic_cast<const TAdditionalFilterItem*>(item.get())) {
      node->SetCommand(user->Command);
    } else if (item->Code > 0) {
      node->SetCommand(CommandForCode(item->Code));
      // The name set above is empty when no standard item has this code. Keeping the number lets
      // StoredCode write the item back unchanged.
      node->FilterCode = item->Code;
    }
  }
}

void THldMenuEditForm::FillTools() {
  FToolPage.Clear();
  auto& tools = FToolPage.Entries;
  if (ToolBarIsStandard) {
    if (FStandardToolBar != nullptr)
      for (int32_t i = 0; i < FStandardToolBar->ButtonCount(); ++i) {
        const TToolButton& button = FStandardToolBar->Buttons(i);
        auto entry = std::make_unique<TToolButtonListEntry>(this);
        // A separator gets no command and no image.
        if (button.Separator) {
          entry->Style = TToolButtonStyle::tbsSeparator;
        } else {
          entry->Command = CommandFor(button.Tag, button.Action);
          entry->Image = StandardButtonImage(*FStandardToolBar, button);
        }
        tools.push_back(std::move(entry));
      }
  } else if (FToolBarFilter != nullptr) {
    for (const auto& def : FToolBarFilter->Items) {
      auto entry = std::make_unique<TToolButtonListEntry>(this);
      if (def->Code == FilterCodeSeparator) {
        entry->Style = TToolButtonStyle::tbsSeparator;
      } else {
        // User commands are stored by name, others by number; for the latter the number is also
        // kept in case the lookup yields no name.
        if (def->Code == FilterCodeUserCommand) {
          entry->Command = def->Command;
        } else {
          entry->Command = CommandForCode(def->Code);
          entry->FilterCode = def->Code;
        }
        // An undecodable bitmap shows nothing and is written back as read.
        entry->Bitmap = def->Bitmap;
        entry->Image = DecodeBitmap(def->Bitmap);
        // A button stored without a bitmap borrows the image of the standard button with the same
        // code. Bitmap stays empty, so StoreTools encodes the borrowed image and the button has a
        // bitmap of its own after saving.
        if (def->Bitmap.Empty() && FStandardToolBar != nullptr)
          for (int32_t i = 0; i < FStandardToolBar->ButtonCount(); ++i)
            if (const TToolButton& button = FStandardToolBar->Buttons(i); !button.Separator && button.Tag == def->Code) {
              entry->Image = StandardButtonImage(*FStandardToolBar, button);
              break;
            }
      }
      tools.push_back(std::move(entry));
    }
  }
  FToolPage.Refresh();
  // An index of -1 leaves nothing selected and the inspector empty.
  FToolPage.Select(tools.empty() ? -1 : 0);
}

void THldMenuEditForm::FillAccels() {
  FAccelPage.Clear();
  auto& accels = FAccelPage.Entries;
  if (AccelsAreStandard) {
    // The standard accelerators come from the actions in the command table. User commands have no
    // item and are passed over.
    for (const TMenuCommand& command : FCommands)
      if (command.Item != nullptr && command.Item->Action() != nullptr && command.Item->Action()->ShortCut() != 0) {
        auto entry = std::make_unique<TAccelListEntry>(this);
        entry->Command = command.Name;
        entry->ShortCut = command.Item->Action()->ShortCut();
        accels.push_back(std::move(entry));
      }
  } else if (FAccelFilter != nullptr) {
    for (const auto& def : FAccelFilter->Items) {
      auto entry = std::make_unique<TAccelListEntry>(this);
      // A code that is neither the user code nor positive leaves the entry without a command, but
      // its key is still shown.
      if (def->Code == FilterCodeUserCommand) {
        entry->Command = def->Command;
      } else if (def->Code > 0) {
        entry->Command = CommandForCode(def->Code);
        entry->FilterCode = def->Code;
      }
      entry->ShortCut = AccelShortCut(def->Key, def->ShiftFlags);
      accels.push_back(std::move(entry));
    }
  }
  FAccelPage.Refresh();
  FAccelPage.Select(accels.empty() ? -1 : 0);
}

// --- The menu page ---

TMenuItemTreeNode* THldMenuEditForm::SelectedNode() const {
  // The cast holds because the root and the nodes from AddNode, the items put into this tree, are
  // all TMenuItemTreeNode. The result is null when there is no current item.
  return static_cast<TMenuItemTreeNode*>(MenuTree->currentItem());
}

// NodeSelected is called explicitly because Qt sends no currentItemChanged when the node is
// already current, as can happen after a deletion.
void THldMenuEditForm::SelectNode(TMenuItemTreeNode* Node) {
  MenuTree->setCurrentItem(Node);
  NodeSelected();
}

// The instance is the same for all nodes, so it is removed and added again to make the inspector
// take up the new current node.
void THldMenuEditForm::NodeSelected() {
  MenuInspector->ClearInstances();
  if (SelectedNode() != nullptr) MenuInspector->AddInstance(FNodeComponent.get());
}

// The parent takes ownership of the node. Index may run from 0 to the parent's number of children;
// that last value appends.
TMenuItemTreeNode* THldMenuEditForm::AddNode(TMenuItemTreeNode& Parent, int32_t Index) {
  auto* node = new TMenuItemTreeNode(this);
  Parent.insertChild(Index, node);
  return node;
}

void THldMenuEditForm::AddNewNode(TMenuItemTreeNode& Parent, int32_t Index) {
  TMenuItemTreeNode* node = AddNode(Parent, Index);
  // A submenu runs no command.
  Parent.SetCommand({});
  Parent.setExpanded(true);
  // With the flag cleared, StoreFilters writes out the tree instead of just noting that the
  // standard applies.
  MenuIsStandard = false;
  SelectNode(node);
  MenuTree->setFocus();
}

// Adds at the end of the selected node's level, not directly behind it. The root is excluded
// because it has no siblings.
void THldMenuEditForm::MenuAppend() {
  TMenuItemTreeNode* node = SelectedNode();
  if (node == nullptr || node == FRoot) return;
  AddNewNode(*node->ParentNode(), node->ParentNode()->NodeCount());
}

// The new node takes the index of the selected one, which moves down by one.
void THldMenuEditForm::MenuInsert() {
  TMenuItemTreeNode* node = SelectedNode();
  if (node == nullptr || node == FRoot) return;
  AddNewNode(*node->ParentNode(), node->ParentNode()->indexOfChild(node));
}

// Unlike the other operations this one accepts the root, which is how an empty menu gets its first
// entry.
void THldMenuEditForm::MenuSubordinate() {
  TMenuItemTreeNode* node = SelectedNode();
  if (node == nullptr) return;
  // A node at level MaxMenuDepth may still receive children; a deeper one may not.
  if (node->Level() > MaxMenuDepth) {
    Warn(Ansi("Das Menü kann nicht tiefer verschachtelt werden."), "Warnung");
    return;
  }
  AddNewNode(*node, node->NodeCount());
}

void THldMenuEditForm::MenuRemove() {
  TMenuItemTreeNode* node = SelectedNode();
  if (node == nullptr || node == FRoot) return;
  // The node the tree proposes next: the following sibling, else the one
  // before, else the parent.
  TMenuItemTreeNode* parent = node->ParentNode();
  // The successor is determined while the node still exists. Of A, B and C, removing B selects C,
  // removing C selects B, and removing a sole child selects its parent.
  const int32_t index = parent->indexOfChild(node);
  TMenuItemTreeNode* next = index + 1 < parent->NodeCount() ? parent->Nodes(index + 1)
                            : index > 0                     ? parent->Nodes(index - 1)
                                                            : parent;
  // The inspector lets go before the node is deleted, since it would otherwise still be showing
  // it.
  MenuInspector->ClearInstances();
  delete node;
  MenuIsStandard = false;
  SelectNode(next);
}

// Discards the page's edits. The flag is set first because FillMenu chooses its source by it.
void THldMenuEditForm::MenuStandard() {
  MenuIsStandard = true;
  FillMenu();
}

// --- The list pages ---

template <typename T>
void THldMenuEditForm::TEntryPage<T>::Clear() {
  // The page owns the entries, so the inspector must release them before they are destroyed. The
  // list keeps its rows until Refresh.
  Inspector->ClearInstances();
  Entries.clear();
}

template <typename T>
void THldMenuEditForm::TEntryPage<T>::Refresh() {
  // With signals blocked, clearing and refilling the list does not run Selected for intermediate
  // rows. The inspector is therefore not updated here; callers follow up with Select or refresh it
  // themselves.
  const QSignalBlocker block(List);
  const int32_t current = List->currentRow();
  List->clear();
  for (const auto& entry : Entries) List->addItem(AnsiToQString(entry->Text()));
  // Restores the selection as far as possible: row 4 becomes row 2 when three entries remain, and
  // -1 when there are none.
  List->setCurrentRow(std::min(current, Count() - 1));
}

template <typename T>
void THldMenuEditForm::TEntryPage<T>::Select(int32_t Index) {
  // If the row is already current, as it may be after the blocked Refresh, no signal arrives, so
  // Selected is called directly.
  List->setCurrentRow(Index);
  Selected();
}

template <typename T>
void THldMenuEditForm::TEntryPage<T>::Selected() {
  Inspector->ClearInstances();
  // The row is -1 without a selection; in that case the inspector stays empty.
  const int32_t index = List->currentRow();
  if (index >= 0 && index < Count()) Inspector->AddInstance(Entries[static_cast<size_t>(index)].get());
}

template <typename T>
void THldMenuEditForm::TEntryPage<T>::Insert(std::unique_ptr<T> Entry, int32_t Index) {
  // Index must lie between 0 and Count(), where Count() appends. The page owns the entry from here
  // on.
  Entries.insert(Entries.begin() + Index, std::move(Entry));
  *Standard = false;
  Refresh();
  // The placeholder goes into the list row and not into the entry; the next Refresh replaces it
  // with the entry's own text.
  List->item(Index)->setText(QString::fromUtf8(NewText));
  Select(Index);
}

template <typename T>
void THldMenuEditForm::TEntryPage<T>::Remove() {
  const int32_t index = List->currentRow();
  if (index < 0 || index >= Count()) return;
  Inspector->ClearInstances();
  Entries.erase(Entries.begin() + index);
  *Standard = false;
  Refresh();
  // Selection moves to the entry before the removed one: removing row 2 selects row 1, while
  // removing row 0 selects the new row 0.
  Select(Entries.empty() ? -1 : std::max(index - 1, 0));
}

int32_t THldMenuEditForm::ToolIndex() const { return ToolList->currentRow(); }

void THldMenuEditForm::ToolAppend() { FToolPage.Insert(std::make_unique<TToolButtonListEntry>(this), ToolCount()); }

// Without a selection the current row is -1, and the entry goes to the front.
void THldMenuEditForm::ToolInsert() {
  FToolPage.Insert(std::make_unique<TToolButtonListEntry>(this), std::max(ToolIndex(), 0));
}

void THldMenuEditForm::ToolRemove() { FToolPage.Remove(); }

void THldMenuEditForm::ToolStandard() {
  ToolBarIsStandard = true;
  FillTools();
}

int32_t THldMenuEditForm::AccelIndex() const { return AccelList->currentRow(); }

void THldMenuEditForm::AccelAppend() { FAccelPage.Insert(std::make_unique<TAccelListEntry>(this), AccelCount()); }

void THldMenuEditForm::AccelInsert() {
  FAccelPage.Insert(std::make_unique<TAccelListEntry>(this), std::max(AccelIndex(), 0));
}

void THldMenuEditForm::AccelRemove() { FAccelPage.Remove(); }

void THldMenuEditForm::AccelStandard() {
  AccelsAreStandard = true;
  FillAccels();
}

// --- Setting values with their checks ---

bool THldMenuEditForm::Refuse(const std::string& PropName, const std::string& Value, const char* Reason) const {
  // The result is the constant false, so that checks can report a reason and fail in one return
  // statement. PropName and Value are expected in ANSI; the reason is a UTF-8 literal.
  Warn(Ansi("Unzulässiger Eigenschaftswert <") + PropName + "> = [" + Value + "]\r\n" + Ansi(Reason), "Warnung");
  return false;
}

// Checks a value without changing the node. Properties other than Caption and Command pass
// unchecked.
bool THldMenuEditForm::CheckNodeValue(TMenuItemTreeNode& Node, const std::string& PropName,
                                      const std::string& Value) {
  const bool subMenu = Node.NodeCount() > 0;
  if (PropName == "Caption") {
    if (Node.IsSeparator() && Value == "-") return true;
    bool ok = true;
    if (Value.empty())
      ok = Refuse(PropName, Value,
                  subMenu ? "Haupt- und Untermenüpunkte müssen einen gültigen Bezeichner besitzen"
                          : "Menüpunkte müssen einen gültigen Bezeichner besitzen");
    // Captions must be unique among siblings, compared without ampersands, so "&Datei" clashes
    // with "Datei". "-" is exempt because a menu may hold several separators.
    if ((subMenu || ok) && Value != "-" && Node.ParentNode() != nullptr) {
      TMenuItemTreeNode& parent = *Node.ParentNode();
      for (int32_t i = 0; i < parent.NodeCount(); ++i)
        if (parent.Nodes(i) != &Node && WithoutAmpersands(parent.Nodes(i)->Caption()) == WithoutAmpersands(Value)) {
          ok = Refuse(PropName, Value, "Bezeichner existiert bereits");
          break;
        }
    }
    return ok;
  }
  // An empty command is allowed and means that the item runs none.
  if (PropName == "Command" && !Value.empty()) {
    if (subMenu) return Refuse(PropName, Value, "Haupt- und Untermenüs können keine Aktionen auslösen");
    if (Node.IsSeparator()) return Refuse(PropName, Value, "Trennlinien im Menü können keine Aktionen auslösen");
    if (!IsKnownCommand(Value)) return Refuse(PropName, Value, "Unbekannter Befehl");
  }
  return true;
}

// The common entry point for edits to nodes, buttons and accelerators, told apart by dynamic type.
// It returns false if the value is refused or the property is not handled; the page then keeps its
// standard flag.
bool THldMenuEditForm::SetEntryValue(TObject& Entry, const std::string& PropName, const std::string& Value) {
  if (auto* component = dynamic_cast<TTreeNodeAsComponent*>(&Entry)) {
    if (component->Node() == nullptr) return false;
    return SetEntryValue(*component->Node(), PropName, Value);
  }
  if (auto* node = dynamic_cast<TMenuItemTreeNode*>(&Entry)) {
    if (node == FRoot || !CheckNodeValue(*node, PropName, Value)) return false;
    if (PropName == "Caption") {
      node->SetCaption(Value);
      // The caption "-" makes the node a separator, which may not keep a command.
      if (Value == "-") node->SetCommand({});
    } else if (PropName == "Command") {
      node->SetCommand(Value);
    }
    MenuIsStandard = false;
    return true;
  }
  if (auto* tool = dynamic_cast<TToolButtonListEntry*>(&Entry)) {
    if (PropName == "Command") {
      if (!IsKnownCommand(Value)) return Refuse(PropName, Value, "Unbekannter Befehl");
      // The kept number belongs to the command read from the filter. If it survived a change to an
      // empty command, StoredCode would save the old code again.
      if (tool->Command != Value) tool->FilterCode = 0;
      tool->Command = Value;
    } else if (PropName == "Style") {
      const TToolButtonStyle style =
          Value == "tbsSeparator" ? TToolButtonStyle::tbsSeparator : TToolButtonStyle::tbsButton;
      if (Value != "tbsSeparator" && Value != "tbsButton") return Refuse(PropName, Value, "Unbekannter Stil");
      tool->Style = style;
      // A separator has no command or image, so switching to it discards both, including the kept
      // code and the original bitmap bytes.
      if (style == TToolButtonStyle::tbsSeparator) {
        tool->Command.clear();
        tool->Bitmap.Clear();
        tool->Image = QImage();
        tool->FilterCode = 0;
      }
    } else {
      return false;
    }
    ToolBarIsStandard = false;
    FToolPage.Refresh();
    // Changing one property can change others, as the style does, so the inspector reads all
    // values again.
    ToolInspector->Refresh();
    return true;
  }
  if (auto* accel = dynamic_cast<TAccelListEntry*>(&Entry)) {
    if (PropName == "Command") {
      if (!IsKnownCommand(Value)) return Refuse(PropName, Value, "Unbekannter Befehl");
      if (accel->Command != Value) accel->FilterCode = 0;
      accel->Command = Value;
    } else if (PropName == "Key") {
      // A text counts as a key if it yields a nonzero value without modifier bits; combinations
      // are refused, since modifiers are set through AdditionalKeys. An empty text clears the key.
      const TShortCut key = TextToShortCut(Value);
      if (!Value.empty() && (key == 0 || (key & 0xFF00) != 0)) return Refuse(PropName, Value, "Unbekannte Taste");
      // Replaces the low byte and keeps the modifiers: 0x4041 with key 0x42 becomes 0x4042.
      accel->ShortCut = static_cast<TShortCut>((accel->ShortCut & 0xFF00) | key);
    } else if (PropName == "AdditionalKeys") {
      // The property info supplies the names of the set elements, so the entry must publish the
      // property under this name.
      const TPropertyInfo* info = FindPublishedProperty(*accel, PropName);
      accel->SetAdditionalKeys(SetFromPropertyText(info->Names, Value));
    } else {
      return false;
    }
    AccelsAreStandard = false;
    // While the entry has no text, the list is left alone so that the placeholder from Insert
    // stays visible.
    if (!accel->Text().empty()) FAccelPage.Refresh();
    AccelInspector->Refresh();
    return true;
  }
  return false;
}

// Returns true if a bitmap was taken over. Cancelling the file dialog returns false without a
// message.
bool THldMenuEditForm::ChooseImage(TToolButtonListEntry& Entry) {
  TFileDialogRequest request;
  request.Filter = u"Bitmaps (*.bmp)|*.bmp";
  std::string fileName;
  if (!ExecuteOpenDialog(request, fileName)) return false;
  std::vector<uint8_t> bytes;
  // A file that cannot be opened leaves the bytes empty and falls into the error message below.
  if (QFile file(NameToQString(fileName)); file.open(QIODevice::ReadOnly)) {
    const QByteArray read = file.readAll();
    bytes.assign(read.begin(), read.end());
  }
  // The order matters: the size is tested before the first two bytes are read, and LoadBitmap is
  // reached just for data that starts with the bitmap signature "BM".
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M' || !Entry.LoadBitmap(std::move(bytes))) {
    MessageBox(Utf8ToWide("Die Datei ") + AnsiToWide(fileName) + Utf8ToWide(" kann nicht gelesen werden."), u"Fehler",
               MB_OK | MB_ICONERROR);
    return false;
  }
  // Separators carry no image, so giving one an image makes it a button.
  if (Entry.Style == TToolButtonStyle::tbsSeparator) Entry.Style = TToolButtonStyle::tbsButton;
  ToolBarIsStandard = false;
  FToolPage.Refresh();
  ToolInspector->Refresh();
  return true;
}

// --- Closing and storing ---

bool THldMenuEditForm::CheckAccels() {
  // Compares all pairs by the complete short cut, key and modifiers together, whatever their
  // commands. The value 0 is no exception, so two entries without a key also clash.
  for (int32_t later = 1; later < AccelCount(); ++later)
    for (int32_t earlier = 0; earlier < later; ++earlier)
      if (Accels(earlier).ShortCut == Accels(later).ShortCut) {
        // The later entry of the pair is brought into view, so the user lands on the duplicate.
        SetAccelIndex(later);
        // Index 2 is the accelerator page, the third one added in BuildLayout; it has to change if
        // the pages are reordered.
        Pages->setCurrentIndex(2);
        MessageBox(Utf8ToWide("Fehler in benutzerdefinierten Tastenkürzeln\r\nMehrfache Definition für Tastenkürzel [") +
                       AnsiToWide(Accels(later).Text()) + u"]",
                   u"Fehler", MB_OK | MB_ICONERROR);
        return false;
      }
  return true;
}

void THldMenuEditForm::Accept() {
  // A value still being typed in an inspector has to reach its entry first, or neither the check
  // below nor a later StoreFilters would see it.
  for (TInspector* inspector : {MenuInspector, ToolInspector, AccelInspector}) inspector->StorePendingEdit();
  // On a clash the dialog stays open with FAccepted unchanged.
  if (!CheckAccels()) return;
  FAccepted = true;
  accept();
}

// Replaces the filters' contents with those of the pages. A null filter is skipped, and a page in
// standard mode writes just its flag after the clearing.
void THldMenuEditForm::StoreFilters() {
  if (FMenuFilter != nullptr) {
    FMenuFilter->Clear();
    FMenuFilter->UseStandard = MenuIsStandard;
    if (!MenuIsStandard) StoreMenu(*FRoot, *FMenuFilter);
  }
  StoreTools();
  StoreAccels();
}

// Writes one level of the tree and calls itself for submenus. A node whose command cannot be
// resolved is reported and left out, while its siblings are still stored.
void THldMenuEditForm::StoreMenu(const TMenuItemTreeNode& Parent, TMenuFilter& Filter) const {
  for (int32_t i = 0; i < Parent.NodeCount(); ++i) {
    const TMenuItemTreeNode& node = *Parent.Nodes(i);
    std::unique_ptr<TFilterItem> item;
    int16_t code = 0;
    // Having children decides: such a node is stored as a submenu without looking at its command.
    if (node.NodeCount() > 0) {
      auto sub = std::make_unique<TSubFilterItem>();
      StoreMenu(node, *sub->SubFilter);
      item = std::move(sub);
    } else if (!StoredCode(node.Command(), node.FilterCode, code)) {
      Warn(Ansi("Unbekannter Befehl [") + node.Command() + Ansi("] für Menüpunkt [") + node.Caption() +
               "] - " + Ansi("Menüpunkt wird nicht erzeugt"),
           "Warnung");
      // An empty command without a kept code also takes this branch. A separator is thus stored as
      // an item with the caption "-" and an empty command.
      continue;
    } else if (code == FilterCodeUserCommand) {
      auto user = std::make_unique<TAdditionalFilterItem>();
      user->Command = node.Command();
      item = std::move(user);
    } else {
      item = std::make_unique<TFilterItem>();
      item->Code = code;
    }
    item->Caption = node.Caption();
    Filter.Items.push_back(std::move(item));
  }
}

void THldMenuEditForm::StoreTools() const {
  if (FToolBarFilter == nullptr) return;
  FToolBarFilter->Clear();
  FToolBarFilter->UseStandard = ToolBarIsStandard;
  if (ToolBarIsStandard) return;
  for (const auto& entry : FToolPage.Entries) {
    auto def = std::make_unique<TToolDef>();
    if (entry->Style == TToolButtonStyle::tbsSeparator) {
      def->Code = FilterCodeSeparator;
    } else if (!StoredCode(entry->Command, entry->FilterCode, def->Code)) {
      Warn(Ansi("Unbekannter Befehl [") + entry->Command + Ansi("] für Schalter - Schalter wird nicht erzeugt"),
           "Warnung");
      continue;
    }
    if (def->Code == FilterCodeUserCommand) def->Command = entry->Command;
    // The original bytes take precedence, so an unchanged bitmap is not encoded anew. Otherwise
    // the shown image is encoded; without an image the bitmap stays empty.
    def->Bitmap = entry->Bitmap.Empty() ? EncodeBitmap(entry->Image) : entry->Bitmap;
    FToolBarFilter->Items.push_back(std::move(def));
  }
}

void THldMenuEditForm::StoreAccels() const {
  if (FAccelFilter == nullptr) return;
  FAccelFilter->Clear();
  FAccelFilter->UseStandard = AccelsAreStandard;
  if (AccelsAreStandard) return;
  for (const auto& entry : FAccelPage.Entries) {
    auto def = std::make_unique<TAccelDef>();
    // As with menus and buttons, an unknown command costs just this entry, with a warning.
    if (!StoredCode(entry->Command, entry->FilterCode, def->Code)) {
      Warn(Ansi("Unbekannter Befehl [") + entry->Command + Ansi("] für Tastenkürzel [") + entry->KeyText() +
               "] - " + Ansi("Tastenkürzel wird nicht erzeugt"),
           "Warnung");
      continue;
    }
    if (def->Code == FilterCodeUserCommand) def->Command = entry->Command;
    // Splits the short cut again for storage: 0x4041 gives key 0x41, and the modifiers go into the
    // flags.
    def->Key = entry->ShortCut & 0xFF;
    def->ShiftFlags = ShortCutAccelFlags(entry->ShortCut);
    FAccelFilter->Items.push_back(std::move(def));
  }
}

// --- Preview ---

std::unique_ptr<QDialog> THldMenuEditForm::CreatePreview() const {
  // QDialog wants a non-const parent; the form's own data is not changed. The caller owns the
  // dialog, and deleting it detaches it from the parent.
  auto preview = std::make_unique<QDialog>(const_cast<THldMenuEditForm*>(this));
  preview->setObjectName("MenuPreview");
  preview->setWindowTitle(QString::fromUtf8("Vorschau Menü Designer"));
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Spans the screen width, as a main menu would, or 1024 pixels when no screen is known.
  preview->resize(screen != nullptr ? screen->geometry().width() : 1024, 100);
  auto* layout = new QVBoxLayout(preview.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QMenuBar(preview.get());
  bar->setObjectName("PreviewMenu");
  // A std::function is needed because the lambda calls itself by name for submenus. A null Menu
  // stands for the top level, whose entries go into the menu bar.
  std::function<void(const TMenuItemTreeNode&, QMenu*)> addItems = [&](const TMenuItemTreeNode& Parent, QMenu* Menu) {
    for (int32_t i = 0; i < Parent.NodeCount(); ++i) {
      const TMenuItemTreeNode& node = *Parent.Nodes(i);
      const QString caption = AnsiToQString(node.Caption());
      if (node.NodeCount() > 0) {
        QMenu* sub = Menu != nullptr ? Menu->addMenu(caption) : bar->addMenu(caption);
        addItems(node, sub);
      } else if (node.IsSeparator() && Menu != nullptr) {
        Menu->addSeparator();
      } else if (Menu != nullptr) {
        Menu->addAction(caption);
      } else {
        bar->addAction(caption);
      }
    }
  };
  addItems(*FRoot, nullptr);
  layout->setMenuBar(bar);
  auto* tools = new QToolBar(preview.get());
  tools->setObjectName("PreviewToolBar");
  // Takes icon size and height from the standard tool bar, so the preview matches it; 20 pixels
  // serve when it has no image list.
  if (FStandardToolBar != nullptr) {
    const TToolBar& standard = *FStandardToolBar;
    const int32_t imageSize = standard.Images() != nullptr ? standard.Images()->Width() : 20;
    tools->setIconSize(QSize(imageSize, imageSize));
    tools->setFixedHeight(std::max(standard.height(), standard.ButtonHeight()));
  }
  for (const auto& entry : FToolPage.Entries) {
    if (entry->Style == TToolButtonStyle::tbsSeparator) {
      tools->addSeparator();
      continue;
    }
    // The actions are not connected to anything, so clicking them in the preview runs no command.
    QAction* action = tools->addAction(QIcon(QPixmap::fromImage(Transparent(entry->Image))), AnsiToQString(entry->Command));
    action->setEnabled(true);
  }
  layout->addWidget(tools);
  layout->addStretch();
  return preview;
}

// The temporary owner lives until exec returns, so the preview is destroyed right after it closes.
void THldMenuEditForm::Preview() { CreatePreview()->exec(); }

// --- Layout ---

void THldMenuEditForm::BuildLayout() {
  resize(620, 440);
  Pages = new QTabWidget(this);
  Pages->setObjectName("Pages");
  auto makeButton = [this](const char* Caption, const char* Name) {
    auto* button = new QPushButton(QString::fromUtf8(Caption), this);
    button->setObjectName(Name);
    return button;
  };
  // Assembles one tab: the inspector on the left, the list with its buttons on the right.
  // Inspector refers to the form's member pointer and is set here, so that member is usable once
  // the call returns.
  auto makePage = [&](const char* Caption, TInspector*& Inspector, QWidget* List,
                      const std::vector<QPushButton*>& Buttons, QWidget* Extra) {
    auto* page = new QWidget(Pages);
    Inspector = new TInspector(page);
    ConnectInspectorHost(*Inspector);
    Inspector->setFixedWidth(220);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : Buttons) buttons->addWidget(button);
    buttons->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(List, 1);
    if (Extra != nullptr) right->addWidget(Extra);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(Inspector);
    layout->addLayout(right, 1);
    Pages->addTab(page, QString::fromUtf8(Caption));
  };

  MenuTree = new QTreeWidget(this);
  MenuTree->setObjectName("MenuTree");
  MenuTree->setHeaderHidden(true);
  MenuTree->setContextMenuPolicy(Qt::CustomContextMenu);
  MenuInsertBtn = makeButton("Einfügen", "MenuInsertBtn");
  MenuAppendBtn = makeButton("Anhängen", "MenuAppendBtn");
  MenuRemoveBtn = makeButton("Entfernen", "MenuRemoveBtn");
  MenuStandardBtn = makeButton("Standard", "MenuStandardBtn");
  MenuSubBtn = makeButton("Unterordnen", "MenuSubBtn");
  makePage("Menü", MenuInspector, MenuTree, {MenuInsertBtn, MenuAppendBtn, MenuSubBtn, MenuRemoveBtn, MenuStandardBtn},
           nullptr);

  ToolList = new QListWidget(this);
  ToolList->setObjectName("ToolList");
  // The delegate depends on ToolCount and Tools, which makes the row order of this list binding;
  // the accelerator list uses the default drawing.
  ToolList->setItemDelegate(new TToolListDelegate(*this, ToolList));
  ToolList->setUniformItemSizes(true);
  ToolInsertBtn = makeButton("Einfügen", "ToolInsertBtn");
  ToolAppendBtn = makeButton("Anhängen", "ToolAppendBtn");
  ToolRemoveBtn = makeButton("Entfernen", "ToolRemoveBtn");
  ToolStandardBtn = makeButton("Standard", "ToolStandardBtn");
  SortOrderListCheck = new QCheckBox(QString::fromUtf8("Sortierungsliste anzeigen"), this);
  SortOrderListCheck->setObjectName("SortOrderListCheck");
  makePage("Schalterleiste", ToolInspector, ToolList, {ToolInsertBtn, ToolAppendBtn, ToolRemoveBtn, ToolStandardBtn},
           SortOrderListCheck);

  AccelList = new QListWidget(this);
  AccelList->setObjectName("AccelList");
  AccelInsertBtn = makeButton("Einfügen", "AccelInsertBtn");
  AccelAppendBtn = makeButton("Anhängen", "AccelAppendBtn");
  AccelRemoveBtn = makeButton("Entfernen", "AccelRemoveBtn");
  AccelStandardBtn = makeButton("Standard", "AccelStandardBtn");
  makePage("Tastenkürzel", AccelInspector, AccelList,
           {AccelInsertBtn, AccelAppendBtn, AccelRemoveBtn, AccelStandardBtn}, nullptr);
  // Must follow the makePage calls, which create the inspectors. The pointer to the standard flag
  // lets the shared page code clear the right flag on insert and remove.
  FToolPage = {{}, ToolList, ToolInspector, &ToolBarIsStandard, "Neuer Schalter"};
  FAccelPage = {{}, AccelList, AccelInspector, &AccelsAreStandard, "Neues Tastenkürzel"};

  PreviewBtn = makeButton("Vorschau", "PreviewBtn");
  OKBtn = makeButton("OK", "OKBtn");
  OKBtn->setDefault(true);
  CancelBtn = makeButton("Abbrechen", "CancelBtn");
  auto* closing = new QHBoxLayout;
  closing->addWidget(PreviewBtn);
  closing->addStretch();
  closing->addWidget(OKBtn);
  closing->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Pages, 1);
  layout->addLayout(closing);

  TreePopup = new QMenu(this);
  TreePopup->setObjectName("TreePopup");
  // Turns a member function into a slot that runs through Guarded, because exceptions must not
  // escape into Qt's event loop. Operation is captured by value, since the slot outlives this
  // call.
  auto guarded = [this](void (THldMenuEditForm::*Operation)()) {
    return [this, Operation] { Guarded([&] { (this->*Operation)(); }); };
  };
  TreePopup->addAction(QString::fromUtf8("E&ntfernen"), this, guarded(&THldMenuEditForm::MenuRemove));
  TreePopup->addAction(QString::fromUtf8("&Einfügen"), this, guarded(&THldMenuEditForm::MenuInsert));
  TreePopup->addAction(QString::fromUtf8("&Anhängen"), this, guarded(&THldMenuEditForm::MenuAppend));
  TreePopup->addAction(QString::fromUtf8("E&inschieben"), this, guarded(&THldMenuEditForm::MenuSubordinate));
  TreePopup->addAction(QString::fromUtf8("&Standard"), this, guarded(&THldMenuEditForm::MenuStandard));
  // The position arrives in viewport coordinates, hence the mapping through the viewport and not
  // the tree itself.
  connect(MenuTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { TreePopup->popup(MenuTree->viewport()->mapToGlobal(At)); });

  const std::pair<QPushButton*, void (THldMenuEditForm::*)()> operations[] = {
      {MenuInsertBtn, &THldMenuEditForm::MenuInsert},       {MenuAppendBtn, &THldMenuEditForm::MenuAppend},
      {MenuRemoveBtn, &THldMenuEditForm::MenuRemove},       {MenuStandardBtn, &THldMenuEditForm::MenuStandard},
      {MenuSubBtn, &THldMenuEditForm::MenuSubordinate},     {ToolInsertBtn, &THldMenuEditForm::ToolInsert},
      {ToolAppendBtn, &THldMenuEditForm::ToolAppend},       {ToolRemoveBtn, &THldMenuEditForm::ToolRemove},
      {ToolStandardBtn, &THldMenuEditForm::ToolStandard},   {AccelInsertBtn, &THldMenuEditForm::AccelInsert},
      {AccelAppendBtn, &THldMenuEditForm::AccelAppend},     {AccelRemoveBtn, &THldMenuEditForm::AccelRemove},
      {AccelStandardBtn, &THldMenuEditForm::AccelStandard}, {PreviewBtn, &THldMenuEditForm::Preview},
      {OKBtn, &THldMenuEditForm::Accept},
  };
  for (const auto& [button, operation] : operations) connect(button, &QPushButton::clicked, this, guarded(operation));
  // FAccepted is reset explicitly, so a dialog that was accepted earlier and shown again does not
  // keep the old answer.
  connect(CancelBtn, &QPushButton::clicked, this, [this] {
    FAccepted = false;
    reject();
  });
  // These connections pass selection changes by the user on to the inspectors. They come last,
  // when the lists and both page structures are set up.
  connect(MenuTree, &QTreeWidget::currentItemChanged, this, [this] { NodeSelected(); });
  connect(ToolList, &QListWidget::currentRowChanged, this, [this] { FToolPage.Selected(); });
  connect(AccelList, &QListWidget::currentRowChanged, this, [this] { FAccelPage.Selected(); });
}
