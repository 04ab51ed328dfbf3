/*
 * Checks that ServiceKeeper keeps an adopted service alive until both its owner object is
 * destroyed and its isScanning flag reads false, then lets it be deleted. BusyService supplies
 * that flag, and settle flushes deferred deletions so each check sees the keeper's outcome at
 * once. The second test reaches the keeper through QML, where App.newDuplicateFinder adopts a
 * finder for the item that created it.
 */
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/ServiceKeeper.h"

#include <QPointer>
#include <QtTest>

// A service with a work flag, as the screen-owned services publish theirs.
class BusyService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
public:
    bool isScanning() const { return m_scanning; }
    void setScanning(bool on)
    {
        m_scanning = on;
        emit isScanningChanged();
    }
signals:
    void isScanningChanged();

private:
    bool m_scanning = false;
};

// Services a screen makes for itself outlive the screen until their work is done.
class TestServiceKeeper : public QObject
{
    Q_OBJECT

    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private slots:
    void keptUntilTheOwnerIsGoneAndTheWorkIsDone_data()
    {
        QTest::addColumn<bool>("busyWhenOwnerGoes");
        QTest::newRow("idle") << false;
        QTest::newRow("busy") << true;
    }
    void keptUntilTheOwnerIsGoneAndTheWorkIsDone()
    {
        QFETCH(bool, busyWhenOwnerGoes);
        ServiceKeeper keeper;
        auto *owner = new QObject;
        // The QPointer turns null once the service is deleted, which is how every check below
        // observes the keeper.
        QPointer<BusyService> service = keeper.adopt(new BusyService, owner);
        service->setScanning(true);
        // Scanning stops mattering while the owner lives: the service must survive the flushed
        // deletions.
        settle();
        QVERIFY(service); // the owner is still there
        service->setScanning(busyWhenOwnerGoes);
        delete owner;
        settle();
        // Idle when the owner goes, the service is deleted at once; busy, it stays until its flag
        // drops.
        QCOMPARE(bool(service), busyWhenOwnerGoes);
        if (busyWhenOwnerGoes) {
            service->setScanning(false);
            settle();
            QVERIFY(!service);
        }
        // In both rows the keeper holds nothing once the service is gone.
        QCOMPARE(keeper.count(), 0);
    }

    void aScreenLetsItsServiceGo()
    {
        TestEnv env;
        ScreenHarness h;
        QQuickItem *root = h.showQml("import QtQuick\nimport Halvery\n"
                                     "Item { property var service: App.newDuplicateFinder(this) }\n");
        QVERIFY(root);
        QPointer<QObject> service = root->property("service").value<QObject *>();
        QVERIFY(service);
        QCOMPARE(service->metaObject()->className(), "DuplicateFinder");
        QCOMPARE(h.services().keeper().count(), 1);
        // The root is the `this` passed as owner, and the finder is idle, so its deletion follows
        // on the next flush.
        delete root;
        settle();
        QVERIFY(!service);
    }
};

QTEST_MAIN(TestServiceKeeper)
#include "tst_servicekeeper.moc"
