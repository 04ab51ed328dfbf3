// Pictures of the Activity section: History (full, empty, a failed save, the clear
// confirmation), Moves (every state of a moved folder with offload candidates, empty,
// a bring-back running and one failed, what start-up repair left alone, a dismissal
// the full disk refused) and the move sheet (choosing, no drives,
// working, failed, moved, moved with the original left behind, moved with the original
// kept because it changed, a folder and a drive whose names would break the line).

#include "../../moves/MovesTestSupport.h"
#include "../ActivityTestSupport.h"
#include "RunningProgram.h"
#include "Shots.h"
#include "TinyDisk.h"

#include "core/CleanupHistoryStore.h"
#include "moves/CopyOnDrive.h"
#include "moves/MoveJournal.h"
#include "moves/MoveRecording.h"
#include "moves/MoveWarnings.h"
#include "moves/OffloadScanner.h"
#include "moves/SymlinkInventory.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <memory>

namespace {
// Sizes in this file are written out in full bytes rather than through this constant.
constexpr qint64 GB = 1'000'000'000;

// A world of its own for one shot (home, Trash, history, settings), and the one
// before it back afterwards.
class ShotWorld
{
public:
    // Each shot gets its own TestEnv, and the environment it ran in comes back afterwards. The
    // settings file path and the four variables are read before the TestEnv is made, so the values
    // restored later are the ones from before it.
    ShotWorld()
        : m_settings(platform::UserDefaults::standard().filePath())
    {
        // The variables that locate the home folder and the XDG data, config and cache folders,
        // saved as name and prior value.
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            m_vars.append({name, qgetenv(name)});
        m_env = std::make_unique<TestEnv>();
        // The shared history store is reset after the new home exists, so it holds only what this
        // shot records, not entries from an earlier shot.
        CleanupHistoryStore::resetSharedForTesting();
    }
    // Teardown runs in reverse order. The history goes while the TestEnv still stands, then the
    // TestEnv, then the saved variables, then the settings path, which a shot may have pointed at
    // a disk of its own.
    ~ShotWorld()
    {
        // Emptied again so the next shot, or the next test, does not meet this shot's entries in
        // the shared store.
        CleanupHistoryStore::resetSharedForTesting();
        // Ended before the variables are put back, so the TestEnv is taken down against its own
        // home.
        m_env.reset();
        for (const auto &[name, value] : m_vars)
            qputenv(name, value);
        // Needed because the dismissal shot moves the settings file onto a tiny disk under the
        // TestEnv's root.
        platform::UserDefaults::setFilePathForTesting(m_settings);
    }
    TestEnv &env() { return *m_env; }

private:
    // The settings file path that was in force before this world, put back by the destructor.
    QString m_settings;
    // Each variable's name with the value qgetenv returned for it at construction.
    QList<std::pair<const char *, QByteArray>> m_vars;
    // Held by pointer so the destructor can end it at a chosen point, ahead of restoring the
    // variables.
    std::unique_ptr<TestEnv> m_env;
};

using Item = CleanupHistoryEntry::Item;
using Kind = CleanupHistoryEntry::Kind;
using Status = CleanupHistoryEntry::Status;

// Makes a 10-byte file at a path under the TestEnv's home, moves it to the Trash and returns a
// history item with its Trash path and no external path. The recorded size is `bytes`, not the
// file's real 10 bytes.
Item inTrash(TestEnv &env, const QString &relative, qint64 bytes)
{
    const QString path = env.inHome(relative);
    TestEnv::makeFile(path, 10);
    return Item::make(path, platform::trash::moveToTrash(path).trashedPath, std::nullopt, bytes);
}

// Records one history entry. Its status is left as made unless `status` is given, and its time is
// moved back by whole days plus three hours.
void record(const QString &summary, Kind kind, qint64 bytes, QList<Item> items, std::optional<Status> status = {},
            int daysAgo = 0)
{
    auto e = CleanupHistoryEntry::make(kind, summary, bytes, std::move(items));
    if (status)
        e.status = *status;
    // With daysAgo 2, the entry moves back 2 × 86400 + 3 × 3600 = 183,600 seconds. With 0, it is
    // still three hours old.
    e.timestamp = e.timestamp.addSecs(-daysAgo * 86400 - 3 * 3600);
    CleanupHistoryStore::shared().record(e);
}

// Opens the main window at `size` and goes to Activity. The sidebar row is clicked first, then the
// pill named by `tab`, such as "pill:History".
void showSection(ScreenHarness &h, const QString &tab, QSize size = {1100, 760})
{
    prepareWindow(h, QStringLiteral("advanced"));
    h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), size);
    h.click(QStringLiteral("sidebarRow:Activity"));
    h.click(QStringLiteral("pill:") + tab);
}

