/*
 * Tests the search index, the service that builds it and the result model over it, using temporary
 * homes filled with sparse files of chosen sizes. Most tests take the shared fixture from
 * indexedHome, which writes a known tree, indexes it through UniversalSearchService and waits for
 * the rebuild to finish. The checks cover which files enter the index, how search filters by
 * query, minimum MB and limit, the progress texts and signals of a rebuild, ids across rebuilds,
 * and SearchResultModel's background filtering. PoolHold blocks the work pool so tests can observe
 * a search still in flight or delete its owner while it runs.
 */
#include "FolderChain.h"
#include "PoolHold.h"
#include "core/WorkPool.h"
#include "TestEnv.h"

#include "finders/SearchResultModel.h"
#include "finders/UniversalSearchService.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

namespace {

// A sparse file of `bytes` logical bytes: the index reads the logical size.
void sized(const QString &path, qint64 bytes)
{
    // The file is created empty and then resized, so its logical size is `bytes` while it takes
    // almost no disk, which keeps the 60 to 80 MB fixtures cheap.
    TestEnv::makeFile(path, 0);
    QFile f(path);
    // On failure QVERIFY records the test as failed and returns from this helper only, so the
    // calling test goes on running.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(bytes));
}

// Drops `base` and the slash after it from each url; base "/h" and url "/h/ties/a-tie" give
// "ties/a-tie", so every url must start with base.
QStringList relative(const QList<SearchIndexEntry> &entries, const QString &base)
{
    QStringList out;
    for (const auto &e : entries)
        out << e.url.mid(base.size() + 1);
    return out;
}

} // namespace

class TestUniversalSearch : public QObject
{
    Q_OBJECT
private:
    // A home with a known set of files, indexed through the service.
    struct Indexed
    {
        TestEnv env;
        QString apps;
        // Declared after env, so it is destroyed first, before the temporary folders it indexed
        // are removed.
        std::unique_ptr<UniversalSearchService> service;
    };
    static std::unique_ptr<Indexed> indexedHome()
    {
        auto h = std::make_unique<Indexed>();
        const QString home = h->env.home();
        h->apps = h->env.root() + QStringLiteral("/Applications");
        // Of the 13 files here only 9 should be indexed: the ones inside Editor.app,
        // Photos.photoslibrary, .cache and the hidden .hidden-report.pdf are left out, and the
        // symlink is not counted.
        sized(h->apps + "/loose-readme.txt", 10);
        sized(h->apps + "/Editor.app/Contents/MacOS/Editor", 80 * 1024 * 1024);
        sized(home + "/Report Final.PDF", 60 * 1024 * 1024);
        // 52428800 bytes is exactly 50 × 1024 × 1024, and short.bin is one byte under it, so the
        // two straddle a 50 MB minimum.
        sized(home + "/exact.bin", 52428800);
        sized(home + "/short.bin", 52428799);
        sized(home + "/empty.txt", 0);
        sized(home + "/Reports/notes.txt", 100);
        sized(home + "/.hidden-report.pdf", 70 * 1024 * 1024);
        sized(home + "/.cache/report.pdf", 70 * 1024 * 1024);
        sized(home + "/Photos.photoslibrary/report.jpg", 70 * 1024 * 1024);
        sized(home + "/ties/a-tie", 1000);
        sized(home + "/ties/b-tie", 1000);
        sized(home + "/ties/c-tie", 1000);
        TestEnv::makeSymlink(home + "/exact.bin", home + "/link-report.pdf");
        // Roots are given as Applications first, then home, which sets the walk order later tests
        // rely on.
        h->service = std::make_unique<UniversalSearchService>(QStringList{h->apps, home});
        // Blocks until the rebuild finishes, so the returned fixture is already searchable.
        QCoro::waitFor(h->service->rebuildIndex());
        return h;
    }

private slots:
    void searchBeforeIndexIsEmpty()
    {
        TestEnv env;
        UniversalSearchService service({env.home()});
        QVERIFY(service.search(QString(), 0, 500).isEmpty());
        QVERIFY(service.search(QStringLiteral("x"), 0, 500).isEmpty());
        QVERIFY(!service.lastIndexedAt().isValid());
        QCOMPARE(service.progress(), QString());
    }

