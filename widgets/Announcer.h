#pragma once

#include <QString>

#include <functional>

class QWidget;

// Screen reader support beyond names: the conversation view as text a screen reader can read,
// and short spoken notes that do not move the focus.
namespace Announcer {

// Makes the conversation view readable as text (once per program; later calls do nothing).
void installConversationText();

// Says `text` on behalf of `source`: an announcement where Qt has them (6.8 on), otherwise the
// event a screen reader follows on that kind of control (inserted text in the conversation view,
// a changed description elsewhere).
void announce(QWidget *source, const QString &text);

// Hears every announcement as well, whether or not a screen reader listens (tests); empty stops.
void setListener(std::function<void(QWidget *source, const QString &text)> listener);

} // namespace Announcer
