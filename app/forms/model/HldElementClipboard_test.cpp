/*
 * The clipboard text is checked in both directions against a record spelled out by hand, then by a
 * round trip over several element classes. The other tests feed ReadElementClipboard refused
 * heads, damaged objects and unknown type codes, and look at the status together with what was
 * kept. Head and TitelObject are the building blocks: a test text is the head followed by objects,
 * with the faulty piece put between good ones.
 */
#include "app/forms/model/HldElementClipboard.h"

#include <gtest/gtest.h>

#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/tests/support/ElementRecords.h"
#include "app/forms/model/tests/support/FormFileBytes.h"
#include "platform/classlib/CodePages.h"

namespace {

using TStatus = THldElementClipboardStatus;

// 59 has to match HldFormVersion: the writer puts that number here, and the reader accepts only
// it.
const std::string Head = "KestrelDB Formularelemente 59\r\n";
// The label "Titel" with the defaults and the caption "Ab": name, hint,
// anchors 24, style, rectangle 0 0 300 60, frame 1, colour FF000000,
// format 0, free byte, visible, alignment, line count, caption.
const std::string TitelRecordBase64 = "BQBUaXRlbAAAGAAAAAAAAAAsATwAAQAAAAD/AAAAAQAAAgBBYg==";
// A complete object that reads, used both as expected output and as the good neighbour of broken
// ones.
const std::string TitelObject = "object Titel -3\r\n" + TitelRecordBase64 + "\r\nend\r\n";

std::unique_ptr<THldLabelElement> Label(const std::string& Name, const std::string& Caption) {
  auto L = std::make_unique<THldLabelElement>();
  L->Name = Name;
  L->Caption = Caption;
  return L;
}

THldClipboardElement Item(std::unique_ptr<THldMaskElement> Element,
                          std::vector<std::pair<std::string, std::string>> Properties = {}) {
  return THldClipboardElement{std::move(Element), std::move(Properties)};
}

// The cast is to a reference, so an element of another class raises std::bad_cast instead of
// giving a null to follow.
std::string CaptionOf(const THldClipboardElement& Item) {
  return dynamic_cast<const THldLabelElement&>(*Item.Element).Caption;
}

// Fixed text on both sides keeps a mistake shared by writer and reader from cancelling itself out,
// as it could in a round trip.
TEST(ElementClipboard, WritesTheLayoutByHand) {
  std::vector<THldClipboardElement> Items;
  Items.push_back(Item(Label("Titel", "Ab")));
  EXPECT_EQ(WriteElementClipboard(Items), Head + TitelObject);

  const THldElementClipboardContents Read = ReadElementClipboard(Head + TitelObject);
  EXPECT_EQ(Read.Status, TStatus::Complete);
  ASSERT_EQ(Read.Elements.size(), 1u);
  EXPECT_EQ(Read.Elements[0].Element->Name, "Titel");
  EXPECT_EQ(CaptionOf(Read.Elements[0]), "Ab");
  // LF alone and blank lines between objects read too.
  std::string Lf = "KestrelDB Formularelemente 59\n\nobject Titel -3\n" + TitelRecordBase64 + "\nend\n\n";
  EXPECT_EQ(ReadElementClipboard(Lf).Elements.size(), 1u);
}

TEST(ElementClipboard, ElementsPropertiesAndPagesComeBackAsWritten) {
  std::vector<THldClipboardElement> Items;
  // A caption long enough for several base64 lines.
  Items.push_back(Item(Label("Lang", std::string(200, 'x'))));
  auto Combo = std::make_unique<THldInputField>();
  Combo->Name = "Betrag";
  // The value has an "=", a backslash and a line break, so it needs both the split at the first
  // "=" and the escapes. "Leer" covers a property without a value.
  Items.push_back(Item(std::move(Combo), {{"DefaultValue", "a=b\\c\r\nZeile 2"}, {"Leer", ""}}));
  auto Pages = std::make_unique<THldPageControlElement>();
  Pages->Name = "Reiter";
  // The inner page and its label travel within the page control's own record, so they add no
  // object to the text.
  Pages->Pages.push_back(std::make_unique<THldMaskPage>());
  Pages->Pages[0]->AddElement(Label("Innen", "drin"));
  Items.push_back(Item(std::move(Pages)));
  auto Logo = std::make_unique<THldLogoField>();
  Logo->Source = THldLogoField::LinkedPicture;
  Logo->FileName = "/daten/andere/Logo.bmp";
  Items.push_back(Item(std::move(Logo)));

  const std::string Text = WriteElementClipboard(Items);
  // Record lines hold 76 characters but the last of each record.
  const size_t First = Text.find("object Lang -3\r\n") + 16;
  // The 16 added above is the length of the object line with its line end, so First is where the
  // record begins.
  EXPECT_EQ(Text.find("\r\n", First) - First, 76u);

  const THldElementClipboardContents Read = ReadElementClipboard(Text);
  EXPECT_EQ(Read.Status, TStatus::Complete);
  ASSERT_EQ(Read.Elements.size(), 4u);
  for (size_t i = 0; i < Items.size(); ++i)
    EXPECT_EQ(ElementRecordHex(*Read.Elements[i].Element), ElementRecordHex(*Items[i].Element)) << i;
  EXPECT_EQ(Read.Elements[1].Properties, Items[1].Properties);
  auto& ReadPages = dynamic_cast<THldPageControlElement&>(*Read.Elements[2].Element);
  ASSERT_EQ(ReadPages.Pages.size(), 1u);
  EXPECT_EQ(ReadPages.Pages[0]->GetElement(0)->Name, "Innen");
  // A linked file keeps its full name for a form in another folder.
  EXPECT_EQ(dynamic_cast<THldLogoField&>(*Read.Elements[3].Element).FileName, "/daten/andere/Logo.bmp");
  // Writing what was read gives the same text again, properties and their order included.
  EXPECT_EQ(WriteElementClipboard(Read.Elements), Text);
}

TEST(ElementClipboard, TextOfNoElementsIsRefused) {
  struct Case {
    const char* What;
    std::string Text;
    TStatus Want;
  };
  // The head alone passes the version check and is refused only for lack of objects. Versions 58
  // and 60 stand on both sides of 59: the older one counts as no elements, the newer one has its
  // own status.
  const Case Cases[] = {
      {"plain text", "Hallo Welt", TStatus::NoElements},
      {"empty", "", TStatus::NoElements},
      {"a form file", EmptyFormFile(), TStatus::NoElements},
      {"the head alone", Head, TStatus::NoElements},
      {"an older version", "KestrelDB Formularelemente 58\r\n" + TitelObject, TStatus::NoElements},
      {"no number", "KestrelDB Formularelemente x\r\n" + TitelObject, TStatus::NoElements},
      {"a newer version", "KestrelDB Formularelemente 60\r\n" + TitelObject, TStatus::NewerVersion},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    const THldElementClipboardContents Read = ReadElementClipboard(C.Text);
    EXPECT_EQ(Read.Status, C.Want);
    EXPECT_TRUE(Read.Elements.empty());
  }
  EXPECT_EQ(AnsiToUtf8(ElementClipboardMessage(TStatus::NoElements, 0)),
            "Die Zwischenablage enthält keine Formularelemente.");
  EXPECT_EQ(AnsiToUtf8(ElementClipboardMessage(TStatus::NewerVersion, 0)),
            "Die Formularelemente der Zwischenablage stammen aus einer neueren Version.");
}

TEST(ElementClipboard, CutOrDamagedObjectKeepsTheOnesBefore) {
  // Two good objects, then the damage.
  const std::string Good = Head + TitelObject + TitelObject;
  // The record line with its line end, for tails that damage only what surrounds it.
  const std::string Record = TitelRecordBase64 + "\r\n";
  struct Case {
    const char* What;
    std::string Tail;
  };
  // The cases fail at different places. A cut before "end" makes the next object line be read as a
  // property, which has no "=". A record one byte short cannot be loaded in full, and one byte too
  // many leaves the stream short of its end.
  const Case Cases[] = {
      {"cut before end", "object Titel -3\r\n" + Record},
      {"cut inside the record", "object Titel -3\r\nBQBUaXRlbAAAGAAA"},
      {"record one byte short", "object Titel -3\r\nBQBUaXRlbAAAGAAAAAAAAAAsATwAAQAAAAD/AAAAAQAAAgBB\r\nend\r\n"},
      {"record one byte long", "object Titel -3\r\nBQBUaXRlbAAAGAAAAAAAAAAsATwAAQAAAAD/AAAAAQAAAgBBYmM=\r\nend\r\n"},
      {"not base64", "object Titel -3\r\nBQBU*XRl\r\nend\r\n"},
      {"no record", "object Titel -3\r\nend\r\n"},
      {"no object line", Record + "end\r\n"},
      {"no type code", "object Titel\r\n" + Record + "end\r\n"},
      {"type code beyond 16 bits", "object Titel 70000\r\n" + Record + "end\r\n"},
      {"a line that is no property", "object Titel -3\r\n" + Record + "Zeile\r\nend\r\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // A good object follows the damage in each case, so a count of 2 also shows that reading does
    // not resume behind it.
    const THldElementClipboardContents Read = ReadElementClipboard(Good + C.Tail + TitelObject);
    EXPECT_EQ(Read.Status, TStatus::Incomplete);
    EXPECT_EQ(Read.Elements.size(), 2u);
  }
  EXPECT_EQ(AnsiToUtf8(ElementClipboardMessage(TStatus::Incomplete, 2)),
            "Die Formularelemente der Zwischenablage sind unvollständig; eingefügt wurden 2.");
}

TEST(ElementClipboard, ObjectOfAnUnknownTypeIsSkipped) {
  // The factory raises for 99 and returns null for -7, and the object of -7 has no record either.
  // Both are passed over, the labels behind them are read, and the status stays Complete.
  const std::string Text = Head + "object X 99\r\nAAAA\r\nend\r\n" + TitelObject + "object Y -7\r\nend\r\n" + TitelObject;
  const THldElementClipboardContents Read = ReadElementClipboard(Text);
  EXPECT_EQ(Read.Status, TStatus::Complete);
  EXPECT_EQ(Read.Elements.size(), 2u);
  EXPECT_EQ(Read.UnknownTypes, (std::vector<int16_t>{99, -7}));
  EXPECT_EQ(AnsiToUtf8(UnknownElementTypeMessage(99)), "Unbekannter Element-Typ im Fomular 99.");
}

}  // namespace
