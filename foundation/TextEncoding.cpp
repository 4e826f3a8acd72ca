/*
 * Rewrites a text character by character, either as quoted literals joined with "+" or with HTML
 * entities. Both HTML encoders run the same template, and wide characters below 256 go through the
 * single-byte lookup, so the two forms agree on names and numbers. The encoders build their result
 * apart and then replace the caller's text with it.
 */
#include "foundation/TextEncoding.h"

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

struct TNamedEntity {
  uint8_t Code;
  const char* Name;
};

// Searched from the front, so the order is free; a code from 128 up that is not listed, such as
// 195, comes out as a number.
constexpr TNamedEntity kNamedEntities[] = {
    {34, "quot"},    {38, "amp"},     {60, "lt"},      {62, "gt"},      {162, "cent"},   {169, "copy"},
    {192, "Agrave"}, {193, "Aacute"}, {194, "Acirc"},  {196, "Auml"},   {197, "Aring"},  {198, "AElig"},
    {200, "Egrave"}, {201, "Eacute"}, {202, "Ecirc"},  {204, "Igrave"}, {205, "Iacute"}, {206, "Icirc"},
    {209, "Ntilde"}, {210, "Ograve"}, {211, "Oacute"}, {212, "Ocirc"},  {214, "Ouml"},   {216, "Oslash"},
    {217, "Ugrave"}, {218, "Uacute"}, {219, "Ucirc"},  {220, "Uuml"},   {223, "szlig"},  {224, "agrave"},
    {225, "aacute"}, {226, "acirc"},  {228, "auml"},   {229, "aring"},  {230, "aelig"},  {232, "egrave"},
    {233, "eacute"}, {234, "ecirc"},  {236, "igrave"}, {237, "iacute"}, {238, "icirc"},  {241, "ntilde"},
    {242, "ograve"}, {243, "oacute"}, {244, "ocirc"},  {246, "ouml"},   {248, "oslash"}, {249, "ugrave"},
    {250, "uacute"}, {251, "ucirc"},  {252, "uuml"},
};

// Closes the segment Text whose quote kind is Kind (0 when it has none).
void AppendSegment(std::u16string& Out, const std::u16string& Text, char16_t Kind) {
  // A segment without quotes could take either kind and gets the single one.
  char16_t enclose = Kind == u'\'' ? u'"' : u'\'';
  if (!Out.empty()) Out += u'+';
  Out += enclose;
  Out += Text;
  Out += enclose;
}

// The new text is not scanned again, so the "&" of an entity is not itself encoded.
template <typename TText, typename TEntity>
void ReplaceByEntities(TText& S, std::basic_string_view<typename TText::value_type> Keep, TEntity Entity) {
  TText r;
  for (auto c : S) {
    if (Keep.find(c) != Keep.npos) r += c;
    else r += Entity(c);
  }
  S = std::move(r);
}

}  // namespace

std::u16string QuoteLiteralW(std::u16string_view S) {
  if (S.empty()) return u"''";
  std::u16string out, segment;
  char16_t kind = 0;
  for (char16_t c : S) {
    // Closes the segment before c is added, so the differing quote opens the next one: it's" gives
    // "it's"+'"'.
    if ((c == u'\'' || c == u'"') && kind != 0 && c != kind) {
      AppendSegment(out, segment, kind);
      segment.clear();
      kind = 0;
    }
    if ((c == u'\'' || c == u'"') && kind == 0) kind = c;
    segment += c;
  }
  AppendSegment(out, segment, kind);
  return out;
}

std::string HtmlEntityName(char Ch) {
  // As a signed char, 233 would be -23 and match no code.
  uint8_t code = static_cast<uint8_t>(Ch);
  for (const TNamedEntity& e : kNamedEntities)
    if (e.Code == code) return std::string("&") + e.Name + ";";
  if (code >= 128) return "&#" + IntToStr(code) + ";";
  return std::string(1, Ch);
}

std::u16string HtmlEntityW(char16_t Ch) {
  if (Ch >= 256) return std::u16string(1, Ch);
  return AnsiToWide(HtmlEntityName(static_cast<char>(Ch)));
}

int32_t HtmlEncodeW(std::u16string& S, std::u16string_view Keep) {
  ReplaceByEntities(S, Keep, HtmlEntityW);
  return 0;
}

int32_t HtmlEncode(std::string& S, std::string_view Keep) {
  ReplaceByEntities(S, Keep, HtmlEntityName);
  return 0;
}
