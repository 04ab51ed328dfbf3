#pragma once

#include <QString>

namespace platform {

class PrivateFolder;

// The user's home folder. Every feature reads it through here, so tests can point
// HOME at a temporary folder before anything runs.
QString homePath();

// The per-user data folder for this program: $XDG_DATA_HOME/app.halvery.Halvery.
// Made private (0700) when missing or open to others (a failure is ignored; the write
// that follows fails too).
QString applicationDataPath();
// Where that folder is, without making it.
QString applicationDataLocation();
// The same folder, opened (see PrivateFolder).
PrivateFolder applicationDataFolder();

// The fixed identifier naming the program's data folder.
inline constexpr const char *kApplicationIdentifier = "app.halvery.Halvery";

// `path` with `component` appended; a component holding '/' separators keeps them.
QString appendPath(const QString &path, const QString &component);
// Whether `path` is `folder` or lies inside it, compared as written (no link is
// resolved). False when either is empty.
bool isSameOrInside(const QString &path, const QString &folder);

} // namespace platform
