/*
 * Checks CollapsibleSection and its four subclasses through their child objects: the tool button,
 * the direct scroll-area child and the animation group, each found with findChild. The tests cover
 * the collapsed start, the heights setContentLayout gives the animations, what finalize does for
 * each kind, a click that reverses a running animation, the radio title, and a replaced body
 * layout. QTRY_ waits let the 100 ms animations finish.
 */
#include "acquisition/controls/widgets/CollapsibleButtonSection.h"
#include "acquisition/controls/widgets/CollapsibleCheckboxSection.h"
#include "acquisition/controls/widgets/CollapsibleRadioSection.h"
#include "acquisition/controls/widgets/CollapsibleSection.h"
#include "acquisition/controls/widgets/CollapsibleValueSection.h"

#include <QGridLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
// Any kind other than the four names gives the base class.
CollapsibleSection *makeSection(const QString &kind, const QString &title)
{
    if (kind == "radio")
        return new CollapsibleRadioSection(title, 100, nullptr);
    if (kind == "value")
        return new CollapsibleValueSection(title, 100, nullptr);
    if (kind == "checkbox")
        return new CollapsibleCheckboxSection(title, 100, nullptr);
    if (kind == "button")
        return new CollapsibleButtonSection(title, 100, nullptr);
    return new CollapsibleSection(title, 100, nullptr);
}

// The layout has no parent; setContentLayout hands it to the section's body, which then owns it.
QVBoxLayout *bodyOf(int rows)
{
    auto *layout = new QVBoxLayout;
    for (int i = 0; i < rows; ++i)
        layout->addWidget(new QLabel(QString("control %1").arg(i)));
    return layout;
}

QToolButton *button(CollapsibleSection &section)
{
    // The recursive search returns the first QToolButton, which is the toggle as long as the body
    // holds none.
    return section.findChild<QToolButton *>();
}

QScrollArea *body(CollapsibleSection &section)
{
    // Direct children only, so a scroll area inside the body is not picked up.
    return section.findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
}

QPropertyAnimation *animation(CollapsibleSection &section, int i)
{
    auto *group = section.findChild<QParallelAnimationGroup *>();
    // Indexes 0 and 1 move the section's minimum and maximum height, and index 2 moves the body's
    // maximum.
    return static_cast<QPropertyAnimation *>(group->animationAt(i));
}
}

class TestCollapsibleSection : public QObject
{
    Q_OBJECT
private slots:
    void freshSectionIsCollapsed()
    {
        CollapsibleSection section("Range", 100, nullptr);
        QToolButton *toggle = button(section);
        QCOMPARE(toggle->text(), QString("Range"));
        QCOMPARE(toggle->arrowType(), Qt::RightArrow);
        QCOMPARE(toggle->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QVERIFY(toggle->isCheckable());
        QVERIFY(!toggle->isChecked());
        QCOMPARE(body(section)->maximumHeight(), 0);
        QCOMPARE(body(section)->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

        auto *grid = qobject_cast<QGridLayout *>(section.layout());
        QVERIFY(grid);
        QCOMPARE(grid->itemAtPosition(0, 0)->widget(), static_cast<QWidget *>(toggle));
        QCOMPARE(grid->itemAtPosition(1, 0)->widget(), static_cast<QWidget *>(body(section)));
        // Column 1 of the header row is left empty between the button and the filler.
        QVERIFY(grid->itemAtPosition(0, 1) == nullptr);

        auto *group = section.findChild<QParallelAnimationGroup *>();
        QCOMPARE(group->animationCount(), 3);
        QCOMPARE(animation(section, 0)->propertyName(), QByteArray("minimumHeight"));
        QCOMPARE(animation(section, 1)->propertyName(), QByteArray("maximumHeight"));
        QCOMPARE(animation(section, 2)->targetObject(), static_cast<QObject *>(body(section)));
    }

    // Only the radio subclass declares Q_OBJECT, so the value, check-box and button kinds report
    // the base class name; foldable is true only for kinds that keep the base finalize.
    void finalizeOpensEveryKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("className");
        QTest::addColumn<bool>("foldable");
        QTest::newRow("plain") << "plain" << "CollapsibleSection" << true;
        QTest::newRow("radio") << "radio" << "CollapsibleRadioSection" << true;
        QTest::newRow("value") << "value" << "CollapsibleSection" << false;
        QTest::newRow("checkbox") << "checkbox" << "CollapsibleSection" << false;
        QTest::newRow("button") << "button" << "CollapsibleSection" << false;
    }
    void finalizeOpensEveryKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, className);
        QFETCH(bool, foldable);
        std::unique_ptr<CollapsibleSection> section(makeSection(kind, "Title"));
        QCOMPARE(QString(section->metaObject()->className()), className);

