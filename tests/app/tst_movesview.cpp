/*
 * Exercises the Moves tab's QML screen through ScreenHarness, against the shared cleanup history,
 * user defaults, move warnings, move journal and offload scanner. Each test first builds its moved
 * folders on disk with makeMove or TestEnv helpers, then shows MovesView and checks cards,
 * figures, feedback lines and notices by object name. The shared history is reset in init and
 * cleanup, so records never carry from one test to the next. Fakes passed through ServiceOptions
 * can force a failure, pause a copy or script a move. A second ScreenHarness built with the same
 * options acts as the next start, to check what persists.
 */
#include "../moves/MovesTestSupport.h"
#include "ActivityTestSupport.h"
#include "Contrast.h"
#include "FileHolder.h"
#include "ScreenHarness.h"
#include "ScreenReaderView.h"
#include "TestEnv.h"
#include "TinyDisk.h"

#include "app/ui/Format.h"
#include "app/ui/PaletteColors.h"
#include "core/ByteFormatter.h"
#include "core/CleanupHistoryStore.h"
#include "moves/FolderMover.h"
#include "moves/MoveJournal.h"
#include "moves/MoveWarnings.h"
#include "moves/OffloadScanner.h"
#include "moves/SymlinkInventory.h"
#include "platform/UserDefaults.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QSemaphore>
#include <QtTest>
#include <atomic>

// The Moves tab over the real history, moved-folder list and offload scanner, with
// moved folders made on disk in each state.
class TestMovesView : public QObject
{
    Q_OBJECT

    static constexpr qint64 GB = 1'000'000'000;

    // Paths and id of one recorded move, returned so a test can check the disk and look up
    // warnings or notes by id.
    struct Moved
    {
        // Home-side path under Movies, where a link, a restored folder or nothing is left,
        // depending on the status.
        QString original;
        // Drive-side path under the fake volume's storage folder; the external line on the card
        // shows it unabbreviated.
        QString external;
        // Id of the history item; MoveWarnings, the brought-back list and "unfinishedMove:" note
        // names are keyed by it.
        QUuid id;
    };

    // A folder moved to a drive folder and recorded, left on disk in `status`.
    static Moved makeMove(const TestEnv &env, const QString &name, const QString &status, qint64 bytes = 100)
    {
        Moved m;
        m.original = env.inHome(QStringLiteral("Movies/") + name);
        m.external = env.root() + QStringLiteral("/Volumes/Drive/Halvery Storage/") + name;
        // The Movies parent must exist before a link can be made inside it; no other status
        // creates it.
        TestEnv::makeDir(env.inHome(QStringLiteral("Movies")));
        // Only "active" and "symlinkMissing" get a drive copy holding one 100-byte file; any other
        // status, such as "broken", leaves the drive folder absent.
        if (status == QLatin1String("active") || status == QLatin1String("symlinkMissing"))
            TestEnv::makeFile(m.external + QStringLiteral("/clip.mov"), 100);
        // For "externalMissing" the link points at a folder that was never made, so it dangles.
        if (status == QLatin1String("active") || status == QLatin1String("externalMissing"))
            TestEnv::makeSymlink(m.external, m.original);
        // A brought-back move is a real folder at the original, with neither a link nor a drive
        // copy.
        if (status == QLatin1String("broughtBack"))
            TestEnv::makeFile(m.original + QStringLiteral("/clip.mov"), 100);
        // The recorded size comes from the argument, not from the files on disk, so the figures
        // test can set it to 100 × (i + 1).
        auto item = CleanupHistoryEntry::Item::make(m.original, std::nullopt, m.external, bytes);
        noteDrive(item);
        // The id is read after noteDrive has run on the item, so the returned id matches the
        // recorded item.
        m.id = item.id;
        // Recorded in the shared store, so only a harness built after this call lists the move;
        // makeMove must therefore run before showMoves.
        CleanupHistoryStore::shared().record(CleanupHistoryEntry::make(
            CleanupHistoryEntry::Kind::moveToExternal, QStringLiteral("Moved ") + name + QStringLiteral(" to Halvery Storage"),
            bytes, {item}));
        // Whether a move was brought back is kept apart from the history, as a JSON array of ids
        // under broughtBackKey; reading, appending and writing back lets several brought-back
        // moves accumulate in one test.
        if (status == QLatin1String("broughtBack")) {
            QJsonArray ids;
            const auto stored = platform::UserDefaults::standard().stringValue(SymlinkInventory::broughtBackKey);
            // When nothing is stored yet, the array stays empty and this id becomes its first
            // element.
            if (stored)
                ids = QJsonDocument::fromJson(stored->toUtf8()).array();
            // Ids are stored without braces, the same form used in note names below.
            ids.append(item.id.toString(QUuid::WithoutBraces));
            platform::UserDefaults::standard().setString(SymlinkInventory::broughtBackKey,
                                                         QString::fromUtf8(QJsonDocument(ids).toJson()));
        }
        return m;
    }

    // Loads MovesView from the Activity module at 900 × 1600, handing it the harness's services
    // object; a null result means the view failed to load, which callers check with QVERIFY.
    static QQuickItem *showMoves(ScreenHarness &h)
    {
        return h.show(QStringLiteral("Halvery.Activity"), QStringLiteral("MovesView"), {900, 1600},
                      {{QStringLiteral("services"), QVariant::fromValue<QObject *>(&h.services())}});
    }

    // Cards are named "movedFolder:" plus the folder's last path part, so two moves whose folders
    // share a name would share a card name.
    static QQuickItem *card(ScreenHarness &h, const QString &name) { return h.item(QStringLiteral("movedFolder:") + name); }

