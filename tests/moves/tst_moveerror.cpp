/*
 * Checks the sentences the move code shows to people: MoveError descriptions, MoveProgress notes
 * on what became of an original, ProgramsHolding clauses and a RecordedItems notice. Most slots
 * come in QtTest data pairs: the _data slot adds rows, each holding a built error, progress event
 * or program list with the exact text expected, and the slot of the same name fetches one row at a
 * time and compares. kHostile, shapesText and kHiddenFolder are shared by the rows, and kHostile
 * feeds every row of namesCannotShapeMessages so shapesText can check that a name cannot break or
 * reverse a line.
 */
#include "core/ByteFormatter.h"
#include "moves/MoveError.h"
#include "moves/MoveProgress.h"
#include "moves/ProgramsHolding.h"
#include "moves/RecordedItems.h"

#include <QtTest>

#include <algorithm>

using Program = platform::processes::Program;

namespace {

// A file name that would start a line of its own and turn the rest around.
const QString kHostile = QStringLiteral("n") + QChar(0x202E) + QStringLiteral("ame\nline2.txt");

// Whether `text` holds a character that could break its line or turn it around.
bool shapesText(const QString &text)
{
    // True as soon as one character falls in a category that can end a line or change the reading
    // direction; an empty text gives false.
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const auto category = c.category();
        // The newline in kHostile is Other_Control and U+202E is Other_Format, so kHostile itself
        // gives true; a message passes only once the code under test has removed or replaced both.
        return category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
    });
}

// What a message says after a hidden folder's name.
const QString kHiddenFolder =
    QStringLiteral(", a hidden folder (file managers show it only when asked to show hidden files)");

} // namespace

// Lets MoveProgress serve as a QTest column type and go through QFETCH, which
// theOriginalsFateSaysWhatHappened needs.
Q_DECLARE_METATYPE(MoveProgress)

