// The field classes a TKdbDataSet makes for its default fields: texts
// that may show a linked record, wide texts that store an empty text as a
// value, large integers, and blobs whose wide text is UTF-16.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classlib/Variants.h"
#include "platform/data/Fields.h"

namespace KdbDataSet {

// A text field.  On a link field its integer is the linked record's id,
// while its text stays the linked record's display text.
class TKdbStringField : public TStringField {
public:
  explicit TKdbStringField(TComponent* AOwner = nullptr) : TStringField(AOwner) {}
  int32_t GetAsInteger() const override;
  // On a link field the id is written into the link column as it is.
  void SetAsInteger(int32_t Value) override;
};

// A wide text field that writes an empty text as an empty value, not as
// Null.
class TKdbWideStringField : public TWideStringField {
public:
  explicit TKdbWideStringField(TComponent* AOwner = nullptr) : TWideStringField(AOwner) {}
  void SetAsString(const std::string& Value) override;
  void SetAsWideString(const std::u16string& Value) override;
};

class TKdbLargeIntField : public TLargeintField {
public:
  explicit TKdbLargeIntField(TComponent* AOwner = nullptr) : TLargeintField(AOwner) {}

protected:
  // The variant as a 64-bit integer, through AsLargeInt.
  void SetVarValue(const TVariant& Value) override;
};

// A Blob or wide-memo field.  Its wide text is the bytes read as UTF-16
// units; a wide memo's single-byte text and variant go through it.
class TKdbBlobField : public TBlobField {
public:
  explicit TKdbBlobField(TComponent* AOwner = nullptr) : TBlobField(AOwner) {}
  std::string GetAsString() const override;
  void SetAsString(const std::string& Value) override;
  // An odd last byte becomes a unit of its own.
  std::u16string GetAsWideString() const override;
  // Two bytes per unit; nothing for an empty text.
  void SetAsWideString(const std::u16string& Value) override;
  TVariant GetAsVariant() const override;

protected:
  void SetVarValue(const TVariant& Value) override;

private:
  bool IsWideMemo() const;
};

}  // namespace KdbDataSet
