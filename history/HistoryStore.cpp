#include "history/HistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace history {
namespace {

const QByteArray Magic = QByteArrayLiteral("Czatowik: rozmowa");
const QByteArray FolderKey = QByteArrayLiteral("Folder: ");
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString NameFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
const QString Suffix = QStringLiteral(".txt");

constexpr QFileDevice::Permissions OwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions OwnerOnlyDir = OwnerOnlyFile | QFileDevice::ExeOwner;

struct Header {
    bool valid = false;
    QString folder;
    QDateTime started;
};

// The header and, when asked, the lines; a file of another kind gives an invalid header.
Header parse(const QByteArray &bytes, QList<Line> *lines)
{
    Header header;
    const QList<QByteArray> rows = bytes.split('\n');
    if (rows.size() < 2 || rows[0] != Magic || !rows[1].startsWith(FolderKey))
        return header;
    header.valid = true;
    header.folder = QString::fromUtf8(rows[1].mid(FolderKey.size()));
    for (qsizetype i = 2; i < rows.size(); ++i) {
        const QByteArray &row = rows[i];
        const qsizetype tab = row.indexOf('\t');
        if (tab < 0)
            continue; // the empty text after the last line end
        const QDateTime arrived = QDateTime::fromString(QString::fromLatin1(row.left(tab)), TimeFormat);
        if (!header.started.isValid())
            header.started = arrived;
        if (!lines)
            break;
        lines->append({arrived, QString::fromUtf8(row.mid(tab + 1))});
    }
    return header;
}

QByteArray encode(const QList<Line> &lines)
{
    QByteArray bytes;
    for (const Line &line : lines)
        bytes += line.arrived.toString(TimeFormat).toLatin1() + '\t' + line.text.toUtf8() + '\n';
    return bytes;
}

// Only the start of a file is read for the list: the header and the first line's time.
QByteArray head(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(4096);
    const qsizetype cut = bytes.lastIndexOf('\n');
    return cut >= 0 ? bytes.left(cut + 1) : bytes;
}

} // namespace

HistoryStore::HistoryStore(QString dir) : m_dir(std::move(dir)) {}

QString HistoryStore::defaultDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Czatowik/historia");
}

QString HistoryStore::absoluteFolder(const QString &folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

bool HistoryStore::makeDir() const
{
    // The program's data folder and the history folder inside it: the owner's alone.
    const QString parent = QFileInfo(m_dir).absolutePath();
    for (const QString &dir : {parent, m_dir}) {
        if (!QDir().mkpath(dir) || !QFile::setPermissions(dir, OwnerOnlyDir))
            return false;
    }
    return true;
}

QList<Conversation> HistoryStore::conversations() const
{
    QList<Conversation> found;
    const QDir dir(m_dir);
    for (const QFileInfo &info : dir.entryInfoList({QLatin1Char('*') + Suffix}, QDir::Files)) {
        const Header header = parse(head(info.filePath()), nullptr);
        if (!header.valid || !header.started.isValid())
            continue;
        found.append({info.filePath(), header.folder, header.started, info.lastModified()});
    }
    std::sort(found.begin(), found.end(), [](const Conversation &a, const Conversation &b) {
        return a.started != b.started ? a.started > b.started : a.path > b.path;
    });
    return found;
}

std::optional<Conversation> HistoryStore::latestIn(const QString &folder) const
{
    // The one last written to: a conversation that began earlier may have gone on longer.
    const QString wanted = absoluteFolder(folder);
    std::optional<Conversation> latest;
    for (const Conversation &conversation : conversations()) {
        if (conversation.folder == wanted && (!latest || conversation.last > latest->last))
            latest = conversation;
    }
    return latest;
}

QList<Line> HistoryStore::read(const QString &path) const
{
    QFile file(path);
    QList<Line> lines;
    if (file.open(QIODevice::ReadOnly))
        parse(file.readAll(), &lines);
    return lines;
}

QString HistoryStore::create(const QString &folder, const QDateTime &started) const
{
    if (!makeDir())
        return {};
    const QString stem = QDir(m_dir).filePath(started.toString(NameFormat));
    for (int n = 0; n < 1000; ++n) {
        const QString path = stem + (n ? QStringLiteral("-%1").arg(n) : QString()) + Suffix;
        QFile file(path);
        // NewOnly: two copies of the program starting conversations in the same second each get
        // their own file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnlyFile))
            continue;
        const QByteArray header = Magic + '\n' + FolderKey + absoluteFolder(folder).toUtf8() + '\n';
        if (file.write(header) != header.size()) {
            file.remove();
            return {};
        }
        return path;
    }
    return {};
}

bool HistoryStore::append(const QString &path, const QList<Line> &lines) const
{
    if (lines.isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, OwnerOnlyFile))
        return false;
    const QByteArray bytes = encode(lines);
    return file.write(bytes) == bytes.size() && file.flush();
}

int HistoryStore::removeOlderThan(int days, const QDateTime &now) const
{
    const QDateTime limit = now.addDays(-days);
    int removed = 0;
    for (const Conversation &conversation : conversations()) {
        if (conversation.last < limit && QFile::remove(conversation.path))
            ++removed;
    }
    return removed;
}

} // namespace history
