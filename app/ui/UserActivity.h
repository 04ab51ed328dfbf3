#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Whether the user has touched the program lately: any key, click, scroll or
// pointer move in one of its windows counts. Motion that nobody is watching for
// (the backdrop's drift) rests once the user has been away for `restAfterMs`, and
// starts again with the next input.
class UserActivity : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool recent READ recent NOTIFY recentChanged)
public:
    static constexpr int kDefaultRestAfterMs = 30'000;

    static UserActivity *instance();
    static UserActivity *create(QQmlEngine *, QJSEngine *);

    bool recent() const { return m_recent; }
    int restAfterMs() const { return m_rest.interval(); }
    // Also starts the wait afresh.
    void setRestAfterMs(int ms);
    // Input came now.
    void touched();

signals:
    void recentChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UserActivity();
    void setRecent(bool recent);

    QTimer m_rest;
    bool m_recent = true; // a window that has just opened counts as watched
};
