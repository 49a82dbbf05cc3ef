#include "app/kodMainForm.h"

#include "forms/kodAdd.h"
#include "forms/kodMessage.h"
#include "forms/kodOdzywki.h"
#include "widgets/ErrorDisplay.h"

// Each accessory window lives as long as the program and is only ever shown modally from here;
// what it returns does not matter to the main window.

void TMainForm::SpeedButton3Click()
{
    ErrorDisplay::guarded([&] { fmOdzywki->exec(); });
}

void TMainForm::SpeedButton4Click()
{
    ErrorDisplay::guarded([&] { fmAdd->exec(); });
}

void TMainForm::Napiszdoautora1Click()
{
    ErrorDisplay::guarded([&] { fmMessage->exec(); });
}
