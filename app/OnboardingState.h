#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Whether the welcome tour is on screen. One instance for the process; the window
// presents the tour while `isShowing` is true, and the tour (or closing its sheet)
// sets it back to false.
class OnboardingState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the one onboarding state")
    Q_PROPERTY(bool isShowing READ isShowing WRITE setShowing NOTIFY isShowingChanged)
public:
    // The user-defaults flag set once the tour has been finished or skipped.
    static constexpr const char *completedKey = "HalveryOnboardingCompletedV1";

    explicit OnboardingState(QObject *parent = nullptr);

    bool isShowing() const { return m_isShowing; }
    void setShowing(bool showing);

    // The stored flag; absent (or not a Boolean) reads as false.
    Q_INVOKABLE static bool hasCompleted();
    // The tour was finished or skipped: stores the flag, then closes the tour.
    Q_INVOKABLE void finish();

signals:
    void isShowingChanged();

private:
    bool m_isShowing = false;
};
