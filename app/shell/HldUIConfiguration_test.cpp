/*
 * Checks the configuration list and its file form against bytes put together by hand, so that the
 * expected layout does not depend on the writer under test. TBytes builds these files field by
 * field; only the embedded form model comes from the mask's own SaveToStream. The tests cover the
 * round trip of the current version, the older layouts, files refused before the list, counts that
 * the file cannot hold, and finding, moving and removing records.
 */
#include "app/shell/HldUIConfiguration.h"

#include <gtest/gtest.h>

#include "app/forms/HldWindowConfigurations.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldMaskElement.h"
#include "app/forms/model/HldRecordStrings.h"
#include "platform/classlib/tests/support/StringStream.h"

namespace {

// Little-endian bytes written by hand.
struct TBytes {
  std::string Data;
  // Returns the object itself, as the other writers do through it, so a whole file can be written
  // as one chain in file order.
  TBytes& Raw(const std::string& Text) {
    Data += Text;
    return *this;
  }
  TBytes& B(uint8_t V) { return Raw(std::string(1, char(V))); }
  // The low byte goes first: 19 becomes 13 00 in hexadecimal. The high byte is taken from the
  // unsigned value, so a negative number does not drag its sign along.
  TBytes& I16(int16_t V) { return B(uint8_t(V)).B(uint8_t(uint16_t(V) >> 8)); }
  // Low half first: 300, hexadecimal 12C, becomes 2C 01 00 00.
  TBytes& I32(int32_t V) { return I16(int16_t(V)).I16(int16_t(uint32_t(V) >> 16)); }
  // A 16-bit length and then the text without a terminating zero: "Nr" takes four bytes.
  TBytes& Str(const std::string& Text) { return I16(int16_t(Text.size())).Raw(Text); }
  // Name, kind, open, design, left, top, width, height.
  TBytes& Base(const std::string& Name, int32_t Kind, uint8_t Open, uint8_t Design) {
    // The bounds are the same for all records, so a test can expect the width 300 wherever this
    // part was read correctly.
    return Str(Name).I32(Kind).B(Open).B(Design).I32(10).I32(20).I32(300).I32(200);
  }
};

// One page with two elements, which the table window's record must give back with the same counts.
std::string FormModelBody() {
  THldMask mask;
  auto page = std::make_unique<THldMaskPage>();
  page->AddElement(CreateMaskElement(1));
  page->AddElement(CreateMaskElement(3));
  mask.AddPage(std::move(page));
  TStringStream stream;
  mask.SaveToStream(stream);
  return stream.Bytes();
}

TEST(HldUIConfiguration, CurrentFileReadsAndWritesBackByteForByte) {
  TBytes file;
  file.Raw("WKDBCF").I16(19).B(2).I32(3);
  // A form module window.
  file.I32(9).B(0).Base("Kunde.Kunde.Modul", 9, 1, 0);
  // A data window with two grids, sorted by "Nr", on page 1.
  file.I32(4).B(0).Base("Kunde.Kunde", 4, 1, 0);
  // The grid part is a name and the number of grids; each grid has a name, a column count and, per
  // column, three strings and a width. "Grid1" has two columns, 60 and 140 wide.
  file.Str("Kunde.Kunde").I32(2);
  file.Str("Grid1").I32(2).Str("Nr").Str("Nummer").Str("").I32(60).Str("Name").Str("Name").Str("").I32(140);
  file.Str("Grid2").I32(0);
  // Sort order and active page end a data window's record.
  file.Str("Nr").I32(1);
  // A table window with a form of two elements.
  file.I32(3).B(0).Base("KUNDE", 3, 0, 0).Str("KUNDE").I32(0).Str("").I32(-1).I16(59).Raw(FormModelBody());

  THldUIConfiguration configuration;
  ASSERT_EQ(ReadConfigurationFile(file.Data, configuration), THldConfigurationFileState::Loaded);
  ASSERT_EQ(configuration.Count(), 3);
  EXPECT_EQ(configuration.DefaultWindowState(), 2);
  // Compares the exact class; a dynamic_cast to the base would accept the derived records too.
  EXPECT_EQ(typeid(*configuration.Items(0)), typeid(THldFormConfiguration));
  // The name is written in other capitals than in the file to show that case is ignored.
  auto* data = dynamic_cast<THldDataWindowConfiguration*>(configuration.Find("kunde.KUNDE", 4, false));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->SortOrder, "Nr");
  EXPECT_EQ(data->ActivePage, 1);
  ASSERT_EQ(data->GridFormats.Grids.size(), 2u);
  EXPECT_EQ(data->GridFormats.Grids[0].Columns[1].Width, 140);
  auto* table = dynamic_cast<THldTableWindowConfiguration*>(configuration.Items(2));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->Mask->GetPageCount(), 1);
  EXPECT_EQ(table->Mask->GetPage(0)->GetElementCount(), 2);
  // A field lost, added or written in another order would show here, even if the checks above
  // still pass.
  EXPECT_EQ(WriteConfigurationFile(configuration), file.Data);
}

