#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

// What an outright deletion cut short left of a moved item's original (its remains),
// looked at beside the drive's copy, so that start-up tells only what is so: which
// files went, which ones the copy no longer has, and whether anything else changed.
namespace remains {

// How many names a sentence tells before "3 more".
inline constexpr int kNamesTold = 10;

// Paths relative to the item, at most `limit` of them; `more` counts the rest.
struct Names
{
    QStringList shown;
    int more = 0;
    bool isEmpty() const { return shown.isEmpty(); }
    void add(const QString &name, int limit);
    // Each name under `under` ("<under>/<name>") as plain text, then "3 more".
    QStringList list(const QString &under) const;
    // "a, b and 3 more", as `list` gives them.
    QString joined(const QString &under) const;
};

struct Compared
{
    // What the copy held from before its link (`linkedAt`) and the remains lack: taken
    // by the deletion before the interruption. A folder is named without what is in it.
    Names deleted;
    // Files of the remains that changed nothing but their status since `settledAt` (the
    // deletion took them out of view and put them back) and that the copy no longer has:
    // deleted or renamed through the link since. Not a change of the original.
    Names copyLacks;
    // Anything else in the remains, but folders, changed at or after `settledAt`.
    bool changed = false;
};

// Compares the remains at `remains` with the drive's copy at `copy` (see Compared).
// What cannot be read counts as changed. `goneSince` holds the paths (relative to the
// remains) of files taken since the interruption, which it did not take.
Compared compare(const QString &remains, const QString &copy, qint64 settledAt, qint64 linkedAt,
                 const QSet<QByteArray> &goneSince = {}, int limit = kNamesTold);

} // namespace remains
