/*
 * Drives the Profiles screen through ScreenHarness over a home that layOut prepares. The tests
 * cover the persona grid, each folder row's measured state, the Clean button's label and
 * enablement, the outcomes of cleans that succeed, fail or partly fail, the confirmation before
 * deleting outright, keyboard navigation, accessible names and states, and whether the screen's
 * CleanupService stays alive until its work ends. The static helpers reach into the screen:
 * serviceOf takes the CleanupService from the root's cleanup property, while measureThrough and
 * the item-remover hooks hold the service's work at a gate or make items refuse removal, so tests
 * can catch work midway.
 */
#include "ScreenHarness.h"
#include "ScreenReaderView.h"
#include "TestEnv.h"
#include "WorkGate.h"
#include "AutomationFakes.h"

#include "core/CleanupHistoryStore.h"
#include "core/CleanupService.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QPointer>
#include <QtTest>
#include <atomic>

// The Profiles screen over a home folder laid out for the "Web Developer" persona:
// npm's cache holds two files, Yarn's one, pnpm's store is an empty folder and
// Homebrew's cache is missing.
class TestProfilesView : public QObject
{
    Q_OBJECT

    static void layOut(const TestEnv &env)
    {
        // Three 4096-byte files give the figures used throughout: two in npm, shown as 8 KB; one
        // in Yarn, shown as 4 KB; 12 KB in all. The empty pnpm store measures Zero KB, and
        // Homebrew's cache is not created.
        TestEnv::makeFile(env.inHome(QStringLiteral(".npm/a.tgz")), 4096);
        TestEnv::makeFile(env.inHome(QStringLiteral(".npm/b.tgz")), 4096);
        TestEnv::makeFile(env.inHome(QStringLiteral("Library/Caches/Yarn/c.tgz")), 4096);
        TestEnv::makeDir(env.inHome(QStringLiteral("Library/pnpm/store")));
    }
    static QQuickItem *showScreen(ScreenHarness &h)
    {
        // All tests use a 900 × 900 window, so layout and tab order stay the same from one test to
        // the next.
        return h.show(QStringLiteral("Halvery.Overview"), QStringLiteral("ProfilesView"), {900, 900});
    }
    static CleanupService *serviceOf(ScreenHarness &h)
    {
        // Reads the service from the root's "cleanup" property; if the property is absent, value()
        // gives a null pointer.
        return h.root()->property("cleanup").value<CleanupService *>();
    }
    // Depth-first search over visual children, returning the first item with this objectName in
    // pre-order. The start item itself is never matched, and a null start gives null.
    static QObject *below(QQuickItem *item, const QString &name)
    {
        if (!item)
            return nullptr;
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QObject *found = below(child, name))
                return found;
        }
        return nullptr;
    }
    static QString accessibleName(QObject *o)
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(o);
        // An object with no accessible interface reads as an empty name, which the tab-stop test
        // treats as unnamed.
        return iface ? iface->text(QAccessible::Name) : QString();
    }
    // The service's measurements (and so its cleans) wait at `gate`.
    static void measureThrough(ScreenHarness &h, WorkGate &gate)
    {
        serviceOf(h)->setMeasurerForTesting([&gate](const CleanupTarget &t) {
            // Every measurement first passes the gate, then runs the real measure, so sizes stay
            // those of the files on disk.
            gate.pass();
            return CleanupService::measure(t);
        });
    }
    static qreal opacityOf(ScreenHarness &h, const QString &targetId)
    {
        return h.item(QStringLiteral("targetRow:") + targetId)->opacity();
    }
    // Both this helper and opacityOf dereference the item, so the named item has to exist.
    static bool enabled(ScreenHarness &h, const QString &name) { return h.item(name)->isEnabled(); }

