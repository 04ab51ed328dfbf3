/*
 * Tests for move recommendations. They cover card fields, the stage and outcome texts built by
 * SmartScanService's static helpers, and the choice of destination drive by free space and
 * filesystem type. They also cover remembered and prompted destinations, mover refusals, a second
 * apply on a folder already being moved, and an action that outlives its service. freeSpaceOf
 * replaces the volume query with a table keyed by mount point, remember stores a bookmark so no
 * panel is needed, and ScanWorld supplies fake mounts, destinations and the service.
 */
#include "CannedPrompter.h"
#include "ScanWorld.h"

#include "core/ByteFormatter.h"
#include "core/Palette.h"
#include "moves/MoveError.h"
#include "moves/MoveProgress.h"
#include "platform/Bookmarks.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeStats.h"

#include <QtTest>

namespace {
// Decimal gigabytes (10^9 bytes), unlike the binary GiB of the clean tests.
const qint64 GB = 1'000'000'000;

// Free space by mount point; every other path (the home folder) reads 500 GB free.
void freeSpaceOf(QMap<QString, qint64> drives)
{
    // The stub captures the map by value. Every query reports 2000 GB total and the mapped free
    // space, or 500 GB for an unmapped path.
    platform::volume::setQueryForTesting([drives](const QString &path) {
        const qint64 free = drives.value(path, 500 * GB);
        return std::optional<platform::VolumeFigures>(platform::VolumeFigures{2000 * GB, free});
    });
}

// Each call draws a fresh UUID, so two suggestions for the same folder still differ in id.
MoveSuggestions::Suggestion suggestion(const QString &url, qint64 bytes,
                                       const QString &category = QStringLiteral("Xcode build data"))
{
    return MoveSuggestions::Suggestion{QUuid::createUuid(), url, bytes, category};
}

// Renders a status as "state:text", or "none" when the row has no status, which is the form the
// expected lists use.
QString statusText(const SmartScanService &s, const QUuid &id)
{
    const auto st = s.applyStatus(id);
    return st ? st->stateText() + QLatin1Char(':') + st->text : QStringLiteral("none");
}

// Replaces the store's bookmarks with a single one for this drive, so apply finds a destination
// without asking.
void remember(ExternalDestinationStore &store, const QString &drive)
{
    const auto created = platform::bookmarks::create(drive);
    QVERIFY(created.data);
    store.setBookmarks({{drive, *created.data}});
}
} // namespace

class TestMoveRecommendations : public QObject
{
    Q_OBJECT
private slots:
    void builderFields()
    {
        ScanWorld w;
        const auto s = suggestion(w.env.inHome("Library/Developer/Xcode/DerivedData"), 3 * GB);
        const auto r = w.service.makeMoveRecommendation(s);
        // A card takes a new id rather than the suggestion's, and each build draws a fresh one.
        QVERIFY(r.id != s.id);
        QCOMPARE(toString(r.kind), QStringLiteral("move"));
        QCOMPARE(r.title, "Move Xcode build data to external drive — " + formatBytes(3 * GB));
        QCOMPARE(r.oneLiner, QStringLiteral("Halvery can move this big folder to your external drive and leave a "
                                            "symlink behind so apps still find it."));
        // The explanation opens with the path, then the copy-and-symlink paragraph, and closes
        // with the filesystem requirement.
        QVERIFY(r.explanation().startsWith("Path: " + s.url + "\n\nHalvery copies the folder"));
        QVERIFY(r.explanation().endsWith("\n\nThis only works if you have an ext4-, Btrfs- or XFS-formatted external drive plugged in."));
        QCOMPARE(r.estimatedSavings, 3 * GB);
        QCOMPARE(toString(r.riskLevel), QStringLiteral("safe"));
        QCOMPARE(r.icon, QStringLiteral("externaldrive.badge.plus"));
        QCOMPARE(r.tint, Palette::indigo());
        QCOMPARE(r.subjectPath.value_or(QString()), s.url);
        QVERIFY(r.apply);
        QVERIFY(w.service.makeMoveRecommendation(s).id != r.id);
    }