    void indexesOnlyVisibleLooseFiles()
    {
        auto h = indexedHome();
        const auto &index = h->service->index();
        QStringList paths;
        for (qsizetype i = 0; i < index.size(); ++i)
            paths << index.path(i);
        QCOMPARE(index.size(), 9);
        QVERIFY(paths.contains(h->apps + "/loose-readme.txt"));
        for (const QString &p : paths) {
            // Matching "/." catches both hidden files and files inside hidden folders.
            QVERIFY2(!p.contains(QLatin1String("/.")), qPrintable(p));
            QVERIFY2(!p.contains(QLatin1String(".app/")) && !p.contains(QLatin1String(".photoslibrary/")), qPrintable(p));
            QVERIFY2(!p.endsWith(QLatin1String("link-report.pdf")), qPrintable(p));
        }
        // /Applications comes first in walk order.
        QCOMPARE(paths.first(), h->apps + "/loose-readme.txt");
        QCOMPARE(h->service->progress(), QStringLiteral("Indexed 9 files"));
    }

    // A tree deeper than any path the system takes is indexed whole, each file under
    // its whole path, and the index grows with the tree's names, not with its paths.
    void deepTreeIsIndexedWhole()
    {
        QTemporaryDir scratch(folderchain::scratchFolder() + QStringLiteral("/index-XXXXXX"));
        QVERIFY(scratch.isValid());
        const QByteArray root = QFile::encodeName(scratch.path());
        constexpr int levels = 3'000;
        // Builds 3000 nested "d" folders; the expected paths below show one file "f" at every
        // level.
        const auto made = folderchain::make(root, {levels, "d", 1, false});
        // Set up before made.ok is checked, so the chain is removed even when a later QVERIFY
        // returns early.
        const auto removeChain = qScopeGuard([&] { QVERIFY(folderchain::remove(root + "/d")); });
        QVERIFY(made.ok);
        const SearchIndex index = SearchIndex::build({scratch.path()});
        QCOMPARE(index.size(), qsizetype(levels));
        QByteArray expected = root;
        QSet<QByteArray> paths;
        // Level 0 gives root/d/f, level 1 gives root/d/d/f, and so on down to the deepest folder.
        for (int level = 0; level < levels; ++level) {
            expected += "/d";
            paths.insert(expected + "/f");
        }
        // remove fails for a path that is missing from the set or already taken, so this also
        // catches extra and duplicate entries.
        for (qsizetype i = 0; i < index.size(); ++i)
            QVERIFY(paths.remove(index.rawPath(i)));
        // Every path whole would take some 9 MB.
        QVERIFY2(index.memoryBytes() < 1'000'000, qPrintable(QString::number(index.memoryBytes())));
    }

