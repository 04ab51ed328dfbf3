/*
 * Tests the Trash code of `platform::trash` against the layout other desktop tools read, working
 * on raw byte paths so that names which are not valid text still round-trip. Helpers at the top
 * read files through POSIX calls, parse `.trashinfo` files and run the `trash-cli` and `gio`
 * command-line tools. Each test slot builds a `TestEnv`, creates items, calls `moveToTrash` or
 * `restore`, and then checks the files, info files and `directorysizes` lines that result. Several
 * tests swap in a placement finder to stand for a second file system, or a hook that fires just
 * before the act, to change folders mid-call. The `cleanup` slot clears the finder after every
 * test so it cannot leak into the next.
 */
#include "LinkSwap.h"
#include "TestEnv.h"

#include "platform/FileSystem.h"
#include "platform/Trash.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// Converts a text path to the local 8-bit file-name bytes, the form the POSIX helpers below and
// the `trash` API's raw overloads take.
QByteArray raw(const QString &path) { return QFile::encodeName(path); }


// Reads a whole file by its byte path with plain `open`/`read`, so names that a `QString` cannot
// hold reach the file system unchanged. A missing or unreadable file gives an empty array, the
// same as an empty file.
QByteArray readRaw(const QByteArray &path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return {};
    char buffer[4096];
    // Reads in 4096-byte chunks until `read` returns 0 at end of file or -1 on error. Either way
    // the loop stops and keeps what was read so far.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

// Uses `lstat`, so a link counts as existing even when its target does not, and a trashed link is
// found as the link itself.
bool existsRaw(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// With no '/' in the path, `lastIndexOf` gives -1 and the whole path is returned, since `mid(0)`
// is the full array.
QByteArray lastComponent(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }
QByteArray parentOf(const QByteArray &path) { return path.left(path.lastIndexOf('/')); }

// The .trashinfo of a trashed item: the three lines a reader expects, nothing else.
struct TrashInfo
{
    bool wellFormed = false;
    QByteArray path;         // decoded Path=
    QDateTime deletionDate;  // local time
};

// Maps an item under `<Trash>/files/` to its info file. For example,
// `/h/.local/share/Trash/files/a.txt` loses two components to become `/h/.local/share/Trash`, then
// gains `/info/a.txt.trashinfo`.
QByteArray infoFileOf(const QByteArray &trashedPath)
{
    return parentOf(parentOf(trashedPath)) + "/info/" + lastComponent(trashedPath) + ".trashinfo";
}

// A missing info file reads as empty, which splits into one element, so it comes back with
// `wellFormed` false rather than failing.
TrashInfo readInfo(const QByteArray &trashedPath)
{
    const QList<QByteArray> lines = readRaw(infoFileOf(trashedPath)).split('\n');
    TrashInfo info;
    // Splitting on '\n' must give exactly four parts, the last one empty. This requires a trailing
    // newline after `DeletionDate=` and rejects any extra line.
    if (lines.size() != 4 || lines[0] != "[Trash Info]" || !lines[1].startsWith("Path=")
        || !lines[2].startsWith("DeletionDate=") || !lines[3].isEmpty())
        return info;
    info.wellFormed = true;
    // `mid(5)` drops "Path=" and the rest is percent-decoded, so the result compares byte for byte
    // with the raw original path.
    info.path = QByteArray::fromPercentEncoding(lines[1].mid(5));
    // `mid(13)` drops "DeletionDate=". The format carries no zone, so the `QDateTime` is read as
    // local time, matching `currentDateTime()` in the tests.
    info.deletionDate = QDateTime::fromString(QString::fromLatin1(lines[2].mid(13)), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return info;
}

// `text` with each \xNN written back as the byte it stands for.
QByteArray unescapeBytes(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Needs an index `i + 3` inside the text so that both hex digits exist. A lone backslash
        // or a truncated escape at the end is copied as it is.
        if (text.at(i) == '\\' && i + 3 < text.size() && text.at(i + 1) == 'x') {
            // Two hex digits are parsed as one byte, so `a\x20b` gives `a b`. Digits that are not
            // hex make `toInt` return 0, which appends a NUL byte.
            out.append(char(text.mid(i + 2, 2).toInt(nullptr, 16)));
            // Skips the 'x' and the two digits; the loop's `++i` then steps past the fourth
            // character of the escape.
            i += 3;
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}

// A tool of the desktop, run with the test's own HOME and XDG folders.
struct ToolRun
{
    bool ran = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the program and waits up to 10 s for it to launch and up to 60 s for it to finish. If
// either wait runs out, `ran` stays false and the exit code stays -1.
ToolRun runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    ToolRun run;
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.start();
    if (!p.waitForStarted(10000))
        return run;
    // The input goes in before the write channel closes, so a tool that reads a prompt answer from
    // stdin sees end of input after it and cannot block.
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        // A timed-out process is killed and then awaited, so it does not outlive the test; nothing
        // it printed is returned.
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.ran = true;
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// gio reaches the Trash through the desktop's virtual file system daemon, which
// needs a session bus of its own.
ToolRun runGio(const QStringList &arguments)
{
    // Runs `dbus-run-session -- gio <arguments>`, so each call gets a fresh bus that ends with the
    // command.
    return runTool(QStringLiteral("dbus-run-session"), QStringList{QStringLiteral("--"), QStringLiteral("gio")} + arguments);
}

// Returns an empty string when `gio` can list the Trash here. Otherwise it returns the reason to
// skip, including `gio`'s own stderr when the probe ran but failed.
QString skipUnlessGioTrashWorks()
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        return QStringLiteral("gio is not installed (package libglib2.0-bin)");
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        return QStringLiteral("dbus-run-session is not installed (package dbus)");
    const ToolRun probe = runGio({QStringLiteral("trash"), QStringLiteral("--list")});
    if (!probe.ran || probe.exitCode != 0)
        return QStringLiteral("gio cannot list the Trash here (package gvfs): ") + QString::fromLocal8Bit(probe.err);
    return {};
}

// The names a user's files really have, and those that broke trashing before. The
// peers list every one; each puts back only the names its own Trash can hold
// (trash-cli handles no name that is not UTF-8, and gio 2.74 restores to the escaped
// form of a path that is not plain ASCII).
void addNames()
{
    // Each row is a raw file name plus whether `trash-cli` and `gio` are expected to restore it.
    // Listing is checked for every row in both tools.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("trashCliRestores");
    QTest::addColumn<bool>("gioRestores");
    QTest::newRow("plain") << QByteArray("report.pdf") << true << true;
    // The lengths sit around the 255-byte limit on a file-name component. A Trash name also has to
    // leave room for the 10 bytes of ".trashinfo" on its info file.
    QTest::newRow("246 bytes") << QByteArray(246, 'a') << true << true;
    QTest::newRow("250 bytes with an extension") << QByteArray(246, 'b') + ".txt" << true << true;
    QTest::newRow("255 bytes") << QByteArray(255, 'c') << true << true;
    QByteArray twoByte;
    // 127 two-byte letters make 254 bytes, and the "x" brings the name to exactly 255 bytes.
    for (int i = 0; i < 127; ++i)
        twoByte += "é";
    QTest::newRow("255 bytes of two-byte letters") << twoByte + "x" << true << false;
    QTest::newRow("percent signs") << QByteArray("100% done %.txt") << true << true;
    QTest::newRow("newline") << QByteArray("first\nsecond.txt") << true << false;
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9 \xff\xfe.txt") << false << false;
    QTest::newRow("URL characters") << QByteArray("a b#c?d&e=f+g.txt") << true << true;
}

} // namespace

class TestTrash : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls `cleanup` after each test function and data row, so a placement finder set by
    // a drive test never reaches the next test.
    void cleanup() { trash::setPlacementFinderForTesting({}); }

    void namesRoundTrip_data() { addNames(); }
    void namesRoundTrip()
    {
        QFETCH(QByteArray, name);
        TestEnv env;
        // The path is built from bytes, so names that are not UTF-8 or contain a newline are
        // created exactly as given.
        const QByteArray path = raw(env.home()) + '/' + name;
        QList<trash::Outcome> outcomes;
        // The same name twice: the second must get a name of its own in the Trash.
        for (const QByteArray &content : {QByteArray("first"), QByteArray("second")}) {
            TestEnv::writeRaw(path, content);
            const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
            const trash::Outcome outcome = trash::moveToTrash(path);
            QVERIFY2(outcome.ok, qPrintable(outcome.error));
            // The item must be gone from its place after the move, not copied.
            QVERIFY(!existsRaw(path));
            QVERIFY(outcome.trashedRawPath.startsWith(raw(env.trashFiles()) + '/'));
            // Encoding the text form of the trashed path must give back the raw path, so callers
            // that only keep `trashedPath` can still find the item.
            QCOMPARE(raw(outcome.trashedPath), outcome.trashedRawPath); // survives as text
            // The info file's name is the Trash name plus ".trashinfo" (10 bytes), and both must
            // fit in one 255-byte component.
            QVERIFY(lastComponent(outcome.trashedRawPath).size() + 10 <= 255);
            QCOMPARE(readRaw(outcome.trashedRawPath), content);
            const TrashInfo info = readInfo(outcome.trashedRawPath);
            QVERIFY(info.wellFormed);
            QCOMPARE(info.path, path);
            QVERIFY(info.deletionDate >= before.addSecs(-1) && info.deletionDate <= QDateTime::currentDateTime());
            outcomes << outcome;
        }
        // Both items came from the same original path, so the Trash must have given the second one
        // a different name.
        QVERIFY(outcomes[0].trashedRawPath != outcomes[1].trashedRawPath);

        // Restoring also removes the item's info file, so the Trash no longer lists it.
        QVERIFY(trash::restore(outcomes[0].trashedRawPath, path));
        QCOMPARE(readRaw(path), QByteArray("first"));
        QVERIFY(!existsRaw(infoFileOf(outcomes[0].trashedRawPath)));
        // The original place is taken now: the second stays in the Trash.
        QVERIFY(!trash::restore(outcomes[1].trashedRawPath, path));
        QCOMPARE(readRaw(path), QByteArray("first"));
        QVERIFY(existsRaw(outcomes[1].trashedRawPath));
        QVERIFY(existsRaw(infoFileOf(outcomes[1].trashedRawPath)));
        // The files left over are removed by hand; the second one never left the Trash.
        QVERIFY(::unlink(path.constData()) == 0);
        QVERIFY(::unlink(outcomes[1].trashedRawPath.constData()) == 0);
    }

    void trashCliListsAndRestores_data() { addNames(); }
    void trashCliListsAndRestores()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, trashCliRestores);
        // Either tool may be missing, so the row is skipped rather than failed.
        if (QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("trash-restore")).isEmpty())
            QSKIP("trash-list and trash-restore are not installed (package trash-cli)");
        TestEnv env;
        const QByteArray folder = raw(env.inHome(QStringLiteral("docs")));
        // The item goes in its own `docs` folder, so `trash-restore` given that folder lists just
        // this one item.
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const QByteArray path = folder + '/' + name;
        TestEnv::writeRaw(path, "kept safe");
        const trash::Outcome outcome = trash::moveToTrash(path);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));

        const ToolRun list = runTool(QStringLiteral("trash-list"), {});
        QVERIFY2(list.ran && list.exitCode == 0, list.err.constData());
        // "date time path": the path read back from the info file is the original
        // (bytes that are not UTF-8 printed as replacement characters).
        QVERIFY2(QString::fromUtf8(list.out).contains(QLatin1Char(' ') + QString::fromUtf8(path) + QLatin1Char('\n')),
                 list.out.constData());

        // Rows whose names `trash-cli` cannot put back stop once the listing has been checked.
        if (!trashCliRestores)
            return;
        // `trash-restore` lists the trashed items under the folder and reads the number of the one
        // to restore from stdin; "0\n" picks the first and only one.
        const ToolRun restore = runTool(QStringLiteral("trash-restore"), {QFile::decodeName(folder)}, "0\n");
        QVERIFY2(restore.ran && restore.exitCode == 0, restore.err.constData());
        QCOMPARE(readRaw(path), QByteArray("kept safe"));
        QVERIFY(!existsRaw(outcome.trashedRawPath));
        QVERIFY(!existsRaw(infoFileOf(outcome.trashedRawPath)));
    }

    void gioListsAndRestores_data() { addNames(); }
    void gioListsAndRestores()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, gioRestores);
        TestEnv env;
        // The `TestEnv` is created before the probe, so `gio` checks the test's own Trash rather
        // than the user's.
        if (const QString why = skipUnlessGioTrashWorks(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray path = raw(env.home()) + '/' + name;
        TestEnv::writeRaw(path, "kept safe");
        const trash::Outcome outcome = trash::moveToTrash(path);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));

        // One line per item: "trash:///<percent-encoded name>" TAB "<original path>", the
        // path's bytes outside printable ASCII written as \xNN.
        const ToolRun list = runGio({QStringLiteral("trash"), QStringLiteral("--list")});
        QVERIFY2(list.ran && list.exitCode == 0, list.err.constData());
        QByteArray uri;
        QByteArray listed;
        for (const QByteArray &line : list.out.split('\n')) {
            const QByteArray lineUri = line.left(line.indexOf('\t'));
            if (QByteArray::fromPercentEncoding(lineUri.mid(9)) == lastComponent(outcome.trashedRawPath)) {
                uri = lineUri;
                // The original-path column is unescaped back to raw bytes, so it can be compared
                // with `path` even for names that are not plain ASCII.
                listed = unescapeBytes(line.mid(line.indexOf('\t') + 1));
            }
        }
        QVERIFY2(!uri.isEmpty(), list.out.constData());
        QCOMPARE(listed, path);

        if (!gioRestores)
            return;
        // `gio` restores by the listed URI, not by a path.
        const ToolRun restore = runGio({QStringLiteral("trash"), QStringLiteral("--restore"), QString::fromLatin1(uri)});
        QVERIFY2(restore.ran && restore.exitCode == 0, restore.err.constData());
        QCOMPARE(readRaw(path), QByteArray("kept safe"));
        QVERIFY(!existsRaw(outcome.trashedRawPath));
    }

    void danglingLinkIsTrashedAsALink()
    {
        TestEnv env;
        const QString link = env.inHome(QStringLiteral("dangling"));
        // The link points into a `gone` folder that never exists, so following the link would fail
        // or create something.
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("gone/away")), link));
        const trash::Outcome outcome = trash::moveToTrash(link);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        // The item in the Trash must still be a link with the same target, showing that the link
        // itself was moved and not its target.
        QVERIFY(fs::isSymlink(outcome.trashedPath));
        QCOMPARE(QFile::symLinkTarget(outcome.trashedPath), env.inHome(QStringLiteral("gone/away")));
        // Trashing must not have created the missing target's parent folder.
        QVERIFY(!QFileInfo::exists(env.inHome(QStringLiteral("gone"))));
        QVERIFY(trash::restore(outcome.trashedPath, link));
        QVERIFY(fs::isSymlink(link));
    }

    void missingItemFails()
    {
        TestEnv env;
        const trash::Outcome outcome = trash::moveToTrash(env.inHome(QStringLiteral("nothing-here")));
        QVERIFY(!outcome.ok);
        // The failure is reported both as the enum value and as its matching message text.
        QCOMPARE(outcome.failure, std::optional(trash::TrashError::itemMissing));
        QCOMPARE(outcome.error, trash::message(trash::TrashError::itemMissing));
    }

    // Folders get a line in directorysizes (size as du counts it, the info file's
    // time, the name percent-encoded); restoring a folder drops its line.
    void folderSizesAreKept()
    {
        TestEnv env;
        const QString project = env.inHome(QStringLiteral("Project"));
        // `a.bin` is reached three ways: directly, through a symlink in `sub`, and through a hard
        // link. The expected size comes from `du`, which counts hard-linked data once and a
        // symlink as the link itself.
        TestEnv::makeFile(project + QStringLiteral("/a.bin"), 100000);
        TestEnv::makeFile(project + QStringLiteral("/sub/b.bin"), 5000);
        QVERIFY(QFile::link(project + QStringLiteral("/a.bin"), project + QStringLiteral("/sub/link")));
        QVERIFY(::link(raw(project + QStringLiteral("/a.bin")).constData(), raw(project + QStringLiteral("/hard.bin")).constData()) == 0);
        // The space and '%' in this name show the percent-encoding that its `directorysizes` line
        // uses.
        const QString odd = env.inHome(QStringLiteral("My Folder 100%"));
        TestEnv::makeFile(odd + QStringLiteral("/c.txt"), 10);

        const trash::Outcome first = trash::moveToTrash(project);
        const trash::Outcome second = trash::moveToTrash(odd);
        QVERIFY(first.ok && second.ok);
        const QString sizesFile = env.dataHome() + QStringLiteral("/Trash/directorysizes");
        // Reads `directorysizes` fresh on each call. A missing file gives an empty list; a file
        // ending in '\n' gives a trailing empty element.
        const auto lines = [&] {
            QFile f(sizesFile);
            return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>();
        };
        const auto du = [](const QString &path) {
            // `du -s -B1` prints the total in bytes followed by a tab and the path, so the first
            // field is the size.
            const ToolRun run = runTool(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("-B1"), path});
            return run.out.split('\t').first();
        };
        // The time on each line is the modification time of the item's info file, in whole seconds
        // since the epoch.
        const auto mtime = [](const trash::Outcome &o) {
            struct stat st;
            ::stat(infoFileOf(o.trashedRawPath).constData(), &st);
            return QByteArray::number(qint64(st.st_mtime));
        };
        // Lines come in trashing order: size, a space, the time, a space, then the percent-encoded
        // name.
        QCOMPARE(lines(), (QList<QByteArray>{du(first.trashedPath) + ' ' + mtime(first) + " Project",
                                             du(second.trashedPath) + ' ' + mtime(second) + " My%20Folder%20100%25",
                                             QByteArray()}));
        // Restoring `Project` drops just its line; the other folder's line stays as it was.
        QVERIFY(trash::restore(first.trashedPath, project));
        QCOMPARE(lines(), (QList<QByteArray>{du(second.trashedPath) + ' ' + mtime(second) + " My%20Folder%20100%25",
                                             QByteArray()}));
        QVERIFY(QFile::exists(project + QStringLiteral("/sub/b.bin")));
        // A file gets no line.
        TestEnv::makeFile(env.inHome(QStringLiteral("plain.txt")), 10);
        QVERIFY(trash::moveToTrash(env.inHome(QStringLiteral("plain.txt"))).ok);
        // One line plus the trailing empty element; the trashed plain file added nothing.
        QCOMPARE(lines().size(), 2);
    }

    // Where the Trash cannot be made, nothing is written anywhere else (the working
    // folder above all) and the item stays where it was.
    void unusableDataFolderFailsCleanly()
    {
        TestEnv env;
        // A regular file at `.local` means `.local/share/Trash` cannot be created under home.
        TestEnv::makeFile(env.inHome(QStringLiteral(".local")), 10); // a file where a folder belongs
        const QString item = env.inHome(QStringLiteral("doc.txt"));
        TestEnv::makeFile(item, 10);
        // A fresh empty working folder shows whether anything was written through a relative path.
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        const trash::Outcome outcome = trash::moveToTrash(item);
        // The working folder is restored before any check, so a failing `QVERIFY`, which returns
        // early, cannot leave the process in the temporary folder.
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.failure, std::optional(trash::TrashError::homeTrashUnavailable));
        QCOMPARE(outcome.error, trash::message(trash::TrashError::homeTrashUnavailable));
        QVERIFY(QFile::exists(item));
        // The working folder must still be empty, counting hidden entries as well.
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void relativeDataHomeIsIgnored()
    {
        TestEnv env;
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        // A relative `XDG_DATA_HOME` would resolve against the working folder. The expected Trash
        // is under `home/.local/share`, and the working folder must stay empty.
        qputenv("XDG_DATA_HOME", "relative/data");
        const QString item = env.inHome(QStringLiteral("doc.txt"));
        TestEnv::makeFile(item, 10);
        const trash::Outcome outcome = trash::moveToTrash(item);
        // The variable is put back right after the call and before any check, for the same
        // early-return reason as the working folder.
        qputenv("XDG_DATA_HOME", raw(env.dataHome()));
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QVERIFY(outcome.trashedPath.startsWith(env.home() + QStringLiteral("/.local/share/Trash/files/")));
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // An item on another file system goes to that file system's own Trash. The
    // placement seam stands for the second file system: "volume" is its top folder.
    void topDirectoryTrash_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expectedTrash"); // relative to the top folder; empty: refused
        const QString uid = QString::number(::getuid());
        // The sticky shared `.Trash/<uid>` is used only when `.Trash` is a real folder with the
        // sticky bit. Otherwise the item falls back to `.Trash-<uid>`. If that folder is itself a
        // link, has a linked `files`, or is a file, the item is refused.
        QTest::newRow("no shared folder") << "none" << ".Trash-" + uid;
        QTest::newRow("shared folder with the sticky bit") << "sticky" << ".Trash/" + uid;
        QTest::newRow("shared folder without the sticky bit") << "plain" << ".Trash-" + uid;
        QTest::newRow("shared folder is a link") << "sharedLink" << ".Trash-" + uid;
        QTest::newRow("user folder in the shared folder is a link") << "userLink" << ".Trash-" + uid;
        QTest::newRow("own folder is a link") << "ownLink" << QString();
        QTest::newRow("own folder's files is a link") << "filesLink" << QString();
        QTest::newRow("own folder is a file") << "ownFile" << QString();
    }
    void topDirectoryTrash()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expectedTrash);
        TestEnv env;
        const QString uid = QString::number(::getuid());
        const QString volume = env.root() + QStringLiteral("/volume");
        const QString elsewhere = env.root() + QStringLiteral("/elsewhere");
        TestEnv::makeDir(elsewhere);
        TestEnv::makeDir(volume);
        // `elsewhere` is a folder that everyone can write to, with the sticky bit, and every link
        // in the table points to it. If anything lands inside it, the code followed a link it
        // should not have.
        QVERIFY(::chmod(raw(elsewhere).constData(), 01777) == 0);
        if (setup == QLatin1String("sticky") || setup == QLatin1String("plain") || setup == QLatin1String("userLink")) {
            TestEnv::makeDir(volume + QStringLiteral("/.Trash"));
            // Mode 0777 lacks the sticky bit for the "plain" row; "sticky" and "userLink" get
            // 01777.
            QVERIFY(::chmod(raw(volume + QStringLiteral("/.Trash")).constData(), setup == QLatin1String("plain") ? 0777 : 01777) == 0);
        }
        if (setup == QLatin1String("userLink"))
            QVERIFY(TestEnv::makeSymlink(elsewhere, volume + QStringLiteral("/.Trash/") + uid));
        if (setup == QLatin1String("sharedLink"))
            QVERIFY(TestEnv::makeSymlink(elsewhere, volume + QStringLiteral("/.Trash")));
        if (setup == QLatin1String("ownLink"))
            QVERIFY(TestEnv::makeSymlink(elsewhere, volume + QStringLiteral("/.Trash-") + uid));
        if (setup == QLatin1String("filesLink")) {
            TestEnv::makeDir(volume + QStringLiteral("/.Trash-") + uid);
            QVERIFY(TestEnv::makeSymlink(elsewhere, volume + QStringLiteral("/.Trash-") + uid + QStringLiteral("/files")));
        }
        if (setup == QLatin1String("ownFile"))
            TestEnv::makeFile(volume + QStringLiteral("/.Trash-") + uid, 1);

        // The canonical path is used so the finder's prefix test matches the folders the trash
        // code resolves, even when the test root lies under a link.
        const QByteArray top = raw(QFileInfo(volume).canonicalFilePath());
        trash::setPlacementFinderForTesting([top](const QByteArray &folder, dev_t) {
            if (folder == top || folder.startsWith(top + '/'))
                return trash::Placement{false, top};
            return trash::Placement{};
        });
        const QString item = volume + QStringLiteral("/photos/beach 1.jpg");
        TestEnv::makeFile(item, 100);
        const trash::Outcome outcome = trash::moveToTrash(item);

        // A refusal must leave the item in place, write nothing through the link, and not fall
        // back to the home Trash.
        if (expectedTrash.isEmpty()) {
            QVERIFY(!outcome.ok);
            QCOMPARE(outcome.failure, std::optional(trash::TrashError::driveTrashUnavailable));
            QVERIFY(QFile::exists(item));
            QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
            QVERIFY(!QDir(env.trashFiles()).exists() || QDir(env.trashFiles()).isEmpty());
            return;
        }
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        const QString trashDir = QString::fromUtf8(top) + QLatin1Char('/') + expectedTrash;
        QCOMPARE(outcome.trashedPath, trashDir + QStringLiteral("/files/beach 1.jpg"));
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        struct stat st;
        QVERIFY(::lstat(raw(trashDir).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // A Trash folder created on the drive must be private to the user, with permission bits
        // exactly 0700.
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        // Path= is relative to the top folder there.
        const TrashInfo info = readInfo(outcome.trashedRawPath);
        QVERIFY(info.wellFormed);
        QCOMPARE(info.path, QByteArray("photos/beach 1.jpg"));
        // Restoring puts the item back and removes its info file from the drive's Trash.
        QVERIFY(trash::restore(outcome.trashedPath, item));
        QVERIFY(QFile::exists(item));
        QVERIFY(!existsRaw(infoFileOf(outcome.trashedRawPath)));
    }

    // An item set aside under a temporary name beside its place goes to the Trash as
    // the item it was: its Trash name made from that name (unique there) and Path=
    // naming it in the same folder, in the home Trash and in a drive's own Trash.
    void anItemGoesToTheTrashAsTheNameItIsRecordedAs_data()
    {
        QTest::addColumn<bool>("onADrive");
        QTest::addColumn<bool>("nameTaken");
        QTest::addColumn<QByteArray>("recordedName");
        QTest::addColumn<QByteArray>("trashName"); // empty: refused, nothing moves
        // With a name already taken in the Trash the new item gets a numbered name. A byte that is
        // not UTF-8 appears percent-escaped in the Trash name, and a recorded name containing '/'
        // is refused.
        QTest::newRow("home Trash") << false << false << QByteArray("Movies") << QByteArray("Movies");
        QTest::newRow("home Trash, the name taken there") << false << true << QByteArray("Movies")
                                                          << QByteArray("Movies.2");
        QTest::newRow("a drive's Trash") << true << false << QByteArray("Movies") << QByteArray("Movies");
        QTest::newRow("not UTF-8") << false << false << QByteArray("caf\xe9") << QByteArray("caf%E9");
        QTest::newRow("a path, not a name") << false << false << QByteArray("../Movies") << QByteArray();
    }

    void anItemGoesToTheTrashAsTheNameItIsRecordedAs()
    {
        QFETCH(bool, onADrive);
        QFETCH(bool, nameTaken);
        QFETCH(QByteArray, recordedName);
        QFETCH(QByteArray, trashName);
        TestEnv env;
        const QString folder = onADrive ? env.root() + QStringLiteral("/volume/work") : env.inHome(QStringLiteral("work"));
        const QString aside = folder + QStringLiteral("/.Movies.pending.1A2B3C4D");
        TestEnv::makeFile(aside + QStringLiteral("/clip.mov"), 20, 'm');
        const QByteArray top = raw(QFileInfo(env.root() + QStringLiteral("/volume")).canonicalFilePath());
        if (onADrive) {
            trash::setPlacementFinderForTesting([top](const QByteArray &at, dev_t) {
                return at == top || at.startsWith(top + '/') ? trash::Placement{false, top} : trash::Placement{};
            });
        }
        if (nameTaken) {
            TestEnv::makeFile(env.inHome(QStringLiteral("old/Movies")), 3, 'o');
            // Trashing another `Movies` first takes that name in the home Trash before the item
            // under test goes.
            QVERIFY(trash::moveToTrash(env.inHome(QStringLiteral("old/Movies"))).ok);
        }
        const auto identity = fs::identityOf(aside);
        // The item is given by its raw temporary path, its identity as taken just before, and the
        // name to record. The name recorded is not the temporary name.
        const trash::Outcome outcome = trash::moveToTrash(raw(aside), identity, recordedName);
        if (trashName.isEmpty()) {
            QVERIFY(!outcome.ok);
            // A refused name must leave the temporary folder and its content untouched.
            QCOMPARE(readRaw(raw(aside + QStringLiteral("/clip.mov"))), QByteArray(20, 'm'));
            return;
        }
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        const QByteArray files = onADrive ? top + "/.Trash-" + QByteArray::number(::getuid()) + "/files"
                                          : raw(env.trashFiles());
        QCOMPARE(outcome.trashedRawPath, files + '/' + trashName);
        QCOMPARE(readRaw(outcome.trashedRawPath + "/clip.mov"), QByteArray(20, 'm'));
        const QByteArray place = raw(folder) + '/' + recordedName;
        const TrashInfo info = readInfo(outcome.trashedRawPath);
        QVERIFY(info.wellFormed);
        // On the drive `Path=` is relative to `top`, so it starts with `work/`. In the home Trash
        // it is the full raw path, and `readInfo` decodes it back to the same bytes.
        QCOMPARE(info.path, onADrive ? "work/" + recordedName : place); // a drive's Trash: from its top folder
        // Restored, it comes back under the name it was trashed as.
        QVERIFY(trash::restore(outcome.trashedRawPath, place));
        QCOMPARE(readRaw(place + "/clip.mov"), QByteArray(20, 'm'));
        // The temporary name must not reappear after restoring.
        QVERIFY(!existsRaw(raw(aside)));
    }

    // What goes to the Trash is the item that was checked, from the folder that was
    // opened: a folder on the way swapped for a link before the call is refused, and
    // one swapped between the check and the rename redirects nothing.
    void trashTakesTheItemItChecked_data()
    {
        QTest::addColumn<bool>("atTheAct");
        QTest::addColumn<bool>("withIdentity");
        // Every swap timing is tried both with and without the identity taken beforehand.
        for (const bool identity : {false, true}) {
            const char *how = identity ? "checked identity" : "no identity";
            QTest::addRow("swapped before the call, %s", how) << false << identity;
            QTest::addRow("swapped at the act, %s", how) << true << identity;
        }
    }
    void trashTakesTheItemItChecked()
    {
        QFETCH(bool, atTheAct);
        QFETCH(bool, withIdentity);
        TestEnv env;
        const QString project = env.inHome(QStringLiteral("work/proj"));
        const QString aside = env.inHome(QStringLiteral("work/proj-aside"));
        const QString other = env.inHome(QStringLiteral("work/other"));
        TestEnv::makeFile(project + QStringLiteral("/node_modules/a.js"), 10, 'p');
        TestEnv::makeFile(other + QStringLiteral("/node_modules/a.js"), 10, 'o');
        // A snapshot of `other` taken now must still match after the call, proving nothing inside
        // it was moved.
        const auto before = TestEnv::snapshot(other);
        const QString item = project + QStringLiteral("/node_modules");
        // The identity is taken before any swap, so it names the real `node_modules`.
        const auto identity = fs::identityOf(item);
        QVERIFY(identity);
        // `LinkSwap` is given `project`, `aside`, `other` and a moment: `now` before the call, or
        // `atTheAct` during it.
        LinkSwap swap(project, aside, other, atTheAct ? LinkSwap::When::atTheAct : LinkSwap::When::now);
        const trash::Outcome outcome = withIdentity ? trash::moveToTrash(item, *identity) : trash::moveToTrash(item);

        QVERIFY(swap.done());
        QCOMPARE(TestEnv::snapshot(other), before);
        // When the swap happens before the call, the path leads through a link and the call fails
        // with `folderNotSafe`. The real folder, now at `aside`, keeps its content and nothing
        // reaches the Trash.
        if (!atTheAct) {
            QVERIFY(!outcome.ok);
            QCOMPARE(outcome.failure, std::optional(trash::TrashError::folderNotSafe));
            QVERIFY(QFile::exists(aside + QStringLiteral("/node_modules/a.js")));
            QVERIFY(!QDir(env.trashFiles()).exists() || QDir(env.trashFiles()).isEmpty());
            return;
        }
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        // When the swap happens during the call, the content that went to the Trash is the 'p'
        // content from the folder opened before the swap.
        QCOMPARE(readRaw(raw(outcome.trashedPath + QStringLiteral("/a.js"))), QByteArray(10, 'p'));
        QVERIFY(!fs::existsNoFollow(aside + QStringLiteral("/node_modules")));
        // The Trash says where the item really was when it went.
        QCOMPARE(readInfo(outcome.trashedRawPath).path, raw(aside + QStringLiteral("/node_modules")));
    }

    // The item replaced under its own name between the check and the rename: the
    // newcomer is put back and nothing stays in the Trash.
    void trashLeavesANewcomerWhereItIs()
    {
        TestEnv env;
        const QString item = env.inHome(QStringLiteral("Downloads/x.bin"));
        TestEnv::makeFile(item, 10, 'a');
        const auto identity = fs::identityOf(item);
        QVERIFY(identity);
        // The hook clears itself first so it runs only once. It then moves the checked item to
        // `.moved` and creates a different file under the same name.
        fs::setBeforeActHookForTesting([&](const QByteArray &) {
            fs::setBeforeActHookForTesting({});
            QVERIFY(QFile::rename(item, item + QStringLiteral(".moved")));
            TestEnv::makeFile(item, 10, 'b');
        });
        const trash::Outcome outcome = trash::moveToTrash(item, *identity);
        // The hook is cleared again in case it never ran, so it cannot fire in a later test.
        fs::setBeforeActHookForTesting({});
        QVERIFY(!outcome.ok);
        // The identity check finds the newcomer. The call reports `itemChanged`, the newcomer
        // stays in place, and the checked item stays at `.moved`.
        QCOMPARE(outcome.failure, std::optional(trash::TrashError::itemChanged));
        QCOMPARE(readRaw(raw(item)), QByteArray(10, 'b'));
        QCOMPARE(readRaw(raw(item + QStringLiteral(".moved"))), QByteArray(10, 'a'));
        QVERIFY(QDir(env.trashFiles()).isEmpty());
        // No info file may be left behind either.
        QVERIFY(QDir(env.dataHome() + QStringLiteral("/Trash/info")).isEmpty());
    }

    // Restore takes an item only from the files/ folder of a Trash of ours that passes
    // the checks made when trashing, never from wherever a trashed path points.
    void restoreTakesOnlyFromATrash_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("a file outside any Trash") << "outside";
        QTest::newRow("a files folder in a folder named Trash elsewhere") << "fakeTrash";
        QTest::newRow("the home Trash's files folder is a link") << "homeFilesLink";
        QTest::newRow("the drive's user folder in .Trash is a link") << "sharedUserLink";
        QTest::newRow("the drive's .Trash has no sticky bit") << "sharedNotSticky";
        QTest::newRow("the drive's .Trash-uid is someone else's") << "ownForeign";
        QTest::newRow("a .Trash-uid below the top of the drive") << "notTop";
    }
    void restoreTakesOnlyFromATrash()
    {
        QFETCH(QString, setup);
        TestEnv env;
        const QString uid = QString::number(::getuid());
        const QString volume = QFileInfo(env.root()).canonicalFilePath() + QStringLiteral("/volume");
        const QString attacker = env.root() + QStringLiteral("/attacker");
        TestEnv::makeDir(volume);
        trash::setPlacementFinderForTesting([top = raw(volume)](const QByteArray &folder, dev_t) {
            if (folder == top || folder.startsWith(top + '/'))
                return trash::Placement{false, top};
            return trash::Placement{};
        });
        // Where the history says the item lies in the Trash, and what is really there.
        QString trashed;
        // Each row places a file with 'k' content at the path passed as the trashed item.
        // `restore` must refuse every one of them.
        if (setup == QLatin1String("outside")) {
            trashed = env.inHome(QStringLiteral(".ssh/id_ed25519"));
            TestEnv::makeFile(trashed, 10, 'k');
        } else if (setup == QLatin1String("fakeTrash")) {
            trashed = env.inHome(QStringLiteral("Private/Trash/files/id_ed25519"));
            TestEnv::makeFile(trashed, 10, 'k');
            TestEnv::makeDir(env.inHome(QStringLiteral("Private/Trash/info")));
        } else if (setup == QLatin1String("homeFilesLink")) {
            TestEnv::makeFile(env.inHome(QStringLiteral("seed.txt")), 1);
            // Trashing a seed file first makes the home `files` folder exist, so it can then be
            // swapped for a link to the outside folder.
            QVERIFY(trash::moveToTrash(env.inHome(QStringLiteral("seed.txt"))).ok);
            TestEnv::makeFile(attacker + QStringLiteral("/key"), 10, 'k');
            QVERIFY(TestEnv::swapForLink(env.trashFiles(), env.trashFiles() + QStringLiteral(".old"), attacker));
            trashed = env.trashFiles() + QStringLiteral("/key");
        } else if (setup.startsWith(QLatin1String("shared"))) {
            TestEnv::makeDir(volume + QStringLiteral("/.Trash"));
            QVERIFY(::chmod(raw(volume + QStringLiteral("/.Trash")).constData(),
                            setup == QLatin1String("sharedNotSticky") ? 0777 : 01777) == 0);
            TestEnv::makeFile(attacker + QStringLiteral("/files/key"), 10, 'k');
            TestEnv::makeDir(attacker + QStringLiteral("/info"));
            if (setup == QLatin1String("sharedUserLink")) {
                QVERIFY(TestEnv::makeSymlink(attacker, volume + QStringLiteral("/.Trash/") + uid));
            } else {
                // In the rows that are not links, the outside folder is moved in as the real
                // `<uid>` folder. In "sharedNotSticky" the `.Trash` above it lacks the sticky bit.
                QVERIFY(QFile::rename(attacker, volume + QStringLiteral("/.Trash/") + uid));
            }
            trashed = volume + QStringLiteral("/.Trash/") + uid + QStringLiteral("/files/key");
        } else if (setup == QLatin1String("ownForeign")) {
            const QString own = volume + QStringLiteral("/.Trash-") + uid;
            TestEnv::makeFile(own + QStringLiteral("/files/key"), 10, 'k');
            TestEnv::makeDir(own + QStringLiteral("/info"));
            // Giving the folder to another owner needs privileges the test may not have; without
            // them the row is skipped.
            if (::chown(raw(own).constData(), 4242, 4242) != 0)
                QSKIP("Giving a folder to another user needs root");
            trashed = own + QStringLiteral("/files/key");
        } else if (setup == QLatin1String("notTop")) {
            const QString own = volume + QStringLiteral("/deeper/.Trash-") + uid;
            TestEnv::makeFile(own + QStringLiteral("/files/key"), 10, 'k');
            TestEnv::makeDir(own + QStringLiteral("/info"));
            trashed = own + QStringLiteral("/files/key");
        }
        const QString original = env.inHome(QStringLiteral("Documents/key"));
        TestEnv::makeDir(env.inHome(QStringLiteral("Documents")));
        // The file must be reachable at `trashed` first, so a refusal below cannot come from a
        // missing file.
        QVERIFY(fs::existsFollow(trashed));

        // A refused restore must not create the original, and must leave the file where it was.
        QVERIFY(!trash::restore(trashed, original));
        QVERIFY(!fs::existsNoFollow(original));
        QVERIFY(fs::existsFollow(trashed));
    }

    // Restore moves the item into the folder it opened: a destination folder swapped
    // for a link before the call is refused, one swapped between the check and the
    // rename leads nowhere else.
    void restorePutsBackIntoTheFolderItOpened_data()
    {
        QTest::addColumn<bool>("atTheAct");
        QTest::newRow("swapped before the call") << false;
        QTest::newRow("swapped at the act") << true;
    }
    void restorePutsBackIntoTheFolderItOpened()
    {
        QFETCH(bool, atTheAct);
        TestEnv env;
        const QString docs = env.inHome(QStringLiteral("docs"));
        const QString aside = env.inHome(QStringLiteral("docs-aside"));
        const QString privateFolder = env.inHome(QStringLiteral("Private"));
        TestEnv::makeFile(docs + QStringLiteral("/report.txt"), 10, 'r');
        TestEnv::makeFile(privateFolder + QStringLiteral("/notes.txt"), 10, 'n');
        const trash::Outcome outcome = trash::moveToTrash(docs + QStringLiteral("/report.txt"));
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        // The snapshot is taken after trashing, so it covers only what `restore` might do to
        // `Private`.
        const auto before = TestEnv::snapshot(privateFolder);
        LinkSwap swap(docs, aside, privateFolder, atTheAct ? LinkSwap::When::atTheAct : LinkSwap::When::now);
        const bool restored = trash::restore(outcome.trashedPath, docs + QStringLiteral("/report.txt"));

        QVERIFY(swap.done());
        QCOMPARE(TestEnv::snapshot(privateFolder), before);
        // Before the call the link is refused and the item and its info file stay in the Trash. At
        // the act the item lands in `aside`, the folder that was opened, and `Private` is
        // untouched.
        QCOMPARE(restored, atTheAct);
        QCOMPARE(fs::existsNoFollow(aside + QStringLiteral("/report.txt")), atTheAct);
        QCOMPARE(fs::existsNoFollow(outcome.trashedPath), !atTheAct);
        QCOMPARE(existsRaw(infoFileOf(outcome.trashedRawPath)), !atTheAct);
    }

    // Folders trashed at the same time each keep their directorysizes line.
    void concurrentTrashingKeepsEveryFolderSize()
    {
        TestEnv env;
        constexpr int kThreads = 8;
        constexpr int kPerThread = 5;
        // 8 threads × 5 folders = 40 distinct folders, each holding one 4096-byte file.
        for (int i = 0; i < kThreads * kPerThread; ++i)
            TestEnv::makeFile(env.inHome(QStringLiteral("work/folder-%1/file.bin").arg(i)), 4096);
        QList<QThread *> threads;
        std::atomic<int> failures{0};
        QSemaphore start;
        for (int t = 0; t < kThreads; ++t) {
            // Each thread blocks on the semaphore, so all of them start trashing together and
            // contend for `directorysizes` at the same time.
            threads << QThread::create([&, t] {
                start.acquire();
                for (int i = 0; i < kPerThread; ++i)
                    if (!trash::moveToTrash(env.inHome(QStringLiteral("work/folder-%1").arg(t * kPerThread + i))).ok)
                        ++failures;
            });
            threads.last()->start();
        }
        // Releasing `kThreads` permits lets each thread acquire exactly once.
        start.release(kThreads);
        for (QThread *thread : threads) {
            // Each thread gets 60 s. A thread is deleted only after it has finished.
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        QCOMPARE(failures.load(), 0);
        QFile sizes(env.dataHome() + QStringLiteral("/Trash/directorysizes"));
        QVERIFY(sizes.open(QIODevice::ReadOnly));
        QSet<QByteArray> names;
        for (const QByteArray &line : sizes.readAll().split('\n'))
            if (!line.isEmpty())
                names.insert(line.split(' ').value(2));
        // 40 distinct names means no thread's line was lost to another thread's write.
        QCOMPARE(names.size(), kThreads * kPerThread);
        // No temporary file is left behind.
        QCOMPARE(QDir(env.dataHome() + QStringLiteral("/Trash")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("directorysizes")});
    }

    // The existing callers' form: a path as text.
    void textPathsStillWork()
    {
        TestEnv env;
        const QString file = env.inHome(QStringLiteral("résumé.txt"));
        TestEnv::makeFile(file, 10);
        const trash::Outcome outcome = trash::moveToTrash(file);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        // A non-ASCII name given as text comes back as the same text path inside the home Trash.
        QCOMPARE(outcome.trashedPath, env.trashFiles() + QStringLiteral("/résumé.txt"));
        QCOMPARE(trash::homeTrashFilesPath(), env.trashFiles());
        QVERIFY(trash::restore(outcome.trashedPath, file));
        QVERIFY(QFile::exists(file));
    }
};

// Supplies a `main` that runs the tests under a `QCoreApplication`. The `.moc` include is needed
// because `Q_OBJECT` is declared in this `.cpp` file.
QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
