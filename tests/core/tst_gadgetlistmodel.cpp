/*
 * Exercises GadgetListModel, which shows a list of Q_GADGET values as rows keyed by a
 * caller-supplied function, with the gadget's properties plus fixed key, value and action-status
 * roles. Helpers turn "id:size" text into Fruit rows, read rows back in that form through the
 * roles, and count what views are told. The setItems table checks that replacing the list arrives
 * as exact inserts, removes, moves and in-place changes, never a reset. A RowActionStatus's
 * per-key progress must reach the matching row.
 */
#include "core/GadgetListModel.h"
#include "core/RowActionStatus.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

// A row type with equality.
struct Fruit
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(int size MEMBER size)
public:
    QString id;
    int size = 0;
    // Defaulted equality compares id and size, so a row kept under the same key reports
    // dataChanged only when one of them differs.
    bool operator==(const Fruit &) const = default;
};
Q_DECLARE_METATYPE(Fruit)

// A row type without equality: it carries something no role shows.
struct Task
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
public:
    QString id;
    QString title;
    // A std::function has no operator==, so Task cannot default equality, and with no Q_PROPERTY
    // no role shows it; aTypeWithoutEquality relies on both.
    std::function<int()> action;
};
Q_DECLARE_METATYPE(Task)

namespace {

// "a:1 b:2" -> two fruits.
QList<Fruit> fruits(const QString &text)
{
    QList<Fruit> out;
    // Empty parts are skipped, so an empty string gives no rows; text before the first ':' is the
    // id and the rest is the size, e.g. "b:2" gives {"b", 2}.
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.append(Fruit{token.section(QLatin1Char(':'), 0, 0), token.section(QLatin1Char(':'), 1).toInt()});
    return out;
}

QString fruitKey(const Fruit &f) { return f.id; }

int roleOf(const QAbstractItemModel &model, const QByteArray &name)
{
    return model.roleNames().key(name, -1);
}

// What the model shows, in the same "a:1 b:2" form, read through the roles.
QString shown(const GadgetListModel &model)
{
    QStringList tokens;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i);
        // The "key" role carries the text the key function produced, which for fruitKey is the id,
        // so the output matches the text given to fruits().
        tokens << at.data(roleOf(model, "key")).toString() + QLatin1Char(':')
                      + QString::number(at.data(roleOf(model, "size")).toInt());
    }
    return tokens.join(QLatin1Char(' '));
}

// The rows' keys, a later occurrence of a key marked with its number ("a", "a#1").
QStringList occurrenceKeys(const GadgetListModel &model)
{
    QStringList keys;
    QHash<QString, int> seen;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QString key = model.keyAt(i);
        // seen[key]++ yields the count before this row, so keys a, a, b read as "a", "a#1", "b",
        // telling duplicate keys apart by occurrence.
        const int n = seen[key]++;
        keys << (n == 0 ? key : key + QLatin1Char('#') + QString::number(n));
    }
    return keys;
}

// Counts what a view would be told.
struct Changes
{
    explicit Changes(QAbstractItemModel *model)
    {
        // Insert and remove totals count rows, not signals: one signal for rows 1 to 2 adds 2.
        // Moves and resets count signals.
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this](const QModelIndex &, int first, int last) { inserted += last - first + 1; });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model,
                         [this](const QModelIndex &, int first, int last) { removed += last - first + 1; });
        QObject::connect(model, &QAbstractItemModel::rowsMoved, model, [this] { ++moved; });
        QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { ++resets; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                         [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                             // Every row in the range is listed, so a row changed twice appears
                             // twice, as statusRoles expects with {1, 1}.
                             for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                                 changedRows << row;
                         });
    }
    int inserted = 0;
    int removed = 0;
    int moved = 0;
    int resets = 0;
    QList<int> changedRows;
};

} // namespace

