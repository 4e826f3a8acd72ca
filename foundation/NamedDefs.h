// Named table constraints that travel between the data-definition layer, the
// SQL parser, the stored table and the engine interface: primary and unique
// keys, foreign keys (and check constraints, derived elsewhere from the same
// base), and the owning list that holds the definitions of one table.
//
// Column names in these definitions may carry a leading "$", the mark of a
// column reference in expressions: the CreateW constructors add it, the name
// getters remove it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/KdbServices.h"
#include "foundation/ObjectList.h"
#include "platform/classlib/Classes.h"

class TKdbNamedDef : public TObject {
public:
  // The name is cut to 255 characters.
  explicit TKdbNamedDef(std::string_view Name);

  const std::string& Name() const { return FName; }
  void SetName(std::string_view Name) { FName = Name; }
  // A new definition equal to this one, without the fields an open table fills.
  virtual std::unique_ptr<TKdbNamedDef> Clone() const = 0;

private:
  std::string FName;
};

// The definitions of one table; the list owns them.
class TKdbNamedDefs : public TcvObjectList {
public:
  TKdbNamedDefs() : TcvObjectList(true) {}

  // The index of the new entry.
  int32_t Add(std::unique_ptr<TKdbNamedDef> Def);
  // The index of the first definition named Name (ASCII letters compared
  // without case), -1 when none.
  int32_t FindIndex(std::string_view Name) const;
  // Deletes and frees the definition named Name, when there is one.
  void DeleteByName(std::string_view Name);
  // The definition at Index (nullptr for an empty entry); EInvalidCast when
  // the entry holds another object, EListError outside the list.
  TKdbNamedDef* GetDef(int32_t Index) const;
};

// A primary key or a unique constraint.
class TKdbCandidateKeyDef : public TKdbNamedDef {
public:
  // Columns from ColumnsText as ColumnsFromText reads it.
  TKdbCandidateKeyDef(std::string_view Name, bool IsPrimary, std::string_view ColumnsText);
  static std::unique_ptr<TKdbCandidateKeyDef> CreateW(std::string_view Name, bool IsPrimary,
                                                      std::u16string_view ColumnsText);

  bool IsPrimary() const { return FIsPrimary; }
  const TStringList& Columns() const { return FColumns; }

  // Appends the comma-separated items of Text (blanks around them removed);
  // a leading "$" is dropped, and an item then in braces loses them.
  void ColumnsFromText(std::string_view Text);
  void AddColumn(std::string_view Name);
  // The columns joined by ",", each without one leading "$".
  std::u16string GetColumnNames() const;
  // Each column as "${name}", joined by ",".
  std::string GetKeyExpression() const;
  std::unique_ptr<TKdbNamedDef> Clone() const override;

  // Filled by the stored table when it builds or checks the key's index.
  TKdbKeyPartArray IndexDefinition{};

private:
  bool FIsPrimary;
  TStringList FColumns;
};

// Actions of a foreign key when a parent row is updated or deleted.
constexpr uint8_t KdbFkReject = 0;
constexpr uint8_t KdbFkSetNull = 1;
constexpr uint8_t KdbFkSetDefault = 2;
constexpr uint8_t KdbFkCascade = 3;

// An integrity rule from this (child) table to a parent table.
class TKdbForeignKeyDef : public TKdbNamedDef {
public:
  // Both column texts are read as comma texts (items separated by commas or
  // blanks, double quotes around items that contain either).
  TKdbForeignKeyDef(std::string_view Name, std::string_view ColumnsText, std::string_view ParentTable,
                    std::string_view ParentColumnsText, uint8_t UpdateAction, uint8_t DeleteAction);
  // As the constructor, then "$" is put before every column name of both lists.
  static std::unique_ptr<TKdbForeignKeyDef> CreateW(std::string_view Name, std::u16string_view ColumnsText,
                                                    std::string_view ParentTable, std::u16string_view ParentColumnsText,
                                                    uint8_t UpdateAction, uint8_t DeleteAction);

  const TStringList& Columns() const { return FColumns; }
  const TStringList& ParentColumns() const { return FParentColumns; }
  const std::string& ParentTable() const { return FParentTable; }
  uint8_t UpdateAction() const { return FUpdateAction; }
  uint8_t DeleteAction() const { return FDeleteAction; }

  void AddColumn(std::string_view Name);
  void AddParentColumn(std::string_view Name);
  void SetParentTable(std::string_view Name) { FParentTable = Name; }
  void SetUpdateAction(uint8_t Action) { FUpdateAction = Action; }
  void SetDeleteAction(uint8_t Action) { FDeleteAction = Action; }
  // The names joined by ",", each without one leading "$".
  std::u16string GetColumnNames() const;
  std::u16string GetParentColumnNames() const;
  // The lists' comma texts, names as stored.
  std::string GetColumnsText() const { return FColumns.GetCommaText(); }
  std::string GetParentColumnsText() const { return FParentColumns.GetCommaText(); }
  std::unique_ptr<TKdbNamedDef> Clone() const override;

  // Filled by the stored table while the table is open; a set top bit of an
  // index number means no index.
  uint8_t ChildIndex = 0;
  uint16_t ParentTableHandle = 0;
  uint8_t ParentIndex = 0;

private:
  TStringList FColumns;
  std::string FParentTable;
  TStringList FParentColumns;
  uint8_t FUpdateAction;
  uint8_t FDeleteAction;
};
