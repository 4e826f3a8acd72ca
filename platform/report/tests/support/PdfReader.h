// Reads back a PDF file through the poppler tools (pdfinfo, pdftotext,
// pdffonts, pdftoppm), so tests check what a reader of the file gets.
// Positions are in points (1/72 inch) from the page's top left corner.
#pragma once

#include <QImage>

#include <string>
#include <vector>

struct TPdfWord {
  int Page = 0;  // from 1
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  std::string Text;  // UTF-8
};

// The page count pdfinfo reports; -1 when it cannot read the file.
int PdfPageCount(const std::string& FileName);
// The document title pdfinfo reports (UTF-8); empty without one.
std::string PdfTitle(const std::string& FileName);
// The size of page Page in points as pdfinfo reports it; false when it
// cannot read the file.
bool PdfPageSize(const std::string& FileName, int Page, double& Width, double& Height);
// Every word in reading order with its page and box (pdftotext -bbox).
std::vector<TPdfWord> PdfWords(const std::string& FileName);
// The names of the fonts the file embeds or names (pdffonts), e.g.
// "ABCDEF+DejaVuSans-Bold".
std::vector<std::string> PdfFontNames(const std::string& FileName);
// True when one of the fonts is a bold face ("...-Bold...").
bool PdfHasBoldFont(const std::string& FileName);
// Page Page drawn at Dpi dots per inch in grey (pdftoppm); null when the
// tool fails.
QImage PdfPageImage(const std::string& FileName, int Page, int Dpi);