// A moved folder recorded and left on disk in `status`.
void moved(TestEnv &env, const QString &drive, const QString &relative, const QString &status, qint64 bytes, int daysAgo)
{
    // The home-relative path becomes absolute under the TestEnv's home.
    const QString original = env.inHome(relative);
    // The copy's place on the drive. For the relative path "Movies/Wedding 2019" on drive D, this
    // is D/Halvery Storage/Wedding 2019.
    const QString external = drive + QStringLiteral("/Halvery Storage/") + QFileInfo(original).fileName();
    // The parent folder exists for every status, even one that leaves nothing else on disk.
    TestEnv::makeDir(QFileInfo(original).absolutePath());
    // "active" and "symlinkMissing" keep data on the drive as a 4096-byte file. Any other status,
    // such as "broken", gets no file and no link.
    if (status == QLatin1String("active") || status == QLatin1String("symlinkMissing"))
        TestEnv::makeFile(external + QStringLiteral("/part.bin"), 4096);
    // A link at the original pointing to the drive copy, for "active" and for "externalMissing",
    // where the link stands but the copy is not made.
    if (status == QLatin1String("active") || status == QLatin1String("externalMissing"))
        TestEnv::makeSymlink(external, original);
    // A brought-back folder has its data at the original and no link.
    if (status == QLatin1String("broughtBack"))
        TestEnv::makeFile(original + QStringLiteral("/part.bin"), 4096);
    Item item = Item::make(original, std::nullopt, external, bytes);
    noteDrive(item);
    // Every status is recorded as the same move to the drive. The disk state made above is all
    // that tells them apart.
    record(QStringLiteral("Moved ") + QFileInfo(original).fileName() + QStringLiteral(" to Halvery Storage"),
           Kind::moveToExternal, bytes, {item}, std::nullopt, daysAgo);
    // The item's id, as a one-element JSON array, is stored under the inventory's brought-back key
    // in the settings.
    if (status == QLatin1String("broughtBack")) {
        platform::UserDefaults::standard().setString(
            SymlinkInventory::broughtBackKey,
            QString::fromUtf8(QJsonDocument(QJsonArray{item.id.toString(QUuid::WithoutBraces)}).toJson()));
    }
}

// The offload scanner behind the Moves tab, read from the "offload" property of "movesView". The
// Moves tab must be shown first, or the item lookup has nothing to read from.
OffloadScanner *offloadOf(ScreenHarness &h)
{
    return qobject_cast<OffloadScanner *>(h.item(QStringLiteral("movesView"))->property("offload").value<QObject *>());
}

// A candidate with a size, a category and a display name taken from the path's last part.
OffloadCandidate candidate(const QString &path, qint64 bytes, const QString &category, int daysAgo)
{
    OffloadCandidate c;
    c.url = QUrl::fromLocalFile(path);
    c.bytes = bytes;
    c.category = category;
    c.displayName = QFileInfo(path).fileName();
    // A daysAgo of 0 leaves lastUsed unset rather than now.
    if (daysAgo > 0)
        c.lastUsed = QDateTime::currentDateTime().addDays(-daysAgo);
    return c;
}
} // namespace

