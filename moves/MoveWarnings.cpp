/*
 * Keeps the per-item warnings as one compact JSON array string under `key` in the user defaults.
 * Every change reads the whole list through all(), edits it in memory and writes it back whole
 * through store(). Because all() drops entries with a null id or an empty message, such an entry
 * also vanishes from disk on the next write.
 */
#include "moves/MoveWarnings.h"

#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace MoveWarnings {

namespace {

// Writes the list as a whole. An empty list removes the key instead of storing an empty array, and
// the result is whatever the defaults call reports.
bool store(const QList<Warning> &warnings)
{
    auto &defaults = platform::UserDefaults::standard();
    if (warnings.isEmpty())
        return defaults.remove(key);
    QJsonArray array;
    for (const Warning &w : warnings)
        array.append(QJsonObject{{QStringLiteral("id"), w.id.toString(QUuid::WithoutBraces)},
                                 {QStringLiteral("message"), w.message}});
    // Written now: what it says must outlive a crash right after.
    return defaults.setString(key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

} // namespace

QList<Warning> all()
{
    QList<Warning> warnings;
    const auto stored = platform::UserDefaults::standard().stringValue(key);
    if (!stored)
        return warnings;
    // A string that is not a JSON array gives a null document, whose array() is empty, so the
    // result is then an empty list.
    for (const auto &value : QJsonDocument::fromJson(stored->toUtf8()).array()) {
        const QJsonObject o = value.toObject();
        const QUuid id = QUuid::fromString(o.value(QStringLiteral("id")).toString());
        const QString message = o.value(QStringLiteral("message")).toString();
        if (!id.isNull() && !message.isEmpty())
            warnings << Warning{id, message};
    }
    return warnings;
}

std::optional<QString> of(const QUuid &id)
{
    for (const Warning &w : all()) {
        if (w.id == id)
            return w.message;
    }
    return std::nullopt;
}

namespace {

// `after` selects keep over replace. For example, with "A" kept, keep(id, "B") stores "A B" while
// replace stores "B". If the new message already contains the old one, only the new one is stored,
// so telling the same thing twice does not double it. A null id or an empty message stores nothing
// and counts as success.
bool put(const QUuid &id, const QString &message, bool after)
{
    if (id.isNull() || message.isEmpty())
        return true;
    QList<Warning> warnings = all();
    QString told = message;
    for (const Warning &w : std::as_const(warnings)) {
        if (after && w.id == id && !message.contains(w.message))
            told = w.message + QLatin1Char(' ') + message;
    }
    // The item's old entry is removed and the new one is appended, so its warning moves to the end
    // of the list, where the newest go.
    warnings.removeIf([&id](const Warning &w) { return w.id == id; });
    warnings << Warning{id, told};
    return store(warnings);
}

} // namespace

// A record may warn twice (its move, then its bring-back): neither hides the other.
bool keep(const QUuid &id, const QString &message) { return put(id, message, true); }

bool replace(const QUuid &id, const QString &message) { return put(id, message, false); }

bool forget(const QUuid &id)
{
    QList<Warning> warnings = all();
    // removeIf returns how many entries it removed. With none, there is nothing to write, and the
    // call succeeds without touching the defaults.
    if (warnings.removeIf([&id](const Warning &w) { return w.id == id; }) == 0)
        return true;
    return store(warnings);
}

} // namespace MoveWarnings
