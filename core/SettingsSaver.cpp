/*
 * Mirrors the saved state of the standard user defaults. A store observer calls follow(), which
 * keeps a retry timer running while changes wait unwritten and stops it once they are saved.
 * follow() emits savedChanged only when the flag or its reason text differs. Retries sync with a
 * zero wait, while saveNow runs at quit and in the destructor.
 */
#include "core/SettingsSaver.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>

namespace {

using platform::UserDefaults;

QString reasonText(UserDefaults::WriteFailure failure)
{
    // none and failed fall through to the generic text.
    switch (failure) {
    case UserDefaults::WriteFailure::diskFull:
        return SettingsSaver::diskFullReason();
    case UserDefaults::WriteFailure::readOnly:
        return QStringLiteral("the settings file is read-only");
    case UserDefaults::WriteFailure::busy:
        return QStringLiteral("another program kept the settings file busy");
    case UserDefaults::WriteFailure::none:
    case UserDefaults::WriteFailure::failed:
        break;
    }
    return QStringLiteral("the settings file could not be written");
}

} // namespace

QString SettingsSaver::diskFullReason() { return QStringLiteral("the disk that holds your home folder is full"); }

SettingsSaver::SettingsSaver(std::chrono::milliseconds retryInterval, QObject *parent)
    : QObject(parent)
{
    m_retry.setInterval(retryInterval);
    connect(&m_retry, &QTimer::timeout, this, &SettingsSaver::retry);
    // invokeMethod runs follow in this object's thread, queued if the observer fires on another.
    m_observer = UserDefaults::addObserver([this] { QMetaObject::invokeMethod(this, &SettingsSaver::follow); });
    if (const QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SettingsSaver::saveNow);
    // Takes the store's state at once, so an earlier failed write starts retries immediately.
    follow();
}

SettingsSaver::~SettingsSaver()
{
    // Removing the observer first keeps the final save from reaching follow() on an object being
    // destroyed.
    UserDefaults::removeObserver(m_observer);
    saveNow();
}

bool SettingsSaver::saveNow()
{
    auto &defaults = UserDefaults::standard();
    // Nothing is written when nothing waits.
    return defaults.isSaved() || defaults.sync();
}

void SettingsSaver::retry() { UserDefaults::standard().sync(std::chrono::milliseconds(0)); }

void SettingsSaver::follow()
{
    const auto &defaults = UserDefaults::standard();
    const bool saved = defaults.isSaved();
    const QString reason = saved ? QString() : reasonText(defaults.lastWriteFailure());
    if (saved)
        m_retry.stop();
    else if (!m_retry.isActive())
        m_retry.start();
    // The timer is adjusted on every call; the signal fires only when flag or reason changed.
    if (saved == m_saved && reason == m_reason)
        return;
    m_saved = saved;
    m_reason = reason;
    emit savedChanged();
}
