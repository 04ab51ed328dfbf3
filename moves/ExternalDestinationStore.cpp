#include "moves/ExternalDestinationStore.h"

#include "moves/DestinationPrompter.h"
#include "moves/FileOperations.h"
#include "core/PropertyList.h"
#include "core/WorkPool.h"
#include "moves/ScopedURL.h"
#include "platform/FileSystem.h"
#include "platform/InlineText.h"
#include "platform/Paths.h"
#include "platform/PlatformWords.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

// A drive's name as our sentences give it: the drive chose it, so none of its
// characters may break a line or turn the sentence around.
QString shownName(const ExternalDrive &drive) { return platform::inlineText(drive.name); }

using platform::bookmarks::Failure;

// Checks wait on drives that may hang for a long time: they get threads of their
// own, so a drive that never answers holds up neither the program's other work nor
// its quitting (the pool is left to the process's end).
QThreadPool *checkPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return pool;
}

// What writing a probe into a folder found: the first step that failed, if any.
struct Probe
{
    FileOpResult result;
    bool writtenButStuck = false; // the probe was written but could not be removed
};

// Creates the folder when missing.
FileOpResult makeIfMissing(const QString &folder, FileOperations &ops)
{
    return platform::fs::existsNoFollow(folder) ? FileOpResult::success() : ops.makePath(folder);
}

// Writes and removes an empty probe file in the folder.
Probe writeProbe(const QString &folder, FileOperations &ops)
{
    const QString probe = platform::appendPath(folder, ExternalDestinationStore::probeName);
    if (const FileOpResult written = ops.writeFile(probe, {}); !written)
        return {written};
    const FileOpResult removed = ops.removeFile(QFile::encodeName(probe));
    return {removed, !removed.ok};
}

// Why a folder does not take a write; `none` when it does.
Failure probeWrite(const QString &folder, FileOperations &ops)
{
    const Probe probe = writeProbe(folder, ops);
    if (probe.result)
        return Failure::none;
    // Written but not removable: nothing says the folder is unusable for good.
    if (probe.writtenButStuck)
        return Failure::notAnswering;
    return platform::bookmarks::failureOf(probe.result.errorNumber);
}

DestinationCheck::Outcome outcomeOf(Failure failure)
{
    switch (failure) {
    case Failure::none:
        return DestinationCheck::Outcome::usable;
    case Failure::malformed:
    case Failure::missing:
        return DestinationCheck::Outcome::missing;
    case Failure::elsewhere:
        return DestinationCheck::Outcome::elsewhere;
    case Failure::denied:
        return DestinationCheck::Outcome::denied;
    case Failure::notAnswering:
        break;
    }
    return DestinationCheck::Outcome::notAnswering;
}

} // namespace

ExternalDestinationStore::ExternalDestinationStore(QString storageKey, DestinationPrompter *prompter,
                                                   std::shared_ptr<FileOperations> ops, QObject *parent)
    : QObject(parent), m_storageKey(std::move(storageKey)), m_prompter(prompter),
      m_ops(ops ? std::move(ops) : FileOperations::standard())
{
    load();
}

ExternalDestinationStore::~ExternalDestinationStore() = default;

void ExternalDestinationStore::setBookmarks(QMap<QString, QByteArray> bookmarks)
{
    if (bookmarks == m_bookmarks)
        return;
    // A kept answer belongs to the entry it was about.
    QStringList stale;
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it) {
        if (bookmarks.value(it.key()) != m_bookmarks.value(it.key()))
            stale << it.key();
    }
    for (const QString &key : std::as_const(stale))
        m_checks.remove(key);
    m_bookmarks = std::move(bookmarks);
    emit bookmarksChanged();
    for (const QString &key : std::as_const(stale))
        emit checkChanged(key);
}

void ExternalDestinationStore::forget(const QString &mountPoint)
{
    removeEntry(mountPoint);
}

