#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>
#include <optional>

// Property lists (XML or binary) read and written through libplist.
namespace PropertyList {

// The top-level dictionary: text values as QString, data values as QByteArray, and
// any other value as an invalid QVariant. None when the bytes are not a property
// list or the top level is not a dictionary.
std::optional<QMap<QString, QVariant>> readDictionary(const QByteArray &bytes);

// An XML property list holding a dictionary of data values.
QByteArray writeDataDictionary(const QMap<QString, QByteArray> &dictionary);

} // namespace PropertyList