TEST(HldUIConfiguration, OlderVersionsReadTheirLayout) {
  TBytes v18;
  v18.Raw("WKDBCF").I16(18).B(0).I32(2);
  // Starts directly with the name, without kind and flag in front, and ends after the sort order
  // without a page; the page is expected as 0.
  v18.Base("Kunde.Kunde", 4, 1, 0).Str("Kunde.Kunde").I32(1).Str("Grid1").I32(0).Str("Nr");
  // Kind 5 has no class of its own. Its two strings and the number are read past and not kept.
  v18.Base("Kunde.Modul", 5, 1, 0).Str("dropped").I32(7).Str("dropped");
  TBytes v16;
  v16.Raw("WKDBCF").I16(16).B(1).I32(1);
  // Version 16 has no form model between the bounds and "KUNDE", and its sort string is dropped,
  // so the table keeps an empty mask and sort order.
  v16.Base("Kunde.dat", 3, 1, 0).Str("KUNDE").I32(0).Str("old sort");

  THldUIConfiguration configuration;
  ASSERT_EQ(ReadConfigurationFile(v18.Data, configuration), THldConfigurationFileState::Loaded);
  ASSERT_EQ(configuration.Count(), 2);
  auto* data = dynamic_cast<THldDataWindowConfiguration*>(configuration.Items(0));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->SortOrder, "Nr");
  EXPECT_EQ(data->ActivePage, 0);
  EXPECT_EQ(data->GridFormats.Grids.at(0).Name, "Grid1");
  EXPECT_EQ(configuration.Items(1)->Kind, 5);
  EXPECT_EQ(configuration.Items(1)->Width, 300);

  // Uses the same object again: a count of 1 shows that the two earlier records were cleared.
  ASSERT_EQ(ReadConfigurationFile(v16.Data, configuration), THldConfigurationFileState::Loaded);
  ASSERT_EQ(configuration.Count(), 1);
  EXPECT_EQ(configuration.DefaultWindowState(), 0);  // minimised is kept as normal
  auto* table = dynamic_cast<THldTableWindowConfiguration*>(configuration.Items(0));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->SortOrder, "");
  EXPECT_EQ(table->Mask->GetPageCount(), 0);
}

TEST(HldUIConfiguration, FileStatesBeforeTheList) {
  THldUIConfiguration configuration;
  // As a C string this ends before the zero byte and has seven bytes. That is still longer than
  // the magic, so the comparison decides, while "WKD" fails by its length.
  EXPECT_EQ(ReadConfigurationFile("WKDBPJ\x13\x00", configuration), THldConfigurationFileState::WrongMagic);
  EXPECT_EQ(ReadConfigurationFile("WKD", configuration), THldConfigurationFileState::WrongMagic);
  // 14 and 20 are the nearest versions outside the readable range of 15 to 19.
  EXPECT_EQ(ReadConfigurationFile(TBytes().Raw("WKDBCF").I16(14).Data, configuration),
            THldConfigurationFileState::TooOld);
  EXPECT_EQ(ReadConfigurationFile(TBytes().Raw("WKDBCF").I16(20).B(0).I32(1).Data, configuration),
            THldConfigurationFileState::TooNew);
  EXPECT_EQ(configuration.Count(), 0);
}

TEST(HldUIConfiguration, CountsBeyondTheFileAreRefused) {
  // In turn: a huge record count, a huge grid count inside a record that itself passes, a negative
  // count in an old layout, and a record cut off after its name. The last leaves 10 bytes where at
  // least 29 are needed.
  const std::string damaged[] = {
      TBytes().Raw("WKDBCF").I16(19).B(0).I32(0x7FFFFFFF).Data,
      TBytes().Raw("WKDBCF").I16(19).B(0).I32(1).I32(4).B(0).Base("K.K", 4, 1, 0).Str("K.K").I32(0x10000000).Data,
      TBytes().Raw("WKDBCF").I16(17).B(0).I32(-5).Data,
      TBytes().Raw("WKDBCF").I16(19).B(0).I32(1).I32(5).B(0).Str("K.M").Data,
  };
  for (const std::string& bytes : damaged) {
    THldUIConfiguration configuration;
    // Also accepts exceptions derived from EReadError.
    EXPECT_THROW(ReadConfigurationFile(bytes, configuration), EReadError);
  }
}

TEST(HldUIConfiguration, RecordsByKindDesignAndName) {
  THldUIConfiguration configuration;
  EXPECT_EQ(typeid(*THldUIConfiguration::CreateItem(3, false)), typeid(THldTableWindowConfiguration));
  EXPECT_EQ(typeid(*THldUIConfiguration::CreateItem(4, false)), typeid(THldDataWindowConfiguration));
  EXPECT_EQ(typeid(*THldUIConfiguration::CreateItem(4, true)), typeid(THldFormConfiguration));
  EXPECT_EQ(typeid(*THldUIConfiguration::CreateItem(7, false)), typeid(THldFormConfiguration));
  for (const char* name : {"A", "B", "C"}) {
    auto item = THldUIConfiguration::CreateItem(4, false);
    item->Name = name;
    // CreateItem leaves the kind unset, and Find and Remove below need it.
    item->Kind = 4;
    // Each record goes in front of the earlier ones, so the list ends as C, B, A.
    configuration.MoveToFront(std::move(item));
  }
  // Moving A from the end gives A, C, B; the other two keep their order.
  configuration.MoveToFront(configuration.Find("a", 4, false));
  EXPECT_EQ(configuration.Items(0)->Name, "A");
  EXPECT_EQ(configuration.Items(1)->Name, "C");
  // Same name and kind, but the design flag differs, so nothing matches.
  EXPECT_EQ(configuration.Find("A", 4, true), nullptr);
  configuration.Remove("c", 4, false);
  EXPECT_EQ(configuration.Count(), 2);
  configuration.SetDefaultWindowState(1);
  EXPECT_EQ(configuration.DefaultWindowState(), 0);
}

}  // namespace
