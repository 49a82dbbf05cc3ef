/*
 * Keeps a reference to the caller's line store, which must outlive this widget.
 */
#include "widgets/ShadowLog.h"

ShadowLog::ShadowLog(const LineStore &shownLines, QWidget *parent) : QWidget(parent), m_lines(shownLines)
{
    setFocusPolicy(Qt::NoFocus);
}
