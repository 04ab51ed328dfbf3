#include "finders/ProgressRelay.h"

#include <QCoreApplication>
#include <QPointer>

ProgressRelay::Callback ProgressRelay::start(QObject *owner, Apply apply)
{
    const quint64 run = ++*m_current;
    // `current` and `owner` are only read on the main thread, inside the queued call.
    return [current = m_current, owner = QPointer<QObject>(owner), run, apply = std::move(apply)](const QString &text) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [current, owner, run, apply, text] {
                if (owner && *current == run)
                    apply(text);
            },
            Qt::QueuedConnection);
    };
}

void ProgressRelay::finish() { ++*m_current; }
