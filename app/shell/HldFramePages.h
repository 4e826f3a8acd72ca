// The pages of the main window's bottom panel beside "Hinweise".
#pragma once

class THldFrame;

// Makes the hidden pages "Lokale Variablen", "Standard-Elemente" and
// "Tabellen-Element" in that order, once: a start shows none of them, a
// debug run or a form editor the ones it needs.
void MakeDebuggerPages(THldFrame& Frame);
