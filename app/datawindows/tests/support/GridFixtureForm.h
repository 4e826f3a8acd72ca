// A form over the sample's table Kunde with two data grids, for a look at
// the grids (dataview --fixture grid) and their tests: edits on Nr, Name
// and Ort; "Auftraege", a grid over Auftrag that follows the customer, with
// Nr, Datum (a picker), Betrag (two decimals, right-aligned), Status (a
// combo box), Eilig (a check box), Kunde (the link) and the formula
// "Betrag * 1.19"; "Kunden", a grid over Kunde itself with Nr, Name, Ort
// and the memo Notiz.
#pragma once

class THldMask;

void BuildGridFixtureForm(THldMask& Mask);
