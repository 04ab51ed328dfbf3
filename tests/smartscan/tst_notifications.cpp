/*
 * Tests NotificationManager against a recording fake centre and a manual clock, plus the platform
 * desktop centre with no reachable D-Bus session. The manager asks the centre for permission when
 * built and asks again on every post until permission is granted. Once granted, it posts reclaim,
 * autopilot-run and autopilot-attention notifications. Each has a prefixed UUID identifier and
 * text built from the bytes, guardrail and steps taken. Only the attention notification has a
 * cooldown, measured from the last one actually posted by the injected clock. Clicks on posted
 * notifications come back through the centre's onClick callback as activationRequested.
 */
#include "TestEnv.h"

#include "AutomationFakes.h"

#include "core/ByteFormatter.h"
#include "platform/Notifications.h"
#include "smartscan/NotificationManager.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using Steps = NotificationManager::ReclaimSteps;
using Step = NotificationManager::ReclaimStep;

class TestNotifications : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // No desktop session here: the real centre must find no server and say so.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halvery-test-bus");
    }

    void desktopCenterWithoutServerIsNotAuthorized()
    {
        platform::DesktopNotificationCenter center;
        // isAuthorized is a coroutine; waitFor runs the event loop until the answer arrives.
        QCoro::Task<bool> asking = center.isAuthorized();
        QVERIFY(!QCoro::waitFor(asking));
        center.post({QStringLiteral("x-1"), QStringLiteral("t"), QStringLiteral("b")}); // dropped, no crash
    }

    void withoutPermissionNothingIsPostedOrRemembered()
    {
        ManualClock clock;
        auto center = std::make_shared<RecordingNotificationCenter>(false);
        NotificationManager manager(center, clock.function());
        // One query from the constructor.
        QCOMPARE(center->queries, 1);
        QVERIFY(!manager.authorizationGranted());
        manager.notifyReclaimComplete(1000, Step::deleted);
        manager.notifyAutopilotReclaimed(1000, 20, 5000, Step::deleted);
        manager.notifyAutopilotNeedsAttention(20, 5000);
        // Each post asked again, and still nothing may be posted.
        QCOMPARE(center->queries, 4);
        QVERIFY(center->posted.isEmpty());
        // The nudge stamp is set only when an attention notification is posted, so it stays empty
        // here.
        QVERIFY(!manager.autopilotNudgeFiredAt());
    }

    // A notification server that starts after the program is used from then on.
    void serverThatStartsLaterIsUsed()
    {
        ManualClock clock;
        auto center = std::make_shared<RecordingNotificationCenter>(false);
        NotificationManager manager(center, clock.function());
        manager.notifyAutopilotNeedsAttention(20, 5000);
        QVERIFY(center->posted.isEmpty());

        // Simulates a server appearing: the fake now answers yes to the next query.
        center->authorized = true;
        QSignalSpy granted(&manager, &NotificationManager::authorizationGrantedChanged);
        manager.notifyAutopilotNeedsAttention(20, 5000);
        QCOMPARE(center->posted.size(), 1);
        QVERIFY(center->posted.at(0).identifier.startsWith(QStringLiteral("autopilot-attention-")));
        // The stamp is the manual clock's current time, not the wall clock.
        QCOMPARE(manager.autopilotNudgeFiredAt(), std::optional<QDateTime>(clock.now));
        // The grant is announced once, when a post finds permission that was missing before.
        QCOMPARE(granted.count(), 1);
        QVERIFY(manager.authorizationGranted());
        // Allowed now: the next post does not ask again.
        const int queries = center->queries;
        manager.notifyReclaimComplete(1, Step::deleted);
        QCOMPARE(center->posted.size(), 2);
        QCOMPARE(center->queries, queries);
    }

    // A click on a notification asks for the window, with the click's token.
    void clickAsksForTheWindow()
    {
        ManualClock clock;
        auto center = std::make_shared<RecordingNotificationCenter>(true);
        auto manager = std::make_unique<NotificationManager>(center, clock.function());
        QSignalSpy asked(manager.get(), &NotificationManager::activationRequested);
        // The manager installs this callback on the centre when it is built.
        QVERIFY(center->onClick);
        center->onClick(QStringLiteral("tok-1"));
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("tok-1"));
        // A centre outliving its manager calls nobody.
        manager.reset();
        // Destroying the manager clears the callback, so a later click cannot reach a dead object.
        QVERIFY(!center->onClick);
    }

    void everyPostGetsItsOwnIdentifier()
    {
        ManualClock clock;
        auto center = std::make_shared<RecordingNotificationCenter>(true);
        NotificationManager manager(center, clock.function());
        // Polled because the grant from the constructor's query may arrive after the event loop
        // turns.
        QTRY_VERIFY(manager.authorizationGranted());
        manager.notifyReclaimComplete(3, Step::deleted);
        // Two identical calls must still get different identifiers.
        manager.notifyReclaimComplete(3, Step::deleted);
        manager.notifyAutopilotReclaimed(3, 20, 4, Step::deleted);
        manager.notifyAutopilotNeedsAttention(20, 4);
        QCOMPARE(center->posted.size(), 4);
        // A UUID in upper case without braces; the prefix is cut off with mid before matching.
        const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        const QStringList prefixes = {QStringLiteral("reclaim-complete-"), QStringLiteral("reclaim-complete-"),
                                      QStringLiteral("autopilot-run-"), QStringLiteral("autopilot-attention-")};
        QSet<QString> seen;
        for (int i = 0; i < 4; ++i) {
            const QString id = center->posted.at(i).identifier;
            QVERIFY2(id.startsWith(prefixes.at(i)), qPrintable(id));
            QVERIFY2(uuid.match(id.mid(prefixes.at(i).size())).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // Four distinct identifiers for four posts.
        QCOMPARE(seen.size(), 4);
    }

    // The texts say what really happened to the space.
    void texts_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("itemsLeft");
        // 3 << 30 is 3 GiB; the free space below is 25 GiB; both are shown through formatBytes as
        // the manager formats them.
        const qint64 g3 = qint64(3) << 30;
        const QString size = formatBytes(g3);
        const QString free = formatBytes(qint64(25) << 30);
        // The steps column is an int so the flag combination can travel through QTest data;
        // texts() turns it back with fromInt.
        QTest::newRow("scheduled, deleted") << "reclaim" << int(Step::deleted) << "Reclaimed " + size
                                            << "Scheduled cleanup deleted regenerable files. Disk space restored." << 0;
        QTest::newRow("scheduled, trashed")
            << "reclaim" << int(Step::trashed) << "Moved " + size + " to the Trash"
            << "Scheduled cleanup moved regenerable files to the Trash. Empty the Trash to free the space." << 0;
        QTest::newRow("thinned") << "reclaim" << int(Step::thinned) << "Reclaimed " + size
                                 << "Local snapshots thinned. Disk space restored." << 0;
        const QString head = QStringLiteral("Free space dropped below your 20 GB guardrail. ");
        QTest::newRow("autopilot, caches") << "autopilot" << int(Step::deleted) << "Autopilot reclaimed " + size
                                           << head + "Safe caches were cleaned — " + free + " free now." << 0;
        QTest::newRow("autopilot, snapshots") << "autopilot" << int(Step::thinned) << "Autopilot reclaimed " + size
                                              << head + "Local snapshots were thinned — " + free + " free now." << 0;
        QTest::newRow("autopilot, both")
            << "autopilot" << int(Step::deleted | Step::thinned) << "Autopilot reclaimed " + size
            << head + "Safe caches were cleaned and local snapshots thinned — " + free + " free now." << 0;
        // An empty step set gets the generic cleanup sentence.
        QTest::newRow("autopilot, free space rose by itself")
            << "autopilot" << 0 << "Autopilot reclaimed " + size
            << head + "Autopilot ran its safe cleanup — " + free + " free now." << 0;
        // Items the cleanup could not remove are counted at the end.
        QTest::newRow("scheduled, one item left")
            << "reclaim" << int(Step::deleted) << "Reclaimed " + size
            << "Scheduled cleanup deleted regenerable files. Disk space restored. 1 item could not be removed." << 1;
        QTest::newRow("autopilot, two items left")
            << "autopilot" << int(Step::deleted) << "Autopilot reclaimed " + size
            << head + "Safe caches were cleaned — " + free + " free now. 2 items could not be removed." << 2;
    }
    void texts()
    {
        QFETCH(QString, which);
        QFETCH(int, steps);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(int, itemsLeft);
        ManualClock clock;
        auto center = std::make_shared<RecordingNotificationCenter>(true);
        NotificationManager manager(center, clock.function());
        QTRY_VERIFY(manager.authorizationGranted());
        const Steps how = Steps::fromInt(steps);
        if (which == QLatin1String("reclaim"))
            manager.notifyReclaimComplete(qint64(3) << 30, how, itemsLeft);
        else
            manager.notifyAutopilotReclaimed(qint64(3) << 30, 20, qint64(25) << 30, how, itemsLeft);
        QCOMPARE(center->posted.size(), 1);
        QCOMPARE(center->posted.at(0).title, title);
        QCOMPARE(center->posted.at(0).body, body);
    }

    void attentionText()
    {
        // The title shows the guardrail number as given, in GB, while the body formats the free
        // bytes. The 12345 case shows no grouping or unit scaling of the guardrail.
        const auto content = NotificationManager::autopilotAttentionContent(10, 2'500'000'000);
        QCOMPARE(content.title, QStringLiteral("Disk below your 10 GB guardrail"));
        QCOMPARE(content.body, QStringLiteral("Autopilot found nothing more that's safe to clean automatically (")
                                   + formatBytes(2'500'000'000) + QStringLiteral(" free). Open Halvery to review what's taking space."));
        QCOMPARE(NotificationManager::autopilotAttentionContent(12345, 0).title,
                 QStringLiteral("Disk below your 12345 GB guardrail"));
    }

    // The attention notification waits six hours after the last one it posted.
    void attentionCooldown_data()
    {
        QTest::addColumn<qint64>("gapSeconds");
        QTest::addColumn<int>("posts");
        // The cooldown is 21600 seconds, six hours, and a gap of exactly that is enough.
        QTest::newRow("five hours") << qint64(5 * 3600) << 1;
        QTest::newRow("one second short") << qint64(21599) << 1;
        QTest::newRow("exactly six hours") << qint64(21600) << 2;
        QTest::newRow("a day") << qint64(86400) << 2;
        // A negative gap, from a clock set back, is treated as still inside the cooldown.
        QTest::newRow("clock went back") << qint64(-3600) << 1;
    }
    void attentionCooldown()
    {
        QFETCH(qint64, gapSeconds);
        QFETCH(int, posts);
        ManualClock clock;
        auto center = std::make_shared<RecordingNotificationCenter>(true);
        NotificationManager manager(center, clock.function());
        QTRY_VERIFY(manager.authorizationGranted());
        manager.notifyAutopilotNeedsAttention(20, 100);
        QCOMPARE(manager.autopilotNudgeFiredAt(), std::optional<QDateTime>(clock.now));
        // Only the manual clock moves; no real time passes.
        clock.now = clock.now.addSecs(gapSeconds);
        manager.notifyAutopilotNeedsAttention(20, 100);
        QCOMPARE(center->posted.size(), posts);
        // Only a posted notification moves the stamp.
        if (posts == 2)
            QCOMPARE(*manager.autopilotNudgeFiredAt(), clock.now);
    }

    void otherNotificationsHaveNoCooldown()
    {
        ManualClock clock;
        auto center = std::make_shared<RecordingNotificationCenter>(true);
        NotificationManager manager(center, clock.function());
        QTRY_VERIFY(manager.authorizationGranted());
        for (int i = 0; i < 3; ++i) {
            manager.notifyAutopilotReclaimed(1, 20, 1, Step::deleted);
            manager.notifyReclaimComplete(1, Step::trashed);
        }
        // Three rounds of two posts each, all posted, and none of them sets the nudge stamp.
        QCOMPARE(center->posted.size(), 6);
        QVERIFY(!manager.autopilotNudgeFiredAt());
    }
};

QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