void ExternalDestinationStore::removeEntry(const QString &mountPoint)
{
    auto copy = m_bookmarks;
    copy.remove(mountPoint);
    setBookmarks(copy);
    save();
}

void ExternalDestinationStore::load()
{
    QMap<QString, QByteArray> loaded;
    const auto stored = platform::UserDefaults::standard().dataValue(m_storageKey);
    const auto dictionary = stored ? PropertyList::readDictionary(*stored) : std::nullopt;
    if (dictionary) {
        bool allData = true;
        for (auto it = dictionary->cbegin(); it != dictionary->cend(); ++it) {
            if (it.value().typeId() != QMetaType::QByteArray) {
                allData = false;
                break;
            }
            loaded.insert(it.key(), it.value().toByteArray());
        }
        // One entry of another kind makes the whole stored dictionary unusable.
        if (!allData)
            loaded.clear();
    }
    setBookmarks(loaded);
}

void ExternalDestinationStore::save()
{
    platform::UserDefaults::standard().setData(m_storageKey, PropertyList::writeDataDictionary(m_bookmarks));
}

DestinationCheck ExternalDestinationStore::inspect(const QByteArray &bookmark, const QString &mountPoint,
                                                   FileOperations &ops)
{
    using Outcome = DestinationCheck::Outcome;
    // A drive that is not mounted now has nothing wrong with its entry.
    if (!platform::volumes::mountedAt(mountPoint))
        return {Outcome::notMounted, {}};
    const platform::bookmarks::Resolution resolved = ops.resolveBookmark(bookmark);
    const QString storage = resolved.named.isEmpty() ? QString() : platform::appendPath(resolved.named, subfolderName);
    if (!resolved.path)
        return {outcomeOf(resolved.failure), storage};
    if (const FileOpResult made = makeIfMissing(storage, ops); !made)
        return {outcomeOf(platform::bookmarks::failureOf(made.errorNumber)), storage};
    // The folder must lie on this very drive, or moved data could land on the
    // internal disk (an unmounted drive's empty mount folder, a link elsewhere).
    // Nothing is written until that is known.
    if (!platform::volumes::folderLiesOnVolume(storage, mountPoint)) {
        if (!platform::volumes::mountedAt(mountPoint))
            return {Outcome::notMounted, storage};
        return {Outcome::elsewhere, storage};
    }
    return {outcomeOf(probeWrite(storage, ops)), storage};
}

void ExternalDestinationStore::recordCheck(const QString &mountPoint, const DestinationCheck &check)
{
    if (check.isDefinite()) {
        removeEntry(mountPoint); // drops the kept answer too
        return;
    }
    if (check.outcome == DestinationCheck::Outcome::noBookmark)
        m_checks.remove(mountPoint);
    else
        m_checks.insert(mountPoint, check);
    emit checkChanged(mountPoint);
}

std::shared_ptr<ScopedURL> ExternalDestinationStore::scope(const ExternalDrive &drive)
{
    const QString key = drive.mountPath();
    const auto it = m_bookmarks.constFind(key);
    if (it == m_bookmarks.cend())
        return nullptr;
    const DestinationCheck check = inspect(it.value(), key, *m_ops);
    recordCheck(key, check);
    if (check.outcome != DestinationCheck::Outcome::usable)
        return nullptr;
    return ScopedURL::fromFolder(QFileInfo(check.folder).path(), subfolderName, *m_ops);
}

