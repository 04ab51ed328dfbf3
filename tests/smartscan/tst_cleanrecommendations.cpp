/*
 * Tests for Smart Scan's clean recommendations. They cover how a scan turns catalogue cleanup
 * targets above a size into cards, how targets that share a folder collapse to one, and how a
 * card's wording, icon, tint and risk follow the target's safety level. They also check how
 * applying a card moves items to the Trash or deletes them, depending on the deleteImmediately
 * setting as it stands when the action runs. Most tests build a ScanWorld, call scan,
 * makeCleanRecommendation or apply on its service, and read back totals, toasts, row action status
 * and the shared cleanup history. A removal gate that refuses chosen items drives the failure and
 * partial-success paths.
 */
#include "ScanWorld.h"
#include "SizedFolder.h"
#include "AutomationFakes.h"

#include "core/ByteFormatter.h"
#include "core/CleanupService.h"
#include "core/Palette.h"
#include "platform/UserDefaults.h"

#include <QtTest>

using Risk = Recommendation::Risk;

namespace {
// 1 << 30 is 1,073,741,824 bytes. Folders are sized exactly at this value or just above it to
// probe the producer's threshold.
const qint64 GiB = qint64(1) << 30;

// Writes the same defaults key that explanation() and the clean action read. Tests flip it between
// making a card and showing or applying it.
void setDeleteImmediately(bool on)
{
    platform::UserDefaults::standard().setBool(QStringLiteral("HalverySettings.deleteImmediately"), on);
}

// Returns the first entry in list order whose title starts with prefix, or nullptr when none does.
// The pointer points into the list that was passed in.
const Recommendation *byTitlePrefix(const QList<Recommendation> &list, const QString &prefix)
{
    for (const auto &r : list)
        if (r.title.startsWith(prefix))
            return &r;
    return nullptr;
}
} // namespace

