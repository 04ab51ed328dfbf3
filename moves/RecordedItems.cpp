#include "moves/RecordedItems.h"

#include "moves/CopyOnDrive.h"
#include "moves/ExternalDestinationStore.h"
#include "moves/FolderMover.h"
#include "moves/MoveProgress.h"
#include "moves/SymlinkInventory.h"
#include "platform/EntryOrigin.h"
#include "platform/FileSystem.h"
#include "platform/InlineText.h"
#include "platform/Paths.h"
#include "platform/VolumeStats.h"

#include <QDir>
#include <QFileInfo>

namespace {

using Operation = MoveJournal::Record::Operation;

// An absolute path written the way the operations write theirs, naming an item (not "/").
bool isPlainPath(const QString &path)
{
    return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path && !QFileInfo(path).fileName().isEmpty();
}

QString parentOf(const QString &path) { return QFileInfo(path).absolutePath(); }
QString nameOf(const QString &path) { return QFileInfo(path).fileName(); }

// `path` is the name an operation generates beside `item`: `prefix` + the item's name
// (shortened as the operation shortens it) + `tag` + eight upper-case hexadecimal digits.
bool isGeneratedBeside(const QString &path, const QString &item, const QString &prefix, const QString &tag)
{
    if (!isPlainPath(path) || parentOf(path) != parentOf(item))
        return false;
    const QString name = nameOf(path);
    if (name.size() < tag.size() + 8)
        return false;
    const QString digits = name.right(8);
    for (const QChar c : digits) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return name == platform::fs::fittedName(prefix, nameOf(item), tag + digits);
}

// The folder that holds a copy on a drive is the drive's "Halvery Storage", never a
// folder of the user's: inside the home folder it lies on another file system (a drive
// mounted there).
bool isDriveFolder(const QString &folder)
{
    if (nameOf(folder) != ExternalDestinationStore::subfolderName)
        return false;
    const QString home = QDir::cleanPath(platform::homePath());
    if (!folder.startsWith(home + QLatin1Char('/')))
        return true;
    const auto device = platform::fs::deviceOf(folder);
    return !device || device != platform::fs::deviceOf(home);
}

} // namespace

bool RecordedItems::pathsFit() const
{
    const MoveJournal::Record &r = m_record;
    if (!isPlainPath(r.source) || !isPlainPath(r.destination) || !isDriveFolder(parentOf(r.destination)))
        return false;
    return r.operation == Operation::move ? movePathsFit() : bringBackPathsFit();
}

bool RecordedItems::movePathsFit() const
{
    const MoveJournal::Record &r = m_record;
    // The copy takes the item's own name in the folder on the drive.
    if (nameOf(r.destination) != nameOf(r.source))
        return false;
    if (!isGeneratedBeside(r.setAside, r.source, QStringLiteral("."), FolderMover::setAsideTag))
        return false;
    // Records written before copies were journaled have no hidden copy.
    return r.copyPath.isEmpty()
        || isGeneratedBeside(r.copyPath, r.destination, QStringLiteral("."), FolderMover::copyingTag);
}

bool RecordedItems::bringBackPathsFit() const
{
    const MoveJournal::Record &r = m_record;
    if (r.copyPath != SymlinkInventory::restorePath(r.source)
        && !isGeneratedBeside(r.copyPath, r.source, QString(), SymlinkInventory::restoreSuffix + QLatin1Char('.')))
        return false;
    // What is brought back is an item a move recorded: its link and its copy on the drive.
    const auto item = SymlinkInventory::historyItem(r.itemId);
    return item && item->originalPath == r.source && item->externalPath == std::optional(r.destination);
}

