#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The desktop's own registry of applications: its desktop entries and the user's default
// application for each type of file. The quick launch asks it before our table of names.
namespace LauncherDesktop {

// What a tool is to the desktop.
struct Job {
    QStringList contentTypes;      // the user's default application for these comes first
    QList<QStringList> categories; // an entry fits when it holds every category of one set; earlier sets fit better
    QStringList excluded;          // an entry holding any of these never fits (an image viewer for a paint program)
    QStringList preferred;         // program names that rank entries fitting equally well, earlier first
};

// The id of the desktop entry that answers the job ("org.example.Calculator.desktop"): the
// default application of the first content type that has one fitting the categories, otherwise
// the best fitting entry. Entries hidden from menus or run in a terminal never answer. Empty when
// nothing fits or the job names no categories.
QString find(const Job &job);

// Starts the entry itself, with no files, so that its field codes and the desktop's start-up
// notification apply. False when the entry is gone or cannot start.
bool launch(const QString &entryId);

} // namespace LauncherDesktop
