#pragma once

#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include "TestPrinters.h"

// A private world for one test: a temporary HOME with its own XDG folders (so the
// Trash, the history file and the settings all live inside it) and a fresh
// user-defaults file. Nothing a test does reaches the real home folder.
class TestEnv
{
public:
    TestEnv();
    ~TestEnv();

    QString home() const { return m_home; }
    QString root() const { return m_dir.path(); }
    QString dataHome() const;        // $XDG_DATA_HOME
    QString runtimeDir() const;      // $XDG_RUNTIME_DIR
    QString trashFiles() const;      // the home Trash's files/ folder
    QString settingsFile() const;    // the user-defaults file

    // Creates a file of `bytes` bytes (real blocks, not sparse) with parents.
    static void makeFile(const QString &path, qint64 bytes, char fill = 'x');
    // Writes `content` to a path given as bytes (names that are not UTF-8), replacing
    // what is there; the parent folder must exist.
    static void writeRaw(const QByteArray &path, const QByteArray &content);
    // Creates a file whose `bytes` are allocated on disk without writing them
    // (fallocate): fast for the gigabyte-sized files that size limits need.
    static void allocateFile(const QString &path, qint64 bytes);
    static void makeDir(const QString &path);
    // What the regular file at `path` holds; empty when it cannot be read.
    static QByteArray contentOf(const QString &path);
    // What a removal killed right after it moved a file out of view leaves: a file of
    // `bytes` bytes named `name` in a staging folder of ours inside `folder`, which a
    // later removal there settles as `folder`/`name`. Returns where it is staged.
    static QString stageLeftover(const QString &folder, const QString &name, qint64 bytes);
    static bool makeSymlink(const QString &target, const QString &linkPath);
    // What a hostile program does to a folder between a check and an act: moves it to
    // `aside` and puts a link to `target` under its name. True when both steps worked.
    static bool swapForLink(const QString &folder, const QString &aside, const QString &target);
    // Every entry below `root` (relative path) with what it holds (see TreeSnapshot.h).
    // Two snapshots are equal when nothing below changed.
    static QMap<QString, QByteArray> snapshot(const QString &root);
#ifdef HALVERY_FIXTURES_DIR
    // Path of a fixture under tests/fixtures, a folder fixed when the tests are built.
    static QString fixture(const QString &relative) { return fixtureIn(QStringLiteral(HALVERY_FIXTURES_DIR), relative); }
#endif
    // `relative` inside the fixtures folder `folder`; stops the test with a message
    // naming what is missing rather than letting it run on without its fixture.
    static QString fixtureIn(const QString &folder, const QString &relative);

    // A path inside the temporary home.
    QString inHome(const QString &relative) const { return m_home + QLatin1Char('/') + relative; }

private:
    QTemporaryDir m_dir;
    QString m_home;
    QByteArray m_oldHome;
};