bool RecordedItems::driveHere() const
{
    const QString folder = parentOf(m_record.destination);
    if (!m_record.folderIdentity.isEmpty()) {
        const auto recorded = CopyOnDrive::parseIdentity(m_record.folderIdentity);
        const auto now = platform::fs::identityOf(folder);
        if (!recorded || !now || now->inode != recorded->inode || !platform::fs::isRealDirectory(folder))
            return false;
        // The file system's own identity tells drives apart, and stays when the device number does not.
        if (!m_record.driveIdentity.isEmpty())
            return platform::volume::isFileSystem(folder, m_record.driveIdentity);
        return now->device == recorded->device;
    }
    if (!platform::fs::isRealDirectory(folder))
        return false;
    // Earlier records know the drive only by the device of a copy they made.
    const auto copy = CopyOnDrive::parseIdentity(m_record.copyIdentity);
    return m_record.operation != Operation::move || !copy || platform::fs::deviceOf(folder) == copy->device;
}

std::optional<platform::fs::Identity> RecordedItems::onDrive(const QString &path, const QString &identityText) const
{
    const auto recorded = CopyOnDrive::parseIdentity(identityText);
    const auto now = platform::fs::identityOf(path);
    if (recorded && now && now->inode == recorded->inode && driveHere()
        && platform::fs::deviceOf(parentOf(m_record.destination)) == now->device)
        return now;
    return std::nullopt;
}

std::optional<platform::fs::Identity> RecordedItems::notedAt(const QByteArray &path, const QString &identityText,
                                                             const std::optional<MoveJournal::Record::Traits> &traits,
                                                             qint64 bornBeforeNs)
{
    const auto identity = CopyOnDrive::parseIdentity(identityText);
    const auto now = platform::fs::entryStatus(path);
    if (!identity || !now || now->identity != *identity || !now->own)
        return std::nullopt;
    if (!now->bornBefore(bornBeforeNs))
        return std::nullopt;
    // Where no birth time is kept, the generation tells: a generation noted that can no
    // longer be read is not taken for the same.
    if (traits
        && (now->kind != traits->kind
            || (traits->generation && platform::fs::generationOf(path, *identity) != traits->generation)))
        return std::nullopt;
    return identity;
}

std::optional<platform::fs::Identity> RecordedItems::originalAt(const QByteArray &path) const
{
    const QDateTime &started = m_record.startedAt;
    const qint64 bornBefore = started.isValid() ? (started.toSecsSinceEpoch() + 1) * 1000000000 : 0;
    return notedAt(path, m_record.sourceIdentity, m_record.sourceTraits, bornBefore);
}

std::optional<platform::fs::Identity> RecordedItems::copyAt(const QString &path) const
{
    return notedAt(QFile::encodeName(path), m_record.copyIdentity, m_record.copyTraits, m_record.linkedAt);
}

std::optional<MoveJournal::Record::Traits> RecordedItems::traitsOf(const QString &path, const QString &identityText)
{
    const QByteArray raw = QFile::encodeName(path);
    const auto identity = CopyOnDrive::parseIdentity(identityText);
    const auto now = platform::fs::entryStatus(raw);
    if (!identity || !now || now->identity != *identity)
        return std::nullopt;
    return MoveJournal::Record::Traits{now->kind, platform::fs::generationOf(raw, *identity)};
}

std::optional<platform::fs::OwnLink> RecordedItems::ownLinkAt(const QString &path) const
{
    auto link = platform::fs::ownLink(QFile::encodeName(path));
    if (link && link->target == QFile::encodeName(m_record.destination))
        return link;
    return std::nullopt;
}

QString RecordedItems::heldBackNotice() const
{
    const MoveJournal::Record &r = m_record;
    const bool move = r.operation == Operation::move;
    QStringList paths;
    QStringList places; // as told: a hidden name says what it is, which file managers hide
    for (const QString &p : {r.source, r.setAside, r.copyPath, r.destination}) {
        if (!p.isEmpty() && !paths.contains(p) && platform::fs::existsNoFollow(p)) {
            paths << p;
            places << MoveProgress::placeNamed(p, platform::fs::kindOf(p) == platform::fs::Kind::Directory);
        }
    }
    QString notice = (move ? QStringLiteral("An interrupted move of ") : QStringLiteral("An interrupted bring-back of "))
                   + r.source
                   + QStringLiteral(" doesn't match what is on the disk now, so Halvery left everything as it is.");
    if (!places.isEmpty())
        notice += QStringLiteral(" Check ") + MoveProgress::joinedWithAnd(places) + QStringLiteral(" yourself.");
    return platform::inlineText(notice);
}

