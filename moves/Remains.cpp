#include "moves/Remains.h"

#include "moves/MoveProgress.h"
#include "moves/TreeMirror.h"
#include "platform/InlineText.h"
#include "platform/Removal.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace remains {

void Names::add(const QString &name, int limit)
{
    if (shown.size() < limit)
        shown << name;
    else
        ++more;
}

QStringList Names::list(const QString &under) const
{
    // Found by several threads at once: told in an order of their own.
    QStringList sorted = shown;
    sorted.sort();
    QStringList names;
    for (const QString &name : std::as_const(sorted))
        names << platform::inlineText(under + QLatin1Char('/') + name);
    if (more > 0)
        names << (more == 1 ? QStringLiteral("one more") : QString::number(more) + QStringLiteral(" more"));
    return names;
}

QString Names::joined(const QString &under) const { return MoveProgress::joinedWithAnd(list(under)); }

Compared compare(const QString &remainsPath, const QString &copyPath, qint64 settledAt, qint64 linkedAt,
                 const QSet<QByteArray> &goneSince, int limit)
{
    Compared out;
    const QByteArray remains = QFile::encodeName(remainsPath);
    const QByteArray copy = QFile::encodeName(copyPath);
    // Each tree walked with the other in step: a counterpart is looked at from the open
    // folder at its place, never through a link.
    const platform::fs::UniqueFd remainsTop = TreeMirror::openTop(remainsPath), copyTop = TreeMirror::openTop(copyPath);
    // Whether the counterpart of the walked entry `e` is gone (status in `st` when not).
    auto counterpart = [](const walker::Entry &e, struct stat &st, bool &gone) {
        const bool there = e.mirrorFolder >= 0 && ::fstatat(e.mirrorFolder, e.name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        gone = !there && (e.mirrorFolder >= 0 ? errno == ENOENT : e.mirrorError == ENOENT);
        return there;
    };
    if (settledAt > 0) {
        TreeMirror::walkRelative(remains, copyTop.get(), [&](const walker::Entry &e, const QByteArray &rel) {
            if (e.kind == walker::Kind::Directory)
                return walker::Visit::Continue;
            struct stat st;
            if (!e.statAgain(st)) {
                out.changed = out.changed || errno != ENOENT;
                return walker::Visit::Continue;
            }
            struct stat t;
            bool twinGone = false;
            const bool twinThere = counterpart(e, t, twinGone);
            // Only its status changed since (taken out of view and back), and its copy
            // is gone: the copy lacks it, and it did not change.
            if (twinGone && platform::fs::mayBeAtOrAfter(st.st_ctim, settledAt)
                && !platform::fs::mayBeAtOrAfter(st.st_mtim, settledAt))
                out.copyLacks.add(QFile::decodeName(rel), limit);
            else if (platform::fs::changedSince(st, settledAt, twinThere ? &t : nullptr))
                out.changed = true;
            return walker::Visit::Continue;
        });
    }
    const TreeMirror::CopiedTest beforeLink = TreeMirror::copiedBefore(linkedAt);
    TreeMirror::walkRelative(copy, remainsTop.get(), [&](const walker::Entry &e, const QByteArray &rel) {
        struct stat st;
        bool gone = false;
        if (counterpart(e, st, gone) || !gone)
            return walker::Visit::Continue;
        // Made through the link since, it was never in the original.
        if (goneSince.contains(rel) || !beforeLink(e.folder, e.name.data()))
            return walker::Visit::Continue;
        out.deleted.add(QFile::decodeName(rel), limit);
        return walker::Visit::SkipChildren;
    });
    return out;
}

} // namespace remains
