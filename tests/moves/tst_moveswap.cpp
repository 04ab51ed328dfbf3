#include "MovesTestSupport.h"

#include "core/CleanupHistoryStore.h"
#include "moves/FolderMover.h"
#include "moves/SymlinkInventory.h"
#include "platform/FileCopy.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <future>
#include <sys/inotify.h>

namespace {

// The path below its tree's top of an entry the copy names.
QString relativeOf(const EntryAt &at)
{
    const QByteArray name(at.name);
    return QFile::decodeName(at.below.empty() ? name : QByteArray(at.below.data(), qsizetype(at.below.size())) + '/' + name);
}

// File operations that make one entry of the tree another kind the moment the copy is
// about to read it, as a program rewriting its folder may: a folder right after it was
// listed (when its copy is made), a file right before it is opened, a link right before
// its target is read (either side names it by the same path below its top). `undo` runs once
// that open returned. The open is given a time limit: past it, a writer comes and goes
// at the entry's name (a pipe's reader waits for one) and `held` tells it.
class ChangingOperations : public FakeFileOperations
{
public:
    QString tree;                 // the top of the tree copied from
    QString entry;                // the entry that changes, below `tree`
    std::atomic<bool> armed{false};
    std::function<void()> change, undo;
    std::atomic<bool> changed{false}, held{false};

    FileOpResult makeDirectoryAt(const EntryAt &at, mode_t mode) override
    {
        const FileOpResult r = FakeFileOperations::makeDirectoryAt(at, mode);
        if (now(at))
            change();
        return r;
    }

    FileOpResult copyFileAt(const EntryAt &from, const EntryAt &to) override
    {
        if (!now(from))
            return FakeFileOperations::copyFileAt(from, to);
        change();
        auto copying = std::async(std::launch::async, [&] { return FakeFileOperations::copyFileAt(from, to); });
        if (copying.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            held.store(true);
            const int writer = ::open(QFile::encodeName(tree + QLatin1Char('/') + entry).constData(),
                                      O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        const FileOpResult r = copying.get();
        if (undo)
            undo();
        return r;
    }

    std::optional<QByteArray> readLinkAt(const EntryAt &at) override
    {
        if (now(at))
            change();
        return FakeFileOperations::readLinkAt(at);
    }

private:
    // The copy reaches the entry for the first time since armed.
    bool now(const EntryAt &at) { return armed.load() && relativeOf(at) == entry && !changed.exchange(true); }
};

// Whether anything opened, read, wrote, made or removed an entry of a folder, or the
// folder itself, while it was watched.
class Watched
{
public:
    explicit Watched(const QString &folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_ok = m_fd >= 0
            && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                   IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE) >= 0;
    }
    ~Watched() { ::close(m_fd); }
    Watched(const Watched &) = delete;
    Watched &operator=(const Watched &) = delete;

    bool ok() const { return m_ok; }
    // The names touched so far ("." for the folder itself).
    QStringList touched() const
    {
        QStringList out;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char *p = buffer; p < buffer + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                out << (e->len ? QFile::decodeName(e->name) : QStringLiteral("."));
                p += sizeof(inotify_event) + e->len;
            }
        }
        return out;
    }

private:
    int m_fd;
    bool m_ok = false;
};

} // namespace

// A folder of the tree swapped for a link while a move or a bring-back copies it, as
// another user owning a folder in a shared folder of the tree, or a program of the
// user's, may do: nothing is read or written through that link, so nothing of where it
// leads reaches the copy, and nothing is written there. The same for any entry that
// becomes another kind between its listing and its reading.
class TestMoveSwap : public QObject
{
    Q_OBJECT

    static constexpr int kFiles = 20;

    std::unique_ptr<TestEnv> env;
    QString source;      // ~/Big, whose share/theirs is swapped
    QString destination; // the drive's "Halvery Storage"
    QString secret;      // a folder of the user's outside the tree, behind a private folder
    QString elsewhere;   // where a swapped folder of the copy leads

