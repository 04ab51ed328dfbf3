#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// One card of the welcome tour: what it shows above its text (a symbol or the
// brand mark), its heading and paragraphs, and the colour of its symbol.
struct OnboardingStep
{
    Q_GADGET
    QML_ANONYMOUS
    Q_DECLARE_TR_FUNCTIONS(OnboardingStep)
    Q_PROPERTY(int id MEMBER id)
    Q_PROPERTY(bool isBrandMark READ isBrandMark)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString body MEMBER body)
    Q_PROPERTY(QColor accent MEMBER accent)
public:
    enum class Visual { sfSymbol, brandMark };

    int id = 0; // the card's place in `all()`, from 0
    Visual icon = Visual::sfSymbol;
    QString symbol; // the symbol's name; empty for the brand mark
    QString title;
    QString body;
    QColor accent;

    bool isBrandMark() const { return icon == Visual::brandMark; }

    // The ten cards, in order; made once.
    static const QList<OnboardingStep> &all();
    // The card a move of `delta` from `index` lands on, held within the cards.
    static int target(int index, int delta);
};

// The tour's cards and moves, for the tour screen.
class OnboardingSteps : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList all READ all CONSTANT)
    Q_PROPERTY(int count READ count CONSTANT)
public:
    explicit OnboardingSteps(QObject *parent = nullptr);
    static QVariantList all();
    static int count();
    Q_INVOKABLE static int target(int index, int delta) { return OnboardingStep::target(index, delta); }
};

Q_DECLARE_METATYPE(OnboardingStep)
