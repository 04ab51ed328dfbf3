/*
 * Drives the Search screen through a ScreenHarness over a freshly built fixture of sized files,
 * then checks what the screen shows. makeFixture builds the tree, options points the search
 * service at the Applications and home folders, and showIndexed opens the screen and clicks
 * Re-index. Each test then sets the filter field and size slider as properties and calls settled,
 * so labels are read only after the result model has stopped searching. Every test makes its own
 * TestEnv and harness, so no index or setting carries from one test to the next.
 */
#include "PoolHold.h"
#include "core/WorkPool.h"
#include "RecordingWorkspace.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "finders/UniversalSearchService.h"

#include <QFile>
#include <QtTest>

// The Search tab over its own index, built for real over a fixture home folder and
// applications folder: the placeholder, the filter and the size slider, the cap of
// 500 rows, and the texts of a row.
class TestSearchView : public QObject
{
    Q_OBJECT

    // A sparse file: the index reads the logical size.
    static void sized(const QString &path, qint64 bytes)
    {
        // Created empty first, then grown with resize, which sets the length without writing the
        // bytes.
        TestEnv::makeFile(path, 0);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(bytes));
    }
    static QString applications(TestEnv &env) { return env.root() + QStringLiteral("/Applications"); }
    static void makeFixture(TestEnv &env)
    {
        // Names run match-000 to match-799 with zero padding, sized i × 1000 bytes, so match-799
        // at 799,000 bytes is the largest and only the 300 smallest fall past the 500-row cap.
        for (int i = 0; i < 800; ++i)
            sized(env.inHome(QStringLiteral("many/match-%1.txt").arg(i, 3, 10, QLatin1Char('0'))), qint64(i) * 1000);
        // 60 × 1,048,576 = 62,914,560 bytes: over the 50 MB default, so this is one of the three
        // default results with the two edge files.
        sized(env.inHome("Report Final.PDF"), 60 * 1024 * 1024);
        sized(env.inHome("Reports/notes.txt"), 100);
        // 2000 × 1,048,576 = 2,097,152,000, so edge-pass sits exactly on a 2000 MB floor and
        // edge-short one byte under it.
        sized(env.inHome("Movies/edge-pass.bin"), 2'097'152'000);
        sized(env.inHome("Movies/edge-short.bin"), 2'097'151'999);
        sized(applications(env) + QStringLiteral("/Tool.txt"), 10);
    }
    static ServiceOptions options(TestEnv &env, platform::Workspace *workspace = nullptr)
    {
        ServiceOptions o = ScreenHarness::defaultOptions();
        // Applications is listed before home; rowTexts expects home paths shortened to ~ and the
        // Applications path shown in full.
        o.searchRoots = {applications(env), env.home()};
        o.workspace = workspace;
        return o;
    }
    static UniversalSearchService *serviceOf(ScreenHarness &h)
    {
        // The screen's root publishes its service as a "search" property; the cast yields null if
        // that property holds another type.
        return qobject_cast<UniversalSearchService *>(h.root()->property("search").value<QObject *>());
    }
    static bool showIndexed(ScreenHarness &h)
    {
        if (!h.show(QStringLiteral("Halvery.Tools"), QStringLiteral("SearchView"), {980, 700}))
            return false;
        UniversalSearchService *search = serviceOf(h);
        h.click(QStringLiteral("reindexButton"));
        // Both must hold: an index has completed (its time is valid) and none is in flight, within
        // 20 s; then the rows must settle too.
        return QTest::qWaitFor([search] { return search->lastIndexedAt().isValid() && !search->isIndexing(); }, 20000)
            && settled(h);
    }
    // Waits until the rows answer the filter as it is now.
    static bool settled(ScreenHarness &h)
    {
        SearchResultModel *results = serviceOf(h)->results();
        // settle runs even when this wait times out; only the wait's outcome is returned.
        const bool done = QTest::qWaitFor([results] { return !results->isSearching(); }, 10000);
        h.settle();
        return done;
    }
    static QStringList shownNames(ScreenHarness &h)
    {
        QStringList names;
        // Hidden delegates are skipped, so value(0) of the result is the first name actually
        // shown.
        for (QObject *n : h.findAll(QStringLiteral("resultName")))
            if (qobject_cast<QQuickItem *>(n)->isVisible())
                names << n->property("text").toString();
        return names;
    }

private slots:
    void placeholderBeforeTheFirstIndex()
    {
        TestEnv env;
        makeFixture(env);
        ScreenHarness h(options(env));
        QVERIFY(h.show(QStringLiteral("Halvery.Tools"), QStringLiteral("SearchView")));
        QVERIFY(h.isShown(QStringLiteral("searchPlaceholder")));
        QCOMPARE(h.text(QStringLiteral("emptyLabel")), QStringLiteral("Build an index first"));
        QCOMPARE(h.text(QStringLiteral("emptyDescription")),
                 QStringLiteral("Click \"Re-index\" to scan your Applications and home folder. After that, search is instant."));
        QVERIFY(!h.isShown(QStringLiteral("indexedAt")));
        QVERIFY(!h.isShown(QStringLiteral("resultCount")));
        QCOMPARE(h.text(QStringLiteral("minimumSizeLabel")), QStringLiteral("50 MB+"));
        // Filtering before an index shows nothing else; nothing is indexed on appearance.
        h.find(QStringLiteral("filterField"))->setProperty("text", QStringLiteral("report"));
        h.settle();
        QVERIFY(h.isShown(QStringLiteral("searchPlaceholder")));
        QVERIFY(!serviceOf(h)->isIndexing());
        QCOMPARE(serviceOf(h)->indexCount(), 0);
    }

    void filterAndSize_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("minMB");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<QString>("first");
        // With no filter and a 50 MB floor only edge-pass, edge-short and Report Final.PDF
        // qualify; rows run largest first, so edge-pass leads.
        QTest::newRow("at first: 50 MB and more") << "" << 50 << "3 results" << "edge-pass.bin";
        QTest::newRow("only spaces is no filter") << "   " << 50 << "3 results" << "edge-pass.bin";
        // The query is trimmed and matched without case against names only, so notes.txt under the
        // Reports folder does not match.
        QTest::newRow("capitals and spaces, names only") << "  rePORT " << 0 << "1 result" << "Report Final.PDF";
        QTest::newRow("800 matches show the 500 largest") << "match" << 0 << "500 results" << "match-799.txt";
        // The floor is inclusive: edge-pass at exactly 2,097,152,000 bytes stays, edge-short one
        // byte smaller goes.
        QTest::newRow("2000 MB is 2,097,152,000 bytes") << "" << 2000 << "1 result" << "edge-pass.bin";
        QTest::newRow("nothing matches") << "no-such-file" << 0 << "0 results" << "";
    }
    void filterAndSize()
    {
        QFETCH(QString, query);
        QFETCH(int, minMB);
        QFETCH(QString, countLine);
        QFETCH(QString, first);
        TestEnv env;
        makeFixture(env);
        ScreenHarness h(options(env));
        QVERIFY(showIndexed(h));
        h.find(QStringLiteral("filterField"))->setProperty("text", query);
        h.find(QStringLiteral("minimumSize"))->setProperty("value", minMB);
        QVERIFY(settled(h));
        QCOMPARE(h.text(QStringLiteral("resultCount")), countLine);
        // The count line's first word, e.g. 500 from "500 results" or 0 from "0 results", must
        // equal the table's row count.
        QCOMPARE(h.find(QStringLiteral("resultTable"))->property("count").toInt(), countLine.section(' ', 0, 0).toInt());
        // value(0) gives an empty string when no row is shown, which the "nothing matches" row
        // expects.
        QCOMPARE(shownNames(h).value(0), first);
    }

    void rowTexts()
    {
        TestEnv env;
        makeFixture(env);
        RecordingWorkspace workspace;
        ScreenHarness h(options(env, &workspace));
        QVERIFY(showIndexed(h));
        h.find(QStringLiteral("minimumSize"))->setProperty("value", 0);
        // With no floor, "o" matches Report Final.PDF, notes.txt, Tool.txt and edge-short.bin but
        // not edge-pass.bin or any match file.
        h.find(QStringLiteral("filterField"))->setProperty("text", QStringLiteral("o"));
        QVERIFY(settled(h));
        QMap<QString, QString> paths;
        const QList<QObject *> names = h.findAll(QStringLiteral("resultName"));
        const QList<QObject *> shown = h.findAll(QStringLiteral("resultPath"));
        // Names and paths are paired by index, relying on findAll returning both lists in the same
        // row order.
        for (int i = 0; i < names.size(); ++i)
            paths.insert(names[i]->property("text").toString(), shown[i]->property("text").toString());
        QCOMPARE(paths.value("Report Final.PDF"), QStringLiteral("~/Report Final.PDF"));
        QCOMPARE(paths.value("Tool.txt"), applications(env) + QStringLiteral("/Tool.txt"));
        QCOMPARE(paths.value("notes.txt"), QStringLiteral("~/Reports/notes.txt"));
        QVERIFY(h.text(QStringLiteral("indexedAt")).startsWith(QStringLiteral("Indexed ")));
        // The first row's size: 2,097,151,999 bytes reads as 2.1 GB, i.e. decimal units rounded to
        // one place.
        QCOMPARE(h.text(QStringLiteral("resultSize")), QStringLiteral("2.1 GB")); // edge-short.bin, the largest
        QVERIFY(h.text(QStringLiteral("resultModified")).endsWith(QStringLiteral(" ago")));
        // The first row's reveal goes to the recording workspace, which keeps the path it was
        // asked to show.
        h.click(QStringLiteral("revealResult"));
        QCOMPARE(workspace.revealed, QStringList{env.inHome("Movies/edge-short.bin")});
    }

    // The slider steps by 10 from the keyboard; its label follows.
    void sliderStepsByTen()
    {
        TestEnv env;
        ScreenHarness h(options(env));
        QVERIFY(h.show(QStringLiteral("Halvery.Tools"), QStringLiteral("SearchView")));
        QQuickItem *slider = h.item(QStringLiteral("minimumSize"));
        slider->forceActiveFocus(Qt::TabFocusReason);
        // From the default 50, one Right gives 60 and two Lefts then give 40.
        QTest::keyClick(h.window(), Qt::Key_Right);
        QCOMPARE(h.text(QStringLiteral("minimumSizeLabel")), QStringLiteral("60 MB+"));
        QTest::keyClick(h.window(), Qt::Key_Left);
        QTest::keyClick(h.window(), Qt::Key_Left);
        QCOMPARE(h.text(QStringLiteral("minimumSizeLabel")), QStringLiteral("40 MB+"));
        QCOMPARE(serviceOf(h)->results()->minMB(), 40.0);
    }

    // While indexing: the busy button; the earlier index keeps answering until the
    // new one is in.
    void reindexWhileIndexing()
    {
        TestEnv env;
        makeFixture(env);
        ScreenHarness h(options(env));
        QVERIFY(showIndexed(h));
        QCOMPARE(h.text(QStringLiteral("resultCount")), QStringLiteral("3 results"));
        // 80 MiB, over the 50 MB floor, added after the first index, so it counts only once the
        // re-index lands: 3 results become 4.
        sized(env.inHome("later.bin"), 80 * 1024 * 1024);
        UniversalSearchService *search = serviceOf(h);
        QObject *button = h.find(QStringLiteral("reindexButton"));
        {
            // The checks inside this block run while the hold is alive; it ends at the closing
            // brace.
            PoolHold hold(workPool());
            h.click(QStringLiteral("reindexButton"));
            QVERIFY(search->isIndexing());
            QVERIFY(!button->property("enabled").toBool());
            QCOMPARE(ScreenHarness::findIn(button, "workLabel")->property("text").toString(), QStringLiteral("Indexing…"));
            // The earlier index still answers while the new one is being built.
            QCOMPARE(h.text(QStringLiteral("resultCount")), QStringLiteral("3 results"));
        }
        QTRY_VERIFY(!search->isIndexing());
        QVERIFY(settled(h));
        QCOMPARE(h.text(QStringLiteral("resultCount")), QStringLiteral("4 results"));
        QVERIFY(button->property("enabled").toBool());
    }
};

QTEST_MAIN(TestSearchView)
#include "tst_searchview.moc"