    static QString fileName(int i) { return QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')); }

    static void fill(const QString &folder, char c)
    {
        for (int i = 0; i < kFiles; ++i)
            TestEnv::makeFile(folder + QLatin1Char('/') + fileName(i), 64, c);
    }

    // Whether any file below `root` holds what only the secret folder holds.
    static bool holdsSecret(const QString &root)
    {
        const auto tree = snapshot(root);
        return std::any_of(tree.cbegin(), tree.cend(), [](const QByteArray &v) { return v.startsWith("SSSS"); });
    }

    static bool copiedSecret(const QString &copy)
    {
        QFile f(copy);
        return f.open(QIODevice::ReadOnly) && f.read(4) == "SSSS";
    }

    QString external() const { return destination + QStringLiteral("/Big"); }

    // The tree a move copies from (the original), or a bring-back (the drive's copy,
    // moved there first); empty when that move failed.
    QString treeCopiedFrom(bool bringBack) const
    {
        if (!bringBack)
            return source;
        const auto moved = moveEvents(FolderMover(), source, destination);
        return moved.last().kind == MoveProgress::Kind::done ? external() : QString();
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        CleanupHistoryStore::resetSharedForTesting();
        source = env->inHome(QStringLiteral("Big"));
        TestEnv::makeFile(source + QStringLiteral("/a.txt"), 100, 'a');
        fill(source + QStringLiteral("/share/theirs"), 'm');
        secret = env->inHome(QStringLiteral("Documents/b"));
        fill(secret, 'S');
        QVERIFY(::chmod(QFile::encodeName(env->inHome(QStringLiteral("Documents"))).constData(), 0700) == 0);
        elsewhere = env->root() + QStringLiteral("/elsewhere");
        TestEnv::makeDir(elsewhere);
        destination = env->root() + QStringLiteral("/Volumes/Backup/Halvery Storage");
        TestEnv::makeDir(destination);
    }

    void cleanup()
    {
        CleanupHistoryStore::resetSharedForTesting();
        env.reset();
    }

    void aFolderSwappedForALinkIsNeitherReadNorWrittenThrough_data()
    {
        QTest::addColumn<bool>("bringBack");
        QTest::addColumn<bool>("copySide");
        QTest::newRow("move, a folder of the original") << false << false;
        QTest::newRow("move, a folder of the drive's copy") << false << true;
        QTest::newRow("bring-back, a folder on the drive") << true << false;
        QTest::newRow("bring-back, a folder of the copy at home") << true << true;
    }

    void aFolderSwappedForALinkIsNeitherReadNorWrittenThrough()
    {
        QFETCH(bool, bringBack);
        QFETCH(bool, copySide);
        // What is copied from, and what is copied to.
        const QString read = treeCopiedFrom(bringBack);
        QVERIFY(!read.isEmpty());
        const auto before = snapshot(read);

        auto ops = std::make_shared<FakeFileOperations>();
        std::atomic<bool> swapped{false}, leaked{false};
        const QString target = copySide ? elsewhere : secret;
        ops->afterCopyFile = [&](const QString &, const QString &to) {
            if (!copySide && copiedSecret(to))
                leaked.store(true);
            if (!to.contains(QStringLiteral("/share/theirs/")) || swapped.exchange(true))
                return;
            // Once the first of its files is copied, the folder being read (or the one
            // being written) becomes a link; the folder itself moves aside.
            const QString folder = copySide ? QFileInfo(to).absolutePath() : read + QStringLiteral("/share/theirs");
            QVERIFY(QFile::rename(folder, folder + QStringLiteral(".away")));
            QVERIFY(TestEnv::makeSymlink(target, folder));
        };

        if (!bringBack) {
            const auto events = moveEvents(FolderMover(ops), source, destination);
            QVERIFY(swapped.load());
            if (copySide) {
                // The copy is not what the original holds: the move is undone, the copy gone.
                QCOMPARE(events.last().kind, MoveProgress::Kind::failed);
                QCOMPARE(snapshot(source), before);
                QVERIFY(!platform::fs::existsNoFollow(external()));
            } else {
                // The original changed while it was copied: the copy follows it as it is now.
                QCOMPARE(events.last().kind, MoveProgress::Kind::done);
                const auto copy = snapshot(external());
                QCOMPARE(copy.value(QStringLiteral("share/theirs")), "-> " + QFile::encodeName(secret));
                QCOMPARE(copy.value(QStringLiteral("share/theirs.away/f07")), QByteArray(64, 'm'));
            }
        } else {
            SymlinkInventory inventory(ops);
            QCoro::waitFor(inventory.refresh());
            QCOMPARE(inventory.records().size(), 1);
            const auto error = QCoro::waitFor(inventory.bringBack(inventory.records().first()));
            QVERIFY(swapped.load());
            QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
            const auto home = snapshot(source);
            if (copySide) {
                // The catch-up puts the folder back in place of the link in its own copy.
                QCOMPARE(home, before);
            } else {
                QCOMPARE(home.value(QStringLiteral("share/theirs")), "-> " + QFile::encodeName(secret));
                QCOMPARE(home.value(QStringLiteral("share/theirs.away/f07")), QByteArray(64, 'm'));
            }
        }
        // Nothing of the secret folder was ever copied, nothing was written where the
        // copy's swapped folder leads, and the secret folder is as it was.
        QVERIFY(!leaked.load());
        QCOMPARE(platform::fs::listNames(elsewhere, false).value_or(QStringList{QStringLiteral("?")}), QStringList());
        QVERIFY(!holdsSecret(bringBack ? source : external()));
        QCOMPARE(snapshot(secret).size(), kFiles);
    }

    // An entry of the tree becomes another kind between its listing and its reading, as
    // a program that rewrites its folder (a package manager putting links in place of
    // folders, an editor saving a file in place of a link) or another user in a shared
    // folder does: while a move copies, repairs or
    // catches up, or a bring-back copies from the drive or catches up. That is a change,
    // not a failure: the copy ends equal to the tree as it is then, nothing outside the
    // tree is read or written, and a pipe put in a file's place does not hold the copy.
    void aKindChangedBeforeItIsReadIsAChange_data()
    {
        QTest::addColumn<bool>("bringBack");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("change");
        const QStringList changes = {QStringLiteral("folder to link"), QStringLiteral("folder to file"),
                                     QStringLiteral("file to folder"), QStringLiteral("file to link"),
                                     QStringLiteral("file to FIFO"), QStringLiteral("link to file")};
        for (const bool bringBack : {false, true}) {
            const QStringList passes = bringBack ? QStringList{QStringLiteral("copy"), QStringLiteral("catch-up")}
                                                 : QStringList{QStringLiteral("copy"), QStringLiteral("repair"),
                                                               QStringLiteral("catch-up")};
            for (const QString &pass : passes) {
                for (const QString &change : changes) {
                    if (pass == QLatin1String("repair") && !change.startsWith(QLatin1String("file")))
                        continue; // only files are repaired
                    QTest::addRow("%s, %s, %s", bringBack ? "bring-back" : "move", qPrintable(pass), qPrintable(change))
                        << bringBack << pass << change;
                }
            }
        }
    }

    void aKindChangedBeforeItIsReadIsAChange()
    {
        QFETCH(bool, bringBack);
        QFETCH(QString, pass);
        QFETCH(QString, change);
        const bool folder = change.startsWith(QLatin1String("folder"));
        const bool link = change.startsWith(QLatin1String("link"));
        // The copy meets the entry first; only the catch-up meets one made after the copy.
        const bool late = pass == QLatin1String("catch-up");
        const QString entry = late ? (folder ? QStringLiteral("share/late")
                                      : link ? QStringLiteral("share/late.lnk")
                                             : QStringLiteral("share/late.txt"))
                                   : (folder ? QStringLiteral("share/theirs")
                                      : link ? QStringLiteral("share/theirs/l05")
                                             : QStringLiteral("share/theirs/f05"));
        if (link && !late)
            QVERIFY(TestEnv::makeSymlink(QStringLiteral("f05"), source + QLatin1Char('/') + entry));
        const QString tree = treeCopiedFrom(bringBack);
        QVERIFY(!tree.isEmpty());
        const QString at = tree + QLatin1Char('/') + entry;

        // Outside the tree: what the links lead to, where what leaves the tree goes, and a
        // pipe nobody writes to.
        const QString outside = env->root() + QStringLiteral("/outside");
        TestEnv::makeFile(outside + QStringLiteral("/secret.txt"), 64, 'S');
        const QString fifo = outside + QStringLiteral("/fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
        const auto outsideBefore = snapshot(outside);

        auto ops = std::make_shared<ChangingOperations>();
        ops->tree = tree;
        ops->entry = entry;
        QMap<QString, QByteArray> expected; // the tree once it changed
        ops->change = [&] {
            if (folder)
                QVERIFY(QFile::rename(at, outside + QStringLiteral("/away")));
            else if (change != QLatin1String("file to FIFO"))
                QVERIFY(QFile::remove(at));
            if (change == QLatin1String("folder to link"))
                QVERIFY(TestEnv::makeSymlink(outside, at));
            else if (change == QLatin1String("folder to file") || change == QLatin1String("link to file"))
                TestEnv::makeFile(at, 10, 'z');
            else if (change == QLatin1String("file to folder"))
                TestEnv::makeFile(at + QStringLiteral("/inner"), 10, 'n');
            else if (change == QLatin1String("file to link"))
                QVERIFY(TestEnv::makeSymlink(outside + QStringLiteral("/secret.txt"), at));
            else // the file and the pipe outside trade places
                QCOMPARE(platform::fs::exchange(QFile::encodeName(at), QFile::encodeName(fifo)), 0);
            expected = snapshot(tree);
        };
        if (change == QLatin1String("file to FIFO")) {
            ops->undo = [&] {
                QCOMPARE(platform::fs::exchange(QFile::encodeName(at), QFile::encodeName(fifo)), 0);
                expected = snapshot(tree);
            };
        }
        // Once copied: a file whose copy the verification finds of another length, or the
        // entry made anew.
        ops->onStage = [&](MoveStage stage) {
            if (stage != MoveStage::copied && stage != MoveStage::restoreCopied)
                return;
            if (pass == QLatin1String("repair"))
                TestEnv::makeFile(at, 70, 'r');
            else if (late && folder)
                TestEnv::makeFile(at + QStringLiteral("/x"), 10, 'l');
            else if (late && link)
                QVERIFY(TestEnv::makeSymlink(QStringLiteral("theirs/f05"), at));
            else if (late)
                TestEnv::makeFile(at, 10, 'l');
            ops->armed.store(true);
        };
        ops->armed.store(pass == QLatin1String("copy"));

        std::unique_ptr<Watched> watched;
        QMap<QString, QByteArray> result;
        if (!bringBack) {
            watched = std::make_unique<Watched>(outside);
            QVERIFY(watched->ok());
            const auto events = moveEvents(FolderMover(ops), source, destination);
            QVERIFY(ops->changed.load());
            QVERIFY(!ops->held.load());
            QVERIFY2(events.last().kind == MoveProgress::Kind::done,
                     events.last().error ? qPrintable(events.last().error->errorDescription()) : "");
            result = snapshot(external());
        } else {
            SymlinkInventory inventory(ops);
            QCoro::waitFor(inventory.refresh());
            QCOMPARE(inventory.records().size(), 1);
            watched = std::make_unique<Watched>(outside);
            QVERIFY(watched->ok());
            const auto error = QCoro::waitFor(inventory.bringBack(inventory.records().first()));
            QVERIFY(ops->changed.load());
            QVERIFY(!ops->held.load());
            QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
            result = snapshot(source);
        }
        QCOMPARE(result, expected);
        // Nothing outside the tree was opened, read, written, made or removed, and it is
        // as it was but for what left the tree.
        QCOMPARE(watched->touched(), QStringList());
        auto outsideNow = snapshot(outside);
        for (const QString &key : outsideNow.keys()) {
            if (key.startsWith(QLatin1String("away")))
                outsideNow.remove(key);
        }
        QCOMPARE(outsideNow, outsideBefore);
    }
};

QTEST_GUILESS_MAIN(TestMoveSwap)
#include "tst_moveswap.moc"
