// TEMPORARY: replaced by the extras work (save, hide, themes, menu, panels, skins).
#include "app/kodMainForm.h"

void TMainForm::buildExtras() {}
void TMainForm::setColour(Target target, const Colour &value) { m_colours[static_cast<int>(target)] = value; }
void TMainForm::FormCreate() {}
void TMainForm::SpeedButton1Click() {}
void TMainForm::SpeedButton2Click() {}
void TMainForm::Pomoc1Click() {}
void TMainForm::OAutorze1Click() {}
void TMainForm::Oprogramie1Click() {}
void TMainForm::AboutTimer() {}
void TMainForm::AuthorTimer() {}
void TMainForm::Reklama1Click() {}
void TMainForm::Serwisprogramu1Click() {}
void TMainForm::MenuChange() {}
void TMainForm::Domylny1Click() {}
void TMainForm::Wiosna1Click() {}
void TMainForm::Lato1Click() {}
void TMainForm::Jesie1Click() {}
void TMainForm::Zima1Click() {}
void TMainForm::Wesoy1Click() {}
void TMainForm::Dziecicy1Click() {}
void TMainForm::Rolinny1Click() {}
void TMainForm::echniczny1Click() {}
void TMainForm::N3Click() {}
void TMainForm::forOla1Click() {}
