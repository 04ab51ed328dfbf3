// Runs one move or one bring-back and kills itself (SIGKILL, no clean-up of any kind)
// when it reaches the named stage, so that tests can look at what a crash leaves and
// what start-up repair makes of it.
//
//   move_driver <settings file> <stage> move <source> <destination folder> <0|1 delete original> [file]
//   move_driver <settings file> <stage> bringBack <original path>
//
//   move_driver <settings file> midRemoval repair
//
// Stages are the names of MoveStage, and points inside a step: "midCopy" and
// "midRestore" (after the third file copied), "midDisposal" (the original partly
// deleted, or just trashed), "originalTrashed" (right after the original went to the
// Trash, whether or not a deletion was tried first), "midDeletion" (the third file of
// the original moved into its staging folder to be deleted; "deletionBegun", the first,
// so that nothing is deleted yet), "deletionPutBack" (a
// program saves a file of the original anew right after its lease check, and the
// deletion is killed as it puts that newcomer back), "historySave" and "settingsSave"
// (once the original went to the Trash, inside the save of the history or of the
// settings, the new file written but not yet in place). "repair" runs start-up repair
// and is killed at "midRemoval", the third file of a copy moved into its staging
// folder to be deleted. For the stages of an undo ("undo…"), the drive is pulled when
// disposal is reached, which makes the move undo itself: its folder is renamed to
// "<drive>.unplugged" and an empty mount folder is left in its place; given a file (a
// path through the link), it is written first.
// Exit status 0 when the operation ended without reaching the stage, 1 when it
// failed, 2 on bad arguments.
#include "moves/FileOperations.h"
#include "moves/FolderMover.h"
#include "moves/SymlinkInventory.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QCoro/QCoroTask>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void die() { ::kill(::getpid(), SIGKILL); for (;;) ::pause(); }

class KillingOperations : public FileOperations
{
public:
    KillingOperations(QString stage, QString drive = {}, QString writeThrough = {})
        : m_stage(std::move(stage)), m_drive(std::move(drive)), m_writeThrough(std::move(writeThrough))
    {
    }

    bool disposing() const { return m_disposing; }
    bool trashed() const { return m_trashed; }

    void reached(MoveStage stage) override
    {
        if (stage == MoveStage::disposing)
            m_disposing = true;
        if (stage == MoveStage::copyJournaled || stage == MoveStage::restoreJournaled)
            m_copying = true;
        if (stage == MoveStage::copied || stage == MoveStage::restoreCopied)
            m_copying = false;
        if (toString(stage) == m_stage)
            die();
        if (stage == MoveStage::disposing && m_stage.startsWith(QLatin1String("undo")) && !m_drive.isEmpty()) {
            // A file saved through the link first, when asked: it is on the drive only.
            if (!m_writeThrough.isEmpty()) {
                QFile f(m_writeThrough);
                if (!f.open(QIODevice::WriteOnly) || f.write("saved through the link") < 0 || !f.flush())
                    std::_Exit(3);
            }
            // Pulled: the move finds its copy gone and undoes itself.
            if (!platform::fs::renameNoReplace(m_drive, m_drive + QStringLiteral(".unplugged"))
                || ::mkdir(QFile::encodeName(m_drive).constData(), 0755) != 0)
                std::_Exit(3);
        }
    }

    FileOpResult copyFileAt(const EntryAt &from, const EntryAt &to) override
    {
        const FileOpResult r = FileOperations::copyFileAt(from, to);
        if (m_copying && (m_stage == QLatin1String("midCopy") || m_stage == QLatin1String("midRestore"))
            && ++m_copied == 3)
            die();
        return r;
    }

    platform::fs::Removal removeTreeUnchanged(const QByteArray &path, std::optional<platform::fs::Identity> expected,
                                              qint64 changedBeforeNs, const QByteArray &twin = {},
                                              platform::fs::HeldFiles held = platform::fs::HeldFiles::removed) override
    {
        if (m_stage == QLatin1String("midDisposal") && path.contains(".halvery-pending.")) {
            removeOneFile(path);
            die();
        }
        return FileOperations::removeTreeUnchanged(path, expected, changedBeforeNs, twin, held);
    }

    platform::trash::Outcome moveToTrash(const QString &path, std::optional<platform::fs::Identity> expected = std::nullopt,
                                         const QString &recordedName = {}) override
    {
        const auto outcome = FileOperations::moveToTrash(path, expected, recordedName);
        if (path.contains(QStringLiteral(".halvery-pending.")))
            m_trashed = m_trashed || outcome.ok;
        if (m_stage == QLatin1String("midDisposal") && path.contains(QStringLiteral(".halvery-pending.")))
            die();
        if (m_stage == QLatin1String("originalTrashed") && m_trashed)
            die();
        return outcome;
    }

private:
    // A deletion cut short: the first file found goes.
    static bool removeOneFile(const QByteArray &dir)
    {
        DIR *d = ::opendir(dir.constData());
        if (!d)
            return false;
        bool removed = false;
        while (dirent *e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray p = dir + '/' + name;
            const auto kind = platform::fs::kindOf(p);
            if (kind == platform::fs::Kind::File)
                removed = ::unlink(p.constData()) == 0;
            else if (kind == platform::fs::Kind::Directory)
                removed = removeOneFile(p);
            if (removed)
                break;
        }
        ::closedir(d);
        return removed;
    }

