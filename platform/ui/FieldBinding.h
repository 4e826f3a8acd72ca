// The binding of a control to one field of a data source, on the data
// link: it shows the field's text whenever the record or the field
// changes, posts the control's edited text into the field when the record
// is updated, tells the control whether it may change the field (the
// binding's own read-only flag, the field's and the dataset's), and keeps
// the modified flag between the user's change and the post.
//
// The control takes part through callbacks: on the text path ShowText (the
// binding shows the field's text) and ControlText (the text to post); on
// the value path, for controls that show a value rather than a text (a
// Boolean, a date-time, a chosen value), ShowValue and ControlValue; and
// ReadOnlyChanged.  Set, the value callbacks take the place of the text
// ones.  Texts are Windows-1252.
//
// Numbers are shown and read as the user writes them: a float field shows
// its own text (decimal comma, the column's decimals), or with
// FloatDecimals set exactly that many decimals; a posted text takes "," or
// "." as decimal point.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/classlib/Variants.h"
#include "platform/data/DataLinks.h"

class TField;

class TFieldBinding {
public:
  TFieldBinding();
  ~TFieldBinding();
  TFieldBinding(const TFieldBinding&) = delete;
  TFieldBinding& operator=(const TFieldBinding&) = delete;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  TDataSet* DataSet() const;
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& Value);
  // The bound field while the dataset is open; null otherwise.
  TField* Field() const { return FField; }

  // The binding's own read-only flag.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // A field is bound and neither the binding, the field nor its dataset is
  // read-only.
  bool CanModify() const;

  // Puts the dataset into the edit state (the data source's AutoEdit
  // permitting) before the user changes the text; false when the field
  // cannot be changed now.
  bool Edit();
  bool Modified() const { return FModified; }
  // The user changed the text: the dataset goes into the edit state (the
  // data source's AutoEdit permitting) and the binding is marked modified.
  // False when the field cannot be changed now.
  bool Modify();
  void SetModified(bool Value) { FModified = Value; }
  // Posts the control's text into the field when it was modified.
  void UpdateRecord();
  // Shows the field's text again and forgets the modification.
  void Reset();

  // The field's text as the control shows it; "" for a null field.
  std::string FieldText() const;
  // Writes Text into the field: "" as an empty string value, a float field
  // through the number reader.  Raises the field's errors, and refuses a
  // text longer than a string field holds (the field would cut it) with
  // EDatabaseError before anything is written.
  void SetFieldText(const std::string& Text);

  // The field's value; Null for a null field or none bound.
  TVariant FieldValue() const;
  // Writes Value into the field; Null (or Empty) clears it.  Raises the
  // field's errors.
  void SetFieldValue(const TVariant& Value);

  // The characters a string field holds; 0 for any other field.
  int32_t MaxTextLength() const;

  // Decimals of a float field's text; -1 for FloatToStr's text.
  int32_t FloatDecimals = -1;

  std::function<void(const std::string& Text)> ShowText;
  std::function<std::string()> ControlText;
  std::function<void(const TVariant& Value)> ShowValue;
  std::function<TVariant()> ControlValue;
  std::function<void(bool ReadOnly)> ReadOnlyChanged;
  // The bound field became another one (or none).
  std::function<void()> FieldChanged;

private:
  class TLink;
  friend class TLink;
  void FindField();
  void RecordChanged(TField* Field);
  void UpdateData();
  void StateChanged();
  // Raises EDatabaseError for a text longer than the string field holds.
  void CheckTextLength(const std::string& Text) const;

  std::unique_ptr<TLink> FLink;
  std::string FFieldName;
  TField* FField = nullptr;
  bool FReadOnly = false;
  bool FModified = false;
};
