// A form with one of every basic control: the three label kinds with
// frames and colours, single-line, multi-line, password and masked edits
// in a frame, lines of every style and orientation, a button, a page
// control of three tabs and a timer.  For the look of the controls
// (formview --fixture) and the factory's tests.
#pragma once

#include <string>

class THldMask;

void BuildControlsFixtureForm(THldMask& Mask);

// A form with one input control of every kind bound to the sample's table
// Auftrag, each named after its column (two for Status): pickers on Datum
// and Erfasst, a check box on Eilig, a radio group of two columns
// ("StatusWahl") and a combo box on Status, a right-aligned combo box on
// Betrag, the lookup edit on Kunde, the relation edit on Empfaenger and
// edits on Nr and KundeNr, each but the check box and radio group after a
// caption.
void BuildInputControlsFixtureForm(THldMask& Mask);

// A form over the sample's table Kunde: an edit on Name, a rich memo
// ("Notiz") and a plain one ("NotizText") on Notiz, each after a caption.
void BuildMemoFixtureForm(THldMask& Mask);

// The logos of the pictures fixture: the files' bytes, and the file name
// of the linked one.
struct TPicturesFixtureLogos {
  std::string Bmp, Jpeg, Gif;
  std::string PcxFile;
};

// A form over the sample's table Kunde: a picture control on Bild ("Bild",
// 320 x 240, proportional), four proportional logos of 110 x 90
// ("LogoBmp", "LogoJpeg", "LogoGif" embedded, "LogoPcx" linked), a memo
// button on Notiz ("NotizKnopf") and a picture button on Bild
// ("BildKnopf").
void BuildPicturesFixtureForm(THldMask& Mask, const TPicturesFixtureLogos& Logos);
