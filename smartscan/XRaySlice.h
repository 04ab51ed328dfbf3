#pragma once

#include "core/CleanupCatalogue.h"

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantList>

// What a slice's button does (XRaySlice::Action).
struct XRaySliceAction
{
    enum class Kind { clean, reveal, thinSnapshots, info };

    Kind kind = Kind::info;
    QList<CleanupTarget> targets; // clean: the folders to empty, in order
    QString path;                 // reveal: the item to show in the file browser

    static XRaySliceAction clean(QList<CleanupTarget> targets) { return {Kind::clean, std::move(targets), {}}; }
    static XRaySliceAction reveal(QString path) { return {Kind::reveal, {}, std::move(path)}; }
    static XRaySliceAction thinSnapshots() { return {Kind::thinSnapshots, {}, {}}; }
    static XRaySliceAction info() { return {Kind::info, {}, {}}; }

    bool operator==(const XRaySliceAction &) const = default;
};

QString toString(XRaySliceAction::Kind kind);
size_t qHash(const XRaySliceAction &action, size_t seed = 0);

// One explained slice of the System Data figure.
struct XRaySlice
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QColor tint MEMBER tint)
    Q_PROPERTY(qint64 bytes MEMBER bytes)
    Q_PROPERTY(QString detail MEMBER detail)
    Q_PROPERTY(QString explanation MEMBER explanation)
    Q_PROPERTY(QString badge MEMBER badge)
    Q_PROPERTY(QString actionKind READ actionKindText)
    Q_PROPERTY(QString actionPath READ actionPath)
    // clean: the folders whose contents the action removes, in order.
    Q_PROPERTY(QStringList actionFolders READ actionFolders)
public:
    using Action = XRaySliceAction;

    QString id; // "xray." + a short name
    QString name;
    QString icon; // a system symbol name
    QColor tint;
    qint64 bytes = 0;
    QString detail;
    QString explanation;
    Action action;
    QString badge;

    QString actionKindText() const { return toString(action.kind); }
    QString actionPath() const { return action.path; }
    QStringList actionFolders() const;

    bool operator==(const XRaySlice &) const = default;
};

size_t qHash(const XRaySlice &slice, size_t seed = 0);

Q_DECLARE_METATYPE(XRaySlice)
