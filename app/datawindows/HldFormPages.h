// A form page filled from the controls that stand in a window or a tab
// sheet, as the data window writes its form back before saving: the
// controls of the tab order in tab order, every other control (lines,
// timers, controls taken out of the tab order) at its own place among its
// siblings, deleted controls (moved to the top -10000) left out, and each
// page control followed by its sheets' pages.
#pragma once

class QWidget;
class THldMaskPage;

// Appends one element per control of Container to Page.
void FillPageFromControls(THldMaskPage& Page, QWidget* Container);
// Appends the element of one form control to Page, a page control's with
// its sheets' pages filled.
void AppendControlElement(THldMaskPage& Page, QWidget* Control);