private slots:
    void initTestCase() { WorkGate::makeRoom(8); }
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    void personaCardsInCatalogueOrder_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaners");
        // Each row names a persona card by its profile key and gives the accessible name and
        // cleaners caption the card must carry.
        QTest::newRow("iOS") << "iosDeveloper" << "iOS Developer" << "6 cleaners";
        QTest::newRow("Android") << "androidDeveloper" << "Android Developer" << "4 cleaners";
        QTest::newRow("Adobe") << "adobeCreative" << "Adobe Creative" << "5 cleaners";
        QTest::newRow("video") << "videoEditor" << "Video Editor" << "3 cleaners";
        QTest::newRow("web") << "webDeveloper" << "Web Developer" << "4 cleaners";
        QTest::newRow("everyday") << "generalUser" << "Everyday Computer" << "5 cleaners";
    }
    void personaCardsInCatalogueOrder()
    {
        QFETCH(QString, profile);
        QFETCH(QString, name);
        QFETCH(QString, cleaners);
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showScreen(h));
        QQuickItem *card = h.item(QStringLiteral("personaCard:") + profile);
        QVERIFY(card);
        QCOMPARE(accessibleName(card), name);
        QCOMPARE(below(card, QStringLiteral("personaCleaners"))->property("text").toString(), cleaners);
        QVERIFY(h.isShown(QStringLiteral("personaGrid")));
        // A card is only checked here, never opened, so the grid shows and a persona's page does
        // not.
        QVERIFY(!h.isShown(QStringLiteral("personaPage")));
    }

    // How a row looks for each state its folder can be in.
    void rowStates_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("measured");
        QTest::addColumn<QString>("size");  // "" when not shown
        QTest::addColumn<QString>("items"); // "" when not shown
        QTest::addColumn<bool>("absent");   // "Not present" shown
        QTest::addColumn<qreal>("opacity");
        QTest::addColumn<bool>("checkable");
        // An unmeasured row looks like a missing one: no size, "Not present", 0.55 opacity, no
        // tick box. An empty folder shows Zero KB at full opacity with no item count, yet cannot
        // be ticked. Item counts use the singular for one.
        QTest::newRow("not measured yet") << "web.npm" << false << "" << "" << true << 0.55 << false;
        QTest::newRow("two items") << "web.npm" << true << "8 KB" << "2 items" << false << 1.0 << true;
        QTest::newRow("one item") << "web.yarn" << true << "4 KB" << "1 item" << false << 1.0 << true;
        QTest::newRow("empty folder") << "web.pnpm" << true << "Zero KB" << "" << false << 1.0 << false;
        QTest::newRow("missing folder") << "web.brew" << true << "" << "" << true << 0.55 << false;
    }
    void rowStates()
    {
        QFETCH(QString, target);
        QFETCH(bool, measured);
        QFETCH(QString, size);
        QFETCH(QString, items);
        QFETCH(bool, absent);
        QFETCH(qreal, opacity);
        QFETCH(bool, checkable);
        TestEnv env;
        layOut(env);
        ScreenHarness h;
        QVERIFY(showScreen(h));
        // The gate starts open for measured rows, so measurement finishes; for the unmeasured row
        // it holds measurement, and the row is checked while the indicator shows.
        WorkGate gate(measured);
        measureThrough(h, gate);
        h.click(QStringLiteral("personaCard:webDeveloper"));
        QVERIFY(h.isShown(QStringLiteral("personaPage")));
        if (measured)
            QTRY_VERIFY(!serviceOf(h)->isMeasuring());
        else
            QVERIFY(h.isShown(QStringLiteral("measuringIndicator")));
        h.settle();

        QCOMPARE(h.isShown(QStringLiteral("targetSize:") + target), !size.isEmpty());
        if (!size.isEmpty())
            QCOMPARE(h.text(QStringLiteral("targetSize:") + target), size);
        QCOMPARE(h.isShown(QStringLiteral("targetItems:") + target), !items.isEmpty());
        if (!items.isEmpty())
            QCOMPARE(h.text(QStringLiteral("targetItems:") + target), items);
        QCOMPARE(h.isShown(QStringLiteral("targetAbsent:") + target), absent);
        QCOMPARE(opacityOf(h, target), opacity);
        QCOMPARE(enabled(h, QStringLiteral("targetCheckbox:") + target), checkable);
        // A screen reader meets a check box that can be ticked, disabled where the
        // row cannot be; once measured every row of the persona is ticked, whatever its state.
        QAccessibleInterface *box = QAccessible::queryAccessibleInterface(h.find(QStringLiteral("targetCheckbox:") + target));
        QVERIFY(box);
        QCOMPARE(box->role(), QAccessible::CheckBox);
        QVERIFY(box->state().checkable);
        // The box reads checked exactly when the persona has been measured, even for the empty and
        // missing rows; disabled and focusable follow whether the row can be ticked.
        QCOMPARE(bool(box->state().checked), measured);
        QCOMPARE(bool(box->state().disabled), !checkable);
        QCOMPARE(bool(box->state().focusable), checkable);
        // Opening the gate and waiting keeps the held measurement from running after the test's
        // folders are gone.
        gate.open();
        QTRY_VERIFY(!serviceOf(h)->isMeasuring());
    }

    // The Clean button's label and whether it can be pressed, by what is ticked.
    void cleanEnablement_data()
    {
        QTest::addColumn<QStringList>("untick");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        // Unticking npm takes 8 KB off 12 KB, leaving 4 KB. With only the empty and missing rows
        // ticked the label reads Zero KB and the button is disabled. Clicking Yarn twice unticks
        // and reticks it, which restores 12 KB.
        QTest::newRow("all ticked") << QStringList() << "Clean 12 KB" << true;
        QTest::newRow("npm unticked") << QStringList{"web.npm"} << "Clean 4 KB" << true;
        // The empty and the missing folder stay ticked but add nothing.
        QTest::newRow("only empty and missing ticked") << QStringList{"web.npm", "web.yarn"} << "Clean Zero KB" << false;
        QTest::newRow("ticked again") << QStringList{"web.yarn", "web.yarn"} << "Clean 12 KB" << true;
    }
    void cleanEnablement()
    {
        QFETCH(QStringList, untick);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        TestEnv env;
        layOut(env);
        ScreenHarness h;
        QVERIFY(showScreen(h));
        h.click(QStringLiteral("personaCard:webDeveloper"));
        // QTRY waits for measurement to finish, because the label only reaches its full total once
        // every row is measured.
        QTRY_COMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean 12 KB"));
        for (const QString &id : untick)
            h.click(QStringLiteral("targetCheckbox:") + id);
        QCOMPARE(h.text(QStringLiteral("cleanButton")), label);
        QCOMPARE(h.item(QStringLiteral("cleanButton"))->isEnabled(), enabled);
        // Screen readers hear the same, and the unticked boxes read as unchecked.
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(h.find(QStringLiteral("cleanButton")));
        QVERIFY(button);
        QCOMPARE(bool(button->state().disabled), !enabled);
        QAccessibleInterface *npm = QAccessible::queryAccessibleInterface(h.find(QStringLiteral("targetCheckbox:web.npm")));
        QVERIFY(npm);
        QCOMPARE(bool(npm->state().checked), !untick.contains(QStringLiteral("web.npm")));
        // The total counts every measured folder, ticked or not.
        QCOMPARE(h.text(QStringLiteral("reclaimableTotal")), QStringLiteral("12 KB"));
    }

    // Clean empties the ticked folders into the Trash, shows its work and what it
    // freed, and the rows follow the new sizes (a screen reader hears that the
    // emptied rows' boxes and "Clean Zero KB" are disabled); what it freed stays
    // across Back, and the total adds up every persona opened here.
    void cleanRunsAndItsOutcomeStays()
    {
        TestEnv env;
        layOut(env);
        // A fourth 4096-byte file, outside the web persona, gives the Everyday Computer page
        // something left to clean after the web cleanup.
        TestEnv::makeFile(env.inHome(QStringLiteral("Library/Caches/Firefox/d.bin")), 4096);
        ScreenHarness h;
        QVERIFY(showScreen(h));
        auto *rows = qobject_cast<QAbstractItemModel *>(h.find(QStringLiteral("profileRows")));
        QVERIFY(rows);
        // The model tester checks the rows model's consistency on every change it signals for the
        // rest of the test, the clean included.
        QAbstractItemModelTester check(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        h.click(QStringLiteral("personaCard:webDeveloper"));
        QTRY_COMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean 12 KB"));
        QCOMPARE(rows->rowCount(), 4);
        QVERIFY(!h.isShown(QStringLiteral("reclaimedLine")));
        ScreenReaderView reader;
        const QStringList metEnabled{QStringLiteral("cleanButton"), QStringLiteral("targetCheckbox:web.npm"),
                                     QStringLiteral("targetCheckbox:web.yarn")};
        for (const QString &name : metEnabled)
            QVERIFY2(!reader.state(h.find(name)).disabled, qPrintable(name));
        {
            // The checks inside this block run while the clean is held at the gate; after the
            // block, QTRY waits for its outcome.
            WorkGate gate;
            measureThrough(h, gate);
            h.click(QStringLiteral("cleanButton"));
            QCOMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Cleaning…"));
            QVERIFY(!enabled(h, QStringLiteral("cleanButton")));
            QVERIFY(serviceOf(h)->isCleaning());
        }
        QTRY_VERIFY(h.isShown(QStringLiteral("reclaimedLine")));
        QCOMPARE(h.text(QStringLiteral("reclaimedText")), QStringLiteral("Reclaimed 12 KB"));
        QCOMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean Zero KB"));
        QVERIFY(!enabled(h, QStringLiteral("cleanButton")));
        QCOMPARE(h.text(QStringLiteral("targetSize:web.npm")), QStringLiteral("Zero KB"));
        // After the clean, the same controls that read enabled before now read disabled, since
        // their rows are empty.
        for (const QString &name : metEnabled)
            QVERIFY2(reader.state(h.find(name)).disabled, qPrintable(name));
        QVERIFY(QFile::exists(env.trashFiles() + QStringLiteral("/a.tgz")));
        QVERIFY(QDir(env.inHome(QStringLiteral(".npm"))).exists()); // the folder itself stays
        const auto &entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().summary, QStringLiteral("Web Developer profile cleanup"));

        // Back and another persona: the reclaimed line stays from the web clean, and the
        // reclaimable total now counts only what is still left.
        h.click(QStringLiteral("backButton"));
        QVERIFY(h.isShown(QStringLiteral("personaGrid")));
        h.click(QStringLiteral("personaCard:generalUser"));
        QTRY_VERIFY(!serviceOf(h)->isMeasuring());
        QCOMPARE(h.text(QStringLiteral("pageTitle")), QStringLiteral("Everyday Computer"));
        QCOMPARE(h.text(QStringLiteral("summaryTitle")), QStringLiteral("Everyday Computer cleanups"));
        QCOMPARE(h.text(QStringLiteral("reclaimableTotal")), QStringLiteral("4 KB")); // web's are empty now
        QVERIFY(h.isShown(QStringLiteral("reclaimedLine")));
        QCOMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean 4 KB"));
    }

    // A clean whose every item refuses to go says so on the clean bar, as the X-Ray
    // does, instead of showing nothing; a later clean that frees something replaces it.
    void cleanThatRemovesNothingSaysSo()
    {
        TestEnv env;
        layOut(env);
        ScreenHarness h;
        QVERIFY(showScreen(h));
        h.click(QStringLiteral("personaCard:webDeveloper"));
        QTRY_COMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean 12 KB"));
        // The flag is std::atomic so the test can flip it while the remover reads it without a
        // data race, whichever thread runs the clean. A default RemoveOutcome stands for an item
        // that refused to go.
        std::atomic<bool> refuse = true;
        serviceOf(h)->setItemRemoverForTesting([&refuse](platform::fs::FolderRemoval &folder, const QByteArray &name,
                                                        platform::fs::Identity listed, bool deleteImmediately) {
            if (refuse)
                return CleanupService::RemoveOutcome{};
            return CleanupService::removeEntry(folder, name, listed, deleteImmediately);
        });
        h.click(QStringLiteral("cleanButton"));
        QTRY_VERIFY(h.isShown(QStringLiteral("cleanFailure")));
        QCOMPARE(ScreenHarness::itemInside(h.item(QStringLiteral("cleanFailure")), QStringLiteral("outcomeMessage"))
                     ->property("text").toString(),
                 QStringLiteral("Nothing was cleared — 3 items could not be removed."));
        QVERIFY(!h.isShown(QStringLiteral("reclaimedLine")));
        QCOMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean 12 KB"));
        QVERIFY(enabled(h, QStringLiteral("cleanButton")));
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());

        // With refusal off, the same button runs a clean that succeeds, and its reclaimed line
        // replaces the failure bar.
        refuse = false;
        h.click(QStringLiteral("cleanButton"));
        QTRY_VERIFY(h.isShown(QStringLiteral("reclaimedLine")));
        QVERIFY(!h.isShown(QStringLiteral("cleanFailure")));
    }

    // A clean where some items refuse to go says how many beside what it reclaimed,
    // and the rows keep what is left; one where all go says only what it reclaimed.
    void partlyFailedCleanSaysHowManyStayed_data()
    {
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("reclaimed");
        QTest::addColumn<QString>("left"); // "" when no line tells of items left
        QTest::addColumn<QString>("npmSize");
        // Refused names are files in npm's cache. Refusing a.tgz reclaims b.tgz and c.tgz, 8 KB,
        // and leaves npm at 4 KB; refusing both reclaims only Yarn's 4 KB and leaves npm at 8 KB.
        // Yarn always ends at Zero KB.
        QTest::newRow("everything goes") << QStringList() << "Reclaimed 12 KB" << "" << "Zero KB";
        QTest::newRow("one of npm's locked, Yarn's not")
            << QStringList{"a.tgz"} << "Reclaimed 8 KB" << "1 item could not be removed." << "4 KB";
        QTest::newRow("both of npm's locked")
            << QStringList{"a.tgz", "b.tgz"} << "Reclaimed 4 KB" << "2 items could not be removed." << "8 KB";
    }
    void partlyFailedCleanSaysHowManyStayed()
    {
        QFETCH(QStringList, refused);
        QFETCH(QString, reclaimed);
        QFETCH(QString, left);
        QFETCH(QString, npmSize);
        TestEnv env;
        layOut(env);
        ScreenHarness h;
        QVERIFY(showScreen(h));
        h.click(QStringLiteral("personaCard:webDeveloper"));
        QTRY_COMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean 12 KB"));
        RemovalGate gate;
        gate.refused = refused;
        gate.release();
        serviceOf(h)->setItemRemoverForTesting(gate.remover());
        h.click(QStringLiteral("cleanButton"));
        QTRY_VERIFY(h.isShown(QStringLiteral("reclaimedLine")));

        QCOMPARE(h.text(QStringLiteral("reclaimedText")), reclaimed);
        QCOMPARE(h.isShown(QStringLiteral("cleanFailure")), !left.isEmpty());
        QQuickItem *line = h.item(QStringLiteral("cleanFailure"));
        // The failure line's message is read even when the line is hidden, and is then empty; the
        // line is always styled as a warning.
        QCOMPARE(ScreenHarness::itemInside(line, QStringLiteral("outcomeMessage"))->property("text").toString(), left);
        // A warning, and what a screen reader hears.
        QCOMPARE(line->property("success").toBool(), false);
        if (!left.isEmpty())
            QCOMPARE(accessibleName(line), left);
        QCOMPARE(h.text(QStringLiteral("targetSize:web.npm")), npmSize);
        QCOMPARE(h.text(QStringLiteral("targetSize:web.yarn")), QStringLiteral("Zero KB"));
    }

    // Deleting outright cannot be undone: with the setting on, Clean first asks,
    // naming the folders and their size; only a confirmation deletes.
    void deletingOutrightAsksFirst_data()
    {
        QTest::addColumn<bool>("deleteImmediately");
        QTest::addColumn<QStringList>("untick");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("title");   // "" when nothing asks
        QTest::addColumn<QString>("message");
        QTest::newRow("to the Trash") << false << QStringList() << true << "" << "";
        // Only folders that hold something are counted and named, so with everything ticked the
        // title says 2 folders even though the empty and missing rows stay ticked. A single folder
        // is named in quotes, and the message gives the total that will be deleted.
        QTest::newRow("two folders, cancelled")
            << true << QStringList() << false << "Delete the contents of 2 folders now?"
            << "12 KB will be deleted immediately, not moved to the Trash: npm cache, Yarn cache. This cannot be undone.";
        QTest::newRow("one folder, confirmed")
            << true << QStringList{"web.yarn"} << true << "Delete the contents of “npm cache” now?"
            << "8 KB will be deleted immediately, not moved to the Trash: npm cache. This cannot be undone.";
    }
    void deletingOutrightAsksFirst()
    {
        QFETCH(bool, deleteImmediately);
        QFETCH(QStringList, untick);
        QFETCH(bool, accept);
        QFETCH(QString, title);
        QFETCH(QString, message);
        TestEnv env;
        layOut(env);
        ScreenHarness h;
        h.settings().setDeleteImmediately(deleteImmediately);
        QVERIFY(showScreen(h));
        h.click(QStringLiteral("personaCard:webDeveloper"));
        QTRY_COMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean 12 KB"));
        for (const QString &id : untick)
            h.click(QStringLiteral("targetCheckbox:") + id);
        h.click(QStringLiteral("cleanButton"));

        QObject *sheet = h.find(QStringLiteral("confirmDelete"));
        if (!title.isEmpty()) {
            QTRY_VERIFY(sheet->property("opened").toBool());
            QCOMPARE(h.text(QStringLiteral("confirmTitle")), title);
            QCOMPARE(h.text(QStringLiteral("confirmMessage")), message);
            // While the sheet is open, npm still holds its bytes, so nothing is deleted before a
            // confirmation.
            QVERIFY(serviceOf(h)->states().value(QStringLiteral("web.npm")).bytes > 0); // nothing has gone yet
            h.click(accept ? QStringLiteral("confirmAccept") : QStringLiteral("confirmCancel"));
        } else {
            QVERIFY(!sheet->property("visible").toBool());
        }
        if (accept)
            QTRY_VERIFY(h.isShown(QStringLiteral("reclaimedLine")));
        else
            QTRY_VERIFY(!sheet->property("visible").toBool());

        // a.tgz survives only a cancel and reaches the Trash only in Trash mode. c.tgz survives a
        // cancel or an unticked Yarn, and history gains an entry only when the clean runs.
        QCOMPARE(QFile::exists(env.inHome(QStringLiteral(".npm/a.tgz"))), !accept);
        QCOMPARE(QFile::exists(env.trashFiles() + QStringLiteral("/a.tgz")), accept && !deleteImmediately);
        QCOMPARE(QFile::exists(env.inHome(QStringLiteral("Library/Caches/Yarn/c.tgz"))), !accept || untick.contains("web.yarn"));
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), accept ? 1 : 0);
    }

    // From the keyboard: Tab reaches the cards, Return opens one, Space ticks a
    // row, Up and Down walk the rows that can be ticked, Return on Back goes back.
    void keyboardWalksCardsAndRows()
    {
        TestEnv env;
        layOut(env);
        ScreenHarness h;
        QVERIFY(showScreen(h));
        QQuickItem *first = h.item(QStringLiteral("personaCard:iosDeveloper"));
        // Each Tab loop is bounded, so a missing stop fails the QVERIFY after it instead of
        // hanging.
        for (int i = 0; i < 10 && !first->hasActiveFocus(); ++i)
            QTest::keyClick(h.window(), Qt::Key_Tab);
        QVERIFY(first->hasActiveFocus());
        QTest::keyClick(h.window(), Qt::Key_Right);
        QVERIFY(h.item(QStringLiteral("personaCard:androidDeveloper"))->hasActiveFocus());
        const int columns = h.find(QStringLiteral("personaGrid"))->property("columns").toInt();
        QVERIFY(columns >= 2);
        QTest::keyClick(h.window(), Qt::Key_Left);
        // Arrows move through the cards in catalogue order, so four presses right from the first
        // card land on the fifth, Web Developer.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(h.window(), Qt::Key_Right);
        QQuickItem *web = h.item(QStringLiteral("personaCard:webDeveloper"));
        QVERIFY(web->hasActiveFocus());
        QTest::keyClick(h.window(), Qt::Key_Return);
        QVERIFY(h.isShown(QStringLiteral("personaPage")));
        QTRY_COMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean 12 KB"));

        QQuickItem *npm = h.item(QStringLiteral("targetCheckbox:web.npm"));
        QQuickItem *yarn = h.item(QStringLiteral("targetCheckbox:web.yarn"));
        for (int i = 0; i < 10 && !npm->hasActiveFocus(); ++i)
            QTest::keyClick(h.window(), Qt::Key_Tab);
        QVERIFY(npm->hasActiveFocus());
        QCOMPARE(accessibleName(npm), QStringLiteral("npm cache"));
        // Space unticks npm: 12 KB less 8 KB leaves 4 KB.
        QTest::keyClick(h.window(), Qt::Key_Space);
        QCOMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean 4 KB"));
        QTest::keyClick(h.window(), Qt::Key_Down);
        QVERIFY(yarn->hasActiveFocus());
        // Down skips the empty and missing rows because they cannot be ticked, so focus stays on
        // Yarn at the end of the walk.
        QTest::keyClick(h.window(), Qt::Key_Down); // the rest cannot be ticked
        QVERIFY(yarn->hasActiveFocus());
        QTest::keyClick(h.window(), Qt::Key_Up);
        QVERIFY(npm->hasActiveFocus());
        QTest::keyClick(h.window(), Qt::Key_Space);
        QCOMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean 12 KB"));

        QQuickItem *back = h.item(QStringLiteral("backButton"));
        for (int i = 0; i < 20 && !back->hasActiveFocus(); ++i)
            QTest::keyClick(h.window(), Qt::Key_Tab);
        QVERIFY(back->hasActiveFocus());
        QTest::keyClick(h.window(), Qt::Key_Return);
        QVERIFY(h.isShown(QStringLiteral("personaGrid")));
        QVERIFY(!h.isShown(QStringLiteral("personaPage")));
    }

    // Every place Tab stops at, on the grid and on a persona's page, has a name and
    // shows its focus ring.
    void everyTabStopIsNamed()
    {
        TestEnv env;
        layOut(env);
        ScreenHarness h;
        QVERIFY(showScreen(h));
        for (const bool page : {false, true}) {
            if (page) {
                h.click(QStringLiteral("personaCard:webDeveloper"));
                QTRY_COMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean 12 KB"));
            }
            const QList<QQuickItem *> stops = h.tabChain();
            // The page needs at least Back, the two tickable boxes and Clean; the grid needs at
            // least the six cards. On failure, the unnamed stop's objectName is printed.
            QVERIFY(stops.size() >= (page ? 4 : 6)); // back, two checkboxes, Clean; or the six cards
            for (QQuickItem *stop : stops)
                QVERIFY2(!accessibleName(stop).isEmpty(), qPrintable(stop->objectName()));
            VERIFY_FOCUS_RINGS(h);
        }
    }

    // The screen's cleanup service stays while its work runs after the screen has
    // gone: the clean still empties the folders and records its history.
    void serviceOutlivesTheScreenUntilItsWorkEnds_data()
    {
        QTest::addColumn<bool>("cleaning");
        QTest::newRow("measuring") << false;
        QTest::newRow("cleaning") << true;
    }
    void serviceOutlivesTheScreenUntilItsWorkEnds()
    {
        QFETCH(bool, cleaning);
        TestEnv env;
        layOut(env);
        ScreenHarness h;
        QVERIFY(showScreen(h));
        QPointer<CleanupService> service = serviceOf(h);
        QVERIFY(service);
        // For a clean, the persona is opened and measured before the gate goes in, so only the
        // clean's work waits at it.
        if (cleaning) {
            h.click(QStringLiteral("personaCard:webDeveloper"));
            QTRY_COMPARE(h.text(QStringLiteral("cleanButton")), QStringLiteral("Clean 12 KB"));
        }
        WorkGate gate; // the work waits until opened
        measureThrough(h, gate);
        h.click(cleaning ? QStringLiteral("cleanButton") : QStringLiteral("personaCard:webDeveloper"));
        QVERIFY(cleaning ? service->isCleaning() : service->isMeasuring());
        // Deleting the root destroys the screen while the work is held; the QPointer shows whether
        // the service is destroyed with it.
        delete h.root();
        h.settle();
        QVERIFY2(service, "kept while its work runs");
        gate.open();
        // Once the gate opens, the work ends and the service goes. A held clean still empties the
        // folders and records history; a held measurement does neither. The keeper is left with
        // nothing.
        QTRY_VERIFY(!service);
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), cleaning ? 1 : 0);
        QCOMPARE(QFile::exists(env.inHome(QStringLiteral(".npm/a.tgz"))), !cleaning);
        QCOMPARE(h.services().keeper().count(), 0);
    }
};

QTEST_MAIN(TestProfilesView)
#include "tst_profilesview.moc"
