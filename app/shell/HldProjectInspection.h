// The project's objects in the object inspector: the published properties
// of the project, its database record, the families, the elements and the
// forms, and what each answers the inspector (German names, value lists,
// read-only state, own handling of values and editors).  The model knows
// nothing of the inspector; these adapters answer for it.
#pragma once

#include <memory>
#include <string>

#include "app/forms/HldInspectable.h"

class TObject;
class TStringList;
class THldProjectElement;
class THldProjectWindow;

// Registers the published properties of the project classes; once per
// process, later calls do nothing.
void RegisterProjectTypeInfo();

// What Object answers the inspector; null for an object that is not of
// the project model.  The adapter refers to Object and must not outlive it.
std::unique_ptr<IHldInspectable> InspectableOf(TObject& Object);

// The help lines of an element: class + "." + property + "=" + text.
void AddHelpTexts(const THldProjectElement& Element, TStringList* List);

// Connects the window's inspector: its rows ask the shown object's
// answers, values go through the window.
void ConnectProjectInspector(THldProjectWindow& Window);