// Each picture set sits in a block of its own, so its world and harness are gone before the next
// is built. `ok` gathers every result with &=, so one failed step does not stop the later shots.
SHOTS(activityHistory)
{
    bool ok = true;
    {
        ShotWorld world;
        TestEnv &env = world.env();
        QList<Item> many;
        // Fourteen trashed items of 180,000,000 bytes each come to 2,520,000,000 bytes, the total
        // recorded for the profile cleanup below.
        for (int i = 0; i < 14; ++i)
            many << inTrash(env, QStringLiteral("Library/Caches/com.example.app%1/cache.db").arg(i), 180'000'000);
        // A file now stands where item 3 was trashed from, so restoring that item meets an
        // occupied path.
        TestEnv::makeFile(env.inHome(QStringLiteral("Library/Caches/com.example.app3/cache.db")), 5); // blocks one
        // Recorded only: the folder and the drive path in the item are not made on disk.
        record(QStringLiteral("Moved Old Projects to Halvery Storage"), Kind::moveToExternal, 48'200'000'000,
               {Item::make(env.inHome(QStringLiteral("Documents/Old Projects")), std::nullopt,
                           QStringLiteral("/media/al/Archive/Halvery Storage/Old Projects"), 48'200'000'000)},
               std::nullopt, 12);
        record(QStringLiteral("Trashed Final Cut Render.mov"), Kind::bigFileTrash, 7'400'000'000,
               {Item::make(env.inHome(QStringLiteral("Movies/Final Cut Render.mov")), std::nullopt, std::nullopt, 7'400'000'000)},
               Status::fullyRestored, 6);
        record(QStringLiteral("Smart Scan cleaned Xcode DerivedData"), Kind::smartCleanup, 12'600'000'000,
               {inTrash(env, QStringLiteral("Library/Developer/Xcode/DerivedData/App-abc"), 12'600'000'000)}, std::nullopt, 2);
        // No days back, so this entry is the newest and heads the list.
        record(QStringLiteral("iOS Developer profile cleanup"), Kind::profileCleanup, 2'520'000'000, many);
        ScreenHarness h;
        showSection(h, QStringLiteral("History"));
        ok &= shoot(h, folder, QStringLiteral("activity-history-full.png"));
        // The row is clicked first, then its restore button, which is found inside that same row.
        h.click(QStringLiteral("historyRow:iOS Developer profile cleanup"));
        QQuickItem *row = h.item(QStringLiteral("historyRow:iOS Developer profile cleanup"));
        clickIn(h, row, QStringLiteral("restoreFromTrash"));
        ok &= shoot(h, folder, QStringLiteral("activity-history-restored.png"));
        // Opens the history actions menu and picks the clear item. The settle gives the
        // confirmation time to appear before its picture.
        h.click(QStringLiteral("historyActions"));
        h.click(QStringLiteral("clearHistoryItem"));
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("activity-history-clear-confirm.png"));
    }
    {
        // A fresh world with nothing recorded gives the empty history.
        ShotWorld world;
        ScreenHarness h;
        showSection(h, QStringLiteral("History"));
        ok &= shoot(h, folder, QStringLiteral("activity-history-empty.png"));
    }
    {
        ShotWorld world;
        TestEnv &env = world.env();
        // This first entry is saved while the history file can still be written.
        record(QStringLiteral("Web Developer profile cleanup"), Kind::profileCleanup, 3'100'000'000,
               {inTrash(env, QStringLiteral(".npm/_cacache"), 3'100'000'000)});
        // A folder where the file should be: every save fails from here on.
        const QString file = CleanupHistoryStore::historyFilePath();
        QFile::remove(file);
        // mkpath turns the history file's path into a folder with a child folder in it, so the
        // second entry's save fails.
        QDir().mkpath(file + QStringLiteral("/x"));
        record(QStringLiteral("Trashed Screen Recording.mov"), Kind::bigFileTrash, 1'900'000'000,
               {inTrash(env, QStringLiteral("Desktop/Screen Recording.mov"), 1'900'000'000)});
        ScreenHarness h;
        showSection(h, QStringLiteral("History"));
        ok &= shoot(h, folder, QStringLiteral("activity-history-save-failed.png"));
    }
    // True only when every wait and every picture in all three sets succeeded.
    return ok;
}

SHOTS(activityMoves)
{
    bool ok = true;
    {
        ShotWorld world;
        TestEnv &env = world.env();
        // Only Archive is made as a mounted drive. The other drive paths named below exist only in
        // the records.
        FakeDrives drives(env);
        const QString archive = drives.add(QStringLiteral("Archive"));
        // Six moved folders, one per status, aged 40 down to 3 days.
        moved(env, archive, QStringLiteral("Movies/Wedding 2019"), QStringLiteral("active"), 86'400'000'000, 40);
        moved(env, archive, QStringLiteral("Music/Logic Sessions"), QStringLiteral("active"), 23'100'000'000, 20);
        // "externalMissing" on a drive that is not made: the link at the original points at
        // nothing.
        moved(env, QStringLiteral("/media/al/Travel SSD"), QStringLiteral("Pictures/Raw 2021"), QStringLiteral("externalMissing"),
              41'700'000'000, 15);
        moved(env, archive, QStringLiteral("Documents/Thesis Data"), QStringLiteral("symlinkMissing"), 5'800'000'000, 9);
        // "broken" leaves only the parent folder, with no data and no link.
        moved(env, QStringLiteral("/media/al/Old Drive"), QStringLiteral("Downloads/ISOs"), QStringLiteral("broken"),
              12'000'000'000, 5);
        moved(env, archive, QStringLiteral("Movies/Vacation 2016"), QStringLiteral("broughtBack"), 31'500'000'000, 3);
        auto ops = std::make_shared<FakeFileOperations>();
        // The disk reports 1000 free bytes, far below Wedding 2019's 86,400,000,000, so its
        // bring-back fails.
        ops->freeBytes = 1000;
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.fileOperations = ops;
        ScreenHarness h(options);
        // A window 1560 high, so every card and the offload candidates fit in the full picture.
        showSection(h, QStringLiteral("Moves"), {1100, 1560});
        h.click(QStringLiteral("offloadScan"));
        // The scan must finish before its findings are replaced with the three fixed candidates.
        ok &= QTest::qWaitFor([&h] { return offloadOf(h)->hasScanned(); });
        offloadOf(h)->setCandidates({
            // Unused for 410 and 250 days. The third, at 0, has no last-used date.
            candidate(env.inHome(QStringLiteral("Movies/Family Videos 2014")), 64'300'000'000, QStringLiteral("Movies"), 410),
            candidate(env.inHome(QStringLiteral("Library/Application Support/MobileSync/Backup/00008030")), 38'900'000'000,
                      QStringLiteral("iPhone backup"), 250),
            candidate(env.inHome(QStringLiteral("Documents/Scans")), 4'200'000'000, QStringLiteral("Documents"), 0),
        });
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("activity-moves-full.png"));
        // A bring-back that fails for lack of room on this disk.
        clickIn(h, h.item(QStringLiteral("movedFolder:Wedding 2019")), QStringLiteral("bringBack"));
        // Waits until the feedback shows inside that folder's own card.
        ok &= QTest::qWaitFor([&h] { return shownIn(h.item(QStringLiteral("movedFolder:Wedding 2019")), QStringLiteral("moveFeedback")); });
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("activity-moves-bring-back-failed.png"));
        // And one on its way, held inside its copy.
        ops->freeBytes.reset();
        QSemaphore copying, resume;
        // exchange(false) makes only the first copied file stop. Later files pass straight
        // through.
        std::atomic<bool> hold = true;
        // Releases `resume` on every way out, so a copy thread held in its callback is never left
        // blocked if a wait fails.
        const auto release = qScopeGuard([&] { resume.release(); });
        // Runs on the copy's thread after each file. It signals `copying`, then blocks until
        // `resume` is released.
        ops->afterCopyFile = [&](const QString &, const QString &) {
            if (hold.exchange(false)) {
                copying.release();
                resume.acquire();
            }
        };
        clickIn(h, h.item(QStringLiteral("movedFolder:Logic Sessions")), QStringLiteral("bringBack"));
        // The picture is taken only once the copy is known to be held mid-way.
        ok &= QTest::qWaitFor([&copying] { return copying.available() > 0; });
        ok &= shoot(h, folder, QStringLiteral("activity-moves-bringing-back.png"));
        // Lets the held copy go on. The guard's later release finds no one waiting, since `hold`
        // is already false.
        resume.release();
        ok &= QTest::qWaitFor([&h] { return shownIn(h.item(QStringLiteral("movedFolder:Logic Sessions")), QStringLiteral("moveFeedback")); });
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("activity-moves-brought-back.png"));
    }
    {
        // Start-up repair met an interrupted move that does not match the disk: left
        // alone, and told while it is kept, as is a move waiting for its drive.
        ShotWorld world;
        TestEnv &env = world.env();
        FakeDrives drives(env);
        const QString archive = drives.add(QStringLiteral("Archive"));
        moved(env, archive, QStringLiteral("Music/Logic Sessions"), QStringLiteral("active"), 23'100'000'000, 20);
        const QString source = env.inHome(QStringLiteral("Movies/Wedding 2019"));
        // The set-aside folder beside the source, with a file in it as an interrupted move would
        // leave.
        const QString aside = env.inHome(QStringLiteral("Movies/.Wedding 2019.halvery-pending.5F3A09C2"));
        TestEnv::makeFile(aside + QStringLiteral("/clip.mov"), 4096);
        // A journal record written as raw JSON, with a fixed source identity that the set-aside
        // folder on disk does not have.
        const QJsonObject record{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                 {QStringLiteral("phase"), QStringLiteral("settingAside")},
                                 {QStringLiteral("source"), source},
                                 {QStringLiteral("setAside"), aside},
                                 {QStringLiteral("destination"), archive + QStringLiteral("/Halvery Storage/Wedding 2019")},
                                 {QStringLiteral("sourceIdentity"), QStringLiteral("1:1")},
                                 {QStringLiteral("bytes"), QStringLiteral("4096")},
                                 {QStringLiteral("startedAt"), QStringLiteral("2024-05-01T10:00:00Z")}};
        ok &= writeJournal(record);
        // And a move whose drive went away once its link stood: waiting for the drive.
        MoveJournal::Record waiting;
        waiting.id = QUuid::createUuid();
        // Its identity is read from the real set-aside folder, so this record matches the disk,
        // unlike the one above.
        waiting.source = env.inHome(QStringLiteral("Pictures/Raw 2021"));
        waiting.setAside = env.inHome(QStringLiteral("Pictures/.Raw 2021.halvery-pending.0C41B7E2"));
        waiting.destination = QStringLiteral("/media/al/Travel SSD/Halvery Storage/Raw 2021");
        waiting.startedAt = QDateTime::currentDateTimeUtc();
        waiting.phase = MoveJournal::Record::Phase::linked;
        TestEnv::makeFile(waiting.setAside + QStringLiteral("/IMG_0001.CR3"), 4096);
        waiting.sourceIdentity = CopyOnDrive::identityTextOf(waiting.setAside);
        // The journal entry is written only if the link from the source to the unmounted
        // destination was made.
        ok &= TestEnv::makeSymlink(waiting.destination, waiting.source) && MoveJournal::put(waiting);
        ScreenHarness h;
        showSection(h, QStringLiteral("Moves"));
        ok &= shootLightAndDark(h, folder, QStringLiteral("activity-moves-repair-notice.png"));
    }
    {
        // Brought back while a terminal still works in it: done, and a warning to read.
        ShotWorld world;
        TestEnv &env = world.env();
        FakeDrives drives(env);
        const QString archive = drives.add(QStringLiteral("Archive"));
        moved(env, archive, QStringLiteral("Projects/Bravo"), QStringLiteral("active"), 2'300'000'000, 12);
        // A process whose working folder is inside Bravo. becomes() waits until it is running
        // there.
        RunningProgram terminal(env.inHome(QStringLiteral("Projects/Bravo")), QStringLiteral("exec sleep 60"));
        ok &= terminal.becomes();
        ScreenHarness h;
        showSection(h, QStringLiteral("Moves"));
        clickIn(h, h.item(QStringLiteral("movedFolder:Bravo")), QStringLiteral("bringBack"));
        // 20 seconds instead of QTest's default 5, since this bring-back has a running program to
        // deal with.
        ok &= QTest::qWaitFor([&h] { return shownIn(h.item(QStringLiteral("movedFolder:Bravo")), QStringLiteral("moveFeedback")); },
                              20000);
        h.settle();
        ok &= shootLightAndDark(h, folder, QStringLiteral("activity-moves-brought-back-program.png"));
        // Left for History and back: the warning is still there to read.
        h.click(QStringLiteral("pill:History"));
        h.click(QStringLiteral("pill:Moves"));
        ok &= QTest::qWaitFor([&h] { return shownIn(h.item(QStringLiteral("movedFolder:Bravo")), QStringLiteral("moveFeedback")); });
        h.settle();
        ok &= shootLightAndDark(h, folder, QStringLiteral("activity-moves-brought-back-program-revisited.png"));
    }
    {
        // A move whose original went to the Trash holding what a program wrote: its
        // warning stays on the folder's card until dismissed.
        ShotWorld world;
        TestEnv &env = world.env();
        FakeDrives drives(env);
        const QString archive = drives.add(QStringLiteral("Archive"));
        moved(env, archive, QStringLiteral("Projects/Charlie"), QStringLiteral("active"), 5'100'000'000, 0);
        // The only entry in this fresh world, and its only item, which the warning is tied to.
        const QUuid id = CleanupHistoryStore::shared().entries().first().items.first().id;
        MoveWarnings::keep(id, QStringLiteral("The original in the Trash holds what a program still writes to it, which "
                                              "the copy on the external drive lacks: don't empty the Trash until you have "
                                              "compared the two. The original is at ")
                                   + env.trashFiles() + QStringLiteral("/Charlie and the copy at ") + archive
                                   + QStringLiteral("/Halvery Storage/Charlie."));
        ScreenHarness h;
        showSection(h, QStringLiteral("Moves"));
        ok &= shootLightAndDark(h, folder, QStringLiteral("activity-moves-kept-warning.png"));
    }
    {
        // The same warning dismissed while the disk that holds the settings is full:
        // the dismissal is not saved yet, and the note says the warning would come back.
        ShotWorld world;
        TestEnv &env = world.env();
        FakeDrives drives(env);
        // A disk of 128 × 1024 = 131,072 bytes under the TestEnv's root. make() returns an empty
        // string on success.
        TinyDisk disk(env.root() + QStringLiteral("/disk"), 128 * 1024);
        ok &= disk.make().isEmpty();
        // The settings file now lives on that disk, so filling it stops settings from being saved.
        platform::UserDefaults::setFilePathForTesting(env.root() + QStringLiteral("/disk/Halvery/Halvery.conf"));
        const QString archive = drives.add(QStringLiteral("Archive"));
        moved(env, archive, QStringLiteral("Projects/Charlie"), QStringLiteral("active"), 5'100'000'000, 0);
        const QUuid id = CleanupHistoryStore::shared().entries().first().items.first().id;
        // The warning is kept while the disk still has room, so it is saved and shows on the card.
        ok &= MoveWarnings::keep(id, QStringLiteral("The original in the Trash holds what a program still writes to "
                                                    "it: don't empty the Trash until you have compared the two."));
        ScreenHarness h;
        showSection(h, QStringLiteral("Moves"));
        // Filled only after the screen is up, so the dismissal that follows is what cannot be
        // saved.
        ok &= disk.fill(0);
        clickIn(h, h.item(QStringLiteral("movedFolder:Charlie")), QStringLiteral("dismissWarning"));
        ok &= QTest::qWaitFor([&h] { return h.isShown(QStringLiteral("movesDismissalNotSaved")); });
        h.settle();
        ok &= shootLightAndDark(h, folder, QStringLiteral("activity-moves-dismissal-not-saved.png"));
    }
    {
        // No moves recorded, then a scan that finds no candidates.
        ShotWorld world;
        ScreenHarness h;
        showSection(h, QStringLiteral("Moves"));
        ok &= shoot(h, folder, QStringLiteral("activity-moves-empty.png"));
        h.click(QStringLiteral("offloadScan"));
        ok &= QTest::qWaitFor([&h] { return offloadOf(h)->hasScanned(); });
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("activity-moves-nothing-stale.png"));
    }
    return ok;
}

namespace {
// A world for one sheet picture: drives listed as given, a prompter that picks the
// first drive's folder, and a scripted mover.
struct SheetWorld
{
    // Members are built in declaration order. The world comes first because FakeDrives needs its
    // TestEnv.
    ShotWorld world;
    FakeDrives mounted{world.env()};
    DriveList drives;
    CannedPrompter prompter;
    std::shared_ptr<ScriptedMover> mover = std::make_shared<ScriptedMover>();

    // Each added drive is mounted and listed. The prompter's answer is reset to the first drive's
    // mount path every time, so it stays with the first drive added.
    void add(const QString &name, qint64 total, qint64 free, const QString &format)
    {
        drives.drives.append(ExternalDrive::make(mounted.add(name), name, total, free, format));
        prompter.answer = drives.drives.first().mountPath();
    }
    ServiceOptions options() { return scriptedMoves(drives, prompter, mover); }
};
} // namespace

SHOTS(moveSheet)
{
    bool ok = true;
    // The sheet over the Moves tab, opened for a candidate.
    const auto open = [](ScreenHarness &h, const QString &path, qint64 bytes) {
        showSection(h, QStringLiteral("Moves"));
        h.click(QStringLiteral("offloadScan"));
        const bool scanned = QTest::qWaitFor([&h] { return offloadOf(h)->hasScanned(); });
        offloadOf(h)->setCandidates({candidate(path, bytes, QStringLiteral("Movies"), 300)});
        h.settle();
        clickIn(h, h.item(QStringLiteral("offloadRow:") + QFileInfo(path).fileName()), QStringLiteral("offloadMove"));
        h.settle();
        return scanned;
    };
    // Starts the move on Archive and waits until the result shows or `status` begins the status line.
    const auto start = [](ScreenHarness &h, const QString &status = {}) {
        h.click(QStringLiteral("driveCard:Archive"));
        h.click(QStringLiteral("moveStart"));
        const bool reached = QTest::qWaitFor([&h, status] {
            return status.isEmpty() ? h.isShown(QStringLiteral("moveResult"))
                                    : h.text(QStringLiteral("moveStatusText")).startsWith(status);
        });
        h.settle();
        return reached;
    };
    {
        SheetWorld w;
        w.add(QStringLiteral("Archive"), 4'000'000'000'000, 1'830'000'000'000, QStringLiteral("ext4"));
        w.add(QStringLiteral("Camera Card"), 512'000'000'000, 390'000'000'000, QStringLiteral("ExFAT"));
        w.add(QStringLiteral("Pocket SSD"), 256'000'000'000, 41'000'000'000, QStringLiteral("Btrfs"));
        // The mover reports `before` first. The working picture is taken once it says it is
        // waiting, and open() lets it go on through `after`.
        w.mover->before = {MoveProgress::planning(), MoveProgress::copying(0, 64'300'000'000)};
        w.mover->after = {MoveProgress::verifying(), MoveProgress::creatingSymlink(), MoveProgress::finalizing(),
                          // The paths as a user's machine would show them.
                          MoveProgress::done(QStringLiteral("/home/al/Movies/Family Videos 2014"),
                                             QStringLiteral("/media/al/Archive/Halvery Storage/Family Videos 2014"),
                                             64'300'000'000, true)};
        ScreenHarness h(w.options());
        ok &= open(h, w.world.env().inHome(QStringLiteral("Movies/Family Videos 2014")), 64'300'000'000);
        // As it opens: the first card has the keyboard focus, and nothing is chosen.
        ok &= shootLightAndDark(h, folder, QStringLiteral("move-sheet-opened.png"));
        // Choosing the card comes after the opened picture, which shows the sheet with nothing
        // chosen.
        h.click(QStringLiteral("driveCard:Archive"));
        ok &= shootLightAndDark(h, folder, QStringLiteral("move-sheet-choose.png"));
        h.click(QStringLiteral("moveStart"));
        ok &= QTest::qWaitFor([&w] { return w.mover->waiting; });
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("move-sheet-working.png"));
        w.mover->open();
        ok &= QTest::qWaitFor([&h] { return h.isShown(QStringLiteral("moveResult")); });
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("move-sheet-moved.png"));
    }
    {
        SheetWorld w;
        w.add(QStringLiteral("Archive"), 4'000'000'000'000, 1'830'000'000'000, QStringLiteral("XFS"));
        w.mover->before = {MoveProgress::planning(), MoveProgress::copying(0, 86'400'000'000), MoveProgress::verifying(),
                           MoveProgress::failed(MoveError::verificationFailed(
                               QStringLiteral("4 of 1,204 files couldn't be copied: A001.mov, A002.mov, A003.mov, …")))};
        ScreenHarness h(w.options());
        ok &= open(h, w.world.env().inHome(QStringLiteral("Movies/Wedding Raw")), 86'400'000'000);
        // Waits for the status line of the failed verification rather than the result view.
        ok &= start(h, QStringLiteral("The copied"));
        ok &= shoot(h, folder, QStringLiteral("move-sheet-failed.png"));
    }
    {
        // Moved, but the original stayed behind and the drive could not keep every tag.
        SheetWorld w;
        w.add(QStringLiteral("Archive"), 4'000'000'000'000, 1'830'000'000'000, QStringLiteral("ext4"));
        // Done with a size of 0 and false, a set-aside path and two attributes the drive could not
        // keep.
        w.mover->before = {MoveProgress::planning(),
                           MoveProgress::done(QStringLiteral("/home/al/Music/Logic Sessions"),
                                              QStringLiteral("/media/al/Archive/Halvery Storage/Logic Sessions"), 0, false,
                                              QStringLiteral("/home/al/Music/.Logic Sessions.halvery-pending.5e1f09c2"),
                                              {QStringLiteral("Take 3.aif: extended attribute security.selinux"),
                                               QStringLiteral("Mix.logicx: extended attribute security.selinux")})};
        ScreenHarness h(w.options());
        ok &= open(h, w.world.env().inHome(QStringLiteral("Music/Logic Sessions")), 23'100'000'000);
        ok &= start(h);
        ok &= shoot(h, folder, QStringLiteral("move-sheet-moved-left-in-place.png"));
    }
    {
        // Moved, and the original, written to after its last copy, kept in the Trash.
        SheetWorld w;
        w.add(QStringLiteral("Archive"), 4'000'000'000'000, 1'830'000'000'000, QStringLiteral("ext4"));
        MoveProgress done = MoveProgress::done(QStringLiteral("/home/al/Music/Logic Sessions"),
                                               QStringLiteral("/media/al/Archive/Halvery Storage/Logic Sessions"),
                                               23'100'000'000, true);
        // Flags and a Trash path set on top of done() for the case where the original changed.
        done.originalChanged = true;
        done.deleteRequested = true;
        done.trashedAt = QStringLiteral("/home/al/.local/share/Trash/files/Logic Sessions");
        w.mover->before = {MoveProgress::planning(), done};
        ScreenHarness h(w.options());
        ok &= open(h, w.world.env().inHome(QStringLiteral("Music/Logic Sessions")), 23'100'000'000);
        ok &= start(h);
        ok &= shoot(h, folder, QStringLiteral("move-sheet-moved-original-changed.png"));
    }
    {
        // Moved on a nearly full home: the original in the Trash, its record not saved yet.
        SheetWorld w;
        w.add(QStringLiteral("Archive"), 4'000'000'000'000, 1'830'000'000'000, QStringLiteral("ext4"));
        MoveProgress done = MoveProgress::done(QStringLiteral("/home/al/Big"),
                                               QStringLiteral("/media/al/Archive/Halvery Storage/Big"), 3'100'000'000,
                                               true);
        // The note is built by MoveRecording from these three flags and "this move", as the sheet
        // would show it.
        done.notSavedNote = MoveRecording::notSavedNote({false, true, true}, QStringLiteral("this move"));
        w.mover->before = {MoveProgress::planning(), done};
        ScreenHarness h(w.options());
        ok &= open(h, w.world.env().inHome(QStringLiteral("Big")), 3'100'000'000);
        ok &= start(h);
        ok &= shootLightAndDark(h, folder, QStringLiteral("move-sheet-moved-record-not-saved.png"));
    }
    {
        // A program at work in the folder: named before the move, and after it.
        SheetWorld w;
        w.add(QStringLiteral("Archive"), 4'000'000'000'000, 1'830'000'000'000, QStringLiteral("ext4"));
        MoveProgress done = MoveProgress::done(QStringLiteral("/home/al/Music/Logic Sessions"),
                                               QStringLiteral("/media/al/Archive/Halvery Storage/Logic Sessions"),
                                               23'100'000'000, true);
        using Program = platform::processes::Program;
        // The program reported in the result after the move. The real process below is what the
        // sheet names before the move.
        done.programsUsingOriginal = {Program{4242, QStringLiteral("sleep"), Program::workingFolder}};
        done.trashedAt = QStringLiteral("/home/al/.local/share/Trash/files/Logic Sessions");
        w.mover->before = {MoveProgress::planning(), done};
        const QString item = w.world.env().inHome(QStringLiteral("Music/Logic Sessions"));
        TestEnv::makeDir(item);
        RunningProgram program(item, QStringLiteral("exec sleep 60"));
        ok &= program.becomes();
        ScreenHarness h(w.options());
        ok &= open(h, item, 23'100'000'000);
        // Waits for the sheet to list the running program before any drive is chosen.
        ok &= QTest::qWaitFor([&h] { return h.isShown(QStringLiteral("moveProgramsInUse")); });
        h.click(QStringLiteral("driveCard:Archive"));
        h.settle();
        ok &= shootLightAndDark(h, folder, QStringLiteral("move-sheet-programs-in-use.png"));
        ok &= start(h);
        ok &= shootLightAndDark(h, folder, QStringLiteral("move-sheet-moved-programs.png"));
    }
    {
        // A folder and a drive named with a line break, a right-to-left override, a
        // left-to-right isolate, a zero-width space and markup: each on one line, a
        // replacement mark where each of those characters stood.
        const QString folderName = QStringLiteral("Trip\nPhotos") + QChar(0x202E) + QStringLiteral("gpj.exe")
                                   + QChar(0x2066) + QStringLiteral("2019") + QChar(0x200B) + QStringLiteral(" <b>final");
        const QString driveName = QStringLiteral("Backup\nDisk ") + QChar(0x202E) + QStringLiteral("evird") + QChar(0x200B)
                                  + QStringLiteral("<b>");
        SheetWorld w;
        w.add(driveName, 2'000'000'000'000, 1'200'000'000'000, QStringLiteral("ext4"));
        w.mover->before = {MoveProgress::planning(),
                           MoveProgress::done(QStringLiteral("/home/al/Movies/") + folderName,
                                              QStringLiteral("/media/al/") + driveName + QStringLiteral("/Halvery Storage/") + folderName,
                                              18'400'000'000, true)};
        ScreenHarness h(w.options());
        ok &= open(h, w.world.env().inHome(QStringLiteral("Movies/") + folderName), 18'400'000'000);
        // The card is found by the drive's full name, with every hidden character in it.
        h.click(QStringLiteral("driveCard:") + driveName);
        h.settle();
        ok &= shootLightAndDark(h, folder, QStringLiteral("move-sheet-hidden-characters.png"));
        h.click(QStringLiteral("moveStart"));
        ok &= QTest::qWaitFor([&h] { return h.isShown(QStringLiteral("moveResult")); });
        h.settle();
        ok &= shootLightAndDark(h, folder, QStringLiteral("move-sheet-hidden-characters-moved.png"));
    }
    {
        ShotWorld world;
        TestEnv &env = world.env();
        // An empty drive list, so the sheet opens with no drive to offer. SheetWorld is not used,
        // since it points its prompter at a first drive.
        DriveList none;
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.driveEnumerator = none.enumerator();
        ScreenHarness h(options);
        ok &= open(h, env.inHome(QStringLiteral("Movies/Old Footage")), 12'000'000'000);
        ok &= shoot(h, folder, QStringLiteral("move-sheet-no-drives.png"));
    }
    // True only when every wait and picture of every sheet state succeeded.
    return ok;
}
