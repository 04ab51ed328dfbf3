#include "moves/ExternalDestinationStore.h"

#include "moves/DestinationPrompter.h"
#include "moves/FileOperations.h"
#include "core/PropertyList.h"
#include "moves/ScopedURL.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PlatformWords.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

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
    m_bookmarks = std::move(bookmarks);
    emit bookmarksChanged();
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

bool ExternalDestinationStore::canWrite(const QString &folder)
{
    if (!platform::fs::existsNoFollow(folder) && !m_ops->makePath(folder))
        return false;
    const QString probe = platform::appendPath(folder, probeName);
    if (!m_ops->writeFile(probe, {}))
        return false;
    return bool(m_ops->removeFile(QFile::encodeName(probe)));
}

std::shared_ptr<ScopedURL> ExternalDestinationStore::scope(const ExternalDrive &drive)
{
    const QString key = drive.mountPath();
    const auto it = m_bookmarks.constFind(key);
    if (it == m_bookmarks.cend())
        return nullptr;
    // A drive that is not mounted now has nothing wrong with its entry: keep it.
    if (!platform::volumes::mountedAt(key))
        return nullptr;
    auto scoped = ScopedURL::fromBookmark(it.value(), subfolderName, *m_ops);
    // The folder must lie on this very drive, or moved data could land on the
    // internal disk (an unmounted drive's empty mount folder, a link elsewhere).
    if (!scoped || !platform::volumes::folderLiesOnVolume(scoped->url(), key)) {
        removeEntry(key);
        return nullptr;
    }
    if (!canWrite(scoped->url())) {
        removeEntry(key);
        return nullptr;
    }
    return scoped;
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
    const bool underMount = folder == mount || folder.startsWith(mount == QLatin1String("/") ? mount : mount + QLatin1Char('/'));
    if (!underMount || !platform::volumes::folderLiesOnVolume(folder, mount)) {
        co_await showAlert(QStringLiteral("Pick a folder on ") + drive.name,
                           QStringLiteral("The folder you chose is on a different drive. Try again and pick anywhere inside ")
                               + drive.name + QStringLiteral(" — the drive itself is fine."));
        co_return std::shared_ptr<ScopedURL>();
    }

    const QString storage = platform::appendPath(folder, subfolderName);
    if (!canWrite(storage)) {
        co_await showOwnershipProtectionHelp(drive);
        co_return std::shared_ptr<ScopedURL>();
    }
    if (!self)
        co_return std::shared_ptr<ScopedURL>();
    // "Halvery Storage" itself must be on the drive too (it may be a link elsewhere).
    if (!platform::volumes::folderLiesOnVolume(storage, mount)) {
        co_await showAlert(QStringLiteral("Pick a folder on ") + drive.name,
                           QStringLiteral("The folder you chose is on a different drive. Try again and pick anywhere inside ")
                               + drive.name + QStringLiteral(" — the drive itself is fine."));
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
    alert.messageText = platform::PlatformWords::current().ownershipTitle.arg(drive.name);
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
    return QStringLiteral("Allow Halvery to write to ") + drive.name
         + QStringLiteral(". Halvery will create a \"Halvery Storage\" folder for moved files automatically — you don't "
                          "need to pick or name anything. Just click Allow.");
}

QString ExternalDestinationStore::panelTitle(const ExternalDrive &drive)
{
    return QStringLiteral("Allow Halvery access to ") + drive.name;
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
    lines << words.ownershipStepsFor(drive.name, drive.mountPath());
    lines << QString() << QStringLiteral("(This is a one-time setting per drive.)");
    return lines.join(QLatin1Char('\n'));
}
