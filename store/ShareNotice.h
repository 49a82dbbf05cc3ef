#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The SMB server's own change notices on a folder, as the Linux SMB client (cifs) passes them on
// through an ioctl on the open folder. Other file systems have nothing of the kind: there these
// calls say so and do nothing.
namespace store::sharenotice {

// Why a folder cannot have the server's notices (not SMB, cannot open it); empty when it can be
// asked. Whether the server then accepts is known only from its answer to the first request.
QString unavailable(const QByteArray &dir);

// What a watch writes to its pipe: one byte per notice, or the refusal and its errno.
constexpr char Notice = 'n';
constexpr char Refused = 'r';

// Starts a small process of this program that asks the server for the next change in `dir`
// over and over, writing one byte to `pipeFd` each time the server answers. The wait for the
// answer can be ended by no signal but a fatal one, so it runs in a process of its own, which
// stopWatch() kills at any moment; it also ends with the thread that started it. -1 on failure
// (errno set).
pid_t startWatch(const QByteArray &dir, int pipeFd);

// Kills the watch and reaps it off the caller's thread: never waits for the server.
void stopWatch(pid_t pid);

} // namespace store::sharenotice
