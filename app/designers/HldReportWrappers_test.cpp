/*
 * Drives the report wrappers through their published properties, read and written as text, and
 * through IHldInspectable, and compares the results with the fields of a small report built in
 * memory. Each case goes through the fixture's Of, which makes or reuses the wrapper of one object
 * in the designer's current unit, so the unit has to be chosen before the wrapper is asked for.
 * Changes made directly on the model show what a wrapper reads; changes made through the wrapper
 * show what reaches the model, the undo list and the redraw count. The last test puts wrappers
 * into a real inspector and checks the rows it shows.
 */
#include "app/designers/HldReportWrappers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/designers/HldReportDesigner.h"
#include "app/forms/HldInspectorHost.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/TypeInfo.h"
#include "platform/ui/designer/Inspector.h"
#include "platform/ui/tests/support/ListedPrinters.h"

namespace {

// The wrapper classes, by the name a case gives them.
enum class W { Text, Rich, Picture, Line, Sub, Band, Page };

// One page: a master band with a text, a rich text, a picture, a line and a
// subreport on it, a child band "Child1" and a page footer.
class ReportWrappersTest : public ::testing::Test {
protected:
  // Master has to exist before the first View call, because View takes it as Parent. The report is
  // filled before the designer receives it, so building it is not counted in Redraws. Pixels are
  // set last as the starting unit; a test that never calls SetUnits can therefore compare property
  // texts with the stored coordinates directly.
  ReportWrappersTest() : Designer(nullptr) {
    Page = Report.AddPage();
    Master = Band("Band1", btMasterData, 36);
    Master->FormatText = "FR_Kunde";
    Text = View<TRpTextView>("Memo1");
    Rich = View<TRpRichTextView>("Rich1");
    Picture = View<TRpPictureView>("Picture1");
    Line = View<TRpLineView>("Line1");
    Sub = View<TRpSubReportView>("SubReport1");
    Band("Child1", btChild, 200);
    Band("Footer1", btPageFooter, 300);
    Designer.SetReport(&Report);
    Designer.OnChanged = [this] { ++Redraws; };
    SetUnits(rpUnitPixels);
  }

  // The fixture's bands are 40 high at tops 36, 200 and 300, so they do not overlap; the first
  // covers 36 to 76.
  TRpBand* Band(const char* Name, int32_t Type, int32_t Top) {
    auto* band = Page->Add<TRpBand>();
    band->Name = Name;
    band->BandType = Type;
    band->Top = Top;
    band->Width = 700;
    band->Height = 40;
    return band;
  }
  // Each view lies at 40 to 58, inside the master band's 36 to 76. Left 36 is 10 mm and width 72
  // is 20 mm, so the default values convert to whole millimetres.
  template <typename T>
  T* View(const char* Name) {
    auto* view = Page->Add<T>();
    view->Name = Name;
    view->Parent = Master;
    view->Left = 36;
    view->Top = 40;
    view->Width = 72;
    view->Height = 18;
    return view;
  }

  // Changes the unit in a copy of the settings and hands the copy back, which keeps the other
  // settings. Wrappers already made keep the unit they were constructed with; Of compares the two
  // and replaces them.
  void SetUnits(int32_t Units) {
    TRpDesignerSettings settings = Designer.Settings();
    settings.Units = Units;
    Designer.SetSettings(settings);
  }

  // The wrapper of Kind over the fixture's object, in the designer's unit;
  // made anew when the unit changed.
  TComponent& Of(W Kind) {
    const int32_t units = Designer.Settings().Units;
    // The first request for a kind creates an empty entry here, and the switch below fills it
    // through this reference.
    std::unique_ptr<TComponent>& held = Held[Kind];
    // A wrapper in another unit is not reused: the assignment below frees it, and references
    // obtained from an earlier Of call then dangle. Fetch the wrapper again after each SetUnits.
    if (held && UnitsOf(*held) == units) return *held;
    switch (Kind) {
      case W::Text: held = std::make_unique<TfrMemoViewAsInspectable>(Designer, *Text, units); break;
      case W::Rich: held = std::make_unique<TfrRichViewAsInspectable>(Designer, *Rich, units); break;
      case W::Picture: held = std::make_unique<TfrPictureViewAsInspectable>(Designer, *Picture, units); break;
      case W::Line: held = std::make_unique<TfrLineViewAsInspectable>(Designer, *Line, units); break;
      case W::Sub: held = std::make_unique<TfrSubReportViewAsInspectable>(Designer, *Sub, units); break;
      case W::Band: held = std::make_unique<TfrBandViewAsInspectable>(Designer, *Master, units); break;
      case W::Page: held = std::make_unique<TfrPageAsInspectable>(Designer, *Page, units); break;
    }
    return *held;
  }
  // The page wrapper does not derive from TfrViewAsInspectable, so the unit has to be read through
  // two unrelated classes. The pointer cast gives null for a page; the reference cast then throws
  // std::bad_cast if the component is not a page wrapper either.
  static int32_t UnitsOf(TComponent& Wrapper) {
    if (auto* view = dynamic_cast<TfrViewAsInspectable*>(&Wrapper)) return view->Units();
    return dynamic_cast<TfrPageAsInspectable&>(Wrapper).Units();
  }
  // A cross cast: TComponent and IHldInspectable are separate bases of the wrapper, so the
  // conversion needs dynamic_cast. The reference stays valid as long as Held keeps the wrapper.
  IHldInspectable& Asked(W Kind) { return dynamic_cast<IHldInspectable&>(Of(Kind)); }

