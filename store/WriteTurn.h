#pragma once

#include "store/FileHandle.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace store {

// Where locks stay on each machine, two machines' locks on the registry never meet, and two
// rewrites of it at one moment would lose one of them. There every writer of the registry first
// takes the turn: a file beside it, made by an exclusive create, which the server grants to one
// machine at a time whatever becomes of locks, and deleted once the write is done.
//
// The file says who took it, and its taker keeps a lock on it, which proves the taker alive to
// copies whose locks meet its own (the same machine and mount). A turn left by a copy that died
// is taken over: at once where that lock proves it, otherwise once the file has stayed the same
// for staleAfter, far longer than any write holds it. A name that cannot be taken over (a
// stranger's folder or file that this user may not remove) is waited for once and then gone
// without, as before there was a turn, so that it cannot stop the chat.
class WriteTurn {
public:
    static constexpr std::chrono::milliseconds StaleAfter{10000};

    WriteTurn() = default; // holds no turn
    // Waits for the turn at `path` as LockWait's policy says. `holder` names this machine and mount
    // (liveness::holderHere). Not held when the wait ended (error() ECANCELED or ETIMEDOUT), or when
    // the folder takes no such file (any other error(): the write goes on without the turn).
    static WriteTurn take(const QString &path, const QString &holder,
                          std::chrono::milliseconds staleAfter = StaleAfter);
    ~WriteTurn(); // gives the turn back
    WriteTurn(WriteTurn &&other) noexcept = default;
    WriteTurn &operator=(WriteTurn &&other) noexcept;
    WriteTurn(const WriteTurn &) = delete;
    WriteTurn &operator=(const WriteTurn &) = delete;

    bool held() const { return m_file.isValid(); }
    int error() const { return m_error; }
    // Whether the wait ended without the turn: the write must not go on.
    bool waitEnded() const;

    // The turn's file for a registry at `registryPath`.
    static QString pathFor(const QString &registryPath);

private:
    void giveBack();

    QByteArray m_path;
    posix::FileHandle m_file;
    int m_error = 0;
};

} // namespace store
