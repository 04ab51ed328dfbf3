/*
 * Holds the tour's on-screen flag, signalling only real changes, and reads or stores its
 * completion flag in the standard user defaults.
 */
#include "app/OnboardingState.h"

#include "platform/UserDefaults.h"

OnboardingState::OnboardingState(QObject *parent)
    : QObject(parent)
{
}

void OnboardingState::setShowing(bool showing)
{
    if (m_isShowing == showing)
        return;
    m_isShowing = showing;
    emit isShowingChanged();
}

bool OnboardingState::hasCompleted()
{
    return platform::UserDefaults::standard().boolValue(QString::fromLatin1(completedKey)).value_or(false);
}

void OnboardingState::finish()
{
    platform::UserDefaults::standard().setBool(QString::fromLatin1(completedKey), true);
    // The flag is stored before the tour closes.
    setShowing(false);
}