    QString m_stage;
    std::atomic<bool> m_disposing{false};
    std::atomic<bool> m_trashed{false};
    QString m_drive; // the mount folder of the move's destination
    QString m_writeThrough; // a file written through the link before the drive is pulled
    std::atomic<bool> m_copying{false};
    std::atomic<int> m_copied{0};
};

// The path of the entry `name` in the tree at `dir`; empty when there is none.
QByteArray findIn(const QByteArray &dir, const QByteArray &name)
{
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return {};
    QByteArray found;
    while (dirent *e = ::readdir(d)) {
        const QByteArray entry(e->d_name);
        if (entry == "." || entry == "..")
            continue;
        const QByteArray p = dir + '/' + entry;
        if (entry == name)
            found = p;
        else if (platform::fs::kindOf(p) == platform::fs::Kind::Directory)
            found = findIn(p, name);
        if (!found.isEmpty())
            break;
    }
    ::closedir(d);
    return found;
}

// The set-aside original of a move of `source`: its hidden name beside it.
QByteArray setAsideOf(const QString &source)
{
    const QByteArray parent = QFile::encodeName(QFileInfo(source).absolutePath());
    for (const QString &n : platform::fs::listNames(QFile::decodeName(parent), false).value_or(QStringList())) {
        if (n.contains(QStringLiteral(".halvery-pending.")))
            return parent + '/' + QFile::encodeName(n);
    }
    return {};
}

// A program's save of `path` anew: another file takes its name in one step.
void saveAnew(const QByteArray &path)
{
    const QByteArray temporary = path + ".saving";
    QFile f(QFile::decodeName(temporary));
    if (!f.open(QIODevice::WriteOnly) || f.write("saved anew by a program\n") < 0 || !f.flush())
        std::_Exit(3);
    f.close();
    if (::rename(temporary.constData(), path.constData()) != 0)
        std::_Exit(3);
}

// Kills the process at the points inside a step that the file operations do not hear of.
void killInsideSteps(const QString &stage, const std::shared_ptr<KillingOperations> &ops, const QString &source,
                     const QString &settingsFile)
{
    auto staged = std::make_shared<std::atomic<int>>(0);
    if (stage == QLatin1String("midDeletion") || stage == QLatin1String("midRemoval")
        || stage == QLatin1String("deletionBegun")) {
        const bool repairing = stage == QLatin1String("midRemoval");
        const int nth = stage == QLatin1String("deletionBegun") ? 1 : 3;
        platform::fs::setStagedHookForTesting([ops, staged, repairing, nth](const QByteArray &) {
            if ((repairing || ops->disposing()) && ++*staged == nth)
                die();
        });
    } else if (stage == QLatin1String("deletionPutBack")) {
        auto newcomer = std::make_shared<QByteArray>();
        platform::fs::setLeaseCheckHooksForTesting({}, [ops, newcomer, source](const QByteArray &name) {
            if (!ops->disposing() || !newcomer->isEmpty())
                return;
            const QByteArray path = findIn(setAsideOf(source), name);
            if (path.isEmpty())
                return;
            saveAnew(path);
            *newcomer = name;
        });
        platform::fs::setBeforeActHookForTesting([newcomer](const QByteArray &name) {
            if (!newcomer->isEmpty() && name == *newcomer)
                die(); // putting the newcomer back under its name
        });
    } else if (stage == QLatin1String("historySave") || stage == QLatin1String("settingsSave")) {
        const QByteArray file = stage == QLatin1String("historySave") ? QByteArray("history.json")
                                                                        : QFile::encodeName(QFileInfo(settingsFile).fileName());
        platform::fs::setBeforeReplaceHookForTesting([ops, file](const QByteArray &name) {
            if (ops->trashed() && name == file)
                die();
        });
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || (args.size() < 5 && args.at(3) != QLatin1String("repair")))
        return 2;
    platform::UserDefaults::setFilePathForTesting(args.at(1));
    const QString operation = args.at(3);
    // The destination folder is "<drive>/Halvery Storage".
    const bool isMove = operation == QLatin1String("move") && (args.size() == 7 || args.size() == 8);
    const QString drive = isMove ? QFileInfo(QFileInfo(args.at(5)).absolutePath()).absoluteFilePath() : QString();
    auto ops = std::make_shared<KillingOperations>(args.at(2), drive, args.size() == 8 ? args.at(7) : QString());
    killInsideSteps(args.at(2), ops, args.size() > 4 ? args.at(4) : QString(), args.at(1));

    if (operation == QLatin1String("repair")) {
        FolderMover::recoverInterruptedMoves(ops);
        return 0;
    }

    if (isMove) {
        bool done = false;
        QCoro::waitFor(FolderMover(ops).move(args.at(4), args.at(5), args.at(6) == QLatin1String("1"),
                                             [&done](const MoveProgress &p) {
                                                 if (p.kind == MoveProgress::Kind::failed)
                                                     std::fprintf(stderr, "%s\n", qPrintable(p.error->errorDescription()));
                                                 done = done || p.kind == MoveProgress::Kind::done;
                                             }));
        return done ? 0 : 1;
    }
    if (operation == QLatin1String("bringBack")) {
        SymlinkInventory inventory(ops);
        QCoro::waitFor(inventory.refresh());
        for (const SymlinkRecord &r : inventory.records()) {
            if (r.originalPath != args.at(4))
                continue;
            const auto error = QCoro::waitFor(inventory.bringBack(r));
            if (error)
                std::fprintf(stderr, "%s\n", qPrintable(error->errorDescription()));
            return error ? 1 : 0;
        }
        return 1;
    }
    return 2;
}
