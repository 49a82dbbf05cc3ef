#include "history/HistoryStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringEncoder>

#include <algorithm>
#include <functional>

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

// Each line of `rows` (past the header) to `each`, which may stop the walk by returning false.
// Lines that arrived together share their time's text, so a time is parsed once for all of them.
void walkRows(QByteArrayView rows, const std::function<bool(const QDateTime &, QByteArrayView)> &each)
{
    qsizetype at = 0;
    QByteArrayView lastTime;
    QDateTime arrived;
    while (at < rows.size()) {
        qsizetype end = rows.indexOf('\n', at);
        if (end < 0)
            end = rows.size();
        const QByteArrayView row = rows.sliced(at, end - at);
        at = end + 1;
        const qsizetype tab = row.indexOf('\t');
        if (tab < 0)
            continue;
        const QByteArrayView time = row.first(tab);
        if (time != lastTime) {
            lastTime = time;
            arrived = QDateTime::fromString(QString::fromLatin1(time), TimeFormat);
        }
        if (!each || !each(arrived, row.sliced(tab + 1)))
            break;
    }
}

// The header, and each line to `each` (as walkRows); a file of another kind gives an invalid header.
Header parse(QByteArrayView bytes, const std::function<bool(const QDateTime &, QByteArrayView)> &each)
{
    Header header;
    const qsizetype magicEnd = bytes.indexOf('\n');
    if (magicEnd < 0 || bytes.first(magicEnd) != Magic)
        return header;
    qsizetype folderEnd = bytes.indexOf('\n', magicEnd + 1);
    if (folderEnd < 0)
        folderEnd = bytes.size();
    const QByteArrayView folderRow = bytes.sliced(magicEnd + 1, folderEnd - magicEnd - 1);
    if (!folderRow.startsWith(FolderKey))
        return header;
    header.valid = true;
    header.folder = QString::fromUtf8(folderRow.sliced(FolderKey.size()));
    walkRows(bytes.sliced(std::min(folderEnd + 1, bytes.size())), [&](const QDateTime &arrived, QByteArrayView text) {
        if (!header.started.isValid())
            header.started = arrived;
        return each && each(arrived, text);
    });
    return header;
}

// Lines come in batches that arrived together: a time is formatted once for all of them. Each
// line is encoded straight into the piece, with room made once.
QByteArray encode(QList<Line>::const_iterator from, QList<Line>::const_iterator to)
{
    QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    qsizetype room = 0;
    for (auto line = from; line != to; ++line)
        room += TimeFormat.size() + 2 + utf8.requiredSpace(line->text.size());
    QByteArray bytes(room, Qt::Uninitialized);
    char *at = bytes.data();
    QDateTime formatted;
    QByteArray time;
    for (auto line = from; line != to; ++line) {
        if (line->arrived != formatted || time.isEmpty()) {
            formatted = line->arrived;
            time = line->arrived.toString(TimeFormat).toLatin1();
        }
        at = std::copy(time.cbegin(), time.cend(), at);
        *at++ = '\t';
        at = utf8.appendToBuffer(at, line->text);
        *at++ = '\n';
    }
    bytes.truncate(at - bytes.data());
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

// The time of the file's last line, read from its end (a window that grows until it holds a whole
// row); invalid where the file has no line.
QDateTime lastLineTime(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    for (qint64 window = 4096;; window *= 2) {
        const qint64 from = std::max<qint64>(0, size - window);
        if (!file.seek(from))
            return {};
        const QByteArray bytes = file.read(size - from);
        // A row starts after a line end (or at the file's start); the first row of a cut window
        // may be a piece of one.
        for (qsizetype end = bytes.size(); end > 0;) {
            const qsizetype start = bytes.lastIndexOf('\n', end - 1) + 1;
            if (start == 0 && from > 0)
                break;
            const QByteArrayView row = QByteArrayView(bytes).sliced(start, end - start);
            if (row.size() > TimeFormat.size() && row.at(TimeFormat.size()) == '\t') {
                const QDateTime time =
                    QDateTime::fromString(QString::fromLatin1(row.first(TimeFormat.size())), TimeFormat);
                if (time.isValid())
                    return time;
            }
            end = start - 1;
        }
        if (from == 0)
            return {};
    }
}

} // namespace

HistoryStore::HistoryStore(QString dir) : m_dir(std::move(dir)) {}

QString HistoryStore::defaultDir()
{
    // XDG_DATA_HOME is read here as well, because Qt's lookup passes over it in its test mode: a
    // test that points the variable at a folder of its own keeps its conversations there.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    const QString data =
        QDir::isAbsolutePath(xdg) ? xdg : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data + QStringLiteral("/Czatowik/historia");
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
        const Header header = parse(head(info.filePath()), {});
        if (!header.valid || !header.started.isValid())
            continue;
        // By its last line: a copy or a backup gives the file a new modification time.
        const QDateTime last = lastLineTime(info.filePath());
        found.append({info.filePath(), header.folder, header.started, last.isValid() ? last : header.started});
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
    QList<Line> lines;
    forEachLine(path, [&](const QDateTime &arrived, const QString &text) { lines.append({arrived, text}); });
    return lines;
}

void HistoryStore::forEachLine(const QString &path,
                               const std::function<void(const QDateTime &, const QString &)> &each) const
{
    readFrom(path, 0, each);
}

qint64 HistoryStore::readFrom(const QString &path, qint64 from,
                              const std::function<void(const QDateTime &, const QString &)> &each) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return -1;
    const QByteArray bytes = file.readAll();
    // Whole lines only: another copy may be in the middle of writing one.
    const QByteArrayView whole = QByteArrayView(bytes).first(bytes.lastIndexOf('\n') + 1);
    const auto toEach = [&](const QDateTime &arrived, QByteArrayView text) {
        each(arrived, QString::fromUtf8(text));
        return true;
    };
    if (from > 0)
        walkRows(whole, toEach);
    else if (!parse(whole, toEach).valid)
        return -1;
    return from + whole.size();
}

bool HistoryStore::cutTo(const QString &path, qint64 size) const
{
    QFile file(path);
    return file.size() <= size || file.resize(size);
}

QString HistoryStore::writerLockFile(const QString &folder) const
{
    if (!makeDir())
        return {};
    // Hidden and without the conversations' suffix: the list of conversations passes over it.
    const QByteArray key = QCryptographicHash::hash(absoluteFolder(folder).toUtf8(), QCryptographicHash::Sha256);
    return QDir(m_dir).filePath(u'.' + QString::fromLatin1(key.toHex().left(32)) + QStringLiteral(".lock"));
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
    // A piece at a time: a joined conversation of a million lines is not held twice over as bytes.
    constexpr qsizetype Piece = 8192;
    for (qsizetype at = 0; at < lines.size(); at += Piece) {
        const QByteArray bytes = encode(lines.cbegin() + at, lines.cbegin() + std::min(at + Piece, lines.size()));
        if (file.write(bytes) != bytes.size())
            return false;
    }
    return file.flush();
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
