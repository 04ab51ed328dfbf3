#include "MovesTestSupport.h"

#include "moves/DestinationPrompter.h"
#include "moves/ExternalDestinationStore.h"
#include "core/PropertyList.h"
#include "moves/ScopedURL.h"
#include "platform/UserDefaults.h"

#include <QCoro/QCoroTask>
#include <plist/plist.h>

namespace {

class ScriptedPrompter : public DestinationPrompter
{
public:
    std::optional<QString> answer; // the folder "picked"; none = cancelled
    int alertAnswer = 1;
    QList<FolderPanel> panels;
    QList<Alert> alerts;
    QStringList revealed;

    QCoro::Task<std::optional<QString>> chooseFolder(FolderPanel panel) override
    {
        panels << panel;
        co_return answer;
    }
    QCoro::Task<int> runAlert(Alert alert) override
    {
        alerts << alert;
        co_return alertAnswer;
    }
    void reveal(const QString &path) override { revealed << path; }
};

const QString key = QStringLiteral("HalveryExternalBookmarks.v1");

ExternalDrive driveAt(const QString &path)
{
    return ExternalDrive::make(path, QFileInfo(path).fileName(), 100, 50, QStringLiteral("ext4"));
}

std::optional<QMap<QString, QVariant>> storedDictionary()
{
    const auto data = platform::UserDefaults::standard().dataValue(key);
    return data ? PropertyList::readDictionary(*data) : std::nullopt;
}

} // namespace

class TestDestinations : public QObject
{
    Q_OBJECT
private slots:
    void loadIgnoresAWholeDictionaryWithOneBadValue()
    {
        TestEnv env;
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "/media/a", plist_new_data("abc", 3));
        plist_dict_set_item(dict, "/media/b", plist_new_string("not data"));
        char *xml = nullptr;
        uint32_t len = 0;
        plist_to_xml(dict, &xml, &len);
        platform::UserDefaults::standard().setData(key, QByteArray(xml, len));
        plist_to_xml_free(xml);
        plist_free(dict);

