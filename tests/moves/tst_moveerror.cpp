#include "core/ByteFormatter.h"
#include "moves/MoveError.h"
#include "moves/MoveProgress.h"

#include <QtTest>

class TestMoveError : public QObject
{
    Q_OBJECT
private slots:
    void messages_data()
    {
        QTest::addColumn<MoveError>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("space") << MoveError::insufficientSpace(5000000000, 1200000000)
                               << QStringLiteral("Not enough free space on the external drive. Needs ") + formatBytes(5000000000)
                                      + QStringLiteral(", ") + formatBytes(1200000000) + QStringLiteral(" available.");
        QTest::newRow("space unreadable") << MoveError::insufficientSpace(10, 0)
                                          << QStringLiteral("Not enough free space on the external drive. Needs ")
                                                 + formatBytes(10) + QStringLiteral(", ") + formatBytes(0)
                                                 + QStringLiteral(" available.");
        QTest::newRow("copy, empty text") << MoveError::copyFailed(QString())
                                          << QStringLiteral("Couldn't copy to the external drive: ");
        QTest::newRow("verification") << MoveError::verificationFailed(QStringLiteral("1 of 2 files couldn't be copied: a"))
                                      << QStringLiteral("The copied data didn't match the original (1 of 2 files couldn't be "
                                                        "copied: a). The original is untouched.");
        QTest::newRow("rename keeps a full stop") << MoveError::renameFailed(QStringLiteral("Busy."))
                                                  << QStringLiteral("Couldn't move the original aside to make room for the "
                                                                    "symlink: Busy.. Nothing was changed.");
        QTest::newRow("symlink") << MoveError::symlinkFailed(QStringLiteral("File exists"))
                                 << QStringLiteral("Couldn't create the symlink at the original location: File exists. The "
                                                   "original was put back and the copy was deleted.");
        QTest::newRow("missing") << MoveError::sourceMissing()
                                 << QStringLiteral("The file or folder no longer exists at its original location.");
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

    void messages()
    {
        QFETCH(MoveError, error);
        QFETCH(QString, message);
        QCOMPARE(error.errorDescription(), message);
    }

    void refusalsHaveMessages()
    {
        for (const auto &e : {MoveError::sourceIsSymlink(), MoveError::destinationInsideSource(), MoveError::alreadyMoving()})
            QVERIFY(!e.errorDescription().isEmpty());
    }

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

QTEST_GUILESS_MAIN(TestMoveError)
#include "tst_moveerror.moc"
