/*
 * Gives a slice's action kind a text name and lets actions and slices be hashed, so they can serve
 * as QHash keys or QSet members beside their defaulted equality. A slice's hash takes all nine of
 * its members, including its action, which is hashed by the action's own qHash over its kind's
 * name, targets and path.
 */
#include "smartscan/XRaySlice.h"

#include <QHashFunctions>

QString toString(XRaySliceAction::Kind kind)
{
    switch (kind) {
    case XRaySliceAction::Kind::clean:
        return QStringLiteral("clean");
    case XRaySliceAction::Kind::reveal:
        return QStringLiteral("reveal");
    case XRaySliceAction::Kind::thinSnapshots:
        return QStringLiteral("thinSnapshots");
    case XRaySliceAction::Kind::info:
        return QStringLiteral("info");
    }
    // Reached only for a value outside the four kinds, and gives an empty string.
    return {};
}

size_t qHash(const XRaySliceAction &action, size_t seed)
{
    return qHashMulti(seed, toString(action.kind), qHashRange(action.targets.begin(), action.targets.end()),
                      action.path);
}

QStringList XRaySlice::actionFolders() const
{
    QStringList folders;
    for (const CleanupTarget &target : action.targets)
        folders << target.resolvedURL();
    return folders;
}

size_t qHash(const XRaySlice &slice, size_t seed)
{
    return qHashMulti(seed, slice.id, slice.name, slice.icon, slice.tint.rgba(), slice.bytes, slice.detail,
                      slice.explanation, slice.action, slice.badge);
}
