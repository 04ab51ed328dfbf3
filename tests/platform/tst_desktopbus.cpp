/*
 * Checks the program's session-bus behaviour against a private bus started fresh in each test,
 * with clients attached to it under distinct connection names. The tests cover which copy owns the
 * application name and how a second copy's activation, with its token, reaches the first. They
 * also check how tokens are read from and written to activation data and how the object path is
 * derived from the id. The colour-scheme and reduce-motion tests read a fake settings portal, and
 * the notification tests post to a fake notification server whose clicks are routed back.
 * `initTestCase` points the default session bus at an unusable address first, so only the private
 * buses are ever reached.
 */
#include "FakeDesktopServices.h"
#include "PrivateBus.h"

#include "platform/ColorScheme.h"
#include "platform/DesktopApplication.h"
#include "platform/Notifications.h"
#include "platform/ReduceMotion.h"
#include "platform/SettingsPortal.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>


using platform::ColorScheme;
using platform::DesktopApplication;

namespace {
// Serves as the bus name to own, the source of the object path, and the icon and desktop-entry
// values that a posted notification must carry.
const QString kId = QStringLiteral("app.halvery.Halvery");

// A blocking call to an object served by this same thread would wait on itself:
// make it from a worker while this thread keeps serving.
QFuture<bool> activateFromAnotherThread(QDBusConnection bus, QString token)
{
    // The connection and token are captured by value because the lambda runs on a pool thread
    // after this function has returned.
    return QtConcurrent::run([bus, token] { return DesktopApplication::activateRunning(bus, kId, token, 5000); });
}
} // namespace

