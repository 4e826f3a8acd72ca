// Data sources and data links: how controls and detail datasets follow a
// dataset.
//
// A TDataSource stands between one dataset and any number of data links.
// The dataset tells its data sources every TDataEvent; a data source passes
// it to its links, which turn it into the calls a control overrides
// (ActiveChanged, RecordChanged, DataSetScrolled, ...).  A link shows
// BufferCount rows: the dataset keeps at least as many record buffers as its
// widest link, and each link keeps the index of its first row among them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/Components.h"
#include "platform/data/DataSet.h"

class TDataLink;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TDataChangeEvent = std::function<void(TObject* Sender, TField* Field)>;

class TDataSource : public TComponent {
public:
  explicit TDataSource(TComponent* AOwner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool Value) { FAutoEdit = Value; }
  // The dataset's state; inactive without a dataset or while disabled.
  TDataSetState State() const { return FState; }
  // Puts the dataset into the edit state when AutoEdit allows it.
  void Edit();
  // True when this source, or the master chain of its dataset, leads to
  // DataSet.
  bool IsLinkedTo(TDataSet* DataSet) const;
  int32_t DataLinkCount() const { return static_cast<int32_t>(FDataLinks.size()); }

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  friend class TDataSet;
  friend class TDataLink;
  void AddDataLink(TDataLink* Link);
  void RemoveDataLink(TDataLink* Link);
  // Called by the dataset for every event it tells.
  void DataEvent(TDataEvent Event, intptr_t Info);
  void NotifyDataLinks(TDataEvent Event, intptr_t Info);
  void NotifyLinkTypes(TDataEvent Event, intptr_t Info, bool LinkType);
  void SetState(TDataSetState Value);
  void UpdateState();

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = TDataSetState::dsInactive;
  std::vector<TDataLink*> FDataLinks;
};

// The base of everything that follows a data source.  A link that is freed
// leaves its data source.
class TDataLink : public TPersistent {
public:
  TDataLink() = default;
  ~TDataLink() override;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* Value);
  TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
  // The data source is open and enabled with an active dataset.
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // The rows this link shows; the dataset keeps at least that many buffers.
  int32_t BufferCount() const { return FBufferCount; }
  void SetBufferCount(int32_t Value);
  // The active row among this link's rows, 0 .. RecordCount-1.
  int32_t ActiveRecord() const;
  void SetActiveRecord(int32_t Value);
  // Rows filled, at most BufferCount.
  int32_t RecordCount() const;
  // Index of this link's first row among the dataset's buffers.
  int32_t FirstRecord() const { return FFirstRecord; }
  // Puts the dataset into the edit state (AutoEdit permitting); true when
  // the link is then editing.
  bool Edit();
  // Asks the link to write its pending value (UpdateData) unless it is
  // already doing so.
  void UpdateRecord();

protected:
  // The calls a follower overrides; the base does nothing.
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int32_t) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField*) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}
  // True for links of controls, told after the others (detail datasets
  // first, so that a control shows the detail's new rows).
  virtual bool IsControlLink() const { return true; }

private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent Event, intptr_t Info);
  void SetActive(bool Value);
  void SetEditing(bool Value);
  void UpdateState();
  // Keeps the active record inside this link's rows.
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  int32_t FBufferCount = 1;
  int32_t FFirstRecord = 0;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
};

// A link held by a detail dataset.
class TDetailDataLink : public TDataLink {
public:
  virtual TDataSet* GetDetailDataSet() { return nullptr; }

protected:
  bool IsControlLink() const override { return false; }
};

// Makes a detail dataset follow its master: OnMasterChange when the master
// moves to another record or one of the master fields changes, and
// OnMasterDisable when the master closes.  FieldNames lists the master
// fields, separated by ";".
class TMasterDataLink : public TDetailDataLink {
public:
  explicit TMasterDataLink(TDataSet* DataSet) : FDetail(DataSet) {}

  TDataSet* GetDetailDataSet() override { return FDetail; }
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& Value);
  // The master fields while the link is active.
  const std::vector<TField*>& Fields() const { return FFields; }

  TNotifyEvent OnMasterChange;
  TNotifyEvent OnMasterDisable;

protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* Field) override;

private:
  TDataSet* FDetail;
  std::string FFieldNames;
  std::vector<TField*> FFields;
};
