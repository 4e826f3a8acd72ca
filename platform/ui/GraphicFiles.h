// Picture files: the graphic class that reads a file, chosen by the file's
// extension as the class library's picture does (bmp, pcx, gif, jpg, jpeg).
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/Pictures.h"

// The class for Extension, with or without its dot, in any case; nil for
// an extension no class reads.
TGraphicClass GraphicClassOfExtension(std::string_view Extension);

// Reads the file FileName into Picture with the class of its extension.
// EInvalidGraphic "Unknown picture file extension (.ext)" for another
// extension, EInvalidGraphic for data the class cannot read, EStreamError
// for a file that cannot be read; the picture is kept on every failure.
void LoadPictureFromFile(TPicture& Picture, const std::string& FileName);