  static std::string Get(TObject& Wrapper, const char* Name) { return GetPropertyText(Wrapper, Name); }
  // A refused value leaves as an EConvertError, which the range test relies on.
  static void Set(TObject& Wrapper, const char* Name, const std::string& Value) {
    SetPropertyText(Wrapper, Name, Value);
  }
  // The published names in their order.
  static std::vector<std::string> Published(TObject& Wrapper) {
    std::vector<std::string> names;
    for (const TPropertyInfo* p : PublishedProperties(Wrapper)) names.push_back(p->Name);
    return names;
  }

  // Members are destroyed in reverse order: the wrappers in Held go first, then the designer, the
  // report and the printers. Wrappers refer to the designer and to report objects, and the
  // designer was given the report, so keep this order when adding members.
  TListedPrinters Printers;
  TRpReport Report;
  TRpPage* Page = nullptr;
  TRpBand* Master = nullptr;
  TRpTextView* Text = nullptr;
  TRpRichTextView* Rich = nullptr;
  TRpPictureView* Picture = nullptr;
  TRpLineView* Line = nullptr;
  TRpSubReportView* Sub = nullptr;
  TcvReportDesigner Designer;
  // Counts the calls of Designer.OnChanged; a test that looks at it resets it first.
  int Redraws = 0;
  // One wrapper for each kind, made when first asked for. Clear it before the wrapped objects are
  // replaced, as an undo does.
  std::map<W, std::unique_ptr<TComponent>> Held;
};

// Compares whole lists, so a property that is added, dropped or moved fails here. The order
// differs between classes: a line publishes Top before Left, the other views Left before Top.
TEST_F(ReportWrappersTest, EachClassPublishesItsPropertiesInDeclarationOrder) {
  using V = std::vector<std::string>;
  // The three names the views and the band start with. The page has no ElementType, so its
  // expected list is written out without this head.
  const V head = {"Name", "Tag", "ElementType"};
  auto with = [&](V Rest) {
    V all = head;
    all.insert(all.end(), Rest.begin(), Rest.end());
    return all;
  };
  EXPECT_EQ(Published(Of(W::Text)),
            with({"AlignInBand", "DataField", "DisplayFormat", "FillColor", "FrameColor", "FrameWidth", "FrameLines",
                  "FrameStyle", "Left", "Top", "Width", "Height", "Alignment", "CanGrow", "VAlignment", "Font"}));
  EXPECT_EQ(Published(Of(W::Rich)), with({"AlignInBand", "DataField", "FillColor", "FrameColor", "FrameWidth",
                                          "FrameLines", "FrameStyle", "Left", "Top", "Width", "Height", "CanGrow"}));
  EXPECT_EQ(Published(Of(W::Picture)),
            with({"AlignInBand", "DataField", "FillColor", "FrameColor", "FrameWidth", "FrameLines", "FrameStyle",
                  "Left", "Top", "Width", "Height", "Picture", "ShowMode"}));
  EXPECT_EQ(Published(Of(W::Line)), with({"AlignInBand", "CanGrow", "FrameColor", "FrameWidth", "FrameStyle", "Top",
                                          "Left", "Width", "Height"}));
  EXPECT_EQ(Published(Of(W::Sub)), with({"AlignInBand", "Left", "Top", "Width", "Height"}));
  EXPECT_EQ(Published(Of(W::Band)), with({"Height", "Width", "BandType", "ChildBand", "Columns", "ColumnGap",
                                          "ColumnWidth", "DataSet", "GroupCondition", "NewPageAfter"}));
  EXPECT_EQ(Published(Of(W::Page)), V({"Name", "Tag", "ColumnGap", "Columns", "MarginBottom", "MarginLeft",
                                       "MarginRight", "MarginTop", "Orientation", "PaperFormat", "MarginsAdjust"}));
  EXPECT_EQ(Get(Of(W::Text), "ElementType"), "Text");
  EXPECT_EQ(Get(Of(W::Rich), "ElementType"), "FormatText");
  EXPECT_EQ(Get(Of(W::Band), "ElementType"), "Band");
}

TEST_F(ReportWrappersTest, PositionsAndSizesReadAndWriteInTheDesignersUnit) {
  // The table rests on 3.6 pixels to the millimetre: 36 pixels read as 10 mm, and 10 mm are stored
  // as 36. One inch is 25.4 * 3.6 = 91.44 pixels, stored as 91, and 36 pixels are 0.39 inch, shown
  // as 0. The unknown unit 7 counts as pixels.
  const struct {
    int32_t Units;
    int32_t Shown;    // Left of x 36
    int32_t Written;  // Left written
    int32_t Stored;   // x then
  } cases[] = {{rpUnitPixels, 36, 50, 50}, {rpUnitMillimetres, 10, 10, 36}, {rpUnitInches, 0, 1, 91},
               {7, 36, 40, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Units);
    // Set on the model again for each case, because the case before has written another Left.
    Text->Left = 36;
    SetUnits(c.Units);
    TComponent& text = Of(W::Text);
    EXPECT_EQ(Get(text, "Left"), std::to_string(c.Shown));
    Set(text, "Left", std::to_string(c.Written));
    EXPECT_EQ(Text->Left, c.Stored);
  }
  // Halves go to the even neighbour: 9 pixels are 2.5 mm.
  SetUnits(rpUnitMillimetres);
  // Both fields are written directly on the view, so rounding happens in the read. FrameWidth is
  // rounded twice, first to whole pixels and then to the unit.
  Text->Width = 9;
  Text->FrameWidth = 2.5;
  EXPECT_EQ(Get(Of(W::Text), "Width"), "2");
  EXPECT_EQ(Get(Of(W::Text), "FrameWidth"), "1");  // 2.5 -> 2 pixels -> 0.56 mm
  // The opposite direction, through a band property: 5 * 3.6 = 18 pixels exactly.
  Set(Of(W::Band), "ColumnGap", "5");
  EXPECT_EQ(Master->ColumnGap, 18);
}

TEST_F(ReportWrappersTest, ValuesMapToTheReportObjects) {
  // The memo is a list of lines, the property one text: reading joins the lines with CR LF and
  // adds none at the end, writing splits the text there again.
  Text->Memo = {"A", "B"};
  EXPECT_EQ(Get(Of(W::Text), "DataField"), "A\r\nB");
  Set(Of(W::Text), "DataField", "X\r\nY\r\nZ");
  EXPECT_EQ(Text->Memo, (std::vector<std::string>{"X", "Y", "Z"}));

  Text->FrameTyp = frbLeft | frbTop;
  EXPECT_EQ(Get(Of(W::Text), "FrameLines"), "[flLeft,flTop]");
  // Writing replaces the whole set: left and top, set above, are gone afterwards.
  Set(Of(W::Text), "FrameLines", "[flRight,flBottom]");
  EXPECT_EQ(Text->FrameTyp, frbRight | frbBottom);

  // Both directions share the one Alignment field of the view. Left and top have no bit of their
  // own: they are what 0 reads as.
  const struct {
    int32_t Bits;
    const char* Alignment;
    const char* VAlignment;
  } aligns[] = {{0, "taLeftJustify", "valTop"},
                {rpAlignRight | rpAlignBottom, "taRightJustify", "valBottom"},
                {rpAlignCenter | rpAlignVCenter, "taCenter", "valCenter"}};
  for (const auto& a : aligns) {
    Text->Alignment = a.Bits;
    EXPECT_EQ(Get(Of(W::Text), "Alignment"), a.Alignment);
    EXPECT_EQ(Get(Of(W::Text), "VAlignment"), a.VAlignment);
  }
  // Setting one direction keeps the other.
  Text->Alignment = rpAlignBottom;
  Set(Of(W::Text), "Alignment", "taCenter");
  EXPECT_EQ(Text->Alignment, rpAlignBottom | rpAlignCenter);

  // Two flags make three modes: without Stretched the picture is smOriginal, and with it
  // KeepAspect decides between smAdjustSize and smAdjustBounds.
  const struct {
    bool Stretched, KeepAspect;
    const char* Mode;
  } modes[] = {{false, true, "smOriginal"}, {true, true, "smAdjustSize"}, {true, false, "smAdjustBounds"}};
  for (const auto& m : modes) {
    Picture->Stretched = m.Stretched;
    Picture->KeepAspect = m.KeepAspect;
    EXPECT_EQ(Get(Of(W::Picture), "ShowMode"), m.Mode);
  }
  for (const auto& m : modes) {
    Set(Of(W::Picture), "ShowMode", m.Mode);
    EXPECT_EQ(Picture->Stretched, m.Stretched) << m.Mode;
    // KeepAspect is compared for the two stretched modes alone; what smOriginal leaves in it is
    // not fixed by this test.
    if (m.Stretched) {
      EXPECT_EQ(Picture->KeepAspect, m.KeepAspect) << m.Mode;
    }
  }

  Master->FormNewPage = true;
  Master->ChildBand = "Child1";
  EXPECT_EQ(Get(Of(W::Band), "NewPageAfter"), "True");
  EXPECT_EQ(Get(Of(W::Band), "ChildBand"), "Child1");
  // GroupCondition and DataSet are two readings of the same FormatText. GroupCondition gives it
  // whole, so the fixture's dataset appears here with its prefix.
  EXPECT_EQ(Get(Of(W::Band), "GroupCondition"), "FR_Kunde");
  // The property is the inverse of the page's flag: True switches UseMargins off.
  Set(Of(W::Page), "MarginsAdjust", "True");
  EXPECT_FALSE(Page->UseMargins);
}

TEST_F(ReportWrappersTest, DataSetIsTheFormatTextAfterThreeCharactersAndAnEmptyOneClearsIt) {
  // The first three characters are dropped whatever they are: "[Ort]" loses "[Or" and reads as
  // "t]". A text of three characters or none reads as empty.
  const struct {
    const char* Format;
    const char* DataSet;
  } cases[] = {{"FR_Kunde", "Kunde"}, {"[Ort]", "t]"}, {"FR_", ""}, {"", ""}};
  for (const auto& c : cases) {
    Master->FormatText = c.Format;
    EXPECT_EQ(Get(Of(W::Band), "DataSet"), c.DataSet) << c.Format;
  }
  Set(Of(W::Band), "DataSet", "Auftrag");
  EXPECT_EQ(Master->FormatText, "FR_Auftrag");
  // "FR_" alone names no dataset; the band is freed of its dataset.
  Set(Of(W::Band), "DataSet", "");
  EXPECT_EQ(Master->FormatText, "");
}

TEST_F(ReportWrappersTest, AlignInBandAndFrameStyleAreSetByTheirGermanNames) {
  IHldInspectable& text = Asked(W::Text);
  // True means that the wrapper has dealt with the value, not that it changed something: the
  // unknown name "Mitte" below also returns true and leaves aibRest in place.
  EXPECT_TRUE(text.SetPropertyValue("AlignInBand", "Aufgelegt"));
  EXPECT_EQ(Text->AlignInBand, aibRest);
  EXPECT_TRUE(text.SetPropertyValue("AlignInBand", "Mitte"));
  EXPECT_EQ(Text->AlignInBand, aibRest);
  EXPECT_TRUE(text.SetPropertyValue("AlignInBand", "Keine"));
  EXPECT_EQ(Text->AlignInBand, aibNone);

  // A switch to the double line gives a view without fill a white one, here when the frame is
  // black and the style was not double before. An existing fill stays, and other styles leave the
  // fill alone. An unknown name such as "Wellen" sets the solid line, unlike AlignInBand, which
  // keeps its value.
  const struct {
    TColor Fill, Frame;
    int32_t Style;  // before
    const char* Name;
    TColor FillAfter;
    int32_t StyleAfter;
  } cases[] = {
      {rpNoColor, clBlack, fsSolid, "DoppelLinie", 0xFFFFFF, fsDouble},
      {rpNoColor, 0x0000FF, fsSolid, "DoppelLinie", rpNoColor, fsDouble},  // a red frame keeps no fill
      {0x00FF00, clBlack, fsSolid, "DoppelLinie", 0x00FF00, fsDouble},
      {rpNoColor, clBlack, fsDouble, "DoppelLinie", rpNoColor, fsDouble},  // already double
      {rpNoColor, clBlack, fsDouble, "StrichPunktPunkt", rpNoColor, fsDashDotDot},
      {rpNoColor, clBlack, fsDot, "Wellen", rpNoColor, fsSolid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Written to the view itself, so that the state before the call is exactly the table's and no
    // setter has touched the fill.
    Text->FillColor = c.Fill;
    Text->FrameColor = c.Frame;
    Text->FrameStyle = c.Style;
    // The literals here are UTF-8 while the wrappers compare Windows-1252 texts. For names with
    // umlauts, such as "GrößeAnpassen" below, the conversion is what makes them match.
    EXPECT_TRUE(text.SetPropertyValue("FrameStyle", Utf8ToAnsi(c.Name)));
    EXPECT_EQ(Text->FillColor, c.FillAfter);
    EXPECT_EQ(Text->FrameStyle, c.StyleAfter);
  }
  // Other names go to the published property.
  EXPECT_FALSE(text.SetPropertyValue("Left", "10"));
  // Only the German value names are taken here; the enumeration's own identifier is passed on by
  // returning false.
  EXPECT_FALSE(Asked(W::Picture).SetPropertyValue("ShowMode", "smOriginal"));
  EXPECT_TRUE(Asked(W::Picture).SetPropertyValue("ShowMode", Utf8ToAnsi("GrößeAnpassen")));
  EXPECT_EQ(Get(Of(W::Picture), "ShowMode"), "smAdjustSize");
  EXPECT_TRUE(Asked(W::Text).SetPropertyValue("VAlignment", "Unten"));
  // The mask leaves out the horizontal bits and shows that the bottom bit has replaced a vertical
  // centring, not joined it.
  EXPECT_EQ(Text->Alignment & (rpAlignBottom | rpAlignVCenter), rpAlignBottom);
}

TEST_F(ReportWrappersTest, TheBandTypeShowsItsGermanName) {
  // Includes a number outside the known types: 99 shows as "Unbekannt" and raises no error.
  const struct {
    int32_t Type;
    const char* Name;
  } cases[] = {{0, "Report Titel (Prolog)"}, {13, "ÜberlagerterBereich"}, {22, "Kein"}, {99, "Unbekannt"}};
  for (const auto& c : cases) {
    Master->BandType = c.Type;
    // GetDisplayValue works in place: it receives the property's own text and replaces it with the
    // German one.
    std::string text = Get(Of(W::Band), "BandType");
    Asked(W::Band).GetDisplayValue("BandType", text);
    EXPECT_EQ(AnsiToUtf8(text), c.Name) << c.Type;
  }
}

TEST_F(ReportWrappersTest, PaperFormatIsThePrintersPaperName) {
  TComponent& page = Of(W::Page);
  // The page stores the printer's number for a paper, and the property looks up the name belonging
  // to it: 9 gives "A4", and "A5" stores 11.
  Page->PaperSize = 9;
  EXPECT_EQ(Get(page, "PaperFormat"), "A4");
  Set(page, "PaperFormat", "A5");
  EXPECT_EQ(Page->PaperSize, 11);
  // Choosing a paper also takes over its dimensions: 1480 is the 148 mm width of A5 in tenths of a
  // millimetre.
  EXPECT_EQ(Page->PaperWidth, 1480);
  // The printer has no such paper, so the A5 chosen before stays.
  Set(page, "PaperFormat", "Briefmarke");
  EXPECT_EQ(Page->PaperSize, 11);
  // A number the printer does not list reads as an empty name; the page keeps the number.
  Page->PaperSize = 12345;
  EXPECT_EQ(Get(page, "PaperFormat"), "");
  // The list belongs to the caller. The size is asserted first, so a missing paper list ends the
  // test before the search.
  const std::unique_ptr<TStringList> papers = Asked(W::Page).GetValueList("PaperFormat");
  ASSERT_GT(papers->Count(), 2);
  EXPECT_NE(std::find(papers->Strings().begin(), papers->Strings().end(), "A5"), papers->Strings().end());

  std::string text = Get(page, "Orientation");
  Asked(W::Page).GetDisplayValue("Orientation", text);
  EXPECT_EQ(text, "Hochformat");
  EXPECT_TRUE(Asked(W::Page).SetPropertyValue("Orientation", "Querformat"));
  EXPECT_EQ(Page->Orientation, TRpOrientation::Landscape);
  // The enumeration's identifier is not one of the German names, so the wrapper declines it.
  EXPECT_FALSE(Asked(W::Page).SetPropertyValue("Orientation", "poPortrait"));
}

TEST_F(ReportWrappersTest, NumbersOutOfRangeAreRefusedAndTheObjectKept) {
  Text->Width = 72;
  // Three limits: a size below zero, a number beyond the 32-bit maximum of 2147483647, and a page
  // with fewer than one column. The conversion error comes before the object is written, so the
  // values checked at the end are the old ones.
  EXPECT_THROW(Set(Of(W::Text), "Width", "-1"), EConvertError);
  EXPECT_THROW(Set(Of(W::Text), "Width", "99999999999"), EConvertError);
  EXPECT_THROW(Set(Of(W::Page), "Columns", "0"), EConvertError);
  EXPECT_EQ(Text->Width, 72);
  EXPECT_EQ(Page->Columns, 1);
}

TEST_F(ReportWrappersTest, SettersMarkModifiedRedrawAndAreOneUndoStepEach) {
  // Covers the three kinds of change: modified and redrawn, modified without a redraw (CanGrow),
  // and neither (Name and ChildBand). The undo step is expected in each case, also where the
  // report is not marked modified.
  const struct {
    W Kind;
    const char* Property;
    const char* Value;
    bool Modified, Redrawn;
  } cases[] = {
      {W::Text, "Left", "50", true, true},         {W::Text, "CanGrow", "False", true, false},
      {W::Text, "Name", "Betrag", false, false},   {W::Band, "ChildBand", "Child1", false, false},
      {W::Band, "DataSet", "Auftrag", true, true}, {W::Page, "MarginTop", "20", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Property);
    const std::string before = Get(Of(c.Kind), c.Property);
    // Flag and counter are cleared just before the write, so they show the effect of this one
    // setter.
    Report.Modified = false;
    Redraws = 0;
    const int32_t undo = Designer.UndoCount();
    Set(Of(c.Kind), c.Property, c.Value);
    EXPECT_EQ(Get(Of(c.Kind), c.Property), c.Value);
    EXPECT_EQ(Report.Modified, c.Modified);
    EXPECT_EQ(Redraws, c.Redrawn ? 1 : 0);
    EXPECT_EQ(Designer.UndoCount(), undo + 1);
    // Undo puts the objects back as copies: the fixture's pointers follow.
    Held.clear();
    // The wrappers had to go first, because they hold references to the objects that undo
    // replaces. Without a successful undo the lookups below would have no restored objects to
    // find, hence the assertion.
    ASSERT_TRUE(Designer.Undo());
    // Page, Master and Text are fetched again because the table uses these alone. The pointers to
    // the other views still name the old objects, so a case for another kind must look up its view
    // here too. Finding "Memo1" after the Name case also depends on undo having restored the name.
    Page = Report.Page(0);
    Master = static_cast<TRpBand*>(Page->FindObject("Band1"));
    Text = static_cast<TRpTextView*>(Page->FindObject("Memo1"));
    EXPECT_EQ(Get(Of(c.Kind), c.Property), before);
  }
}

// Display names, value lists, button kinds and read-only rows, each against
// its table.
TEST_F(ReportWrappersTest, GermanDisplayNames) {
  // A name a class does not translate comes back unchanged, as CanGrow does for a picture and Left
  // for the page. The same property can have different labels: FrameWidth is "Rahmenbreite" on a
  // text and "Dicke" on a line. The elements of FrameLines (flLeft and so on) are translated by
  // the same method.
  const struct {
    W Kind;
    const char* Property;
    const char* Shown;
  } cases[] = {
      {W::Text, "AlignInBand", "AusrichtungImBereich"}, {W::Text, "DataField", "Formel"},
      {W::Text, "FillColor", "Füllfarbe"},              {W::Text, "FrameColor", "Rahmenfarbe"},
      {W::Text, "FrameLines", "Rahmenlinien"},          {W::Text, "FrameWidth", "Rahmenbreite"},
      {W::Text, "FrameStyle", "Linienart"},             {W::Text, "Left", "Links"},
      {W::Text, "Top", "Oben"},                         {W::Text, "Width", "Breite"},
      {W::Text, "Height", "Höhe"},                      {W::Text, "flLeft", "Links"},
      {W::Text, "flTop", "Oben"},                       {W::Text, "flRight", "Rechts"},
      {W::Text, "flBottom", "Unten"},                   {W::Text, "Alignment", "Textausrichtung"},
      {W::Text, "VAlignment", "VertikaleAusrichtung"},  {W::Text, "Font", "Schriftart"},
      {W::Text, "CanGrow", "HöheAnpassen"},             {W::Text, "DisplayFormat", "Format"},
      {W::Text, "Name", "Name"},                        {W::Text, "ElementType", "ElementType"},
      {W::Picture, "Picture", "Bild"},                  {W::Picture, "ShowMode", "Anzeige"},
      {W::Picture, "CanGrow", "CanGrow"},               {W::Picture, "FrameWidth", "Rahmenbreite"},
      {W::Line, "FrameWidth", "Dicke"},                 {W::Line, "FrameColor", "Farbe"},
      {W::Line, "CanGrow", "HöheAnpassen"},             {W::Line, "Left", "Links"},
      {W::Rich, "CanGrow", "HöheAnpassen"},             {W::Rich, "FrameColor", "Rahmenfarbe"},
      {W::Sub, "Width", "Breite"},                      {W::Band, "BandType", "Bereichstyp"},
      {W::Band, "ChildBand", "Unterbereich"},           {W::Band, "Columns", "Spaltenzahl"},
      {W::Band, "ColumnGap", "Spaltenabstand"},         {W::Band, "ColumnWidth", "Spaltenbreite"},
      {W::Band, "DataSet", "Datenquelle"},              {W::Band, "GroupCondition", "Gruppierungsbedingung"},
      {W::Band, "NewPageAfter", "Seitenvorschub"},      {W::Band, "Height", "Höhe"},
      {W::Page, "Columns", "Spaltenzahl"},              {W::Page, "ColumnGap", "Spaltenabstand"},
      {W::Page, "MarginBottom", "SeitenrandUnten"},     {W::Page, "MarginLeft", "SeitenrandLinks"},
      {W::Page, "MarginRight", "SeitenrandRechts"},     {W::Page, "MarginTop", "SeitenrandOben"},
      {W::Page, "Orientation", "Ausrichtung"},          {W::Page, "PaperFormat", "Papierformat"},
      {W::Page, "MarginsAdjust", "SeitenränderAnpassen"}, {W::Page, "Left", "Left"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnsiToUtf8(Asked(c.Kind).GetDisplayName(c.Property)), c.Shown) << c.Property;
}

TEST_F(ReportWrappersTest, ValueListsAndDisplayValues) {
  using V = std::vector<std::string>;
  // The position in each of these two lists is the stored number: AlignInBand 3 is "Zentriert",
  // FrameStyle 5 is "DoppelLinie". The loops further down index the lists by value, so the order
  // matters.
  const V aligns = {"Keine", "Links", "Rechts", "Zentriert", "Breite", "Unten", "Oben", "Aufgelegt"};
  const V styles = {"Linie", "Striche", "Punkte", "StrichPunkt", "StrichPunktPunkt", "DoppelLinie"};
  // ChildBand offers just "Child1": the master band itself and the page footer are not child
  // bands.
  const struct {
    W Kind;
    const char* Property;
    V List;
  } cases[] = {
      {W::Text, "AlignInBand", aligns},
      {W::Line, "FrameStyle", styles},
      {W::Text, "Alignment", {"Links", "Rechts", "Zentriert"}},
      {W::Text, "VAlignment", {"Oben", "Unten", "Zentriert"}},
      {W::Picture, "ShowMode", {"Original", "GrößeAnpassen", "SeitenAnpassen"}},
      {W::Band, "ChildBand", {"Child1"}},
      {W::Band, "DataSet", {}},  // no report component: no tables
      {W::Page, "Orientation", {"Hochformat", "Querformat"}},
      {W::Text, "Left", {}},
      {W::Page, "Columns", {}},
  };
  for (const auto& c : cases) {
    V list;
    // A property without choices still yields a list object, an empty one, so the loop needs no
    // null check.
    const std::unique_ptr<TStringList> items = Asked(c.Kind).GetValueList(c.Property);
    for (const std::string& item : items->Strings()) list.push_back(AnsiToUtf8(item));
    EXPECT_EQ(list, c.List) << c.Property;
  }
  // Each value shows as the list names it.
  for (int32_t i = 0; i < 8; ++i) {
    Text->AlignInBand = i;
    std::string shown = Get(Of(W::Text), "AlignInBand");
    Asked(W::Text).GetDisplayValue("AlignInBand", shown);
    EXPECT_EQ(shown, aligns[static_cast<size_t>(i)]);
  }
  // Style numbers past the last name, here 6 and 9, show as the first one, "Linie".
  for (int32_t style : {0, 1, 2, 3, 4, 5, 6, 9}) {
    Text->FrameStyle = style;
    std::string shown = Get(Of(W::Text), "FrameStyle");
    Asked(W::Text).GetDisplayValue("FrameStyle", shown);
    EXPECT_EQ(shown, styles[static_cast<size_t>(style <= 5 ? style : 0)]) << style;
  }
  // Each element is translated on its own, without regard to case, while brackets and comma stay
  // as they are.
  std::string lines = "[flLeft,FLTOP]";
  Asked(W::Text).GetDisplayValue("FrameLines", lines);
  EXPECT_EQ(lines, "[Links,Oben]");
  // A picture counts as empty when it has neither image data nor memo text; a field expression in
  // the memo is enough for "(Bild)". The second call receives the "(Leer)" of the first, so the
  // answer comes from the view and not from the text passed in.
  Picture->Memo.clear();
  Picture->Picture.clear();
  std::string picture = "(TPicture)";
  Asked(W::Picture).GetDisplayValue("Picture", picture);
  EXPECT_EQ(picture, "(Leer)");
  Picture->Memo = {"[Kunde.Foto]"};
  Asked(W::Picture).GetDisplayValue("Picture", picture);
  EXPECT_EQ(picture, "(Bild)");
  // Without a translation the text passed in is left as it was.
  std::string left = "36";
  Asked(W::Text).GetDisplayValue("Left", left);
  EXPECT_EQ(left, "36");
}

TEST_F(ReportWrappersTest, ButtonKindsAndExternalEditors) {
  // Button and external editor are separate answers: Font on a rich text reports an editor but no
  // button, although that class does not publish Font at all.
  const struct {
    W Kind;
    const char* Property;
    uint8_t Button;
    bool External;
  } cases[] = {
      {W::Text, "AlignInBand", ibkList, false},  {W::Text, "FrameStyle", ibkList, false},
      {W::Text, "DataField", ibkDialog, true},   {W::Text, "FillColor", ibkDialog, true},
      {W::Text, "FrameColor", ibkDialog, true},  {W::Text, "Left", ibkNone, false},
      {W::Text, "Alignment", ibkList, false},    {W::Text, "VAlignment", ibkList, false},
      {W::Text, "Font", ibkDialog, true},        {W::Text, "DisplayFormat", ibkDialog, true},
      {W::Picture, "Picture", ibkDialog, true},  {W::Picture, "ShowMode", ibkList, false},
      {W::Picture, "DisplayFormat", ibkNone, false}, {W::Band, "DataSet", ibkList, false},
      {W::Band, "ChildBand", ibkList, false},    {W::Band, "GroupCondition", ibkDialog, true},
      {W::Line, "FrameColor", ibkDialog, true},  {W::Rich, "Font", ibkNone, true},
      {W::Page, "Orientation", ibkList, false},  {W::Page, "PaperFormat", ibkList, false},
      {W::Page, "Columns", ibkNone, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Property);
    EXPECT_EQ(Asked(c.Kind).GetButtonType(c.Property), c.Button);
    // Starts as the opposite of the expected value, so a method that returns the right result but
    // leaves the parameter untouched fails.
    bool has = !c.External;
    EXPECT_EQ(Asked(c.Kind).HasExternalEditor(c.Property, has), c.External);
    EXPECT_EQ(has, c.External);
  }
}

TEST_F(ReportWrappersTest, ReadOnlyProperties) {
  using V = std::vector<std::string>;
  // Read-only does not mean fixed: FrameStyle and a band's DataSet are listed here and still offer
  // a value list, DataField a dialog. The names differ by class partly because only published
  // properties are asked; a line has no DataField or FillColor to report.
  const struct {
    W Kind;
    V ReadOnly;
  } cases[] = {
      {W::Text, {"ElementType", "DataField", "DisplayFormat", "FillColor", "FrameColor", "FrameStyle", "Alignment",
                 "VAlignment"}},
      {W::Rich, {"ElementType", "DataField", "FillColor", "FrameColor", "FrameStyle"}},
      {W::Picture, {"ElementType", "DataField", "FillColor", "FrameColor", "FrameStyle", "Picture"}},
      {W::Line, {"ElementType", "FrameColor", "FrameStyle"}},
      {W::Sub, {"ElementType"}},
      {W::Band, {"ElementType", "BandType", "DataSet", "GroupCondition"}},
      {W::Page, {}},
  };
  for (const auto& c : cases) {
    IHldInspectable& asked = Asked(c.Kind);
    V readOnly;
    for (const std::string& name : Published(Of(c.Kind)))
      if (asked.IsPropertyReadOnly(name)) readOnly.push_back(name);
    // Both sides are sorted, so the table need not follow the order of publication.
    std::sort(readOnly.begin(), readOnly.end());
    V expected = c.ReadOnly;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(readOnly, expected) << static_cast<int>(c.Kind);
  }
}

// The inspector's rows: which properties a band shows depends on its type,
// the page shows neither Name nor Tag.
TEST_F(ReportWrappersTest, TheInspectorShowsTheRowsOfTheBandTypeAndNoTag) {
  TInspector inspector;
  ConnectInspectorHost(inspector);
  // Among these types DataSet appears for the data bands, GroupCondition for the group header
  // alone, and ChildBand for all but the page footer.
  const struct {
    int32_t Type;
    bool DataSet, GroupCondition, NewPageAfter, ChildBand;
  } cases[] = {
      {btMasterData, true, false, true, true},     {btGroupHeader, false, true, true, true},
      {btPageHeader, false, false, false, true},   {btPageFooter, false, false, false, false},
      {btDetailData, true, false, true, true},     {btCrossData, true, false, false, true},
      {btSubDetailHeader, false, false, true, true}, {btGroupFooter, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Type);
    Master->BandType = c.Type;
    // The band wrapper is the same object in every round and only its type changes, so it is taken
    // out and added again to have the rows built for the new type.
    inspector.ClearInstances();
    inspector.AddInstance(&Of(W::Band));
    // Rows are found by the published name, not by the German label; a hidden property gives -1.
    EXPECT_EQ(inspector.FindRow("DataSet") >= 0, c.DataSet);
    EXPECT_EQ(inspector.FindRow("GroupCondition") >= 0, c.GroupCondition);
    EXPECT_EQ(inspector.FindRow("NewPageAfter") >= 0, c.NewPageAfter);
    EXPECT_EQ(inspector.FindRow("ChildBand") >= 0, c.ChildBand);
    EXPECT_EQ(inspector.FindRow("Tag"), -1);
    EXPECT_GE(inspector.FindRow("Name"), 0);
  }
  // Gives the page a paper the printer lists, so that the PaperFormat row has a name to show.
  Page->PaperSize = 9;
  inspector.ClearInstances();
  inspector.AddInstance(&Of(W::Page));
  EXPECT_EQ(inspector.FindRow("Name"), -1);
  EXPECT_EQ(inspector.FindRow("Tag"), -1);
  EXPECT_EQ(inspector.RowValue(inspector.FindRow("Orientation")), "Hochformat");
  EXPECT_EQ(inspector.RowValue(inspector.FindRow("PaperFormat")), "A4");
  EXPECT_EQ(inspector.RowName(inspector.FindRow("PaperFormat")), "Papierformat");

  Text->FrameTyp = frbLeft | frbTop;
  inspector.ClearInstances();
  inspector.AddInstance(&Of(W::Text));
  // The row keeps the published name for FindRow, while RowValue and RowName give the translated
  // texts.
  const int32_t lines = inspector.FindRow("FrameLines");
  EXPECT_EQ(inspector.RowValue(lines), "[Links,Oben]");
  EXPECT_EQ(inspector.RowName(lines), "Rahmenlinien");
  EXPECT_EQ(AnsiToUtf8(inspector.RowName(inspector.FindRow("Height"))), "Höhe");
}

}  // namespace
