/*
 * Tests the simulator half of DevDeepClean in two layers. The first layer feeds JSON text straight
 * to the simctl parsing functions: display names, single runtime entries, runtime lists and counts
 * of unavailable devices. The second layer drives loading, runtime deletion and removal of
 * unavailable devices through the fixture xcrun script. FakeXcrun points that script at a per-test
 * folder through environment variables, writes the JSON files the script answers with, and reads
 * back its log of calls. The action tests write runtimes.json and devices.json first, then build
 * DevDeepClean and await scan(), because every action works on runtimes that a scan has already
 * listed.
 */
#include "TestEnv.h"

#include "core/CleanupHistoryStore.h"
#include "finders/DevDeepClean.h"

#include <QCoro/QCoroTask>
#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include <limits>

namespace {

// The fake simulator tool of tests/fixtures/bin/xcrun, with its lists in a folder of
// the test's own.
class FakeXcrun
{
public:
    // Creates the folder under the test root and exports it together with the mode; the tests use
    // "ready", "flood", "broken" and "denied". The variables belong to the whole process, so a
    // second live FakeXcrun would overwrite them, and the first destructor would unset them for
    // both.
    explicit FakeXcrun(const TestEnv &env, const QByteArray &mode = "ready")
        : m_dir(env.root() + QStringLiteral("/fake-xcrun"))
    {
        QDir().mkpath(m_dir);
        qputenv("HALVERY_FAKE_XCRUN_DIR", QFile::encodeName(m_dir));
        qputenv("HALVERY_FAKE_XCRUN_MODE", mode);
    }
    // Unsets both variables so that a later test function in the same process starts without a
    // fake folder or mode.
    ~FakeXcrun()
    {
        qunsetenv("HALVERY_FAKE_XCRUN_DIR");
        qunsetenv("HALVERY_FAKE_XCRUN_MODE");
    }
    // Each name is a file the script may read: runtimes.json, devices.json, deleted-A1.json,
    // devices-after.json, refuse-A1 or refuse-unavailable. QVERIFY returns from the current
    // function on failure, which is why this helper returns void.
    void write(const QString &name, const QByteArray &text)
    {
        QFile f(m_dir + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Each call of the script adds one line such as "simctl runtime delete A1" to calls.log, and
    // empty lines are dropped. If the log is missing, because the tool never ran, the result is an
    // empty list.
    QStringList calls() const
    {
        QFile f(m_dir + QStringLiteral("/calls.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static QString path() { return TestEnv::fixture(QStringLiteral("bin/xcrun")); }

private:
    QString m_dir;
};

// Three runtimes. C3 has a size of zero, which parseRuntime rejects, so a scan lists A1
// (7000000000 bytes) ahead of B2 (3000000000 bytes). B2 keeps deletable false, and A1 is the one
// the deletion tests remove.
const QByteArray kRuntimes = R"json({
  "A1": {"identifier": "A1", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.iOS-17-2",
         "sizeBytes": 7000000000, "lastUsedAt": "2024-03-01T10:00:00Z", "deletable": true, "state": "Ready"},
  "B2": {"identifier": "B2", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.watchOS-10-2",
         "sizeBytes": 3000000000, "deletable": false, "state": "Ready"},
  "C3": {"identifier": "C3", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.tvOS-17-0", "sizeBytes": 0}
})json";

// The list the fake reports after A1 has been deleted, used when deleted-A1.json holds it.
const QByteArray kRuntimesWithoutA1 = R"json({
  "B2": {"identifier": "B2", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.watchOS-10-2",
         "sizeBytes": 3000000000, "deletable": false, "state": "Ready"}
})json";

// Of the four devices, only the two with "isAvailable": false are counted, giving 2. "Old" has an
// availabilityError but no isAvailable member, so it is not counted.
const QByteArray kDevices = R"json({"devices": {
  "com.apple.CoreSimulator.SimRuntime.iOS-16-0": [
    {"name": "iPhone 14", "isAvailable": false}, {"name": "iPad", "isAvailable": false}],
  "com.apple.CoreSimulator.SimRuntime.iOS-17-2": [
    {"name": "iPhone 15", "isAvailable": true}, {"name": "Old", "availabilityError": "gone"}]
}})json";