    // A message that warns after a success: neither the error's colour nor the
    // success's, and read at 4.5 : 1 or more on the page, light or dark.
    static void expectWarning(QQuickItem *text)
    {
        QVERIFY(text);
        const QColor colour = text->property("color").value<QColor>();
        // The colour must differ from rose, used for errors, and from emerald, used for plain
        // success, as bringBackFeedback shows.
        QVERIFY(colour.rgba() != PaletteColors::rose().rgba() && colour.rgba() != PaletteColors::emerald().rgba());
        const QColor page = QGuiApplication::palette().color(QPalette::Window);
        // drawnOver composes the text colour over the page, so a translucent colour is judged as
        // it actually appears.
        const QColor ink = drawnOver(colour, page);
        // On failure the message gives both colours and the ratio to two decimals, for example
        // "#a0a0a0 on #ffffff, 2.61 : 1".
        QVERIFY2(contrastRatio(ink, page) >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2, %3 : 1").arg(ink.name(), page.name()).arg(contrastRatio(ink, page), 0, 'f', 2)));
    }

    static bool enabledIn(QQuickItem *root, const QString &name)
    {
        // A missing child counts as disabled, so a button that is not built at all fails an
        // "enabled" check.
        QQuickItem *i = inside(root, name);
        return i && i->isEnabled();
    }

    static OffloadScanner *offloadOf(ScreenHarness &h)
    {
        // The scanner is reached through the root item's "offload" property; the cast yields null
        // if that property holds anything else.
        return qobject_cast<OffloadScanner *>(h.root()->property("offload").value<QObject *>());
    }

    // Builds a candidate row's data directly, without a scan; displayName is the path's last part,
    // which gives the row its "offloadRow:" name.
    static OffloadCandidate candidate(const QString &path, qint64 bytes, const QString &category,
                                      std::optional<QDateTime> lastUsed = std::nullopt)
    {
        OffloadCandidate c;
        c.url = QUrl::fromLocalFile(path);
        c.bytes = bytes;
        c.category = category;
        c.displayName = QFileInfo(path).fileName();
        c.lastUsed = lastUsed;
        return c;
    }

private slots:
    // Each test records into the shared history, so it is emptied before every test.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    // Emptied again after each test, so a failing test's records don't reach the next one.
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    // What each state of a moved folder offers; every stop of the Tab chain shows its
    // focus ring.
    void states_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<bool>("onDrive");        // "Show on drive" enabled
        QTest::addColumn<bool>("bringBack");      // "Bring back" shown (else "Dismiss")
        QTest::addColumn<bool>("bringBackEnabled");
        // Active enables everything; the two half-missing states keep "Bring back" shown but
        // disabled; broken and brought-back show "Dismiss" instead.
        QTest::newRow("active") << "active" << "Active" << true << true << true;
        QTest::newRow("drive unplugged") << "externalMissing" << "Drive unplugged" << false << true << false;
        QTest::newRow("symlink gone") << "symlinkMissing" << "Symlink gone" << true << true << false;
        // makeMove builds neither a copy nor a link for "broken", and the card still shows a
        // record for it.
        QTest::newRow("broken") << "broken" << "Broken" << false << false << false;
        QTest::newRow("brought back") << "broughtBack" << "Brought back" << false << false << false;
    }
    void states()
    {
        QFETCH(QString, status);
        QFETCH(QString, badge);
        QFETCH(bool, onDrive);
        QFETCH(bool, bringBack);
        QFETCH(bool, bringBackEnabled);
        TestEnv env;
        const Moved m = makeMove(env, QStringLiteral("Old"), status);
        // RecordingWorkspace collects every path the card asks to reveal, in order, for the
        // comparison below.
        RecordingWorkspace workspace;
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.workspace = &workspace;
        ScreenHarness h(options);
        QVERIFY(showMoves(h));
        QQuickItem *c = card(h, QStringLiteral("Old"));
        QVERIFY(c);
        // The empty notice must be hidden as long as any card exists.
        QVERIFY(!h.isShown(QStringLiteral("movesEmpty")));
        QCOMPARE(textIn(c, QStringLiteral("movedBadge")), badge);
        // The original path is shown with the home folder abbreviated to "~", while the external
        // path is shown in full.
        QCOMPARE(textIn(inside(c, QStringLiteral("originalLine")), QStringLiteral("pathText")), QStringLiteral("~/Movies/Old"));
        QCOMPARE(textIn(inside(c, QStringLiteral("externalLine")), QStringLiteral("pathText")), m.external);
        // "Show original" stays enabled in every state, even when nothing exists at that path.
        QVERIFY(enabledIn(c, QStringLiteral("showOriginal")));
        QCOMPARE(enabledIn(c, QStringLiteral("showOnDrive")), onDrive);
        QCOMPARE(shownIn(c, QStringLiteral("bringBack")), bringBack);
        QCOMPARE(shownIn(c, QStringLiteral("dismissMove")), !bringBack);
        // Whether it is enabled is only meaningful when the button is shown, so hidden ones are
        // not checked.
        if (bringBack)
            QCOMPARE(enabledIn(c, QStringLiteral("bringBack")), bringBackEnabled);
        // The label is the same in every state, whether the button is shown or hidden.
        QCOMPARE(textIn(c, QStringLiteral("bringBack")), QStringLiteral("Bring back to computer"));
        // Tabs through every stop of the screen and checks that each one draws its focus ring.
        VERIFY_FOCUS_RINGS(h);

        // "Show on drive" is only clicked when enabled, so the drive path is expected only then,
        // always after the original.
        clickIn(h, c, QStringLiteral("showOriginal"));
        if (onDrive)
            clickIn(h, c, QStringLiteral("showOnDrive"));
        const QStringList revealed = onDrive ? QStringList{m.original, m.external} : QStringList{m.original};
        QCOMPARE(workspace.revealed, revealed);

        // A record with nothing left to bring back can be dismissed; the last one
        // leaves the empty notice.
        if (!bringBack) {
            // Dismissing removes the record from the shared store, not just the card from the
            // screen.
            clickIn(h, c, QStringLiteral("dismissMove"));
            QTRY_VERIFY(!card(h, QStringLiteral("Old")));
            QVERIFY(h.isShown(QStringLiteral("movesEmpty")));
            QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
        }
    }