        // As in the dock: the body is handed over before the section is shown.
        const int collapsed = section->sizeHint().height();
        QVBoxLayout *layout = bodyOf(3);
        section->setContentLayout(*layout);
        const int content = layout->sizeHint().height();
        QVERIFY(content > 0);
        section->show();
        QCOMPARE(body(*section)->layout(), static_cast<QLayout *>(layout));
        // The body's maximum is still 0, so the section's start height equals the hint measured
        // before the body was set.
        QCOMPARE(animation(*section, 0)->startValue().toInt(), collapsed);
        QCOMPARE(animation(*section, 1)->endValue().toInt(), collapsed + content);
        QCOMPARE(animation(*section, 2)->startValue().toInt(), 0);
        QCOMPARE(animation(*section, 2)->endValue().toInt(), content);
        QCOMPARE(animation(*section, 2)->duration(), 100);

        // finalize clicks the unchecked button, so the group runs forward toward the open heights.
        section->finalize();
        QToolButton *toggle = button(*section);
        QCOMPARE(toggle->arrowType(), Qt::DownArrow);
        // QTRY_ waits out the 100 ms run; both section bounds end at the same value, which pins
        // the height.
        QTRY_COMPARE(section->maximumHeight(), collapsed + content);
        QCOMPARE(section->minimumHeight(), collapsed + content);
        QCOMPARE(body(*section)->maximumHeight(), content);
        QCOMPARE(toggle->toolButtonStyle(),
                 foldable ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly);

        // The user clicks the title: foldable kinds fold and open again, the others ignore it.
        QTest::mouseClick(toggle, Qt::LeftButton);
        if (foldable) {
            QCOMPARE(toggle->arrowType(), Qt::RightArrow);
            QTRY_COMPARE(section->maximumHeight(), collapsed);
            QCOMPARE(body(*section)->maximumHeight(), 0);
            QTest::mouseClick(toggle, Qt::LeftButton);
            QCOMPARE(toggle->arrowType(), Qt::DownArrow);
            QTRY_COMPARE(section->maximumHeight(), collapsed + content);
        } else {
            // Turning checkability off cleared the checked state, so the button reads unchecked
            // while the arrow, set by the earlier toggle, still points down; the blocked click
            // starts nothing.
            QVERIFY(!toggle->isChecked());
            QCOMPARE(toggle->arrowType(), Qt::DownArrow);
            auto *group = section->findChild<QParallelAnimationGroup *>();
            QCOMPARE(group->state(), QAbstractAnimation::Stopped);
            QCOMPARE(section->maximumHeight(), collapsed + content);
        }
    }

    void clickWhileRunningTurnsBack()
    {
        CollapsibleSection section("Title", 100, nullptr);
        const int collapsed = section.sizeHint().height();
        section.setContentLayout(*bodyOf(4));
        section.show();
        section.finalize();
        auto *group = section.findChild<QParallelAnimationGroup *>();
        // finalize starts a forward run, checked at once before its 100 ms pass.
        QCOMPARE(group->state(), QAbstractAnimation::Running);
        // The click unchecks the button, so toggle sends the running group backward toward its
        // start values.
        section.clickToggleButton();
        QCOMPARE(group->direction(), QAbstractAnimation::Backward);
        QTRY_COMPARE(group->state(), QAbstractAnimation::Stopped);
        // Running backward, the group stops at its start, which leaves the section at the
        // collapsed height measured before the body was set.
        QCOMPARE(section.maximumHeight(), collapsed);
    }

    void radioTitleFollowsTheChoice()
    {
        CollapsibleRadioSection section("Range", 100, nullptr);
        // indexOfSlot takes the normalized signature; -1 would mean the method is not a slot
        // usable by string-based connections.
        QVERIFY(section.metaObject()->indexOfSlot("onInfoDataChanged(QString,int)") >= 0);
        // The int argument plays no part: 3 and 0 leave the text to depend only on the info
        // string.
        section.onInfoDataChanged("2 nA", 3);
        QCOMPARE(button(section)->text(), QString("Range - 2 nA"));
        section.onInfoDataChanged("200 pA", 0);
        QCOMPARE(button(section)->text(), QString("Range - 200 pA"));
    }

    void secondContentLayoutReplacesTheFirst()
    {
        CollapsibleSection section("Title", 100, nullptr);
        // QPointer turns null when the layout it watches is deleted, which shows that the second
        // call freed the first.
        QPointer<QVBoxLayout> first = bodyOf(1);
        section.setContentLayout(*first);
        const int collapsed = animation(section, 0)->startValue().toInt();
        const int firstContent = animation(section, 2)->endValue().toInt();
        QVBoxLayout *second = bodyOf(5);
        section.setContentLayout(*second);
        const int content = second->sizeHint().height();
        QVERIFY(content > firstContent);
        QVERIFY(first.isNull());
        QCOMPARE(body(section)->layout(), static_cast<QLayout *>(second));
        // Unshown and collapsed, the body's maximum is still 0, so both calls measure the same
        // collapsed start height.
        QCOMPARE(animation(section, 0)->startValue().toInt(), collapsed);
        QCOMPARE(animation(section, 1)->endValue().toInt(), collapsed + content);
        // Only the body's part changes: its end value is the new layout's hint.
        QCOMPARE(animation(section, 2)->endValue().toInt(), content);
    }
};

QTEST_MAIN(TestCollapsibleSection)
#include "tst_collapsiblesection.moc"
