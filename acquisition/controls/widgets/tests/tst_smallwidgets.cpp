/*
 * Checks four small control widgets through their public behaviour. ButtonWithImage is checkable
 * and caps the width of its picture at 250 while keeping its shape. It reports hover only while
 * enabled and unchecked. GroupBoxWithImage reports hover only while enabled. VerticalScrollArea
 * never scrolls sideways and widens itself to fit its content. DelegatedButton carries a public
 * channel number.
 */
#include "acquisition/controls/widgets/ButtonWithImage.h"
#include "acquisition/controls/widgets/DelegatedButton.h"
#include "acquisition/controls/widgets/GroupBoxWithImage.h"
#include "acquisition/controls/widgets/VerticalScrollArea.h"

#include <QScrollBar>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Sends Enter and then Leave synchronously, so a spy on a hover signal sees true followed by false
// with no event loop running.
void hover(QWidget *widget)
{
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &enter);
    QApplication::sendEvent(widget, &leave);
}
}

class TestControlsSmallWidgets : public QObject
{
    Q_OBJECT
private slots:
    // A picture wider than 250 is scaled down with its aspect ratio kept. For example, 400x200
    // scales by 250/400 = 0.625 to 250x125. Widths of 250 or less are kept as they are.
    void buttonWithImageSizing_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("wide: scaled to 250") << QSize(400, 200) << QSize(250, 125);
        QTest::newRow("narrow: kept") << QSize(200, 300) << QSize(200, 300);
        QTest::newRow("exactly 250") << QSize(250, 10) << QSize(250, 10);
    }
    void buttonWithImageSizing()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, shown);
        ButtonWithImage button;
        QVERIFY(button.isCheckable());
        QCOMPARE(button.sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
        QCOMPARE(button.sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
        // Before any pixmap is set, the size hint is the invalid size.
        QCOMPARE(button.sizeHint(), QSize(-1, -1));
        QPixmap pixmap(picture);
        pixmap.fill(Qt::green);
        button.setPixmap(pixmap);
        QCOMPARE(button.sizeHint(), shown);
        QCOMPARE(button.iconSize(), shown);
        QVERIFY(!button.icon().isNull());
    }

    // Only an enabled, unchecked button emits, once on enter and once on leave; a checked or
    // disabled one stays silent.
    void buttonWithImageHover_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("emitted");
        QTest::newRow("enabled, unchecked") << true << false << 2;
        QTest::newRow("checked") << true << true << 0;
        QTest::newRow("disabled") << false << false << 0;
    }
    void buttonWithImageHover()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        QFETCH(int, emitted);
        ButtonWithImage button;
        button.setEnabled(enabled);
        button.setChecked(checked);
        QSignalSpy spy(&button, &ButtonWithImage::onMouseOver);
        hover(&button);
        QCOMPARE(spy.count(), emitted);
        if (emitted) {
            QCOMPARE(spy.at(0).at(0).toBool(), true);
            QCOMPARE(spy.at(1).at(0).toBool(), false);
        }
    }

    // After the box is disabled, a second hover adds nothing, so the count stays at 2.
    void groupBoxHoverOnlyWhileEnabled()
    {
        GroupBoxWithImage box;
        QSignalSpy spy(&box, &GroupBoxWithImage::onMouseOver);
        hover(&box);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        box.setEnabled(false);
        hover(&box);
        QCOMPARE(spy.count(), 2);
    }

    void scrollAreaShowsContentAtFullWidth()
    {
        VerticalScrollArea area(nullptr);
        QVERIFY(area.widgetResizable());
        QCOMPARE(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(area.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        // Content whose layout asks for 300 px.
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        // With zero margins, the content's minimum width is exactly the inner widget's 300.
        layout->setContentsMargins(0, 0, 0, 0);
        auto *inner = new QWidget;
        inner->setMinimumSize(300, 1000);
        layout->addWidget(inner);
        QCOMPARE(content->minimumSizeHint().width(), 300);
        // The scroll area takes ownership of the content, so the raw pointers above are never
        // freed by hand.
        area.setWidget(content);
        area.resize(200, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // The area widens to the content's width plus the vertical scroll bar, so nothing is
        // hidden sideways. The comparison is retried because the width settles only after the
        // window's events are processed.
        QTRY_COMPARE(area.minimumWidth(), 300 + area.verticalScrollBar()->width());
        QVERIFY(!area.horizontalScrollBar()->isVisible());
    }

    void delegatedButtonCarriesItsChannel()
    {
        DelegatedButton button;
        QCOMPARE(button.channel, 0);
        button.channel = 7;
        QCOMPARE(button.channel, 7);
        // The class name shows that the meta-object is the button's own, not its base class's.
        QCOMPARE(button.metaObject()->className(), "DelegatedButton");
    }
};

QTEST_MAIN(TestControlsSmallWidgets)
#include "tst_smallwidgets.moc"