QString RecordedItems::keptNotice() const { return platform::inlineText(keptNoticeText()); }

QString RecordedItems::keptNoticeText() const
{
    const MoveJournal::Record &r = m_record;
    if (r.heldBack)
        return heldBackNotice() + QStringLiteral(" Then dismiss this note.");
    // Start-up finishes the record once the disk lets it: with its drive there.
    const QString reopen = driveHere() ? QStringLiteral("Quit and reopen Halvery")
                                       : QStringLiteral("Connect the drive, then quit and reopen Halvery");
    if (r.operation == Operation::bringBack) {
        return r.source + QStringLiteral(" is back on this disk, but its copy on the external drive at ") + r.destination
             + QStringLiteral(" isn't in the Trash yet. ") + reopen
             + QStringLiteral(" to move the copy to the Trash (it stays on the drive if files in it changed after they "
                              "were copied back).");
    }
    const bool linked = linkAt(r.source);
    const bool originalAside = platform::fs::existsNoFollow(r.setAside);
    // Under its hidden name, which file managers do not show.
    const QString aside = MoveProgress::placeNamed(
        r.setAside, platform::fs::kindOf(r.setAside) == platform::fs::Kind::Directory);
    // Under its hidden name until it was complete, then under the item's own.
    const QString copy = r.copyPath.isEmpty() || platform::fs::existsNoFollow(r.destination) ? r.destination : r.copyPath;
    // A deletion of the original had begun: what is left of it lacks files.
    if (originalAside && r.deleting) {
        return QStringLiteral("Halvery hasn't finished moving ") + r.source
             + QStringLiteral(": it was interrupted while deleting the original. What is left of the original is at ")
             + aside + QStringLiteral(", and it may lack files that were already deleted; the whole folder is on the "
                                      "external drive at ")
             + r.destination + QStringLiteral(". ") + reopen + QStringLiteral(" to finish the move.");
    }
    if (linked && originalAside) {
        return QStringLiteral("Halvery hasn't finished moving ") + r.source + QStringLiteral(". The original is safe at ")
             + aside + QStringLiteral(", and the copy is on the external drive at ") + r.destination
             + QStringLiteral(". ") + reopen + QStringLiteral(" to finish the move.");
    }
    if (originalAside) {
        const QString putBack = platform::fs::existsNoFollow(r.source)
                                  ? QStringLiteral("Something else is at ") + r.source
                                        + QStringLiteral(" now (an app may have made it again): move it elsewhere, then "
                                                         "quit and reopen Halvery to put the original back.")
                                  : reopen + QStringLiteral(" to put the original back.");
        return QStringLiteral("Halvery couldn't put the original of ") + r.source
             + QStringLiteral(" back in its place. It is safe at ") + aside
             + QStringLiteral(", and the copy is on the external drive at ") + copy + QStringLiteral(". ") + putBack;
    }
    return QStringLiteral("A move of ") + r.source + QStringLiteral(" was cut short. The original is in its place, and ")
         + QStringLiteral("the unfinished copy at ") + copy + QStringLiteral(" is still on the external drive. ") + reopen
         + QStringLiteral(" to remove it.");
}

QString RecordedItems::holdBack(MoveJournal::Record &record)
{
    record.heldBack = true;
    MoveJournal::put(record);
    return RecordedItems(record).heldBackNotice();
}

std::optional<platform::fs::Identity> RecordedItems::holds(const QString &path, const QString &identityText)
{
    const auto recorded = CopyOnDrive::parseIdentity(identityText);
    if (recorded && platform::fs::identityOf(path) == recorded)
        return recorded;
    return std::nullopt;
}
