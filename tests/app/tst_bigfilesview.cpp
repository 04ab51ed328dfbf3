/*
 * Drives the Big Files tab through ScreenHarness, mostly by giving the harness's scanner a ready
 * list with setBigFilesForTesting, and in one test by running a real scan. listed() creates small
 * real files, so trash and existence checks act on disk, while reporting large sizes for them.
 * Tests read row texts by objectName, press keys and click buttons. They then check the scanner's
 * list, the fixture's trash folder and a RecordingWorkspace. FileTypeSymbols::symbolFor is also
 * tested on its own against file names.
 */
#include "RecordingWorkspace.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "screens/tools/FileTypeSymbols.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QtTest>
#include <optional>

// The Big Files tab over the disk scanner's list: the type symbols, the texts of a
// row, the confirmation before the Trash and what a failed move shows.
class TestBigFilesView : public QObject
{
    Q_OBJECT

    static DiskItem itemAt(const QString &path, qint64 bytes, QDateTime modified = QDateTime::currentDateTime())
    {
        // modifiedAt defaults to now; an invalid QDateTime is passed where a row should show no
        // date.
        DiskItem item;
        item.url = path;
        item.bytes = bytes;
        item.modifiedAt = modified;
        return item;
    }
    // Real files behind the listed items, so moving them to the Trash works.
    static QList<DiskItem> listed(TestEnv &env, const QStringList &relative)
    {
        QList<DiskItem> items;
        // Reported sizes start at 4,000,000,000 and fall by 500,000,000 per item, giving 4 GB, 3.5
        // GB and 3 GB for three files, which the confirmation texts below rely on. The files
        // themselves hold 16 bytes.
        qint64 bytes = 4'000'000'000;
        for (const QString &r : relative) {
            TestEnv::makeFile(env.inHome(r), 16);
            items << itemAt(env.inHome(r), bytes);
            bytes -= 500'000'000;
        }
        return items;
    }
    static QQuickItem *showTab(ScreenHarness &h) { return h.show(QStringLiteral("Halvery.Tools"), QStringLiteral("BigFilesView")); }
    // Rows are keyed by file name after bigFileRow:, and the lookup is null when a row is absent,
    // which tests use to see a row removed.
    static QQuickItem *row(ScreenHarness &h, const QString &name) { return h.item(QStringLiteral("bigFileRow:") + name); }
    static QString textIn(QQuickItem *row, const QString &name)
    {
        QObject *o = ScreenHarness::findIn(row, name);
        return o ? o->property("text").toString() : QStringLiteral("<none>");
    }
    static QObject *openConfirmation(ScreenHarness &h, const QString &name)
    {
        // Clicks the row's Trash button, then waits up to qWaitFor's default five seconds for the
        // sheet to open; returns null on timeout.
        h.click(qobject_cast<QQuickItem *>(ScreenHarness::findIn(row(h, name), QStringLiteral("trashButton"))));
        QObject *sheet = h.find(QStringLiteral("confirmTrash"));
        return QTest::qWaitFor([sheet] { return sheet->property("opened").toBool(); }) ? sheet : nullptr;
    }

private slots:
    void typeSymbolByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");
        // Matching ignores case, so MOV and MkV map as mov does.
        QTest::newRow("movie") << "trip.mov" << "play.rectangle";
        QTest::newRow("upper-case movie") << "TRIP.MOV" << "play.rectangle";
        QTest::newRow("mixed-case mkv") << "show.MkV" << "play.rectangle";
        QTest::newRow("song") << "song.m4a" << "music.note";
        QTest::newRow("aif") << "take.aif" << "music.note";
        // aif is recognised but aiff is not, so the longer form falls back to doc.
        QTest::newRow("four-letter aiff") << "take.aiff" << "doc";
        // Only the text after the last dot counts, so .tar.gz is judged by gz.
        QTest::newRow("last extension counts") << "backup.tar.gz" << "doc.zipper";
        QTest::newRow("7z") << "a.7z" << "doc.zipper";
        QTest::newRow("disk image") << "Installer.DMG" << "shippingbox";
        QTest::newRow("firmware") << "iPhone.ipsw" << "iphone";
        QTest::newRow("design") << "poster.Sketch" << "paintbrush";
        QTest::newRow("picture") << "IMG_1.HEIC" << "photo";
        QTest::newRow("pdf") << "manual.pdf" << "doc.richtext";
        QTest::newRow("no extension") << "README" << "doc";
        // A name that is only a leading dot plus letters has no extension, and neither does a name
        // ending in a dot.
        QTest::newRow("hidden name") << ".mov" << "doc";
        QTest::newRow("trailing dot") << "clip." << "doc";
        QTest::newRow("unknown") << "data.bin" << "doc";
        // The dot in a folder name is ignored; only the last path component, raw, is examined.
        QTest::newRow("folder with a dot") << "/home/u/v1.mov/raw" << "doc";
    }
    void typeSymbolByExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        QCOMPARE(FileTypeSymbols::symbolFor(name), symbol);
    }

    // The header counts the rows; an empty list shows the empty state instead.
    void headerAndEmptyState()
    {
        TestEnv env;
        // No list has been set, so the tab starts in its empty state.
        ScreenHarness h;
        QVERIFY(showTab(h));
        QCOMPARE(h.text(QStringLiteral("bigFilesTitle")), QStringLiteral("Big Files"));
        QVERIFY(h.isShown(QStringLiteral("bigFilesEmpty")));
        QCOMPARE(h.text(QStringLiteral("emptyLabel")), QStringLiteral("No files found yet"));
        QCOMPARE(h.text(QStringLiteral("emptyDescription")), QStringLiteral("Run a scan from the Overview tab to populate this list."));
        QVERIFY(!h.isShown(QStringLiteral("bigFilesCount")));
        QVERIFY(!h.isShown(QStringLiteral("bigFilesTable")));

        // listed() reports the three items at 4, 3.5 and 3 GB; notes has no extension and so gets
        // doc.
        h.scanner().setBigFilesForTesting(listed(env, {"Movies/Trip.MOV", "notes", "Downloads/disk.iso"}));
        h.settle();
        QCOMPARE(h.text(QStringLiteral("bigFilesCount")), QStringLiteral("3 found"));
        QVERIFY(h.isShown(QStringLiteral("bigFilesTable")));
        QTRY_VERIFY(!h.isShown(QStringLiteral("bigFilesEmpty")));
        // The rows in the scanner's order, each with its type symbol.
        QCOMPARE(ScreenHarness::findIn(row(h, "Trip.MOV"), "typeSymbol")->property("symbol").toString(), QStringLiteral("play.rectangle"));
        QCOMPARE(ScreenHarness::findIn(row(h, "notes"), "typeSymbol")->property("symbol").toString(), QStringLiteral("doc"));
        QCOMPARE(ScreenHarness::findIn(row(h, "disk.iso"), "typeSymbol")->property("symbol").toString(), QStringLiteral("shippingbox"));
        // Rows keep the list's order from top to bottom.
        QVERIFY(row(h, "Trip.MOV")->y() < row(h, "notes")->y());
        QVERIFY(row(h, "notes")->y() < row(h, "disk.iso")->y());
    }

    void rowTexts()
    {
        TestEnv env;
        ScreenHarness h;
        // The sibling's path starts with the home path's text but lies outside it, so it must not
        // be shortened to ~.
        const QString sibling = env.home() + QStringLiteral("-other/film.mkv"); // begins like the home folder
        // The list is set before the tab is shown, unlike in headerAndEmptyState.
        QList<DiskItem> items{itemAt(env.inHome("Movies/trip.mov"), 1'500'000'000),
                              itemAt(QStringLiteral("/srv/media/raw.mov"), 2'000'000'000, QDateTime()),
                              itemAt(sibling, 700'000'000, QDateTime::currentDateTime().addDays(-3))};
        h.scanner().setBigFilesForTesting(items);
        QVERIFY(showTab(h));
        QQuickItem *inHome = row(h, "trip.mov");
        QCOMPARE(textIn(inHome, "fileName"), QStringLiteral("trip.mov"));
        QCOMPARE(textIn(inHome, "filePath"), QStringLiteral("~/Movies/trip.mov"));
        // 1,500,000,000 bytes reads as 1.5 GB, so sizes are formatted in units of 1000.
        QCOMPARE(textIn(inHome, "fileSize"), QStringLiteral("1.5 GB"));
        QQuickItem *outside = row(h, "raw.mov");
        QCOMPARE(textIn(outside, "filePath"), QStringLiteral("/srv/media/raw.mov"));
        // An invalid modified date, the default QDateTime, shows a dash.
        QCOMPARE(textIn(outside, "fileModified"), QStringLiteral("—"));
        QQuickItem *lookalike = row(h, "film.mkv");
        QCOMPARE(textIn(lookalike, "filePath"), sibling);
        QCOMPARE(textIn(lookalike, "fileModified"), QStringLiteral("3 days ago"));
    }

    // Nothing moves without a yes; a yes moves exactly that file; a move that fails
    // leaves the row and says why under it.
    void trashConfirmation_data()
    {
        // answer picks the key or button used, fileThere says whether the file still exists when
        // asked, and moved says whether it should end in the Trash.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("moved");
        QTest::newRow("Escape") << "escape" << true << false;
        QTest::newRow("Cancel") << "cancel" << true << false;
        QTest::newRow("Move to Trash") << "accept" << true << true;
        QTest::newRow("Return: the default button") << "return" << true << true;
        // A yes for a file that has vanished moves nothing and shows the failure under its row.
        QTest::newRow("file gone since the scan") << "accept" << false << false;
    }
    void trashConfirmation()
    {
        QFETCH(QString, answer);
        QFETCH(bool, fileThere);
        QFETCH(bool, moved);
        TestEnv env;
        ScreenHarness h;
        const QList<DiskItem> items = listed(env, {"Movies/a.mov", "Movies/b.mov", "Movies/c.mov"});
        h.scanner().setBigFilesForTesting(items);
        QVERIFY(showTab(h));
        // The middle item, b.mov, is reported at 3.5 GB.
        const DiskItem target = items[1];
        if (!fileThere)
            QVERIFY(QFile::remove(target.url));

        QObject *sheet = openConfirmation(h, "b.mov");
        QVERIFY(sheet);
        QCOMPARE(h.text(QStringLiteral("confirmTitle")), QStringLiteral("Move to Trash?"));
        // The message is the name with its formatted size, then the full path on a second line.
        QCOMPARE(h.text(QStringLiteral("confirmMessage")), QStringLiteral("b.mov (3.5 GB)\n") + target.url);
        QCOMPARE(h.text(QStringLiteral("confirmAccept")), QStringLiteral("Move to Trash"));
        QCOMPARE(h.text(QStringLiteral("confirmCancel")), QStringLiteral("Cancel"));
        if (answer == QLatin1String("escape"))
            QTest::keyClick(h.window(), Qt::Key_Escape);
        else if (answer == QLatin1String("return"))
            QTest::keyClick(h.window(), Qt::Key_Return);
        else if (answer == QLatin1String("cancel"))
            h.click(QStringLiteral("confirmCancel"));
        else {
            // ignoreMessage also fails the test if this warning is never emitted.
            if (!fileThere)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to trash .*b.mov: ")));
            h.click(QStringLiteral("confirmAccept"));
        }
        // Polls until the sheet is hidden, whichever way it was closed.
        QTRY_VERIFY(!sheet->property("visible").toBool());
        h.settle();

        QCOMPARE(h.scanner().bigFiles().size(), moved ? 2 : 3);
        QCOMPARE(h.text(QStringLiteral("bigFilesCount")), moved ? QStringLiteral("2 found") : QStringLiteral("3 found"));
        // The file remains only when it existed and was not moved.
        QCOMPARE(QFile::exists(target.url), fileThere && !moved);
        // The fixture's trash holds one file after a move and none otherwise.
        QCOMPARE(QDir(env.trashFiles()).entryList(QDir::Files).size(), moved ? 1 : 0);
        QCOMPARE(row(h, "b.mov") != nullptr, !moved);
        QVERIFY(row(h, "a.mov") && row(h, "c.mov"));
        // Only a failure says anything, under its own row.
        const bool failed = answer == QLatin1String("accept") && !fileThere;
        // After a move the row is gone, so nothing is checked under it.
        if (row(h, "b.mov")) {
            QQuickItem *outcome = qobject_cast<QQuickItem *>(ScreenHarness::findIn(row(h, "b.mov"), "trashOutcome"));
            QCOMPARE(outcome->isVisible(), failed);
            if (failed)
                QCOMPARE(textIn(outcome, "outcomeMessage"), QStringLiteral("Couldn't move to the Trash. The item does not exist."));
        }
        // A row that was not asked about never shows an outcome.
        QVERIFY(!ScreenHarness::findIn(row(h, "a.mov"), "trashOutcome")->property("visible").toBool());
    }

    void revealAsksTheWorkspace()
    {
        TestEnv env;
        RecordingWorkspace workspace;
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.workspace = &workspace;
        ScreenHarness h(options);
        h.scanner().setBigFilesForTesting(listed(env, {"Movies/a.mov", "Movies/b.mov"}));
        QVERIFY(showTab(h));
        QQuickItem *reveal = qobject_cast<QQuickItem *>(ScreenHarness::findIn(row(h, "b.mov"), "revealButton"));
        QCOMPARE(reveal->property("help").toString(), QStringLiteral("Reveal in the file manager"));
        h.click(reveal);
        // The workspace records the full path, and revealing leaves the file where it was.
        QCOMPARE(workspace.revealed, QStringList{env.inHome("Movies/b.mov")});
        QVERIFY(QFile::exists(env.inHome("Movies/b.mov")));
    }

    // A row's move button opens the move sheet for that very file; closing it moves
    // nothing and leaves the list as it was. Opened again for another row, it is about
    // that row.
    void moveButtonOpensTheMoveSheet()
    {
        TestEnv env;
        ScreenHarness h;
        h.scanner().setBigFilesForTesting(listed(env, {"Movies/a.mov", "Movies/b.mov"}));
        QVERIFY(showTab(h));
        QObject *sheet = h.find(QStringLiteral("moveSheet"));
        QVERIFY(sheet);
        QVERIFY(!sheet->property("opened").toBool());

        // b.mov first, then a.mov, so the second pass sees the sheet retargeted after it was
        // closed once.
        for (const char *name : {"b.mov", "a.mov"}) {
            QQuickItem *move = qobject_cast<QQuickItem *>(ScreenHarness::findIn(row(h, name), "moveButton"));
            QVERIFY(move && move->isVisible());
            QCOMPARE(move->property("help").toString(), QStringLiteral("Move to external drive (creates a symlink at the original location)"));
            h.click(move);
            QTRY_VERIFY(sheet->property("opened").toBool());
            // itemPath is the full path of the clicked row's file.
            QCOMPARE(sheet->property("itemPath").toString(), env.inHome(QStringLiteral("Movies/") + QLatin1String(name)));
            QCOMPARE(h.text(QStringLiteral("moveItemName")), QLatin1String(name));
            QTest::keyClick(h.window(), Qt::Key_Escape);
            QTRY_VERIFY(!sheet->property("visible").toBool());
            // Closing the sheet clears the root's moveTarget.
            QVERIFY(h.root()->property("moveTarget").isNull());
        }
        // The list and both files are unchanged after both closings.
        QCOMPARE(h.scanner().bigFilesModel()->count(), 2);
        QVERIFY(QFile::exists(env.inHome("Movies/a.mov")) && QFile::exists(env.inHome("Movies/b.mov")));
    }

    // From the keyboard: Tab reaches the table, the arrows select rows, and a row's
    // Trash button asks first on Space.
    void keyboard()
    {
        TestEnv env;
        ScreenHarness h;
        h.scanner().setBigFilesForTesting(listed(env, {"a.mov", "b.mov"}));
        QVERIFY(showTab(h));
        QQuickItem *table = h.item(QStringLiteral("bigFilesTable"));
        // Presses Tab up to ten times, stopping once the table has focus; the check below fails if
        // it never gets it.
        for (int i = 0; i < 10 && !table->hasActiveFocus(); ++i)
            QTest::keyClick(h.window(), Qt::Key_Tab);
        QVERIFY(table->hasActiveFocus());
        QTest::keyClick(h.window(), Qt::Key_Down);
        QTest::keyClick(h.window(), Qt::Key_Down);
        // Two Down presses end on index 1, the second row, b.mov.
        QCOMPARE(table->property("currentIndex").toInt(), 1);
        QVERIFY(row(h, "b.mov")->property("selected").toBool());

        QQuickItem *trash = qobject_cast<QQuickItem *>(ScreenHarness::findIn(row(h, "a.mov"), "trashButton"));
        // Presses Tab up to twenty more times to reach a.mov's Trash button.
        for (int i = 0; i < 20 && !trash->hasActiveFocus(); ++i)
            QTest::keyClick(h.window(), Qt::Key_Tab);
        QVERIFY(trash->hasActiveFocus());
        QTest::keyClick(h.window(), Qt::Key_Space);
        QTRY_VERIFY(h.find(QStringLiteral("confirmTrash"))->property("opened").toBool());
        // Only the first line is compared: a.mov was listed first, so it is reported at 4 GB.
        QCOMPARE(h.text(QStringLiteral("confirmMessage")).section('\n', 0, 0), QStringLiteral("a.mov (4 GB)"));
    }

    // Two quick Returns on a row's Trash button: the first confirms, and the focus
    // leaves the row as it fades out, for the next row's Trash button (else the
    // previous row's, else the table), so the second asks about that row, never
    // again about the file just trashed; nor does anything else ask about it.
    void focusLeavesATrashedRow_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("trashed");
        QTest::addColumn<QString>("focusGoesTo"); // a row's name, or "" for the table
        QTest::addColumn<bool>("motion");         // the row fades out, or goes at once
        // Each case is added once with fading and once without, giving six rows.
        for (const bool motion : {true, false}) {
            const char *how = motion ? "fading" : "at once";
            QTest::addRow("a middle row, %s: the next row", how) << QStringList{"a.mov", "b.mov", "c.mov"} << "b.mov" << "c.mov" << motion;
            QTest::addRow("the last row, %s: the previous row", how) << QStringList{"a.mov", "b.mov", "c.mov"} << "c.mov" << "b.mov" << motion;
            QTest::addRow("the only row, %s: the table", how) << QStringList{"a.mov"} << "a.mov" << "" << motion;
        }
    }
    void focusLeavesATrashedRow()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, trashed);
        QFETCH(QString, focusGoesTo);
        QFETCH(bool, motion);
        TestEnv env;
        ScreenHarness h;
        // MotionOn is constructed only for fading rows and lives until the test ends.
        std::optional<MotionOn> fading;
        if (motion)
            fading.emplace();
        h.scanner().setBigFilesForTesting(listed(env, files));
        QVERIFY(showTab(h));
        QObject *sheet = h.find(QStringLiteral("confirmTrash"));
        // The key is read before trashing, because the row is removed afterwards.
        const QString key = row(h, trashed)->property("key").toString();
        auto trashButtonOf = [&h](const QString &name) {
            return qobject_cast<QQuickItem *>(ScreenHarness::findIn(row(h, name), QStringLiteral("trashButton")));
        };
        // Resolved before the trash, while every row still exists.
        QQuickItem *expected = focusGoesTo.isEmpty() ? h.item(QStringLiteral("bigFilesTable")) : trashButtonOf(focusGoesTo);
        QVERIFY(expected);

        trashButtonOf(trashed)->forceActiveFocus(Qt::TabFocusReason);
        // Return on the focused Trash button opens the confirmation.
        QTest::keyClick(h.window(), Qt::Key_Return);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTest::keyClick(h.window(), Qt::Key_Return); // "Move to Trash", the default
        QTRY_VERIFY(!sheet->property("visible").toBool());
        // indexOf returns -1, so the trashed item is no longer in the model.
        QCOMPARE(h.scanner().bigFilesModel()->indexOf(key), -1);
        // Polls until focus lands on the expected item.
        QTRY_COMPARE(h.window()->activeFocusItem(), expected);

        // This third Return goes to whatever now holds focus.
        QTest::keyClick(h.window(), Qt::Key_Return);
        if (focusGoesTo.isEmpty()) {
            h.settle();
            // Return on the table opens no sheet.
            QVERIFY(!sheet->property("visible").toBool());
        } else {
            QTRY_VERIFY(sheet->property("opened").toBool());
            // The first word of the message's first line is the file name, which must be the row
            // that took focus.
            QCOMPARE(h.text(QStringLiteral("confirmMessage")).section(u'\n', 0, 0).section(u' ', 0, 0), focusGoesTo);
            QTest::keyClick(h.window(), Qt::Key_Escape);
            QTRY_VERIFY(!sheet->property("visible").toBool());
        }
        // Asked about the trashed file by any way at all (a click on its fading row),
        // the tab asks nothing.
        const QVariant trashedFile = QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("name"), trashed},
                                                 {QStringLiteral("url"), env.inHome(trashed)}, {QStringLiteral("bytes"), 1.0}};
        // Calls the root's confirmTrash with the trashed file's key, name, url and a size, and the
        // sheet must stay closed.
        QVERIFY(QMetaObject::invokeMethod(h.root(), "confirmTrash", Q_ARG(QVariant, trashedFile)));
        h.settle();
        QVERIFY(!sheet->property("visible").toBool());
        // Exactly one file, the trashed one, reached the trash.
        QCOMPARE(QDir(env.trashFiles()).entryList(QDir::Files), QStringList{trashed});
    }

    // The list a real scan of a home folder fills.
    void listsWhatTheScanFound()
    {
        TestEnv env;
        // allocateFile gives holiday.MP4 520,000,000 bytes while small.pdf has 4096, and only the
        // first is listed after the scan.
        TestEnv::allocateFile(env.inHome("Movies/holiday.MP4"), 520'000'000);
        TestEnv::makeFile(env.inHome("Documents/small.pdf"), 4096);
        ScreenHarness h;
        QVERIFY(showTab(h));
        QVERIFY(h.isShown(QStringLiteral("bigFilesEmpty")));
        // waitFor blocks until the scan's coroutine finishes.
        QCoro::waitFor(h.scanner().scan());
        h.settle();
        QCOMPARE(h.text(QStringLiteral("bigFilesCount")), QStringLiteral("1 found"));
        QQuickItem *found = row(h, "holiday.MP4");
        QVERIFY(found);
        QCOMPARE(textIn(found, "filePath"), QStringLiteral("~/Movies/holiday.MP4"));
        QCOMPARE(ScreenHarness::findIn(found, "typeSymbol")->property("symbol").toString(), QStringLiteral("play.rectangle"));
        // small.pdf sits in the scanned home folder yet gets no row.
        QVERIFY(!row(h, "small.pdf"));
    }
};

QTEST_MAIN(TestBigFilesView)
#include "tst_bigfilesview.moc"
