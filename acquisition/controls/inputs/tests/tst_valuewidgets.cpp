/*
 * Qt Test cases for the value controls: construction from a group, snapping to the encoding's
 * ladder, keeping the shown value and the index in step, trial commits, the voltage-offset
 * control, and recording into ProtocolValues. Every group comes from group(), whose masks map
 * index bit b to one bit of bytes 0..3. This lets indexOf rebuild the sent index from the records,
 * and each case compares it with an expected number.
 */
#include "acquisition/config/GuiConfig.h"
#include "acquisition/controls/encodings/ValueManager.h"
#include "acquisition/controls/inputs/ProtocolValues.h"
#include "acquisition/controls/inputs/TrialOffsetBinaryWidget.h"
#include "acquisition/controls/inputs/TrialSignAbsWidget.h"
#include "acquisition/controls/inputs/ValueOffsetBinaryWidget.h"
#include "acquisition/controls/inputs/ValueSignAbsWidget.h"
#include "acquisition/controls/inputs/VoffsetWidget.h"

#include "helper_controls.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace testing;

namespace {

// A value group whose mask b sets bit b of the 32-bit word at bytes 0..3.
std::unique_ptr<ValueGroupConfig> group(float min, float max, float step, int numBits, float value,
                                        int maxMult = 1, int decimals = 0)
{
    // Only component 0 exists, and its value is the group's default.
    auto g = std::make_unique<ValueGroupConfig>();
    g->name = QStringLiteral("g");
    g->min = min;
    g->max = max;
    g->step = step;
    g->numBits = numBits;
    g->maxMultiplier = maxMult;
    g->decimals = decimals;
    g->resize(1);
    g->setValue(0, value);
    // Mask b sets bit b % 8 of byte b / 8, so b = 10 sets bit 2 of byte 1.
    for (int b = 0; b < 32; ++b)
        g->masks[size_t(b)] = setBit(uint32_t(b / 8), b % 8);
    return g;
}

// The index a list of masks made by group() stands for.
uint32_t indexOf(const std::vector<CONF_MASK> &masks)
{
    uint32_t index = 0;
    for (const CONF_MASK &m : masks)
        index |= uint32_t(m.orMask) << (8 * m.orStart);
    return index;
}

void typeAndEnter(ValueWidget &w, const QString &text)
{
    // Selecting the line edit's text makes the typed text replace it; Enter then ends the edit,
    // which emits editingFinished.
    w.findChild<QLineEdit *>()->selectAll();
    QTest::keyClicks(&w, text);
    QTest::keyClick(&w, Qt::Key_Enter);
}

// Counts the announcements of a control and keeps the last record.
struct Announcements
{
    explicit Announcements(ValueWidget *w)
    {
        QObject::connect(w, &ValueWidget::onMaskChanged, [this](CONF_MASK m) {
            ++count;
            last = m;
        });
    }
    int count = 0;
    CONF_MASK last;
};

} // namespace

class TestValueWidgets : public QObject
{
    Q_OBJECT

private slots:
    void constructionFromGroup();
    void setClosestValueShowsEncodedValue();
    void arrowKeysWalkTheLadder();
    void shownValueAndIndexAgree_data();
    void shownValueAndIndexAgree();
    void masksByIndex();
    void defaultValue();
    void trialCommitAnnouncesNewIndexOnly();
    void trialOffsetBinaryCommit();
    void trialCopyIsIndependent();
    void plainControlsNeverAnnounce();
    void voffsetAddsOffset_data();
    void voffsetAddsOffset();
    void voffsetAnnouncesEveryChange();
    void commitRecordsForTheSelectedProtocol();
};

void TestValueWidgets::constructionFromGroup()
{
    // maxMult 1000 widens the limits to ±9000; the default 35 is off the ladder and snaps to 40,
    // which is both shown and encoded as index 36.
    auto g = group(-9, 9, 1, 8, 35, 1000);
    ValueSignAbsWidget w(nullptr, g.get());
    QCOMPARE(w.minimum(), -9000.0);
    QCOMPARE(w.maximum(), 9000.0);
    QCOMPARE(w.singleStep(), 1.0);
    QCOMPARE(w.decimals(), 0);
    QCOMPARE(w.value(), 40.0);
    QCOMPARE(w.getValue(), 40.0);
    QCOMPARE(w.getManager()->getIndex(), 36u);
    QVERIFY(w.isAvailable());
    QCOMPARE(w.getConfig(), g.get());
    QCOMPARE(w.getProtocolValues(), nullptr);
    const CONF_MASK m = w.getMask();
    QCOMPARE(m.length, 0u);
    QCOMPARE(int(m.protocol), 255);
    QCOMPARE(indexOf(w.getMasks()), 36u);
}