// The devices list after a successful removal; its single device is available, so the count falls
// to 0.
const QByteArray kNoUnavailableDevices = R"json({"devices": {
  "com.apple.CoreSimulator.SimRuntime.iOS-17-2": [{"name": "iPhone 15", "isAvailable": true}]
}})json";

// The docker candidate is a path that does not exist, so only the simulator tool is exercised, and
// xcrun is the fixture script.
DevDeepClean::Tools toolsWithXcrun()
{
    DevDeepClean::Tools tools;
    tools.dockerCandidates = {QStringLiteral("/nonexistent/docker")};
    tools.xcrun = FakeXcrun::path();
    return tools;
}

// Keeps the order of the runtimes, so each comparison also checks the largest-first sorting.
QStringList ids(const QList<SimRuntime> &runtimes)
{
    QStringList list;
    for (const auto &r : runtimes)
        list << r.id;
    return list;
}

} // namespace

class TestDevDeepCleanSim : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init before every test function, so each test starts with an empty shared
    // history store, which the check on CleanupHistoryStore entries in deleteRuntime depends on.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }

    // The name is the text after the last "SimRuntime." marker. Its first dash becomes a space,
    // the second a dot, and any later dash a space again. For example, "iOS-18-0-1" becomes "iOS
    // 18.0 1". Without a marker, the whole identifier is used, so "ABC-DEF" becomes "ABC DEF".
    void displayName_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("name");
        QTest::newRow("iOS") << QStringLiteral("com.apple.CoreSimulator.SimRuntime.iOS-17-2") << QStringLiteral("iOS 17.2");
        QTest::newRow("watchOS") << QStringLiteral("com.apple.CoreSimulator.SimRuntime.watchOS-10-2")
                                 << QStringLiteral("watchOS 10.2");
        QTest::newRow("three numbers") << QStringLiteral("com.apple.CoreSimulator.SimRuntime.iOS-18-0-1")
                                       << QStringLiteral("iOS 18.0 1");
        QTest::newRow("last marker wins") << QStringLiteral("SimRuntime.x.SimRuntime.visionOS-1-0")
                                          << QStringLiteral("visionOS 1.0");
        QTest::newRow("no marker") << QStringLiteral("ABC-DEF") << QStringLiteral("ABC DEF");
    }
    void displayName()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, name);
        QCOMPARE(simctl::displayName(identifier), name);
    }

    // parseRuntime falls back on the key for both id and name, on "Unknown" for state and on true
    // for deletable, and it ignores members of the wrong JSON type. lastUsedAt is taken only as a
    // whole-second ISO time with Z or an offset. An entry is listed only when sizeBytes is a
    // number that is at least 1 after truncation.
    void runtimeEntry_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QDateTime>("lastUsedAt"); // invalid: none
        QTest::addColumn<bool>("deletable");
        QTest::addColumn<QString>("state");
        const QString key = QStringLiteral("com.apple.CoreSimulator.SimRuntime.iOS-16-4");
        const QDateTime none;
        // The "zone offset" row gives 11:00+01:00, which is this same instant, and runtimeEntry
        // compares after toUTC.
        const QDateTime march = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
        QTest::newRow("full") << QByteArray(R"({"identifier":"U-1","runtimeIdentifier":"com.apple.CoreSimulator.SimRuntime.iOS-17-2",
            "sizeBytes":7000000000,"lastUsedAt":"2024-03-01T10:00:00Z","deletable":false,"state":"Ready"})")
                              << true << QStringLiteral("U-1") << QStringLiteral("iOS 17.2") << qint64(7'000'000'000)
                              << march << false << QStringLiteral("Ready");
        QTest::newRow("key stands in") << QByteArray(R"({"sizeBytes":5})") << true << key << QStringLiteral("iOS 16.4")
                                       << qint64(5) << none << true << QStringLiteral("Unknown");
        QTest::newRow("zone offset") << QByteArray(R"({"sizeBytes":5,"lastUsedAt":"2024-03-01T11:00:00+01:00"})") << true
                                     << key << QStringLiteral("iOS 16.4") << qint64(5) << march << true
                                     << QStringLiteral("Unknown");
        QTest::newRow("fractional seconds") << QByteArray(R"({"sizeBytes":5,"lastUsedAt":"2024-03-01T10:00:00.5Z"})")
                                            << true << key << QStringLiteral("iOS 16.4") << qint64(5) << none << true
                                            << QStringLiteral("Unknown");
        QTest::newRow("not a date") << QByteArray(R"({"sizeBytes":5,"lastUsedAt":"yesterday"})") << true << key
                                    << QStringLiteral("iOS 16.4") << qint64(5) << none << true << QStringLiteral("Unknown");
        QTest::newRow("members of other types")
            << QByteArray(R"({"sizeBytes":5,"identifier":7,"runtimeIdentifier":[],"deletable":"no","state":1})") << true
            << key << QStringLiteral("iOS 16.4") << qint64(5) << none << true << QStringLiteral("Unknown");
        // 1e30 is larger than any qint64, so the size is clamped to the largest value rather than
        // wrapped.
        QTest::newRow("size beyond 64 bits, clamped") << QByteArray(R"({"sizeBytes":1e30})") << true << key
                                                      << QStringLiteral("iOS 16.4") << std::numeric_limits<qint64>::max()
                                                      << none << true << QStringLiteral("Unknown");
        // 2.9 is truncated to 2, while 0.5 truncates to 0, which is why it sits among the rows
        // that are not listed.
        QTest::newRow("fractional size") << QByteArray(R"({"sizeBytes":2.9})") << true << key << QStringLiteral("iOS 16.4")
                                         << qint64(2) << none << true << QStringLiteral("Unknown");
        // Each rejected entry becomes a row named by its own JSON text, and for these rows only
        // the listed column is checked.
        for (const char *bad : {R"({"state":"Ready"})", R"({"sizeBytes":0})", R"({"sizeBytes":-5})",
                                R"({"sizeBytes":"123"})", R"({"sizeBytes":0.5})", R"({"sizeBytes":null})", "{}"}) {
            QTest::newRow(bad) << QByteArray(bad) << false << QString() << QString() << qint64(0) << none << true
                               << QString();
        }
    }
    void runtimeEntry()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, listed);
        // The key is the same identifier as the key in the data rows, which is how the fallback
        // rows expect the id to be that identifier and the name "iOS 16.4".
        const auto r = simctl::parseRuntime(QStringLiteral("com.apple.CoreSimulator.SimRuntime.iOS-16-4"),
                                            QJsonDocument::fromJson(json).object());
        QCOMPARE(r.has_value(), listed);
        if (!listed)
            return;
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(qint64, bytes);
        QFETCH(QDateTime, lastUsedAt);
        QFETCH(bool, deletable);
        QFETCH(QString, state);
        QCOMPARE(r->id, id);
        QCOMPARE(r->name, name);
        QCOMPARE(r->bytes, bytes);
        // Presence is compared first, so an unexpected date fails here instead of being
        // dereferenced when absent.
        QCOMPARE(r->lastUsedAt.has_value(), lastUsedAt.isValid());
        if (lastUsedAt.isValid())
            QCOMPARE(r->lastUsedAt->toUTC(), lastUsedAt);
        QCOMPARE(r->deletable, deletable);
        QCOMPARE(r->state, state);
    }

    // parseRuntimes sorts by size, largest first, and drops the entries parseRuntime rejects, so
    // C3 disappears. A single member that is not an object makes the whole text not understood and
    // yields an empty list, even though member A would be valid on its own.
    void runtimeList_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("understood");
        QTest::newRow("largest first, unusable left out") << kRuntimes << QStringList{QStringLiteral("A1"), QStringLiteral("B2")}
                                                         << true;
        QTest::newRow("empty object") << QByteArray("{}") << QStringList() << true;
        QTest::newRow("a member that is no object") << QByteArray(R"({"A":{"sizeBytes":5},"B":3})") << QStringList()
                                                    << false;
        QTest::newRow("a list") << QByteArray("[]") << QStringList() << false;
        QTest::newRow("not JSON") << QByteArray("xcrun: error: simctl not found") << QStringList() << false;
        QTest::newRow("empty") << QByteArray() << QStringList() << false;
    }
    void runtimeList()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, ids);
        QFETCH(bool, understood);
        // read starts opposite to the expected value, so the final comparison proves the parser
        // wrote the flag in either direction.
        bool read = !understood;
        QCOMPARE(::ids(simctl::parseRuntimes(QString::fromUtf8(json), &read)), ids);
        QCOMPARE(read, understood);
    }

    // Only a JSON false counts, so "false" as a string and 0 count nothing but the text is still
    // understood. Any wrong shape, such as a runtime value that is no list, a list item that is no
    // object or a missing devices member, yields 0 and not understood.
    void unavailableDevices_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("understood");
        QTest::newRow("two of four") << kDevices << qint64(2) << true;
        QTest::newRow("a value that is no list") << QByteArray(R"({"devices":{"a":[{"isAvailable":false}],"b":{}}})")
                                                 << qint64(0) << false;
        QTest::newRow("a list item that is no object") << QByteArray(R"({"devices":{"a":[{"isAvailable":false},1]}})")
                                                       << qint64(0) << false;
        QTest::newRow("not a Boolean") << QByteArray(R"({"devices":{"a":[{"isAvailable":"false"},{"isAvailable":0}]}})")
                                       << qint64(0) << true;
        QTest::newRow("no devices member") << QByteArray(R"({"runtimes":[]})") << qint64(0) << false;
        QTest::newRow("not JSON") << QByteArray("oops") << qint64(0) << false;
    }
    void unavailableDevices()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, count);
        QFETCH(bool, understood);
        bool read = !understood;
        QCOMPARE(simctl::countUnavailableDevices(QString::fromUtf8(json), &read), count);
        QCOMPARE(read, understood);
    }

    // "flood" has the fake write over 1 MB to both stdout and stderr, so a reader that drained
    // only one pipe could stall. "broken" and "denied" make the tool fail, and the last row points
    // at a path where no tool exists.
    void loading_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<qint64>("unavailable");
        QTest::addColumn<bool>("read");
        const QStringList both{QStringLiteral("A1"), QStringLiteral("B2")};
        QTest::newRow("ready") << QByteArray("ready") << false << both << qint64(2) << true;
        QTest::newRow("over 1 MB on both pipes") << QByteArray("flood") << false << both << qint64(2) << true;
        QTest::newRow("no developer tools") << QByteArray("broken") << false << QStringList() << qint64(0) << false;
        QTest::newRow("permission denied") << QByteArray("denied") << false << QStringList() << qint64(0) << false;
        QTest::newRow("tool missing") << QByteArray("ready") << true << QStringList() << qint64(0) << false;
    }
    void loading()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, missing);
        QFETCH(QStringList, ids);
        QFETCH(qint64, unavailable);
        QFETCH(bool, read);
        TestEnv env;
        FakeXcrun fake(env, mode);
        fake.write(QStringLiteral("runtimes.json"), kRuntimes);
        fake.write(QStringLiteral("devices.json"), kDevices);
        // A path under the test home that is never created, so the process cannot start and
        // nothing is logged.
        const QString tool = missing ? env.inHome(QStringLiteral("no/xcrun")) : FakeXcrun::path();
        // waitFor runs an event loop until the task finishes, so the two simctl runs complete
        // before the checks.
        const DevDeepClean::SimulatorLists lists = QCoro::waitFor(DevDeepClean::loadSimulators(tool));
        QCOMPARE(::ids(lists.runtimes), ids);
        QCOMPARE(lists.unavailableDevices, unavailable);
        QCOMPARE(lists.runtimesRead, read);
        QCOMPARE(lists.devicesRead, read);
        // Both lists are requested, runtimes first, and each exactly once. This check is skipped
        // when the tool is missing, since no log exists then.
        if (!missing)
            QCOMPARE(fake.calls(), (QStringList{QStringLiteral("simctl runtime list -j"), QStringLiteral("simctl list devices -j")}));
    }

    // Success requires a fresh list that no longer contains the runtime. A refusal reports the
    // tool's text with the surrounding whitespace and blank lines trimmed. When no reason is
    // available, the message ends in ": " with nothing after it.
    void deleteRuntime_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QStringList>("idsAfter");
        QTest::newRow("deleted") << QStringLiteral("deleted")
                                 << QStringLiteral("Deleted iOS 17.2 — Xcode re-downloads it on demand.") << true
                                 << QStringList{QStringLiteral("B2")};
        QTest::newRow("refused") << QStringLiteral("refused")
                                 << QStringLiteral("Couldn't delete iOS 17.2: Unable to delete runtime: it is in use.")
                                 << false << QStringList{QStringLiteral("A1"), QStringLiteral("B2")};
        QTest::newRow("quietly still there") << QStringLiteral("unchanged") << QStringLiteral("Couldn't delete iOS 17.2: ")
                                             << false << QStringList{QStringLiteral("A1"), QStringLiteral("B2")};
        // The tool said yes, but the list cannot be read again: nothing confirms the
        // deletion, and the old list stays on screen.
        QTest::newRow("list unreadable afterwards") << QStringLiteral("unreadable")
                                                    << QStringLiteral("Couldn't delete iOS 17.2: ") << false
                                                    << QStringList{QStringLiteral("A1"), QStringLiteral("B2")};
    }
    void deleteRuntime()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(bool, success);
        QFETCH(QStringList, idsAfter);
        TestEnv env;
        FakeXcrun fake(env);
        fake.write(QStringLiteral("runtimes.json"), kRuntimes);
        fake.write(QStringLiteral("devices.json"), kDevices);
        // Which extra file is written selects the fake's behaviour. Without deleted-A1.json, the
        // fake keeps reporting runtimes.json, so A1 still appears after the delete.
        if (setup == QLatin1String("deleted"))
            fake.write(QStringLiteral("deleted-A1.json"), kRuntimesWithoutA1);
        else if (setup == QLatin1String("refused"))
            fake.write(QStringLiteral("refuse-A1"), "\n  Unable to delete runtime: it is in use.\n\n");
        else if (setup == QLatin1String("unreadable"))
            fake.write(QStringLiteral("deleted-A1.json"), "{ not json");

        DevDeepClean dev(env.home(), toolsWithXcrun());
        GadgetListModel *model = dev.runtimesModel();
        // The tester watches every signal the model emits during scan and deletion and reports
        // inconsistencies as QtTest failures.
        QAbstractItemModelTester check(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCoro::waitFor(dev.scan());
        QCOMPARE(::ids(dev.runtimes()), (QStringList{QStringLiteral("A1"), QStringLiteral("B2")}));
        QCOMPARE(model->items<SimRuntime>(), dev.runtimes());
        QCOMPARE(dev.unavailableSimDevices(), 2);
        // Because of the size sorting, the first runtime is A1.
        const SimRuntime runtime = dev.runtimes().first();

        QCoro::waitFor(dev.deleteRuntime(runtime));
        // Outcomes are keyed by runtime id, so they survive the runtime's row being removed.
        QCOMPARE(dev.actionStatus()->results().value(QStringLiteral("A1")), (DevDeepClean::Outcome{message, success}));
        QCOMPARE(::ids(dev.runtimes()), idsAfter);
        QCOMPARE(model->items<SimRuntime>(), dev.runtimes());
        // A runtime still listed shows its outcome on its row.
        if (const int row = model->indexOf(QStringLiteral("A1")); row >= 0) {
            QCOMPARE(model->index(row).data(model->roleNames().key("resultMessage")).toString(), message);
            QCOMPARE(model->index(row).data(model->roleNames().key("resultSuccess")).toBool(), success);
        }
        // Deleting a runtime does not reread or alter the count of unavailable devices.
        QCOMPARE(dev.unavailableSimDevices(), 2);
        QVERIFY(dev.actionStatus()->workingIds().isEmpty());
        QVERIFY(fake.calls().contains(QStringLiteral("simctl runtime delete A1")));
        // Runtime deletions leave no entry in the cleanup history.
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    // A runtime that is already being deleted is not deleted again, while other runtimes may be
    // deleted at the same time. Each id is marked as working when its deletion starts, in start
    // order, and is cleared when that deletion ends.
    void runtimeDeletionsRunOncePerRuntime()
    {
        TestEnv env;
        FakeXcrun fake(env);
        fake.write(QStringLiteral("runtimes.json"), kRuntimes);
        fake.write(QStringLiteral("devices.json"), kDevices);
        DevDeepClean dev(env.home(), toolsWithXcrun());
        QCoro::waitFor(dev.scan());
        const SimRuntime a = dev.runtimes().at(0), b = dev.runtimes().at(1);

        QCoro::Task<> first = dev.deleteRuntime(a);
        // A ready task means the repeated call returned at once without running simctl, and the
        // call count below confirms this.
        QVERIFY(dev.deleteRuntime(a).isReady()); // the same runtime again: nothing
        QCoro::Task<> other = dev.deleteRuntime(b); // a different one may run alongside
        QCOMPARE(dev.actionStatus()->workingIdList(), (QStringList{QStringLiteral("A1"), QStringLiteral("B2")}));
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(other));
        QVERIFY(dev.actionStatus()->workingIds().isEmpty());
        QCOMPARE(fake.calls().count(QStringLiteral("simctl runtime delete A1")), 1);
        QCOMPARE(fake.calls().count(QStringLiteral("simctl runtime delete B2")), 1);
    }

    // The "unchanged" row keeps devices.json, so the recount still finds 2 and the message reports
    // that number.
    void removeUnavailable_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("success");
        QTest::addColumn<qint64>("countAfter");
        QTest::newRow("removed") << QStringLiteral("removed")
                                 << QStringLiteral("Removed simulator devices whose runtime is gone.") << true << qint64(0);
        QTest::newRow("refused") << QStringLiteral("refused")
                                 << QStringLiteral("Couldn't remove simulator devices whose runtime is gone: "
                                                   "CoreSimulator is busy.")
                                 << false << qint64(2);
        QTest::newRow("quietly still there")
            << QStringLiteral("unchanged")
            << QStringLiteral("Couldn't remove simulator devices whose runtime is gone: 2 still listed") << false
            << qint64(2);
    }
    void removeUnavailable()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(bool, success);
        QFETCH(qint64, countAfter);
        TestEnv env;
        FakeXcrun fake(env);
        fake.write(QStringLiteral("runtimes.json"), kRuntimes);
        fake.write(QStringLiteral("devices.json"), kDevices);
        if (setup == QLatin1String("removed"))
            fake.write(QStringLiteral("devices-after.json"), kNoUnavailableDevices);
        else if (setup == QLatin1String("refused"))
            fake.write(QStringLiteral("refuse-unavailable"), "CoreSimulator is busy.\n");

        DevDeepClean dev(env.home(), toolsWithXcrun());
        QCoro::waitFor(dev.scan());
        QCOMPARE(dev.unavailableSimDevices(), 2);

        QCoro::Task<> first = dev.removeUnavailableSimulators();
        // The removal uses unavailableSimulatorsId as its working id, so a second start can see
        // that one is already running.
        QCOMPARE(dev.actionStatus()->workingIdList(), QStringList{DevDeepClean::unavailableSimulatorsId});
        QVERIFY(dev.removeUnavailableSimulators().isReady()); // a second start does nothing
        QCoro::waitFor(std::move(first));

        QCOMPARE(dev.actionStatus()->results().value(DevDeepClean::unavailableSimulatorsId), (DevDeepClean::Outcome{message, success}));
        QCOMPARE(dev.unavailableSimDevices(), countAfter);
        // Removing devices leaves the runtime list as the scan found it.
        QCOMPARE(::ids(dev.runtimes()), (QStringList{QStringLiteral("A1"), QStringLiteral("B2")}));
        QVERIFY(dev.actionStatus()->workingIds().isEmpty());
        QCOMPARE(fake.calls().count(QStringLiteral("simctl delete unavailable")), 1);
    }

    // In "broken" mode both simctl calls fail, yet the scan still completes: hasScanned is true
    // and the lists and the model stay empty.
    void scanWithoutTheToolFindsNothing()
    {
        TestEnv env;
        FakeXcrun fake(env, "broken");
        DevDeepClean dev(env.home(), toolsWithXcrun());
        QCoro::waitFor(dev.scan());
        QVERIFY(dev.hasScanned());
        QVERIFY(dev.runtimes().isEmpty());
        QCOMPARE(dev.unavailableSimDevices(), 0);
        QCOMPARE(dev.runtimesModel()->count(), 0);
    }
};

// Runs the tests under a QCoreApplication. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDevDeepCleanSim)
#include "tst_devdeepclean_sim.moc"
