#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <utility>

// The application's default error display: an error that a handler does not handle itself ends
// that handler and is shown in a message box captioned "Czatowik"; the program goes on.
namespace ErrorDisplay {

// The text as shown: a full stop is added when the last character sorts after ".".
QString displayText(const QString &text);

// Shows the error (or hands it to the sink that tests install instead of a modal box).
void show(const QString &text);
void show(const std::exception &error);

// Tests replace the message box with a sink; an empty function restores the box.
void setSink(std::function<void(const QString &shownText)> sink);

// Runs a handler body; whatever it throws goes to the display and never crosses the event loop.
template <typename F>
void guarded(F &&body) noexcept
{
    try {
        std::forward<F>(body)();
    } catch (const std::exception &e) {
        show(e);
    } catch (...) {
        show(QStringLiteral("Unknown error"));
    }
}

} // namespace ErrorDisplay
