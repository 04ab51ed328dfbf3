#pragma once

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// A FUSE view of a folder (bindfs `backing` at `view`) for as long as the object lives:
// what is written through the backing folder never passes through the view's mount,
// as with a network or cloud file system whose server another program writes on.
// Needs bindfs and /dev/fuse (root, or fusermount); `make()` says why it could not.
class FuseView
{
public:
    FuseView(const QString &backing, const QString &view) : m_backing(backing), m_view(view) {}
    ~FuseView()
    {
        if (!m_mounted)
            return;
        const QString fusermount = QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty()
                                       ? QStringLiteral("fusermount")
                                       : QStringLiteral("fusermount3");
        if (QProcess::execute(fusermount, {QStringLiteral("-u"), QStringLiteral("-z"), m_view}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_view});
    }
    FuseView(const FuseView &) = delete;
    FuseView &operator=(const FuseView &) = delete;

    // Mounts it; empty when it is there, else why not.
    QString make()
    {
        const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
        if (bindfs.isEmpty())
            return QStringLiteral("bindfs is not installed");
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            return QStringLiteral("no /dev/fuse");
        QDir().mkpath(m_backing);
        QDir().mkpath(m_view);
        QProcess p;
        p.start(bindfs, {m_backing, m_view});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QStringLiteral("bindfs: ") + QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        m_mounted = true;
        return {};
    }

private:
    QString m_backing;
    QString m_view;
    bool m_mounted = false;
};
