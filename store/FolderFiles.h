#pragma once

#include <QString>

// The two shared files of a chat folder. The separator is this platform's, so a backslash typed
// into the folder's name is part of a name here, not a separator.
namespace store {

inline constexpr char RegistryFileName[] = "Set.usr";
inline constexpr char LogFileName[] = "Cache.ch";

inline QString registryPath(const QString &dir) { return dir + QLatin1Char('/') + QLatin1String(RegistryFileName); }
inline QString logPath(const QString &dir) { return dir + QLatin1Char('/') + QLatin1String(LogFileName); }

} // namespace store
