#pragma once

#include <QList>
#include <QString>
#include <array>
#include <optional>

// Closed sets whose raw value is a fixed text: the enum's cases in declared order
// paired with a table of their texts. Reading a raw value back is exact (case and
// spelling included); anything else gives no value.
namespace rawvalues {

template <typename E, size_t N>
QString text(const std::array<const char *, N> &names, E value)
{
    return QString::fromUtf8(names[size_t(value)]);
}

template <typename E, size_t N>
std::optional<E> parse(const std::array<const char *, N> &names, const QString &raw)
{
    for (size_t i = 0; i < N; ++i)
        if (raw == QString::fromUtf8(names[i]))
            return E(i);
    return std::nullopt;
}

template <typename E, size_t N>
QList<E> all(const std::array<const char *, N> &)
{
    QList<E> cases;
    for (size_t i = 0; i < N; ++i)
        cases << E(i);
    return cases;
}

} // namespace rawvalues
