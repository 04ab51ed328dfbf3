#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The Overview's figures as the screen shows them: the free space split into its
// number and unit, how full the disk is, and the colours of the risk levels.
// Byte counts arrive from QML as numbers.
class OverviewFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit OverviewFormat(QObject *parent = nullptr);

    // The capacity to divide by: at least 1, so an unread disk divides by 1.
    Q_INVOKABLE static double capacityFloor(double capacity);
    // Used bytes as a fraction of the capacity floor; not clamped.
    Q_INVOKABLE static double usedFraction(double used, double capacity);
    // The used fraction as a whole percentage, truncated toward zero, worked out
    // from the byte counts themselves, so 29 of 100 bytes reads 29 and never 28.
    Q_INVOKABLE static double usedPercent(double used, double capacity);
    static qint64 usedPercent(qint64 used, qint64 capacity);
    // "412.3 GB" gives "412.3" and "GB": the number is the text up to its first
    // space (the whole text when it has none); the unit is the last space-separated
    // word when there are two or more, else empty.
    Q_INVOKABLE static QString figureNumber(const QString &text);
    Q_INVOKABLE static QString figureUnit(const QString &text);
    // The colour of a risk level ("safe", "caution", "advanced"): emerald, the
    // interface's orange, rose.
    Q_INVOKABLE static QColor riskColour(const QString &risk);
};
