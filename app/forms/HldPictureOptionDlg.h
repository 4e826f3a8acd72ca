// The dialog that asks whether a picture file is embedded in the record or
// linked to it.  One shared instance serves every picture control.
#pragma once

#include "platform/ui/Forms.h"

class QPushButton;
class QRadioButton;

class THldPictureOptionDialog : public TForm {
public:
  explicit THldPictureOptionDialog(TComponent* AOwner = nullptr);

  // "Einbetten" is checked.
  bool Embed() const;
  void SetEmbed(bool Value);

  QRadioButton* EmbedButton = nullptr;
  QRadioButton* LinkButton = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

// The shared dialog, made on first use and kept until
// FreePictureOptionDialog.
THldPictureOptionDialog& PictureOptionDialog();
void FreePictureOptionDialog();
