/*
 * Supplies the About card's texts from values fixed at build or start-up. The version comes from
 * the application object, the build from a generated header, and versionText joins the two,
 * putting "?" for any part that is blank after trimming.
 */
#include "app/AboutInfo.h"

#include "halvery_build_id.h" // written at every build

#include <QCoreApplication>

namespace {
constexpr auto kMakerPage = "https://halvery.app";
constexpr auto kSupportAddress = "support@halvery.app";
} // namespace

AboutInfo::AboutInfo(QObject *parent)
    : QObject(parent)
{
}

QString AboutInfo::version() { return QCoreApplication::applicationVersion(); }

QString AboutInfo::build() { return QStringLiteral(HALVERY_BUILD_ID); }

QString AboutInfo::versionText() { return versionText(version(), build()); }

QString AboutInfo::versionText(const QString &version, const QString &build)
{
    // For example, version " 0.1 " and build "" give "0.1 (?)".
    const auto known = [](const QString &text) {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? QStringLiteral("?") : trimmed;
    };
    return known(version) + QStringLiteral(" (") + known(build) + QLatin1Char(')');
}

QUrl AboutInfo::makerPage() { return QUrl(QString::fromLatin1(kMakerPage)); }

QString AboutInfo::supportAddress() { return QString::fromLatin1(kSupportAddress); }

// Built from supportAddress, so the link and the shown address cannot differ.
QUrl AboutInfo::supportLink() { return QUrl(QStringLiteral("mailto:") + supportAddress()); }
