#include "HostileFiles.h"
#include "TestEnv.h"

#include "core/CleanupHistoryStore.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

namespace {
const char *kValidEntry = R"({"bytesReclaimed": 900, "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
  "items": [{"bytes": 600, "id": "7F9619FF-8B86-D011-B42D-00C04FC964FF", "originalPath": "/a", "trashedPath": null}],
  "kind": "profileCleanup", "status": "active", "summary": "Smart Scan profile cleanup",
  "timestamp": "2026-01-02T03:04:05Z"})";

QByteArray withEntry(const QByteArray &entry) { return "[" + entry + "]"; }

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestHistory : public QObject
{
    Q_OBJECT
private:
    static CleanupHistoryEntry entryWithItems(QList<CleanupHistoryEntry::Item> items, QString summary = "s")
    {
        return CleanupHistoryEntry::make(CleanupHistoryEntry::Kind::profileCleanup, summary, 100, std::move(items));
    }
    static CleanupHistoryEntry::Item trashed(const TestEnv &env, const QString &name)
    {
        const QString path = env.inHome(name);
        TestEnv::makeFile(path, 10);
        const auto o = platform::trash::moveToTrash(path);
        return CleanupHistoryEntry::Item::make(path, o.trashedPath, std::nullopt, 10);
    }

private slots:
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    void fileFormat()
    {
        auto item = CleanupHistoryEntry::Item::make("/Users/me/a.bin", QStringLiteral("/t/a.bin"), std::nullopt, 600);
        auto deleted = CleanupHistoryEntry::Item::make("/b", std::nullopt, std::nullopt, 300);
        auto e = entryWithItems({item, deleted});
        e.timestamp = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
        const QByteArray json = encodeHistory({e});
        const QString text = QString::fromUtf8(json);
        // Members in sorted order; slashes escaped; whole seconds; upper-case UUIDs.
        const QStringList order{"\"bytesReclaimed\"", "\"id\"", "\"items\"", "\"kind\"", "\"status\"", "\"summary\"", "\"timestamp\""};
        qsizetype last = -1;
        for (const QString &key : order) {
            // Entry members sit one level deeper than the array's elements.
            const qsizetype at = text.indexOf(QStringLiteral("\n        ") + key);
            QVERIFY2(at > last, qPrintable(key));
            last = at;
        }
        QVERIFY(text.contains(QStringLiteral("\"originalPath\": \"\\/Users\\/me\\/a.bin\"")));
        QVERIFY(text.contains(QStringLiteral("\"2026-01-02T03:04:05Z\"")));
        QVERIFY(text.contains(e.id.toString(QUuid::WithoutBraces).toUpper()));
        QCOMPARE(text.count(QStringLiteral("trashedPath")), 1);
        QVERIFY(!text.contains(QStringLiteral("externalPath")));

        const auto back = decodeHistory(json);
        QVERIFY(back);
        QCOMPARE(back->size(), 1);
        QCOMPARE(back->first().items, e.items);
        QVERIFY(!(back->first() == e)); // the fraction of a second is gone
        e.timestamp = e.timestamp.addMSecs(-678);
        QCOMPARE(back->first(), e);
        QVERIFY(CleanupHistoryEntry::make(CleanupHistoryEntry::Kind::moveToExternal, "m", 0, {}).status
                == CleanupHistoryEntry::Status::unrestorable);
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        const QByteArray valid(kValidEntry);
        QTest::newRow("valid, null trashedPath") << withEntry(valid) << true;
        QTest::newRow("empty array") << QByteArray("[]") << true;
        QTest::newRow("extra member ignored") << withEntry(QByteArray(valid).replace("\"kind\"", "\"extra\": 1, \"kind\"")) << true;
        QTest::newRow("lower-case uuid") << withEntry(QByteArray(valid).replace("6F9619FF", "6f9619ff")) << true;
        QTest::newRow("missing status") << withEntry(QByteArray(valid).replace("\"status\": \"active\",", "")) << false;
        QTest::newRow("missing items") << withEntry(QByteArray(valid).replace(R"("items": [{"bytes": 600, "id": "7F9619FF-8B86-D011-B42D-00C04FC964FF", "originalPath": "/a", "trashedPath": null}],)", "")) << false;
        QTest::newRow("unknown kind") << withEntry(QByteArray(valid).replace("profileCleanup", "nuke")) << false;
        QTest::newRow("fractional timestamp") << withEntry(QByteArray(valid).replace("05Z", "05.5Z")) << false;
        QTest::newRow("bare date") << withEntry(QByteArray(valid).replace("2026-01-02T03:04:05Z", "2026-01-02")) << false;
        QTest::newRow("bytes as text") << withEntry(QByteArray(valid).replace("900", "\"900\"")) << false;
        QTest::newRow("fractional bytes") << withEntry(QByteArray(valid).replace("900", "900.5")) << false;
        QTest::newRow("bad uuid") << withEntry(QByteArray(valid).replace("6F9619FF-", "6F9619FF")) << false;
        QTest::newRow("trashedPath number") << withEntry(QByteArray(valid).replace("null", "1")) << false;
        QTest::newRow("truncated") << withEntry(valid).left(80) << false;
        QTest::newRow("object at top") << valid << false;
    }
    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        const auto r = decodeHistory(json);
        QCOMPARE(r.has_value(), ok);
        if (ok && !r->isEmpty())
            QVERIFY(!r->first().items.first().trashedPath);
    }

    // "restored" is this program's own member, not one of the file's: a value that is
    // not true reads as false and leaves the rest of the history readable.
    void restoredMemberReadsAsTrueOnlyWhenTrue_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("restored");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("number 1") << QByteArray("1") << false;
        QTest::newRow("text yes") << QByteArray("\"yes\"") << false;
        QTest::newRow("text true") << QByteArray("\"true\"") << false;
        QTest::newRow("object") << QByteArray("{}") << false;
        QTest::newRow("array") << QByteArray("[true]") << false;
    }
    void restoredMemberReadsAsTrueOnlyWhenTrue()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, restored);
        // A second entry, untouched, shows the whole history survives.
        const QByteArray entry = QByteArray(kValidEntry).replace("\"trashedPath\": null", "\"restored\": " + value);
        const QByteArray other = QByteArray(kValidEntry).replace("6F9619FF", "5F9619FF");
        const auto r = decodeHistory("[" + entry + ", " + other + "]");
        QVERIFY(r);
        QCOMPARE(r->size(), 2);
        QCOMPARE(r->at(0).items.at(0).restored, restored);
        QVERIFY(!r->at(1).items.at(0).restored);

        // And so it loads in the store.
        TestEnv env;
        TestEnv::writeRaw(QFile::encodeName(CleanupHistoryStore::historyFilePath()), "[" + entry + ", " + other + "]");
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 2);
    }

    // What a move notes of its drive and its copy there travels with its item, written
    // only where it was noted; a value that is not text reads as not noted, and the
    // rest of the history stays readable.
    void moveDriveMembers_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("read");
        QTest::newRow("text") << QByteArray("\"ef53:1a2b:3c4d\"") << QStringLiteral("ef53:1a2b:3c4d");
        QTest::newRow("null") << QByteArray("null") << QString();
        QTest::newRow("number") << QByteArray("7") << QString();
        QTest::newRow("object") << QByteArray("{}") << QString();
    }
    void moveDriveMembers()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, read);
        auto moved = CleanupHistoryEntry::Item::make("/a", std::nullopt, QStringLiteral("/drive/a"), 600);
        moved.driveIdentity = QStringLiteral("ef53:1a2b:3c4d");
        moved.externalIdentity = QStringLiteral("2049:12");
        const auto plain = CleanupHistoryEntry::Item::make("/b", std::nullopt, QStringLiteral("/drive/b"), 300);
        const QByteArray json = encodeHistory({entryWithItems({moved, plain})});
        QCOMPARE(QString::fromUtf8(json).count(QStringLiteral("Identity")), 2);
        const auto back = decodeHistory(json);
        QVERIFY(back);
        QCOMPARE(back->first().items, (QList<CleanupHistoryEntry::Item>{moved, plain}));

        const QByteArray entry = QByteArray(kValidEntry)
                                     .replace("\"trashedPath\": null", "\"driveIdentity\": " + value
                                                                          + ", \"externalIdentity\": " + value);
        const QByteArray other = QByteArray(kValidEntry).replace("6F9619FF", "5F9619FF");
        const auto r = decodeHistory("[" + entry + ", " + other + "]");
        QVERIFY(r);
        QCOMPARE(r->size(), 2);
        QCOMPARE(r->at(0).items.at(0).driveIdentity, read);
        QCOMPARE(r->at(0).items.at(0).externalIdentity, read);
    }

    // Whatever sits at the history path and cannot be read is shown as an empty
    // history, left alone until a save, then renamed aside (each under a name of its
    // own) before the new file is written.
    void unreadableFileIsSetAsideBeforeTheNextSave_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("undecodable file") << "undecodable";
        QTest::newRow("folder at the path") << "folder";
        QTest::newRow("FIFO at the path") << "fifo";
    }
    void unreadableFileIsSetAsideBeforeTheNextSave()
    {
        QFETCH(QString, kind);
        TestEnv env;
        const QString path = CleanupHistoryStore::historyFilePath();
        const QDir folder(QFileInfo(path).absolutePath());
        const QStringList asidePattern{QStringLiteral("history.json.unreadable-*")};
        // Three in quick succession: at least two of them within the same second.
        for (int round = 0; round < 3; ++round) {
            const QByteArray marker = "not history " + QByteArray::number(round);
            if (kind == QLatin1String("undecodable")) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(marker);
            } else if (kind == QLatin1String("folder")) {
                QVERIFY(QDir().mkpath(path));
                QFile f(path + QStringLiteral("/inside"));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(marker);
            } else {
                QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            }
            CleanupHistoryStore::resetSharedForTesting();
            auto &store = CleanupHistoryStore::shared(); // a FIFO must not block here
            QVERIFY(store.entries().isEmpty());
            // The user's own file stays untouched until a save; what is no file at all
            // is set aside at once.
            const bool atOnce = kind != QLatin1String("undecodable");
            QCOMPARE(platform::fs::existsNoFollow(path), !atOnce);
            QCOMPARE(folder.entryList(asidePattern, QDir::AllEntries | QDir::System).size(), round + (atOnce ? 1 : 0));
            store.record(entryWithItems({}));
            QVERIFY(store.lastSaveError().isEmpty());
            QCOMPARE(decodeHistory(readFile(path))->size(), 1);
            const QStringList aside = folder.entryList(asidePattern, QDir::AllEntries | QDir::System);
            QCOMPARE(aside.size(), round + 1);
            // The newest aside copy holds what was at the path, and no earlier one was replaced.
            QSet<QByteArray> kept;
            for (const QString &name : aside) {
                const QString at = folder.filePath(name);
                if (kind == QLatin1String("fifo"))
                    QCOMPARE(int(platform::fs::kindOf(at)), int(platform::fs::Kind::Other));
                else
                    kept << readFile(kind == QLatin1String("folder") ? at + QStringLiteral("/inside") : at);
            }
            if (kind != QLatin1String("fifo"))
                QVERIFY2(kept.contains(marker) && kept.size() == round + 1, qPrintable(aside.join(QLatin1Char(' '))));
            // The next save does not set the now readable file aside again.
            store.record(entryWithItems({}));
            QCOMPARE(folder.entryList(asidePattern, QDir::AllEntries | QDir::System).size(), round + 1);
            QVERIFY(QFile::remove(path));
        }
    }

    // The history says what was cleaned and moved: its folder and file are the user's
    // alone whatever the umask, and an older, wider folder is narrowed.
    void historyIsPrivateWhateverTheUmask()
    {
        TestEnv env;
        const hostile::Umask everyone(0);
        const QString folder = env.dataHome() + QStringLiteral("/app.halvery.Halvery");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        auto &store = CleanupHistoryStore::shared();
        store.record(entryWithItems({CleanupHistoryEntry::Item::make(env.inHome("a"), std::nullopt, std::nullopt, 1)}));
        QVERIFY(store.lastSaveError().isEmpty());
        QCOMPARE(hostile::modeOf(folder), 0700);
        QCOMPARE(hostile::modeOf(CleanupHistoryStore::historyFilePath()), 0600);
    }

    // What another user planted at the history's name is neither shown as the user's
    // history nor written through: it is set aside and the next save writes the
    // user's own file, leaving the link's target as it was.
    void aPlantedHistoryIsNeitherShownNorWrittenThrough_data() { hostile::addPlantRows(); }
    void aPlantedHistoryIsNeitherShownNorWrittenThrough()
    {
        QFETCH(int, plant);
        const auto what = hostile::Plant(plant);
        TestEnv env;
        const QString path = CleanupHistoryStore::historyFilePath();
        const QString victim = env.inHome(QStringLiteral("victim.json"));
        const QByteArray planted = withEntry(kValidEntry);
        QVERIFY(decodeHistory(planted)); // a history that would show, if it were read
        PLANT_OR_SKIP(what, path, planted, victim);

        auto &store = CleanupHistoryStore::shared();
        QVERIFY(store.entries().isEmpty());
        store.record(entryWithItems({}));
        QVERIFY(store.lastSaveError().isEmpty());
        QCOMPARE(int(platform::fs::kindOf(path)), int(platform::fs::Kind::File));
        QCOMPARE(hostile::ownerOf(path), ::geteuid());
        QCOMPARE(decodeHistory(readFile(path))->size(), 1);
        const QString folder = QFileInfo(path).absolutePath();
        const QStringList aside = hostile::asideNames(folder, QStringLiteral("history.json"));
        QCOMPARE(aside.size(), 1);
        QVERIFY(hostile::isPlanted(what, folder + QLatin1Char('/') + aside.first()));
        if (what == hostile::Plant::linkToFile)
            QCOMPARE(readFile(victim), planted);
    }

    // A save that cannot write says so to its caller, and the next one that can clears it.
    void saveFailureIsReported()
    {
        TestEnv env;
        const QString dataFolder = env.dataHome();
        TestEnv::makeFile(dataFolder, 1); // a file where the folder of the history's folder belongs
        auto &store = CleanupHistoryStore::shared();
        QSignalSpy changes(&store, &CleanupHistoryStore::lastSaveErrorChanged);
        store.record(entryWithItems({}));
        QCOMPARE(store.lastSaveError(), CleanupHistoryStore::saveFailedMessage());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(store.entries().size(), 1); // kept in memory
        QVERIFY(!store.save());

        QVERIFY(QFile::remove(dataFolder));
        store.record(entryWithItems({}));
        QVERIFY(store.lastSaveError().isEmpty());
        QCOMPARE(changes.count(), 2);
        QVERIFY(store.save());
        QCOMPARE(decodeHistory(readFile(CleanupHistoryStore::historyFilePath()))->size(), 2);
    }

    void recordCapsAtAThousand()
    {
        TestEnv env;
        QList<CleanupHistoryEntry> many;
        for (int i = 0; i < 1200; ++i)
            many << entryWithItems({}, QString::number(i));
        {
            QFile f(CleanupHistoryStore::historyFilePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(encodeHistory(many));
        }
        auto &store = CleanupHistoryStore::shared();
        QCOMPARE(store.entries().size(), 1200); // no cap on load
        QCOMPARE(store.entryModel()->count(), 1200);
        QAbstractItemModelTester check(store.entryModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(store.entryModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(store.entryModel(), &QAbstractItemModel::rowsRemoved);
        store.record(entryWithItems({}, QStringLiteral("new")));
        QCOMPARE(store.entries().size(), 1000);
        // One row in at the top, the oldest out at the bottom: nothing else rebuilt.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(store.entryModel()->items<CleanupHistoryEntry>(), store.entries());
        QCOMPARE(store.entries().first().summary, QStringLiteral("new"));
        QCOMPARE(store.entries().last().summary, QStringLiteral("998"));
        QCOMPARE(decodeHistory(readFile(CleanupHistoryStore::historyFilePath()))->size(), 1000);
    }

    void restoreOutcomes()
    {
        TestEnv env;
        auto &store = CleanupHistoryStore::shared();
        // Unknown id: nothing written.
        QCOMPARE(store.restore(QUuid::createUuid()), (CleanupHistoryStore::RestoreCounts{0, 0}));
        QVERIFY(!QFile::exists(CleanupHistoryStore::historyFilePath()));

        // Two items, the second blocked by a new file at its old place.
        auto first = trashed(env, QStringLiteral("one.txt"));
        auto second = trashed(env, QStringLiteral("two.txt"));
        TestEnv::makeFile(env.inHome(QStringLiteral("two.txt")), 3, 'n');
        store.record(entryWithItems({first, second}));
        const QUuid id = store.entries().first().id;
        GadgetListModel *model = store.entryModel();
        const QPersistentModelIndex row(model->index(0));
        QCOMPARE(store.restore(id), (CleanupHistoryStore::RestoreCounts{1, 1}));
        // The screen's row changed in place.
        QCOMPARE(row.data(model->roleNames().key("status")).toString(), QStringLiteral("partiallyRestored"));
        auto e = store.entries().first();
        QCOMPARE_ENUM(e.status, CleanupHistoryEntry::Status::partiallyRestored);
        QVERIFY(!e.items[0].trashedPath);
        QCOMPARE(e.items[1].trashedPath, second.trashedPath);
        QCOMPARE(readFile(env.inHome(QStringLiteral("two.txt"))), QByteArray("nnn"));
        QVERIFY(QFile::exists(env.inHome(QStringLiteral("one.txt"))));

        // Clear the blockage: the second comes back; the first, already home, is
        // neither restored nor failed again.
        QFile::remove(env.inHome(QStringLiteral("two.txt")));
        QCOMPARE(store.restore(id), (CleanupHistoryStore::RestoreCounts{1, 0}));
        QCOMPARE_ENUM(store.entries().first().status, CleanupHistoryEntry::Status::fullyRestored);
        QCOMPARE(readFile(env.inHome(QStringLiteral("two.txt"))), QByteArray("xxxxxxxxxx"));
        QCOMPARE(store.restore(id), (CleanupHistoryStore::RestoreCounts{0, 0}));
        QCOMPARE_ENUM(store.entries().first().status, CleanupHistoryEntry::Status::fullyRestored);

        // Deleted outright: nothing to restore.
        store.record(entryWithItems({CleanupHistoryEntry::Item::make("/gone", std::nullopt, std::nullopt, 1)}));
        QCOMPARE(store.restore(store.entries().first().id), (CleanupHistoryStore::RestoreCounts{0, 1}));
        QCOMPARE_ENUM(store.entries().first().status, CleanupHistoryEntry::Status::unrestorable);

        // No items: fully restored.
        store.record(entryWithItems({}));
        QCOMPARE(store.restore(store.entries().first().id), (CleanupHistoryStore::RestoreCounts{0, 0}));
        QCOMPARE_ENUM(store.entries().first().status, CleanupHistoryEntry::Status::fullyRestored);

        // The Trash emptied: every item fails.
        auto third = trashed(env, QStringLiteral("three.txt"));
        QFile::remove(*third.trashedPath);
        store.record(entryWithItems({third}));
        QCOMPARE(store.restore(store.entries().first().id), (CleanupHistoryStore::RestoreCounts{0, 1}));

        // Everything above survives a reload.
        const auto saved = store.entries();
        CleanupHistoryStore::resetSharedForTesting();
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), saved.size());
        QCOMPARE_ENUM(CleanupHistoryStore::shared().entries().first().status, saved.first().status);
    }

    // An entry whose Trash path names a file outside any Trash (a history written by
    // someone else) restores nothing: the file stays where it is.
    void restoreTakesNothingFromOutsideTheTrash()
    {
        TestEnv env;
        auto &store = CleanupHistoryStore::shared();
        const QString key = env.inHome(QStringLiteral(".ssh/id_ed25519"));
        TestEnv::makeFile(key, 10, 'k');
        TestEnv::makeDir(env.inHome(QStringLiteral("Downloads")));
        const QString original = env.inHome(QStringLiteral("Downloads/id_ed25519"));
        store.record(entryWithItems({CleanupHistoryEntry::Item::make(original, key, std::nullopt, 10)}));
        QCOMPARE(store.restore(store.entries().first().id), (CleanupHistoryStore::RestoreCounts{0, 1}));
        QCOMPARE(readFile(key), QByteArray(10, 'k'));
        QVERIFY(!QFile::exists(original));
    }

    // A restore pressed again only retries what is still in the Trash; the status
    // and the restorable flag follow every item, whichever press brought it back.
    void restoringAgainSkipsWhatCameBack()
    {
        TestEnv env;
        auto &store = CleanupHistoryStore::shared();
        auto one = trashed(env, QStringLiteral("one.txt"));
        auto two = trashed(env, QStringLiteral("two.txt"));
        const auto deleted = CleanupHistoryEntry::Item::make(env.inHome(QStringLiteral("gone")), std::nullopt, std::nullopt, 5);
        TestEnv::makeFile(env.inHome(QStringLiteral("two.txt")), 3, 'n'); // blocks the second
        store.record(entryWithItems({one, two}));
        const QUuid id = store.entries().first().id;
        store.record(entryWithItems({trashed(env, QStringLiteral("three.txt")), deleted}));
        const QUuid mixed = store.entries().first().id;
        QCOMPARE(store.restorableCount(), 2);
        QCOMPARE(store.totalReclaimed(), 200);

        QCOMPARE(store.restore(id), (CleanupHistoryStore::RestoreCounts{1, 1}));
        // Still blocked: one failure this time, and what came back earlier stays counted.
        QCOMPARE(store.restore(id), (CleanupHistoryStore::RestoreCounts{0, 1}));
        QCOMPARE_ENUM(store.entries().at(1).status, CleanupHistoryEntry::Status::partiallyRestored);
        QVERIFY(store.entries().at(1).isRestorable());

        // One back, one deleted outright: partly restored, and still open to a restore
        // (which can only report that nothing more came back).
        QCOMPARE(store.restore(mixed), (CleanupHistoryStore::RestoreCounts{1, 1}));
        QCOMPARE_ENUM(store.entries().first().status, CleanupHistoryEntry::Status::partiallyRestored);
        QVERIFY(store.entries().first().isRestorable());
        QCOMPARE(store.restorableCount(), 2);

        // What came back is remembered across a reload.
        CleanupHistoryStore::resetSharedForTesting();
        auto &again = CleanupHistoryStore::shared();
        QVERIFY(again.entries().at(1).items.at(0).restored);
        QFile::remove(env.inHome(QStringLiteral("two.txt")));
        QCOMPARE(again.restore(id), (CleanupHistoryStore::RestoreCounts{1, 0}));
        QCOMPARE_ENUM(again.entries().at(1).status, CleanupHistoryEntry::Status::fullyRestored);
        QCOMPARE(again.restorableCount(), 1);
        QCOMPARE(again.restoreEntry(mixed.toString()),
                 (QVariantMap{{QStringLiteral("restored"), 0}, {QStringLiteral("failed"), 1}}));
    }

    void restorable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withTrashPath");
        QTest::addColumn<bool>("restorable");
        using S = CleanupHistoryEntry::Status;
        QTest::newRow("active, in the Trash") << int(S::active) << true << true;
        QTest::newRow("active, deleted outright") << int(S::active) << false << true;
        QTest::newRow("partly restored, one left") << int(S::partiallyRestored) << true << true;
        QTest::newRow("final, still in the Trash") << int(S::unrestorable) << true << false;
        QTest::newRow("restored") << int(S::fullyRestored) << false << false;
    }
    void restorable()
    {
        QFETCH(int, status);
        QFETCH(bool, withTrashPath);
        QFETCH(bool, restorable);
        auto e = entryWithItems({CleanupHistoryEntry::Item::make("/a", std::nullopt, std::nullopt, 1),
                                 CleanupHistoryEntry::Item::make("/b", withTrashPath ? std::optional<QString>("/t/b") : std::nullopt,
                                                                 std::nullopt, 1)});
        e.status = CleanupHistoryEntry::Status(status);
        QCOMPARE(e.isRestorable(), restorable);
    }

    void removeItemAndClear()
    {
        TestEnv env;
        auto &store = CleanupHistoryStore::shared();
        QAbstractItemModelTester check(store.entryModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto a = CleanupHistoryEntry::Item::make("/a", std::nullopt, std::nullopt, 1);
        auto b = CleanupHistoryEntry::Item::make("/b", std::nullopt, std::nullopt, 2);
        auto c = CleanupHistoryEntry::Item::make("/c", std::nullopt, std::nullopt, 3);
        store.record(entryWithItems({a}));
        store.record(entryWithItems({b, c}));
        const QDateTime before = QFileInfo(CleanupHistoryStore::historyFilePath()).lastModified();
        store.removeItem(QUuid::createUuid());
        QCOMPARE(QFileInfo(CleanupHistoryStore::historyFilePath()).lastModified(), before);
        store.removeItem(b.id);
        QCOMPARE(store.entries().size(), 2);
        QCOMPARE(store.entries().first().items, QList<CleanupHistoryEntry::Item>{c});
        QCOMPARE(store.entries().first().bytesReclaimed, 100);
        QCOMPARE(store.entryModel()->items<CleanupHistoryEntry>(), store.entries());
        store.removeItem(a.id);
        QCOMPARE(store.entries().size(), 1);
        QCOMPARE(store.entryModel()->items<CleanupHistoryEntry>(), store.entries());

        // The data folder removed while running: the next record makes it again.
        QDir(QFileInfo(CleanupHistoryStore::historyFilePath()).absolutePath()).removeRecursively();
        store.record(entryWithItems({}));
        QVERIFY(QFile::exists(CleanupHistoryStore::historyFilePath()));

        QSignalSpy spy(&store, &CleanupHistoryStore::entriesChanged);
        store.clear();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(store.entryModel()->count(), 0);
        QCOMPARE(decodeHistory(readFile(CleanupHistoryStore::historyFilePath()))->size(), 0);
        CleanupHistoryStore::resetSharedForTesting();
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    // What the History tab reads of an entry row.
    void entryRoles()
    {
        TestEnv env;
        auto &store = CleanupHistoryStore::shared();
        const auto moved = CleanupHistoryEntry::Item::make("/h/Movies", std::nullopt, QStringLiteral("/d/Movies"), 7);
        const auto plain = CleanupHistoryEntry::Item::make("/h/Caches", std::nullopt, std::nullopt, 3);
        store.record(CleanupHistoryEntry::make(CleanupHistoryEntry::Kind::moveToExternal, QStringLiteral("Moved"), 10,
                                               {moved, plain}));
        GadgetListModel *model = store.entryModel();
        const auto role = [model](const char *name) { return model->index(0).data(model->roleNames().key(name)); };
        QCOMPARE(model->keyAt(0), store.entries().first().id.toString(QUuid::WithoutBraces));
        QCOMPARE(role("kind").toString(), QStringLiteral("moveToExternal"));
        QCOMPARE(role("status").toString(), QStringLiteral("unrestorable"));
        QCOMPARE(role("summary").toString(), QStringLiteral("Moved"));
        QCOMPARE(role("bytesReclaimed").toLongLong(), 10);
        QCOMPARE(role("itemCount").toInt(), 2);
        const QVariantList items = role("items").toList();
        QCOMPARE(items.size(), 2);
        const auto first = items.at(0).value<CleanupHistoryItem>();
        QCOMPARE(first, moved);
        QVERIFY(first.hasExternalPath());
        QCOMPARE(first.externalPathText(), QStringLiteral("/d/Movies"));
        QVERIFY(!items.at(1).value<CleanupHistoryItem>().hasExternalPath());
        QCOMPARE(items.at(1).value<CleanupHistoryItem>().externalPathText(), QString());
    }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
