/*
 * Serves the persona cards to QML, both as list rows and through static lookups by raw persona
 * value. Symbols, tints and blurbs come from a fixed six-entry table indexed by the persona enum's
 * value. Names, row order and cleaner counts come from the cleanup catalogue.
 */
#include "screens/overview/ProfileCardModel.h"

#include "core/CleanupCatalogue.h"
#include "core/Palette.h"

#include <array>

namespace {
struct Card
{
    const char *symbol;
    QColor tint;
    const char *blurb;
};

// In the persona order of the catalogue. The first five tints are the interface's
// standard named colours.
const std::array<Card, 6> &cards()
{
    // The table order must match the numeric values of CleanupProfile, because cardOf and data
    // index it with size_t(profile). The enum must therefore stay within six values.
    static const std::array<Card, 6> rows = {{
        {"swift", QColor::fromRgbF(1.0f, 0.584f, 0.0f), "DerivedData, simulators, archives, device support."},
        {"hammer", QColor::fromRgbF(0.204f, 0.78f, 0.349f), "Gradle, AVD images, SDK build-tools, NDK cache."},
        {"paintbrush", QColor::fromRgbF(1.0f, 0.231f, 0.188f), "Media Cache, Bridge cache, Camera Raw cache."},
        {"film", QColor::fromRgbF(0.686f, 0.322f, 0.871f), "Premiere/Final Cut/DaVinci media + render caches."},
        {"chevron.left.forwardslash.chevron.right", QColor::fromRgbF(0.0f, 0.478f, 1.0f),
         "node_modules, .next, build folders, npm cache."},
        {"person.crop.circle", Palette::indigo(), "Browser caches, mail attachments, downloads."},
    }};
    return rows;
}

const Card *cardOf(const QString &profile)
{
    const auto p = cleanupProfileFromString(profile);
    // An unknown persona gives null, which the callers turn into an empty text or indigo.
    return p ? &cards()[size_t(*p)] : nullptr;
}
} // namespace

ProfileCardModel::ProfileCardModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// The count follows the catalogue's persona list, not the size of the table.
int ProfileCardModel::count() const { return int(allCleanupProfiles().size()); }

QString ProfileCardModel::displayNameOf(const QString &profile)
{
    const auto p = cleanupProfileFromString(profile);
    return p ? displayName(*p) : QString();
}

QString ProfileCardModel::symbolOf(const QString &profile)
{
    const Card *card = cardOf(profile);
    return card ? QString::fromLatin1(card->symbol) : QString();
}

QColor ProfileCardModel::tintOf(const QString &profile)
{
    const Card *card = cardOf(profile);
    // An unknown persona falls back to indigo, the same tint as the last card.
    return card ? card->tint : Palette::indigo();
}

int ProfileCardModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant ProfileCardModel::data(const QModelIndex &index, int role) const
{
    // Rejects out-of-range rows and child indexes, so the at() call below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Row order comes from allCleanupProfiles; the enum value then picks the card.
    const CleanupProfile profile = allCleanupProfiles().at(index.row());
    const Card &card = cards()[size_t(profile)];
    switch (role) {
    case ProfileRole:
        return toString(profile);
    case Qt::DisplayRole:
    // DisplayRole returns the display name, so plain views show the persona's name.
    case DisplayNameRole:
        return displayName(profile);
    case SymbolRole:
        return QString::fromLatin1(card.symbol);
    case TintRole:
        return card.tint;
    case BlurbRole:
        return QString::fromUtf8(card.blurb);
    case CleanerCountRole:
        // Counted again from the catalogue's targets on every call.
        return int(targets(profile).size());
    default:
        return {};
    }
}

QHash<int, QByteArray> ProfileCardModel::roleNames() const
{
    return {{ProfileRole, "profile"}, {DisplayNameRole, "displayName"}, {SymbolRole, "symbol"},
            {TintRole, "tint"},       {BlurbRole, "blurb"},             {CleanerCountRole, "cleanerCount"}};
}