class TestGadgetListModel : public QObject
{
    Q_OBJECT

private slots:
    void rolesAreTheGadgetsProperties()
    {
        std::unique_ptr<GadgetListModel> model(GadgetListModel::create<Fruit>(nullptr));
        const QList<QByteArray> names = model->roleNames().values();
        for (const char *name : {"id", "size", "key", "value", "working", "stage", "hasResult", "resultMessage",
                                 "resultSuccess", "resultWarning"})
            QVERIFY2(names.contains(name), name);
        QCOMPARE(names.size(), 10);

        model->setItems(fruits(QStringLiteral("a:1 b:2")), fruitKey);
        QCOMPARE(model->index(1).data(roleOf(*model, "id")).toString(), QStringLiteral("b"));
        QCOMPARE(model->index(1).data(roleOf(*model, "value")).value<Fruit>(), (Fruit{QStringLiteral("b"), 2}));
        QCOMPARE(model->get(0).value<Fruit>(), (Fruit{QStringLiteral("a"), 1}));
        // Rows outside 0..count-1, on either side, give an invalid QVariant.
        QVERIFY(!model->get(2).isValid());
        QVERIFY(!model->get(-1).isValid());
        QCOMPARE(model->indexOf(QStringLiteral("b")), 1);
        QCOMPARE(model->indexOf(QStringLiteral("z")), -1);
        QCOMPARE(model->items<Fruit>(), fruits(QStringLiteral("a:1 b:2")));
    }

    // Keys written as UUIDs and URLs become the texts screens pass back.
    void keysOfOtherTypes()
    {
        std::unique_ptr<GadgetListModel> model(GadgetListModel::create<Fruit>(nullptr));
        const QUuid id = QUuid::createUuid();
        model->setItems(fruits(QStringLiteral("a:1")), [&id](const Fruit &) { return id; });
        // A QUuid key is kept as its text without braces, and the QUrl below as its URL string.
        QCOMPARE(model->keyAt(0), id.toString(QUuid::WithoutBraces));
        model->setItems(fruits(QStringLiteral("a:1")), [](const Fruit &) { return QUrl::fromLocalFile("/Volumes/X"); });
        QCOMPARE(model->keyAt(0), QStringLiteral("file:///Volumes/X"));
    }

    void setItems_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QList<int>>("changedRows"); // rows, as they stand after

