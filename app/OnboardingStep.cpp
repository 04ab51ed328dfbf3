/*
 * Builds the welcome tour's ten cards once, with platform words filled into their text, and hands
 * them to QML through the OnboardingSteps singleton. OnboardingStep::all() makes the list on first
 * use and returns that same list afterwards. OnboardingSteps::all() wraps each card in a QVariant.
 * target() keeps each step through the tour within the card range.
 */
#include "app/OnboardingStep.h"

#include "core/Palette.h"
#include "platform/PlatformWords.h"
#include "smartscan/Recommendation.h"

#include <algorithm>

namespace {

// The interface framework's standard named colours (its orange lives with the
// recommendations, which warn in it).
QColor standardIndigo() { return QColor::fromRgbF(0.345f, 0.337f, 0.839f); }
QColor standardTeal() { return QColor::fromRgbF(0.188f, 0.690f, 0.780f); }
QColor standardPurple() { return QColor::fromRgbF(0.686f, 0.322f, 0.871f); }

// Sets every field of a card; the symbol name is read as Latin-1, and the brand-mark card passes
// an empty symbol.
OnboardingStep card(int id, OnboardingStep::Visual icon, const char *symbol, QColor accent, QString title, QString body)
{
    OnboardingStep step;
    step.id = id;
    step.icon = icon;
    step.symbol = QString::fromLatin1(symbol);
    step.title = std::move(title);
    step.body = std::move(body);
    step.accent = accent;
    return step;
}

// Called only by all(); each id given here matches the card's place in the list, as the id field
// requires.
QList<OnboardingStep> makeCards()
{
    using V = OnboardingStep::Visual;
    using T = OnboardingStep;
    // Translation happens before arg(), so translators see the %1 placeholder, and the platform's
    // word for the machine or its storage settings is filled in afterwards.
    const platform::PlatformWords &words = platform::PlatformWords::current();
    return {
        card(0, V::brandMark, "", Palette::indigo(), T::tr("Welcome to Halvery"),
             T::tr("Halvery helps you understand where your %1's storage went — and reclaim it safely.\n\n"
                   "Here's a one-minute tour of everything it can do.")
                 .arg(words.machine)),
        card(1, V::sfSymbol, "sparkles", Palette::indigo(), T::tr("One button does it all"),
             T::tr("Halvery starts in Easy Mode: one screen, one big \"Free Up Space\" button.\n\n"
                   "Click it and Halvery finds and clears only what's safe — caches and leftovers your apps rebuild "
                   "automatically — then shows you exactly how much space came back.")),
        card(2, V::sfSymbol, "slider.horizontal.3", standardIndigo(), T::tr("Want more control? It's all there"),
             T::tr("Click \"Show me everything\" to open the full app, with a tool for each job.\n\n"
                   "Everything in the next few cards lives there. You can switch between Easy and Full any time in "
                   "Settings.")),
        card(3, V::sfSymbol, "sparkles.rectangle.stack", Palette::indigo(), T::tr("Smart Scan recommends, you decide"),
             T::tr("The Overview tab scans your %1 and shows ranked recommendation cards — \"Clear Xcode leftovers, "
                   "3.5 GB\" — each marked Safe, Caution, or Advanced.\n\n"
                   "Apply the ones you like. Skip the rest. Every card explains itself.")
                 .arg(words.machine)),
        card(4, V::sfSymbol, "rays", standardTeal(), T::tr("X-Ray the mystery \"System Data\""),
             T::tr("%1 lump gigabytes into one unexplained number. The X-Ray tab decodes it: caches, logs, old iPhone "
                   "backups, hidden snapshots — what each one is, and what's safe to do about it.")
                 .arg(words.storageSettings)),
        card(5, V::sfSymbol, "externaldrive.badge.plus", Palette::violet(), T::tr("Move it, don't delete it"),
             T::tr("Big folders you want to keep — just not on your %1? Halvery moves them to your external drive and "
                   "leaves a shortcut behind, so your apps don't notice anything changed.\n\n"
                   "It even suggests what's worth moving: big folders nothing has touched in months. One click brings "
                   "anything back.")
                 .arg(words.machine)),
        card(6, V::sfSymbol, "wrench.and.screwdriver", standardPurple(), T::tr("For developers: the deep clean"),
             T::tr("node_modules from abandoned projects, Docker images nothing uses, iOS simulators for versions you "
                   "stopped testing.\n\n"
                   "The Dev Clean tab finds all of it — routinely 20 to 100 GB — and clears it safely. Everything "
                   "rebuilds on demand.")),
        card(7, V::sfSymbol, "autostartstop", Palette::indigo(), T::tr("Autopilot keeps it that way"),
             T::tr("Set a guardrail — \"keep 20 GB free\" — and Halvery watches your disk in the background. When space "
                   "runs low it clears safe caches automatically and tells you what it reclaimed.\n\n"
                   "The cleaner you never have to open.")),
        card(8, V::sfSymbol, "clock.arrow.circlepath", standardOrange(), T::tr("Nothing is ever truly gone"),
             T::tr("Every cleanup is logged in History. Review exactly what was moved or deleted — and put any of it "
                   "back with one click.\n\n"
                   "Halvery uses the Trash, never permanent deletion, unless you turn that on yourself.")),
        card(9, V::sfSymbol, "checkmark.seal.fill", Palette::emerald(), T::tr("You're all set"),
             T::tr("Click the big button to run your first cleanup.\n\n"
                   "You can re-open this tour any time from the Help menu.")),
    };
}

} // namespace

const QList<OnboardingStep> &OnboardingStep::all()
{
    // A local static is initialised once, by the language's rules, on the first call; later calls
    // return the same list, and the translations and platform words of that first call.
    static const QList<OnboardingStep> cards = makeCards();
    return cards;
}

int OnboardingStep::target(int index, int delta)
{
    // Computed in 64 bits, so index + delta cannot overflow an int before clamping.
    const qint64 last = qint64(all().size()) - 1;
    // For example, index 8 with delta 5 gives 13, clamped to 9; index 0 with delta -1 gives -1,
    // clamped to 0.
    return int(std::clamp<qint64>(qint64(index) + delta, 0, last));
}

OnboardingSteps::OnboardingSteps(QObject *parent)
    : QObject(parent)
{
}

QVariantList OnboardingSteps::all()
{
    QVariantList list;
    // Each call builds a new list of card copies, each wrapped as a QVariant for QML.
    for (const OnboardingStep &step : OnboardingStep::all())
        list << QVariant::fromValue(step);
    return list;
}

// Always ten, the size of the list made by all().
int OnboardingSteps::count() { return int(OnboardingStep::all().size()); }
