/*
 * Tests a per-id status tracker that marks ids as working, shows a stage text while they work, and
 * keeps their outcome after the work ends. Each test drives the tracker through begin, setStage,
 * setResult, finish, end and clear calls. A QSignalSpy on changed then checks which ids were
 * announced and how often. The tests also check that text placed in stages and outcomes is
 * neutralised, and that the two published lists share one notify signal.
 */
#include "core/RowActionStatus.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

using Result = RowActionStatus::Result;

// Takes each recorded changed emission's first argument as an id, in emission order, so an id
// announced twice appears twice; begin("docker") then begin("A1") gives {"docker", "A1"}.
QStringList changedIds(const QSignalSpy &spy)
{
    QStringList ids;
    for (const QList<QVariant> &call : spy)
        ids << call.at(0).toString();
    return ids;
}

} // namespace

class TestRowActionStatus : public QObject
{
    Q_OBJECT

private slots:
    void workIsStartedOncePerId()
    {
        RowActionStatus status;
        QSignalSpy changed(&status, &RowActionStatus::changed);
        QVERIFY(status.begin(QStringLiteral("docker")));
        QVERIFY(!status.begin(QStringLiteral("docker")));
        QVERIFY(status.begin(QStringLiteral("A1")));
        QCOMPARE(changedIds(changed), (QStringList{QStringLiteral("docker"), QStringLiteral("A1")}));
        // Ids were begun as docker then A1, yet the list is expected as A1 then docker:
        // workingIdList is compared in sorted order, not start order.
        QCOMPARE(status.workingIdList(), (QStringList{QStringLiteral("A1"), QStringLiteral("docker")}));
        QVERIFY(status.isWorking(QStringLiteral("docker")));
        QVERIFY(!status.isWorking(QStringLiteral("B2")));

        status.end(QStringLiteral("docker"));
        QVERIFY(status.begin(QStringLiteral("docker"))); // free again once ended
    }

