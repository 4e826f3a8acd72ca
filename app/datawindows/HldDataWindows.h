// The data windows library's start-up and the controls' language classes.
//
// The form controls cannot reach the scripting host themselves: the start-up
// installs the two calls through which a control becomes a language object
// of its class, and the application registers the controls' classes with
// its scripting host when it registers its object model.
#pragma once

#include <cstdint>
#include <string>

class TKdbEasyScripting;

// Installs the controls' calls to RegisterObject and UnregisterObject of
// the scripting host, and registers the published properties of the
// controls, the grid and the window for the object inspector.
void InitializeDataWindows();
// Removes them again (for tests).
void FinalizeDataWindows();

// Registers "Control" and the nineteen control classes below it, each with
// its parent and members; passes on the host's error ("Registering easy
// class %s").
void RegisterControlClasses(TKdbEasyScripting& Scripting);
// Removes the same classes in the same order.
void UnregisterControlClasses(TKdbEasyScripting& Scripting);
// Registers "DataWnd" with the data window's members, for hosts without
// the main window's object model.
void RegisterDataWindowClass(TKdbEasyScripting& Scripting);
// Reads the form file FileName and registers its class ClassName with
// Scripting as a data window showing that form does, without making one;
// Caption names the form in the boxes.  The class id, 0 after a box; a
// file that cannot be read raises.
int32_t RegisterFormFileClass(TKdbEasyScripting& Scripting, const std::string& ClassName, const std::string& Caption,
                              const std::string& FileName);

// The language numbers a class's members by their place: its own list
// first, then its parent's, and so on.  The controls answer the numbers of
// their member tables (8 Text, 11 Checked, ...).  This gives the table's
// number of the member at place MemberNo of control class ClassName; 0
// stays 0, and a place outside the class or a class that is no control
// class is given back as it is.
uint16_t ControlMemberNumber(const std::string& ClassName, uint16_t MemberNo);
