/*
 * Backs the QML Format singleton with static text helpers: byte counts go through the shared byte
 * formatter, paths are shortened to "~" and passed through inlineText, dates are told in the
 * largest whole unit from a unit table, and hyphens between letters are replaced so a line never
 * breaks there. Only relativeDate without an explicit moment reads shared state, the
 * RelativeClock's current time.
 */
#include "app/ui/Format.h"

#include "app/ui/RelativeClock.h"

#include "core/ByteFormatter.h"
#include "platform/InlineText.h"
#include "platform/Paths.h"

#include <QFontMetricsF>
#include <QUrl>
#include <array>

Format::Format(QObject *parent)
    : QObject(parent)
{
}

QString Format::inlineText(const QString &text) { return platform::inlineText(text); }

QString Format::inlineLines(const QString &text) { return platform::inlineLines(text); }

// The double from QML is truncated toward zero to a whole byte count.
QString Format::bytes(double count) { return formatBytes(qint64(count)); }

QString Format::displayPath(const QString &path) { return displayPath(path, platform::homePath()); }

QString Format::displayPath(const QString &path, const QString &home)
{
    // Screens may hand a file URL as well as a path.
    const QString plain = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
    // Without this test an empty home would turn "/etc" into "~/etc", and a home of "/" would show
    // the root folder as "~".
    const bool shortens = !home.isEmpty() && home != QLatin1String("/");
    if (shortens && plain == home)
        return QStringLiteral("~");
    // With home "/home/alice", "/home/alice/x" becomes "~/x"; the added slash leaves
    // "/home/alicex" in full.
    if (shortens && plain.startsWith(home + QLatin1Char('/')))
        return inlineText(QLatin1Char('~') + plain.mid(home.size()));
    return inlineText(plain);
}

namespace {
struct Unit
{
    qint64 seconds;
    const char *one;   // full names
    const char *many;
    const char *shortOne; // abbreviated names
    const char *shortMany;
};

// Largest first: the date is told in the largest unit it reaches.
constexpr std::array<Unit, 7> kUnits{{
    {365 * 86400, "year", "years", "yr.", "yr."},
    {30 * 86400, "month", "months", "mo.", "mo."},
    {7 * 86400, "week", "weeks", "wk.", "wk."},
    {86400, "day", "days", "day", "days"},
    {3600, "hour", "hours", "hr.", "hr."},
    {60, "minute", "minutes", "min.", "min."},
    {1, "second", "seconds", "sec.", "sec."},
}};
} // namespace

QString Format::relativeDate(const QDateTime &date, int style)
{
    return relativeDate(date, RelativeClock::instance()->now(), RelativeStyle(style));
}

QString Format::relativeDate(const QDateTime &date, const QDateTime &now, RelativeStyle style)
{
    if (!date.isValid())
        return {};
    const qint64 delta = date.secsTo(now); // positive: in the past
    const qint64 span = qAbs(delta);
    const bool past = delta >= 0;
    // A span under one second matches no unit and falls back to seconds, giving "0 seconds ago"
    // outside the Named style.
    const Unit *unit = &kUnits.back();
    for (const Unit &u : kUnits) {
        if (span >= u.seconds) {
            unit = &u;
            break;
        }
    }
    // The count is whole units, rounded down: 10 days (864000 seconds) picks week and reads "1
    // week ago".
    const qint64 count = span / unit->seconds;

    if (style == Named) {
        if (span < 60)
            return QStringLiteral("now");
        // In the Named style a count of one day or larger unit becomes a word: 30 hours back reads
        // "yesterday", 40 days back "last month", while 2 days back falls through to "2 days ago".
        if (count == 1 && unit->seconds >= 86400) {
            if (unit->seconds == 86400)
                return past ? QStringLiteral("yesterday") : QStringLiteral("tomorrow");
            return (past ? QStringLiteral("last ") : QStringLiteral("next ")) + QLatin1String(unit->one);
        }
    }
    const bool abbreviated = style == Abbreviated;
    const char *name = count == 1 ? (abbreviated ? unit->shortOne : unit->one) : (abbreviated ? unit->shortMany : unit->many);
    const QString amount = QString::number(count) + QLatin1Char(' ') + QLatin1String(name);
    return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

QString Format::keepHyphenatedWords(const QString &text, const QFont &font)
{
    constexpr char32_t nonBreakingHyphen = 0x2011;
    return keepHyphenatedWords(text, QFontMetricsF(font).inFontUcs4(nonBreakingHyphen));
}

QString Format::keepHyphenatedWords(const QString &text, bool nonBreakingHyphenDrawn)
{
    const QChar nonBreakingHyphen(0x2011);
    const QChar wordJoiner(0x2060);
    QString kept;
    kept.reserve(text.size() + 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only a hyphen with a letter on each side counts, so "X-Ray" changes while "-5", "a - b"
        // and a trailing hyphen stay as they are.
        const bool inWord = text[i] == QLatin1Char('-') && i > 0 && i + 1 < text.size() && text[i - 1].isLetter()
                            && text[i + 1].isLetter();
        if (!inWord)
            kept += text[i];
        else if (nonBreakingHyphenDrawn)
            kept += nonBreakingHyphen;
        else
            kept += QLatin1Char('-') + QString(wordJoiner);
    }
    return kept;
}
