#include "app/kodMainForm.h"

#include "widgets/ErrorDisplay.h"

#include <QDialog>

// Each accessory window lives as long as the program and is only ever shown modally from here;
// what it returns does not matter to the main window.

void TMainForm::SpeedButton3Click()
{
    ErrorDisplay::guarded([&] {
        if (m_retorts)
            m_retorts->exec();
    });
}

void TMainForm::SpeedButton4Click()
{
    ErrorDisplay::guarded([&] {
        if (m_tools)
            m_tools->exec();
    });
}

void TMainForm::Napiszdoautora1Click()
{
    ErrorDisplay::guarded([&] {
        if (m_message)
            m_message->exec();
    });
}
