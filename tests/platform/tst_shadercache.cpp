#include "TestEnv.h"
#include "TinyDisk.h"

#include "platform/ShaderCache.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::DriverShaderCache;

Q_DECLARE_METATYPE(platform::DriverShaderCache)

namespace {
// The GL driver's index as Mesa 22 leaves it: set to its size with ftruncate, so
// sparse, with a few bytes written (the cache's size, one key).
constexpr qint64 kIndexBytes = 8 + 65536 * 20;
const QByteArray kSize("\x40\x00\x00\x00\x00\x00\x00\x00", 8);
const QByteArray kKey("0123456789abcdefghij");
constexpr qint64 kKeyAt = 8 + 30000 * 20;

bool writeSparseIndex(const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile index(path);
    return index.open(QIODevice::WriteOnly) && index.resize(kIndexBytes) && index.write(kSize) == kSize.size()
        && index.seek(kKeyAt) && index.write(kKey) == kKey.size() && index.flush();
}

// Every byte of the file has a block.
bool allocated(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_blocks * 512 >= st.st_size;
}

bool contentAsWritten(const QString &path)
{
    QFile index(path);
    if (!index.open(QIODevice::ReadOnly) || index.size() != kIndexBytes)
        return false;
    const QByteArray bytes = index.readAll();
    QByteArray expected(kIndexBytes, '\0');
    expected.replace(0, kSize.size(), kSize);
    expected.replace(kKeyAt, kKey.size(), kKey);
    return bytes == expected;
}
} // namespace

// Before any GL context, the driver's shader cache is made safe for a disk with no
// free byte: its index gets every block it may write to, or the cache is switched off.
class TestShaderCache : public QObject
{
    Q_OBJECT
private slots:
    void readiesTheDriversCache_data()
    {
        QTest::addColumn<qint64>("diskBytes");
        QTest::addColumn<bool>("indexThere");
        QTest::addColumn<bool>("allocatedWithRoom"); // an earlier start gave it its blocks
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("variable"); // set to `value`, or none
        QTest::addColumn<DriverShaderCache>("expected");
        QTest::addColumn<bool>("indexAllocated");
        const qint64 small = 16 * 1024 * 1024;
        const qint64 roomy = 512 * 1024 * 1024;
        const QString none;
        QTest::newRow("sparse index, room") << small << true << false << false << none << DriverShaderCache::kept << true;
        QTest::newRow("sparse index, full disk")
            << small << true << false << true << none << DriverShaderCache::switchedOff << false;
        QTest::newRow("index given its blocks, then the disk filled")
            << small << true << true << true << none << DriverShaderCache::kept << true;
        QTest::newRow("index in MESA_SHADER_CACHE_DIR, room")
            << small << true << false << false << QStringLiteral("MESA_SHADER_CACHE_DIR") << DriverShaderCache::kept << true;
        QTest::newRow("index in MESA_SHADER_CACHE_DIR, full disk") << small << true << false << true
                                                                   << QStringLiteral("MESA_SHADER_CACHE_DIR")
                                                                   << DriverShaderCache::switchedOff << false;
        // The driver will make a sparse one.
        QTest::newRow("no index, plenty of room") << roomy << false << false << false << none << DriverShaderCache::kept << false;
        QTest::newRow("no index, little room")
            << small << false << false << false << none << DriverShaderCache::switchedOff << false;
        QTest::newRow("no index, full disk") << small << false << false << true << none << DriverShaderCache::switchedOff << false;
        QTest::newRow("the user's own choice") << small << true << false << true << QStringLiteral("MESA_SHADER_CACHE_DISABLE")
                                               << DriverShaderCache::usersChoice << false;
        QTest::newRow("the user's own choice, older name") << small << true << false << true
                                                           << QStringLiteral("MESA_GLSL_CACHE_DISABLE")
                                                           << DriverShaderCache::usersChoice << false;
    }
    void readiesTheDriversCache()
    {
        QFETCH(qint64, diskBytes);
        QFETCH(bool, indexThere);
        QFETCH(bool, allocatedWithRoom);
        QFETCH(bool, diskFull);
        QFETCH(QString, variable);
        QFETCH(DriverShaderCache, expected);
        QFETCH(bool, indexAllocated);
        TestEnv env;
        const QString disk = env.root() + QStringLiteral("/disk");
        TinyDisk tiny(disk, diskBytes, TinyDisk::Format::ext4);
        if (const QString why = tiny.make(); !why.isEmpty())
            QSKIP(qPrintable(why));

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), env.home());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), disk + QStringLiteral("/.cache"));
        QString index = disk + QStringLiteral("/.cache/mesa_shader_cache/index");
        if (variable == QLatin1String("MESA_SHADER_CACHE_DIR")) {
            environment.insert(variable, disk + QStringLiteral("/mine"));
            environment.insert(QStringLiteral("XDG_CACHE_HOME"), env.root() + QStringLiteral("/elsewhere"));
            index = disk + QStringLiteral("/mine/mesa_shader_cache/index");
        } else if (!variable.isEmpty()) {
            environment.insert(variable, QStringLiteral("false"));
        }
        if (indexThere) {
            QVERIFY(writeSparseIndex(index));
            QVERIFY(!allocated(index));
        }
        if (allocatedWithRoom)
            QCOMPARE(platform::readyDriverShaderCache(environment), DriverShaderCache::kept);
        if (diskFull) {
            QVERIFY(tiny.fill(0));
            QCOMPARE(tiny.available(), qint64(0));
        }

        QCOMPARE(int(platform::readyDriverShaderCache(environment)), int(expected));
        if (indexThere) {
            QCOMPARE(allocated(index), indexAllocated);
            QVERIFY(contentAsWritten(index));
        } else {
            QVERIFY(!QFileInfo::exists(index));
        }
    }
};

QTEST_GUILESS_MAIN(TestShaderCache)
#include "tst_shadercache.moc"
