// The nested modal data windows of linked records, as a host without a
// project opens them (dataview and the tests; in the program the main
// window answers the two hooks).  A nested window shows a table of the
// calling window's database through the form named, or else through the
// table's default entry form, written to a temporary file that is removed
// again; it gets the caller's hooks, so that it can nest further.
#pragma once

#include "app/forms/HldDataWindowApi.h"

// Sets OnSelectInWindow and OnOpenLinkedWindow of Hooks.
void InstallNestedWindows(THldDataWindowHooks& Hooks);

// The two hooks.  Both return what the nested window's mode chose and free
// the window.
int32_t SelectInNestedWindow(IHldDataWindow& Window, const std::string& FormFileName, THldSelectionList& List,
                             int32_t Mode, const std::string& KeyText, KdbDataSet::TKdbTable* Table,
                             const std::string& Caption);
void OpenLinkedNestedWindow(IHldDataWindow& Window, TDataSource* Master, THldSelectionList& List, bool AskForIds,
                            bool Flag, const std::string& KeyText, const std::string& IndexName,
                            const std::string& FormFileName, const std::string& Caption, int32_t ModalMode,
                            int32_t CurrentNumber, const std::string& LinkColumn, const std::string& LinkedColumn,
                            const std::string& LinkedTable);
