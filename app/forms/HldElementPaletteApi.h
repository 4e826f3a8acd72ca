// The palette of form elements a form editor places: the main window shows
// one with the standard elements and one per table with its fields.
#pragma once

#include <cstdint>
#include <string>

class TComponent;
class QWidget;

class IHldElementPalette {
public:
  virtual ~IHldElementPalette() = default;

  virtual QWidget* Widget() = 0;
  // The base name of the table whose fields the palette offers; empty for
  // the standard palette.
  virtual const std::string& TableName() const = 0;
  virtual void SetTableName(const std::string& Name) = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void Clear() = 0;
  // A prototype control (owned by the palette from now on), its caption
  // and its image.
  virtual void AddItem(TComponent* Prototype, const std::string& Caption, int32_t ImageIndex) = 0;
};
