// The application's style as the bars of the main windows need it.
#pragma once

// Every Qt tool bar and menu bar decodes the picture of its extension
// button from image files when it is made.  Wraps the application's style,
// once per process, in one that decodes each such picture once and hands
// out that copy; every other answer is the wrapped style's.  Needs a
// QApplication; calling it again changes nothing.
void KeepBarExtensionIcons();