void TestValueWidgets::setClosestValueShowsEncodedValue()
{
    auto g = group(-9, 9, 1, 8, 0, 1000);
    ValueSignAbsWidget w(nullptr, g.get());
    // 96 snaps to the rung 90 (index 41); -0.4 lands on the negative zero rung, which is the sign
    // bit alone (index 128).
    w.setClosestValue(96);
    QCOMPARE(w.value(), 90.0);
    QCOMPARE(indexOf(w.getMasks()), 41u);
    w.setClosestValue(-0.4);
    QCOMPARE(indexOf(w.getMasks()), 128u);
}

void TestValueWidgets::arrowKeysWalkTheLadder()
{
    auto g = group(-9, 9, 1, 8, 9, 1000);
    ValueSignAbsWidget w(nullptr, g.get());
    // Up and Down go through stepBy, so the manager, not the spin box, picks the next rung: 9 up
    // is 10 (index 33).
    QTest::keyClick(&w, Qt::Key_Up);
    QCOMPARE(w.value(), 10.0);
    QCOMPARE(indexOf(w.getMasks()), 33u);
    QTest::keyClick(&w, Qt::Key_Down);
    QCOMPARE(w.value(), 9.0);

    // The negative zero rung survives at the control too.
    w.setClosestValue(-1);
    // From -1, one step up is negative zero (sign bit 128) and the next is +1 (index 1), even
    // though both zeros show as 0.
    w.stepBy(1);
    QCOMPARE(w.value(), 0.0);
    QCOMPARE(indexOf(w.getMasks()), 128u);
    w.stepBy(1);
    QCOMPARE(w.value(), 1.0);
    QCOMPARE(indexOf(w.getMasks()), 1u);
}

void TestValueWidgets::shownValueAndIndexAgree_data()
{
    QTest::addColumn<bool>("offsetBinary");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("step");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<float>("value");
    QTest::addColumn<double>("set");
    QTest::addColumn<double>("shown");
    QTest::addColumn<uint>("index");

    // The manager would keep 0 (index 0) while the spin box shows its lower limit 2.
    QTest::newRow("default below minimum") << false << 2.f << 1.f << 0 << 0.f << qQNaN() << 2.0 << 2u;
    // A spare sign bit would encode -5 while the spin box shows 0.
    QTest::newRow("negative set on positive range") << false << 0.f << 1.f << 0 << 3.f << -5.0 << 0.0 << 0u;
    // Half steps shown without decimals: the index follows what is shown.
    QTest::newRow("rounded by decimals") << true << -200.f << 0.5f << 0 << 0.f << 0.5 << 1.0 << 402u;
    // With one decimal, -70.3 snaps to the half step -70.5; offset-binary indexes are (value −
    // min) / step: (-70.5 + 200) / 0.5 = 259 and (1 + 200) / 0.5 = 402.
    QTest::newRow("in range") << true << -200.f << 0.5f << 1 << 0.f << -70.3 << -70.5 << 259u;
}

void TestValueWidgets::shownValueAndIndexAgree()
{
    QFETCH(bool, offsetBinary);
    QFETCH(float, min);
    QFETCH(float, step);
    QFETCH(int, decimals);
    QFETCH(float, value);
    QFETCH(double, set);
    QFETCH(double, shown);
    QFETCH(uint, index);

    // Offset-binary cases use -200..200 in 10 bits; sign-and-magnitude cases use min..9 in 8 bits.
    auto g = group(min, offsetBinary ? 200 : 9, step, offsetBinary ? 10 : 8, value, 1, decimals);
    std::unique_ptr<ValueWidget> w;
    if (offsetBinary)
        w = std::make_unique<ValueOffsetBinaryWidget>(nullptr, g.get());
    else
        w = std::make_unique<ValueSignAbsWidget>(nullptr, g.get());
    // NaN keeps the group's default.
    if (!std::isnan(set))
        w->setClosestValue(set);
    // The spin box's value and the manager's value must both equal the shown number.
    QCOMPARE(w->value(), shown);
    QCOMPARE(w->getValue(), shown);
    QCOMPARE(indexOf(w->getMasks()), index);
}

