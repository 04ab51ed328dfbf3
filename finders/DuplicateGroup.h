#pragma once

#include "platform/FileSystem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QStringList>
#include <QUuid>

// One set of files with identical content (same size, same SHA-256).
struct DuplicateGroup
{
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(qint64 bytes MEMBER bytes)
    Q_PROPERTY(QStringList files MEMBER files)
    Q_PROPERTY(int copies READ copies)
    Q_PROPERTY(double reclaimableBytes READ reclaimableBytes)
public:
    using Stamps = QHash<QByteArray, platform::fs::FileStamp>;

    QUuid id;
    qint64 bytes = 0;  // the logical size of ONE file
    // Absolute paths, none of them through a link, as text to show: a name that is
    // not UTF-8 shows with replacement characters.
    QStringList files;
    QByteArray digest; // the SHA-256 the files shared when hashed (32 bytes)
    // Each file as it was when it was hashed, by raw path: before a file is trashed
    // it must still be that file, or hash to `digest` again.
    Stamps stamps;
    // The same paths as the file system's bytes, in the same order: what is opened,
    // hashed, trashed and revealed.
    QList<QByteArray> rawFiles;

    // A group of the files at `rawFiles`, shown as their decoded text.
    static DuplicateGroup make(QUuid id, qint64 bytes, QList<QByteArray> rawFiles, QByteArray digest, Stamps stamps = {});

    int copies() const { return int(files.size()); }
    // What removing every copy but one would free.
    qint64 reclaimableBytes() const { return bytes * qMax<qint64>(0, files.size() - 1); }
    bool operator==(const DuplicateGroup &) const = default;
};

size_t qHash(const DuplicateGroup &group, size_t seed = 0);

// The groups of a duplicate finder as a list for screens. Roles: "groupId",
// "bytes", "files", "rawFiles" (the files' raw paths, in the same order),
// "copies", "reclaimableBytes", "firstName" (last path component of the first
// file), "group" (the DuplicateGroup itself) and "key" (the id as text without
// braces, as the finder's per-group work is keyed).
class DuplicateGroupModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        GroupIdRole = Qt::UserRole + 1,
        BytesRole,
        FilesRole,
        CopiesRole,
        ReclaimableRole,
        FirstNameRole,
        GroupRole,
        KeyRole,
        RawFilesRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<DuplicateGroup> &groups() const { return m_groups; }
    void reset(QList<DuplicateGroup> groups);
    void replaceAt(int row, DuplicateGroup group);
    void removeAt(int row);

signals:
    void countChanged();

private:
    QList<DuplicateGroup> m_groups;
};

Q_DECLARE_METATYPE(DuplicateGroup)