    // The order the services use: outcome stored while still working, then the work ends.
    void anOutcomeOutlivesItsWork()
    {
        RowActionStatus status;
        status.begin(QStringLiteral("xray.logs"));
        // A Result braces up a message and a success flag; a third warning flag is optional.
        status.setResult(QStringLiteral("xray.logs"), {QStringLiteral("Nothing left to clear here."), true});
        QVERIFY(status.isWorking(QStringLiteral("xray.logs")));
        status.end(QStringLiteral("xray.logs"));
        QVERIFY(!status.isWorking(QStringLiteral("xray.logs")));
        QCOMPARE(status.result(QStringLiteral("xray.logs")), (Result{QStringLiteral("Nothing left to clear here."), true}));
        QCOMPARE(status.resultMessage(QStringLiteral("xray.logs")), QStringLiteral("Nothing left to clear here."));
        QVERIFY(status.resultSuccess(QStringLiteral("xray.logs")));

        // A later run keeps showing the old outcome until it stores its own.
        status.begin(QStringLiteral("xray.logs"));
        // The earlier outcome is still held while the new run works.
        QVERIFY(status.hasResult(QStringLiteral("xray.logs")));
        // finish stores the outcome and ends the work in one call.
        status.finish(QStringLiteral("xray.logs"), {QStringLiteral("Couldn't."), false});
        QVERIFY(!status.isWorking(QStringLiteral("xray.logs")));
        QCOMPARE(status.result(QStringLiteral("xray.logs")), (Result{QStringLiteral("Couldn't."), false}));
        // An id that never had an outcome gives a result that tests false.
        QVERIFY(!status.result(QStringLiteral("other")));

        // Starting afresh drops the old outcome in the same change.
        QSignalSpy changed(&status, &RowActionStatus::changed);
        // Dropping the old outcome and setting the stage happen under a single changed emission,
        // not one each.
        QVERIFY(status.beginAfresh(QStringLiteral("xray.logs"), QStringLiteral("Working…")));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!status.hasResult(QStringLiteral("xray.logs")));
        QCOMPARE(status.stage(QStringLiteral("xray.logs")), QStringLiteral("Working…"));
        // While the id still works, beginAfresh refuses, emits nothing and leaves the count at
        // one.
        QVERIFY(!status.beginAfresh(QStringLiteral("xray.logs")));
        QCOMPARE(changed.count(), 1);
    }

    void stages()
    {
        RowActionStatus status;
        QSignalSpy changed(&status, &RowActionStatus::changed);
        // A stage is only kept for an id that is working.
        status.setStage(QStringLiteral("r"), QStringLiteral("Copying…")); // not working: ignored
        QCOMPARE(status.stage(QStringLiteral("r")), QString());
        QCOMPARE(changed.count(), 0);

        status.begin(QStringLiteral("r"), QStringLiteral("Working…"));
        status.setStage(QStringLiteral("r"), QStringLiteral("Copying…"));
        status.setStage(QStringLiteral("r"), QStringLiteral("Copying…")); // no change, no signal
        QCOMPARE(status.stage(QStringLiteral("r")), QStringLiteral("Copying…"));
        // Two emissions: one from begin and one from the first setStage; repeating the same stage
        // text emits none.
        QCOMPARE(changed.count(), 2);
        status.finish(QStringLiteral("r"), {QStringLiteral("Moved."), true});
        // Finishing clears the stage along with the working mark.
        QCOMPARE(status.stage(QStringLiteral("r")), QString());
        // A new run starts without the old stage.
        status.begin(QStringLiteral("r"));
        QCOMPARE(status.stage(QStringLiteral("r")), QString());
    }

    // "a" has only an outcome, "b" has an outcome and is working, and "c" is only working.
    void clearing()
    {
        RowActionStatus status;
        status.finish(QStringLiteral("a"), {QStringLiteral("done"), true});
        status.finish(QStringLiteral("b"), {QStringLiteral("failed"), false});
        status.begin(QStringLiteral("b"));
        status.begin(QStringLiteral("c"));
        QSignalSpy changed(&status, &RowActionStatus::changed);

        status.clearResults();
        QVERIFY(status.results().isEmpty());
        QCOMPARE(status.workingIdList(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
        QStringList ids = changedIds(changed);
        ids.sort();
        // clearResults announces just the ids that lost an outcome, a and b but not c, in no fixed
        // order, so the ids are sorted before comparing.
        QCOMPARE(ids, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

        changed.clear();
        status.clear(QStringLiteral("b"));
        status.clear(QStringLiteral("b")); // nothing left: no signal
        // Clearing b drops its working mark and emits once; the repeat finds nothing left and
        // stays silent.
        QCOMPARE(changedIds(changed), QStringList{QStringLiteral("b")});
        QVERIFY(!status.isWorking(QStringLiteral("b")));
        QVERIFY(!status.isEmpty());
        status.end(QStringLiteral("c"));
        QVERIFY(status.isEmpty());
    }

    // Stages and outcomes name files, folders, drives and programs: whatever a name
    // holds, it neither breaks the line nor turns the rest around. A success may warn.
    void namesCannotShapeStagesOrOutcomes()
    {
        const QString r(QChar(QChar::ReplacementCharacter));
        // Holds a right-to-left override (U+202E) and a newline inside a name.
        const QString hostile = QStringLiteral("n") + QChar(0x202E) + QStringLiteral("ame\nDone.");
        RowActionStatus status;
        status.begin(QStringLiteral("a"), QStringLiteral("Copying to ") + hostile);
        QCOMPARE(status.stage(QStringLiteral("a")), QStringLiteral("Copying to n") + r + QStringLiteral("ame") + r + QStringLiteral("Done."));
        status.setStage(QStringLiteral("a"), QStringLiteral("Moving ") + hostile);
        QCOMPARE(status.stage(QStringLiteral("a")), QStringLiteral("Moving n") + r + QStringLiteral("ame") + r + QStringLiteral("Done."));
        status.finish(QStringLiteral("a"), {QStringLiteral("Brought back ") + hostile, true, true});
        QCOMPARE(status.result(QStringLiteral("a")),
                 (Result{QStringLiteral("Brought back n") + r + QStringLiteral("ame") + r + QStringLiteral("Done."), true, true}));
        QVERIFY(status.resultWarning(QStringLiteral("a")));
        status.setResult(QStringLiteral("b"), {hostile, false});
        QCOMPARE(status.resultMessage(QStringLiteral("b")), QStringLiteral("n") + r + QStringLiteral("ame") + r + QStringLiteral("Done."));
    }

    // resultMap gives each id with an outcome a map keyed message, success and warning.
    void theScreensMap()
    {
        RowActionStatus status;
        status.finish(QStringLiteral("docker"), {QStringLiteral("Prune ran — nothing unused to remove."), true});
        const QVariantMap entry = status.resultMap().value(QStringLiteral("docker")).toMap();
        QCOMPARE(entry.value(QStringLiteral("message")).toString(), QStringLiteral("Prune ran — nothing unused to remove."));
        QCOMPARE(entry.value(QStringLiteral("success")).toBool(), true);
        QCOMPARE(entry.value(QStringLiteral("warning")).toBool(), false);
        QCOMPARE(status.resultMap().size(), 1);
        // Both published lists change with the one signal.
        QCOMPARE(status.metaObject()->property(status.metaObject()->indexOfProperty("workingIds")).notifySignal().name(),
                 QByteArray("changed"));
        QCOMPARE(status.metaObject()->property(status.metaObject()->indexOfProperty("results")).notifySignal().name(),
                 QByteArray("changed"));
    }
};

// Runs the slots under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestRowActionStatus)
#include "tst_rowactionstatus.moc"
