#include "../moves/MovesTestSupport.h"
#include "ActivityTestSupport.h"
#include "DevCleanFakes.h"
#include "OverviewFakes.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "core/CleanupHistoryStore.h"
#include "finders/DuplicateFinder.h"
#include "finders/UniversalSearchService.h"
#include "moves/OffloadScanner.h"
#include "platform/InlineText.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QtTest>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Names read from disk or from another program, holding markup, on every screen that
// shows them: each is drawn as written (plain text), read as written by screen readers,
// and an image it names is never fetched. The QML engine loads nothing from the network.
// Names holding characters that break a line or turn text around stay on one line.
class TestMarkupNames : public QObject
{
    Q_OBJECT

    static constexpr qint64 MiB = 1024 * 1024;
    static constexpr qint64 GB = 1'000'000'000;

    // What a screen needs beside its harness, made before it and gone after it.
    struct Rig
    {
        TestEnv env;
        std::unique_ptr<FakeDrives> mounted; // drives in the mount table, for a move
        std::unique_ptr<DevCleanFakes> devClean;
        DriveList drives;
        CannedPrompter prompter;
        std::shared_ptr<ScriptedMover> mover = std::make_shared<ScriptedMover>();
        std::unique_ptr<ScreenHarness> h;
        // Items (by objectName; a name ending in ':' is a prefix) that must show the
        // name, in their own text or in a text inside them.
        QStringList where;
    };

    // Shows one screen with `shown` (the name as the program decodes it; `raw` is the
    // same name as bytes on disk) where it shows names.
    using Scene = std::function<bool(Rig &, const QString &shown, const QByteArray &raw)>;
    struct SceneInfo
    {
        Scene show;
        bool fileName; // the name is a file's name (on disk or in a path): it cannot hold a slash
        // The finder opens what it found again by its decoded path, so a name that is
        // not UTF-8 never reaches the screen.
        bool textOnly = false;
    };

    // ---- helpers ----

    // Makes a file at a path given as bytes (names that are not UTF-8), folders included,
    // holding `content` and then `allocated` bytes more on disk.
    static void makeRaw(const QByteArray &path, const QByteArray &content, qint64 allocated = 0)
    {
        for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
            ::mkdir(path.left(slash).constData(), 0700);
        TestEnv::writeRaw(path, content);
        if (allocated > 0) {
            const int fd = ::open(path.constData(), O_WRONLY);
            QVERIFY(fd >= 0);
            QCOMPARE(::posix_fallocate(fd, content.size(), allocated), 0);
            ::close(fd);
        }
    }
    static bool isUtf8(const QByteArray &bytes) { return QFile::encodeName(QFile::decodeName(bytes)) == bytes; }
    static QByteArray rawIn(const TestEnv &env, const char *folder, const QByteArray &name)
    {
        return QFile::encodeName(env.home()) + '/' + folder + '/' + name;
    }

