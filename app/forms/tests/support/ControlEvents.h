// What a user does to a control, sent as mouse events: the steps several
// control tests share.
#pragma once

class TComboBoxBase;

// Opens Combo's drop-down with its button and clicks the item Row; fails
// the test when the list does not show.
void ChooseFromDropDown(TComboBoxBase& Combo, int Row);
