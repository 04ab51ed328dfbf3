#include "NumberReuse.h"
#include "TestEnv.h"
#include "TinyDisk.h"

#include "platform/EntryOrigin.h"
#include "platform/FileSystem.h"

#include <QtTest>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = platform::fs;

namespace {

QByteArray raw(const QString &path) { return QFile::encodeName(path); }

std::optional<quint32> generationAt(const QString &path)
{
    const auto identity = fs::identityOf(path);
    return identity ? fs::generationOf(raw(path), *identity) : std::nullopt;
}

} // namespace

// What tells an entry from another one given its inode number later: its status (kind,
// owner, birth where kept) and its inode's generation.
class TestEntryOrigin : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

private slots:
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }

    // On an ext4 with 128-byte inodes, which keeps no birth times: an item keeps its
    // generation when it is renamed, and one made later with its inode number has
    // another. The status tells the kind and that it is this user's, and no birth.
    void aReusedNumberHasAnotherGeneration_data()
    {
        QTest::addColumn<bool>("files");
        QTest::newRow("a folder") << false;
        QTest::newRow("a file") << true;
    }

    void aReusedNumberHasAnotherGeneration()
    {
        QFETCH(bool, files);
        TinyDisk disk(env->root() + QStringLiteral("/disk"), 16 * 1024 * 1024, TinyDisk::Format::ext4NoBirthTimes);
        if (const QString why = disk.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString first = env->root() + QStringLiteral("/disk/first");
        if (files)
            TestEnv::makeFile(first, 10, 'f');
        else
            TestEnv::makeDir(first);
        const auto status = fs::entryStatus(raw(first));
        QVERIFY(status);
        QCOMPARE(int(status->kind), int(files ? fs::Kind::File : fs::Kind::Directory));
        QVERIFY(status->own);
        QVERIFY(!status->bornNs);
        const auto generation = generationAt(first);
        QVERIFY(generation);
        const QString renamed = env->root() + QStringLiteral("/disk/renamed");
        QVERIFY(fs::renameNoReplace(first, renamed));
        QCOMPARE(generationAt(renamed), generation);

        const fs::Identity number = status->identity;
        QVERIFY(files ? QFile::remove(renamed) : QDir(renamed).removeRecursively());
        const QString later = numberreuse::madeWithNumber(env->root() + QStringLiteral("/disk"), number, files);
        QVERIFY2(!later.isEmpty(), "nothing got the inode number again");
        const auto again = generationAt(later);
        QVERIFY(again);
        QVERIFY(again != generation);
    }

    // Where births are kept, the status tells when the item came to be.
    void theBirthIsToldWhereKept()
    {
        TinyDisk disk(env->root() + QStringLiteral("/disk"), 16 * 1024 * 1024, TinyDisk::Format::ext4);
        if (const QString why = disk.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Stamps come from the coarse clock, or finer ones: between the coarse clock
        // before and the precise one after.
        const qint64 before = fs::changeClockNow();
        const QString made = env->root() + QStringLiteral("/disk/made");
        TestEnv::makeDir(made);
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        const qint64 after = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        const auto status = fs::entryStatus(raw(made));
        QVERIFY(status && status->bornNs);
        QVERIFY(*status->bornNs >= before && *status->bornNs <= after);
    }

    // No generation is told of what cannot have one, of another item than the one
    // meant, nor where the file system keeps none.
    void noGenerationWhereNoneIsKept_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a link") << QStringLiteral("link");
        QTest::newRow("a pipe") << QStringLiteral("pipe");
        QTest::newRow("another item than the one meant") << QStringLiteral("another");
        QTest::newRow("nothing") << QStringLiteral("nothing");
        QTest::newRow("a file on a tmpfs") << QStringLiteral("tmpfs");
    }

    void noGenerationWhereNoneIsKept()
    {
        QFETCH(QString, what);
        std::unique_ptr<TinyDisk> disk;
        QString path = env->root() + QStringLiteral("/item");
        const QString file = env->root() + QStringLiteral("/file");
        TestEnv::makeFile(file, 10, 'f');
        const auto fileIdentity = fs::identityOf(file);
        if (!generationAt(file))
            QSKIP("the temporary folder's file system keeps no inode generations");
        std::optional<fs::Identity> meant;
        if (what == QLatin1String("link")) {
            QVERIFY(TestEnv::makeSymlink(file, path));
        } else if (what == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(raw(path).constData(), 0600), 0);
        } else if (what == QLatin1String("another")) {
            TestEnv::makeFile(path, 10, 'a');
            meant = fileIdentity;
        } else if (what == QLatin1String("nothing")) {
            meant = fileIdentity;
        } else {
            disk = std::make_unique<TinyDisk>(env->root() + QStringLiteral("/tmpfs"), 1024 * 1024);
            if (const QString why = disk->make(); !why.isEmpty())
                QSKIP(qPrintable(why));
            path = env->root() + QStringLiteral("/tmpfs/file");
            TestEnv::makeFile(path, 10, 't');
        }
        if (!meant)
            meant = fs::identityOf(path);
        QVERIFY(meant);
        QCOMPARE(fs::generationOf(raw(path), *meant), std::optional<quint32>());
    }
};

QTEST_GUILESS_MAIN(TestEntryOrigin)
#include "tst_entryorigin.moc"