    // A drive unplugged while the tab is shown: "Show on drive" and "Bring back" turn
    // disabled, and a screen reader that met them enabled hears so.
    void unpluggedDriveDisablesItsButtons()
    {
        TestEnv env;
        const Moved m = makeMove(env, QStringLiteral("Old"), QStringLiteral("active"));
        ScreenHarness h;
        QVERIFY(showMoves(h));
        QQuickItem *c = card(h, QStringLiteral("Old"));
        QVERIFY(c);
        ScreenReaderView reader;
        // Both buttons must read as enabled to the reader first, so the later check proves the
        // change reached it.
        for (const QString name : {QStringLiteral("showOnDrive"), QStringLiteral("bringBack")})
            QVERIFY2(!reader.state(inside(c, name)).disabled, qPrintable(name));

        // Deleting the drive copy leaves a dangling link, the same disk state makeMove builds for
        // "externalMissing".
        QVERIFY(QDir(m.external).removeRecursively());
        // The refresh makes the tab read the disk again; QTRY waits until the badge follows.
        h.click(QStringLiteral("refreshMoves"));
        QTRY_COMPARE(textIn(c, QStringLiteral("movedBadge")), QStringLiteral("Drive unplugged"));
        QCOMPARE(card(h, QStringLiteral("Old")), c); // the same card, changed in place
        for (const QString name : {QStringLiteral("showOnDrive"), QStringLiteral("bringBack")}) {
            QVERIFY2(!inside(c, name)->isEnabled(), qPrintable(name));
            // The reader, created before the change, must now report both buttons as disabled.
            QVERIFY2(reader.state(inside(c, name)).disabled, qPrintable(name));
        }
    }

