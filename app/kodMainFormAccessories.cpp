// TEMPORARY: replaced by the accessory windows work.
#include "app/kodMainForm.h"

void TMainForm::SpeedButton3Click() {}
void TMainForm::SpeedButton4Click() {}
void TMainForm::Napiszdoautora1Click() {}
