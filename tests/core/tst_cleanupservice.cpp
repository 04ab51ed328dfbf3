#include "FuseView.h"
#include "LinkSwap.h"
#include "TestEnv.h"

#include "core/CleanupHistoryStore.h"
#include "core/CleanupService.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestCleanupService : public QObject
{
    Q_OBJECT
private:
    static CleanupTarget target(const QString &id, const QString &path)
    {
        return CleanupTarget{id, id, QString(), QStringLiteral("eye"), path, SafetyLevel::safe};
    }
    // Measures the target "slow" (1 byte) only once `gate` is released; any other at once (2 bytes).
    static void holdBackSlow(CleanupService &service, QSemaphore &gate)
    {
        service.setMeasurerForTesting([&gate](const CleanupTarget &t) {
            if (t.id == QLatin1String("slow"))
                gate.acquire();
            return CleanupTargetState{t, t.id == QLatin1String("slow") ? 1 : 2, true, 1};
        });
    }
    static QCoro::Task<void> cleanOnce(CleanupService &service, CleanupTarget t)
    {
        QCoro::Task<qint64> cleaning = service.clean({t}, QStringLiteral("Custom"), false);
        co_await cleaning;
    }

private slots:
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    void measuresVisibleTopLevelItems()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("C/a.bin")), 8192);
        TestEnv::makeFile(env.inHome(QStringLiteral("C/sub/.deep-hidden")), 4096);
        TestEnv::makeFile(env.inHome(QStringLiteral("C/.hidden")), 4096);
        const auto s = CleanupService::measure(target("c", "C"));
        QVERIFY(s.exists);
        QCOMPARE(s.childCount, 2);
        QCOMPARE(s.bytes, 12288); // hidden files inside a visible folder count

        TestEnv::makeFile(env.inHome(QStringLiteral("H/.only-hidden")), 4096);
        const auto h = CleanupService::measure(target("h", "H"));
        QVERIFY(h.exists);
        QCOMPARE(h.bytes, 0);
        QCOMPARE(h.childCount, 0);

        const auto missing = CleanupService::measure(target("m", "Missing"));
        QVERIFY(!missing.exists);

        TestEnv::makeFile(env.inHome(QStringLiteral("plainfile")), 4096);
        const auto file = CleanupService::measure(target("f", "plainfile"));
        QVERIFY(file.exists);
        QCOMPARE(file.bytes, 0);
    }

    void linkedTargetsAreNeverMeasuredThroughNorEmptied()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("real/keep.bin")), 8192);
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("real")), env.inHome(QStringLiteral("Linked"))));
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("gone")), env.inHome(QStringLiteral("Dangling"))));
        // A folder reached through a linked parent is just as out of bounds.
        TestEnv::makeFile(env.inHome(QStringLiteral("real/inner/keep2.bin")), 8192);
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("real")), env.inHome(QStringLiteral("Parent"))));

        const auto linked = CleanupService::measure(target("l", "Linked"));
        QVERIFY(linked.exists);
        QCOMPARE(linked.bytes, 0);
        QVERIFY(!CleanupService::measure(target("d", "Dangling")).exists);
        QCOMPARE(CleanupService::measure(target("p", "Parent/inner")).bytes, 0);
        QCOMPARE(CleanupService::measure(target("a", env.inHome(QStringLiteral("Parent/inner")))).bytes, 0);
        QCOMPARE(CleanupService::measure(target("r", env.inHome(QStringLiteral("real/inner")))).bytes, 8192);

        CleanupService service;
        const qint64 total = QCoro::waitFor(service.clean(
            {target("l", "Linked"), target("p", "Parent/inner")}, QStringLiteral("Custom"), false));
        QCOMPARE(total, 0);
        QVERIFY(QFile::exists(env.inHome(QStringLiteral("real/keep.bin"))));
        QVERIFY(QFile::exists(env.inHome(QStringLiteral("real/inner/keep2.bin"))));
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    void cleanMovesVisibleItemsAndRecordsOneEntry()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("Empty/.hidden")), 100);
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/a.bin")), 4096);
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/b.bin")), 4096);
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/sub/c.bin")), 4096);
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/.keep")), 4096);
        // A link inside the folder goes to the Trash as a link; its target stays.
        TestEnv::makeFile(env.inHome(QStringLiteral("elsewhere/precious.bin")), 4096);
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("elsewhere")), env.inHome(QStringLiteral("Full/sub/link"))));

        CleanupService service;
        const qint64 total = QCoro::waitFor(service.clean({target("e", "Empty"), target("f", "Full")},
                                                          QStringLiteral("System Data X-Ray"), false));
        QCOMPARE(total, 3 * 4096);
        QCOMPARE(service.lastReclaimedBytes(), total);
        QVERIFY(QFile::exists(env.inHome(QStringLiteral("Full/.keep"))));
        QVERIFY(QFile::exists(env.inHome(QStringLiteral("Empty/.hidden"))));
        QVERIFY(QFile::exists(env.inHome(QStringLiteral("elsewhere/precious.bin"))));
        QVERIFY(QDir(env.inHome(QStringLiteral("Full"))).exists());
        QCOMPARE(service.states().value(QStringLiteral("f")).bytes, 0);

        const auto &entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        const auto &e = entries.first();
        QCOMPARE_ENUM(e.kind, CleanupHistoryEntry::Kind::profileCleanup);
        QCOMPARE(e.summary, QStringLiteral("System Data X-Ray profile cleanup"));
        QCOMPARE(e.bytesReclaimed, total);
        QCOMPARE(e.items.size(), 3);
        for (const auto &item : e.items) {
            QVERIFY(item.trashedPath.has_value());
            QVERIFY(platform::fs::existsNoFollow(*item.trashedPath));
            QVERIFY(!item.externalPath);
        }
    }

    // A name that is not UTF-8 is measured, cleaned and restored like any other, and
    // comes back under its own bytes.
    void namesThatAreNotTextLeaveAndComeBack_data()
    {
        QTest::addColumn<bool>("deleteImmediately");
        QTest::newRow("to the Trash") << false;
        QTest::newRow("deleted outright") << true;
    }
    void namesThatAreNotTextLeaveAndComeBack()
    {
        QFETCH(bool, deleteImmediately);
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/plain.bin")), 4096);
        const QByteArray odd = QFile::encodeName(env.inHome(QStringLiteral("Full"))) + "/caf\xe9-\xff.bin";
        TestEnv::writeRaw(odd, QByteArray(8192, 'x'));
        QCOMPARE(CleanupService::measure(target("f", "Full")).childCount, 2);
        QCOMPARE(CleanupService::measure(target("f", "Full")).bytes, 4096 + 8192);

        CleanupService service;
        const qint64 total = QCoro::waitFor(service.clean({target("f", "Full")}, QStringLiteral("Custom"), deleteImmediately));
        QCOMPARE(total, 4096 + 8192);
        struct stat st;
        QCOMPARE(::lstat(odd.constData(), &st), -1);
        QCOMPARE(platform::fs::listNames(env.inHome(QStringLiteral("Full")), false)->size(), 0);
        if (deleteImmediately)
            return;

        const CleanupHistoryEntry entry = CleanupHistoryStore::shared().entries().first();
        QCOMPARE(entry.items.size(), 2);
        const auto counts = CleanupHistoryStore::shared().restore(entry.id);
        QCOMPARE(counts.restored, 2);
        QCOMPARE(counts.failed, 0);
        QCOMPARE(::lstat(odd.constData(), &st), 0);
        QCOMPARE(st.st_size, 8192);
        QVERIFY(QFile::exists(env.inHome(QStringLiteral("Full/plain.bin"))));
        // Nothing came back under the text form of the name.
        QCOMPARE(platform::fs::listNames(env.inHome(QStringLiteral("Full")), false)->size(), 2);
    }

    // A cleaned folder swapped for a link after it was listed and checked: its items
    // leave only from the folder that was listed, and nothing of the link's destination
    // is deleted or trashed.
    void cleaningNeverFollowsAFolderSwappedForALink_data()
    {
        QTest::addColumn<bool>("deleteImmediately");
        QTest::addColumn<bool>("atTheAct"); // else between the listing and the removal
        QTest::newRow("deleted, swapped after the listing") << true << false;
        QTest::newRow("trashed, swapped after the listing") << false << false;
        QTest::newRow("deleted, swapped at the act") << true << true;
        QTest::newRow("trashed, swapped at the act") << false << true;
    }
    void cleaningNeverFollowsAFolderSwappedForALink()
    {
        QFETCH(bool, deleteImmediately);
        QFETCH(bool, atTheAct);
        TestEnv env;
        const QString cache = env.inHome(QStringLiteral(".npm"));
        const QString documents = env.inHome(QStringLiteral("Documents"));
        for (int i = 0; i < 6; ++i) {
            TestEnv::makeFile(cache + QStringLiteral("/file-%1.txt").arg(i), 4096, 'c');
            TestEnv::makeFile(documents + QStringLiteral("/file-%1.txt").arg(i), 4096, 'd');
        }
        TestEnv::makeFile(cache + QStringLiteral("/folder/inner.txt"), 4096, 'c');
        TestEnv::makeFile(documents + QStringLiteral("/folder/inner.txt"), 4096, 'd');
        const auto before = TestEnv::snapshot(documents);
        const QString aside = env.inHome(QStringLiteral(".npm-aside"));
        LinkSwap swap(cache, aside, documents, atTheAct ? LinkSwap::When::atTheAct : LinkSwap::When::onCall);
        CleanupService service;
        // Between the listing and the removal of the first item.
        service.setItemRemoverForTesting([&swap, atTheAct](platform::fs::FolderRemoval &folder, const QByteArray &name,
                                                           platform::fs::Identity listed, bool del) {
            if (!atTheAct)
                swap.swap();
            return CleanupService::removeEntry(folder, name, listed, del);
        });
        QCoro::waitFor(service.clean({target("npm", ".npm")}, QStringLiteral("Custom"), deleteImmediately));

        QVERIFY(swap.done());
        QCOMPARE(TestEnv::snapshot(documents), before);
        // Whatever went came from the folder that was listed.
        const QStringList trashed = QDir(env.trashFiles()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString &name : trashed) {
            const QString path = env.trashFiles() + QLatin1Char('/') + name;
            QFile f(QFileInfo(path).isDir() ? path + QStringLiteral("/inner.txt") : path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.read(1), QByteArray("c"));
        }
        if (deleteImmediately)
            QVERIFY(trashed.isEmpty());
        // The folder was open from its listing on: every item went from it, wherever it
        // was moved meanwhile.
        QCOMPARE(QDir(aside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(CleanupHistoryStore::shared().entries().first().items.size(), 7);
    }

    // One real race: while folders are emptied, another thread keeps swapping the
    // cleaned folder for a link to the user's documents and back. Nothing outside the
    // cleaned folder may change, whatever the timing.
    void swappingRaceTouchesNothingOutsideTheTarget()
    {
        TestEnv env;
        const QString cache = env.inHome(QStringLiteral(".npm"));
        const QString aside = env.inHome(QStringLiteral(".npm-aside"));
        const QString documents = env.inHome(QStringLiteral("Documents"));
        const QStringList names{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                                QStringLiteral("d"), QStringLiteral("e")};
        for (const QString &name : names)
            TestEnv::makeFile(documents + QLatin1Char('/') + name + QStringLiteral("/x.txt"), 100, 'd');
        TestEnv::makeDir(cache);
        const auto before = TestEnv::snapshot(documents);
        // The real cache folder, held open so that it can be refilled wherever it is.
        const platform::fs::UniqueFd real = platform::fs::openNoFollow(cache, O_RDONLY | O_DIRECTORY);
        QVERIFY(real.valid());
        const auto refill = [&] {
            for (const QString &name : names) {
                const QByteArray n = QFile::encodeName(name);
                if (name.endsWith(QLatin1String(".txt"))) {
                    const int fd = ::openat(real.get(), n.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    if (fd >= 0)
                        ::close(fd);
                } else {
                    ::mkdirat(real.get(), n.constData(), 0755);
                }
            }
        };

        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        const QByteArray cacheRaw = QFile::encodeName(cache), asideRaw = QFile::encodeName(aside),
                         docsRaw = QFile::encodeName(documents);
        QThread *swapper = QThread::create([&] {
            while (!stop.load()) {
                if (::rename(cacheRaw.constData(), asideRaw.constData()) != 0)
                    continue;
                ::symlink(docsRaw.constData(), cacheRaw.constData());
                ::unlink(cacheRaw.constData());
                ::rename(asideRaw.constData(), cacheRaw.constData());
                ++swaps;
            }
        });
        swapper->start();
        QElapsedTimer timer;
        timer.start();
        int rounds = 0;
        while (timer.elapsed() < 3000) {
            refill();
            CleanupService::emptyFolders({cache}, rounds % 2 == 0, &CleanupService::removeEntry);
            ++rounds;
        }
        stop = true;
        QVERIFY(swapper->wait(10000));
        delete swapper;
        QVERIFY2(swaps.load() > 100, "the swapping thread hardly ran");
        QCOMPARE(TestEnv::snapshot(documents), before);
        // Nothing the Trash received came from the documents.
        const auto trashed = TestEnv::snapshot(env.trashFiles());
        for (auto it = trashed.cbegin(); it != trashed.cend(); ++it)
            QVERIFY2(it.value() != QByteArray(100, 'd'), qPrintable(it.key()));
    }

    // Names of ours in `folder` that a removal stages through, and nothing else.
    static QStringList stagedIn(const QString &folder)
    {
        const auto id = platform::fs::identityOf(folder);
        const QString ours = QLatin1String(platform::fs::removalStagePrefix)
                           + QString::number(id ? quint64(id->inode) : 0, 16) + QLatin1Char('-');
        QStringList found;
        for (const QString &name : platform::fs::listNames(folder, false).value_or(QStringList())) {
            if (name.startsWith(ours) || name.startsWith(QLatin1String(".halvery-renaming-")))
                found << name;
        }
        return found;
    }

    // A clean with "delete immediately" killed right after it moved a file out of view:
    // the next clean of that folder takes the file along, as it now asks (deleted or
    // to the Trash), counts and records it, and leaves nothing of ours behind. A user's
    // file that only looks like one of ours stays.
    void aCleanCutShortLeavesNothingStaged_data()
    {
        QTest::addColumn<bool>("deleteImmediately"); // the next clean's
        // Where the file system refuses RENAME_NOREPLACE (FUSE, NFS), killed once the
        // staged name was linked, before the file's own name went.
        QTest::addColumn<bool>("linkedOnly");
        QTest::newRow("the next clean deletes") << true << false;
        QTest::newRow("the next clean moves to the Trash") << false << false;
        QTest::newRow("without the flag, the next clean deletes") << true << true;
        QTest::newRow("without the flag, the next clean moves to the Trash") << false << true;
    }
    void aCleanCutShortLeavesNothingStaged()
    {
        QFETCH(bool, deleteImmediately);
        QFETCH(bool, linkedOnly);
        TestEnv env;
        const QString cache = env.inHome(QStringLiteral(".npm"));
        TestEnv::makeFile(cache + QStringLiteral("/small.txt"), 100, 's');
        TestEnv::makeFile(cache + QStringLiteral("/big.bin"), 40000, 'b');
        TestEnv::makeFile(cache + QStringLiteral("/sub/inner.txt"), 100, 'i');
        const QString lookAlike = QLatin1String(platform::fs::removalStagePrefix) + QStringLiteral("abcdefghijkl.notes.txt");
        TestEnv::makeFile(cache + QLatin1Char('/') + lookAlike, 10, 'u');
        const auto before = TestEnv::snapshot(cache);

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (linkedOnly) {
                platform::fs::setRenameSupportForTesting(platform::fs::RenameSupport::noReplaceFlagRefused);
                // Once before the file is staged, once with its second name made.
                auto seen = std::make_shared<QList<QByteArray>>();
                platform::fs::setBeforeActHookForTesting([seen](const QByteArray &name) {
                    if (name == "sub" || name == "inner.txt") // a folder's files are not staged
                        return;
                    if (seen->contains(name))
                        ::_exit(0);
                    *seen << name;
                });
            } else {
                platform::fs::setStagedHookForTesting([](const QByteArray &) { ::_exit(0); });
            }
            CleanupService::emptyFolders({cache}, true, &CleanupService::removeEntry);
            ::_exit(1); // never reached a staged file
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QCOMPARE(stagedIn(cache).size(), 1); // a folder of ours holding the file, out of view

        CleanupService service;
        const CleanOutcome outcome = QCoro::waitFor(
            service.cleanWithOutcome({target("npm", ".npm")}, QStringLiteral("Custom"), deleteImmediately));
        QCOMPARE(outcome.itemsLeft, 0);
        QCOMPARE(stagedIn(cache), QStringList());
        QCOMPARE(TestEnv::snapshot(cache), (QMap<QString, QByteArray>{{lookAlike, QByteArray(10, 'u')}}));
        // Each of the three items once, under its own name.
        const auto entry = CleanupHistoryStore::shared().entries().first();
        QStringList recorded;
        for (const auto &item : entry.items) {
            recorded << QFileInfo(item.originalPath).fileName();
            QCOMPARE(item.trashedPath.has_value(), !deleteImmediately);
        }
        recorded.sort();
        QCOMPARE(recorded, (QStringList{QStringLiteral("big.bin"), QStringLiteral("small.txt"), QStringLiteral("sub")}));
        QCOMPARE(outcome.removedBytes, entry.bytesReclaimed);
        if (!deleteImmediately) {
            auto trashed = TestEnv::snapshot(env.trashFiles());
            QCOMPARE(trashed.value(QStringLiteral("small.txt")), before.value(QStringLiteral("small.txt")));
            QCOMPARE(trashed.value(QStringLiteral("big.bin")), before.value(QStringLiteral("big.bin")));
            QCOMPARE(trashed.value(QStringLiteral("sub/inner.txt")), before.value(QStringLiteral("sub/inner.txt")));
        } else {
            QCOMPARE(TestEnv::snapshot(env.trashFiles()), (QMap<QString, QByteArray>{}));
        }
    }

    // A program at work on a file of the cleaned folder at the moment the clean moves
    // it out of view to delete it: a save by rename (a new file under the name) leaves
    // the item removed, counted once, and the newcomer in place; a write to the file
    // itself keeps it, whole and back under its name, told as an item left. On a FUSE
    // view too, whose kernel keeps the attributes it last read for a while.
    void aProgramAtWorkDuringADeletion_data()
    {
        QTest::addColumn<QString>("program"); // "saves by rename", "writes to it"
        QTest::addColumn<bool>("fuse");
        QTest::addColumn<bool>("throughTheView"); // the program's file is open through the FUSE view
        for (const bool fuse : {false, true}) {
            QTest::addRow("saves by rename%s", fuse ? ", FUSE" : "") << "saves by rename" << fuse << false;
            QTest::addRow("writes to it%s", fuse ? ", FUSE" : "") << "writes to it" << fuse << false;
        }
        QTest::addRow("saves by rename, FUSE, through the view") << "saves by rename" << true << true;
        QTest::addRow("writes to it, FUSE, through the view") << "writes to it" << true << true;
    }
    void aProgramAtWorkDuringADeletion()
    {
        QFETCH(QString, program);
        QFETCH(bool, fuse);
        QFETCH(bool, throughTheView);
        TestEnv env;
        const QString cache = env.inHome(QStringLiteral(".npm"));
        // Where the program writes: the folder itself, or the folder a FUSE view shows.
        const QString backing = fuse ? env.root() + QStringLiteral("/backing") : cache;
        std::unique_ptr<FuseView> view;
        if (fuse) {
            view = std::make_unique<FuseView>(backing, cache);
            if (const QString why = view->make(); !why.isEmpty())
                QSKIP(qPrintable(why));
        }
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            TestEnv::makeFile(backing + QLatin1Char('/') + QLatin1String(name), 5000, name[0]);
        const QByteArray written(5005, 'w');
        // The program holds the file open, as one that appends to a log does.
        const QString heldAt = throughTheView ? cache : backing;
        const int held = ::open(QFile::encodeName(heldAt + QStringLiteral("/b.txt")).constData(), O_WRONLY | O_APPEND);
        QVERIFY(held >= 0);
        // Read once through the view, so that its kernel has the file's attributes.
        QVERIFY(TestEnv::snapshot(cache).contains(QStringLiteral("b.txt")));
        platform::fs::setStagedHookForTesting([&](const QByteArray &name) {
            if (name != "b.txt")
                return;
            if (program == QLatin1String("writes to it")) {
                QCOMPARE(::write(held, written.constData(), size_t(written.size())), ssize_t(written.size()));
            } else {
                TestEnv::writeRaw(QFile::encodeName(heldAt + QStringLiteral("/b.txt.saving")), "saved anew");
                QCOMPARE(::rename(QFile::encodeName(heldAt + QStringLiteral("/b.txt.saving")).constData(),
                                  QFile::encodeName(heldAt + QStringLiteral("/b.txt")).constData()),
                         0);
            }
        });
        CleanupService service;
        const CleanOutcome outcome =
            QCoro::waitFor(service.cleanWithOutcome({target("npm", ".npm")}, QStringLiteral("Custom"), true));
        platform::fs::setStagedHookForTesting({});
        // Nothing of ours stays, neither while the program still has its file open nor after.
        QCOMPARE(stagedIn(backing), QStringList());
        ::close(held);
        QTest::qWait(200); // a FUSE file system hears of the close a moment later
        const auto left = TestEnv::snapshot(backing);
        QCOMPARE(stagedIn(backing), QStringList());
        const auto entry = CleanupHistoryStore::shared().entries().first();
        if (program == QLatin1String("saves by rename")) {
            QCOMPARE(outcome.itemsLeft, 0);
            QCOMPARE(entry.items.size(), 4);
            QCOMPARE(left, (QMap<QString, QByteArray>{{QStringLiteral("b.txt"), "saved anew"}}));
        } else {
            QCOMPARE(outcome.itemsLeft, 1);
            QCOMPARE(entry.items.size(), 3);
            QCOMPARE(left, (QMap<QString, QByteArray>{{QStringLiteral("b.txt"), QByteArray(5000, 'b') + written}}));
        }
    }

    // The files of a folder a clean deletes all pass through one staging folder, made
    // once for the folder.
    void oneStagingFolderServesAFolder()
    {
        TestEnv env;
        const QString cache = env.inHome(QStringLiteral(".npm"));
        for (int i = 0; i < 5; ++i)
            TestEnv::makeFile(cache + QStringLiteral("/file-%1.txt").arg(i), 100, 'f');
        QStringList seen;
        platform::fs::setStagedHookForTesting([&](const QByteArray &) { seen << stagedIn(cache); });
        CleanupService service;
        QCoro::waitFor(service.clean({target("npm", ".npm")}, QStringLiteral("Custom"), true));
        platform::fs::setStagedHookForTesting({});
        QCOMPARE(seen.size(), 5);
        seen.removeDuplicates();
        QCOMPARE(seen.size(), 1);
        QCOMPARE(stagedIn(cache), QStringList());
        QCOMPARE(TestEnv::snapshot(cache), (QMap<QString, QByteArray>{}));
    }

    void deleteImmediatelyLeavesNoTrashPaths()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/a.bin")), 4096);
        CleanupService service;
        const qint64 total = QCoro::waitFor(service.clean({target("f", "Full")}, QStringLiteral("Autopilot"), true));
        QCOMPARE(total, 4096);
        QVERIFY(!QFile::exists(env.inHome(QStringLiteral("Full/a.bin"))));
        QVERIFY(QDir(env.trashFiles()).isEmpty());
        const auto &e = CleanupHistoryStore::shared().entries().first();
        QVERIFY(!e.items.first().trashedPath);
    }

    void failedMovesAreSkippedAndNotListed()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/a.bin")), 4096);
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/b.bin")), 4096);
        CleanupService service;
        service.setItemRemoverForTesting([](platform::fs::FolderRemoval &folder, const QByteArray &name,
                                            platform::fs::Identity listed, bool del) {
            if (name == "a.bin")
                return CleanupService::RemoveOutcome{};
            return CleanupService::removeEntry(folder, name, listed, del);
        });
        const qint64 total = QCoro::waitFor(service.clean({target("f", "Full")}, QStringLiteral("Custom"), false));
        QCOMPARE(total, 4096);
        const auto &e = CleanupHistoryStore::shared().entries().first();
        QCOMPARE(e.items.size(), 1);
        QVERIFY(e.items.first().originalPath.endsWith(QLatin1String("b.bin")));

        // Every move failing: nothing recorded, 0 returned.
        service.setItemRemoverForTesting(
            [](platform::fs::FolderRemoval &, const QByteArray &, platform::fs::Identity, bool) {
                return CleanupService::RemoveOutcome{};
            });
        QCOMPARE(QCoro::waitFor(service.clean({target("f", "Full")}, QStringLiteral("Custom"), false)), 0);
        QCOMPARE(service.lastReclaimedBytes(), 0);
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
    }

    // A permanent delete that stops partway has still taken files: the item is
    // counted and logged with what went. A file counts as freed when its last name goes.
    void deletingOutrightCountsWhatWent()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/partly")), 4096);
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/stuck")), 4096);
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/own.bin")), 4096);
        // One file under two names, each in its own item: freed when the second goes.
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/pair-1")), 8192);
        TestEnv::makeDir(env.inHome(QStringLiteral("Full/sub")));
        QVERIFY(::link(QFile::encodeName(env.inHome(QStringLiteral("Full/pair-1"))).constData(),
                       QFile::encodeName(env.inHome(QStringLiteral("Full/sub/pair-2"))).constData())
                == 0);
        // A file that also lives outside the folder frees nothing.
        TestEnv::makeFile(env.inHome(QStringLiteral("store/shared.bin")), 16384);
        QVERIFY(::link(QFile::encodeName(env.inHome(QStringLiteral("store/shared.bin"))).constData(),
                       QFile::encodeName(env.inHome(QStringLiteral("Full/shared.bin"))).constData())
                == 0);
        CleanupService service;
        // Measuring counts each file once, wherever its names are.
        QCOMPARE(CleanupService::measure(target("f", "Full")).bytes, 4096 * 3 + 8192 + 16384);
        service.setItemRemoverForTesting([](platform::fs::FolderRemoval &folder, const QByteArray &name,
                                            platform::fs::Identity listed, bool del) {
            const QString path = QFile::decodeName(folder.path() + '/' + name);
            CleanupService::RemoveOutcome outcome;
            if (path.endsWith(QLatin1String("/partly"))) {
                outcome.freedBytes = 1234;
                outcome.partlyRemoved = true;
                return outcome;
            }
            if (path.endsWith(QLatin1String("/stuck")))
                return outcome;
            return CleanupService::removeEntry(folder, name, listed, del);
        });
        const qint64 total = QCoro::waitFor(service.clean({target("f", "Full")}, QStringLiteral("Autopilot"), true));

        QCOMPARE(total, 1234 + 4096 + 8192);
        QVERIFY(QFile::exists(env.inHome(QStringLiteral("store/shared.bin"))));
        const auto &e = CleanupHistoryStore::shared().entries().first();
        QCOMPARE(e.bytesReclaimed, total);
        QHash<QString, qint64> logged;
        for (const auto &item : e.items) {
            QVERIFY(!item.trashedPath);
            logged.insert(item.originalPath.section(QLatin1Char('/'), -1), item.bytes);
        }
        // Whichever name of the pair goes last frees the file.
        const qint64 pair = logged.take(QStringLiteral("pair-1")) + logged.take(QStringLiteral("sub"));
        QCOMPARE(pair, 8192);
        const QHash<QString, qint64> expected{{"partly", 1234}, {"own.bin", 4096}, {"shared.bin", 0}};
        QCOMPARE(logged, expected);
    }

    // Each measurement is published the moment it completes, not in list order.
    void refreshPublishesEachMeasurementAsItCompletes()
    {
        TestEnv env;
        CleanupService service;
        QSemaphore slowMayFinish;
        holdBackSlow(service, slowMayFinish);
        QSignalSpy measuring(&service, &CleanupService::isMeasuringChanged);
        QCoro::Task<void> refreshing = service.refresh({target("slow", "S"), target("quick", "Q")});
        QTRY_COMPARE(service.states().value(QStringLiteral("quick")).bytes, 2);
        QVERIFY(!service.states().contains(QStringLiteral("slow")));
        QVERIFY(service.isMeasuring());
        slowMayFinish.release();
        QCoro::waitFor(refreshing);
        QCOMPARE(service.states().value(QStringLiteral("slow")).bytes, 1);
        QVERIFY(!service.isMeasuring());
        QCOMPARE(measuring.count(), 2);
    }

    void refreshStoresEveryTarget()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("A/x")), 4096);
        CleanupService service;
        QCoro::waitFor(service.refresh({}));
        QVERIFY(service.states().isEmpty());
        QVERIFY(!service.isMeasuring());
        QCoro::waitFor(service.refresh({target("a", "A"), target("b", "B")}));
        QCOMPARE(service.states().size(), 2);
        QCOMPARE(service.states().value(QStringLiteral("a")).bytes, 4096);
        QVERIFY(!service.states().value(QStringLiteral("b")).exists);
        QVERIFY(!service.isMeasuring());
    }

    // Runs of one kind may overlap (a persona opened while another is still being
    // measured): the work flag stays up until the last of them has ended.
    void workFlagStaysUpUntilTheLastRunEnds_data()
    {
        QTest::addColumn<bool>("cleaning");
        QTest::newRow("refresh") << false;
        QTest::newRow("clean") << true;
    }
    void workFlagStaysUpUntilTheLastRunEnds()
    {
        QFETCH(bool, cleaning);
        TestEnv env;
        CleanupService service;
        QSemaphore slowMayFinish;
        holdBackSlow(service, slowMayFinish);
        const auto flag = [&] { return cleaning ? service.isCleaning() : service.isMeasuring(); };
        QSignalSpy changes(&service, cleaning ? &CleanupService::isCleaningChanged : &CleanupService::isMeasuringChanged);
        const auto run = [&](const QString &id) {
            return cleaning ? cleanOnce(service, target(id, id)) : service.refresh({target(id, id)});
        };
        QCoro::Task<void> slow = run(QStringLiteral("slow"));
        QCoro::Task<void> quick = run(QStringLiteral("quick"));
        QVERIFY(flag());
        QCoro::waitFor(quick);
        QVERIFY2(flag(), "one run is still going");
        slowMayFinish.release(2); // a clean measures before and after emptying
        QCoro::waitFor(slow);
        QVERIFY(!flag());
        QCOMPARE(changes.count(), 2); // up once, down once
        QVERIFY(cleaning ? !service.isMeasuring() : !service.isCleaning());
    }

    // Whoever watches the flag (the keeper of a screen's service) sees the clean as
    // done only once its history is recorded and its total published.
    void cleaningFlagClearsAfterTheCleanIsRecorded()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("Full/a.bin")), 4096);
        CleanupService service;
        int entriesWhenCleared = -1;
        qint64 totalWhenCleared = -1;
        connect(&service, &CleanupService::isCleaningChanged, this, [&] {
            if (!service.isCleaning()) {
                entriesWhenCleared = int(CleanupHistoryStore::shared().entries().size());
                totalWhenCleared = service.lastReclaimedBytes();
            }
        });
        QSignalSpy flagChanges(&service, &CleanupService::isCleaningChanged);
        QCoro::Task<qint64> cleaning = service.clean({target("f", "Full")}, QStringLiteral("Custom"), false);
        QCOMPARE(QCoro::waitFor(cleaning), 4096);
        QCOMPARE(flagChanges.count(), 2); // set, then cleared
        QCOMPARE(entriesWhenCleared, 1);
        QCOMPARE(totalWhenCleared, 4096);
    }

    // The screens start a refresh or a clean of catalogue rows by id and hear when it ends.
    void startedByIdAndReported()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral(".npm/_cacache/a.bin")), 8192);
        CleanupService service;
        QSignalSpy refreshed(&service, &CleanupService::refreshFinished);
        QSignalSpy cleaned(&service, &CleanupService::cleanFinished);
        const QStringList ids{QStringLiteral("web.npm"), QStringLiteral("web.yarn"), QStringLiteral("no.such.row")};

        service.startRefresh(ids);
        QVERIFY(refreshed.count() == 1 || refreshed.wait());
        QCOMPARE(refreshed.first().first().toStringList(), ids);
        QCOMPARE(service.states().keys().size(), 2); // an unknown id is left out
        QCOMPARE(service.states().value(QStringLiteral("web.npm")).bytes, 8192);

        QSignalSpy flagChanges(&service, &CleanupService::isCleaningChanged);
        service.startClean(ids, QStringLiteral("Web Developer"), false);
        QVERIFY(cleaned.count() == 1 || cleaned.wait());
        QCOMPARE(flagChanges.count(), 2);
        QCOMPARE(cleaned.first().first().toDouble(), 8192.0);
        QVERIFY(!service.isCleaning());
        QCOMPARE(CleanupHistoryStore::shared().entries().first().summary, QStringLiteral("Web Developer profile cleanup"));
        QCOMPARE(service.states().value(QStringLiteral("web.npm")).bytes, 0);
    }

    // The screens' list of states: catalogue order whatever order they were measured
    // in, targets from outside the catalogue after; a clean changes rows in place.
    void stateModelFollowsTheStates()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("Library/Caches/Google/Chrome/a.bin")), 8192);
        CleanupService service;
        GadgetListModel *model = service.stateModel();
        QAbstractItemModelTester check(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<CleanupTarget> everyday = targets(CleanupProfile::generalUser);
        std::reverse(everyday.begin(), everyday.end());
        QCoro::waitFor(service.refresh({target("zz", "Z")}));
        QCoro::waitFor(service.refresh(everyday));
        QCoro::waitFor(service.refresh({target("aa", "A")}));

        QStringList keys;
        for (int i = 0; i < model->count(); ++i)
            keys << model->keyAt(i);
        QCOMPARE(keys, (QStringList{"user.chrome", "user.safari", "user.firefox", "user.mail", "user.quicklook", "aa",
                                    "zz"}));
        for (const CleanupTargetState &state : model->items<CleanupTargetState>())
            QCOMPARE(state, service.states().value(state.target.id));
        const QModelIndex chrome = model->index(0);
        QCOMPARE(chrome.data(model->roleNames().key("bytes")).toLongLong(), 8192);
        QCOMPARE(chrome.data(model->roleNames().key("childCount")).toInt(), 1);
        QCOMPARE(chrome.data(model->roleNames().key("target")).value<CleanupTarget>().name, QStringLiteral("Chrome cache"));

        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QCoro::waitFor(service.clean({targets(CleanupProfile::generalUser).first()}, QStringLiteral("Everyday Mac"), false));
        QCOMPARE(inserted.count(), 0);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(chrome.data(model->roleNames().key("bytes")).toLongLong(), 0);
    }

    void nestedTargetsAreNotCountedTwice()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("Library/Caches/Google/Chrome/cache.bin")), 8192);
        TestEnv::makeFile(env.inHome(QStringLiteral("Library/Caches/Google/Studio/index.bin")), 4096);
        TestEnv::makeFile(env.inHome(QStringLiteral("Library/Caches/GoogleX/other.bin")), 4096);
        QList<CleanupTargetState> states;
        for (const auto &[id, path] : QList<std::pair<QString, QString>>{
                 {"studio", "Library/Caches/Google"}, {"chrome", "Library/Caches/Google/Chrome"},
                 {"x", "Library/Caches/GoogleX"}})
            states << CleanupService::measure(target(id, path));
        QCOMPARE(states[0].bytes, 12288);
        QCOMPARE(states[1].bytes, 8192);
        QCOMPARE(CleanupService::combinedBytes(states), 12288 + 4096);
    }

    void scopedRowCleansOnlyItsInnerFolders()
    {
        TestEnv env;
        const QString avd = env.inHome(QStringLiteral(".android/avd"));
        TestEnv::makeFile(avd + QStringLiteral("/Pixel.avd/snapshots/boot/ram.img"), 8192);
        TestEnv::makeFile(avd + QStringLiteral("/Pixel.avd/userdata-qemu.img"), 8192);
        const auto row = targets(CleanupProfile::androidDeveloper)[2];
        QCOMPARE(CleanupService::measure(row).bytes, 8192);
        CleanupService service;
        QCOMPARE(QCoro::waitFor(service.clean({row}, QStringLiteral("Android Developer"), false)), 8192);
        QVERIFY(QFile::exists(avd + QStringLiteral("/Pixel.avd/userdata-qemu.img")));
        QVERIFY(QDir(avd + QStringLiteral("/Pixel.avd/snapshots")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCleanupService)
#include "tst_cleanupservice.moc"
