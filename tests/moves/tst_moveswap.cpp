#include "MovesTestSupport.h"

#include "core/CleanupHistoryStore.h"
#include "moves/FolderMover.h"
#include "moves/SymlinkInventory.h"

#include <QCoro/QCoroTask>

#include <atomic>

// A folder of the tree swapped for a link while a move or a bring-back copies it, as
// another user owning a folder in a shared folder of the tree, or a program of the
// user's, may do: nothing is read or written through that link, so nothing of where it
// leads reaches the copy, and nothing is written there.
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
        const QString external = destination + QStringLiteral("/Big");
        if (bringBack) {
            const auto moved = moveEvents(FolderMover(), source, destination);
            QCOMPARE(moved.last().kind, MoveProgress::Kind::done);
        }
        // What is copied from, and what is copied to.
        const QString read = bringBack ? external : source;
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
                QVERIFY(!platform::fs::existsNoFollow(external));
            } else {
                // The original changed while it was copied: the copy follows it as it is now.
                QCOMPARE(events.last().kind, MoveProgress::Kind::done);
                const auto copy = snapshot(external);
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
        QVERIFY(!holdsSecret(bringBack ? source : external));
        QCOMPARE(snapshot(secret).size(), kFiles);
    }
};

QTEST_GUILESS_MAIN(TestMoveSwap)
#include "tst_moveswap.moc"
