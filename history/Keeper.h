#pragma once

#include "history/HistoryStore.h"
#include "history/Recorder.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

namespace history {

struct Options {
    bool enabled = true;
    int days = 7; // 0: kept for good
};

// The history of one run of the program: old conversations go when it starts, and once the
// window has joined a folder, what it shows is recorded. With the history off nothing is written,
// not even its folder; conversations kept earlier still go when their days are up.
class Keeper {
public:
    Keeper(const QString &dir, const Options &options, const QDateTime &now = QDateTime::currentDateTime());

    void joined(const QString &folder);
    void shown(const QStringList &lines, const QDateTime &arrived = QDateTime::currentDateTime());
    // Writes the lines kept while another copy wrote this folder's history, if that copy has ended.
    void takeOver();

    const HistoryStore &store() const { return m_store; }
    const Recorder *recorder() const { return m_recorder.get(); }

private:
    HistoryStore m_store;
    Options m_options;
    std::unique_ptr<Recorder> m_recorder;
};

} // namespace history
