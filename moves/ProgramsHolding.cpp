#include "moves/ProgramsHolding.h"

#include <QStringList>

namespace ProgramsHolding {

namespace {

constexpr int kNamedAtMost = 4;

// What one program holds, as a predicate on `place` (the folder named, or "it"),
// which it names once: "has files in the original open and has its working folder in it".
QString holding(unsigned holds, const QString &place)
{
    using H = Program::Hold;
    struct Phrase
    {
        unsigned hold;
        const char *before;
        const char *after;
    };
    static constexpr Phrase kPhrases[] = {
        {H::openFile, "has files in ", " open"},
        {H::openForWriting, "has a file in ", " open for writing"},
        {H::workingFolder, "has its working folder in ", ""},
        {H::rootFolder, "runs with its root folder in ", ""},
        {H::executable, "runs a program file from ", ""},
        {H::mappedFile, "has files in ", " mapped in memory"},
    };
    QStringList parts;
    for (const Phrase &p : kPhrases) {
        if (holds & p.hold)
            parts << QLatin1String(p.before) + (parts.isEmpty() ? place : QStringLiteral("it")) + QLatin1String(p.after);
    }
    if (parts.isEmpty())
        parts << QStringLiteral("uses ") + place;
    return parts.join(QStringLiteral(" and "));
}

QString subject(const Program &p)
{
    const QString name = p.shownName();
    if (name.isEmpty())
        return QStringLiteral("a program the system doesn't name");
    return QChar(0x201C) + name + QChar(0x201D);
}

} // namespace

QString clause(const QList<Program> &programs, const QString &place)
{
    QStringList parts;
    for (qsizetype i = 0; i < programs.size() && i < kNamedAtMost; ++i)
        parts << subject(programs.at(i)) + QLatin1Char(' ') + holding(programs.at(i).holds, i == 0 ? place : QStringLiteral("it"));
    if (parts.isEmpty())
        return {};
    if (programs.size() > kNamedAtMost)
        parts << QString::number(programs.size() - kNamedAtMost) + QStringLiteral(" more programs use it");
    QString text = parts.takeLast();
    if (!parts.isEmpty())
        text = parts.join(QStringLiteral(", ")) + (parts.size() > 1 ? QStringLiteral(", and ") : QStringLiteral(" and "))
             + text;
    // A sentence may begin with it.
    if (!text.isEmpty() && text.at(0).isLower())
        text[0] = text.at(0).toUpper();
    return text;
}

bool isOne(const QList<Program> &programs) { return programs.size() == 1; }

QString them(const QList<Program> &programs) { return isOne(programs) ? QStringLiteral("it") : QStringLiteral("them"); }

QString theyWrite(const QList<Program> &programs)
{
    return isOne(programs) ? QStringLiteral("it writes") : QStringLiteral("they write");
}

} // namespace ProgramsHolding
