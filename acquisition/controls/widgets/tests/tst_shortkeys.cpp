/*
 * Tests the ShortKeys singleton against one window that lives as long as the test object.
 * addShortKey makes an enabled QShortcut that is a child of that window. clear() deletes every
 * such shortcut, and calling it on an empty set is harmless. Adding the same sequence twice gives
 * two shortcuts. cleanup() calls clear() after each test, so every test starts with a count of 0.
 */
#include "acquisition/controls/widgets/ShortKeys.h"

#include <QShortcut>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

class TestShortKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void addCreatesEnabledChildShortcut();
    void reconnectStartsFromCleanSet();
    void clearOnEmptyDoesNothing();
    void sameSequenceTwiceGivesTwoShortcuts();

private:
    QWidget window;
};

void TestShortKeys::initTestCase()
{
    QCOMPARE(&ShortKeys::getInstance(), &ShortKeys::getInstance());
    // The main window has to be set before any addShortKey call, because every shortcut is
    // parented to it.
    ShortKeys::getInstance().setMainWindow(&window);
}

void TestShortKeys::cleanup()
{
    ShortKeys::getInstance().clear();
}

void TestShortKeys::addCreatesEnabledChildShortcut()
{
    QShortcut *s = ShortKeys::getInstance().addShortKey(QKeySequence(Qt::CTRL + Qt::Key_R));
    QVERIFY(s);
    QCOMPARE(s->parent(), &window);
    QCOMPARE(s->key(), QKeySequence(Qt::CTRL + Qt::Key_R));
    QVERIFY(s->isEnabled());
    QCOMPARE(ShortKeys::getInstance().count(), 1);
}

void TestShortKeys::reconnectStartsFromCleanSet()
{
    auto connectDevice = [] {
        ShortKeys::getInstance().addShortKey(QKeySequence(Qt::Key_F5));
        ShortKeys::getInstance().addShortKey(QKeySequence(Qt::CTRL + Qt::Key_Up));
    };
    connectDevice();
    // A QPointer turns null when its object is deleted, so the check below proves that clear()
    // deletes the shortcut rather than only forgetting it.
    QPointer<QShortcut> first = window.findChildren<QShortcut *>().value(0);
    ShortKeys::getInstance().clear();   // disconnect
    QVERIFY(first.isNull());
    QVERIFY(window.findChildren<QShortcut *>().isEmpty());
    connectDevice();
    const QList<QShortcut *> all = window.findChildren<QShortcut *>();
    QCOMPARE(all.size(), 2);
    QCOMPARE(ShortKeys::getInstance().count(), 2);
    // Distinct keys show that both shortcuts come from the second connect, one for each sequence.
    QVERIFY(all.at(0)->key() != all.at(1)->key());
}

void TestShortKeys::clearOnEmptyDoesNothing()
{
    ShortKeys::getInstance().clear();
    ShortKeys::getInstance().clear();
    QCOMPARE(ShortKeys::getInstance().count(), 0);
}

void TestShortKeys::sameSequenceTwiceGivesTwoShortcuts()
{
    QShortcut *a = ShortKeys::getInstance().addShortKey(QKeySequence(Qt::Key_Return));
    QShortcut *b = ShortKeys::getInstance().addShortKey(QKeySequence(Qt::Key_Return));
    // No deduplication by key sequence: each call makes a new object and is counted separately.
    QVERIFY(a != b);
    QCOMPARE(ShortKeys::getInstance().count(), 2);
}

QTEST_MAIN(TestShortKeys)
#include "tst_shortkeys.moc"
