#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>
#include <optional>

// Reads property lists (XML or binary) through libplist, bounded against hostile
// files: a size cap on the file, and for binary lists a check of nesting depth,
// reference cycles and shared sub-trees before libplist sees the bytes (libplist
// recurses once per level and expands every shared reference).
class PropertyList
{
public:
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;
    static constexpr int maxDepth = 64;
    static constexpr qint64 maxNodes = 1'000'000;

    // The text values of a property list whose top level is a dictionary, by key;
    // keys holding anything but text are left out. nullopt when the file cannot be
    // read, is not a regular file, is larger than the cap, cannot be parsed, or its
    // top level is not a dictionary.
    static std::optional<QHash<QString, QString>> readDictionaryTexts(const QString &path);
    static std::optional<QHash<QString, QString>> readDictionaryTexts(const QByteArray &rawPath);
    static std::optional<QHash<QString, QString>> dictionaryTextsFromData(const QByteArray &data);

    // The top-level dictionary of a property list held in memory, within the same
    // bounds: text values as QString, data values as QByteArray, anything else as an
    // invalid QVariant. nullopt when it is not a bounded list with a dictionary on top.
    static std::optional<QMap<QString, QVariant>> readDictionary(const QByteArray &data);

    // An XML property list holding a dictionary of data values.
    static QByteArray writeDataDictionary(const QMap<QString, QByteArray> &dictionary);

    // Whether a binary property list stays within the depth and node bounds and
    // has no reference cycle. Data that is not a well-formed binary list gives false.
    static bool binaryListIsBounded(const QByteArray &data);
};
