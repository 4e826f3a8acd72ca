// A form with one of every basic control: the three label kinds with
// frames and colours, single-line, multi-line, password and masked edits
// in a frame, lines of every style and orientation, a button, a page
// control of three tabs and a timer.  For the look of the controls
// (formview --fixture) and the factory's tests.
#pragma once

class THldMask;

void BuildControlsFixtureForm(THldMask& Mask);
