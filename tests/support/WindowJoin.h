#pragma once

// A join as the user makes it: the folder and the nick typed into the settings window, then OK.

#include "chat/ChatSession.h"
#include "forms/kodSet.h"
#include "store/LockWait.h"
#include "tests/support/Bounds.h"
#include "tests/support/Controls.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The join waits for the registry's lock at most its bound, and runs on the chat object's thread:
// its answer comes back to the window within that and a loaded machine's margin.
inline const int WindowJoinTimeoutMs = int(chat::ChatSession::joinLockWait().count()) + LoadMarginMs;

// True once the join's answer came back to the window (whether it joined or not).
inline bool joinAnswered(const TfmSet &settings)
{
    return QTest::qWaitFor([&] { return !settings.joining(); }, WindowJoinTimeoutMs);
}

// Types and clicks; true once the answer came back and the window made way for the chat.
inline bool joinThroughWindow(TfmSet &settings, const QString &folder, const QString &nick)
{
    control<QLineEdit>(settings, QStringLiteral("folderField"))->setText(folder);
    control<QLineEdit>(settings, QStringLiteral("nickField"))->setText(nick);
    QTest::mouseClick(control<QPushButton>(settings, QStringLiteral("joinButton")), Qt::LeftButton);
    return joinAnswered(settings) && settings.isHidden();
}