class TestMoveError : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a factory-built MoveError with the whole text errorDescription must return,
    // so any change of wording, punctuation or argument order fails here.
    void messages_data()
    {
        QTest::addColumn<MoveError>("error");
        QTest::addColumn<QString>("message");
        // Both sizes go through formatBytes, so the expected text follows whatever that formatter
        // prints; the first argument appears as what is needed and the second as what is
        // available.
        QTest::newRow("space") << MoveError::insufficientSpace(5000000000, 1200000000)
                               << QStringLiteral("Not enough free space on the external drive. Needs ") + formatBytes(5000000000)
                                      + QStringLiteral(", ") + formatBytes(1200000000) + QStringLiteral(" available.");
        // Zero available bytes still gives the same sentence, with formatBytes(0) in the available
        // slot; no other wording is chosen for it.
        QTest::newRow("space unreadable") << MoveError::insufficientSpace(10, 0)
                                          << QStringLiteral("Not enough free space on the external drive. Needs ")
                                                 + formatBytes(10) + QStringLiteral(", ") + formatBytes(0)
                                                 + QStringLiteral(" available.");
        // An empty cause leaves the colon and space at the end: the cause is appended as given,
        // with no full stop added after it.
        QTest::newRow("copy, empty text") << MoveError::copyFailed(QString())
                                          << QStringLiteral("Couldn't copy to the external drive: ");
        // The cause is set inside parentheses and followed by the sentence saying the original is
        // untouched.
        QTest::newRow("verification") << MoveError::verificationFailed(QStringLiteral("1 of 2 files couldn't be copied: a"))
                                      << QStringLiteral("The copied data didn't match the original (1 of 2 files couldn't be "
                                                        "copied: a). The original is untouched.");
        // The cause is inserted unchanged, so its own full stop stays and the sentence's follows
        // it: "Busy.." is the text expected.
        QTest::newRow("rename keeps a full stop") << MoveError::renameFailed(QStringLiteral("Busy."))
                                                  << QStringLiteral("Couldn't move the original aside to make room for the "
                                                                    "symlink: Busy.. Nothing was changed.");
        // The message names both steps of the undo: the original put back and the copy deleted.
        QTest::newRow("symlink") << MoveError::symlinkFailed(QStringLiteral("File exists"))
                                 << QStringLiteral("Couldn't create the symlink at the original location: File exists. The "
                                                   "original was put back and the copy was deleted.");
        QTest::newRow("missing") << MoveError::sourceMissing()
                                 << QStringLiteral("The file or folder no longer exists at its original location.");
        // Takes no name, so the message speaks of a folder with that name instead of naming it.
        QTest::newRow("exists") << MoveError::destinationExists()
                                << QStringLiteral("A folder with that name already exists on the external drive. Move or "
                                                  "rename it first.");
        // What went wrong, then only where both are and what to do: nothing was undone.
        QTest::newRow("not put back")
            << MoveError::originalNotPutBack(MoveError::symlinkFailed(QStringLiteral("File exists")).cause(),
                                             QStringLiteral("/h/.A.halvery-pending.1234ABCD"), QStringLiteral("/d/A"),
                                             QStringLiteral("It is safe at /h/.A.halvery-pending.1234ABCD."))
            << QStringLiteral("Couldn't create the symlink at the original location: File exists. It is safe at "
                              "/h/.A.halvery-pending.1234ABCD.");
    }

    // Compares the whole text rather than a part, so every row checks its wording end to end.
    void messages()
    {
        QFETCH(MoveError, error);
        QFETCH(QString, message);
        QCOMPARE(error.errorDescription(), message);
    }

    // These three refusals take no argument and have no exact text fixed here; each must only give
    // some description.
    void refusalsHaveMessages()
    {
        for (const auto &e : {MoveError::sourceIsSymlink(), MoveError::destinationInsideSource(), MoveError::alreadyMoving()})
            QVERIFY(!e.errorDescription().isEmpty());
    }

    // Every message that names a file, a folder, an attribute, a drive or a program reads
    // as one line in its own order, whatever the name holds.
    void namesCannotShapeMessages_data()
    {
        // One column: the finished text each builder produced from names that hold kHostile.
        QTest::addColumn<QString>("message");
        // kept holds kHostile in its destination and in trashedAt, with originalChanged set, so
        // the fate text built from it must carry the name.
        MoveProgress kept = MoveProgress::done(QStringLiteral("/h/A"), QStringLiteral("/d/") + kHostile, 0, true);
        kept.originalChanged = true;
        kept.trashedAt = QStringLiteral("/h/.local/share/Trash/files/") + kHostile;
        // left gets a hidden pending path built around kHostile and, below, a program named
        // kHostile, so both its left-in-place note and its programs note must carry the name.
        MoveProgress left = MoveProgress::done(QStringLiteral("/h/A"), QStringLiteral("/d/A"), 0, false,
                                               QStringLiteral("/h/.") + kHostile + QStringLiteral(".halvery-pending.1"));
        left.programsUsingOriginal = {Program{7, kHostile, Program::openFile}};
        // The note names a path and an attribute, both made from kHostile.
        QTest::newRow("metadata note") << MoveProgress::metadataNote({QStringLiteral("sub/") + kHostile
                                                                      + QStringLiteral(": user.") + kHostile});
        QTest::newRow("kept original") << kept.originalFate();
        QTest::newRow("left in place") << left.leftInPlaceNote();
        // The programs note goes through sentences, as it is joined with other notes.
        QTest::newRow("programs") << MoveProgress::sentences({left.programsNote()});
        // Two parts joined by sentences, each holding a hostile name, so the check covers the
        // joining as well as each part.
        QTest::newRow("a result and its notes")
            << MoveProgress::sentences({QStringLiteral("Moved caches to ") + kHostile, kept.originalFate()});
        QTest::newRow("verification") << MoveError::verificationFailed(QStringLiteral("1 of 2 files couldn't be copied: ")
                                                                        + kHostile)
                                              .errorDescription();
        // cause() rather than errorDescription(): the cause text given to copyFailed is checked
        // alone.
        QTest::newRow("copy failed, cause") << MoveError::copyFailed(kHostile).cause();
        QTest::newRow("name not text") << MoveError::nameNotText(kHostile).errorDescription();
        QTest::newRow("earlier move") << MoveError::earlierMoveUnfinished(kHostile).errorDescription();
        // A journal record marked heldBack, both paths ending in kHostile, read through
        // RecordedItems' keptNotice.
        MoveJournal::Record heldBack;
        heldBack.source = QStringLiteral("/h/") + kHostile;
        heldBack.destination = QStringLiteral("/d/") + kHostile;
        heldBack.heldBack = true;
        QTest::newRow("held back") << RecordedItems(heldBack).keptNotice();
    }

    void namesCannotShapeMessages()
    {
        QFETCH(QString, message);
        // Passes only when no line-breaking or direction character is left, yet "ame" and
        // "line2.txt" both remain below, so a name simply dropped would fail too.
        QVERIFY2(!shapesText(message), qPrintable(message));
        // The name is still there, every other character of it kept.
        QVERIFY2(message.contains(QStringLiteral("ame")) && message.contains(QStringLiteral("line2.txt")),
                 qPrintable(message));
    }

    // Programs are named once per name, with their number, and say what they hold.
    void programsAreNamedOncePerName_data()
    {
        // Rows pair a list of programs with the clause ProgramsHolding::clause must build for the
        // place named Bravo; after its first mention the place is called "it".
        QTest::addColumn<QList<Program>>("programs");
        QTest::addColumn<QString>("clause");
        // The workingFolder kind, used by most rows.
        const auto cwd = Program::workingFolder;
        // Two programs of one name and one kind give one entry with the count 2 and the plural
        // verb.
        QTest::newRow("two of one name")
            << QList<Program>{{11, QStringLiteral("bash"), cwd}, {12, QStringLiteral("bash"), cwd}}
            << QStringLiteral("2 programs named “bash” have their working folders in Bravo");
        // bash appears with two kinds, so its one entry joins both phrases with "and", and vim
        // follows as the second name; names keep their order of first appearance, while within
        // bash open files come before the working folder although the list gives the working
        // folder first.
        QTest::newRow("two of one name holding different things, and another")
            << QList<Program>{{11, QStringLiteral("bash"), cwd}, {13, QStringLiteral("vim"), Program::openFile},
                              {12, QStringLiteral("bash"), Program::openFile}}
            << QStringLiteral("2 programs named “bash” have files in Bravo open and have their working folders in it "
                              "and “vim” has files in it open");
        // An empty name gives "A program the system doesn't name", and the openForWriting kind
        // gives "open for writing".
        QTest::newRow("one the system doesn't name")
            << QList<Program>{{0, {}, Program::openForWriting}}
            << QStringLiteral("A program the system doesn't name has a file in Bravo open for writing");
        // Seven programs under five names: a (counted twice), b, c and d are named in order of
        // first appearance, and the two e programs are counted as "2 more programs", so the
        // remainder counts programs, not names.
        QTest::newRow("past four names")
            << QList<Program>{{1, QStringLiteral("a"), cwd}, {2, QStringLiteral("b"), cwd}, {3, QStringLiteral("c"), cwd},
                              {4, QStringLiteral("d"), cwd}, {5, QStringLiteral("e"), cwd}, {6, QStringLiteral("e"), cwd},
                              {7, QStringLiteral("a"), cwd}}
            << QStringLiteral("2 programs named “a” have their working folders in Bravo, “b” has its working folder in "
                              "it, “c” has its working folder in it, “d” has its working folder in it, and 2 more "
                              "programs use it");
        // Five names with one program each: the fifth is counted with the singular "1 more program
        // uses it".
        QTest::newRow("one past four names")
            << QList<Program>{{1, QStringLiteral("a"), cwd}, {2, QStringLiteral("b"), cwd}, {3, QStringLiteral("c"), cwd},
                              {4, QStringLiteral("d"), cwd}, {5, QStringLiteral("e"), cwd}}
            << QStringLiteral("“a” has its working folder in Bravo, “b” has its working folder in it, “c” has its "
                              "working folder in it, “d” has its working folder in it, and 1 more program uses it");
    }

    void programsAreNamedOncePerName()
    {
        QFETCH(QList<Program>, programs);
        QFETCH(QString, clause);
        QCOMPARE(ProgramsHolding::clause(programs, QStringLiteral("Bravo")), clause);
    }

    // An original left where it was says what was tried on it, and that it stands under
    // a hidden name, which file managers do not show.
    void anOriginalLeftSaysWhatWasTriedAndWhereItIs_data()
    {
        // deletionTried chooses between "the Trash" and "the Trash or deleted"; folder chooses
        // "folder" or "file" in the hidden-name sentence.
        QTest::addColumn<bool>("deletionTried");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("note");
        // Shared middle of both notes; it stops at "a hidden " so each row adds the kind and the
        // explanation in brackets.
        const QString where = QStringLiteral(", so no space was freed yet. It is still at /h/.A.halvery-pending.1, a hidden ");
        QTest::newRow("the Trash refused a folder")
            << false << true
            << QStringLiteral("The original couldn't be moved to the Trash") + where
                   + QStringLiteral("folder (file managers show it only when asked to show hidden files).");
        QTest::newRow("neither the Trash nor deletion took a file")
            << true << false
            << QStringLiteral("The original couldn't be moved to the Trash or deleted") + where
                   + QStringLiteral("file (file managers show it only when asked to show hidden files).");
    }

    void anOriginalLeftSaysWhatWasTriedAndWhereItIs()
    {
        QFETCH(bool, deletionTried);
        QFETCH(bool, folder);
        QFETCH(QString, note);
        // The fifth argument makes this an original left at the hidden pending path.
        MoveProgress left = MoveProgress::done(QStringLiteral("/h/A"), QStringLiteral("/d/A"), 0, false,
                                               QStringLiteral("/h/.A.halvery-pending.1"));
        left.deletionTried = deletionTried;
        left.originalLeftIsFolder = folder;
        // Both accessors must give the same text: with the original left in place, its fate is
        // exactly the left-in-place note.
        QCOMPARE(left.leftInPlaceNote(), note);
        QCOMPARE(left.originalFate(), note);
        // A name that is not hidden is only named.
        QCOMPARE(MoveProgress::placeNamed(QStringLiteral("/h/A"), folder), QStringLiteral("/h/A"));
    }

    // What became of the original says what happened: a Trash that refused it when it
    // was deleted instead, a deletion that stopped partway, and what programs that only
    // work in it may have written there.
    void theOriginalsFateSaysWhatHappened_data()
    {
        // Each row is a whole MoveProgress whose flags and paths choose the fate sentence.
        QTest::addColumn<MoveProgress>("done");
        QTest::addColumn<QString>("fate");
        const QString copy = QStringLiteral("/d/A");
        const QString aside = QStringLiteral("/h/.A.halvery-pending.1");

        // deletionTried alone, with no path left and no Trash path, reads as a Trash refusal
        // followed by deletion.
        MoveProgress refused = MoveProgress::done(QStringLiteral("/h/A"), copy, 10, false);
        refused.deletionTried = true;
        QTest::newRow("the Trash refused, so deleted instead")
            << refused
            << QStringLiteral("The original couldn't be moved to the Trash, so it was deleted instead — the space is free "
                              "now, and your copy lives on the external drive.");
        // A copy of refused with deleteRequested set: the same outcome now reads as what was
        // asked, with no mention of the Trash.
        MoveProgress asked = refused;
        asked.deleteRequested = true;
        QTest::newRow("deleted as asked")
            << asked << QStringLiteral("The original was deleted — the space is free now, and your copy lives on the "
                                       "external drive.");

        // Every flag of a partial deletion at once; in the expected text deleteRequested and
        // writersUnchecked give the opening reason, originalPartlyDeleted the middle, and the
        // pending path with kHiddenFolder says where the rest is.
        MoveProgress partly = MoveProgress::done(QStringLiteral("/h/A"), copy, 0, false, aside);
        partly.deletionTried = true;
        partly.deleteRequested = true;
        partly.originalPartlyDeleted = true;
        partly.writersUnchecked = true;
        QTest::newRow("a deletion stopped at a file it couldn't check, no Trash")
            << partly
            << QStringLiteral("You chose to delete the original right away, but part of it was kept, because Halvery "
                              "couldn't check that no program still writes to it. Some files of the original, which the "
                              "copy on the external drive has too, were deleted, but the rest couldn't be moved to the "
                              "Trash: it is still at ")
                   + aside + kHiddenFolder
                   + QStringLiteral(". It may hold changes, which the copy on the external drive lacks: keep it until you "
                                    "have compared it with the copy at /d/A.");
        // A start that compared what was left with the drive's copy names what went.
        MoveProgress named = MoveProgress::done(QStringLiteral("/h/A"), copy, 0, true);
        // With trashedAt and originalChanged set, the reason becomes the change since the last
        // copy, and the two deletedFiles are listed joined with "and".
        named.trashedAt = QStringLiteral("/t/A");
        named.deletionTried = true;
        named.deleteRequested = true;
        named.originalPartlyDeleted = true;
        named.originalChanged = true;
        named.deletedFiles = {QStringLiteral("/h/A/a.txt"), QStringLiteral("/h/A/sub")};
        QTest::newRow("a deletion cut short, what went named")
            << named
            << QStringLiteral("You chose to delete the original right away, but part of it went to the Trash instead, "
                              "because it changed after its last copy to the external drive. Halvery deleted /h/A/a.txt "
                              "and /h/A/sub, which the copy on the external drive has too. The rest of the original, in "
                              "the Trash, holds changes, which the copy on the external drive lacks: don't empty the "
                              "Trash until you have compared the two. The rest of the original is at /t/A and the copy "
                              "at /d/A.");
        // Without deleteRequested or writersUnchecked, the partial deletion is told as a Trash
        // refusal and ends on the hidden-path phrase plus its own full stop.
        MoveProgress partlyLeft = MoveProgress::done(QStringLiteral("/h/A"), copy, 0, false, aside);
        partlyLeft.deletionTried = true;
        partlyLeft.originalPartlyDeleted = true;
        QTest::newRow("a deletion that failed partway, no Trash")
            << partlyLeft
            << QStringLiteral("The original couldn't be moved to the Trash, and only part of it could be deleted. The rest "
                              "is still at ")
                   + aside + kHiddenFolder + QLatin1Char('.');

        // One program with its working folder in the original, and a Trash path: the sentence
        // names that kind in the singular and gives both places.
        MoveProgress working = MoveProgress::done(QStringLiteral("/h/A"), copy, 10, true);
        working.trashedAt = QStringLiteral("/t/A");
        working.programsUsingOriginal = {{11, QStringLiteral("bash"), Program::workingFolder}};
        QTest::newRow("a program with its working folder in it")
            << working
            << QStringLiteral("The original in the Trash may hold what a program with its working folder in it writes "
                              "there, which the copy on the external drive lacks: don't empty the Trash until you have "
                              "compared the two. The original is at /t/A and the copy at /d/A.");
        // writersUnchecked with the original in the Trash: the text opens by saying the check
        // couldn't be made.
        MoveProgress unchecked = MoveProgress::done(QStringLiteral("/h/A"), copy, 10, true);
        unchecked.trashedAt = QStringLiteral("/t/A");
        unchecked.writersUnchecked = true;
        QTest::newRow("to the Trash as asked, writers not checked")
            << unchecked
            << QStringLiteral("The original went to the Trash, but Halvery couldn't check that no program still writes to "
                              "it. The original in the Trash may hold changes, which the copy on the external drive "
                              "lacks: don't empty the Trash until you have compared the two. The original is at /t/A and "
                              "the copy at /d/A.");
        // writersUnchecked with the original left aside: "was kept" leads, then the Trash refusal
        // and the hidden path.
        MoveProgress uncheckedLeft = MoveProgress::done(QStringLiteral("/h/A"), copy, 0, false, aside);
        uncheckedLeft.writersUnchecked = true;
        QTest::newRow("the Trash refused, writers not checked")
            << uncheckedLeft
            << QStringLiteral("The original was kept, because Halvery couldn't check that no program still writes to it. "
                              "The original couldn't be moved to the Trash, so no space was freed yet: it is still at ")
                   + aside + kHiddenFolder
                   + QStringLiteral(". It may hold changes, which the copy on the external drive lacks: keep it until you "
                                    "have compared it with the copy at /d/A.");
        // working plus a vim holding an open file, and originalChanged: changes and program writes
        // are told together, with "programs" in the plural.
        MoveProgress writing = working;
        writing.programsUsingOriginal << Program{12, QStringLiteral("vim"), Program::openFile};
        writing.originalChanged = true;
        QTest::newRow("programs writing to a file of it, and a change")
            << writing
            << QStringLiteral("The original in the Trash holds changes and what programs still write to it, which the copy "
                              "on the external drive lacks: don't empty the Trash until you have compared the two. The "
                              "original is at /t/A and the copy at /d/A.");
    }

    void theOriginalsFateSaysWhatHappened()
    {
        QFETCH(MoveProgress, done);
        QFETCH(QString, fate);
        QCOMPARE(done.originalFate(), fate);
    }

    // done is terminal and has no left-in-place note unless a pending path is passed; planning is
    // not terminal; failed keeps the error it was given, compared with ==.
    void doneEvents()
    {
        const auto done = MoveProgress::done(QStringLiteral("/h/A"), QStringLiteral("/d/A"), 10, true);
        QVERIFY(done.isTerminal());
        QVERIFY(done.leftInPlaceNote().isEmpty());
        const auto left = MoveProgress::done(QStringLiteral("/h/A"), QStringLiteral("/d/A"), 0, false,
                                             QStringLiteral("/h/.A.halvery-pending.1"));
        QVERIFY(left.leftInPlaceNote().contains(QStringLiteral("/h/.A.halvery-pending.1")));
        QVERIFY(!MoveProgress::planning().isTerminal());
        QCOMPARE(MoveProgress::failed(MoveError::sourceMissing()).error, MoveError::sourceMissing());
    }
};

// Runs the slots with a core application object and no GUI.
QTEST_GUILESS_MAIN(TestMoveError)
#include "tst_moveerror.moc"
