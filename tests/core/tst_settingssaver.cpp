#include "SettingsFile.h"
#include "TestEnv.h"
#include "TinyDisk.h"

#include "core/SettingsSaver.h"
#include "core/SettingsStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

QVariant onDisk(const QString &file, const QString &key) { return readSettingsFile(file).value(key); }

} // namespace

// A setting the disk refused is never dropped silently: told while it waits, and
// written without another change once a write can succeed, at quit at the latest.
class TestSettingsSaver : public QObject
{
    Q_OBJECT
private slots:
    // On a full disk, "Notify when a scan completes" is switched: not saved, and said
    // why; nothing reaches the disk while it stays full. Then space comes back, and
    // the change reaches the disk by itself: by the next retry, or when the program
    // quits or its services go, whichever comes first.
    void aRefusedChangeReachesTheDiskLater_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("retried once space is back") << QStringLiteral("retry");
        QTest::newRow("at quit") << QStringLiteral("quit");
        QTest::newRow("when the services go") << QStringLiteral("gone");
    }
    void aRefusedChangeReachesTheDiskLater()
    {
        QFETCH(QString, when);
        TestEnv env;
        TinyDisk disk(env.root() + QStringLiteral("/disk"), 128 * 1024);
        if (const QString why = disk.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString file = env.root() + QStringLiteral("/disk/Halvery/Halvery.conf");
        const QString key = SettingsStore::key(QStringLiteral("notifyOnScanComplete"));
        platform::UserDefaults::setFilePathForTesting(file);
        // Retried often only where the retry is what is tested.
        auto saver = std::make_unique<SettingsSaver>(when == QLatin1String("retry") ? 50ms : std::chrono::milliseconds(1h));
        SettingsStore settings;
        settings.setNotificationsEnabled(true);
        QVERIFY(saver->isSaved());
        QCOMPARE(saver->reason(), QString());

        QVERIFY(disk.fill(0));
        QSignalSpy told(saver.get(), &SettingsSaver::savedChanged);
        settings.setNotifyOnScanComplete(true);
        QVERIFY(settings.notifyOnScanComplete());
        QVERIFY(!saver->isSaved());
        QCOMPARE(saver->reason(), QStringLiteral("the disk that holds your home folder is full"));
        QCOMPARE(told.count(), 1);
        QTest::qWait(200); // retries, if any, while it is still full
        QVERIFY(!saver->isSaved());
        QCOMPARE(onDisk(file, key), QVariant());

        disk.release();
        if (when == QLatin1String("retry")) {
            QTRY_VERIFY_WITH_TIMEOUT(saver->isSaved(), 5000);
            QCOMPARE(saver->reason(), QString());
            QCOMPARE(told.count(), 2);
        } else if (when == QLatin1String("quit")) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
            QVERIFY(saver->isSaved());
        } else {
            saver.reset();
        }
        QCOMPARE(onDisk(file, key), QVariant(QStringLiteral("true")));
        platform::UserDefaults::setFilePathForTesting(file); // the next start
        QVERIFY(SettingsStore().notifyOnScanComplete());
    }

    // Why a change waits, in words for the screens.
    void theReasonIsTold()
    {
        TestEnv env;
        SettingsSaver saver;
        SettingsStore settings;
        settings.setAnimationsEnabled(false);
        QVERIFY(::chmod(QFile::encodeName(env.settingsFile()).constData(), 0400) == 0);
        settings.setAnimationsEnabled(true);
        QVERIFY(!saver.isSaved());
        QCOMPARE(saver.reason(), QStringLiteral("the settings file is read-only"));
        QVERIFY(!saver.saveNow());
        QVERIFY(::chmod(QFile::encodeName(env.settingsFile()).constData(), 0600) == 0);
        QVERIFY(saver.saveNow());
        QVERIFY(saver.isSaved());
        QCOMPARE(saver.reason(), QString());
    }
};

QTEST_GUILESS_MAIN(TestSettingsSaver)
#include "tst_settingssaver.moc"
