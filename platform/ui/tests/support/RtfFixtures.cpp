/*
 * Holds the RTF samples as one table, each row giving a name, the RTF text, the digest expected
 * from reading it and whether the input counts as damaged. The rows go from a full document with
 * tables and bullets through single features to texts cut off in the middle. Damaged rows still
 * expect the text read before the cut, so a reader has to keep what it has and report the damage
 * as well.
 */
#include "platform/ui/tests/support/RtfFixtures.h"

// The table is built at the first call and lives until the program ends, so callers may keep
// references to its rows.
const std::vector<TRtfFixture>& RtfFixtures() {
  static const std::vector<TRtfFixture> fixtures = {
      {"font and colour table, formats, bullets, umlauts",
       "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}"
       "{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
       "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
       "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
       "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang7 Normal \\b fett\\b0  \\i kursiv\\i0  \\ul unter\\ulnone  "
       "\\strike durch\\strike0\\par\r\n"
       "\\cf1 rot\\cf2 blau\\cf0\\par\r\n"
       "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720\\sa200 eins\\par\r\n"
       "{\\pntext\\f1\\'B7\\tab}zwei\\par\r\n"
       "\\pard\\qc\\fs28 Gr\\'f6\\'dfe \\'80 12,50\\par\r\n}\r\n",
       "[align 1 li 0 ri 0 fi 0]<Calibri 22>Normal <Calibri 22 b>fett<Calibri 22> <Calibri 22 i>kursiv"
       "<Calibri 22> <Calibri 22 u>unter<Calibri 22> <Calibri 22 s>durch\n"
       "[align 1 li 0 ri 0 fi 0]<Calibri 22 #ff0000>rot<Calibri 22 #0000ff>blau\n"
       "[align 1 li 720 ri 0 fi -360 bullet]<Calibri 22>eins\n"
       "[align 1 li 720 ri 0 fi -360 bullet]<Calibri 22>zwei\n"
       "[align 4 li 0 ri 0 fi 0]<Calibri 28>Gr\\x246;\\x223;e \\x8364; 12,50\n", false},
      {"unicode with skip counts, symbols and words for characters",
       "{\\rtf1\\ansi\\uc1 \\u1046?\\u1078? x{\\uc2 \\u8364\\'80\\'80y}\\u-10179?\\u-8704?\\~a\\tab b\\line "
       "c\\emdash\\foo12 d}",
       "[align 1 li 0 ri 0 fi 0]<Default 24>\\x1046;\\x1078; x\\x8364;y\\x55357;\\x56832;\\x160;a\\x9;b\\x8232;"
       "c\\x8212;d\n", false},
      {"pictures, objects, fields, binary data and other destinations",
       "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}{\\header Kopf\\par}\\f0 a"
       "{\\pict\\wmetafile8\\picw10 0a0b}b{\\*\\shppict{\\pict\\pngblip 89504e}}c{\\object\\objemb{\\*\\objdata 01}"
       "{\\result d}}{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt Link}}e\\bin3 {}}f{\\pict\\bin2 }}}g}",
       "[align 1 li 0 ri 0 fi 0]<Arial 24>abcLinkefg\n", false},
      {"alignments and indents, paragraph properties at the paragraph's end",
       "{\\rtf1 a\\qr\\par\\pard\\qj\\li-15\\ri30 b\\par\\ql c\\par\\par}",
       "[align 2 li 0 ri 0 fi 0]<Default 24>a\n[align 8 li -15 ri 30 fi 0]<Default 24>b\n"
       "[align 1 li -15 ri 30 fi 0]<Default 24>c\n[align 1 li -15 ri 30 fi 0]\n", false},
      {"plain text after the last paragraph and plain reset", "{\\rtf1\\b\\i x\\plain y\\par z}",
       "[align 1 li 0 ri 0 fi 0]<Default 24 b i>x<Default 24>y\n[align 1 li 0 ri 0 fi 0]<Default 24>z\n", false},
      {"line breaks in text bytes end paragraphs", "{\\rtf1 a\\'0db\\u8233?c}",
       "[align 1 li 0 ri 0 fi 0]<Default 24>a\n[align 1 li 0 ri 0 fi 0]<Default 24>b\n"
       "[align 1 li 0 ri 0 fi 0]<Default 24>c\n", false},
      {"empty", "", "[align 1 li 0 ri 0 fi 0]\n", false},
      {"cut inside a group", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 ab\\par c{\\b d",
       "[align 1 li 0 ri 0 fi 0]<Arial 24>ab\n[align 1 li 0 ri 0 fi 0]<Arial 24>c<Arial 24 b>d\n", true},
      {"cut inside binary data", "{\\rtf1 a{\\pict\\bin10 xyz", "[align 1 li 0 ri 0 fi 0]<Default 24>a\n", true},
      {"cut inside a hex escape", "{\\rtf1 a\\'e", "[align 1 li 0 ri 0 fi 0]<Default 24>a\n", true},
      {"cut inside the font table", "{\\rtf1{\\fonttbl{\\f0 Ari", "[align 1 li 0 ri 0 fi 0]\n", true},
      {"deep groups", std::string(5000, '{') + "x", "[align 1 li 0 ri 0 fi 0]<Default 24>x\n", true},
      {"closing braces beyond the document", "{\\rtf1 a}}}b", "[align 1 li 0 ri 0 fi 0]<Default 24>a\n", false},
      {"whole binary data", "{\\rtf1 a\\bin2 }}b}", "[align 1 li 0 ri 0 fi 0]<Default 24>ab\n", false},
  };
  return fixtures;
}
