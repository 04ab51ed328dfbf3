/*
 * Tests DesktopWorkspace when no file manager can be reached: which folder it opens in place of
 * selecting an item, and that reveal and openTrash give folder URLs to the opener passed to its
 * constructor. initTestCase points the session bus at a socket path that does not exist, so every
 * request takes the folder route.
 */
#include "TestEnv.h"

#include "platform/Trash.h"
#include "platform/Workspace.h"

#include <QtTest>

class TestWorkspace : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // No file manager on a bus here: every request must fall back to a folder.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halvery-test-bus");
    }

    // The folder opened instead of selecting an item is never the item itself.
    void folderToOpenFor()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("Docs/run-me.sh")), 10);
        TestEnv::makeDir(env.inHome(QStringLiteral("Docs/Folder")));
        // A linked parent folder, used below to check that a path through a link is not opened.
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("Docs")), env.inHome(QStringLiteral("LinkToDocs"))));
        // A link to a file inside Docs, which must open Docs like the file itself.
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("Docs/run-me.sh")), env.inHome(QStringLiteral("Docs/link.sh"))));

        using W = platform::DesktopWorkspace;
        QCOMPARE(W::folderToOpenFor(env.inHome(QStringLiteral("Docs/run-me.sh"))), env.inHome(QStringLiteral("Docs")));
        QCOMPARE(W::folderToOpenFor(env.inHome(QStringLiteral("Docs/Folder"))), env.inHome(QStringLiteral("Docs")));
        // A trailing slash must not make the folder count as its own parent.
        QCOMPARE(W::folderToOpenFor(env.inHome(QStringLiteral("Docs/Folder/"))), env.inHome(QStringLiteral("Docs")));
        QCOMPARE(W::folderToOpenFor(env.inHome(QStringLiteral("Docs/link.sh"))), env.inHome(QStringLiteral("Docs")));
        // Missing items: the nearest folder that exists.
        QCOMPARE(W::folderToOpenFor(env.inHome(QStringLiteral("Docs/gone/deeper/x"))), env.inHome(QStringLiteral("Docs")));
        // A linked parent is not handed over; the folder above it is.
        QCOMPARE(W::folderToOpenFor(env.inHome(QStringLiteral("LinkToDocs/run-me.sh"))), env.home());
        // The root has no parent, so it is its own answer.
        QCOMPARE(W::folderToOpenFor(QStringLiteral("/")), QStringLiteral("/"));
    }

    void revealWithoutFileManagerOpensTheParentFolder()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("Docs/run-me.sh")), 10);
        QList<QUrl> opened;
        // The opener records each URL and reports success, so the test sees what would have been
        // opened.
        platform::DesktopWorkspace workspace([&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        workspace.reveal(env.inHome(QStringLiteral("Docs/run-me.sh")));
        // The opener may be called later from the event loop, so the count is polled rather than
        // read at once.
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0), QUrl::fromLocalFile(env.inHome(QStringLiteral("Docs"))));

        workspace.openTrash();
        QTRY_COMPARE(opened.size(), 2);
        QCOMPARE(opened.at(1), QUrl::fromLocalFile(platform::trash::homeTrashFilesPath()));
        // The home trash path lies inside the test environment, so nothing outside it is opened.
        QCOMPARE(opened.at(1).toLocalFile(), env.trashFiles());
    }
};

QTEST_GUILESS_MAIN(TestWorkspace)
#include "tst_workspace.moc"
