/*
 * Creates the shared holder for the destination sub-folder inside a picked folder, making the
 * sub-folder when it is absent; the holder only records the two paths.
 */
#include "moves/ScopedURL.h"

#include "moves/FileOperations.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

ScopedURL::ScopedURL(QString url, QString parent, bool didStart)
    : m_url(std::move(url)), m_parent(std::move(parent)), m_didStartAccessing(didStart)
{
}

ScopedURL::~ScopedURL() = default;

std::shared_ptr<ScopedURL> ScopedURL::fromFolder(const QString &folder, const QString &subfolder, FileOperations &ops)
{
    const QString url = platform::appendPath(folder, subfolder);
    // Something already there is used as it is; a missing folder is made.
    if (!platform::fs::existsNoFollow(url) && !ops.makePath(url))
        return nullptr;
    // make_shared cannot reach the private constructor, so the pointer is built from new.
    return std::shared_ptr<ScopedURL>(new ScopedURL(url, folder, false));
}
