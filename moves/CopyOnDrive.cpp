/*
 * Opens the folder a copy is made in without following links, notes its device and inode and its
 * drive's file-system identity, then notes the copy's top item once made. Later checks compare
 * what is at those paths now with the noted identities. Names made inside the folder are reached
 * through the held descriptor, and identities are written as "device:inode" text and parsed back.
 * in() comes first, and made() must run before intact() can pass.
 */
#include "moves/CopyOnDrive.h"

#include "platform/VolumeStats.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>

std::optional<CopyOnDrive> CopyOnDrive::in(const QString &folder)
{
    // O_NOFOLLOW makes the open fail on a link at the path, so in() gives none rather than holding
    // where the link leads.
    auto held = std::make_shared<platform::fs::UniqueFd>(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!held->valid() || ::fstat(held->get(), &st) != 0)
        return std::nullopt;
    // The folder held is the one at the path as it was read.
    const platform::fs::Identity id{st.st_dev, st.st_ino};
    const auto drive = platform::volume::fileSystemIdentity(folder);
    // Comparing what the path names now with what was opened rules out another folder put there in
    // between.
    if (platform::fs::identityOf(folder) != std::optional(id) || !drive)
        return std::nullopt;
    CopyOnDrive c;
    c.m_folder = folder;
    c.m_held = std::move(held);
    c.m_folderId = id;
    c.m_drive = *drive;
    return c;
}

QString CopyOnDrive::inside(const QString &path) const
{
    const QByteArray through
        = platform::fs::pathInside(m_held->get(), QFile::encodeName(QFileInfo(path).fileName()));
    return through.isEmpty() ? path : QFile::decodeName(through);
}

bool CopyOnDrive::made(const QString &path)
{
    m_path = path;
    m_id = platform::fs::identityOf(inside(path));
    m_isFolder = platform::fs::kindOf(inside(path)) == platform::fs::Kind::Directory;
    // False when nothing is there or it lies on another device, for example another file system
    // reached through the folder.
    return m_id && m_id->device == m_folderId.device;
}

bool CopyOnDrive::folderIntact() const
{
    return platform::fs::identityOf(m_folder) == std::optional(m_folderId)
        && platform::fs::kindOf(m_folder) == platform::fs::Kind::Directory
        && platform::volume::isFileSystem(m_folder, m_drive);
}

bool CopyOnDrive::intact() const
{
    if (!m_id || !folderIntact())
        return false;
    const auto now = platform::fs::identityOf(m_path);
    if (!now || now->device != m_folderId.device)
        return false;
    // A folder must keep its inode; a file only needs its kind, its device having been checked
    // above.
    if (m_isFolder)
        return now->inode == m_id->inode && platform::fs::kindOf(m_path) == platform::fs::Kind::Directory;
    return platform::fs::kindOf(m_path) == platform::fs::Kind::File;
}

QString CopyOnDrive::identityText() const { return identityTextOf(inside(m_path)); }

QString CopyOnDrive::identityText(const platform::fs::Identity &id)
{
    return QString::number(qulonglong(id.device)) + QLatin1Char(':') + QString::number(qulonglong(id.inode));
}

QString CopyOnDrive::identityTextOf(const QString &path)
{
    const auto id = platform::fs::identityOf(path);
    return id ? identityText(*id) : QString();
}

std::optional<platform::fs::Identity> CopyOnDrive::parseIdentity(const QString &text)
{
    // "2049:131" gives device 2049 and inode 131; "1:2:3" or a part that is not a number gives
    // none.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return std::nullopt;
    bool okDevice = false, okInode = false;
    platform::fs::Identity id;
    id.device = dev_t(parts[0].toULongLong(&okDevice));
    id.inode = ino_t(parts[1].toULongLong(&okInode));
    if (!okDevice || !okInode)
        return std::nullopt;
    return id;
}
