// The picture formats that the form controls show beyond the blob
// provider's own: GIF, JPEG and PCX, recognised by their first bytes.
#pragma once

// Registers the three formats with the blob provider unless they are
// registered already, so that start-up may run more than once.
void RegisterHldPictureFormats();
