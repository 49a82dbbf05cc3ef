/*
 * Turns start at login on and off by writing or deleting a single desktop entry, whose existence
 * is the whole setting. enable() has entryText() build the content and puts it at entryPath();
 * isEnabled() and disable() work out that path anew, so they agree as long as the environment
 * stays the same between calls.
 */
#include "platform/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Autostart {
namespace {

// A string value's escapes.
QString escapedValue(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

// One argument of Exec, always quoted: inside the quotes ", `, $ and \ take a backslash, and a
// per cent sign is doubled so that it is never a field code.
QString quotedArgument(const QString &argument)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

QString entryPath()
{
    // A relative value counts as unset, as the XDG base directory rules ask.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/czatowik.desktop");
}

bool isEnabled() { return QFile::exists(entryPath()); }

QString entryText(const QString &program, const QString &workingDir, const QStringList &arguments)
{
    QStringList exec{quotedArgument(program)};
    for (const QString &argument : arguments)
        exec << quotedArgument(argument);
    // Quoting comes first, escaping of the joined line second, because a reader undoes them in
    // reverse: the nick a$b becomes "a\$b" and stands in the file as "a\\$b". Both values go in
    // through one arg() call, so a %2 inside a folder name is not taken for a place marker.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Czatowik\n"
                          "Comment=Czat w sieci lokalnej, uruchamiany po zalogowaniu\n"
                          "Icon=czatowik\n"
                          "Exec=%1\n"
                          "Path=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapedValue(exec.join(QLatin1Char(' '))), escapedValue(workingDir));
}

bool enable(const QString &folder, const QString &nick, QString *error)
{
    // Without a folder the nick is dropped too, and Exec holds the program alone.
    const QStringList arguments =
        folder.isEmpty() ? QStringList() : QStringList{QStringLiteral("--join"), folder, nick};
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QFileInfo(path).absolutePath();
        return false;
    }
    // The text goes to a temporary file that replaces the entry only in commit(), so a failed
    // write leaves the previous entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(entryText(QCoreApplication::applicationFilePath(), QDir::currentPath(), arguments).toUtf8()) < 0
        || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool disable(QString *error)
{
    QFile file(entryPath());
    // An entry that is already gone counts as success and leaves *error untouched.
    if (!file.exists() || file.remove())
        return true;
    *error = file.errorString();
    return false;
}

} // namespace Autostart
