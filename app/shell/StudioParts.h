// The start-up of the design environment's parts: the libraries of the
// windows register what the main window builds through the shell
// registry.  The one place that knows those libraries.
#pragma once

void RegisterStudioParts();

class THldShellRegistry;
// The job output part of it: the job and report preview windows, the print
// target dialog, the job renderers and the table password prompt.
void RegisterJobOutput(THldShellRegistry& Registry);
