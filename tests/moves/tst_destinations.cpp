/*
 * Tests how a store of external destinations asks for access to a drive, keeps the folder picked
 * as a bookmark under one defaults key, and later checks whether that folder can still take files.
 * A scripted prompter stands in for the folder panel and the alerts, recording what each shows and
 * answering as set. Fake drives put temporary folders into a fixture mount table. File operations
 * that fail on demand reach the store's storage-folder creation, its write probe and its bookmark
 * handling; an errno-based subclass can also hold the probe at a gate. Most tests grant a folder,
 * change one thing, then compare alert texts, in-memory bookmarks and the saved dictionary.
 */
#include "MovesTestSupport.h"

#include "moves/DestinationPrompter.h"
#include "moves/ExternalDestinationStore.h"
#include "core/PropertyList.h"
#include "moves/ScopedURL.h"
#include "platform/UserDefaults.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <plist/plist.h>
#include <cerrno>

namespace {

// Stands in for the user: every panel and alert shown is appended in order, so tests can check how
// many there were and what they said. The panel answers with `answer` and an alert with the button
// index in `alertAnswer`.
class ScriptedPrompter : public DestinationPrompter
{
public:
    std::optional<QString> answer; // the folder "picked"; none = cancelled
    // Index of the button the alert returns; tests set 0 to pick the first button, such as "Show
    // me in the file manager".
    int alertAnswer = 1;
    QList<FolderPanel> panels;
    QList<Alert> alerts;
    QStringList revealed;

    // The task completes without suspending, so QCoro::waitFor on the store's request gets the
    // scripted answer at once.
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
    // Only records the path, so tests can check that the drive's mount folder was revealed and
    // nothing else.
    void reveal(const QString &path) override { revealed << path; }
};

// File operations that fail with a chosen error number (running as root, permission
// bits refuse nothing), answer for a bookmark as told, and can hold the probe write
// until released, like a drive that is slow to answer.
class ErrnoOps : public FakeFileOperations
{
public:
    // Atomic because the store's background check calls these operations on another thread while
    // the test thread sets them.
    std::atomic<int> makePathError = 0; // non-zero: makePath fails with it
    std::atomic<int> writeError = 0;    // non-zero: writeFile fails with it
    std::optional<platform::bookmarks::Failure> resolveFailure;
    // With this set, each probe write signals `entered` once and then blocks on `released`; a test
    // that sets it must release a permit, or the write never returns.
    std::atomic<bool> holdWrites = false;
    QSemaphore entered;     // one per write that reached the gate
    QSemaphore released;
    std::atomic<int> writes = 0;

    // Fails with the chosen error number without going through the parent's failure rules, so
    // these calls are not counted by calls(Op::makePath).
    FileOpResult makePath(const QString &path) override
    {
        if (makePathError)
            return FileOpResult::fromErrno(makePathError);
        return FakeFileOperations::makePath(path);
    }
    // Counts every write, including held and failing ones, so tests see how many probes ran by
    // comparing `writes` before and after.
    FileOpResult writeFile(const QString &path, const QByteArray &data) override
    {
        ++writes;
        const int error = writeError; // decided as the write begins
        if (holdWrites) {
            entered.release();
            released.acquire();
        }
        // Because the error was read before the gate, a write held with EACCES still fails with
        // EACCES even if the test resets writeError to 0 while it waits.
        if (error)
            return FileOpResult::fromErrno(error);
        return FakeFileOperations::writeFile(path, data);
    }
    // Resolves for real first, then, when a failure is set, reports that failure with no folder
    // while keeping the real resolution's `named` value.
    platform::bookmarks::Resolution resolveBookmark(const QByteArray &bookmark) override
    {
        auto resolution = FakeFileOperations::resolveBookmark(bookmark);
        if (resolveFailure)
            return {std::nullopt, *resolveFailure, resolution.named};
        return resolution;
    }
};

// Every store in these tests reads and writes this key; storedDictionary reads it too, to see what
// was saved apart from what a store holds in memory.
const QString key = QStringLiteral("HalveryExternalBookmarks.v1");

// Makes a drive named after the last component of its mount path; the two numbers and the file
// system type are fixed values no test here checks.
ExternalDrive driveAt(const QString &path)
{
    return ExternalDrive::make(path, QFileInfo(path).fileName(), 100, 50, QStringLiteral("ext4"));
}

// Gives nullopt when nothing is stored under the key, otherwise whatever
// PropertyList::readDictionary makes of the bytes; callers dereference it, so each use follows a
// save.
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
    // One value in the stored dictionary is a string rather than data; the store must drop the
    // whole dictionary, not just that entry, and "/media/a" is not kept either.
    void loadIgnoresAWholeDictionaryWithOneBadValue()
    {
        TestEnv env;
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "/media/a", plist_new_data("abc", 3));
        plist_dict_set_item(dict, "/media/b", plist_new_string("not data"));
        char *xml = nullptr;
        uint32_t len = 0;
        // plist_to_xml allocates the text; it is copied into a QByteArray before
        // plist_to_xml_free, and the dictionary is freed last.
        plist_to_xml(dict, &xml, &len);
        platform::UserDefaults::standard().setData(key, QByteArray(xml, len));
        plist_to_xml_free(xml);
        plist_free(dict);