void ExternalDestinationStore::checkInBackground(const QString &mountPoint)
{
    const auto it = m_bookmarks.constFind(mountPoint);
    if (it == m_bookmarks.cend()) {
        recordCheck(mountPoint, {});
        return;
    }
    const QByteArray bookmark = it.value();
    if (m_checking.contains(mountPoint) && m_checkingBookmark.value(mountPoint) == bookmark)
        return;
    const quint64 ticket = ++m_tickets;
    m_checking.insert(mountPoint, ticket);
    m_checkingBookmark.insert(mountPoint, bookmark);
    emit checkChanged(mountPoint);
    const std::shared_ptr<FileOperations> ops = m_ops;
    QtConcurrent::run(checkPool(), [bookmark, mountPoint, ops] { return inspect(bookmark, mountPoint, *ops); })
        .then(mainThreadContext(), [self = QPointer<ExternalDestinationStore>(this), mountPoint, bookmark, ticket](const DestinationCheck &check) {
            // A look that ended before the answer was awaited would answer here at
            // once, inside this call; the answer always comes later, as a check
            // started here promises.
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.get(), [store = self.get(), mountPoint, bookmark, ticket, check] { store->finishCheck(mountPoint, bookmark, ticket, check); },
                Qt::QueuedConnection);
        });
}

void ExternalDestinationStore::finishCheck(const QString &mountPoint, const QByteArray &bookmark, quint64 ticket,
                                           const DestinationCheck &check)
{
    if (m_checking.value(mountPoint) == ticket) {
        m_checking.remove(mountPoint);
        m_checkingBookmark.remove(mountPoint);
    }
    // The entry changed while the drive was looked at: the answer is about a
    // folder no longer remembered.
    if (m_bookmarks.value(mountPoint) != bookmark || !m_bookmarks.contains(mountPoint)) {
        emit checkChanged(mountPoint);
        return;
    }
    recordCheck(mountPoint, check);
}

