#pragma once

#include <QList>
#include <QVariant>
#include <QVariantList>

// Values as QML reads a small list held inside a property: each value in a QVariant.
template <typename T>
QVariantList toVariantList(const QList<T> &values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const T &value : values)
        list.append(QVariant::fromValue(value));
    return list;
}
