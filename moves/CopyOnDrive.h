#pragma once

#include "platform/FileSystem.h"

#include <QString>
#include <memory>
#include <optional>

// The copy a move makes on a drive, known by the identity of the folder it is made in
// and of its own top item. Every step after the copy acts only while both are still
// these very ones: a drive that went away leaves an empty mount folder on the internal
// disk behind, and nothing may be written or trusted there. The folder is held open
// from the start, and what is made or renamed in it is reached through it (inside()):
// another drive put at its path meanwhile gets nothing.
class CopyOnDrive
{
public:
    // Opens and notes the folder the copy is made in; none when it cannot be opened.
    static std::optional<CopyOnDrive> in(const QString &folder);

    QString folder() const { return m_folder; }
    QString path() const { return m_path; }
    dev_t device() const { return m_folderId.device; }

    // Notes the copy's top item, made at `path`. False when nothing is there or it lies
    // on another file system than the folder.
    bool made(const QString &path);
    // The copy was renamed to `path`, on the same drive.
    void renamedTo(const QString &path) { m_path = path; }

    // The folder and the copy are still where and what they were. A single file copied
    // again by a catch-up is a new file: only its kind and device are required.
    bool intact() const;
    // The folder the copy is made in is still that very folder, on that very drive.
    bool folderIntact() const;

    // "device:inode" of the copy's top item as it is now in the held folder; empty when
    // it is gone.
    QString identityText() const;

    // The path that reaches the entry `path` names in the held folder through the
    // folder itself, whatever is at the folder's path now (`path` itself where the
    // system offers no such path). For making and renaming, never for removing.
    QString inside(const QString &path) const;
    // "device:inode" of the folder the copy is made in, and the identity of the drive's
    // file system, as they were noted.
    QString folderIdentityText() const { return identityText(m_folderId); }
    QString driveIdentity() const { return m_drive; }

    static QString identityText(const platform::fs::Identity &id);
    static QString identityTextOf(const QString &path);
    static std::optional<platform::fs::Identity> parseIdentity(const QString &text);

private:
    QString m_folder;
    std::shared_ptr<platform::fs::UniqueFd> m_held; // the folder, open
    platform::fs::Identity m_folderId;
    QString m_drive; // the file system's identity: device and inode numbers recur between drives
    QString m_path;
    std::optional<platform::fs::Identity> m_id;
    bool m_isFolder = false;
};
