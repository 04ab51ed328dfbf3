#include "TestEnv.h"
#include "TinyDisk.h"

#include "platform/ShaderCache.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

Q_DECLARE_METATYPE(TinyDisk::Format)

namespace {
// The GL driver's index as Mesa 22 leaves it: the cache's size (64 bits), then 2^16
// keys of 20 bytes; set to its size with ftruncate, so sparse, with a few bytes
// written (the cache's size, one key).
constexpr qint64 kIndexBytes = 8 + 65536 * 20;
const QByteArray kSize("\x40\x00\x00\x00\x00\x00\x00\x00", 8);
const QByteArray kKey("0123456789abcdefghij");
constexpr qint64 kKeyAt = 8 + 30000 * 20;
// Where a process writes a key of its own: a page no byte of the file has touched.
constexpr qint64 kNewKeyAt = 8 + 60000 * 20;

bool writeIndex(const QString &path, bool allBlocks)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile index(path);
    if (!index.open(QIODevice::WriteOnly))
        return false;
    if (allBlocks ? index.write(QByteArray(kIndexBytes, '\0')) != kIndexBytes : !index.resize(kIndexBytes))
        return false;
    return index.seek(0) && index.write(kSize) == kSize.size() && index.seek(kKeyAt) && index.write(kKey) == kKey.size()
        && index.flush() && ::fsync(index.handle()) == 0;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a process that maps `path` as the driver does and writes a new key into it
// comes to: "exit 0" when the write went through and the mapping still reads as the
// file did, else how it ended. In a child process, so that a SIGBUS ends only it.
QString writeAKeyInAChild(const QString &path, bool guarded)
{
    const QByteArray file = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGBUS, SIG_DFL); // as in the program: no test framework's crash handler
        if (guarded)
            platform::prepareShaderCache();
        const int fd = ::open(file.constData(), O_RDWR | O_CLOEXEC);
        void *mapped = fd < 0 ? MAP_FAILED : ::mmap(nullptr, kIndexBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED)
            ::_exit(2);
        char *index = static_cast<char *>(mapped);
        std::memcpy(index + kNewKeyAt, "abcdefghij0123456789", 20);
        const bool readsAsBefore = std::memcmp(index, kSize.constData(), 8) == 0
                                && std::memcmp(index + kKeyAt, kKey.constData(), 20) == 0
                                && std::memcmp(index + kNewKeyAt, "abcdefghij0123456789", 20) == 0;
        ::_exit(readsAsBefore ? 0 : 3);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return QStringLiteral("no child");
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status));
    return QStringLiteral("exit %1").arg(WEXITSTATUS(status));
}
} // namespace

// On a disk with no room, a write into the driver's shader cache index, which the
// driver maps shared, does not end the process; any other mapping is left alone.
class TestShaderCache : public QObject
{
    Q_OBJECT
private slots:
    void aWriteIntoTheDriversIndexOnAFullDisk_data()
    {
        QTest::addColumn<TinyDisk::Format>("format");
        QTest::addColumn<QString>("file"); // below the disk
        QTest::addColumn<bool>("allBlocks"); // else sparse, as Mesa 22 makes it
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<QString>("ending");
        const QString index = QStringLiteral(".cache/mesa_shader_cache/index");
        const QString signal = QStringLiteral("signal %1").arg(SIGBUS);
        // The fixture faults as the driver does.
        QTest::newRow("ext4, sparse index, unguarded") << TinyDisk::Format::ext4 << index << false << false << signal;
        QTest::newRow("ext4, sparse index") << TinyDisk::Format::ext4 << index << false << true << QStringLiteral("exit 0");
        QTest::newRow("ext4, the single-file cache's index")
            << TinyDisk::Format::ext4 << QStringLiteral(".cache/mesa_shader_cache_sf/0123abcd/llvmpipe/index") << false
            << true << QStringLiteral("exit 0");
        // Copy-on-write: a block given beforehand does not hold the write.
        QTest::newRow("btrfs, index with all its blocks, unguarded")
            << TinyDisk::Format::btrfs << index << true << false << signal;
        QTest::newRow("btrfs, index with all its blocks")
            << TinyDisk::Format::btrfs << index << true << true << QStringLiteral("exit 0");
        // Only the driver's index is taken over.
        QTest::newRow("another file named index")
            << TinyDisk::Format::ext4 << QStringLiteral("project/.git/index") << false << true << signal;
        QTest::newRow("another file in the driver's folder")
            << TinyDisk::Format::ext4 << QStringLiteral(".cache/mesa_shader_cache/index.old") << false << true << signal;
    }
    void aWriteIntoTheDriversIndexOnAFullDisk()
    {
        QFETCH(TinyDisk::Format, format);
        QFETCH(QString, file);
        QFETCH(bool, allBlocks);
        QFETCH(bool, guarded);
        QFETCH(QString, ending);
        TestEnv env;
        const QString disk = env.root() + QStringLiteral("/disk");
        TinyDisk tiny(disk, format == TinyDisk::Format::btrfs ? 128LL << 20 : 16LL << 20, format);
        if (const QString why = tiny.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString path = disk + QLatin1Char('/') + file;
        QVERIFY(writeIndex(path, allBlocks));
        const QByteArray before = contentOf(path);
        QCOMPARE(before.size(), kIndexBytes);
        QVERIFY(tiny.fill(0));
        QCOMPARE(tiny.available(), qint64(0));

        QCOMPARE(writeAKeyInAChild(path, guarded), ending);
        // What could not be saved is not half saved.
        if (ending == QLatin1String("exit 0"))
            QCOMPARE(contentOf(path), before);
    }
};

QTEST_GUILESS_MAIN(TestShaderCache)
#include "tst_shadercache.moc"