    void searchTable_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<double>("minMB");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        // The query is trimmed and matched without case; Reports/notes.txt does not match because
        // only the folder holds "report", and the hidden and bundled report files are not indexed.
        QTest::newRow("case and surrounding spaces") << "  rEPORT\t" << 0.0 << 500 << QStringList{"Report Final.PDF"};
        // The marker is replaced in searchTable by the results of an empty query.
        QTest::newRow("spaces only is empty") << "   " << 0.0 << 500 << QStringList{"=empty query"};
        QTest::newRow("folder name alone never matches") << "reports" << 0.0 << 500 << QStringList{};
        // exact.bin sits on the 50 MB minimum and passes; short.bin, one byte under, does not.
        QTest::newRow("minimum boundary") << ".bin" << 50.0 << 500 << QStringList{"exact.bin"};
        // Editor (80 MB) is not indexed, so only the 60 MB PDF and the 50 MB exact.bin pass, the
        // larger listed first.
        QTest::newRow("50 MB minimum") << "" << 50.0 << 500 << QStringList{"Report Final.PDF", "exact.bin"};
        QTest::newRow("limit 0") << "" << 0.0 << 0 << QStringList{};
        // Expected lists for both tie rows are rebuilt from index order in searchTable.
        QTest::newRow("ties keep walk order") << "tie" << 0.0 << 500 << QStringList{"ties/a-tie", "ties/b-tie", "ties/c-tie"};
        QTest::newRow("limit cuts the last tie") << "tie" << 0.0 << 2 << QStringList{"ties/a-tie", "ties/b-tie"};
        // The space in the query matches the space inside "Report Final.PDF".
        QTest::newRow("a space inside the name") << "t f" << 0.0 << 500 << QStringList{"Report Final.PDF"};
    }
    void searchTable()
    {
        QFETCH(QString, query);
        QFETCH(double, minMB);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        auto h = indexedHome();
        // Files of equal size come back in index order, whatever order the walk met them.
        QStringList got = relative(h->service->search(query, minMB, limit), h->env.home());
        // For the tie rows the expected list becomes the tie names in index order, cut to `limit`,
        // so the check holds whatever order the walk met them in.
        if (QTest::currentDataTag() == QByteArrayLiteral("ties keep walk order")
            || QTest::currentDataTag() == QByteArrayLiteral("limit cuts the last tie")) {
            QStringList inIndex;
            for (qsizetype i = 0; i < h->service->index().size(); ++i)
                if (h->service->index().path(i).contains(QLatin1String("-tie")))
                    inIndex << h->service->index().path(i).mid(h->env.home().size() + 1);
            expected = inIndex.mid(0, limit);
        }
        // A whitespace-only query must return exactly what an empty one does; with minimum 0 and
        // limit 500 that is all 9 indexed files.
        if (expected == QStringList{"=empty query"}) {
            expected = relative(h->service->search(QString(), minMB, limit), h->env.home());
            QCOMPARE(expected.size(), 9);
        }
        QCOMPARE(got, expected);
    }

    void emptyFilesPassAtZero()
    {
        auto h = indexedHome();
        const auto all = h->service->search(QStringLiteral("empty"), 0, 500);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().bytes, 0);
        // Any positive minimum, here about 105 bytes, leaves out a 0-byte file.
        QVERIFY(h->service->search(QStringLiteral("empty"), 0.0001, 500).isEmpty());
    }

    void unicodeNames()
    {
        TestEnv env;
        sized(env.inHome(QStringLiteral("Ärger.TXT")), 5);
        sized(env.inHome(QString::fromUtf8("Cafe\xCC\x81 menu.txt")), 5); // decomposed é
        UniversalSearchService service({env.home()});
        QCoro::waitFor(service.rebuildIndex());
        QCOMPARE(service.search(QStringLiteral("ärger"), 0, 10).size(), 1);
        // Case is ignored in the extension as well as in the stem.
        QCOMPARE(service.search(QStringLiteral("ÄRGER.txt"), 0, 10).size(), 1);
        // The composed query finds the name stored with a combining accent, so matching works
        // across both forms.
        QCOMPARE(service.search(QString::fromUtf8("caf\xC3\xA9"), 0, 10).size(), 1); // composed é
    }

    void rebuildPublishesOnceAndIgnoresASecondStart()
    {
        TestEnv env;
        const QString apps = env.root() + QStringLiteral("/Applications");
        sized(apps + "/a.txt", 1);
        sized(env.inHome(QStringLiteral("b.txt")), 2);
        UniversalSearchService service({apps, env.home()});
        QStringList texts;
        connect(&service, &UniversalSearchService::progressChanged, this, [&] { texts << service.progress(); });
        QSignalSpy published(&service, &UniversalSearchService::indexChanged);
        // The second rebuildIndex call comes while the first is still indexing and must not start
        // a second pass.
        auto task = service.rebuildIndex();
        QVERIFY(service.isIndexing());
        auto second = service.rebuildIndex();
        QCoro::waitFor(task);
        QCoro::waitFor(second);
        // Lets queued progressChanged signals reach the lambda before texts is compared.
        QCoreApplication::processEvents();
        QVERIFY(!service.isIndexing());
        QCOMPARE(published.count(), 1);
        QCOMPARE(texts, (QStringList{"Indexing…", "Scanning Applications…", "Scanning home…", "Indexed 2 files"}));
        QVERIFY(service.lastIndexedAt().isValid());

        const auto before = service.search(QString(), 0, 10);
        QCoro::waitFor(service.rebuildIndex());
        const auto after = service.search(QString(), 0, 10);
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.first().url, before.first().url);
        // A rebuild gives new ids even to unchanged files, so entries from different rebuilds
        // compare unequal though their urls match.
        QVERIFY(after.first().id != before.first().id);
        QVERIFY(!(after.first() == before.first()));
        QCOMPARE(service.search(QString(), 0, 10).first(), after.first()); // stable within one rebuild
        // Within one rebuild every entry has its own id.
        QVERIFY(before[0].id != before[1].id);
    }

    void serviceGoneWhileIndexing()
    {
        TestEnv env;
        sized(env.inHome(QStringLiteral("a.txt")), 1);
        // Created with new so it can be deleted while its rebuild is still running.
        auto *service = new UniversalSearchService({env.home()});
        service->startRebuild();
        QVERIFY(service->isIndexing());
        delete service;
        // The test passes if the remaining pool work and the queued events finish without touching
        // the deleted service.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    void emptyRebuild()
    {
        TestEnv env;
        // A missing root still completes a rebuild, with 0 files and a valid timestamp.
        UniversalSearchService service({env.inHome(QStringLiteral("missing"))});
        QCoro::waitFor(service.rebuildIndex());
        QCOMPARE(service.progress(), QStringLiteral("Indexed 0 files"));
        QVERIFY(service.lastIndexedAt().isValid());
    }

    void resultModelFollowsItsInputs()
    {
        auto h = indexedHome();
        SearchResultModel *model = h->service->results();
        QAbstractItemModelTester check(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // At the default 50 MB minimum the empty query matches only the 60 MB PDF and exact.bin,
        // hence 2 rows.
        QCOMPARE(model->minMB(), 50.0);
        QCOMPARE(model->limit(), 500);
        QTRY_VERIFY(!model->isSearching());
        QCOMPARE(model->rowCount(), 2);
        // With the 50 MB minimum still in force, notes.txt (100 bytes) cannot match, leaving one
        // row.
        model->setQuery(QStringLiteral("report"));
        QTRY_VERIFY(!model->isSearching());
        QCOMPARE(model->rowCount(), 1);
        const QModelIndex first = model->index(0);
        QCOMPARE(model->data(first, SearchResultModel::NameRole).toString(), QStringLiteral("Report Final.PDF"));
        QCOMPARE(model->data(first, SearchResultModel::BytesRole).toLongLong(), 60 * 1024 * 1024);
        QVERIFY(model->data(first, SearchResultModel::ModifiedAtRole).toDateTime().isValid());
        model->setMinMB(0);
        model->setQuery(QString());
        QTRY_VERIFY(!model->isSearching());
        QCOMPARE(model->rowCount(), 9);

        // Spying starts after setup, so only resets caused by the rebuild are counted.
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        sized(h->env.inHome(QStringLiteral("new.txt")), 1);
        QCoro::waitFor(h->service->rebuildIndex());
        QTRY_VERIFY(!model->isSearching());
        QVERIFY(reset.count() >= 1);
        // The new file makes 10, showing the model re-ran its query on the rebuilt index.
        QCOMPARE(model->rowCount(), 10);
    }

    // Typing runs the filter off the calling thread: every keystroke returns at once,
    // a burst of them ends with the rows of the last one, and no stale answer shows
    // after it.
    void typingFiltersInTheBackgroundAndTheLastQueryWins()
    {
        auto h = indexedHome();
        SearchResultModel *model = h->service->results();
        model->setMinMB(0);
        QTRY_VERIFY(!model->isSearching());
        // Every setQuery below returns while its search waits on the held pool.
        PoolHold hold(workPool()); // no search can finish until released
        for (const char *typed : {"r", "re", "rep", "repo", "report"})
            model->setQuery(QString::fromUtf8(typed));
        QVERIFY(model->isSearching());
        QCOMPARE(model->rowCount(), 9); // still the rows of the empty query
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        hold.release();
        QTRY_VERIFY(!model->isSearching());
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->data(model->index(0), SearchResultModel::NameRole).toString(), QStringLiteral("Report Final.PDF"));
        // The answer to "r", already running, was dropped: only "report" reached the rows.
        QCOMPARE(reset.count(), 1);
    }

    // A model dropped while its search runs is never called back.
    void modelGoneWhileSearching()
    {
        auto h = indexedHome();
        // Built on its own copy of the index rather than the service's model, so the test owns it
        // and can delete it.
        auto *model = new SearchResultModel(std::make_shared<const SearchIndex>(h->service->index()));
        {
            PoolHold hold(workPool());
            model->setQuery(QStringLiteral("report"));
            QVERIFY(model->isSearching());
            // Deleted inside the block, so the held search is released only after the model is
            // gone.
            delete model;
        }
        // Letting the pool drain and events run would surface any callback into the deleted model.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
};

QTEST_GUILESS_MAIN(TestUniversalSearch)
#include "tst_universalsearch.moc"