std::optional<DestinationCheck> ExternalDestinationStore::lastCheck(const QString &mountPoint) const
{
    const auto it = m_checks.constFind(mountPoint);
    if (it == m_checks.cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<std::shared_ptr<ScopedURL>> ExternalDestinationStore::requestAccess(ExternalDrive drive)
{
    if (!m_prompter)
        co_return std::shared_ptr<ScopedURL>();
    QPointer<ExternalDestinationStore> self(this);
    DestinationPrompter::FolderPanel panel;
    panel.message = panelMessage(drive);
    panel.prompt = QStringLiteral("Allow");
    panel.title = panelTitle(drive);
    panel.startingFolder = drive.mountPath();
    const std::optional<QString> picked = co_await m_prompter->chooseFolder(panel);
    if (!self || !picked || picked->isEmpty())
        co_return std::shared_ptr<ScopedURL>();

    const QString folder = QDir::cleanPath(*picked);
    const QString mount = QDir::cleanPath(drive.mountPath());
    const bool underMount = platform::isSameOrInside(folder, mount);
    if (!underMount || !platform::volumes::folderLiesOnVolume(folder, mount)) {
        co_await showAlert(QStringLiteral("Pick a folder on ") + shownName(drive),
                           QStringLiteral("The folder you chose is on a different drive. Try again and pick anywhere inside ")
                               + shownName(drive) + QStringLiteral(" — the drive itself is fine."));
        co_return std::shared_ptr<ScopedURL>();
    }

    const QString storage = platform::appendPath(folder, subfolderName);
    FileOpResult probed = makeIfMissing(storage, *m_ops);
    if (probed) {
        // "Halvery Storage" itself must be on the drive too (it may be a link
        // elsewhere): nothing is written into it until that is known.
        if (!platform::volumes::folderLiesOnVolume(storage, mount)) {
            co_await showAlert(QStringLiteral("Pick a folder on ") + shownName(drive),
                               QStringLiteral("The folder you chose is on a different drive. Try again and pick anywhere inside ")
                                   + shownName(drive) + QStringLiteral(" — the drive itself is fine."));
            co_return std::shared_ptr<ScopedURL>();
        }
        probed = writeProbe(storage, *m_ops).result;
    }
    if (!probed) {
        // Taking ownership helps only with a folder that belongs to someone else; one
        // of the user's own that refuses writes (a read-only drive, a locked folder)
        // gets no such advice.
        const QString refusing = platform::fs::existsNoFollow(storage) ? storage : folder;
        if (m_ops->ownedByAnotherUser(refusing).value_or(false))
            co_await showOwnershipProtectionHelp(drive);
        else
            co_await showAlert(notWritableTitle(drive), notWritableMessage(drive, probed.error));
        co_return std::shared_ptr<ScopedURL>();
    }

    const auto bookmark = m_ops->createBookmark(folder);
    if (bookmark.data) {
        auto copy = m_bookmarks;
        copy.insert(mount, *bookmark.data);
        setBookmarks(copy);
        save();
        co_return ScopedURL::fromFolder(folder, subfolderName, *m_ops);
    }
    co_await showAlert(QStringLiteral("Couldn't remember that permission"),
                       QStringLiteral("Halvery couldn't save permission to ") + QFileInfo(folder).fileName()
                           + QStringLiteral(". ") + bookmark.error
                           + QStringLiteral(". The move will still run for this one operation."));
    if (!self)
        co_return std::shared_ptr<ScopedURL>();
    co_return ScopedURL::fromFolder(folder, subfolderName, *m_ops);
}

QCoro::Task<> ExternalDestinationStore::showOwnershipProtectionHelp(ExternalDrive drive)
{
    if (!m_prompter)
        co_return;
    DestinationPrompter *prompter = m_prompter;
    DestinationPrompter::Alert alert;
    alert.messageText = platform::PlatformWords::current().ownershipTitle.arg(shownName(drive));
    alert.informativeText = ownershipInformativeText(drive);
    alert.buttons = {QStringLiteral("Show me in ") + platform::PlatformWords::current().fileManager, QStringLiteral("Not Now")};
    const int answer = co_await prompter->runAlert(alert);
    if (answer == 0)
        prompter->reveal(drive.mountPath());
}

QCoro::Task<> ExternalDestinationStore::showAlert(QString title, QString message)
{
    if (!m_prompter)
        co_return;
    DestinationPrompter::Alert alert;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttons = {QStringLiteral("OK")};
    co_await m_prompter->runAlert(alert);
}

QString ExternalDestinationStore::panelMessage(const ExternalDrive &drive)
{
    return QStringLiteral("Allow Halvery to write to ") + shownName(drive)
         + QStringLiteral(". Halvery will create a \"Halvery Storage\" folder for moved files automatically — you don't "
                          "need to pick or name anything. Just click Allow.");
}

QString ExternalDestinationStore::panelTitle(const ExternalDrive &drive)
{
    return QStringLiteral("Allow Halvery access to ") + shownName(drive);
}

QString ExternalDestinationStore::notWritableTitle(const ExternalDrive &drive)
{
    return QStringLiteral("Halvery can't write to ") + shownName(drive);
}

QString ExternalDestinationStore::notWritableMessage(const ExternalDrive &drive, const QString &reason)
{
    QString message =
        QStringLiteral("The folder you chose on ") + shownName(drive) + QStringLiteral(" doesn't take new files");
    if (!reason.isEmpty())
        message += QStringLiteral(" (") + reason + QLatin1Char(')');
    return message + QStringLiteral(", although it is yours: the drive may be read-only or the folder locked. Pick "
                                    "another folder, or check the drive, then try the move again.");
}

QString ExternalDestinationStore::ownershipInformativeText(const ExternalDrive &drive)
{
    const auto &words = platform::PlatformWords::current();
    QStringList lines = {
        words.ownershipExplanation,
        QString(),
        QStringLiteral("Halvery will open ") + words.fileManager + QStringLiteral(" and show you the drive. Then:"),
        QString(),
    };
    // The command runs on the real folder, so it names it as it is, quoted so that the
    // line shown holds no character that would break it or turn it around.
    lines << words.ownershipStepsFor(shownName(drive), platform::shellQuoted(drive.mountPath()));
    lines << QString() << QStringLiteral("(This is a one-time setting per drive.)");
    return lines.join(QLatin1Char('\n'));
}
