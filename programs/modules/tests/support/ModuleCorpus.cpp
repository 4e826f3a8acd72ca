/*
 * Holds a fixed table of small source programs and turns any one of them into files and a compiled
 * program. A test picks an entry from the table and passes it to CompileCorpusProgram with a
 * compiler and a directory; the sources are written there and then compiled together in table
 * order. The fixture adds the table Kunde, which the record and report programs read, on top of
 * the job run surroundings.
 */
#include "programs/modules/tests/support/ModuleCorpus.h"

#include <fstream>

#include "programs/modules/compiler/KdbCompiler.h"

// The table is built on the first call and shared by later ones. The reference stays valid for the
// rest of the run, so tests may keep references or pointers to its entries.
const std::vector<TCorpusProgram>& ModuleCorpus() {
  // Values can be followed by hand when an entry is changed. In "branches" a is 2, so b becomes 1
  // and the second if makes it 5. In "recursion" R calls itself until n is 5. In "declarations" f
  // is 10, t is 6 and P(1) is 2, so g is 18. Module order matters too: "a library used" and
  // "classes" put the module that is needed before the one that uses it, while "a procedure
  // library compiled last" deliberately ends with procedures alone.
  static const std::vector<TCorpusProgram> corpus = {
      {"loops",
       {{"schleifen.mod",
         {"dim n, i, k: Integer", "k := 5", "for i := 1 to k", "n := n + 1", "k := 3", "next i", "while n < 10",
          "n := n + 1", "end", "repeat", "n := n - 1", "until n = 0"}}}},
      {"branches",
       {{"zweige.mod",
         {"dim a, b: Integer", "a := 2", "if a > 1", "b := 1", "elsif a > 0", "b := 2", "else", "b := 3", "end",
          "if b = 1", "b := 5", "end"}}}},
      {"procedures",
       {{"prozeduren.mod",
         // The line behind the first endproc is line 8, the number of the
         // sub-report opcode.
         {"dim x, y: Integer", "procedure D(z: Integer): Integer", "y := z", "y := y + 1", "y := y - 1",
          "return z * 2", "endproc", "procedure P: Integer", "do 5 + 1", "return", "endproc", "procedure Q", "y := 1",
          "exit", "y := 2", "endproc", "x := D(21) + P()", "Q", "y := y + 10"}}}},
      {"recursion",
       {{"rekursion.mod",
         {"dim n: Integer", "procedure R: Integer", "n := n + 1", "if n < 5", "R", "end", "return n", "endproc",
          "n := R"}}}},
      {"declarations",
       {{"werte.mod",
         {"let a = 5", "var s = 'x'", "! t = a + 1", "def f = a * 2", "procedure P(z: Integer): Integer",
          "let u = z + 1", "return u", "endproc", "dim g: Integer", "g := f + t + P(1)"}}}},
      {"exceptions",
       {{"fehler.mod",
         {"dim n, e: Integer", "try", "n := 7 Div 0", "except", "e := Error.Number", "end", "try", "n := 1", "except",
          "n := 2", "finally", "n := 3", "end"}}}},
      {"errors kept", {{"weiter.mod", {"dim n, m: Integer", ".EC 1", "n := 7 Div 0", "m := 1"}}}},
      {"text register",
       {{"register.mod",
         {"dim a: Integer", "do _'a := 1'", "font h9 = Arial, 10, b", "setfont h9", "do a := a + 1"}}}},
      {"records",
       {{"kunden.mod",
         {"dim s: String", "dim n: Integer", "primtableis Kunde", "setaccess Nummer", "sub Kunde.Nr > 1",
          "s := s + Kunde.Name", "n := n + 1", "endsub", "selection Kunde.Nr > 2"}}}},
      {"a procedure library compiled last",
       {{"haupt.mod", {"dim x: Integer", "x := 1"}},
        {"bibliothek.mod",
         {"procedure Doppelt(z: Integer): Integer", "return z * 2", "endproc", "procedure Eins: Integer", "return 1",
          "endproc"}}}},
      {"a block at the end of the last module",
       {{"haupt.mod", {"dim x: Integer", "x := 1"}}, {"block.mod", {"dim y: Integer", "y := 2", "if y > 5", "y := 1", "end"}}}},
      {"a library used",
       {{"werkzeug.mod", {"procedure Drei: Integer", "return 3", "endproc"}},
        {"nutzer.mod", {"uses werkzeug", "dim d: Integer", "d := Drei"}}}},
      {"classes",
       {{"Zaehler.mod",
         {"class", "dim Stand: Integer", "dim Name: String", "procedure Erhoehe(um: Integer): Integer",
          "Stand := Stand + um", "return Stand", "endproc"}},
        {"zaehlen.mod",
         {"dim z: Zaehler", "dim s: Integer", "z := CreateObject('Zaehler')", "z.Erhoehe(1)", "s := z.Stand",
          "z.Name := 'x'"}}}},
      {"a loop job",
       {{"zeilen.job", {".dim n: Integer", ".do n := 3", ".while n > 0", "Zeile $n", ".do n := n - 1", ".end", "Ende"}}}},
      {"a list", {{"liste.job", {".report", ".prolog", "Kundenliste", ".data", "$Name", ".epilog", "Ende"}}}},
      {"a report procedure",
       {{"gross.job",
         {".report", ".procedure Gross(s: String): String", ".return Upper(s)", ".endproc", ".data",
          "$(Gross($Name))"}}}},
      {"groups",
       {{"gruppen.job",
         {".report", ".GP 1", ".prolog", "Kundenliste", ".group $Ort", "Ort: $Ort", ".data", "$Name", ".epilog",
          "Ende"}}}},
      {"sections",
       {{"seiten.job",
         {".report", "R", ".prolog", "P", ".header", "H", ".footer", "F", ".data", "?Nr > 1/$(Kunde.Name)",
          ".epilog", "E"}}}},
      {"a sorted list", {{"sortiert.job", {".report", ".prolog", ".sortby Name", ".data", "$Name"}}}},
      {"records without sections", {{"zeilen2.job", {"$Name $Ort"}}}},
  };
  return corpus;
}

// Dir must exist already, since only files are created in it. A file of the same name there is
// overwritten, so programs that share module names, such as the two with haupt.mod, replace each
// other's sources in one directory.
int32_t CompileCorpusProgram(TKdbCompiler& Compiler, const TCorpusProgram& Program, const std::string& Dir,
                             bool Debug, const std::string& ProgramFile) {
  std::vector<std::string> files;
  for (const TCorpusModule& module : Program.Modules) {
    const std::string file = Dir + "/" + module.FileName;
    // Binary mode writes the "\r\n" below unchanged on every platform. The stream is local to the
    // loop body, so each file is flushed and closed before the compiler reads it.
    std::ofstream out(file, std::ios::binary);
    for (const std::string& line : module.Lines) out << line << "\r\n";
    // Paths are gathered in the order of Modules, which keeps the last module of the program last
    // for the compiler.
    files.push_back(file);
  }
  // Dir is passed on as well as the full paths, for modules that name another one without a path,
  // as "uses werkzeug" does.
  return Compiler.CompileModules(files, {}, Debug, ProgramFile, {Dir}, {});
}

void ModuleCorpusTest::SetUp() {
  JobRunTest::SetUp();
  // Kunde is made through the session, so nothing is created when the base setup failed.
  if (HasFatalFailure()) return;
  // The one index is ByName on the field Name, the field that the job "a sorted list" sorts by.
  MakeKunde({{false, "ByName", "Name"}});
}
