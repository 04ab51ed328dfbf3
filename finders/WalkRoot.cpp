/*
 * Resolves a root folder once before a walk and maps the folders walked back to the root as the
 * caller gave it. resolve keeps the given path and, for a symlink root, its canonical target as
 * the path to walk. shownFolder then swaps the walk path's prefix for the given one.
 */
#include "finders/WalkRoot.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

std::optional<WalkRoot> WalkRoot::resolve(const QString &root)
{
    WalkRoot r;
    r.m_shownPath = root;
    // Trailing slashes are dropped but a lone "/" is kept, so "/a/b//" becomes "/a/b".
    while (r.m_shownPath.size() > 1 && r.m_shownPath.endsWith(QLatin1Char('/')))
        r.m_shownPath.chop(1);
    r.m_walkPath = r.m_shownPath;
    const auto kind = platform::fs::kindOf(r.m_shownPath);
    if (kind == platform::fs::Kind::Symlink) {
        r.m_walkPath = QFileInfo(r.m_shownPath).canonicalFilePath();
        if (r.m_walkPath.isEmpty() || !platform::fs::isRealDirectory(r.m_walkPath))
            return std::nullopt;
    } else if (kind != platform::fs::Kind::Directory) {
        return std::nullopt;
    }
    r.m_shownPrefix = QFile::encodeName(r.m_shownPath);
    // A length in encoded bytes, because walked folders arrive as file system bytes.
    r.m_walkPrefixLength = size_t(QFile::encodeName(r.m_walkPath).size());
    return r;
}

QByteArray WalkRoot::shownFolder(std::string_view walkedFolder) const
{
    // min guards a walked folder shorter than the prefix. With walk path "/t/x" and shown path
    // "/l", "/t/x/sub" becomes "/l/sub".
    const size_t skip = std::min(m_walkPrefixLength, walkedFolder.size());
    QByteArray folder = m_shownPrefix;
    folder.append(walkedFolder.data() + skip, qsizetype(walkedFolder.size() - skip));
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return folder;
}