        ExternalDestinationStore store(key);
        QVERIFY(store.bookmarks().isEmpty());
        // The stored value stays until the next save replaces it.
        QVERIFY(storedDictionary()->contains(QStringLiteral("/media/b")));
        // The first save replaces the bad dictionary with only "/media/c", which a fresh store
        // then reads back as both a bookmark and a mounted point.
        store.setBookmarks({{QStringLiteral("/media/c"), QByteArray("x")}});
        store.save();
        ExternalDestinationStore again(key);
        QCOMPARE(again.bookmarks(), (QMap<QString, QByteArray>{{QStringLiteral("/media/c"), QByteArray("x")}}));
        QCOMPARE(again.bookmarkedMountPoints(), QStringList{QStringLiteral("/media/c")});
    }

    // With no answer set, the panel counts as cancelled: access is refused with no alert and
    // nothing remembered. The panel's texts and options are pinned too, starting at the drive's
    // mount folder.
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

    // Picking the drive's top folder makes "Halvery Storage" under it, leaves no write-test probe
    // behind, and keeps the bookmark in memory and in the defaults.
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
        // `later` has no prompter, so scope must work from the saved bookmark alone, and it makes
        // the deleted storage folder again.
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
        QTest::newRow("\"Halvery Storage\" a link leading off the drive") << "storage link";
    }

    // "Backup" is mounted beside "Back" and shares its name as a prefix, so a plain string prefix
    // test would take it as inside. Every case must end in the one "Pick a folder on Back" alert,
    // with no probe written, no bookmark kept and no storage folder made in the home the links
    // lead to.
    void aFolderOffTheDriveIsRefused()
    {
        QFETCH(QString, situation);
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Back")));
        // Block "8:49" puts this drive on a different fake disk from the default "8:17" used by
        // "Back".
        const QString other = drives.add(QStringLiteral("Backup"), QStringLiteral("ext4"), QStringLiteral("8:49"));
        ScriptedPrompter prompter;
        if (situation == QLatin1String("prefix")) {
            prompter.answer = other;
        } else if (situation == QLatin1String("unmounted")) {
            prompter.answer = drive.mountPath();
            // Unmounted after the answer is set: the folder stays but is no longer a mount point,
            // so the pick lands on whatever holds the test root.
            drives.unmount(drive.mountPath());
        } else if (situation == QLatin1String("link")) {
            prompter.answer = drive.mountPath() + QStringLiteral("/away");
            QVERIFY(TestEnv::makeSymlink(env.home(), *prompter.answer));
        } else {
            prompter.answer = drive.mountPath();
            // Here the picked folder is the drive's own top; only the storage folder inside it
            // leads off to the home.
            QVERIFY(TestEnv::makeSymlink(env.home(), drive.mountPath() + QStringLiteral("/Halvery Storage")));
        }
        auto ops = std::make_shared<FakeFileOperations>();
        ExternalDestinationStore store(key, &prompter, ops);
        QVERIFY(!QCoro::waitFor(store.requestAccess(drive)));
        QCOMPARE(ops->calls(FakeFileOperations::Op::writeFile), 0); // no probe written off the drive
        QCOMPARE(prompter.alerts.size(), 1);
        QCOMPARE(prompter.alerts.first().messageText, QStringLiteral("Pick a folder on Back"));
        QCOMPARE(prompter.alerts.first().informativeText,
                 QStringLiteral("The folder you chose is on a different drive. Try again and pick anywhere inside Back — "
                                "the drive itself is fine."));
        QCOMPARE(prompter.alerts.first().buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(store.bookmarks().isEmpty());
        QVERIFY(!QFile::exists(env.home() + QStringLiteral("/Halvery Storage")));
    }

    // The command to copy names the drive's real folder, quoted so that it runs as shown
    // and shows no character that would break its line or turn it around.
    void anUnwritableFolderShowsTheOwnershipHelp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // How the quoted folder opens, and how it ends with the name.
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QString>("quotedName");
        // A plain name needs only single quotes: the command ends in '<root>/Volumes/Backup'. The
        // other rows show control characters as U+FFFD in the title and write them as escapes
        // inside $'...' in the command.
        QTest::newRow("plain") << "Backup" << "Backup needs its owner changed" << "'" << "Backup'";
        QTest::newRow("line break and override") << QString("Back\nup") + QChar(0x202E)
                                                 << QString("Back") + QChar(0xFFFD) + "up" + QChar(0xFFFD)
                                                        + " needs its owner changed"
                                                 << "$'" << "Back\\nup\\xE2\\x80\\xAE'";
        // Read in Big5, the last byte of U+65E5 would take the backslash before the quote.
        QTest::newRow("characters beyond ASCII and a quote") << QString::fromUtf8("\xE6\x97\xA5'")
                                                             << QString::fromUtf8("\xE6\x97\xA5' needs its owner changed")
                                                             << "$'" << "\\xE6\\x97\\xA5\\''";
    }
    // Writes fail and the folder counts as another user's, so the store shows the ownership help.
    // alertAnswer 0 picks the reveal button, and the drive's mount folder must be the only path
    // revealed.
    void anUnwritableFolderShowsTheOwnershipHelp()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, opening);
        QFETCH(QString, quotedName);
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(name));
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(FakeFileOperations::Op::writeFile);
        ops->ownedByOther = true;
        ScriptedPrompter prompter;
        prompter.answer = drive.mountPath();
        prompter.alertAnswer = 0; // "Show me in the file manager"
        ExternalDestinationStore store(key, &prompter, ops);
        QVERIFY(!QCoro::waitFor(store.requestAccess(drive)));
        QCOMPARE(prompter.alerts.size(), 1);
        const auto &alert = prompter.alerts.first();
        QCOMPARE(alert.messageText, title);
        QCOMPARE(alert.buttons, (QStringList{QStringLiteral("Show me in the file manager"), QStringLiteral("Not Now")}));
        const QStringList lines = alert.informativeText.split(QLatin1Char('\n'));
        // Only some of the ten lines are pinned: the blank one after the first, the opening step,
        // the chown command and the closing note.
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.at(1), QString());
        QCOMPARE(lines.at(2), QStringLiteral("Halvery will open the file manager and show you the drive. Then:"));
        // `opening` sits before env.root(), so the whole path is inside one quoted string, and
        // `quotedName` closes it.
        QCOMPARE(lines.at(5), QStringLiteral("2.  Run: sudo chown \"$USER\" ") + opening + env.root()
                                  + QStringLiteral("/Volumes/") + quotedName);
        QCOMPARE(lines.at(9), QStringLiteral("(This is a one-time setting per drive.)"));
        QCOMPARE(prompter.revealed, QStringList{drive.mountPath()});
        QVERIFY(store.bookmarks().isEmpty());
    }

    // A folder of the user's own that refuses writes (a read-only drive, an immutable
    // folder) gets no advice to take ownership: a plain alert says what is wrong.
    void anUnwritableFolderOfOurOwnGetsThePlainAlert_data()
    {
        QTest::addColumn<bool>("storageExists"); // "Halvery Storage" is there already
        QTest::newRow("folder to be made") << false;
        QTest::newRow("folder there") << true;
    }
    // An own folder refuses in two ways: makePath fails when the storage folder must be made, and
    // writeFile fails when it is already there. Both carry "Operation not permitted". With
    // ownedByOther false, the alert names that error, offers only OK and reveals nothing.
    void anUnwritableFolderOfOurOwnGetsThePlainAlert()
    {
        QFETCH(bool, storageExists);
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Backup")));
        TestEnv::makeDir(drive.mountPath() + QStringLiteral("/Stuff"));
        auto ops = std::make_shared<FakeFileOperations>();
        if (storageExists) {
            TestEnv::makeDir(drive.mountPath() + QStringLiteral("/Stuff/Halvery Storage"));
            ops->fail(FakeFileOperations::Op::writeFile, 0, QStringLiteral("Operation not permitted"));
        } else {
            ops->fail(FakeFileOperations::Op::makePath, 0, QStringLiteral("Operation not permitted"));
        }
        ops->ownedByOther = false;
        ScriptedPrompter prompter;
        prompter.answer = drive.mountPath() + QStringLiteral("/Stuff");
        prompter.alertAnswer = 0;
        ExternalDestinationStore store(key, &prompter, ops);
        QVERIFY(!QCoro::waitFor(store.requestAccess(drive)));
        QCOMPARE(prompter.alerts.size(), 1);
        const auto &alert = prompter.alerts.first();
        QCOMPARE(alert.messageText, QStringLiteral("Halvery can't write to Backup"));
        QCOMPARE(alert.informativeText,
                 QStringLiteral("The folder you chose on Backup doesn't take new files (Operation not permitted), "
                                "although it is yours: the drive may be read-only or the folder locked. Pick another "
                                "folder, or check the drive, then try the move again."));
        QCOMPARE(alert.buttons, QStringList{QStringLiteral("OK")});
        // Guards against the ownership advice slipping into this alert in any wording.
        QVERIFY(!alert.informativeText.contains(QStringLiteral("chown")));
        QVERIFY(prompter.revealed.isEmpty());
        QVERIFY(store.bookmarks().isEmpty());
    }

    // Who owns the folder is read from the disk: this program's own folders are ours.
    void ownershipIsReadFromTheDisk()
    {
        TestEnv env;
        const QString mine = env.inHome(QStringLiteral("mine"));
        TestEnv::makeDir(mine);
        QCOMPARE(FileOperations::standard()->ownedByAnotherUser(mine), std::optional<bool>(false));
        // A path that does not exist gives no answer rather than false.
        QCOMPARE(FileOperations::standard()->ownedByAnotherUser(env.inHome(QStringLiteral("nothing"))), std::nullopt);
        // Changing a folder's owner to another id needs root, so without it only the two cases
        // above are checked.
        if (::geteuid() == 0) {
            // Root can give a folder away, which is how a drive of another user looks.
            QCOMPARE(::chown(QFile::encodeName(mine).constData(), 4242, 4242), 0);
            QCOMPARE(FileOperations::standard()->ownedByAnotherUser(mine), std::optional<bool>(true));
        }
    }

    // When no bookmark can be made, the request still succeeds for this one operation. The alert
    // carries the fake's failure text, nothing is kept, and a later scope finds no destination.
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

    // Scope must tell a drive that is away or errs from one whose folder is gone: only the last
    // drops the entry, and only for that drive.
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
        // Unmounted, scope gives no destination, but both entries stay; remounting the same path
        // makes the entry usable again.
        QVERIFY(!store.scope(drive));
        QCOMPARE(store.bookmarks().size(), 2);
        drives.mount(drive.mountPath());
        QVERIFY(store.scope(drive));

        // A write that fails for an unknown reason may pass: no destination now, the entry stays.
        ops->fail(FakeFileOperations::Op::writeFile, 1, QStringLiteral("Input/output error"), drive.mountPath());
        QVERIFY(!store.scope(drive));
        QVERIFY(store.bookmarks().contains(drive.mountPath()));
        QVERIFY(store.scope(drive));

        // Gone: the entry goes, from memory and from the defaults.
        QVERIFY(QDir(drive.mountPath()).removeRecursively());
        // With the mount folder deleted, the entry goes and the defaults are saved without it,
        // while the second drive's entry still resolves.
        QVERIFY(!store.scope(drive));
        QVERIFY(!store.bookmarks().contains(drive.mountPath()));
        QVERIFY(!storedDictionary()->contains(drive.mountPath()));
        QVERIFY(store.scope(second));
    }

    // The bookmark names "Picked", which is now a link to the home. Scope must drop the entry and
    // must not make a storage folder at the link's target.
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
        // The link sits where the probe is written, pointing at a file outside the drive.
        QVERIFY(TestEnv::makeSymlink(precious, probe));
        ScriptedPrompter prompter;
        prompter.answer = drive.mountPath();
        ExternalDestinationStore store(key, &prompter);
        // Whether access is granted is not checked; what matters is that the linked file still
        // holds its 1000 bytes of 't'.
        QCoro::waitFor(store.requestAccess(drive));
        QFile f(precious);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(1000, 't'));
    }

    // A remembered folder is forgotten only when it is certainly of no use: gone,
    // elsewhere, or refused. A drive that errs, is full or read-only keeps it.
    void aCheckForgetsOnlyWhatIsCertainlyOfNoUse_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("kept");
        using O = DestinationCheck::Outcome;
        // Each row gives a situation, the outcome a kept entry's last check must report, and
        // whether the entry survives. For rows that are forgotten, the outcome is used only when
        // comparing the later on-the-spot scope.
        QTest::newRow("usable") << "usable" << int(O::usable) << true;
        QTest::newRow("picked folder deleted") << "deleted" << int(O::missing) << false;
        QTest::newRow("picked folder now a link") << "replaced by a link" << int(O::missing) << false;
        QTest::newRow("storage folder a link off the drive") << "storage link" << int(O::elsewhere) << false;
        QTest::newRow("on another file system") << "other file system" << int(O::elsewhere) << false;
        QTest::newRow("unreadable bookmark") << "garbage" << int(O::missing) << false;
        QTest::newRow("storage folder refused") << "mkdir EACCES" << int(O::denied) << false;
        QTest::newRow("probe refused") << "write EACCES" << int(O::denied) << false;
        QTest::newRow("probe not permitted") << "write EPERM" << int(O::denied) << false;
        QTest::newRow("read error") << "write EIO" << int(O::notAnswering) << true;
        QTest::newRow("drive full") << "write ENOSPC" << int(O::notAnswering) << true;
        QTest::newRow("read-only now") << "write EROFS" << int(O::notAnswering) << true;
        QTest::newRow("storage folder read error") << "mkdir EIO" << int(O::notAnswering) << true;
        QTest::newRow("folder does not answer") << "resolve not answering" << int(O::notAnswering) << true;
        QTest::newRow("drive unmounted") << "unmounted" << int(O::notMounted) << true;
    }

    // Grants "Picked", breaks one thing, saves, then runs the background check. The check must
    // announce a change and keep or forget the entry in memory and in the defaults alike; a kept
    // entry's last check must carry the expected outcome and folder.
    void aCheckForgetsOnlyWhatIsCertainlyOfNoUse()
    {
        QFETCH(QString, situation);
        QFETCH(int, outcome);
        QFETCH(bool, kept);
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Backup")));
        const QString picked = drive.mountPath() + QStringLiteral("/Picked");
        TestEnv::makeDir(picked);
        auto ops = std::make_shared<ErrnoOps>();
        ScriptedPrompter prompter;
        prompter.answer = picked;
        ExternalDestinationStore store(key, &prompter, ops);
        QVERIFY(QCoro::waitFor(store.requestAccess(drive)));
        const QString storage = picked + QStringLiteral("/Halvery Storage");

        if (situation == QLatin1String("deleted")) {
            QVERIFY(QDir(picked).removeRecursively());
        } else if (situation == QLatin1String("replaced by a link")) {
            QVERIFY(QDir(picked).removeRecursively());
            QVERIFY(TestEnv::makeSymlink(env.home(), picked));
        } else if (situation == QLatin1String("storage link")) {
            QVERIFY(QDir(storage).removeRecursively());
            QVERIFY(TestEnv::makeSymlink(env.home(), storage));
        } else if (situation == QLatin1String("other file system")) {
            // Rewrites the saved entry's JSON with a different "fileSystem" value, so the bookmark
            // no longer matches the drive it is stored under.
            QJsonObject o = QJsonDocument::fromJson(store.bookmarks().value(drive.mountPath())).object();
            o.insert(QStringLiteral("fileSystem"), QStringLiteral("ef53:1:2"));
            store.setBookmarks({{drive.mountPath(), QJsonDocument(o).toJson()}});
        } else if (situation == QLatin1String("garbage")) {
            store.setBookmarks({{drive.mountPath(), QByteArray("not a bookmark")}});
        } else if (situation.startsWith(QLatin1String("mkdir "))) {
            QVERIFY(QDir(storage).removeRecursively());
            // Only the storage folder is removed, so the check has to make it again and meets the
            // chosen makePath error.
            ops->makePathError = situation.endsWith(QLatin1String("EACCES")) ? EACCES : EIO;
        } else if (situation.startsWith(QLatin1String("write "))) {
            const QString code = situation.mid(6);
            // Any code other than the four named gives EROFS, which the "write EROFS" row relies
            // on.
            ops->writeError = code == QLatin1String("EACCES") ? EACCES
                            : code == QLatin1String("EPERM")  ? EPERM
                            : code == QLatin1String("EIO")    ? EIO
                            : code == QLatin1String("ENOSPC") ? ENOSPC
                                                              : EROFS;
        } else if (situation == QLatin1String("resolve not answering")) {
            ops->resolveFailure = platform::bookmarks::Failure::notAnswering;
        } else if (situation == QLatin1String("unmounted")) {
            drives.unmount(drive.mountPath());
        }
        // The entry is copied before the check, because the check may forget it; it is put back
        // afterwards to repeat the same look with scope.
        const QByteArray entry = store.bookmarks().value(drive.mountPath());
        store.save();

        QSignalSpy changed(&store, &ExternalDestinationStore::checkChanged);
        store.checkInBackground(drive.mountPath());
        // The call returns before the check ends; QTRY_VERIFY then keeps the event loop running
        // until the check finishes.
        QVERIFY(store.isChecking(drive.mountPath()));
        QTRY_VERIFY(!store.isChecking(drive.mountPath()));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(store.bookmarks().contains(drive.mountPath()), kept);
        QCOMPARE(storedDictionary()->contains(drive.mountPath()), kept);
        if (kept) {
            const auto check = store.lastCheck(drive.mountPath());
            QVERIFY(check);
            QCOMPARE(int(check->outcome), outcome);
            // An unmounted drive is not looked into, so its check carries no folder to compare.
            if (situation != QLatin1String("unmounted"))
                QCOMPARE(check->folder, storage);
        } else {
            QVERIFY(!store.lastCheck(drive.mountPath()));
        }
        // The same look made on the spot agrees, and nothing was written off the drive.
        store.setBookmarks({{drive.mountPath(), entry}});
        // Scope gives a destination only in the usable row, and it keeps or drops the entry just
        // as the background check did.
        QCOMPARE(bool(store.scope(drive)), outcome == int(DestinationCheck::Outcome::usable));
        QCOMPARE(store.bookmarks().contains(drive.mountPath()), kept);
        QVERIFY(!QFile::exists(env.home() + QStringLiteral("/.halvery-write-test")));
        QVERIFY(!QFile::exists(env.home() + QStringLiteral("/Halvery Storage")));
    }

    // A drive slow to answer leaves the entry as it is until it does; a second ask
    // while it works starts nothing new.
    void aSlowDriveOnlyKeepsItsAnswerWaiting()
    {
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Backup")));
        auto ops = std::make_shared<ErrnoOps>();
        ScriptedPrompter prompter;
        prompter.answer = drive.mountPath();
        ExternalDestinationStore store(key, &prompter, ops);
        QVERIFY(QCoro::waitFor(store.requestAccess(drive)));
        // Counting starts here so the grant's own probe is left out.
        const int writesBefore = ops->writes;

        ops->holdWrites = true;
        store.checkInBackground(drive.mountPath());
        // Waits up to ten seconds for the check's probe to reach the gate. The second
        // checkInBackground then must not start another probe, so exactly one write is counted
        // while held and after release.
        QVERIFY(ops->entered.tryAcquire(1, 10000));
        store.checkInBackground(drive.mountPath());
        QTest::qWait(50);
        QVERIFY(store.isChecking(drive.mountPath()));
        // While the probe is held, no last check is known and the entry is untouched.
        QVERIFY(!store.lastCheck(drive.mountPath()));
        QVERIFY(store.bookmarks().contains(drive.mountPath()));
        QCOMPARE(ops->writes - writesBefore, 1);

        // One permit lets the held probe finish without error, so the check ends as usable.
        ops->released.release();
        QTRY_VERIFY(!store.isChecking(drive.mountPath()));
        QCOMPARE(int(store.lastCheck(drive.mountPath())->outcome), int(DestinationCheck::Outcome::usable));
        QCOMPARE(ops->writes - writesBefore, 1);
    }

    // An answer about a folder that was replaced while the drive was looked at must not
    // forget the new one.
    void anAnswerAboutAReplacedEntryIsDropped()
    {
        TestEnv env;
        FakeDrives drives(env);
        const auto drive = driveAt(drives.add(QStringLiteral("Backup")));
        TestEnv::makeDir(drive.mountPath() + QStringLiteral("/One"));
        TestEnv::makeDir(drive.mountPath() + QStringLiteral("/Two"));
        auto ops = std::make_shared<ErrnoOps>();
        ScriptedPrompter prompter;
        ExternalDestinationStore store(key, &prompter, ops);
        prompter.answer = drive.mountPath() + QStringLiteral("/One");
        QVERIFY(QCoro::waitFor(store.requestAccess(drive)));

        ops->holdWrites = true;
        // The background check of "One" reaches the gate with EACCES already chosen, an outcome
        // that would forget the entry.
        ops->writeError = EACCES; // the old folder is refused
        store.checkInBackground(drive.mountPath());
        QVERIFY(ops->entered.tryAcquire(1, 10000));
        // Cleared before the new request, so the "Two" probe neither waits at the gate nor fails.
        ops->holdWrites = false;
        ops->writeError = 0;
        prompter.answer = drive.mountPath() + QStringLiteral("/Two");
        ops->released.release(); // lets the new pick's own probe through the gate if it got there
        QVERIFY(QCoro::waitFor(store.requestAccess(drive)));
        const QByteArray two = store.bookmarks().value(drive.mountPath());

        // When the held check ends with its refusal, it must see that the entry is now "Two" and
        // leave both the entry and the last check alone.
        QTRY_VERIFY(!store.isChecking(drive.mountPath()));
        QCOMPARE(store.bookmarks().value(drive.mountPath()), two);
        QVERIFY(!store.lastCheck(drive.mountPath()));
        QCOMPARE(store.scope(drive)->parentURL(), drive.mountPath() + QStringLiteral("/Two"));
    }

    // A second grant for the same drive replaces the first instead of adding one. forget then
    // removes it, so scope finds nothing and the saved dictionary is empty.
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

// Runs the tests without a GUI application; the moc include supplies the Q_OBJECT code for
// TestDestinations, which is defined in this file.
QTEST_GUILESS_MAIN(TestDestinations)
#include "tst_destinations.moc"
