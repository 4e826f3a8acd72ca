// The data-bound class of an input control: the plain class TBase with a
// field binding to the control's data source.  TSelf is the bound class
// itself, so that a copy is one too.
//
// The bound class sets the binding's callbacks in its constructor; they
// are dropped before the binding lets go of its data source, so that no
// callback reaches a control that is going away.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/ui/FieldBinding.h"

class TComponent;
class TDataSource;

template <class TBase, class TSelf>
class THldBoundControl : public TBase {
public:
  template <class... TArgs>
  explicit THldBoundControl(TArgs&&... Args)
      : TBase(std::forward<TArgs>(Args)...), FBinding(std::make_unique<TFieldBinding>()) {}

  ~THldBoundControl() override {
    FBinding->ShowText = nullptr;
    FBinding->ShowValue = nullptr;
    FBinding->ReadOnlyChanged = nullptr;
    FBinding->FieldChanged = nullptr;
    FBinding->SetDataSource(nullptr);
  }

  TFieldBinding& Binding() { return *FBinding; }
  TDataSource* BoundDataSource() override { return FBinding->DataSource(); }
  void SetDataSource(TDataSource* Source) override { FBinding->SetDataSource(Source); }
  void SetDataField(const std::string& Value) override {
    TBase::SetDataField(Value);
    FBinding->SetFieldName(Value);
  }
  void UpdateRecord() override { FBinding->UpdateRecord(); }
  void SetModified(bool Value) override {
    TBase::SetModified(Value);
    FBinding->SetModified(Value);
  }

protected:
  typename TBase::TInputControl* NewCopy(TComponent* Owner) override { return BoundCopy(new TSelf(Owner)); }
  // Copy on the same data source as this control.
  TSelf* BoundCopy(TSelf* Copy) {
    Copy->SetDataSource(BoundDataSource());
    return Copy;
  }

  std::unique_ptr<TFieldBinding> FBinding;
};
