/*
 * Works out a moved folder's status from what the disk shows, turns each status into its name and
 * back, and hashes records. statusFor yields only the four disk-derived statuses; broughtBack
 * never comes from it. symlinkStatusFromString undoes toString by trying each status in turn.
 */
#include "moves/SymlinkRecord.h"

#include <QHashFunctions>

// For example, a link standing with its drive copy unreachable gives externalMissing; no link and
// no copy gives broken.
SymlinkRecord::Status SymlinkRecord::statusFor(bool isLink, bool externalExists)
{
    if (isLink)
        return externalExists ? Status::active : Status::externalMissing;
    return externalExists ? Status::symlinkMissing : Status::broken;
}

QString SymlinkRecord::statusText() const { return toString(status); }

QString toString(SymlinkRecord::Status status)
{
    switch (status) {
    case SymlinkRecord::Status::active:
        return QStringLiteral("active");
    case SymlinkRecord::Status::externalMissing:
        return QStringLiteral("externalMissing");
    case SymlinkRecord::Status::symlinkMissing:
        return QStringLiteral("symlinkMissing");
    case SymlinkRecord::Status::broken:
        return QStringLiteral("broken");
    case SymlinkRecord::Status::broughtBack:
        return QStringLiteral("broughtBack");
    }
    // Reached only for a value outside the enum's five.
    return {};
}

std::optional<SymlinkRecord::Status> symlinkStatusFromString(const QString &raw)
{
    // Names are matched exactly, so an unknown or differently cased name gives nullopt.
    for (auto s : {SymlinkRecord::Status::active, SymlinkRecord::Status::externalMissing,
                   SymlinkRecord::Status::symlinkMissing, SymlinkRecord::Status::broken,
                   SymlinkRecord::Status::broughtBack}) {
        if (toString(s) == raw)
            return s;
    }
    return std::nullopt;
}

size_t qHash(const SymlinkRecord &r, size_t seed)
{
    // Combines all six fields that the defaulted operator== compares, so equal records hash alike;
    // the status goes in by its name.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, r.id);
    seed = combine(seed, r.originalPath);
    seed = combine(seed, r.externalPath);
    seed = combine(seed, r.bytes);
    seed = combine(seed, r.movedAt);
    seed = combine(seed, toString(r.status));
    return seed;
}