void TestValueWidgets::masksByIndex()
{
    auto g = group(0, 9, 1, 4, 0);
    ValueSignAbsWidget w(nullptr, g.get());
    const std::vector<CONF_MASK> m = w.getMasksbyIndex(0x9);
    QCOMPARE(m.size(), size_t(2));
    QCOMPARE(m[0].orMask, g->masks[0].orMask);
    QCOMPARE(m[1].orMask, g->masks[3].orMask);
    QVERIFY(w.getMasksbyIndex(0).empty());
    QVERIFY(w.getMasksbyIndex(0x30).empty());   // bits at and above numBits send nothing
    // All ones still gives only the 4 masks below numBits.
    QCOMPARE(w.getMasksbyIndex(0xFFFFFFFFu).size(), size_t(4));
}

void TestValueWidgets::defaultValue()
{
    auto g = group(-9, 9, 1, 8, 7);
    ValueSignAbsWidget w(nullptr, g.get());
    w.setClosestValue(-3);
    QCOMPARE(w.getDefaultValue(), 7.0);
    QCOMPARE(w.value(), -3.0);          // asking changes nothing
    w.setDefaultValue();
    QCOMPARE(w.value(), 7.0);
    QCOMPARE(indexOf(w.getMasks()), 7u);
}

void TestValueWidgets::trialCommitAnnouncesNewIndexOnly()
{
    auto g = group(-9, 9, 1, 8, 0, 1000);
    TrialSignAbsWidget w(nullptr, g.get());
    Announcements spy(&w);
    // Set-up stores the default's index, 0 for value 0, as the last one announced.
    QCOMPARE(w.getLastIndex(), 0u);

    typeAndEnter(w, QStringLiteral("35"));
    QCOMPARE(spy.count, 1);
    QCOMPARE(w.value(), 40.0);          // typed text snaps to the ladder
    QCOMPARE(w.getCurrentIndex(), 36u);
    QCOMPARE(w.getLastIndex(), 36u);
    // The announcement carries the neutral record, not the value's masks.
    QCOMPARE(spy.last.length, 0u);

    QTest::keyClick(&w, Qt::Key_Enter); // unchanged: nothing sent
    typeAndEnter(w, QStringLiteral("42"));   // another number, same rung
    QCOMPARE(spy.count, 1);

    w.setClosestValue(5);               // a programmatic set is announced at the next commit
    QCOMPARE(spy.count, 1);
    // Calling the commit slot directly stands for the next editingFinished.
    w.onValueChanged();
    QCOMPARE(spy.count, 2);
    QCOMPARE(w.getLastIndex(), 5u);
}

void TestValueWidgets::trialOffsetBinaryCommit()
{
    auto g = group(-500, 500, 1, 10, -70);
    TrialOffsetBinaryWidget w(nullptr, g.get());
    // Offset binary with min -500 and step 1: -70 is index 430 and -60 is index 440.
    QCOMPARE(w.getLastIndex(), 430u);
    Announcements spy(&w);
    typeAndEnter(w, QStringLiteral("-60"));
    QCOMPARE(spy.count, 1);
    QCOMPARE(indexOf(w.getMasks()), 440u);
    QTest::keyClick(&w, Qt::Key_Up);
    QCOMPARE(w.value(), -59.0);
    QCOMPARE(spy.count, 1);           // stepping alone is not a commit
}

void TestValueWidgets::trialCopyIsIndependent()
{
    auto g = group(-9, 9, 1, 8, 3);
    TrialSignAbsWidget first(nullptr, g.get());
    first.setClosestValue(-8);
    TrialSignAbsWidget copy(&first);
    QCOMPARE(copy.getConfig(), g.get());
    // The copy starts at the group's default 3, not at the other's -8, and it has its own manager.
    QCOMPARE(copy.value(), 3.0);
    copy.setClosestValue(6);
    QCOMPARE(first.value(), -8.0);
    QVERIFY(copy.getManager() != first.getManager());
}

void TestValueWidgets::plainControlsNeverAnnounce()
{
    auto g = group(-9, 9, 1, 8, 0);
    ValueSignAbsWidget w(nullptr, g.get());
    Announcements spy(&w);
    // A plain control never connects its commit or value signals to the announcing slots, so
    // typing 5 and taking two steps reach 7 silently.
    typeAndEnter(w, QStringLiteral("5"));
    w.stepBy(2);
    QCOMPARE(spy.count, 0);
    QCOMPARE(indexOf(w.getMasks()), 7u);
}