class TestCleanRecommendations : public QObject
{
    Q_OBJECT
private slots:
    // DerivedData is exactly 1 GiB, iOS DeviceSupport is GiB + 4096 and Adobe Media Cache is GiB +
    // 262,144. Only the last two qualify, and the larger comes first.
    void producerOffersFoldersOverOneGiB()
    {
        ScanWorld w;
        w.onlyRealClean();
        QVERIFY(makeFolderOfExactly(w.env.inHome("Library/Developer/Xcode/DerivedData"), GiB));
        QVERIFY(makeFolderOfExactly(w.env.inHome("Library/Developer/Xcode/iOS DeviceSupport"), GiB + 4096));
        QVERIFY(makeFolderOfExactly(w.env.inHome("Library/Application Support/Adobe/Common/Media Cache"),
                                    GiB + 64 * 4096));
        // 10,000 bytes is far below the threshold, so the Homebrew cache yields no card.
        TestEnv::makeFile(w.env.inHome("Library/Caches/Homebrew/small.tar"), 10'000);
        QCoro::waitFor(w.service.scan());

        const auto recs = w.service.recommendations();
        QCOMPARE(recs.size(), 2); // exactly 1 GiB is not offered; the shared Adobe folder once
        const Recommendation &media = recs[0];
        const Recommendation &symbols = recs[1];
        QCOMPARE(media.title, "Clear Adobe Media Cache — " + formatBytes(GiB + 64 * 4096));
        QCOMPARE(symbols.title, "Clear iOS Device Support — " + formatBytes(GiB + 4096));

        // catalogueTarget returns an optional, and value() relies on the id being in the
        // catalogue.
        const CleanupTarget target = catalogueTarget(QStringLiteral("ios.devicesupport")).value();
        QCOMPARE(toString(symbols.kind), QStringLiteral("clean"));
        QCOMPARE(symbols.oneLiner, target.description);
        // The explanation is the Trash sentence (the setting is off here), then the note that the
        // folder is preserved, then the level word, then the target's description.
        QCOMPARE(symbols.explanation(),
                 "Halvery will move every item inside the folder to the Trash. The folder itself is preserved because "
                 "apps may need it. Safe — "
                     + target.description);
        QCOMPARE(symbols.estimatedSavings, GiB + 4096);
        QCOMPARE(toString(symbols.riskLevel), QStringLiteral("safe"));
        QCOMPARE(symbols.icon, QStringLiteral("iphone"));
        QCOMPARE(symbols.tint, Palette::indigo());
        QCOMPARE(symbols.subjectPath.value_or(QString()), w.env.inHome("Library/Developer/Xcode/iOS DeviceSupport"));
        QVERIFY(symbols.apply);
        // cleanTargetsByRecId links each card's id to the target it cleans. The shared Adobe
        // folder maps to adobe.media, the first of the pair.
        QCOMPARE(w.service.cleanTargetsByRecId().value(symbols.id), target);
        QCOMPARE(w.service.cleanTargetsByRecId().value(media.id).id, QStringLiteral("adobe.media"));
    }

    // All profiles together list 27 targets, and only one location repeats. uniqueByLocation keeps
    // adobe.media and drops premiere.media, and it compares exact locations, so a folder nested in
    // another survives.
    void uniqueTargetsKeepsTheFirstOfEachFolder()
    {
        QList<CleanupTarget> all;
        for (CleanupProfile p : allCleanupProfiles())
            all += targets(p);
        const auto unique = uniqueByLocation(all);
        QCOMPARE(all.size(), 27);
        QCOMPARE(unique.size(), 26);
        QStringList ids;
        for (const auto &t : unique)
            ids << t.id;
        QVERIFY(ids.contains("adobe.media"));
        QVERIFY(!ids.contains("premiere.media"));
        // Nested folders are both kept.
        QVERIFY(ids.contains("adobe.bridge") && ids.contains("adobe.caches"));
    }

    // Each row pairs a SafetyLevel with the word, symbol name, tint and Recommendation::Risk the
    // card must use. Enums travel as int through the test table.
    void levelWordSymbolAndColour_data()
    {
        QTest::addColumn<int>("safety");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("risk");
        QTest::newRow("safe") << int(SafetyLevel::safe) << "Safe" << "checkmark.seal.fill" << Palette::indigo()
                              << int(Risk::safe);
        QTest::newRow("caution") << int(SafetyLevel::caution) << "Caution" << "exclamationmark.triangle.fill"
                                 << standardOrange() << int(Risk::caution);
        QTest::newRow("advanced") << int(SafetyLevel::advanced) << "Advanced" << "exclamationmark.shield.fill"
                                  << Palette::rose() << int(Risk::advanced);
    }
    void levelWordSymbolAndColour()
    {
        QFETCH(int, safety);
        QFETCH(QString, word);
        QFETCH(QString, symbol);
        QFETCH(QColor, colour);
        QFETCH(int, risk);
        ScanWorld w;
        // The fourth field, the icon, is empty, so the card falls back to the symbol of its level.
        // The savings figure of 5 is arbitrary.
        CleanupTarget t{QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("Desc."), QString(),
                        QStringLiteral("/abs/folder"), SafetyLevel(safety)};
        const QUuid id = QUuid::createUuid();
        const auto r = w.service.makeCleanRecommendation(t, 5, id);
        QCOMPARE(r.id, id);
        QCOMPARE(r.icon, symbol); // no icon of its own: the level symbol
        QCOMPARE(r.tint, colour);
        QCOMPARE(int(r.riskLevel), risk);
        // The level word is joined to the description with " — ", so "Desc." ends every
        // explanation.
        QVERIFY(r.explanation().endsWith(word + " — Desc."));
        QCOMPARE(r.subjectPath.value_or(QString()), QStringLiteral("/abs/folder"));
    }

    // Worded from the setting as it stands when read, whatever it was when the
    // recommendation was made: the action reads it when it runs, too.
    void explanationFollowsTheSetting_data()
    {
        // Only whenShown decides the opening sentence. The table pairs each value of whenMade with
        // a different value at read time.
        QTest::addColumn<bool>("whenMade");
        QTest::addColumn<bool>("whenShown");
        QTest::addColumn<QString>("opening");
        const QString trash = QStringLiteral("Halvery will move every item inside the folder to the Trash. ");
        const QString remove = QStringLiteral("Halvery will permanently delete every item inside the folder. ");
        QTest::newRow("on, still on") << true << true << remove;
        QTest::newRow("off, turned on") << false << true << remove;
        QTest::newRow("on, turned off") << true << false << trash;
    }
    void explanationFollowsTheSetting()
    {
        QFETCH(bool, whenMade);
        QFETCH(bool, whenShown);
        QFETCH(QString, opening);
        ScanWorld w;
        setDeleteImmediately(whenMade);
        // The card is made under whenMade and read after the setting has switched to whenShown.
        const auto r = w.service.makeCleanRecommendation(catalogueTarget(QStringLiteral("web.brew")).value(), 5, QUuid::createUuid());
        setDeleteImmediately(whenShown);
        QVERIFY2(r.explanation().startsWith(opening), qPrintable(r.explanation()));
        QCOMPARE(r.explanation().contains("Trash"), !whenShown);
        // The screens read the same text through the property.
        const QMetaObject &meta = Recommendation::staticMetaObject;
        // Reads the explanation through the gadget's meta-object property, the way the screens do.
        // Its text must equal the C++ getter's.
        const QVariant shown = meta.property(meta.indexOfProperty("explanation")).readOnGadget(&r);
        QCOMPARE(shown.toString(), r.explanation());
    }

    // Homebrew cache holds a.tar (40,000 bytes), dir/b.tar (40,000 bytes) and a 10-byte hidden
    // .keep. Only the two visible top-level items are acted on.
    void cleanActionMovesToTheTrash()
    {
        ScanWorld w;
        TestEnv::makeFile(w.env.inHome("Library/Caches/Homebrew/a.tar"), 40'000);
        TestEnv::makeFile(w.env.inHome("Library/Caches/Homebrew/dir/b.tar"), 40'000);
        TestEnv::makeFile(w.env.inHome("Library/Caches/Homebrew/.keep"), 10);
        const CleanupTarget target = catalogueTarget(QStringLiteral("web.brew")).value();
        const qint64 bytes = CleanupService::measure(target).bytes;
        // The card's savings are the measured size, so the Trash total can be compared to it
        // directly.
        const auto r = w.service.makeCleanRecommendation(target, bytes, QUuid::createUuid());
        QCoro::waitFor(w.service.apply(r));

        // A move to the Trash counts as pending rather than reclaimed until the Trash is emptied.
        QCOMPARE(w.service.totalPendingInTrash(), bytes);
        QCOMPARE(w.service.totalReclaimedThisSession(), 0);
        QCOMPARE(w.service.lastToast()->title, "Moved " + formatBytes(bytes)
                                                   + " from Homebrew cache to the Trash — empty the Trash to reclaim the "
                                                     "space.");
        QVERIFY(QFile::exists(w.env.trashFiles() + "/a.tar"));
        // dir moves as one item and keeps b.tar inside it, which is why history records 2 items
        // and not 3.
        QVERIFY(QFile::exists(w.env.trashFiles() + "/dir/b.tar"));
        QVERIFY(QFile::exists(w.env.inHome("Library/Caches/Homebrew/.keep"))); // hidden items stay
        const auto entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].summary, QStringLiteral("Smart Scan profile cleanup"));
        QCOMPARE(entries[0].items.size(), 2);
        QVERIFY(entries[0].items[0].trashedPath.has_value());
    }

    // The card is made while the setting is at its starting value, then the setting is switched on
    // before apply. The action reads it at run time, so it deletes.
    void cleanActionDeletesWhenSetAtApplyTime()
    {
        ScanWorld w;
        TestEnv::makeFile(w.env.inHome("Library/Caches/Homebrew/a.tar"), 40'000);
        const CleanupTarget target = catalogueTarget(QStringLiteral("web.brew")).value();
        const qint64 bytes = CleanupService::measure(target).bytes;
        // Made while the setting was off; it counts as it stands when the action runs.
        const auto r = w.service.makeCleanRecommendation(target, bytes, QUuid::createUuid());
        setDeleteImmediately(true);
        QCoro::waitFor(w.service.apply(r));

        QCOMPARE(w.service.totalReclaimedThisSession(), bytes);
        QCOMPARE(w.service.totalPendingInTrash(), 0);
        QCOMPARE(w.service.lastToast()->title, "Reclaimed " + formatBytes(bytes) + " from Homebrew cache.");
        QVERIFY(!QFile::exists(w.env.inHome("Library/Caches/Homebrew/a.tar")));
        QVERIFY(!QFile::exists(w.env.trashFiles() + "/a.tar"));
        const auto entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        // A deletion leaves no Trash path in the history item.
        QVERIFY(!entries[0].items[0].trashedPath.has_value());
    }

    // The card claims 2 GiB, but the folder is empty when apply runs. Apply reports it already
    // clean, retires the card and logs no history entry.
    void cleanActionOnAnEmptiedFolderIsNotNeeded()
    {
        ScanWorld w;
        TestEnv::makeDir(w.env.inHome("Library/Caches/Homebrew"));
        const auto r = w.service.makeCleanRecommendation(catalogueTarget(QStringLiteral("web.brew")).value(), 2 * GiB, QUuid::createUuid());
        QCoro::waitFor(w.service.apply(r));
        QCOMPARE(w.service.lastToast()->title,
                 QStringLiteral("Nothing left to clear in Homebrew cache — it's already clean."));
        QCOMPARE(w.service.totalPendingInTrash(), 0);
        QCOMPARE(w.service.totalReclaimedThisSession(), 0);
        QVERIFY(w.service.appliedIds().contains(r.id));
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    // Items that all refuse to go (an immutable file, a failing drive) leave the folder
    // as it was: the card says so and stays to be tried again, with no "already clean"
    // toast and nothing logged. One that goes while another refuses is a success that
    // counts what went, and its card and toast tell how many stayed, the toast as a
    // warning; one where every item goes keeps the action's own message.
    void cleanActionWhoseItemsRefuse_data()
    {
        // refused names top-level items the gate will not let go. An empty failure column means
        // the row expects a success, with after appended to the action's message.
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<bool>("deleteNow");
        QTest::addColumn<QString>("failure"); // empty: a success
        QTest::addColumn<QString>("after");   // a success: what follows the action's own message
        QTest::newRow("one of one, to the Trash") << QStringList{"a.tar"} << false
                                                  << QStringLiteral("Nothing was cleared — 1 item could not be removed.")
                                                  << QString();
        QTest::newRow("both, deleted outright") << QStringList{"a.tar", "dir"} << true
                                                << QStringLiteral("Nothing was cleared — 2 items could not be removed.")
                                                << QString();
        QTest::newRow("one of two, to the Trash")
            << QStringList{"dir"} << false << QString() << QStringLiteral(" 1 item could not be removed.");
        QTest::newRow("one of two, deleted outright")
            << QStringList{"dir"} << true << QString() << QStringLiteral(" 1 item could not be removed.");
        QTest::newRow("none, to the Trash") << QStringList() << false << QString() << QString();
    }
    void cleanActionWhoseItemsRefuse()
    {
        QFETCH(QStringList, refused);
        QFETCH(bool, deleteNow);
        QFETCH(QString, failure);
        QFETCH(QString, after);
        ScanWorld w;
        setDeleteImmediately(deleteNow);
        TestEnv::makeFile(w.env.inHome("Library/Caches/Homebrew/a.tar"), 40'000);
        // dir is created in every row except "one of one", so that row has a single item and the
        // others have two.
        if (refused.size() != 1 || refused.first() != QLatin1String("a.tar"))
            TestEnv::makeFile(w.env.inHome("Library/Caches/Homebrew/dir/b.tar"), 40'000);
        RemovalGate gate;
        gate.refused = refused;
        gate.release();
        // Routes the service's item removal through the gate, so the names in refused fail while
        // the rest are removed.
        w.service.cleanup()->setItemRemoverForTesting(gate.remover());
        const CleanupTarget target = catalogueTarget(QStringLiteral("web.brew")).value();
        const qint64 before = CleanupService::measure(target).bytes;
        const auto r = w.service.makeCleanRecommendation(target, before, QUuid::createUuid());
        QList<RowActionStatus::Result> shown;
        RowActionStatus *status = w.service.actionStatus();
        // Collects every result the row status shows, so the test can check the card's success
        // text matches the toast.
        connect(status, &RowActionStatus::changed, status, [&](const QString &id) {
            if (const auto result = status->result(id))
                shown << *result;
        });
        // A 1 ms success window lets the succeeded card clear before the test inspects the list.
        w.service.setSuccessWindowForTesting(std::chrono::milliseconds(1));
        QCoro::waitFor(w.service.apply(r));
        // totalItemsLeft counts items that stayed, for example 1 when only dir refuses.
        QCOMPARE(w.service.totalItemsLeft(), int(refused.size()));

        if (failure.isEmpty()) {
            // The amount removed comes from measuring again. With dir refused, a.tar's 40,000
            // bytes go and dir's remain.
            const qint64 removed = before - CleanupService::measure(target).bytes;
            QVERIFY(removed > 0);
            const QString message = deleteNow ? "Reclaimed " + formatBytes(removed) + " from Homebrew cache."
                                              : "Moved " + formatBytes(removed)
                                                    + " from Homebrew cache to the Trash — empty the Trash to reclaim "
                                                      "the space.";
            QVERIFY(w.service.lastToast());
            QCOMPARE(w.service.lastToast()->title, message + after);
            // A partial success is shown as a warning, so success is true only when nothing was
            // refused.
            QCOMPARE(w.service.lastToast()->success, refused.isEmpty());
            // The card shows the same words as it succeeds, then leaves the list.
            QCOMPARE(shown, (QList<RowActionStatus::Result>{{message + after, true}}));
            QVERIFY(w.service.appliedIds().contains(r.id));
            QCOMPARE(w.service.totalReclaimedThisSession(), deleteNow ? removed : 0);
            QCOMPARE(w.service.totalPendingInTrash(), deleteNow ? 0 : removed);
            QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
            QCOMPARE(CleanupHistoryStore::shared().entries().first().bytesReclaimed, removed);
            return;
        }
        // When every item refuses, there is no toast, no totals and no history. The card is marked
        // failed and stays unapplied so it can be tried again.
        QVERIFY(!w.service.lastToast());
        const auto applied = w.service.applyStatus(r.id);
        QVERIFY(applied && applied->kind == SmartScanApplyStatus::Kind::failed);
        QCOMPARE(applied->text, failure);
        QVERIFY(!w.service.appliedIds().contains(r.id));
        QCOMPARE(w.service.totalPendingInTrash(), 0);
        QCOMPARE(w.service.totalReclaimedThisSession(), 0);
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
        QVERIFY(QFile::exists(w.env.inHome("Library/Caches/Homebrew/a.tar")));

        // Retry, once the items let go, clears it.
        gate.refused.clear();
        // The same card is applied again. It was never marked applied, and the gate now refuses
        // nothing.
        QCoro::waitFor(w.service.apply(r));
        QVERIFY(w.service.lastToast());
        QVERIFY(!QFile::exists(w.env.inHome("Library/Caches/Homebrew/a.tar")));
    }

    // The Adobe caches parent holds Bridge (1.5 GiB) and other.bin (1.25 GiB), so its Bridge child
    // is a card of its own. Homebrew (1.25 GiB) and Yarn (1.125 GiB) make four cards.
    void applyingAParentRetiresAndRemeasuresTheRest()
    {
        ScanWorld w;
        w.onlyRealClean();
        QVERIFY(makeFolderOfExactly(w.env.inHome("Library/Caches/Adobe/Bridge"), GiB + GiB / 2));
        TestEnv::allocateFile(w.env.inHome("Library/Caches/Adobe/other.bin"), GiB + GiB / 4);
        QVERIFY(makeFolderOfExactly(w.env.inHome("Library/Caches/Homebrew"), GiB + GiB / 4));
        QVERIFY(makeFolderOfExactly(w.env.inHome("Library/Caches/Yarn"), GiB + GiB / 8));
        QCoro::waitFor(w.service.scan());
        QCOMPARE(titlesOf(w.service.recommendations()).size(), 4);
        const Recommendation parent = *byTitlePrefix(w.service.recommendations(), "Clear Other Adobe app caches");
        const Recommendation child = *byTitlePrefix(w.service.recommendations(), "Clear Bridge thumbnail cache");
        const Recommendation brew = *byTitlePrefix(w.service.recommendations(), "Clear Homebrew cache");
        const Recommendation yarn = *byTitlePrefix(w.service.recommendations(), "Clear Yarn cache");
        // Records the card order before apply, to show later that it was kept rather than
        // re-ranked.
        const QStringList orderBefore = [&] {
            QStringList ids;
            for (const auto &r : w.service.recommendations())
                ids << r.idText();
            return ids;
        }();

        // Homebrew grows by 1 MiB; Yarn too, but it is skipped and stays as it was.
        TestEnv::allocateFile(w.env.inHome("Library/Caches/Homebrew/more.bin"), 1 << 20);
        TestEnv::allocateFile(w.env.inHome("Library/Caches/Yarn/more.bin"), 1 << 20);
        // Yarn is skipped, so it is neither remeasured nor shown, though its folder grew.
        w.service.skip(yarn.id);
        QCoro::waitFor(w.service.apply(parent));

        QVERIFY(w.service.appliedIds().contains(parent.id));
        QVERIFY(w.service.appliedIds().contains(child.id)); // emptied with its parent, retired
        // A retired child carries no failure or running status of its own.
        QVERIFY(!w.service.applyStatus(child.id));
        QStringList orderAfter;
        for (const auto &r : w.service.recommendations())
            orderAfter << r.idText();
        QCOMPARE(orderAfter, orderBefore); // rebuilt in place, not ranked again
        const Recommendation *brewNow = byTitlePrefix(w.service.recommendations(), "Clear Homebrew cache");
        QVERIFY(brewNow);
        QCOMPARE(brewNow->id, brew.id);
        // 1 << 20 is 1,048,576 bytes, the growth of Homebrew picked up by the remeasure. The title
        // is rebuilt from the new size under the same id.
        QCOMPARE(brewNow->estimatedSavings, brew.estimatedSavings + (1 << 20));
        QCOMPARE(brewNow->title, "Clear Homebrew cache — " + formatBytes(brew.estimatedSavings + (1 << 20)));
        const Recommendation *yarnNow = byTitlePrefix(w.service.recommendations(), "Clear Yarn cache");
        QCOMPARE(yarnNow->estimatedSavings, yarn.estimatedSavings);
        // Parent and child are applied and Yarn is skipped, which leaves only Homebrew visible.
        QCOMPARE(titlesOf(w.service.visibleRecommendations()), QStringList{brewNow->title});
    }
};

QTEST_GUILESS_MAIN(TestCleanRecommendations)
#include "tst_cleanrecommendations.moc"
