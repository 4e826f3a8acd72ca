// Fixtures of the project tests: project files written by hand from the
// file layout, and the models they stand for.
#pragma once

#include <string>
#include <string_view>

#include "app/project/HldProject.h"
#include "foundation/tests/support/ByteFixtures.h"

// A text field as the layout writes it: 16-bit length, then the bytes.
std::string Str(std::string_view Ansi);
// The icon field: the text and zero bytes up to 81.
std::string Fixed81(std::string_view Ansi);
// Hex pairs of a 16-bit value ("1F 00").
std::string Word(uint16_t Value);

// Hex pairs of Bytes.
std::string HexOf(const TBytes& Bytes);

// What SaveToStream writes.
std::string ProjectBytes(const THldProject& Project);
// LoadFromStream over Bytes.
void LoadProjectBytes(THldProject& Project, std::string_view Bytes);
std::string Utf8Message(const Exception& E);

// A version 20 file of the project Root + "/h/p/Kunden.kdb" with a master
// password, an administrator password, every project field set and two
// families: Kunde (forms, report, module; a table password and key) and
// Auftrag (flags 001Fh, position 2, a job).  Its database lies in
// Root + "/h/daten/".
std::string FullProjectFile();
// The model that file stands for, with full names below Root.
void BuildFullProject(THldProject& Project, const std::string& Root);