    // phase indexes the events array in stageTexts, in the same order as the rows.
    void stageTexts_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("text");
        QTest::newRow("planning") << 0 << "Preparing…";
        // The copying text uses the second figure, 7 GB, not the 12,345 bytes passed as the first.
        QTest::newRow("copying") << 1 << "Copying " + formatBytes(7 * GB) + " to Backup — this can take a few minutes…";
        QTest::newRow("verifying") << 2 << "Verifying the copy…";
        QTest::newRow("symlink") << 3 << "Creating the symlink…";
        QTest::newRow("finalizing") << 4 << "Finishing up…";
    }
    void stageTexts()
    {
        QFETCH(int, phase);
        QFETCH(QString, text);
        const MoveProgress events[] = {MoveProgress::planning(), MoveProgress::copying(12345, 7 * GB),
                                       MoveProgress::verifying(), MoveProgress::creatingSymlink(),
                                       MoveProgress::finalizing()};
        QCOMPARE(SmartScanService::moveStageText(events[phase], QStringLiteral("Backup")), text);
        // None of these events ends a move, so moveOutcome returns nothing for any of them.
        QVERIFY(!SmartScanService::moveOutcome(events[phase], QStringLiteral("Backup"), QStringLiteral("X")));
    }

    // event indexes the events array built in outcomes(). freed and pending are the byte counts
    // the result must report.
    void outcomes_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("freed");
        QTest::addColumn<qint64>("pending");
        QTest::addColumn<QString>("message");
        // A done event with the original trashed frees nothing yet: all 4 GB are pending in the
        // Trash.
        QTest::newRow("original in the Trash")
            << 0 << int(ApplyResult::Kind::success) << qint64(0) << 4 * GB
            << "Moved Gradle caches to Backup. The original is in the Trash — empty it to free " + formatBytes(4 * GB)
                   + " on this disk.";
        QTest::newRow("original deleted") << 1 << int(ApplyResult::Kind::success) << 4 * GB << qint64(0)
                                          << "Moved Gradle caches to Backup — " + formatBytes(4 * GB)
                                                 + " freed on this disk.";
        // The original stayed in place at a hidden pending path after deletion was tried, so 0
        // bytes are counted either way.
        QTest::newRow("original left in place")
            << 2 << int(ApplyResult::Kind::success) << qint64(0) << qint64(0)
            << "Moved Gradle caches to Backup. The original couldn't be moved to the Trash or deleted, so no space "
               "was freed yet. It is still at /h/.caches.halvery-pending.1234ABCD, a hidden folder (file managers show "
               "it only when asked to show hidden files).";
        QTest::newRow("failed") << 3 << int(ApplyResult::Kind::failure) << qint64(0) << qint64(0)
                                << MoveError::destinationExists().errorDescription();
        // Never an invitation to empty the Trash that holds what the drive's copy lacks.
        QTest::newRow("original kept, changed after its last copy")
            << 4 << int(ApplyResult::Kind::success) << qint64(0) << 4 * GB
            << "Moved Gradle caches to Backup. The original in the Trash holds changes, which the copy on the external "
               "drive lacks: don't empty the Trash until you have compared the two. The original is in the Trash and "
               "the copy at /d/caches.";
        QTest::newRow("deletion asked, original kept for a program still using it")
            << 5 << int(ApplyResult::Kind::success) << qint64(0) << 4 * GB
            << "Moved Gradle caches to Backup. You chose to delete the original right away, but it went to the Trash "
               "instead, because a program still uses it. The original in the Trash may hold what a program with its "
               "working folder in it writes there, which the copy on the external drive lacks: don't empty the Trash "
               "until you have compared the two. The original is at /h/.local/share/Trash/files/caches and the copy at /d/caches. “gradle” has its "
               "working folder in the original, so what it writes now goes to the original in the Trash, not to the "
               "copy on the external drive. Quit it, then compare the two.";
    }
    void outcomes()
    {
        QFETCH(int, event);
        QFETCH(int, kind);
        QFETCH(qint64, freed);
        QFETCH(qint64, pending);
        QFETCH(QString, message);
        // The original changed after its last copy. It stays in the Trash as pending, and the
        // message warns against emptying it.
        MoveProgress changed = MoveProgress::done("/h/caches", "/d/caches", 4 * GB, true);
        changed.originalChanged = true;
        using Program = platform::processes::Program;
        // Process 77, named gradle, works in the original. The requested deletion fell back to the
        // Trash path held in trashedAt.
        MoveProgress used = MoveProgress::done("/h/caches", "/d/caches", 4 * GB, true);
        used.programsUsingOriginal = {Program{77, QStringLiteral("gradle"), Program::workingFolder}};
        used.deleteRequested = true;
        used.trashedAt = QStringLiteral("/h/.local/share/Trash/files/caches");
        MoveProgress left =
            MoveProgress::done("/h/caches", "/d/caches", 0, false, QStringLiteral("/h/.caches.halvery-pending.1234ABCD"));
        left.deletionTried = true;
        // This order must match the event numbers in outcomes_data.
        const MoveProgress events[] = {
            MoveProgress::done("/h/caches", "/d/caches", 4 * GB, true),
            MoveProgress::done("/h/caches", "/d/caches", 4 * GB, false),
            left,
            MoveProgress::failed(MoveError::destinationExists()),
            changed,
            used};
        const auto result = SmartScanService::moveOutcome(events[event], QStringLiteral("Backup"),
                                                          QStringLiteral("Gradle caches"));
        QVERIFY(result);
        QCOMPARE(int(result->kind), kind);
        QCOMPARE(result->freedBytes, freed);
        QCOMPARE(result->pendingTrashBytes, pending);
        QCOMPARE(result->message.value_or(QString()), message);
    }

    // A drive names itself: its name neither breaks the outcome in two nor turns the
    // rest of it around.
    void aDrivesNameCannotShapeTheOutcome()
    {
        const QString r(QChar(QChar::ReplacementCharacter));
        // The name carries a bidirectional override character and a newline. Both must come out as
        // U+FFFD in the success and failure messages alike.
        const QString name = QStringLiteral("Back") + QChar(0x202E) + QStringLiteral("up\nDone");
        const QString shown = QStringLiteral("Back") + r + QStringLiteral("up") + r + QStringLiteral("Done");
        const auto result = SmartScanService::moveOutcome(MoveProgress::done("/h/caches", "/d/caches", 4 * GB, false),
                                                          name, QStringLiteral("Gradle caches"));
        QVERIFY(result);
        QCOMPARE(result->message.value_or(QString()),
                 "Moved Gradle caches to " + shown + " — " + formatBytes(4 * GB) + " freed on this disk.");
        const auto failed = SmartScanService::moveOutcome(MoveProgress::failed(MoveError::copyFailed(name)), name,
                                                          QStringLiteral("Gradle caches"));
        QVERIFY(failed);
        QCOMPARE(failed->message.value_or(QString()), "Couldn't copy to the external drive: " + shown);
    }

    // MoveStageContext holds the service, row id, drive name, suggestion and a shared outcome
    // slot. Stage events rewrite the row's running text, and a terminal event only fills the slot.
    void stagesWriteRunningStatusAndEndFillsOutcome()
    {
        ScanWorld w;
        const QUuid id = QUuid::createUuid();
        SmartScanService::MoveStageContext ctx{&w.service, id, QStringLiteral("Backup"), suggestion("/x", GB),
                                               std::make_shared<std::optional<ApplyResult>>()};
        // As apply() leaves it while the action runs.
        w.service.actionStatus()->begin(id.toString(QUuid::WithoutBraces), QStringLiteral("Working…"));
        SmartScanService::updateMoveStage(MoveProgress::verifying(), ctx);
        QCOMPARE(statusText(w.service, id), QStringLiteral("running:Verifying the copy…"));
        SmartScanService::updateMoveStage(MoveProgress::done("/x", "/d/x", GB, false), ctx);
        QCOMPARE(statusText(w.service, id), QStringLiteral("running:Verifying the copy…")); // untouched
        QVERIFY(*ctx.outcome && (*ctx.outcome)->isSuccess());
        // With the service gone, stages are dropped and the end still fills the outcome.
        ctx.service = nullptr;
        ctx.outcome->reset();
        SmartScanService::updateMoveStage(MoveProgress::planning(), ctx);
        SmartScanService::updateMoveStage(MoveProgress::failed(MoveError::sourceMissing()), ctx);
        QVERIFY(*ctx.outcome && (*ctx.outcome)->isFailure());
    }

    // Small (ext4) has 5 GB free, Big (ext4) 10 GB and Camera (vfat) 100 GB. A move that fits goes
    // to the roomiest ext4 drive and then fails because no folder is remembered or chosen there.
    void driveChoice_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("failure");
        const QString none = QStringLiteral("No external drive with enough free space is connected. Plug an "
                                            "ext4-, Btrfs- or XFS-formatted drive in, then retry.");
        QTest::newRow("fits both: the roomier") << 3 * GB << "No destination folder chosen on Big. Try again and pick "
                                                            "where Halvery should put files.";
        // 10 GB fits Big exactly, so the free-space check accepts equality.
        QTest::newRow("exactly the free space") << 10 * GB << "No destination folder chosen on Big. Try again and "
                                                             "pick where Halvery should put files.";
        QTest::newRow("one byte more") << 10 * GB + 1 << none; // the FAT drive has room but is never chosen
    }
    void driveChoice()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, failure);
        ScanWorld w;
        const QString small = w.mounts.add("Small", "ext4", "8:17");
        const QString big = w.mounts.add("Big", "ext4", "8:49");
        const QString fat = w.mounts.add("Camera", "vfat", "179:1");
        freeSpaceOf({{small, 5 * GB}, {big, 10 * GB}, {fat, 100 * GB}});
        const auto r = w.service.makeMoveRecommendation(suggestion(w.env.inHome("AndroidSDK"), bytes));
        QCoro::waitFor(w.service.apply(r));
        QCOMPARE(statusText(w.service, r.id), "failed:" + failure);
        QVERIFY(!w.service.lastToast());
        // Only cards produced by a scan are listed, so a card built by hand never shows.
        QCOMPARE(w.service.visibleRecommendations().size(), 0); // never scanned: nothing listed
    }

    void moveToARememberedFolder_data()
    {
        QTest::addColumn<bool>("deleteImmediately");
        QTest::newRow("original to the Trash") << false;
        QTest::newRow("original deleted") << true;
    }
    void moveToARememberedFolder()
    {
        QFETCH(bool, deleteImmediately);
        ScanWorld w;
        platform::UserDefaults::standard().setBool(QStringLiteral("HalverySettings.deleteImmediately"),
                                                   deleteImmediately);
        const QString drive = w.mounts.add("Backup");
        freeSpaceOf({{drive, 50 * GB}});
        remember(w.destinations, drive);
        const QString source = w.env.inHome("Library/Developer/Xcode/DerivedData");
        // 200,000 + 4,000 bytes, with the hidden file included. The recorded size is therefore at
        // least 204,000.
        TestEnv::makeFile(source + "/App/Build/a.o", 200'000);
        TestEnv::makeFile(source + "/App/.hidden", 4'000);
        const auto r = w.service.makeMoveRecommendation(suggestion(source, 3 * GB));

        QStringList statuses;
        // Records each row status change of this card in order.
        connect(w.service.actionStatus(), &RowActionStatus::changed, &w.service,
                [&] { statuses << statusText(w.service, r.id); });
        QCoro::waitFor(w.service.apply(r));

        // Moved folders go under "Halvery Storage" on the drive and keep their own name.
        const QString moved = drive + "/Halvery Storage/DerivedData";
        QVERIFY(platform::fs::isSymlink(source));
        QVERIFY(QFile::exists(moved + "/App/Build/a.o"));
        const auto entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        const qint64 movedBytes = entries.first().bytesReclaimed;
        QVERIFY(movedBytes >= 204'000);
        QString message;
        if (deleteImmediately) {
            message = "Moved Xcode build data to Backup — " + formatBytes(movedBytes) + " freed on this disk.";
            QCOMPARE(w.service.totalReclaimedThisSession(), movedBytes);
            QCOMPARE(w.service.totalPendingInTrash(), 0);
        } else {
            message = "Moved Xcode build data to Backup. The original is in the Trash — empty it to free "
                    + formatBytes(movedBytes) + " on this disk.";
            QCOMPARE(w.service.totalReclaimedThisSession(), 0);
            QCOMPARE(w.service.totalPendingInTrash(), movedBytes);
        }
        // Statuses run from apply's initial "Working…" through each stage to success, and then
        // back to none as the card leaves.
        QCOMPARE(statuses, (QStringList{"running:Working…", "running:Preparing…",
                                        "running:Copying " + formatBytes(movedBytes)
                                            + " to Backup — this can take a few minutes…",
                                        "running:Verifying the copy…", "running:Creating the symlink…",
                                        "running:Finishing up…", "succeeded:" + message, "none"}));
        QCOMPARE(w.service.lastToast()->title, message);
    }

    void destinationAskedForWhenNoneRemembered()
    {
        ScanWorld w;
        // The prompter counts the panels it shows. It answers with no folder until answer is set,
        // which stands for a cancelled panel.
        CannedPrompter prompter;
        w.destinations.setPrompter(&prompter);
        const QString drive = w.mounts.add("Backup");
        freeSpaceOf({{drive, 50 * GB}});
        const QString source = w.env.inHome(".gradle/caches");
        TestEnv::makeFile(source + "/modules/x.jar", 10'000);

        // The user cancels the panel.
        auto r = w.service.makeMoveRecommendation(suggestion(source, GB, QStringLiteral("Gradle caches")));
        QCoro::waitFor(w.service.apply(r));
        QCOMPARE(prompter.panels, 1);
        QCOMPARE(statusText(w.service, r.id), QStringLiteral("failed:No destination folder chosen on Backup. Try "
                                                             "again and pick where Halvery should put files."));
        QVERIFY(platform::fs::isRealDirectory(source));

        // Retry: the user picks the drive itself; the folder is remembered for next time.
        prompter.answer = drive;
        QCoro::waitFor(w.service.apply(r));
        QCOMPARE(prompter.panels, 2);
        QVERIFY(platform::fs::isSymlink(source));
        QVERIFY(w.service.appliedIds().contains(r.id));
        // Picking the drive itself stores a bookmark, so the next move needs no panel.
        QVERIFY(w.destinations.bookmarks().contains(drive));
    }

    void moverRefusalIsTheFailureMessage()
    {
        ScanWorld w;
        const QString drive = w.mounts.add("Backup");
        freeSpaceOf({{drive, 50 * GB}});
        remember(w.destinations, drive);
        const QString source = w.env.inHome("AndroidSDK");
        TestEnv::makeFile(source + "/platforms/a.jar", 10'000);
        // A folder already waiting at the destination makes the mover refuse. Its error text
        // becomes the card's failure, and the source stays a real folder.
        TestEnv::makeDir(drive + "/Halvery Storage/AndroidSDK");
        const auto r = w.service.makeMoveRecommendation(suggestion(source, GB, QStringLiteral("Android SDK")));
        QCoro::waitFor(w.service.apply(r));
        QCOMPARE(statusText(w.service, r.id), "failed:" + MoveError::destinationExists().errorDescription());
        QVERIFY(platform::fs::isRealDirectory(source));
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    // 50 files of 20,000 bytes keep the first move running while two more applies for the same
    // folder arrive. Both return at once without starting another move.
    void aFolderIsNeverMovedTwice()
    {
        ScanWorld w;
        const QString drive = w.mounts.add("Backup");
        freeSpaceOf({{drive, 50 * GB}});
        remember(w.destinations, drive);
        const QString source = w.env.inHome("Library/Developer/Xcode/Archives");
        for (int i = 0; i < 50; ++i)
            TestEnv::makeFile(source + QStringLiteral("/A%1.xcarchive/data").arg(i), 20'000);
        // As after a rescan during the move: a second recommendation for the same folder.
        const auto first = w.service.makeMoveRecommendation(suggestion(source, GB, QStringLiteral("Xcode archives")));
        const auto again = w.service.makeMoveRecommendation(suggestion(source, GB, QStringLiteral("Xcode archives")));
        auto moving = w.service.apply(first);
        QVERIFY(w.service.apply(first).isReady());
        QVERIFY(w.service.apply(again).isReady());
        QCoro::waitFor(std::move(moving));
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
        // The duplicate card gets no status at all, neither failed nor running.
        QVERIFY(!w.service.applyStatus(again.id));
        QVERIFY(platform::fs::isSymlink(source));
    }

    // Builds a service by hand and deletes it before running a card's action. The action then
    // fails with "Service unavailable." instead of using the deleted service.
    void actionOfAGoneServiceTouchesNothing()
    {
        TestEnv env;
        FakeDrives mounts(env);
        DiskScanner scanner;
        ExternalDriveManager drives;
        DiskForecast forecast;
        ExternalDestinationStore destinations;
        auto *service = new SmartScanService(&scanner, &drives, &forecast, &destinations);
        const auto r = service->makeMoveRecommendation(suggestion(env.inHome("AndroidSDK"), GB));
        delete service;
        auto running = r.apply();
        const ApplyResult result = QCoro::waitFor(std::move(running));
        QVERIFY(result.isFailure());
        QCOMPARE(result.message.value_or(QString()), QStringLiteral("Service unavailable."));
    }
};

QTEST_GUILESS_MAIN(TestMoveRecommendations)
#include "tst_moverecommendations.moc"
