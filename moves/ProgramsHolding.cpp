/*
 * Builds the English sentences that tell which programs hold something in a folder. byName merges
 * programs that share a shown name, OR-ing their hold bits and counting them. clause then names up
 * to four such groups through subject and holding, and counts the programs left over.
 * whereWritesGo wraps that clause in the full advice sentence. whatTheyWrite picks its phrase from
 * the strongest hold across all programs, with the order of its checks setting precedence.
 */
#include "moves/ProgramsHolding.h"

#include <QStringList>

#include <algorithm>

namespace ProgramsHolding {

namespace {

// This limits distinct names, not programs. Programs in groups past it are told only as a count.
constexpr int kNamedAtMost = 4;

// What one program (or several of one name, `many`) holds, as a predicate on `place`
// (the folder named, or "it"), which it names once: "has files in the original open
// and has its working folder in it".
QString holding(unsigned holds, const QString &place, bool many)
{
    using H = Program::Hold;
    struct Phrase
    {
        unsigned hold;
        const char *one;
        const char *several;
        const char *after;
    };
    // The table's order is the order of the phrases, and only the first phrase names `place`. For
    // example, openFile plus workingFolder for one program in "the original" gives "has files in
    // the original open and has its working folder in it".
    static constexpr Phrase kPhrases[] = {
        {H::openFile, "has files in ", "have files in ", " open"},
        {H::openForWriting, "has a file in ", "have files in ", " open for writing"},
        {H::workingFolder, "has its working folder in ", "have their working folders in ", ""},
        {H::rootFolder, "runs with its root folder in ", "run with their root folders in ", ""},
        {H::executable, "runs a program file from ", "run program files from ", ""},
        {H::mappedFile, "has files in ", "have files in ", " mapped in memory"},
    };
    QStringList parts;
    for (const Phrase &p : kPhrases) {
        if (holds & p.hold)
            parts << QLatin1String(many ? p.several : p.one) + (parts.isEmpty() ? place : QStringLiteral("it"))
                         + QLatin1String(p.after);
    }
    // When no bit in the table is set, the text falls back to "uses" (or "use") and the place.
    if (parts.isEmpty())
        parts << (many ? QStringLiteral("use ") : QStringLiteral("uses ")) + place;
    return parts.join(QStringLiteral(" and "));
}

// Programs told as one: those of one name, with all that they hold.
struct Named
{
    QString name; // as shown; empty for a program the system does not name
    unsigned holds = 0;
    qsizetype count = 0;
};

QList<Named> byName(const QList<Program> &programs)
{
    QList<Named> named;
    for (const Program &p : programs) {
        const QString name = p.shownName();
        // The linear search keeps names in the order first seen. Programs without a name share the
        // empty name, so they form one group.
        auto same = std::find_if(named.begin(), named.end(), [&name](const Named &n) { return n.name == name; });
        if (same == named.end()) {
            named << Named{name, p.holds, 1};
        } else {
            same->holds |= p.holds;
            ++same->count;
        }
    }
    return named;
}

QString subject(const Named &n)
{
    // A named group is shown in curly quotes. The unnamed group gets a description with its count
    // instead.
    const QString quoted = QChar(0x201C) + n.name + QChar(0x201D);
    if (n.name.isEmpty())
        return n.count > 1 ? QString::number(n.count) + QStringLiteral(" programs the system doesn't name")
                           : QStringLiteral("a program the system doesn't name");
    return n.count > 1 ? QString::number(n.count) + QStringLiteral(" programs named ") + quoted : quoted;
}

} // namespace

QString clause(const QList<Program> &programs, const QString &place)
{
    const QList<Named> named = byName(programs);
    QStringList parts;
    qsizetype told = 0;
    // Only the first group names `place`. `told` adds up the programs in the named groups, for the
    // tail below.
    for (qsizetype i = 0; i < named.size() && i < kNamedAtMost; ++i) {
        const Named &n = named.at(i);
        parts << subject(n) + QLatin1Char(' ') + holding(n.holds, i == 0 ? place : QStringLiteral("it"), n.count > 1);
        told += n.count;
    }
    if (parts.isEmpty())
        return {};
    // For example, six programs of six different names: four are named, `told` is 4, and the tail
    // reads "2 more programs use it".
    if (programs.size() > told) {
        const qsizetype more = programs.size() - told;
        parts << QString::number(more)
                     + (more == 1 ? QStringLiteral(" more program uses it") : QStringLiteral(" more programs use it"));
    }
    // Two parts join as "A and B", three or more as "A, B, and C", with the last part taken off
    // first so the final joiner can go before it.
    QString text = parts.takeLast();
    if (!parts.isEmpty())
        text = parts.join(QStringLiteral(", ")) + (parts.size() > 1 ? QStringLiteral(", and ") : QStringLiteral(" and "))
             + text;
    // A sentence may begin with it.
    if (!text.isEmpty() && text.at(0).isLower())
        text[0] = text.at(0).toUpper();
    return text;
}

Writes whatTheyWrite(const QList<Program> &programs)
{
    using H = Program::Hold;
    // isOne counts programs, not names, so two programs of one name are spoken of as "programs".
    const bool one = isOne(programs);
    unsigned holds = 0;
    for (const Program &p : programs)
        holds |= p.holds;
    // Any open, write-open or mapped file makes the result certain. Otherwise a working folder,
    // then a root folder, are checked. Any other case, including no holds at all, gets the
    // run-from-it phrase.
    if (holds & (H::openFile | H::openForWriting | H::mappedFile))
        return {one ? QStringLiteral("what a program still writes to it")
                    : QStringLiteral("what programs still write to it"),
                true};
    if (holds & H::workingFolder)
        return {one ? QStringLiteral("what a program with its working folder in it writes there")
                    : QStringLiteral("what programs with their working folders in it write there"),
                false};
    if (holds & H::rootFolder)
        return {one ? QStringLiteral("what a program with its root folder in it writes there")
                    : QStringLiteral("what programs with their root folders in it write there"),
                false};
    return {one ? QStringLiteral("what a program run from it writes there")
                : QStringLiteral("what programs run from it write there"),
            false};
}

bool isOne(const QList<Program> &programs) { return programs.size() == 1; }

QString them(const QList<Program> &programs) { return isOne(programs) ? QStringLiteral("it") : QStringLiteral("them"); }

// For one program the result is, for example, "“vim” has files in the original open, so what it
// writes now goes to X, not to Y. Quit it, then compare the two."
QString whereWritesGo(const QList<Program> &programs, const QString &place, const QString &goesTo,
                      const QString &notTo, bool beforeEmptyingTrash)
{
    if (programs.isEmpty())
        return {};
    return clause(programs, place) + QStringLiteral(", so what ")
         + (isOne(programs) ? QStringLiteral("it writes") : QStringLiteral("they write")) + QStringLiteral(" now goes to ")
         + goesTo + QStringLiteral(", not to ") + notTo + QStringLiteral(". Quit ") + them(programs)
         + (beforeEmptyingTrash ? QStringLiteral(", then compare the two before you empty the Trash.")
                                : QStringLiteral(", then compare the two."));
}

} // namespace ProgramsHolding