void TestValueWidgets::voffsetAddsOffset_data()
{
    QTest::addColumn<float>("min");
    QTest::addColumn<int>("numBits");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("value");
    QTest::addColumn<uint>("sent");

    // -9..9 in 8 bits: 7-bit mantissa, sign at bit 7.
    QTest::newRow("adds steps") << -9.f << 8 << 2.4 << 5.0 << 7u;
    // Offset 2.4 rounds to 2 steps: -1 + 2 = 1, -5 + 2 = -3 is the sign plus 3, and with offset
    // -3, 1 - 3 = -2 is the sign plus 2.
    QTest::newRow("crosses zero") << -9.f << 8 << 2.4 << -1.0 << 1u;
    QTest::newRow("stays negative") << -9.f << 8 << 2.4 << -5.0 << (128u | 3u);
    QTest::newRow("negative offset") << -9.f << 8 << -3.0 << 1.0 << (128u | 2u);
    QTest::newRow("zero offset") << -9.f << 8 << 0.0 << -4.0 << (128u | 4u);
    // 0..9 in 4 bits: no sign bit, mantissa 0..15.
    QTest::newRow("no sign bit: negative sends 0") << 0.f << 4 << -3.0 << 1.0 << 0u;
    // Without a sign bit, 1 - 3 = -2 sends 0, and 9 + 10 = 19 is clamped to the 4-bit mantissa's
    // 15.
    QTest::newRow("clamped, never wrapped") << 0.f << 4 << 10.0 << 9.0 << 15u;
}

void TestValueWidgets::voffsetAddsOffset()
{
    QFETCH(float, min);
    QFETCH(int, numBits);
    QFETCH(double, offset);
    QFETCH(double, value);
    QFETCH(uint, sent);

    auto g = group(min, 9, 1, numBits, 0);
    VoffsetWidget w(nullptr, g.get(), offset);
    // With step 1, offsetSteps is just the rounded offset.
    QCOMPARE(w.getOffsetSteps(), int(std::round(offset)));
    w.setClosestValue(value);
    QCOMPARE(w.value(), value);         // the offset is sent, not shown
    QCOMPARE(indexOf(w.getMasks()), sent);
}

void TestValueWidgets::voffsetAnnouncesEveryChange()
{
    auto g = group(-9, 9, 1, 8, 0);
    // This control announces on each valueChanged, not only on commits.
    VoffsetWidget w(nullptr, g.get(), 1.0);
    Announcements spy(&w);
    w.setClosestValue(4);
    QCOMPARE(spy.count, 1);
    w.stepBy(1);
    QCOMPARE(spy.count, 2);
    w.setClosestValue(5);               // unchanged value: no valueChanged
    QCOMPARE(spy.count, 2);
}

void TestValueWidgets::commitRecordsForTheSelectedProtocol()
{
    // No dock: the controls reach the protocol values only.
    auto selectorGroup = group(0, 3, 1, 2, 0);
    auto g = group(-9, 9, 1, 8, 3);
    ProtocolValues values;
    TrialSignAbsWidget selector(&values, selectorGroup.get());
    TrialSignAbsWidget parameter(&values, g.get());
    TrialSignAbsWidget stranger(&values, g.get());
    // parameter is added with 3, which protocol 0 reads back below; stranger is never added.
    values.reset(&selector, 4);
    values.add(&parameter, 3);

    // The selector shows 2, so the commit below stores -7 under protocol 2.
    selector.setClosestValue(2);
    parameter.setClosestValue(-7);
    // Emitting editingFinished runs the trial commit: the index moves from 3's to -7's, so the
    // value is recorded.
    emit parameter.editingFinished();
    QCOMPARE(values.get(&parameter, 2), -7.0);
    QCOMPARE(values.get(&parameter, 0), 3.0);
    QCOMPARE(values.get(&parameter, 4), 0.0);    // no such protocol

    stranger.setClosestValue(5);
    emit stranger.editingFinished();            // not a stored parameter: nothing recorded
    QVERIFY(!values.contains(&stranger, 2));

    // With no selector, recordParameter returns early, so protocol 0 keeps the 1 given by add.
    values.reset(nullptr, 4);
    values.add(&parameter, 1);
    parameter.setClosestValue(6);
    emit parameter.editingFinished();           // no selector: nothing recorded
    QCOMPARE(values.get(&parameter, 0), 1.0);
}

QTEST_MAIN(TestValueWidgets)
#include "tst_valuewidgets.moc"
