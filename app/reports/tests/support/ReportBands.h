// Reports made in code for the tests: a master band over the primary
// table with a text view per text.
#pragma once

#include <string>
#include <vector>

class TRpReport;

// Adds a page holding a master band "Band1" (36 down, 600 x 20) and in it
// one text view "Memo<n>" per text of Texts, 100 pixels apart.
void AddMasterBand(TRpReport& Report, const std::vector<std::string>& Texts);

// A report file at Path: a master band as AddMasterBand makes it, over the
// records in SortOrder.
void WriteReportFile(const std::string& Path, const std::vector<std::string>& Texts,
                     const std::string& SortOrder = {});
