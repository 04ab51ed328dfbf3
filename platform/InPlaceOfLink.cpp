#include "platform/InPlaceOfLink.h"

#include "platform/Removal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

Identity identityOf(const struct stat &st) { return Identity{st.st_dev, st.st_ino}; }

} // namespace

InPlace putInPlaceOfLink(const QByteArray &folder, const QByteArray &from, const QByteArray &name,
                         const QByteArray &linkTarget, Identity expected)
{
    const UniqueFd dir = openBelowHome(folder, O_RDONLY | O_DIRECTORY);
    if (!dir.valid())
        return InPlace::failed;
    struct stat item;
    if (::fstatat(dir.get(), from.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? InPlace::notThere : InPlace::failed;
    if (identityOf(item) != expected || item.st_uid != ::geteuid())
        return InPlace::notThere;
    struct stat link;
    if (::fstatat(dir.get(), name.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return InPlace::failed;
        if (renameNoReplaceAt(dir.get(), from.constData(), dir.get(), name.constData()))
            return InPlace::done;
        return errno == EEXIST ? InPlace::taken : InPlace::failed;
    }
    // Only our own link: another user's, whatever its target, is theirs to keep.
    const auto own = ownLinkAt(dir.get(), name.constData());
    if (!own || own->identity != identityOf(link) || own->target != linkTarget)
        return InPlace::taken;
    if (::renameat2(dir.get(), from.constData(), dir.get(), name.constData(), RENAME_EXCHANGE) != 0)
        return InPlace::failed;
    // Either name may have been given to another entry between the looks and the swap.
    struct stat placed, swapped;
    const bool asChecked = ::fstatat(dir.get(), name.constData(), &placed, AT_SYMLINK_NOFOLLOW) == 0
                        && identityOf(placed) == expected
                        && ::fstatat(dir.get(), from.constData(), &swapped, AT_SYMLINK_NOFOLLOW) == 0
                        && identityOf(swapped) == identityOf(link);
    if (!asChecked) {
        ::renameat2(dir.get(), from.constData(), dir.get(), name.constData(), RENAME_EXCHANGE);
        return InPlace::taken;
    }
    // Left under the hidden name when it cannot go: it leads where it always did.
    removeChecked(dir.get(), from, identityOf(link));
    return InPlace::done;
}

} // namespace platform::fs
