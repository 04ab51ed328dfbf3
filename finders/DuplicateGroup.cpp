/*
 * Builds duplicate groups from raw file-system paths and shows them to views as a Qt list model.
 * make decodes each raw path into display text and keeps the raw bytes in the same order. The
 * model serves each group's fields through named roles. reset, replaceAt and removeAt keep
 * attached views in step, and emit countChanged when the row count may change.
 */
#include "finders/DuplicateGroup.h"

#include <QFile>

DuplicateGroup DuplicateGroup::make(QUuid id, qint64 bytes, QList<QByteArray> rawFiles, QByteArray digest, Stamps stamps)
{
    QStringList files;
    files.reserve(rawFiles.size());
    for (const QByteArray &raw : rawFiles)
        files << QFile::decodeName(raw);
    // The brace list follows the struct's field order (id, bytes, files, digest, stamps,
    // rawFiles), so reordering those fields would misassign them.
    return {id, bytes, std::move(files), std::move(digest), std::move(stamps), std::move(rawFiles)};
}

size_t qHash(const DuplicateGroup &group, size_t seed)
{
    // digest and stamps are not hashed; equal groups still hash alike, because the hashed fields
    // are a subset of those compared.
    return qHashMulti(seed, group.id, group.bytes, group.files, group.rawFiles);
}

int DuplicateGroupModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_groups.size());
}

QVariant DuplicateGroupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_groups.size())
        return {};
    const DuplicateGroup &g = m_groups.at(index.row());
    switch (role) {
    case GroupIdRole:
        return g.id;
    case BytesRole:
        return g.bytes;
    case FilesRole:
        return g.files;
    case CopiesRole:
        return g.copies();
    case ReclaimableRole:
        return g.reclaimableBytes();
    case FirstNameRole:
        // The last path component of the first file, so "/a/b/c.txt" gives "c.txt".
        return g.files.isEmpty() ? QString() : g.files.first().section(QLatin1Char('/'), -1);
    case GroupRole:
        return QVariant::fromValue(g);
    case KeyRole:
        return g.id.toString(QUuid::WithoutBraces);
    case RawFilesRole: {
        // Each as bytes, which QML holds as an ArrayBuffer and hands back unchanged.
        QVariantList raw;
        raw.reserve(g.rawFiles.size());
        for (const QByteArray &path : g.rawFiles)
            raw << path;
        return raw;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> DuplicateGroupModel::roleNames() const
{
    return {{GroupIdRole, "groupId"},       {BytesRole, "bytes"},         {FilesRole, "files"},
            {CopiesRole, "copies"},         {ReclaimableRole, "reclaimableBytes"},
            {FirstNameRole, "firstName"},   {GroupRole, "group"},         {KeyRole, "key"},
            {RawFilesRole, "rawFiles"}};
}

void DuplicateGroupModel::reset(QList<DuplicateGroup> groups)
{
    // The size is taken before the reset so that countChanged fires only on a real change;
    // replacing 3 groups with 3 emits nothing.
    const auto before = m_groups.size();
    beginResetModel();
    m_groups = std::move(groups);
    endResetModel();
    if (before != m_groups.size())
        emit countChanged();
}

void DuplicateGroupModel::replaceAt(int row, DuplicateGroup group)
{
    // Expects a row within range.
    m_groups[row] = std::move(group);
    emit dataChanged(index(row), index(row));
}

void DuplicateGroupModel::removeAt(int row)
{
    beginRemoveRows({}, row, row);
    m_groups.removeAt(row);
    endRemoveRows();
    emit countChanged();
}
