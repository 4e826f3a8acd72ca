/*
 * Runs the poppler command line tools through a shell and picks the wanted values out of their
 * text output with regular expressions. RunTool turns a failed command into empty output, so the
 * readers need no error path: nothing matches and they return their "not found" value. The
 * exception is the page image, which pdftoppm writes to a temporary file.
 */
#include "platform/report/tests/support/PdfReader.h"

#include <cstdio>
#include <regex>
#include <sstream>

#include "platform/os/tests/support/TestFiles.h"

namespace {

// Makes Text one shell word. Inside single quotes only the quote itself is special, so each one
// closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string Quoted(const std::string& Text) {
  std::string quoted = "'";
  for (char c : Text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The standard output of Command; empty when it failed.
std::string RunTool(const std::string& Command) {
  std::string output;
  FILE* pipe = popen((Command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  // A tool may print part of its output before it fails; dropping it keeps callers from matching
  // half a result.
  if (pclose(pipe) != 0) output.clear();
  return output;
}

std::string XmlText(std::string Text) {
  // &amp; must stay last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand first
  // would turn it into "<".
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    for (size_t at = Text.find(entity); at != std::string::npos; at = Text.find(entity, at + 1)) {
      Text.replace(at, std::string(entity).size(), plain);
    }
  }
  return Text;
}

}  // namespace

int PdfPageCount(const std::string& FileName) {
  const std::string info = RunTool("pdfinfo " + Quoted(FileName));
  std::smatch match;
  static const std::regex pages(R"(Pages:\s+(\d+))");
  return std::regex_search(info, match, pages) ? std::stoi(match[1]) : -1;
}

std::string PdfTitle(const std::string& FileName) {
  const std::string info = RunTool("pdfinfo " + Quoted(FileName));
  std::smatch match;
  static const std::regex title(R"(Title:\s+([^\n]*))");
  return std::regex_search(info, match, title) ? match[1].str() : std::string();
}

bool PdfPageSize(const std::string& FileName, int Page, double& Width, double& Height) {
  const std::string info = RunTool("pdfinfo -f " + std::to_string(Page) + " -l " + std::to_string(Page) + " " +
                                   Quoted(FileName));
  std::smatch match;
  // The number between "Page" and "size" is there because pdfinfo is given a page range. Width and
  // Height stay untouched when nothing matches.
  static const std::regex size(R"(Page\s+\d+\s+size:\s+([\d.]+)\s+x\s+([\d.]+))");
  if (!std::regex_search(info, match, size)) return false;
  Width = std::stod(match[1]);
  Height = std::stod(match[2]);
  return true;
}

std::vector<TPdfWord> PdfWords(const std::string& FileName) {
  const std::string html = RunTool("pdftotext -bbox " + Quoted(FileName) + " -");
  std::vector<TPdfWord> words;
  // Matches page starts and words in one pass, so the running page count gives each word its page.
  // Group 1 is unmatched for a page tag, which tells the two apart.
  static const std::regex tag(
      R"re(<page\b|<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  int page = 0;
  for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) {
    const std::smatch& match = *it;
    if (!match[1].matched) {
      ++page;
      continue;
    }
    words.push_back({page, std::stod(match[1]), std::stod(match[2]), std::stod(match[3]), std::stod(match[4]),
                     XmlText(match[5])});
  }
  return words;
}

std::vector<std::string> PdfFontNames(const std::string& FileName) {
  std::istringstream lines(RunTool("pdffonts " + Quoted(FileName)));
  std::vector<std::string> names;
  std::string line;
  for (int number = 0; std::getline(lines, line); ++number) {
    if (number < 2) continue;  // the heading and its rule
    std::istringstream words(line);
    std::string name;
    if (words >> name) names.push_back(name);
  }
  return names;
}

bool PdfHasBoldFont(const std::string& FileName) {
  for (const std::string& name : PdfFontNames(FileName)) {
    if (name.find("Bold") != std::string::npos) return true;
  }
  return false;
}

QImage PdfPageImage(const std::string& FileName, int Page, int Dpi) {
  TTempDir folder;
  const std::string prefix = folder / "page";
  // pdftoppm prints nothing on success, which RunTool's result could not tell from failure; the
  // echo runs only after success and supplies the output. With -singlefile the name carries no
  // page number, so the file is page.pgm.
  const std::string command = "pdftoppm -gray -singlefile -r " + std::to_string(Dpi) + " -f " + std::to_string(Page) +
                              " -l " + std::to_string(Page) + " " + Quoted(FileName) + " " + Quoted(prefix) +
                              " && echo done";
  if (RunTool(command).empty()) return QImage();
  return QImage(QString::fromStdString(prefix + ".pgm"));
}