    void figures_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<qint64>("freed");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("attention");
        // Sizes 100, 200, 300… in the order given.
        QTest::newRow("none") << QStringList{} << qint64(0) << 0 << 0;
        // Sizes 100 and 200 are both active, so 300 bytes are freed and 2 are active.
        QTest::newRow("all active") << QStringList{"active", "active"} << qint64(300) << 2 << 0;
        // Sizes run 100 to 500; the brought-back folder's 500 is not counted, so freed is 100 +
        // 200 + 300 + 400 = 1000, with one active and three needing attention.
        QTest::newRow("mixed")
            << QStringList{"active", "externalMissing", "symlinkMissing", "broken", "broughtBack"} << qint64(1000) << 1 << 3;
    }
    void figures()
    {
        QFETCH(QStringList, statuses);
        QFETCH(qint64, freed);
        QFETCH(int, active);
        QFETCH(int, attention);
        TestEnv env;
        for (int i = 0; i < statuses.size(); ++i)
            makeMove(env, QStringLiteral("F%1").arg(i), statuses[i], 100 * (i + 1));
        ScreenHarness h;
        QVERIFY(showMoves(h));
        // Figures are compared as the strings the view shows, formatted the same way as
        // formatBytes.
        QCOMPARE(h.find(QStringLiteral("figureSpaceFreed"))->property("value").toString(), formatBytes(freed));
        QCOMPARE(h.find(QStringLiteral("figureActive"))->property("value").toString(), QString::number(active));
        QCOMPARE(h.find(QStringLiteral("figureAttention"))->property("value").toString(), QString::number(attention));
        const QColor colour = h.find(QStringLiteral("figureAttention"))->property("color").value<QColor>();
        // The expected colours are read by compiling a small QML object that imports the same
        // style singletons, so the test follows whatever those singletons hold.
        QQmlComponent probe(&h.engine());
        probe.setData("import QtQuick\nimport Halvery.Ui\nimport Halvery.Activity\n"
                      "QtObject { property color orange: ActivityStyle.orange; property color secondary: Theme.secondary }",
                      QUrl(QStringLiteral("qrc:/Halvery/probe.qml")));
        std::unique_ptr<QObject> colours(probe.create());
        QVERIFY(colours);
        // Orange marks any folder needing attention; with none, the figure uses the theme's
        // secondary colour.
        QCOMPARE(colour.rgba(), colours->property(attention > 0 ? "orange" : "secondary").value<QColor>().rgba());
        // The empty notice shows exactly when no move was recorded.
        QCOMPARE(h.isShown(QStringLiteral("movesEmpty")), statuses.isEmpty());
    }

    // One outcome line for the whole tab: a new bring-back hides the last one, the
    // newest answer shows under its own folder, and a success reads as brought back.
    void bringBackFeedback()
    {
        TestEnv env;
        const Moved a = makeMove(env, QStringLiteral("Alpha"), QStringLiteral("active"));
        const Moved b = makeMove(env, QStringLiteral("Beta"), QStringLiteral("active"));
        auto ops = std::make_shared<FakeFileOperations>();
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.fileOperations = ops;
        ScreenHarness h(options);
        QVERIFY(showMoves(h));
        QQuickItem *alpha = card(h, QStringLiteral("Alpha"));
        QQuickItem *beta = card(h, QStringLiteral("Beta"));

        // No free space makes the first bring-back fail before copying, with a rose "Not enough
        // free space" error.
        ops->freeBytes = 0;
        clickIn(h, alpha, QStringLiteral("bringBack"));
        QTRY_VERIFY(shownIn(alpha, QStringLiteral("moveFeedback")));
        QVERIFY(textIn(alpha, QStringLiteral("moveFeedback")).startsWith(QStringLiteral("Not enough free space on the internal disk. Needs ")));
        QCOMPARE(inside(alpha, QStringLiteral("moveFeedback"))->property("color").value<QColor>().rgba(), PaletteColors::rose().rgba());
        // After the failure the button is usable again, for a retry.
        QVERIFY(enabledIn(alpha, QStringLiteral("bringBack")));
        // The error appears only under the folder that was acted on.
        QVERIFY(!shownIn(beta, QStringLiteral("moveFeedback")));

        // The second bring-back is held inside its copy.
        ops->freeBytes.reset();
        // copying tells the test the copy has reached the hook; resume lets the copy go on. The
        // hook must run off the test's thread, or acquire would block the event loop that QTRY
        // spins.
        QSemaphore copying, resume;
        std::atomic<bool> hold = true;
        // Never leave the copy waiting, whatever happens below.
        const auto release = qScopeGuard([&] { resume.release(); });
        ops->afterCopyFile = [&](const QString &, const QString &) {
            // exchange lets only the first copied file pause; every later file passes straight
            // through.
            if (hold.exchange(false)) {
                copying.release();
                resume.acquire();
            }
        };
        clickIn(h, beta, QStringLiteral("bringBack"));
        // Once the semaphore is released, the copy is paused midway, so the states checked below
        // are those during a copy.
        QTRY_VERIFY(copying.available() > 0);
        // Starting Beta hides Alpha's earlier error: the tab shows one outcome line at a time.
        QVERIFY(!shownIn(alpha, QStringLiteral("moveFeedback")));
        QCOMPARE(textIn(beta, QStringLiteral("bringBack")), QStringLiteral("Bringing back…"));
        QVERIFY(!enabledIn(beta, QStringLiteral("bringBack")));
        // Alpha's button stays enabled while Beta's copy runs.
        QVERIFY(enabledIn(alpha, QStringLiteral("bringBack")));
        // The scope guard releases once more on exit; since hold is already false, the extra
        // permit is never awaited.
        resume.release();

        QTRY_VERIFY(shownIn(beta, QStringLiteral("moveFeedback")));
        QCOMPARE(textIn(beta, QStringLiteral("moveFeedback")),
                 QStringLiteral("Brought back. Original location is the real folder again — external copy moved to Trash as a safety net."));
        QCOMPARE(inside(beta, QStringLiteral("moveFeedback"))->property("color").value<QColor>().rgba(), PaletteColors::emerald().rgba());
        QCOMPARE(textIn(beta, QStringLiteral("movedBadge")), QStringLiteral("Brought back"));
        QVERIFY(shownIn(beta, QStringLiteral("dismissMove")));
        // The original must be a real folder again, holding the file that had been on the drive.
        QVERIFY(!platform::fs::isSymlink(b.original));
        QVERIFY(QFile::exists(b.original + QStringLiteral("/clip.mov")));
        QVERIFY(!QFile::exists(b.external));
        // Alpha is still active and Beta is brought back, so nothing needs attention and only
        // Alpha's 100 bytes count as freed.
        QCOMPARE(h.find(QStringLiteral("figureAttention"))->property("value").toString(), QStringLiteral("0"));
        QCOMPARE(h.find(QStringLiteral("figureSpaceFreed"))->property("value").toString(), formatBytes(100));
        Q_UNUSED(a);
    }

    // A bring-back that leaves the drive's copy on the drive (here: a move recorded
    // before its drive was noted) says so and where, as a warning, not as a plain
    // "brought back".
    void bringBackThatLeavesTheDrivesCopySaysWhere()
    {
        TestEnv env;
        const Moved m = makeMove(env, QStringLiteral("Gamma"), QStringLiteral("active"));
        // The entries are copied out, both identity fields on the first item are cleared, and the
        // list is written back before the screen reads it.
        auto entries = CleanupHistoryStore::shared().entries();
        entries.first().items.first().driveIdentity.clear();
        entries.first().items.first().externalIdentity.clear();
        CleanupHistoryStore::shared().setEntries(entries);
        ScreenHarness h;
        QVERIFY(showMoves(h));
        QQuickItem *c = card(h, QStringLiteral("Gamma"));
        QVERIFY(c);
        clickIn(h, c, QStringLiteral("bringBack"));
        QTRY_VERIFY(shownIn(c, QStringLiteral("moveFeedback")));
        QCOMPARE(textIn(c, QStringLiteral("moveFeedback")),
                 QStringLiteral("Brought back. Original location is the real folder again. Halvery couldn't confirm that "
                                "the drive's copy is the one it moved there, so it was left at ")
                     + m.external + QStringLiteral(". Remove it once you've checked the folder."));
        // Colour and contrast are checked as for every warning in this file.
        expectWarning(inside(c, QStringLiteral("moveFeedback")));
        QCOMPARE(textIn(c, QStringLiteral("movedBadge")), QStringLiteral("Brought back"));
        QVERIFY(platform::fs::isRealDirectory(m.original));
        // The drive copy is left in place, at the path the message names.
        QVERIFY(QFile::exists(m.external + QStringLiteral("/clip.mov")));
    }

    void offloadScan()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showMoves(h));
        // Before any scan: the header alone.
        QCOMPARE(h.text(QStringLiteral("offloadScan")), QStringLiteral("Find candidates"));
        QVERIFY(!h.isShown(QStringLiteral("offloadNothing")));
        h.click(QStringLiteral("offloadScan"));
        // With no candidates, a finished scan shows the "nothing" notice and the button becomes
        // "Re-scan".
        QTRY_VERIFY(h.isShown(QStringLiteral("offloadNothing")));
        QCOMPARE(h.text(QStringLiteral("offloadScan")), QStringLiteral("Re-scan"));
        // Rows replace the notice.
        offloadOf(h)->setCandidates({candidate(env.inHome(QStringLiteral("Movies/Old")), 2 * GB, QStringLiteral("Movies"))});
        h.settle();
        QVERIFY(!h.isShown(QStringLiteral("offloadNothing")));
        QVERIFY(h.isShown(QStringLiteral("offloadRow:Old")));
    }

    void candidateRows_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("withLastUsed");
        QTest::addColumn<QString>("symbol");
        // The symbol is picked by exact category name, so lowercase "movies" falls back to the
        // plain folder symbol.
        QTest::newRow("device backup") << "iPhone backup" << true << "iphone.gen3";
        QTest::newRow("archives") << "Xcode archives" << true << "shippingbox";
        QTest::newRow("movies") << "Movies" << true << "film";
        QTest::newRow("music") << "Music" << true << "music.note";
        QTest::newRow("pictures") << "Pictures" << true << "photo";
        QTest::newRow("downloads") << "Downloads" << true << "arrow.down.circle";
        QTest::newRow("desktop") << "Desktop" << true << "menubar.dock.rectangle";
        QTest::newRow("documents, never used") << "Documents" << false << "folder";
        QTest::newRow("case matters") << "movies" << false << "folder";
    }
    void candidateRows()
    {
        QFETCH(QString, category);
        QFETCH(bool, withLastUsed);
        QFETCH(QString, symbol);
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showMoves(h));
        // 200 days back, so the row shows an abbreviated relative date.
        const QDateTime used = QDateTime::currentDateTime().addDays(-200);
        h.click(QStringLiteral("offloadScan")); // rows show once a scan has ended
        // Candidates are set only once the scan has ended, because rows show only after a scan.
        QTRY_VERIFY(offloadOf(h)->hasScanned());
        offloadOf(h)->setCandidates({candidate(env.inHome(QStringLiteral("Stuff/Old")), 3 * GB, category,
                                               withLastUsed ? std::optional<QDateTime>(used) : std::nullopt)});
        h.settle();
        QQuickItem *row = h.item(QStringLiteral("offloadRow:Old"));
        QVERIFY(row);
        QCOMPARE(inside(row, QStringLiteral("offloadSymbol"))->property("symbol").toString(), symbol);
        // The meta line is the category alone without a last-used date; otherwise the date follows
        // " · last used ", formatted by the same function the view uses.
        QCOMPARE(textIn(row, QStringLiteral("offloadMeta")),
                 withLastUsed ? category + QStringLiteral(" · last used ") + Format::relativeDate(used, Format::Abbreviated)
                              : category);
    }

    // After the move sheet closes, a candidate that became a link leaves the list;
    // after a cancel the list stays as it was.
    void sheetClosingPrunesCandidates_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("moved") << true;
        QTest::newRow("cancelled") << false;
    }
    void sheetClosingPrunesCandidates()
    {
        QFETCH(bool, move);
        TestEnv env;
        const QString old = env.inHome(QStringLiteral("Movies/Old"));
        const QString thesis = env.inHome(QStringLiteral("Documents/Thesis"));
        TestEnv::makeFile(old + QStringLiteral("/a.mov"), 10);
        TestEnv::makeFile(thesis + QStringLiteral("/b.pdf"), 10);
        FakeDrives mounted(env);
        const QString mount = mounted.add(QStringLiteral("Archive"));
        DriveList drives;
        // The one drive offered is the fake mount, named "Archive", which the sheet shows as
        // "driveCard:Archive".
        drives.drives = {ExternalDrive::make(mount, QStringLiteral("Archive"), 900 * GB, 800 * GB, QStringLiteral("ext4"))};
        CannedPrompter prompter;
        prompter.answer = mount;
        auto mover = std::make_shared<ScriptedMover>();
        // The mover leaves a link where the folder was.
        mover->onStart = [](const QString &source) {
            QDir().rename(source, source + QStringLiteral(".aside"));
            TestEnv::makeSymlink(source + QStringLiteral(".aside"), source);
        };
        // The scripted progress goes from planning straight to done, reporting 2 GB moved to the
        // drive's storage folder.
        mover->before = {MoveProgress::planning(), MoveProgress::done(old, mount + "/Halvery Storage/Old", 2 * GB, true)};
        ScreenHarness h(scriptedMoves(drives, prompter, mover));
        QVERIFY(showMoves(h));
        h.click(QStringLiteral("offloadScan"));
        QTRY_VERIFY(h.isShown(QStringLiteral("offloadNothing")));
        offloadOf(h)->setCandidates({candidate(old, 2 * GB, QStringLiteral("Movies")),
                                     candidate(thesis, GB, QStringLiteral("Documents"))});
        h.settle();

        clickIn(h, h.item(QStringLiteral("offloadRow:Old")), QStringLiteral("offloadMove"));
        QObject *sheet = h.find(QStringLiteral("moveSheet"));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The sheet takes the path and size from the row that was clicked.
        QCOMPARE(sheet->property("itemPath").toString(), old);
        QCOMPARE(sheet->property("itemBytes").toLongLong(), 2 * GB);
        if (move) {
            h.click(QStringLiteral("driveCard:Archive"));
            h.click(QStringLiteral("moveStart"));
            QTRY_VERIFY(h.isShown(QStringLiteral("moveResult")));
            h.click(QStringLiteral("moveDone"));
        } else {
            h.click(QStringLiteral("moveCancel"));
        }
        // The sheet item is destroyed on close, not just hidden.
        QTRY_VERIFY(!h.find(QStringLiteral("moveSheet")));
        // After a move only Thesis remains; after a cancel both candidates remain.
        QTRY_COMPARE(offloadOf(h)->candidates().size(), move ? 1 : 2);
        QCOMPARE(h.item(QStringLiteral("offloadRow:Old")) != nullptr, !move);
        QVERIFY(h.item(QStringLiteral("offloadRow:Thesis")));
        // A cancel never reaches the mover.
        QCOMPARE(mover->calls.size(), move ? 1 : 0);
    }

    // What start-up repair left alone is told on the Moves tab in every session for as
    // long as it is kept, as plain text a screen reader reads, and goes once dismissed.
    void repairNotice()
    {
        TestEnv env;
        const QString thesis = env.inHome(QStringLiteral("Documents/thesis"));
        TestEnv::makeFile(thesis + QStringLiteral("/chapter1.tex"), 50, 't');
        // A bring-back record whose copy would be a folder no bring-back made.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // A journal record in its restoring phase whose copy path is the user's own thesis folder;
        // the source and destination carry markup characters, to show that names are not read as
        // markup.
        const QJsonObject record{{QStringLiteral("id"), id},
                                 {QStringLiteral("operation"), QStringLiteral("bringBack")},
                                 {QStringLiteral("phase"), QStringLiteral("restoring")},
                                 {QStringLiteral("source"), env.inHome(QStringLiteral("Movies/<b>Old</b>"))},
                                 {QStringLiteral("destination"), env.root() + QStringLiteral("/Volumes/Drive/Halvery Storage/<b>Old</b>")},
                                 {QStringLiteral("copyPath"), thesis},
                                 {QStringLiteral("bytes"), QStringLiteral("100")},
                                 {QStringLiteral("startedAt"), QStringLiteral("2024-05-01T10:00:00Z")}};
        // The journal is written before any harness exists, so start-up repair meets the record.
        QVERIFY(writeJournal(record));
        const QString note = QStringLiteral("unfinishedMove:") + id;
        // Two separate starts, to show that the notice persists from one session to the next.
        for (int session = 0; session < 2; ++session) {
            ScreenHarness h;
            QVERIFY(showMoves(h));
            // The general repair notice stays hidden while this record's own note is shown.
            QVERIFY(!h.isShown(QStringLiteral("movesRepairNotice")));
            QVERIFY(h.isShown(note));
            // As a screen reader reads it; a name in it is not markup.
            QAccessibleInterface *line = QAccessible::queryAccessibleInterface(inside(h.item(note), QStringLiteral("unfinishedMessage")));
            QVERIFY(line);
            QVERIFY2(line->text(QAccessible::Name).contains(thesis), qPrintable(line->text(QAccessible::Name)));
            QQuickItem *shown = inside(h.item(note), QStringLiteral("outcomeMessage"));
            // Plain text, so "<b>" shows literally rather than as bold.
            QCOMPARE(shown->property("textFormat").toInt(), int(Qt::PlainText));
            QVERIFY(shown->property("text").toString().contains(QStringLiteral("Movies/<b>Old</b>")));
        }
        // The thesis folder that the record pointed at survives repair untouched.
        QVERIFY(QFile::exists(thesis + QStringLiteral("/chapter1.tex")));
        // It says where things are: read at 4.5 : 1 or more on the page, light or dark.
        for (const bool dark : {false, true}) {
            DarkPalette palette(dark);
            ScreenHarness h;
            QVERIFY(showMoves(h));
            const QColor page = QGuiApplication::palette().color(QPalette::Window);
            const QColor ink = drawnOver(
                inside(h.item(note), QStringLiteral("outcomeMessage"))->property("color").value<QColor>(), page);
            // Confirms that the palette really switched before contrast is judged.
            QCOMPARE(page.lightness() < 128, dark);
            QVERIFY2(contrastRatio(ink, page) >= 4.5, qPrintable(ink.name() + QStringLiteral(" on ") + page.name()));
        }
        ScreenHarness h;
        QVERIFY(showMoves(h));
        // Dismissing the note clears the journal, and nothing on disk is removed.
        clickIn(h, h.item(note), QStringLiteral("dismissUnfinished"));
        QTRY_VERIFY(!h.item(note));
        QVERIFY(!h.isShown(QStringLiteral("unfinishedMoves")));
        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(QFile::exists(thesis + QStringLiteral("/chapter1.tex")));
    }

    // What became of the drive's copy is told as it is: in the Trash, or, on a drive
    // that could not take it, still on the drive.
    // A program still at work in the drive's copy is named, and the message warns.
    void broughtBackTellsWhereTheCopyIs_data()
    {
        QTest::addColumn<bool>("trashWorks");
        QTest::addColumn<bool>("programAtWork");
        QTest::addColumn<bool>("dark");
        QTest::newRow("copy in the Trash") << true << false << false;
        QTest::newRow("drive refuses the Trash") << false << false << false;
        QTest::newRow("a program at work in the folder") << true << true << false;
        QTest::newRow("a program at work in the folder, dark") << true << true << true;
    }

    void broughtBackTellsWhereTheCopyIs()
    {
        QFETCH(bool, trashWorks);
        QFETCH(bool, programAtWork);
        QFETCH(bool, dark);
        DarkPalette palette(dark);
        TestEnv env;
        const Moved m = makeMove(env, QStringLiteral("Old"), QStringLiteral("active"));
        // A helper process whose working folder is the original path; since that path is a link,
        // the helper sits inside the drive copy.
        std::unique_ptr<FileHolder> terminal;
        if (programAtWork) {
            terminal = std::make_unique<FileHolder>(QStringList{QStringLiteral("--cwd"), m.original});
            QVERIFY(terminal->ready());
        }
        auto ops = std::make_shared<FakeFileOperations>();
        // The fake refuses to move the drive copy to the Trash, reporting "Read-only file system"
        // for that path.
        if (!trashWorks)
            ops->fail(FakeFileOperations::Op::moveToTrash, 0, QStringLiteral("Read-only file system"), m.external, true);
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.fileOperations = ops;
        ScreenHarness h(options);
        QVERIFY(showMoves(h));
        QQuickItem *c = card(h, QStringLiteral("Old"));
        QVERIFY(c);
        clickIn(h, c, QStringLiteral("bringBack"));
        // The copy is real, so up to 20 seconds are allowed.
        QTRY_VERIFY_WITH_TIMEOUT(shownIn(c, QStringLiteral("moveFeedback")), 20000);
        QString told = trashWorks ? QStringLiteral("Brought back. Original location is the real folder again — external "
                                                   "copy moved to Trash as a safety net.")
                                  : QStringLiteral("Brought back. Original location is the real folder again. The external "
                                                   "copy couldn't be moved to the Trash and is still on the drive: "
                                                   "Read-only file system");
        // With the helper still running, the message names the Trash path of the copy,
        // trashFiles() + "/Old", where the helper's folder now lies.
        if (programAtWork)
            told += QStringLiteral(" “file_holder” has its working folder in the drive's copy, so what it writes now goes "
                                   "to the copy in the Trash at ")
                  + env.trashFiles() + QStringLiteral("/Old, not to ") + m.original
                  + QStringLiteral(". Quit it, then compare the two before you empty the Trash.");
        QCOMPARE(textIn(c, QStringLiteral("moveFeedback")), told);
        // A copy left on the drive, or one a program still writes to, is a warning.
        if (trashWorks && !programAtWork)
            QCOMPARE(inside(c, QStringLiteral("moveFeedback"))->property("color").value<QColor>().rgba(),
                     PaletteColors::emerald().rgba());
        else
            expectWarning(inside(c, QStringLiteral("moveFeedback")));
        QCOMPARE(textIn(c, QStringLiteral("movedBadge")), QStringLiteral("Brought back"));
        QVERIFY(platform::fs::isRealDirectory(m.original));
        // The drive copy's file is still there only when the Trash refused it.
        QCOMPARE(QFile::exists(m.external + QStringLiteral("/clip.mov")), !trashWorks);

        // A warning stays on the tab after the user leaves it (History, then Moves again)
        // and after a restart, until the record that shows it is dismissed; a plain
        // success is told once.
        const bool warns = !trashWorks || programAtWork;
        // Visit 0 shows the tab again on the same harness; visit 1 builds a new one with the same
        // options, as the next start would.
        for (int visit = 0; visit < 2; ++visit) {
            std::unique_ptr<ScreenHarness> restarted;
            ScreenHarness *shown = &h;
            if (visit == 1) {
                restarted = std::make_unique<ScreenHarness>(options);
                shown = restarted.get();
            }
            QVERIFY(showMoves(*shown));
            c = card(*shown, QStringLiteral("Old"));
            QVERIFY(c);
            // A plain success is told once, so its feedback is hidden on both visits.
            QCOMPARE(shownIn(c, QStringLiteral("moveFeedback")), warns);
            if (!warns)
                continue;
            QCOMPARE(textIn(c, QStringLiteral("moveFeedback")), told);
            expectWarning(inside(c, QStringLiteral("moveFeedback")));
            // The record is dismissed only on the second visit, after the warning has shown across
            // a restart.
            if (visit == 1)
                clickIn(*shown, c, QStringLiteral("dismissMove"));
        }
        if (warns) {
            // A third start confirms that the record is gone and that no unfinished note replaced
            // it.
            ScreenHarness again(options);
            QVERIFY(showMoves(again));
            QVERIFY(!card(again, QStringLiteral("Old")));
            QVERIFY(!again.isShown(QStringLiteral("unfinishedMoves")));
        }
    }

    // A warning a move left on a folder still on the drive is dismissed from its card;
    // one whose record is gone (the history was cleared) is told as a note of its own.
    // Either, once dismissed, stays gone.
    void aKeptWarningGoesOnceDismissed_data()
    {
        QTest::addColumn<bool>("recordKept");
        QTest::newRow("on its folder's card") << true;
        QTest::newRow("its record gone") << false;
    }

    void aKeptWarningGoesOnceDismissed()
    {
        QFETCH(bool, recordKept);
        TestEnv env;
        const Moved m = makeMove(env, QStringLiteral("Kept"), QStringLiteral("active"));
        const QString told = QStringLiteral("The original in the Trash holds changes, which the copy on the external drive "
                                            "lacks: don't empty the Trash until you have compared the two.");
        // The warning is stored under the move's id, apart from the history.
        MoveWarnings::keep(m.id, told);
        // Clearing the history leaves the warning without a card, so it shows as a note of its
        // own.
        if (!recordKept)
            CleanupHistoryStore::shared().setEntries({});
        const QString note = QStringLiteral("unfinishedMove:") + m.id.toString(QUuid::WithoutBraces);
        for (int session = 0; session < 2; ++session) {
            ScreenHarness h;
            QVERIFY(showMoves(h));
            // The second start only checks that the dismissal held, then stops.
            if (session == 1) {
                QVERIFY(!h.isShown(note));
                // With the record gone there is no card, so the card is only checked when the
                // record was kept.
                QVERIFY(!recordKept || !shownIn(card(h, QStringLiteral("Kept")), QStringLiteral("moveFeedback")));
                break;
            }
            if (recordKept) {
                QQuickItem *c = card(h, QStringLiteral("Kept"));
                QVERIFY(c);
                QCOMPARE(textIn(c, QStringLiteral("moveFeedback")), told);
                expectWarning(inside(c, QStringLiteral("moveFeedback")));
                QVERIFY(!h.isShown(note));
                clickIn(h, c, QStringLiteral("dismissWarning"));
                QTRY_VERIFY(!shownIn(c, QStringLiteral("moveFeedback")));
                QVERIFY(!shownIn(c, QStringLiteral("dismissWarning")));
                QVERIFY(platform::fs::isSymlink(m.original)); // the record itself stays
            } else {
                QVERIFY(h.isShown(note));
                QCOMPARE(textIn(h.item(note), QStringLiteral("outcomeMessage")), told);
                clickIn(h, h.item(note), QStringLiteral("dismissUnfinished"));
                QTRY_VERIFY(!h.isShown(note));
            }
        }
        // Either route removes the stored warning itself.
        QVERIFY(!MoveWarnings::of(m.id));
    }

    // A dismissal the full disk refused says that what was dismissed comes back at
    // the next start unless it is saved first; the note goes once it is on disk (the
    // settings by their own retry, the history with its next save).
    void aDismissalTheDiskRefusedIsTold_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a warning on its folder's card") << QStringLiteral("warning");
        QTest::newRow("a warning whose record is gone") << QStringLiteral("unfinished");
        QTest::newRow("a folder brought back") << QStringLiteral("record");
    }
    void aDismissalTheDiskRefusedIsTold()
    {
        QFETCH(QString, what);
        TestEnv env;
        TinyDisk disk(env.home(), 1024 * 1024); // the settings and the history on it
        // The small disk could not be made here, so the test is skipped with the reason.
        if (const QString why = disk.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString settingsFile = env.home() + QStringLiteral("/.config/Halvery/Halvery.conf");
        // The settings file goes on the small disk, so its writes fail once that disk is full.
        platform::UserDefaults::setFilePathForTesting(settingsFile);
        // The shared history is rebuilt after the settings path changes, starting fresh under this
        // home.
        CleanupHistoryStore::resetSharedForTesting();
        const bool record = what == QLatin1String("record");
        const Moved m = makeMove(env, QStringLiteral("Kept"), record ? QStringLiteral("broughtBack") : QStringLiteral("active"));
        // Both warning cases need a stored warning; the "record" case relies on a brought-back
        // record instead.
        if (!record)
            QVERIFY(MoveWarnings::keep(m.id, QStringLiteral("Don't empty the Trash yet.")));
        // Clearing and saving the history leaves the warning without a record, while the disk
        // still has room.
        if (what == QLatin1String("unfinished")) {
            CleanupHistoryStore::shared().setEntries({});
            QVERIFY(CleanupHistoryStore::shared().save());
        }
        ServiceOptions options = ScreenHarness::defaultOptions();
        // A 50 ms retry interval lets the settings' own retry land well within the 5-second wait
        // below.
        options.settingsRetryInterval = std::chrono::milliseconds(50);
        ScreenHarness h(options);
        QVERIFY(showMoves(h));
        QVERIFY(!h.isShown(QStringLiteral("movesDismissalNotSaved")));

        // Fills the disk so that no further writes fit.
        QVERIFY(disk.fill(0));
        const QString note = QStringLiteral("unfinishedMove:") + m.id.toString(QUuid::WithoutBraces);
        if (what == QLatin1String("warning"))
            clickIn(h, card(h, QStringLiteral("Kept")), QStringLiteral("dismissWarning"));
        else if (what == QLatin1String("unfinished"))
            clickIn(h, h.item(note), QStringLiteral("dismissUnfinished"));
        else
            clickIn(h, card(h, QStringLiteral("Kept")), QStringLiteral("dismissMove"));
        QTRY_VERIFY(h.isShown(QStringLiteral("movesDismissalNotSaved")));
        QCOMPARE(textIn(h.item(QStringLiteral("movesDismissalNotSaved")), QStringLiteral("outcomeMessage")),
                 QStringLiteral("Your dismissal isn't saved yet: the disk that holds your home folder is full. If "
                                "Halvery can't save it before it quits, what you dismissed will show again the next "
                                "time it starts."));
        // The dismissal takes effect on screen even though it could not be saved.
        QVERIFY(!h.isShown(note));
        QVERIFY(!card(h, QStringLiteral("Kept")) || !shownIn(card(h, QStringLiteral("Kept")), QStringLiteral("moveFeedback")));

        disk.release();
        // The history is not retried on its own, so the record case saves it explicitly once space
        // is back.
        if (record)
            QVERIFY(CleanupHistoryStore::shared().save());
        QTRY_VERIFY_WITH_TIMEOUT(!h.isShown(QStringLiteral("movesDismissalNotSaved")), 5000);
        // The next start: gone for good.
        platform::UserDefaults::setFilePathForTesting(settingsFile);
        CleanupHistoryStore::resetSharedForTesting();
        QVERIFY(!MoveWarnings::of(m.id));
        // The history is empty after clearing or dismissing the record; dismissing only a warning
        // keeps its record.
        QCOMPARE(CleanupHistoryStore::shared().entries().isEmpty(), what != QLatin1String("warning"));
    }

    // A folder goes through the sheet to a drive with the real mover, shows up as
    // moved, and comes back home.
    void realMoveAndBringBack()
    {
        TestEnv env;
        FakeDrives fake(env);
        const QString mount = fake.add(QStringLiteral("Fixture"));
        const QString folder = env.inHome(QStringLiteral("Movies/Old"));
        TestEnv::makeFile(folder + QStringLiteral("/a.mov"), 5000);
        TestEnv::makeFile(folder + QStringLiteral("/sub/b.txt"), 300, 'b');
        // A relative link inside the folder, so both trips must carry links as links.
        TestEnv::makeSymlink(QStringLiteral("sub/b.txt"), folder + QStringLiteral("/link"));
        // Taken before any move, and compared with the drive copy and then with the restored
        // folder.
        const auto before = snapshot(folder);
        // The candidate is given the folder's allocated size, the value the sheet and the mover
        // see.
        const qint64 bytes = FolderMover::allocatedSize(folder);
        CannedPrompter prompter;
        prompter.answer = mount;
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.prompter = &prompter;
        ScreenHarness h(options);
        QVERIFY(showMoves(h));
        // Waits until the drive list has picked up the one fake mount.
        QTRY_COMPARE(h.services().drives->drives().size(), 1);

        h.click(QStringLiteral("offloadScan"));
        QTRY_VERIFY(h.isShown(QStringLiteral("offloadNothing")));
        offloadOf(h)->setCandidates({candidate(folder, bytes, QStringLiteral("Movies"))});
        h.settle();
        clickIn(h, h.item(QStringLiteral("offloadRow:Old")), QStringLiteral("offloadMove"));
        QTRY_VERIFY(h.find(QStringLiteral("moveSheet")) && h.find(QStringLiteral("moveSheet"))->property("opened").toBool());
        h.click(QStringLiteral("driveCard:Fixture"));
        h.click(QStringLiteral("moveStart"));
        QTRY_VERIFY_WITH_TIMEOUT(h.isShown(QStringLiteral("moveResult")), 20000);
        const QString copy = mount + QStringLiteral("/Halvery Storage/Old");
        QCOMPARE(h.text(QStringLiteral("moveTo")), copy);
        QVERIFY(h.text(QStringLiteral("moveExplanation")).contains(QStringLiteral("The original is in the Trash")));
        // The original path is now a link to the copy.
        QVERIFY(platform::fs::isSymlink(folder));
        // The copy matches what was there before the move.
        QCOMPARE(snapshot(copy), before);
        h.click(QStringLiteral("moveDone"));
        QTRY_VERIFY(!h.find(QStringLiteral("moveSheet")));

        // Listed as moved; the candidate is gone.
        QTRY_VERIFY(card(h, QStringLiteral("Old")));
        // The candidate row goes once its folder has become a link.
        QTRY_VERIFY(!h.item(QStringLiteral("offloadRow:Old")));
        QQuickItem *c = card(h, QStringLiteral("Old"));
        QCOMPARE(textIn(c, QStringLiteral("movedBadge")), QStringLiteral("Active"));
        QCOMPARE(h.find(QStringLiteral("figureActive"))->property("value").toString(), QStringLiteral("1"));

        clickIn(h, c, QStringLiteral("bringBack"));
        QTRY_VERIFY_WITH_TIMEOUT(shownIn(c, QStringLiteral("moveFeedback")), 20000);
        QCOMPARE(textIn(c, QStringLiteral("moveFeedback")),
                 QStringLiteral("Brought back. Original location is the real folder again — external copy moved to Trash as a safety net."));
        QCOMPARE(textIn(c, QStringLiteral("movedBadge")), QStringLiteral("Brought back"));
        QVERIFY(!platform::fs::isSymlink(folder));
        // After coming back, the folder matches its state before the move, links included.
        QCOMPARE(snapshot(folder), before);
        QVERIFY(!QFile::exists(copy));
    }
};

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because the Q_OBJECT class is defined in this file.
QTEST_MAIN(TestMovesView)
#include "tst_movesview.moc"
