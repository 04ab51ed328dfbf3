#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

class QQmlEngine;
class QJSEngine;

// The one clock that relative times ("33 sec. ago", "Indexed 2 minutes ago") are
// told from, so they move on while a screen stays open. It ticks every 20 seconds,
// and only while a screen that shows such times is on screen in a window that is
// neither hidden nor minimised: at rest it wakes nothing. A screen that shows
// relative times watches it; its texts read `now`.
//
//     Component.onCompleted: RelativeClock.watch(root)
//     text: Format.relativeDateAt(row.timestamp, RelativeClock.now, Format.Full)
class RelativeClock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The present moment; announced on each tick, and when a watching screen shows again.
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
public:
    static constexpr std::chrono::milliseconds kInterval{20'000};

    static RelativeClock *instance();
    static RelativeClock *create(QQmlEngine *, QJSEngine *);

    QDateTime now() const;
    bool ticking() const { return m_timer.isActive(); }

    // Keeps the clock ticking while `item` is shown (until it goes).
    Q_INVOKABLE void watch(QQuickItem *item);

    // Tests: where the time comes from (none: the system clock), and a tick now.
    using Source = std::function<QDateTime()>;
    void setSourceForTesting(Source source);
    void tick();

signals:
    void nowChanged();
    void tickingChanged();

private:
    RelativeClock();
    // Starts or stops the timer as the watched screens come and go.
    void reconsider();
    static bool isShown(const QQuickItem *item);

    QList<QPointer<QQuickItem>> m_watched;
    QTimer m_timer;
    Source m_source;
};
