#pragma once

#include <QString>
#include <memory>

class FileOperations;

// Held write access to the destination folder ("Halvery Storage") on one drive.
// Shared by reference: the access lasts as long as the last holder keeps it. This
// platform has no sandbox access to open or close, so `didStartAccessing` is false
// and ending does nothing; the type still marks how long a caller writes there.
class ScopedURL
{
public:
    // From a folder the user just picked; none when the sub-folder cannot be made.
    static std::shared_ptr<ScopedURL> fromFolder(const QString &folder, const QString &subfolder, FileOperations &ops);

    ~ScopedURL();
    ScopedURL(const ScopedURL &) = delete;
    ScopedURL &operator=(const ScopedURL &) = delete;

    QString url() const { return m_url; }           // parentURL + "/" + subfolder
    QString parentURL() const { return m_parent; }   // the picked folder
    bool didStartAccessing() const { return m_didStartAccessing; }

private:
    ScopedURL(QString url, QString parent, bool didStart);

    QString m_url;
    QString m_parent;
    bool m_didStartAccessing = false;
};
