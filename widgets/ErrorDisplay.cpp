/*
 * Finishes an error text with displayText(), then gives it to the sink if one is set, or else
 * shows it in a modal box over the active window.
 */
#include "widgets/ErrorDisplay.h"

#include "store/Error.h"

#include <QApplication>
#include <QMessageBox>

namespace ErrorDisplay {
namespace {

std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> s;
    return s;
}

} // namespace

QString displayText(const QString &text)
{
    // "Brak pliku" gains a full stop, while "Gotowe!" stays as it is, since "!" sorts before ".";
    // an empty text has no last character to compare.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

void show(const QString &text)
{
    const QString shown = displayText(text);
    if (sink()) {
        sink()(shown);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Czatowik"), shown, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void show(const std::exception &error) { show(store::errorText(error)); }

void setSink(std::function<void(const QString &)> s) { sink() = std::move(s); }

} // namespace ErrorDisplay