        QTest::newRow("empty to three") << "" << "a:1 b:2 c:3" << 3 << 0 << QList<int>{};
        QTest::newRow("three to empty") << "a:1 b:2 c:3" << "" << 0 << 3 << QList<int>{};
        QTest::newRow("the same list") << "a:1 b:2 c:3" << "a:1 b:2 c:3" << 0 << 0 << QList<int>{};
        QTest::newRow("reversed") << "a:1 b:2 c:3 d:4" << "d:4 c:3 b:2 a:1" << 0 << 0 << QList<int>{};
        QTest::newRow("last to first") << "a:1 b:2 c:3" << "c:3 a:1 b:2" << 0 << 0 << QList<int>{};
        QTest::newRow("inserted in the middle") << "a:1 d:4" << "a:1 b:2 c:3 d:4" << 2 << 0 << QList<int>{};
        QTest::newRow("removed from the middle") << "a:1 b:2 c:3 d:4" << "a:1 d:4" << 0 << 2 << QList<int>{};
        QTest::newRow("changed in place") << "a:1 b:2 c:3" << "a:1 b:5 c:3" << 0 << 0 << QList<int>{1};
        // c moves to the front and its size goes from 3 to 9, so only row 0, its new place, is
        // reported changed.
        QTest::newRow("moved and changed") << "a:1 b:2 c:3" << "c:9 a:1 b:2" << 0 << 0 << QList<int>{0};
        QTest::newRow("all replaced") << "a:1 b:2" << "c:3 d:4" << 2 << 2 << QList<int>{};
        // c is removed, e is inserted, d and a move, and b's size goes from 2 to 7 at its new row
        // 2.
        QTest::newRow("removed, inserted, moved and changed at once")
            << "a:1 b:2 c:3 d:4" << "d:4 e:5 b:7 a:1" << 1 << 1 << QList<int>{2};
        QTest::newRow("a key twice: both rows shown") << "" << "a:1 a:2 b:3" << 3 << 0 << QList<int>{};
        // Duplicate keys pair up in order: the first a stays equal and the second goes from 2 to
        // 3, so only row 1 changes.
        QTest::newRow("a key twice: each occurrence matched") << "a:1 a:2" << "a:1 a:3" << 0 << 0 << QList<int>{1};
        QTest::newRow("a key twice: one occurrence goes") << "a:1 b:2 a:3" << "a:1 b:2" << 0 << 1 << QList<int>{};
    }
    void setItems()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(QList<int>, changedRows);

        std::unique_ptr<GadgetListModel> model(GadgetListModel::create<Fruit>(nullptr));
        // The tester checks each signal the model sends against its rows and fails the test on any
        // inconsistency.
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->setItems(fruits(before), fruitKey);
        QCOMPARE(shown(*model), before);

        // Persistent indexes taken before the update must follow their rows through moves and go
        // invalid when their row is removed.
        QList<QPersistentModelIndex> held;
        for (int i = 0; i < model->rowCount(); ++i)
            held << QPersistentModelIndex(model->index(i));
        const QStringList heldKeys = occurrenceKeys(*model);
        Changes changes(model.get());
        QSignalSpy counted(model.get(), &GadgetListModel::countChanged);

        model->setItems(fruits(after), fruitKey);

        QCOMPARE(shown(*model), after);
        QCOMPARE(model->count(), int(fruits(after).size()));
        // countChanged fires once when the row count differs and not at all when it stays the
        // same, even if rows moved or changed.
        QCOMPARE(counted.count(), fruits(before).size() == fruits(after).size() ? 0 : 1);
        QCOMPARE(changes.resets, 0);
        QCOMPARE(changes.inserted, inserted);
        QCOMPARE(changes.removed, removed);
        std::sort(changes.changedRows.begin(), changes.changedRows.end());
        QCOMPARE(changes.changedRows, changedRows);
        // A row that stayed is still the row a view holds, wherever it went.
        const QStringList afterKeys = occurrenceKeys(*model);
        // Each held index is matched by occurrence key. In "last to first", c was row 2, so its
        // index must now point to row 0; a vanished key must leave its index invalid.
        for (qsizetype i = 0; i < held.size(); ++i) {
            if (!afterKeys.contains(heldKeys.at(i))) {
                QVERIFY(!held.at(i).isValid());
                continue;
            }
            QVERIFY(held.at(i).isValid());
            QCOMPARE(afterKeys.at(held.at(i).row()), heldKeys.at(i));
        }
    }

    // Without equality, rows compare by what the roles show; the newest value is
    // kept all the same.
    void aTypeWithoutEquality()
    {
        std::unique_ptr<GadgetListModel> model(GadgetListModel::create<Task>(nullptr));
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto key = [](const Task &t) { return t.id; };
        model->setItems(QList<Task>{{QStringLiteral("t"), QStringLiteral("Tidy"), [] { return 1; }}}, key);
        Changes changes(model.get());

        // Only the action differs, and no role shows it, so no row is reported changed; yet the
        // stored value is replaced, as action() returning 2 shows.
        model->setItems(QList<Task>{{QStringLiteral("t"), QStringLiteral("Tidy"), [] { return 2; }}}, key);
        QVERIFY(changes.changedRows.isEmpty());
        QCOMPARE(model->items<Task>().first().action(), 2);

        model->setItems(QList<Task>{{QStringLiteral("t"), QStringLiteral("Tidy up"), [] { return 3; }}}, key);
        QCOMPARE(changes.changedRows, QList<int>{0});
    }

    void statusRoles()
    {
        RowActionStatus status;
        std::unique_ptr<GadgetListModel> model(GadgetListModel::create<Fruit>(nullptr, &status));
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->setItems(fruits(QStringLiteral("a:1 b:2 c:3")), fruitKey);
        const auto at = [&](int row, const char *role) { return model->index(row).data(roleOf(*model, role)); };
        Changes changes(model.get());

        // Beginning work on key b changes only the row holding that key, row 1; other rows stay
        // idle.
        QVERIFY(status.begin(QStringLiteral("b"), QStringLiteral("Copying…")));
        QCOMPARE(changes.changedRows, QList<int>{1});
        QCOMPARE(at(1, "working").toBool(), true);
        QCOMPARE(at(1, "stage").toString(), QStringLiteral("Copying…"));
        QCOMPARE(at(0, "working").toBool(), false);
        QCOMPARE(at(1, "hasResult").toBool(), false);

        // Finishing reports row 1 again: working ends, the stage empties, and the result message
        // and success flag appear.
        status.finish(QStringLiteral("b"), {QStringLiteral("Moved."), true});
        QCOMPARE(changes.changedRows, (QList<int>{1, 1}));
        QCOMPARE(at(1, "working").toBool(), false);
        QCOMPARE(at(1, "stage").toString(), QString());
        QCOMPARE(at(1, "hasResult").toBool(), true);
        QCOMPARE(at(1, "resultMessage").toString(), QStringLiteral("Moved."));
        QCOMPARE(at(1, "resultSuccess").toBool(), true);

        // Work on a key no row has changes no row; the row follows when it arrives.
        status.begin(QStringLiteral("z"));
        QCOMPARE(changes.changedRows.size(), 2);
        model->setItems(fruits(QStringLiteral("a:1 b:2 c:3 z:4")), fruitKey);
        // z arrives as row 3, and the work begun on it before the row existed shows at once.
        QCOMPARE(at(3, "working").toBool(), true);

        // The row moved: the next change names it where it is now.
        model->setItems(fruits(QStringLiteral("b:2 a:1 c:3 z:4")), fruitKey);
        changes.changedRows.clear();
        // Clearing b reports row 0, where b stands after the reorder, not row 1, where its status
        // began.
        status.clear(QStringLiteral("b"));
        QCOMPARE(changes.changedRows, QList<int>{0});
        QCOMPARE(at(0, "hasResult").toBool(), false);
    }

    void aStatusAttachedLaterShowsAtOnce()
    {
        RowActionStatus status;
        // The result is recorded before any model exists, so it can show only once the status is
        // attached.
        status.finish(QStringLiteral("a"), {QStringLiteral("Failed."), false});
        std::unique_ptr<GadgetListModel> model(GadgetListModel::create<Fruit>(nullptr));
        model->setItems(fruits(QStringLiteral("a:1 b:2")), fruitKey);
        const int hasResult = roleOf(*model, "hasResult");
        QCOMPARE(model->index(0).data(hasResult).toBool(), false);
        Changes changes(model.get());
        QSignalSpy attached(model.get(), &GadgetListModel::actionStatusChanged);

        // Attaching emits actionStatusChanged once and reports every row changed, since any row
        // may have status to show.
        model->setActionStatus(&status);
        QCOMPARE(attached.count(), 1);
        QCOMPARE(changes.changedRows, (QList<int>{0, 1}));
        QCOMPARE(model->index(0).data(hasResult).toBool(), true);
        QCOMPARE(model->index(0).data(roleOf(*model, "resultSuccess")).toBool(), false);

        // Detached, and a status that goes away, leave the roles empty.
        model->setActionStatus(nullptr);
        QCOMPARE(model->index(0).data(hasResult).toBool(), false);
        {
            RowActionStatus shortLived;
            shortLived.begin(QStringLiteral("a"));
            model->setActionStatus(&shortLived);
            QCOMPARE(model->index(0).data(roleOf(*model, "working")).toBool(), true);
        }
        // The status was destroyed while still attached; afterwards the row reads as not working.
        QCOMPARE(model->index(0).data(roleOf(*model, "working")).toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestGadgetListModel)
#include "tst_gadgetlistmodel.moc"