        ExternalDestinationStore store(key);
        QVERIFY(store.bookmarks().isEmpty());
        // The stored value stays until the next save replaces it.
        QVERIFY(storedDictionary()->contains(QStringLiteral("/media/b")));
        store.setBookmarks({{QStringLiteral("/media/c"), QByteArray("x")}});
        store.save();
        ExternalDestinationStore again(key);
        QCOMPARE(again.bookmarks(), (QMap<QString, QByteArray>{{QStringLiteral("/media/c"), QByteArray("x")}}));
        QCOMPARE(again.bookmarkedMountPoints(), QStringList{QStringLiteral("/media/c")});
    }

    void cancellingThePanelChangesNothing()
    {
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Backup")));
        ScriptedPrompter prompter;
        ExternalDestinationStore store(key, &prompter);
        QVERIFY(!QCoro::waitFor(store.requestAccess(drive)));
        QVERIFY(prompter.alerts.isEmpty());
        QVERIFY(store.bookmarks().isEmpty());
        QCOMPARE(prompter.panels.size(), 1);
        const auto &panel = prompter.panels.first();
        QCOMPARE(panel.title, QStringLiteral("Allow Halvery access to Backup"));
        QCOMPARE(panel.prompt, QStringLiteral("Allow"));
        QCOMPARE(panel.startingFolder, drive.mountPath());
        QCOMPARE(panel.message,
                 QStringLiteral("Allow Halvery to write to Backup. Halvery will create a \"Halvery Storage\" folder for moved "
                                "files automatically — you don't need to pick or name anything. Just click Allow."));
        QVERIFY(!panel.canChooseFiles && panel.canChooseDirectories && !panel.allowsMultipleSelection
                && panel.canCreateDirectories && !panel.showsHiddenFiles);
    }

    void grantingTheDriveTopMakesAndRemembersTheFolder()
    {
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Backup")));
        ScriptedPrompter prompter;
        prompter.answer = drive.mountPath();
        ExternalDestinationStore store(key, &prompter);
        const auto scoped = QCoro::waitFor(store.requestAccess(drive));
        QVERIFY(scoped);
        QCOMPARE(scoped->url(), drive.mountPath() + QStringLiteral("/Halvery Storage"));
        QCOMPARE(scoped->parentURL(), drive.mountPath());
        QVERIFY(platform::fs::isRealDirectory(scoped->url()));
        QVERIFY(!QFile::exists(scoped->url() + QStringLiteral("/.halvery-write-test")));
        QVERIFY(prompter.alerts.isEmpty());
        QVERIFY(store.bookmarks().contains(drive.mountPath()));
        QVERIFY(storedDictionary()->contains(drive.mountPath()));

        // A later run finds it again without asking; a deleted folder is made again.
        ExternalDestinationStore later(key);
        QVERIFY(QDir(scoped->url()).removeRecursively());
        const auto again = later.scope(drive);
        QVERIFY(again);
        QCOMPARE(again->url(), scoped->url());
        QVERIFY(platform::fs::isRealDirectory(again->url()));
    }

    void aFolderOffTheDriveIsRefused_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("sibling drive sharing a prefix") << "prefix";
        QTest::newRow("drive unmounted, folder left behind") << "unmounted";
        QTest::newRow("link on the drive leading off it") << "link";
    }

    void aFolderOffTheDriveIsRefused()
    {
        QFETCH(QString, situation);
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Back")));
        const QString other = drives.add(QStringLiteral("Backup"), QStringLiteral("ext4"), QStringLiteral("8:49"));
        ScriptedPrompter prompter;
        if (situation == QLatin1String("prefix")) {
            prompter.answer = other;
        } else if (situation == QLatin1String("unmounted")) {
            prompter.answer = drive.mountPath();
            drives.unmount(drive.mountPath());
        } else {
            prompter.answer = drive.mountPath() + QStringLiteral("/away");
            QVERIFY(TestEnv::makeSymlink(env.home(), *prompter.answer));
        }
        ExternalDestinationStore store(key, &prompter);
        QVERIFY(!QCoro::waitFor(store.requestAccess(drive)));
        QCOMPARE(prompter.alerts.size(), 1);
        QCOMPARE(prompter.alerts.first().messageText, QStringLiteral("Pick a folder on Back"));
        QCOMPARE(prompter.alerts.first().informativeText,
                 QStringLiteral("The folder you chose is on a different drive. Try again and pick anywhere inside Back — "
                                "the drive itself is fine."));
        QCOMPARE(prompter.alerts.first().buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(store.bookmarks().isEmpty());
        QVERIFY(!QFile::exists(env.home() + QStringLiteral("/Halvery Storage")));
    }

    void anUnwritableFolderShowsTheOwnershipHelp()
    {
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Backup")));
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(FakeFileOperations::Op::writeFile);
        ScriptedPrompter prompter;
        prompter.answer = drive.mountPath();
        prompter.alertAnswer = 0; // "Show me in the file manager"
        ExternalDestinationStore store(key, &prompter, ops);
        QVERIFY(!QCoro::waitFor(store.requestAccess(drive)));
        QCOMPARE(prompter.alerts.size(), 1);
        const auto &alert = prompter.alerts.first();
        QCOMPARE(alert.messageText, QStringLiteral("Backup needs its owner changed"));
        QCOMPARE(alert.buttons, (QStringList{QStringLiteral("Show me in the file manager"), QStringLiteral("Not Now")}));
        const QStringList lines = alert.informativeText.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.at(1), QString());
        QCOMPARE(lines.at(2), QStringLiteral("Halvery will open the file manager and show you the drive. Then:"));
        QCOMPARE(lines.at(5), QStringLiteral("2.  Run: sudo chown \"$USER\" \"") + drive.mountPath() + QStringLiteral("\""));
        QCOMPARE(lines.at(9), QStringLiteral("(This is a one-time setting per drive.)"));
        QCOMPARE(prompter.revealed, QStringList{drive.mountPath()});
        QVERIFY(store.bookmarks().isEmpty());
    }

    void aBookmarkThatCannotBeMadeStillServesThisOnce()
    {
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Backup")));
        TestEnv::makeDir(drive.mountPath() + QStringLiteral("/Stuff"));
        auto ops = std::make_shared<FakeFileOperations>();
        ops->failBookmarks = true;
        ScriptedPrompter prompter;
        prompter.answer = drive.mountPath() + QStringLiteral("/Stuff");
        ExternalDestinationStore store(key, &prompter, ops);
        const auto scoped = QCoro::waitFor(store.requestAccess(drive));
        QVERIFY(scoped);
        QCOMPARE(scoped->url(), drive.mountPath() + QStringLiteral("/Stuff/Halvery Storage"));
        QCOMPARE(prompter.alerts.size(), 1);
        QCOMPARE(prompter.alerts.first().messageText, QStringLiteral("Couldn't remember that permission"));
        QCOMPARE(prompter.alerts.first().informativeText,
                 QStringLiteral("Halvery couldn't save permission to Stuff. The volume doesn't support bookmarks. The move "
                                "will still run for this one operation."));
        QVERIFY(store.bookmarks().isEmpty());
        QVERIFY(!store.scope(drive));
    }

    void scopeDropsAnEntryThatStoppedWorking()
    {
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Backup")));
        const auto second = driveAt(drives.add(QStringLiteral("Second"), QStringLiteral("ext4"), QStringLiteral("8:49")));
        auto ops = std::make_shared<FakeFileOperations>();
        ScriptedPrompter prompter;
        ExternalDestinationStore store(key, &prompter, ops);
        QVERIFY(!store.scope(drive)); // no entry yet
        for (const auto &d : {drive, second}) {
            prompter.answer = d.mountPath();
            QVERIFY(QCoro::waitFor(store.requestAccess(d)));
        }
        QCOMPARE(store.bookmarks().size(), 2);

        // Unmounted for a while: no destination, but the entry is kept for its return.
        drives.unmount(drive.mountPath());
        QVERIFY(!store.scope(drive));
        QCOMPARE(store.bookmarks().size(), 2);
        drives.mount(drive.mountPath());
        QVERIFY(store.scope(drive));

        // No longer writable: the entry goes, from memory and from the defaults.
        ops->fail(FakeFileOperations::Op::writeFile, 0, QStringLiteral("Read-only file system"), drive.mountPath());
        QVERIFY(!store.scope(drive));
        QVERIFY(!store.bookmarks().contains(drive.mountPath()));
        QVERIFY(!storedDictionary()->contains(drive.mountPath()));
        QVERIFY(store.scope(second));
    }

    void scopeDropsABookmarkOfAnotherFolder()
    {
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Backup")));
        TestEnv::makeDir(drive.mountPath() + QStringLiteral("/Picked"));
        ScriptedPrompter prompter;
        prompter.answer = drive.mountPath() + QStringLiteral("/Picked");
        ExternalDestinationStore store(key, &prompter);
        QVERIFY(QCoro::waitFor(store.requestAccess(drive)));
        // The picked folder is replaced by a link that leads off the drive.
        QVERIFY(QDir(drive.mountPath() + QStringLiteral("/Picked")).removeRecursively());
        QVERIFY(TestEnv::makeSymlink(env.home(), drive.mountPath() + QStringLiteral("/Picked")));
        QVERIFY(!store.scope(drive));
        QVERIFY(store.bookmarks().isEmpty());
        QVERIFY(!QFile::exists(env.home() + QStringLiteral("/Halvery Storage")));
    }

    // A drive is someone else's media: a link planted under the probe's name must not
    // let the write test empty a file of the user's.
    void theWriteTestNeverWritesThroughALink()
    {
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Backup")));
        const QString precious = env.inHome(QStringLiteral("thesis.txt"));
        TestEnv::makeFile(precious, 1000, 't');
        const QString probe = drive.mountPath() + QStringLiteral("/Halvery Storage/.halvery-write-test");
        QVERIFY(TestEnv::makeSymlink(precious, probe));
        ScriptedPrompter prompter;
        prompter.answer = drive.mountPath();
        ExternalDestinationStore store(key, &prompter);
        QCoro::waitFor(store.requestAccess(drive));
        QFile f(precious);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(1000, 't'));
    }

    void grantingAgainReplacesTheEntry()
    {
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Backup")));
        TestEnv::makeDir(drive.mountPath() + QStringLiteral("/One"));
        TestEnv::makeDir(drive.mountPath() + QStringLiteral("/Two"));
        ScriptedPrompter prompter;
        ExternalDestinationStore store(key, &prompter);
        prompter.answer = drive.mountPath() + QStringLiteral("/One");
        QVERIFY(QCoro::waitFor(store.requestAccess(drive)));
        prompter.answer = drive.mountPath() + QStringLiteral("/Two");
        QVERIFY(QCoro::waitFor(store.requestAccess(drive)));
        QCOMPARE(store.bookmarks().size(), 1);
        QCOMPARE(store.scope(drive)->parentURL(), drive.mountPath() + QStringLiteral("/Two"));
        store.forget(drive.mountPath());
        QVERIFY(!store.scope(drive));
        QVERIFY(storedDictionary()->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDestinations)
#include "tst_destinations.moc"
