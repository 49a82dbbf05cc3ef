#include "widgets/ShadowLog.h"

ShadowLog::ShadowLog(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}
