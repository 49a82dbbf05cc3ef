#pragma once

#include "bench/BenchUtil.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace bench {

// Logs of realistic lines, written once per size and lent to each measured copy as a chat folder
// of its own (the last copy to leave deletes the log, so each gets a fresh link to the same bytes).
class LogFiles {
public:
    struct Log {
        QString path;
        LogFacts facts;
    };
    const Log &log(int lines);
    // A new chat folder, short enough for the settings window, holding a link to the log.
    std::unique_ptr<QTemporaryDir> chatFolderWith(int lines);

private:
    QTemporaryDir m_store;
    QMap<int, Log> m_logs;
};

} // namespace bench