    static bool opened(QObject *popup)
    {
        return popup && QTest::qWaitFor([popup] { return popup->property("opened").toBool(); });
    }
    static bool anyShown(ScreenHarness &h, const QString &name)
    {
        const auto all = h.findAll(name);
        return std::any_of(all.cbegin(), all.cend(), [](QObject *o) {
            auto *item = qobject_cast<QQuickItem *>(o);
            return item && item->isVisible() && item->window();
        });
    }
    // Rests the pointer on `item` until the tool tip inside it shows.
    static bool hover(ScreenHarness &h, QQuickItem *item)
    {
        if (!item)
            return false;
        QTest::mouseMove(h.window(), QPoint(1, 1)); // from elsewhere, so the pointer enters
        QTest::mouseMove(h.window(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        return QTest::qWaitFor([&h] { return anyShown(h, QStringLiteral("toolTipText")); });
    }

    static bool isNamed(const QObject *o, const QString &where)
    {
        return where.endsWith(QLatin1Char(':')) ? o->objectName().startsWith(where) : o->objectName() == where;
    }
    // Every object in the window (popups included, open or not), each once.
    static void collect(QObject *o, QList<QObject *> &out, QSet<QObject *> &seen)
    {
        if (!o || seen.contains(o))
            return;
        seen.insert(o);
        out << o;
        for (QObject *child : o->children())
            collect(child, out, seen);
        if (auto *item = qobject_cast<QQuickItem *>(o))
            for (QQuickItem *child : item->childItems())
                collect(child, out, seen);
    }
    static QList<QObject *> everything(ScreenHarness &h)
    {
        QList<QObject *> out;
        QSet<QObject *> seen;
        collect(h.window()->contentItem(), out, seen);
        collect(h.root(), out, seen);
        return out;
    }
    // The items that draw text: Text and the labels inside the style's controls.
    static bool drawsText(const QObject *o) { return o->inherits("QQuickText"); }
    static QString textOf(const QObject *o) { return o->property("text").toString(); }
    static bool shownIn(QObject *o, const QString &shown)
    {
        auto *item = qobject_cast<QQuickItem *>(o);
        if (!item || !item->isVisible() || !item->window())
            return false;
        if (drawsText(item) && textOf(item).contains(shown))
            return true;
        const auto children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(), [&](QQuickItem *c) { return shownIn(c, shown); });
    }
    static QString describe(const QObject *o)
    {
        QString path;
        for (; o; o = o->parent())
            path = QString::fromLatin1(o->metaObject()->className()) + QLatin1Char('(') + o->objectName()
                   + QStringLiteral(")/") + path;
        return path;
    }

    // A text that shows any of `parts` shows them all as `shown`, each of its lines that
    // holds a part holding the whole of it, and no character that breaks or turns it
    // (our own texts of several lines keep their line breaks).
    static bool showsWhole(const QString &text, const QStringList &parts, const QString &shown)
    {
        const auto holdsPart = [&parts](const QString &t) {
            return std::any_of(parts.cbegin(), parts.cend(), [&t](const QString &p) { return t.contains(p); });
        };
        if (!holdsPart(text))
            return true;
        const QStringList lines = text.split(QLatin1Char('\n'));
        return platform::inlineLines(text) == text
               && std::all_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return !holdsPart(l) || l.contains(shown); });
    }

    static void accessibleNames(QAccessibleInterface *iface, QStringList &out, int depth = 0)
    {
        if (!iface || depth > 80)
            return;
        if (!iface->state().invisible)
            out << iface->text(QAccessible::Name);
        for (int i = 0; i < iface->childCount(); ++i)
            accessibleNames(iface->child(i), out, depth + 1);
    }
    // Shows `scene` with the name (`raw` as bytes), and checks that each of its places
    // shows it as `shown` and a screen reader hears it. Gives every object of the window,
    // and the window's accessible names in `names`.
    static QList<QObject *> showScene(Rig &rig, const QString &scene, const QString &name, const QByteArray &raw,
                                      const QString &shown, QStringList &names)
    {
        if (!scenes().value(scene).show(rig, name, raw)) {
            QTest::qFail("the screen did not come to show the name", __FILE__, __LINE__);
            return {};
        }
        rig.h->settle();
        const QList<QObject *> all = everything(*rig.h);
        for (const QString &where : std::as_const(rig.where)) {
            const bool found = std::any_of(all.cbegin(), all.cend(),
                                           [&](QObject *o) { return isNamed(o, where) && shownIn(o, shown); });
            if (!found) {
                QTest::qFail(qPrintable(where + QStringLiteral(" does not show it")), __FILE__, __LINE__);
                return all;
            }
        }
        accessibleNames(QAccessible::queryAccessibleInterface(rig.h->window()), names);
        if (std::none_of(names.cbegin(), names.cend(), [&](const QString &n) { return n.contains(shown); }))
            QTest::qFail("no screen reader hears it", __FILE__, __LINE__);
        return all;
    }

    // ---- the screens ----

    static bool bigFiles(Rig &r, const QString &shown, bool openSheet)
    {
        r.h = std::make_unique<ScreenHarness>();
        DiskItem item;
        item.url = r.env.inHome(QStringLiteral("Movies/")) + shown;
        item.bytes = 4 * GB;
        item.modifiedAt = QDateTime::currentDateTime();
        r.h->scanner().setBigFilesForTesting({item});
        if (!r.h->show(QStringLiteral("Halvery.Tools"), QStringLiteral("BigFilesView")))
            return false;
        if (openSheet) {
            r.h->click(r.h->item(QStringLiteral("trashButton")));
            r.where = {QStringLiteral("confirmMessage")};
            return opened(r.h->find(QStringLiteral("confirmTrash")));
        }
        r.where = {QStringLiteral("filePath"), QStringLiteral("toolTipText")};
        return hover(*r.h, r.h->item(QStringLiteral("filePath")));
    }

    static DuplicateFinder *duplicateFinder(ScreenHarness &h)
    {
        return qobject_cast<DuplicateFinder *>(h.root()->property("finder").value<QObject *>());
    }
    static bool duplicates(Rig &r, const QByteArray &raw, bool keep)
    {
        const QByteArray content(2 * MiB, 'd');
        makeRaw(rawIn(r.env, "Documents", raw), content);
        makeRaw(rawIn(r.env, "Downloads", raw), content);
        r.h = std::make_unique<ScreenHarness>();
        if (!r.h->show(QStringLiteral("Halvery.Tools"), QStringLiteral("DuplicatesView"), {980, 900}))
            return false;
        DuplicateFinder *finder = duplicateFinder(*r.h);
        r.h->click(QStringLiteral("scanButton"));
        if (!QTest::qWaitFor([finder] { return !finder->isScanning() && finder->groups().size() == 1; }, 20000))
            return false;
        r.h->settle();
        r.h->click(QStringLiteral("groupSummary"));
        if (!keep) {
            r.where = {QStringLiteral("firstName"), QStringLiteral("filePath")};
            return r.h->isShown(QStringLiteral("filePath"));
        }
        r.h->click(QStringLiteral("keepButton"));
        r.where = {QStringLiteral("keepOutcome")};
        return QTest::qWaitFor([&r] { return r.h->isShown(QStringLiteral("keepOutcome")); }, 20000);
    }

    static bool search(Rig &r, const QByteArray &raw)
    {
        const QString applications = r.env.root() + QStringLiteral("/Applications");
        TestEnv::makeDir(applications);
        makeRaw(rawIn(r.env, "Notes", "findme " + raw), "note");
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.searchRoots = {applications, r.env.home()};
        r.h = std::make_unique<ScreenHarness>(options);
        if (!r.h->show(QStringLiteral("Halvery.Tools"), QStringLiteral("SearchView"), {980, 700}))
            return false;
        auto *service = qobject_cast<UniversalSearchService *>(r.h->root()->property("search").value<QObject *>());
        r.h->click(QStringLiteral("reindexButton"));
        if (!QTest::qWaitFor([service] { return service->lastIndexedAt().isValid() && !service->isIndexing(); }, 20000))
            return false;
        r.h->find(QStringLiteral("minimumSize"))->setProperty("value", 0);
        r.h->find(QStringLiteral("filterField"))->setProperty("text", QStringLiteral("findme"));
        if (!QTest::qWaitFor([&r] { return r.h->isShown(QStringLiteral("resultPath")); }, 10000))
            return false;
        r.where = {QStringLiteral("resultName"), QStringLiteral("resultPath"), QStringLiteral("toolTipText")};
        return hover(*r.h, r.h->item(QStringLiteral("resultPath")));
    }

    static bool apps(Rig &r, const QString &shown, const QByteArray &raw)
    {
        const QString folder = r.env.root() + QStringLiteral("/Applications");
        const QByteArray bundle = QFile::encodeName(folder) + '/' + raw + ".app";
        makeRaw(bundle + "/Contents/MacOS/tool", QByteArray(300'000, 'a'));
        const QByteArray name = shown.toHtmlEscaped().toUtf8();
        makeRaw(bundle + "/Contents/Info.plist",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                "<key>CFBundleIdentifier</key><string>" + name + "</string>"
                "<key>CFBundleName</key><string>" + name + "</string></dict></plist>\n");
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.applicationFolders = {folder};
        r.h = std::make_unique<ScreenHarness>(options);
        if (!r.h->show(QStringLiteral("Halvery.Tools"), QStringLiteral("AppsView"), {980, 900}))
            return false;
        auto *scanner = r.h->root()->property("scanner").value<QObject *>();
        if (!scanner || !QTest::qWaitFor([&r] { return r.h->isShown(QStringLiteral("appSummary")); }, 20000)
            || !QTest::qWaitFor([scanner] { return !scanner->property("isScanning").toBool(); }, 20000))
            return false;
        r.h->click(QStringLiteral("appSummary"));
        r.where = {QStringLiteral("appName"), QStringLiteral("appBundleId"), QStringLiteral("locationPath")};
        return r.h->isShown(QStringLiteral("locationPath"));
    }

    static DevDeepClean &devClean(ScreenHarness &h) { return *h.services().devCleanService(); }
    static bool scanDevClean(Rig &r)
    {
        if (!r.h->show(QStringLiteral("Halvery.Tools"), QStringLiteral("DevCleanView"), {980, 1000}))
            return false;
        r.h->click(QStringLiteral("scanButton"));
        const bool done = QTest::qWaitFor([&r] { return !devClean(*r.h).isScanning() && devClean(*r.h).hasScanned(); },
                                          20000);
        r.h->settle();
        return done;
    }
    // A real walk finds the project's node_modules; deleting it at once asks first.
    static bool nodeModules(Rig &r, const QByteArray &raw)
    {
        // Large enough to be listed.
        makeRaw(rawIn(r.env, "Projects", raw) + "/node_modules/left-pad/index.js", "module.exports = 1;\n", 60 * MiB);
        r.devClean = std::make_unique<DevCleanFakes>(r.env);
        r.devClean->fixedFindings = false;
        r.h = std::make_unique<ScreenHarness>(r.devClean->options());
        r.h->settings().setDeleteImmediately(true);
        if (!scanDevClean(r))
            return false;
        r.h->click(QStringLiteral("deleteNodeModules"));
        r.where = {QStringLiteral("projectName"), QStringLiteral("folderPath"), QStringLiteral("confirmTitle"),
                   QStringLiteral("confirmMessage")};
        return opened(r.h->find(QStringLiteral("devCleanConfirm")));
    }
    // The simulator tool names the runtimes; a failed delete says what the tool said.
    static bool runtimes(Rig &r, const QString &shown)
    {
        r.devClean = std::make_unique<DevCleanFakes>(r.env);
        QJsonObject runtime{{QStringLiteral("identifier"), QStringLiteral("A1")},
                            {QStringLiteral("runtimeIdentifier"), QStringLiteral("com.apple.CoreSimulator.SimRuntime.") + shown},
                            {QStringLiteral("sizeBytes"), 7e9},
                            {QStringLiteral("lastUsedAt"), QStringLiteral("2024-03-01T10:00:00Z")},
                            {QStringLiteral("deletable"), true}};
        r.devClean->setXcrunFile(QStringLiteral("runtimes.json"),
                                 QJsonDocument(QJsonObject{{QStringLiteral("A1"), runtime}}).toJson());
        r.devClean->setXcrunFile(QStringLiteral("refuse-A1"), shown.toUtf8() + " is in use\n");
        r.h = std::make_unique<ScreenHarness>(r.devClean->options());
        if (!scanDevClean(r))
            return false;
        r.h->click(QStringLiteral("deleteRuntime"));
        if (!opened(r.h->find(QStringLiteral("devCleanConfirm"))))
            return false;
        r.h->click(QStringLiteral("confirmAccept"));
        r.where = {QStringLiteral("runtimeName"), QStringLiteral("rowOutcome")};
        return QTest::qWaitFor([&r] { return r.h->isShown(QStringLiteral("rowOutcome")); }, 20000);
    }

    static bool history(Rig &r, const QString &shown)
    {
        const QString summary = QStringLiteral("Cleaned ") + shown;
        CleanupHistoryStore::shared().record(CleanupHistoryEntry::make(
            CleanupHistoryEntry::Kind::profileCleanup, summary, 1000,
            {CleanupHistoryEntry::Item::make(r.env.inHome(QStringLiteral("Library/Caches/")) + shown, std::nullopt,
                                             std::nullopt, 1000)}));
        r.h = std::make_unique<ScreenHarness>();
        if (!r.h->show(QStringLiteral("Halvery.Activity"), QStringLiteral("HistoryView"), {900, 1000},
                       {{QStringLiteral("services"), QVariant::fromValue<QObject *>(&r.h->services())}}))
            return false;
        r.h->click(QStringLiteral("historySummary"));
        r.where = {QStringLiteral("historySummaryText"), QStringLiteral("historyItemPath")};
        return r.h->isShown(QStringLiteral("historyItemPath"));
    }

    // A folder moved earlier (as the history tells) and a folder worth offloading.
    static bool moves(Rig &r, const QString &shown)
    {
        const QString original = r.env.inHome(QStringLiteral("Movies/")) + shown;
        const QString external = r.env.root() + QStringLiteral("/Volumes/Drive/Halvery Storage/") + shown;
        CleanupHistoryStore::shared().record(CleanupHistoryEntry::make(
            CleanupHistoryEntry::Kind::moveToExternal, QStringLiteral("Moved to Halvery Storage"), 100,
            {CleanupHistoryEntry::Item::make(original, std::nullopt, external, 100)}));
        r.h = std::make_unique<ScreenHarness>();
        if (!r.h->show(QStringLiteral("Halvery.Activity"), QStringLiteral("MovesView"), {900, 1600},
                       {{QStringLiteral("services"), QVariant::fromValue<QObject *>(&r.h->services())}}))
            return false;
        auto *offload = qobject_cast<OffloadScanner *>(r.h->root()->property("offload").value<QObject *>());
        r.h->click(QStringLiteral("offloadScan"));
        if (!QTest::qWaitFor([offload] { return offload->hasScanned(); }, 20000))
            return false;
        OffloadCandidate candidate;
        candidate.url = QUrl::fromLocalFile(r.env.inHome(QStringLiteral("Documents/")) + shown);
        candidate.bytes = 3 * GB;
        candidate.category = QStringLiteral("Documents");
        candidate.displayName = shown;
        offload->setCandidates({candidate});
        r.where = {QStringLiteral("movedName"), QStringLiteral("originalLine"), QStringLiteral("externalLine"),
                   QStringLiteral("offloadRow:")};
        return QTest::qWaitFor([&r] { return r.h->isShown(QStringLiteral("movedName")); }, 10000);
    }

    // A drive named by its owner, as the mount table gives it.
    static void driveNamed(Rig &r, const QString &shown)
    {
        const QString mount = r.env.root() + QStringLiteral("/Volumes/Drive");
        TestEnv::makeDir(mount);
        r.drives.drives = {ExternalDrive::make(mount, shown, 2000 * GB, 1000 * GB, QStringLiteral("ext4"))};
    }
    // The move sheet for `item`, open, with the drives of `r`.
    static bool openMoveSheet(Rig &r, const QString &item)
    {
        r.h = std::make_unique<ScreenHarness>(scriptedMoves(r.drives, r.prompter, r.mover));
        QCoro::waitFor(r.h->services().drives->refresh());
        if (!r.h->showQml("import QtQuick\nimport Halvery\nimport Halvery.Activity\n"
                          "Item { id: root; property string item\n"
                          "  MoveToExternalSheet { objectName: \"sheet\"; itemPath: root.item; itemBytes: 3000000000; services: App }\n}\n",
                          {800, 900}))
            return false;
        r.h->root()->setProperty("item", item);
        QObject *sheet = r.h->find(QStringLiteral("sheet"));
        QMetaObject::invokeMethod(sheet, "open");
        return opened(sheet);
    }
    static bool moveSheet(Rig &r, const QString &shown)
    {
        driveNamed(r, shown);
        r.where = {QStringLiteral("moveItemName"), QStringLiteral("moveItemLine"), QStringLiteral("driveCard:")};
        return openMoveSheet(r, r.env.inHome(QStringLiteral("Movies/")) + shown);
    }
    // A move to a drive mounted under its name: the result says where the item was and
    // where it is now, the drive's name inside that path.
    static bool moveResult(Rig &r, const QString &shown)
    {
        r.mounted = std::make_unique<FakeDrives>(r.env);
        const QString mount = r.mounted->add(shown);
        r.drives.drives = {ExternalDrive::make(mount, shown, 2000 * GB, 1000 * GB, QStringLiteral("ext4"))};
        r.prompter.answer = mount;
        const QString item = r.env.inHome(QStringLiteral("Movies/")) + shown;
        r.mover->before = {MoveProgress::done(item, mount + QStringLiteral("/Halvery Storage/") + shown, 3 * GB, true)};
        if (!openMoveSheet(r, item))
            return false;
        r.h->click(QStringLiteral("driveCard:") + shown);
        r.h->click(QStringLiteral("moveStart"));
        r.where = {QStringLiteral("moveFrom"), QStringLiteral("moveTo")};
        return QTest::qWaitFor([&r] { return r.h->isShown(QStringLiteral("moveResult")); });
    }
    static bool settingsDrives(Rig &r, const QString &shown)
    {
        driveNamed(r, shown);
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.driveEnumerator = r.drives.enumerator();
        options.prompter = &r.prompter;
        r.h = std::make_unique<ScreenHarness>(options);
        QCoro::waitFor(r.h->services().drives->refresh());
        if (!r.h->show(QStringLiteral("Halvery"), QStringLiteral("SettingsView"), {900, 2400}))
            return false;
        QObject *box = r.h->find(QStringLiteral("defaultDrivePickerBox"));
        QObject *popup = box ? box->property("popup").value<QObject *>() : nullptr;
        if (!popup)
            return false;
        QMetaObject::invokeMethod(popup, "open");
        r.where = {QStringLiteral("destinationRow:"), QStringLiteral("defaultDrivePickerEntry")};
        return opened(popup);
    }

    // Recommendations that name a folder: their cards, the outcome of one that
    // failed, the toast of one that worked, and the "Why?" sheet.
    static bool smartScan(Rig &r, const QString &shown)
    {
        r.h = std::make_unique<ScreenHarness>();
        SmartScanService &s = *r.h->services().smartScan;
        s.setToastDurationForTesting(std::chrono::minutes(5));
        const Recommendation worked = overviewtest::fake(
            QStringLiteral("Move ") + shown, 3 * overviewtest::GiB,
            ApplyResult::success(0, 0, QStringLiteral("Moved ") + shown));
        const Recommendation failed = overviewtest::fake(
            QStringLiteral("Clear ") + shown, 2 * overviewtest::GiB,
            ApplyResult::failure(QStringLiteral("Couldn't clear ") + shown));
        overviewtest::scanWillFind(s, {worked, failed});
        if (!overviewtest::showOverview(*r.h) || !overviewtest::scan(*r.h))
            return false;
        s.applyById(overviewtest::keyOf(worked));
        s.applyById(overviewtest::keyOf(failed));
        QQuickItem *card = r.h->item(QStringLiteral("recommendationCard:") + overviewtest::keyOf(failed));
        if (!card || !QTest::qWaitFor([&r, card] {
                return r.h->isShown(QStringLiteral("toast"))
                       && ScreenHarness::itemInside(card, QStringLiteral("statusText"))->isVisible();
            }))
            return false;
        r.h->click(QStringLiteral("whyButton:") + overviewtest::keyOf(failed));
        r.where = {QStringLiteral("recommendationTitle"), QStringLiteral("statusText"), QStringLiteral("toastTitle"),
                   QStringLiteral("whyTitle"), QStringLiteral("whyExplanation")};
        return opened(r.h->find(QStringLiteral("whySheet:") + overviewtest::keyOf(failed)));
    }

    static const QMap<QString, SceneInfo> &scenes()
    {
        static const QMap<QString, SceneInfo> all{
            {QStringLiteral("Big Files"), {[](Rig &r, const QString &s, const QByteArray &) { return bigFiles(r, s, false); }, true}},
            {QStringLiteral("Big Files, Trash sheet"), {[](Rig &r, const QString &s, const QByteArray &) { return bigFiles(r, s, true); }, false}},
            {QStringLiteral("Duplicates"), {[](Rig &r, const QString &, const QByteArray &b) { return duplicates(r, b, false); }, true, true}},
            {QStringLiteral("Duplicates, kept"), {[](Rig &r, const QString &, const QByteArray &b) { return duplicates(r, b, true); }, true, true}},
            {QStringLiteral("Search"), {[](Rig &r, const QString &, const QByteArray &b) { return search(r, b); }, true}},
            {QStringLiteral("Apps"), {[](Rig &r, const QString &s, const QByteArray &b) { return apps(r, s, b); }, true, true}},
            {QStringLiteral("Dev Clean"), {[](Rig &r, const QString &, const QByteArray &b) { return nodeModules(r, b); }, true, true}},
            {QStringLiteral("Dev Clean, runtimes"), {[](Rig &r, const QString &s, const QByteArray &) { return runtimes(r, s); }, false}},
            {QStringLiteral("History"), {[](Rig &r, const QString &s, const QByteArray &) { return history(r, s); }, false}},
            {QStringLiteral("Moves"), {[](Rig &r, const QString &s, const QByteArray &) { return moves(r, s); }, true}},
            {QStringLiteral("Move sheet"), {[](Rig &r, const QString &s, const QByteArray &) { return moveSheet(r, s); }, true}},
            {QStringLiteral("Move sheet, moved"), {[](Rig &r, const QString &s, const QByteArray &) { return moveResult(r, s); }, true}},
            {QStringLiteral("Settings, drives"), {[](Rig &r, const QString &s, const QByteArray &) { return settingsDrives(r, s); }, false}},
            {QStringLiteral("Smart Scan"), {[](Rig &r, const QString &s, const QByteArray &) { return smartScan(r, s); }, false}},
        };
        return all;
    }

    QTcpServer m_server; // what an image in a name would be fetched from
    QByteArray imageTag() const
    {
        return "<img src=\"http://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + "/x\">";
    }
    // True when something connected to the server; `patient` gives a fetch that may
    // still be on its way a moment to arrive.
    bool reachedOut(bool patient)
    {
        return m_server.hasPendingConnections() || m_server.waitForNewConnection(patient ? 300 : 0);
    }

private slots:
    void initTestCase() { QVERIFY(m_server.listen(QHostAddress::LocalHost)); }
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup()
    {
        CleanupHistoryStore::resetSharedForTesting();
        while (m_server.hasPendingConnections())
            delete m_server.nextPendingConnection();
    }

    // Every screen × every name: the name appears verbatim in each place the screen
    // shows it and in the accessibility tree, every text that holds it is plain text,
    // and nothing is fetched.
    void namesAreDrawnAsWritten_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QByteArray>("raw");
        const QList<std::pair<const char *, QByteArray>> names{
            {"big green words", "<font color=\"#00aa00\" size=\"6\">Safe to keep"},
            {"bold", "<b>bold"},
            {"remote image", imageTag()},
            // The same image with its slashes as character references: a file name.
            {"remote image in a file name", imageTag().replace("/", "&#47;")},
            {"entities", "Tom &amp; Jerry &lt;3 &#169;"},
            {"not UTF-8", "caf\xe9 <i>menu \xff\xfe"},
        };
        for (auto it = scenes().cbegin(); it != scenes().cend(); ++it)
            for (const auto &[label, raw] : names)
                if (!(it.value().fileName && raw.contains('/')) && !(it.value().textOnly && !isUtf8(raw)))
                    QTest::addRow("%s: %s", qPrintable(it.key()), label) << it.key() << raw;
    }
    void namesAreDrawnAsWritten()
    {
        QFETCH(QString, scene);
        QFETCH(QByteArray, raw);
        const QString shown = QFile::decodeName(raw);
        Rig rig;
        QStringList names;
        const QList<QObject *> all = showScene(rig, scene, shown, raw, shown, names);
        if (QTest::currentTestFailed())
            return;
        // A text in no window (a style's part that a block replaced) is never drawn.
        for (QObject *o : all) {
            auto *item = qobject_cast<QQuickItem *>(o);
            if (item && item->window() && drawsText(o) && textOf(o).contains(shown))
                QVERIFY2(o->property("textFormat").toInt() == Qt::PlainText, qPrintable(describe(o)));
        }
        QVERIFY2(!reachedOut(raw.contains("<img")), "an image named in the text was fetched");
    }

    // Every screen line that shows a name holding characters that break a line or turn
    // the text around (a line break, a right-to-left override, a left-to-right isolate,
    // a zero-width space): each text and each accessible name that shows any part of it
    // shows all of it on one line, those characters drawn as U+FFFD, and no such
    // character is left anywhere in it.
    void namesStayOnOneLine_data()
    {
        QTest::addColumn<QString>("scene");
        for (auto it = scenes().cbegin(); it != scenes().cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key();
    }
    void namesStayOnOneLine()
    {
        QFETCH(QString, scene);
        // Parts that no words of ours hold, and what stands between them.
        const QStringList parts{QStringLiteral("Qzr"), QStringLiteral("Wxm <b>b"), QStringLiteral("Gpjexe"),
                                QStringLiteral("Vyk"), QStringLiteral("Kwj")};
        const QList<QChar> between{QLatin1Char('\n'), QChar(0x202E), QChar(0x2066), QChar(0x200B)};
        QString name = parts.first();
        for (qsizetype i = 0; i < between.size(); ++i)
            name += between.at(i) + parts.at(i + 1);
        const QString shown = parts.join(QChar(QChar::ReplacementCharacter));
        Rig rig;
        QStringList names;
        const QList<QObject *> all = showScene(rig, scene, name, QFile::encodeName(name), shown, names);
        if (QTest::currentTestFailed())
            return;
        for (QObject *o : all) {
            auto *item = qobject_cast<QQuickItem *>(o);
            if (item && item->isVisible() && item->window() && drawsText(o))
                QVERIFY2(showsWhole(textOf(o), parts, shown), qPrintable(describe(o) + QStringLiteral(": ") + textOf(o)));
        }
        for (const QString &n : std::as_const(names))
            QVERIFY2(showsWhole(n, parts, shown), qPrintable(n));
    }

    // Whatever a screen asks to load from the network fails at once, and no
    // connection is made.
    void drawingNeverReachesTheNetwork_data()
    {
        QTest::addColumn<QByteArray>("qml"); // sets `refused` once the load has failed; URL stands for the address
        QTest::newRow("image") << QByteArray("Image { source: URL; onStatusChanged: refused = status === Image.Error }");
        QTest::newRow("border image")
            << QByteArray("BorderImage { source: URL; onStatusChanged: refused = status === BorderImage.Error }");
        QTest::newRow("animated image")
            << QByteArray("AnimatedImage { source: URL; onStatusChanged: refused = status === AnimatedImage.Error }");
        QTest::newRow("component") << QByteArray("Loader { source: URL; onStatusChanged: refused = status === Loader.Error }");
        QTest::newRow("request") << QByteArray(
            "Item { Component.onCompleted: { const r = new XMLHttpRequest(); r.open(\"GET\", URL);"
            " r.onreadystatechange = () => { if (r.readyState === XMLHttpRequest.DONE) refused = r.status === 0 }; r.send() } }");
    }
    void drawingNeverReachesTheNetwork()
    {
        QFETCH(QByteArray, qml);
        TestEnv env;
        ScreenHarness h;
        const QByteArray url = "\"http://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + "/x\"";
        QVERIFY(h.showQml("import QtQuick\nItem { id: root; property bool refused: false\n"
                          + qml.replace("URL", url).replace("refused =", "root.refused =") + "\n}\n"));
        QTRY_VERIFY(h.root()->property("refused").toBool());
        QVERIFY2(!reachedOut(false), "the address was fetched");
    }
};

QTEST_MAIN(TestMarkupNames)
#include "tst_markupnames.moc"
