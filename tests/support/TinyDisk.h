#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

// A small file system of its own (a tmpfs of `sizeBytes`, rounded up to pages by the
// kernel; or an ext4 image of that size on a loop device, with no blocks kept back for
// root, where a full disk refuses a new folder as well; the same with 128-byte inodes,
// which keep no birth times, as XFS v4 and NFS homes do not either; or a Btrfs image,
// copy-on-write, of at least the 114 MiB mkfs.btrfs asks for) mounted at `mountPoint` for as
// long as the object lives, to run code on a disk that is full or nearly so. Mounting
// needs root or CAP_SYS_ADMIN; `make()` says why it could not, and the test skips
// with that.
//
//     TinyDisk disk(env.root() + "/disk", 64 * 1024);
//     if (const QString why = disk.make(); !why.isEmpty())
//         QSKIP(qPrintable(why));
//     QVERIFY(disk.fill(4096)); // one page left
class TinyDisk
{
public:
    enum class Format { tmpfs, ext4, ext4NoBirthTimes, btrfs };

    TinyDisk(QString mountPoint, qint64 sizeBytes, Format format = Format::tmpfs)
        : m_mountPoint(std::move(mountPoint)), m_size(sizeBytes), m_format(format)
    {
    }
    ~TinyDisk()
    {
        if (m_mounted) {
            release();
            if (QProcess::execute(QStringLiteral("umount"), {m_mountPoint}) != 0)
                QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint}); // busy: detach it
        }
        if (m_format != Format::tmpfs)
            QFile::remove(imagePath());
    }
    TinyDisk(const TinyDisk &) = delete;
    TinyDisk &operator=(const TinyDisk &) = delete;

    // Mounts it; empty when it is there, else why not.
    QString make()
    {
        if (m_mounted)
            return {};
        if (!QDir().mkpath(m_mountPoint))
            return QStringLiteral("cannot make ") + m_mountPoint;
        QStringList arguments = {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                 QStringLiteral("size=%1").arg(m_size), QStringLiteral("tmpfs"), m_mountPoint};
        if (m_format != Format::tmpfs) {
            QFile image(imagePath());
            if (!image.open(QIODevice::WriteOnly) || !image.resize(m_size))
                return QStringLiteral("cannot make the image ") + imagePath();
            image.close();
            const bool ext4 = m_format != Format::btrfs;
            const QString tool = ext4 ? QStringLiteral("mkfs.ext4") : QStringLiteral("mkfs.btrfs");
            QStringList options = ext4 ? QStringList{QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-m"),
                                                     QStringLiteral("0")}
                                       : QStringList{QStringLiteral("-q"), QStringLiteral("-f")};
            if (m_format == Format::ext4NoBirthTimes)
                options << QStringLiteral("-I") << QStringLiteral("128");
            QProcess mkfs;
            mkfs.start(tool, options << imagePath());
            if (!mkfs.waitForFinished(30000) || mkfs.exitStatus() != QProcess::NormalExit || mkfs.exitCode() != 0)
                return tool + QStringLiteral(" failed (is it installed?): ")
                     + QString::fromLocal8Bit(mkfs.readAllStandardError()).trimmed();
            arguments = {QStringLiteral("-o"), QStringLiteral("loop"), imagePath(), m_mountPoint};
        }
        QProcess mount;
        mount.start(QStringLiteral("mount"), arguments);
        if (!mount.waitForFinished(30000))
            return QStringLiteral("mount did not run: ") + mount.errorString();
        if (mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            return QStringLiteral("mount failed (it needs root or CAP_SYS_ADMIN, and loop devices for an image): ")
                 + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
        m_mounted = true;
        return {};
    }

    // Writes a filler file (real pages, not a hole) so that about `leaveFree` bytes
    // stay available; 0 fills the disk. True when what is left is within one block
    // of `leaveFree`.
    bool fill(qint64 leaveFree)
    {
        release();
        const int fd = ::open(QFile::encodeName(fillerPath()).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray chunk(64 * 1024, 'f');
        qint64 size = chunk.size(); // smaller once a write is refused: ext4 takes a write whole or not at all
        qint64 left = available() - leaveFree;
        while (left > 0) {
            const ssize_t n = ::write(fd, chunk.constData(), size_t(qMin<qint64>(left, size)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 && size > 512) {
                size /= 2;
                continue;
            }
            if (n <= 0)
                break; // full: the most this disk can give
            left -= n;
        }
        ::fsync(fd); // ext4 counts what it has yet to write as taken, roughly
        ::close(fd);
        return qAbs(available() - leaveFree) < blockSize();
    }

    // Removes the filler: the space is free again.
    void release() { QFile::remove(fillerPath()); }

    // Bytes available to the user now (f_bavail × f_bsize); -1 when it cannot be read.
    qint64 available() const
    {
        struct statvfs st;
        if (::statvfs(QFile::encodeName(m_mountPoint).constData(), &st) != 0)
            return -1;
        return qint64(st.f_bavail) * qint64(st.f_bsize);
    }

private:
    QString fillerPath() const { return m_mountPoint + QStringLiteral("/.tiny-disk-filler"); }
    QString imagePath() const { return m_mountPoint + QStringLiteral(".img"); }
    qint64 blockSize() const
    {
        struct statvfs st;
        return ::statvfs(QFile::encodeName(m_mountPoint).constData(), &st) == 0 ? qint64(st.f_bsize) : 4096;
    }

    QString m_mountPoint;
    qint64 m_size;
    Format m_format;
    bool m_mounted = false;
};
