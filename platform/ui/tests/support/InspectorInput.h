// Drives the object inspector as a user does: a row's value list opened
// and an item chosen with the keys, or a text typed into a row's field and
// confirmed with Enter.  Texts are UTF-8.
#pragma once

#include <string>

class TInspector;

void ChooseInInspector(TInspector& Inspector, const std::string& Property, const char* Item);
void TypeInInspector(TInspector& Inspector, const std::string& Property, const char* Text);