// What the program does on the session bus: the application's name and its
// activation, the settings portal, the notification server.
class TestDesktopBus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Code that falls back to the session bus must find none.
        qputenv("DBUS_SESSION_BUS_ADDRESS", PrivateBus::nowhere());
    }

    // The second copy finds the name taken. It then activates the running copy from another
    // thread, and the first copy's `activated` signal must fire once with that exact token while
    // the blocking call reports success.
    void firstCopyOwnsTheNameAndIsActivatedWithTheToken()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        DesktopApplication first(bus.connect(QStringLiteral("first")), kId);
        QCOMPARE(first.registerName(), DesktopApplication::Registration::owned);
        QVERIFY(bus.hasOwner(kId));

        DesktopApplication second(bus.connect(QStringLiteral("second")), kId);
        QCOMPARE(second.registerName(), DesktopApplication::Registration::taken);

        QSignalSpy activated(&first, &DesktopApplication::activated);
        QFuture<bool> call = activateFromAnotherThread(bus.connect(QStringLiteral("second")), QStringLiteral("tok-1"));
        // QTRY_COMPARE spins this thread's event loop between checks, which lets `first` answer
        // the call the worker is blocked on.
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("tok-1"));
        // `result()` is read only after the future has finished; reading it earlier would block
        // the very thread that has to serve the call.
        QTRY_VERIFY(call.isFinished());
        QVERIFY(call.result());
    }

    // Destroying the holder's object at the end of the inner scope gives the name up. It is polled
    // until the bus no longer reports an owner, and after that a new client can own it.
    void nameIsFreeOnceItsHolderIsGone()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        {
            DesktopApplication first(bus.connect(QStringLiteral("first")), kId);
            QCOMPARE(first.registerName(), DesktopApplication::Registration::owned);
        }
        QTRY_VERIFY(!bus.hasOwner(kId));
        DesktopApplication next(bus.connect(QStringLiteral("next")), kId);
        QCOMPARE(next.registerName(), DesktopApplication::Registration::owned);
    }

    void withoutABusNothingIsOwnedAndNobodyAnswers()
    {
        // Connecting to the unusable address gives an unconnected connection. With it,
        // registration reports `failed` and activation returns false instead of hanging.
        QDBusConnection none = QDBusConnection::connectToBus(QString::fromLatin1(PrivateBus::nowhere()),
                                                             QStringLiteral("none"));
        QVERIFY(!none.isConnected());
        DesktopApplication app(none, kId);
        QCOMPARE(app.registerName(), DesktopApplication::Registration::failed);
        QVERIFY(!DesktopApplication::activateRunning(none, kId, QString(), 200));

        // A bus where nobody holds the name: no answer either.
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        QVERIFY(!DesktopApplication::activateRunning(bus.connect(QStringLiteral("lone")), kId, QString(), 2000));
    }

    // The rows fix the order in which a token is chosen. The Wayland key wins over the X11 one, an
    // empty Wayland value falls through to the X11 value, and no keys give an empty string.
    void activationData_data()
    {
        QTest::addColumn<QVariantMap>("platformData");
        QTest::addColumn<QString>("token");
        QTest::newRow("none") << QVariantMap() << "";
        QTest::newRow("wayland") << QVariantMap{{"activation-token", "w-1"}} << "w-1";
        QTest::newRow("x11") << QVariantMap{{"desktop-startup-id", "x-1_TIME42"}} << "x-1_TIME42";
        QTest::newRow("both: wayland's") << QVariantMap{{"desktop-startup-id", "x"}, {"activation-token", "w"}} << "w";
        QTest::newRow("empty wayland, x11") << QVariantMap{{"activation-token", ""}, {"desktop-startup-id", "x"}}
                                            << "x";
    }
    void activationData()
    {
        QFETCH(QVariantMap, platformData);
        QFETCH(QString, token);
        QCOMPARE(DesktopApplication::tokenFrom(platformData), token);
        // What we send carries the token under both names, and nothing without one.
        const QVariantMap sent = DesktopApplication::platformData(token);
        QCOMPARE(DesktopApplication::tokenFrom(sent), token);
        // The data built for sending is empty when there is no token, and otherwise holds exactly
        // two entries, one under each key.
        QCOMPARE(sent.size(), token.isEmpty() ? 0 : 2);
    }

    void objectPathFollowsTheId()
    {
        QCOMPARE(DesktopApplication::objectPath(kId), QStringLiteral("/app/halvery/Halvery"));
        // Dots become path separators behind a leading slash, and a dash, which an object path
        // cannot hold, becomes an underscore: "org.example.my-app" gives "/org/example/my_app".
        QCOMPARE(DesktopApplication::objectPath(QStringLiteral("org.example.my-app")),
                 QStringLiteral("/org/example/my_app"));
    }

    // Capturing must copy the variable while it is still set. The unset then plays the toolkit
    // clearing it, and `launchToken` must still return the copied value.
    void launchTokenIsTakenBeforeTheToolkitClearsIt()
    {
        qputenv("XDG_ACTIVATION_TOKEN", "launch-1");
        platform::captureLaunchToken();
        qunsetenv("XDG_ACTIVATION_TOKEN");
        QCOMPARE(platform::launchToken(), QStringLiteral("launch-1"));
    }

    // color-scheme: 0 no preference, 1 dark, 2 light; anything else is no preference.
    void colorScheme_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<ColorScheme::Preference>("expected");
        QTest::newRow("dark") << QVariant(uint(1)) << ColorScheme::Preference::dark;
        QTest::newRow("light") << QVariant(uint(2)) << ColorScheme::Preference::light;
        QTest::newRow("no preference") << QVariant(uint(0)) << ColorScheme::Preference::noPreference;
        QTest::newRow("unknown number") << QVariant(uint(7)) << ColorScheme::Preference::noPreference;
        // The text "1" counts as no preference: only a uint is read as a scheme value.
        QTest::newRow("text") << QVariant(QStringLiteral("1")) << ColorScheme::Preference::noPreference;
    }
    void colorScheme()
    {
        QFETCH(QVariant, value);
        QFETCH(ColorScheme::Preference, expected);
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        FakeSettingsPortal portal(bus.connect(QStringLiteral("portal")));
        QVERIFY(portal.isRegistered());
        portal.set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), value);

        ColorScheme scheme(bus.connect(QStringLiteral("client")));
        // A count of one shows the scheme asked the portal exactly once at construction.
        QTRY_COMPARE(portal.reads, 1);
        QTRY_COMPARE(scheme.preference(), expected);
    }

    void colorSchemeFollowsTheDesktop()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        FakeSettingsPortal portal(bus.connect(QStringLiteral("portal")));
        const QString ns = QStringLiteral("org.freedesktop.appearance");
        const QString key = QStringLiteral("color-scheme");
        portal.set(ns, key, uint(2));
        ColorScheme scheme(bus.connect(QStringLiteral("client")));
        QTRY_COMPARE(scheme.preference(), ColorScheme::Preference::light);
        QSignalSpy changed(&scheme, &ColorScheme::preferenceChanged);

        // Each of these calls makes the fake announce the change, and the scheme must follow each
        // one in turn.
        portal.set(ns, key, uint(1), true);
        QTRY_COMPARE(scheme.preference(), ColorScheme::Preference::dark);
        portal.set(ns, key, uint(2), true);
        QTRY_COMPARE(scheme.preference(), ColorScheme::Preference::light);
        portal.set(ns, key, uint(1), true);
        QTRY_COMPARE(scheme.preference(), ColorScheme::Preference::dark);
        // Another setting changing is not ours.
        portal.set(QStringLiteral("org.gnome.desktop.interface"), key, uint(2), true);
        portal.set(ns, QStringLiteral("accent-color"), uint(2), true);
        portal.set(ns, key, uint(0), true);
        QTRY_COMPARE(scheme.preference(), ColorScheme::Preference::noPreference);
        // The four changes are light→dark, dark→light, light→dark and dark→none. The first read
        // happened before the spy existed, and the two foreign settings add nothing.
        QCOMPARE(changed.count(), 4);
    }

    // A portal started on demand can answer well after the program has started; the
    // answer still counts when it comes.
    void colorSchemeTakesALateAnswer()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        FakeSettingsPortal portal(bus.connect(QStringLiteral("portal")));
        portal.set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), uint(1));
        // With reads held unanswered, the wait below passes the portal read timeout. The scheme
        // must still be noPreference then, yet it must take the answer when it is finally
        // released.
        portal.holdReads = true;
        ColorScheme scheme(bus.connect(QStringLiteral("client")));
        QTRY_COMPARE(portal.reads, 1);
        // Past the time a read of the other settings is given.
        QTest::qWait(platform::portal::kReadTimeoutMs + 500);
        QCOMPARE(scheme.preference(), ColorScheme::Preference::noPreference);

        portal.answerHeldReads();
        QTRY_COMPARE(scheme.preference(), ColorScheme::Preference::dark);
    }

    void colorSchemeWithoutPortal()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        ColorScheme scheme(bus.connect(QStringLiteral("client")));
        QSignalSpy changed(&scheme, &ColorScheme::preferenceChanged);
        // With no portal on the bus, no change is announced within 500 ms and the default stays.
        QVERIFY(!changed.wait(500));
        QCOMPARE(scheme.preference(), ColorScheme::Preference::noPreference);
    }

    // GNOME's switch first; KDE's duration factor when GNOME's is not there.
    void reduceMotion_data()
    {
        QTest::addColumn<QVariant>("gnomeAnimations");
        QTest::addColumn<QVariant>("kdeFactor");
        QTest::addColumn<int>("reduce"); // 1 reduce, 0 do not, -1 no answer at all
        QTest::newRow("gnome off") << QVariant(false) << QVariant() << 1;
        // GNOME's boolean is a usable answer, so KDE's factor of 0.0, which alone would mean
        // reduce, is never read.
        QTest::newRow("gnome on, kde not asked") << QVariant(true) << QVariant(0.0) << 0;
        QTest::newRow("kde zero") << QVariant() << QVariant(0.0) << 1;
        QTest::newRow("kde slower") << QVariant() << QVariant(1.5) << 0;
        // The text "false" is not a bool, so it is unusable and the KDE factor decides; 0.0 means
        // reduce.
        QTest::newRow("gnome text, kde zero") << QVariant(QStringLiteral("false")) << QVariant(0.0) << 1;
        QTest::newRow("neither") << QVariant() << QVariant() << -1;
    }
    void reduceMotion()
    {
        QFETCH(QVariant, gnomeAnimations);
        QFETCH(QVariant, kdeFactor);
        QFETCH(int, reduce);
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        FakeSettingsPortal portal(bus.connect(QStringLiteral("portal")));
        if (gnomeAnimations.isValid())
            portal.set(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                       gnomeAnimations);
        if (kdeFactor.isValid())
            portal.set(QStringLiteral("org.kde.kdeglobals.KDE"), QStringLiteral("AnimationDurationFactor"), kdeFactor);

        QObject context;
        int answer = -1;
        int answers = 0;
        platform::accessibility::readReduceMotion(&context, [&](bool r) { answer = r ? 1 : 0; ++answers; },
                                                  bus.connect(QStringLiteral("client")));
        // The second question is asked only when the first has no usable answer, and
        // the answer (if any) comes after the last question.
        const int reads = gnomeAnimations.typeId() == QMetaType::Bool ? 1 : 2;
        // The expected read count is 1 only when the GNOME value is a real Bool; a missing value
        // or text makes it 2. For example, the "gnome text, kde zero" row holds a QString, so two
        // reads are expected.
        QTRY_COMPARE(portal.reads, reads);
        if (reduce >= 0)
            QTRY_COMPARE(answer, reduce);
        QTest::qWait(100); // a second answer would follow the first at once
        // Exactly one answer comes whenever there is one. In the "neither" row the callback never
        // runs and `answer` stays -1.
        QCOMPARE(answers, reduce >= 0 ? 1 : 0);
    }

    void notificationsCarryTheProgramAndAClickBringsItForward()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        FakeNotificationServer server(bus.connect(QStringLiteral("server")));
        QVERIFY(server.isRegistered());
        platform::DesktopNotificationCenter center(bus.connect(QStringLiteral("client")));
        QStringList clicks;
        center.setActivationHandler([&clicks](const QString &token) { clicks << token; });

        // The authorization question is waited on synchronously; it is true because a server is on
        // the bus.
        QCoro::Task<bool> asking = center.isAuthorized();
        QVERIFY(QCoro::waitFor(asking));
        center.post({QStringLiteral("autopilot-run-1"), QStringLiteral("Title"), QStringLiteral("Body")});
        QTRY_COMPARE(server.received.size(), 1);
        const FakeNotificationServer::Received n = server.received.at(0);
        // The notification names the program "Halvery" and uses the id both as the icon and as the
        // desktop-entry hint.
        QCOMPARE(n.appName, QStringLiteral("Halvery"));
        QCOMPARE(n.appIcon, kId);
        QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(), kId);
        QCOMPARE(n.summary, QStringLiteral("Title"));
        QCOMPARE(n.body, QStringLiteral("Body"));
        // The actions list holds the key "default" followed by its label, so its size is 2.
        QCOMPARE(n.actions.value(0), QStringLiteral("default"));
        QCOMPARE(n.actions.size(), 2); // key and label

        // The bus keeps each sender's messages in order, so every click below reaches
        // the centre after the reply that told it the id, and after the clicks before it.
        server.click(n.id + 100, QStringLiteral("default"));   // another program's notification
        server.click(n.id, QStringLiteral("dismiss"));         // not the default action
        server.click(n.id, QStringLiteral("default"), QStringLiteral("tok-n"));
        // Of the three clicks, only the default action on this centre's own notification reaches
        // the handler, carrying "tok-n".
        QTRY_COMPARE(clicks, QStringList{QStringLiteral("tok-n")});

        // Once closed, a stray action for it is not ours any more.
        center.post({QStringLiteral("autopilot-run-2"), QStringLiteral("Second"), QStringLiteral("Body")});
        QTRY_COMPARE(server.received.size(), 2);
        // After the close, the stray click on the first id is dropped. The click on the second
        // notification carries no token, so the handler receives an empty string.
        server.close(n.id);
        server.click(n.id, QStringLiteral("default"), QStringLiteral("stray"));
        server.click(server.received.at(1).id, QStringLiteral("default")); // no token: ""
        QTRY_COMPARE(clicks, (QStringList{QStringLiteral("tok-n"), QString()}));
    }

    // With no server, the answer is false. A server that appears later makes the next question
    // true, so the earlier answer is not reused.
    void noServerMeansNotAuthorized()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        platform::DesktopNotificationCenter center(bus.connect(QStringLiteral("client")));
        QCoro::Task<bool> asking = center.isAuthorized();
        QVERIFY(!QCoro::waitFor(asking));

        // A server that starts later answers the next question.
        FakeNotificationServer server(bus.connect(QStringLiteral("server")));
        QCoro::Task<bool> again = center.isAuthorized();
        QVERIFY(QCoro::waitFor(again));
    }
};

// The test runs without a GUI application, but the event loop still runs so that QTRY and the bus
// calls are served.
QTEST_GUILESS_MAIN(TestDesktopBus)
#include "tst_desktopbus.moc"
