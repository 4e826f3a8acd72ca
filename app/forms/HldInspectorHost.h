// The object inspector's host for the form's objects: every row is asked
// of the selected object's IHldInspectable, and the controls' published
// properties are registered with the type information.
#pragma once

class TInspector;

// Registers the published properties of the form controls; once per
// process, later calls do nothing.
void RegisterControlTypeInfo();

// Sets Inspector's hooks so that an instance that implements
// IHldInspectable answers for its rows; any other instance keeps the
// inspector's own answers.
void ConnectInspectorHost(TInspector &Inspector);
