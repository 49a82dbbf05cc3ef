#include "widgets/SaveDialog.h"

#include "store/Cp1250.h"
#include "store/Error.h"

#include <QFile>
#include <QFileDialog>
#include <QWidget>

#include <cerrno>

SaveDialog::SaveDialog(QWidget *owner) : QObject(owner), m_owner(owner) {}

bool SaveDialog::execute()
{
    const std::optional<Choice> choice = m_executor ? m_executor(*this) : runFileDialog();
    if (!choice)
        return false;
    m_fileName = choice->fileName;
    m_filterIndex = choice->filterIndex;
    return true;
}

std::optional<SaveDialog::Choice> SaveDialog::runFileDialog() const
{
    QFileDialog dialog(m_owner, m_title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Details are hidden so that each type reads exactly as its caption; the pattern follows in
    // parentheses only for the dialog's own use. "*.*" means any file here, dot or no dot.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList nameFilters;
    for (const Filter &filter : m_filters) {
        const QString pattern = filter.pattern == QLatin1String("*.*") ? QStringLiteral("*") : filter.pattern;
        nameFilters << QStringLiteral("%1 (%2)").arg(filter.caption, pattern);
    }
    dialog.setNameFilters(nameFilters);
    if (m_filterIndex >= 1 && m_filterIndex <= nameFilters.size())
        dialog.selectNameFilter(nameFilters[m_filterIndex - 1]);
    if (!m_fileName.isEmpty())
        dialog.selectFile(m_fileName);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // With the details hidden, some dialogs report the type as shown rather than as set.
    const QString chosenType = dialog.selectedNameFilter();
    int index = m_filterIndex;
    for (int i = 0; i < nameFilters.size(); ++i)
        if (chosenType == nameFilters[i] || chosenType == m_filters[i].caption)
            index = i + 1;
    return Choice{dialog.selectedFiles().constFirst(), index};
}

void writeTextLines(const QString &path, const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += store::cp1250::encode(line);
        bytes += "\r\n";
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw store::Error(QStringLiteral("Cannot create file %1").arg(path));
    // A file cut short (a full disk) must not pass for a saved conversation.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const int error = errno;
        throw store::FileError(error != 0 ? store::FileError::codeForErrno(error) : 101);
    }
}
