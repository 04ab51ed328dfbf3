#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace platform {

// The desktop around the program: the file browser and the Trash. An interface, so
// tests can record what would have been shown.
class Workspace
{
public:
    virtual ~Workspace() = default;
    // Shows the item selected in the file browser. The item itself is never opened
    // or run: without a file browser that can select, its folder is opened instead.
    virtual void reveal(const QString &path) = 0;
    // The same for a path as the file system's bytes, which names every file (the
    // decoded text of a name that is not UTF-8 leads nowhere).
    virtual void revealRaw(const QByteArray &rawPath) = 0;
    // Shows the user's Trash.
    virtual void openTrash() = 0;

    // The desktop's own workspace, for the life of the process.
    static Workspace &standard();
};

// Selects items through org.freedesktop.FileManager1 on the session bus and falls
// back to opening the item's parent folder.
class DesktopWorkspace final : public Workspace
{
public:
    using UrlOpener = std::function<bool(const QUrl &)>;
    static constexpr int kCallTimeoutMs = 5000;

    // `openUrl` opens folders when no file manager answers (QDesktopServices by default).
    explicit DesktopWorkspace(UrlOpener openUrl = {});

    void reveal(const QString &path) override;
    void revealRaw(const QByteArray &rawPath) override;
    void openTrash() override;

    // The folder opened in place of selecting `path`: the nearest existing folder
    // above it (never `path` itself, whatever it is).
    static QString folderToOpenFor(const QString &path);
    static QByteArray folderToOpenFor(const QByteArray &rawPath);

private:
    void showViaFileManager(const QString &method, const QString &uri, const QUrl &fallbackFolder);

    UrlOpener m_openUrl;
};

} // namespace platform
