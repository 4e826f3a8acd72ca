// kestreldb-studio: the design environment.
#include "app/shell/HldStudioProgram.h"

int main(int argc, char** argv) { return RunStudio(argc, argv); }
