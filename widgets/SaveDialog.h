#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The conversation window's save dialog: a title, a list of file types, and the file name and
// file type (1-based) that it keeps from one use to the next. It replaces files without asking.
class SaveDialog : public QObject {
    Q_OBJECT
public:
    struct Filter {
        QString caption; // as the user reads it
        QString pattern;
    };
    // What the user settled on when the dialog closed with a name.
    struct Choice {
        QString fileName;
        int filterIndex = 1;
    };
    // Shows the dialog modally and plays the user; nullopt when cancelled.
    using Executor = std::function<std::optional<Choice>(const SaveDialog &dialog)>;

    explicit SaveDialog(QWidget *owner);

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    const QList<Filter> &filters() const { return m_filters; }
    void setFilters(QList<Filter> filters) { m_filters = std::move(filters); }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &name) { m_fileName = name; }
    int filterIndex() const { return m_filterIndex; }
    void setFilterIndex(int index) { m_filterIndex = index; }

    // True when the user chose a name; the name and the file type are then kept.
    bool execute();

    // Tests play the user instead of showing a real dialog; an empty function restores it.
    void setExecutor(Executor executor) { m_executor = std::move(executor); }

private:
    std::optional<Choice> runFileDialog() const;

    QWidget *m_owner;
    QString m_title;
    QList<Filter> m_filters;
    QString m_fileName;
    int m_filterIndex = 1;
    Executor m_executor;
};

// Writes the lines in code page 1250, each followed by CR LF, creating the file or replacing its
// content. Throws store::Error "Cannot create file <path>" when it cannot be opened for writing,
// store::FileError when the bytes do not all reach it.
void writeTextLines(const QString &path, const QStringList &lines);
