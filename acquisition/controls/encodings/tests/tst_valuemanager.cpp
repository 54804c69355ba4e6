/*
 * Tests the two value encodings, ValueSignAbsManager and ValueOffsetBinaryManager, on small
 * hand-built value groups. Sign-abs words pack a mantissa, a decade multiplier and a sign bit into
 * fields whose shifts and masks the manager derives from the group's range, step, multiplier span
 * and bit count. Offset binary stores the step count above the minimum. The cases trace the
 * rounding of setClosestValue, the ladder stepBy walks including both signed zeros, the valueSet
 * signal, and how too small a bit count shrinks the range and logs a critical message naming the
 * group.
 */
#include "acquisition/config/GuiConfig.h"
#include "acquisition/controls/encodings/ValueManager.h"

#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Fills only the fields the managers are tested on; the name is the one the too-few-bits messages
// are matched against.
std::unique_ptr<ValueGroupConfig> group(float min, float max, float step, int numBits, int minMult = 1,
                                        int maxMult = 1)
{
    auto g = std::make_unique<ValueGroupConfig>();
    g->name = QStringLiteral("test");
    g->min = min;
    g->max = max;
    g->step = step;
    g->numBits = numBits;
    g->minMultiplier = minMult;
    g->maxMultiplier = maxMult;
    return g;
}

// The group most of the cases use: -9..9 in steps of 1, x1..x1000, 8 bits.
std::unique_ptr<ValueGroupConfig> decades()
{
    return group(-9, 9, 1, 8, 1, 1000);
}

// Steps `count` times by `steps` and records the value after each step, so a ladder is compared
// rung by rung, including repeats at an end.
QList<double> walk(ValueManager &m, int steps, int count)
{
    QList<double> seen;
    for (int i = 0; i < count; ++i) {
        m.stepBy(steps);
        seen << m.getValue();
    }
    return seen;
}

} // namespace

class TestValueManager : public QObject
{
    Q_OBJECT

private slots:
    void signAbsLayout();
    void spareBitBecomesSign();
    void setClosestValue_data();
    void setClosestValue();
    void ladderUp();
    void ladderDown();
    void negativeZeroIsARung();
    void stepBy_data();
    void stepBy();
    void minimumTwoDownLadder();
    void indexAlwaysMatchesValue();
    void decimalStepKeepsIndexAndValueTogether();
    void getClosestValueChangesNothing();
    void tooFewBitsLimitsRange();
    void offsetBinary_data();
    void offsetBinary();
    void offsetBinaryStepAndLimitBits();
    void everyRungDecodesBack_data();
    void everyRungDecodesBack();
};

// Decades: 0..9 needs 4 mantissa bits, the four multipliers 1 to 1000 need 2, and the sign needs
// 1. The spare eighth bit widens the mantissa to 5 bits, so the mantissa is at bit 0, the
// multiplier at bit 5 and the sign at bit 7, and the range is ±9 × 1000.
void TestValueManager::signAbsLayout()
{
    auto g = decades();
    ValueSignAbsManager m(g.get());
    QCOMPARE(m.getMantBitsShift(), 0);
    QCOMPARE(m.getMantBitsMask(), 31);
    QCOMPARE(m.getMultBitsShift(), 5);
    QCOMPARE(m.getMultBitsMask(), 3);
    QCOMPARE(m.getSignBitsShift(), 7);
    QCOMPARE(m.getSignBitsMask(), 1);
    QCOMPARE(m.getMinimum(), -9000.0);
    QCOMPARE(m.getMaximum(), 9000.0);
    QCOMPARE(m.getStep(), 1.0);
}

// A group with a non-negative minimum still gets a sign bit when bits are left over; the rest goes
// to the mantissa, here 7 bits.
void TestValueManager::spareBitBecomesSign()
{
    auto g = group(0, 9, 1, 8);
    ValueSignAbsManager m(g.get());
    QCOMPARE(m.getSignBitsMask(), 1);
    QCOMPARE(m.getSignBitsShift(), 7);
    QCOMPARE(m.getMantBitsMask(), 127);
    QCOMPARE(m.getMultBitsMask(), 0);
    QCOMPARE(m.getMinimum(), 0.0);
    QCOMPARE(m.getMaximum(), 9.0);

    // Exactly enough bits: no sign bit.
    auto tight = group(0, 9, 1, 4);
    ValueSignAbsManager t(tight.get());
    QCOMPARE(t.getSignBitsMask(), 0);
    QCOMPARE(t.getMantBitsMask(), 15);
}

void TestValueManager::setClosestValue_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("value");
    QTest::addColumn<uint>("index");

    QTest::newRow("9") << 9.0 << 9.0 << 9u;
    QTest::newRow("10") << 10.0 << 10.0 << 33u;
    QTest::newRow("9000") << 9000.0 << 9000.0 << 105u;
    QTest::newRow("-1") << -1.0 << -1.0 << 129u;
    QTest::newRow("-9") << -9.0 << -9.0 << 137u;
    QTest::newRow("35 rounds to 40") << 35.0 << 40.0 << 36u;
    QTest::newRow("96 capped at 90") << 96.0 << 90.0 << 41u;
    QTest::newRow("20000 capped at 9000") << 20000.0 << 9000.0 << 105u;
    QTest::newRow("-20000 capped at -9000") << -20000.0 << -9000.0 << 233u;
    QTest::newRow("0.04 is zero") << 0.04 << 0.0 << 0u;
    // A negative input that rounds to zero keeps its sign as the negative-zero word 128, while -0
    // itself is stored as the plain zero.
    QTest::newRow("-0.4 is negative zero") << -0.4 << -0.0 << 128u;
    QTest::newRow("-0 counts as positive") << -0.0 << 0.0 << 0u;
    QTest::newRow("150") << 150.0 << 200.0 << 66u;
}

void TestValueManager::setClosestValue()
{
    QFETCH(double, x);
    QFETCH(double, value);
    QFETCH(uint, index);

    auto g = decades();
    ValueSignAbsManager m(g.get());
    QSignalSpy spy(&m, &ValueManager::valueSet);
    m.setClosestValue(x);
    QCOMPARE(m.getValue(), value);
    // 0 and -0 compare equal as doubles, so the sign is checked on its own.
    QCOMPARE(std::signbit(m.getValue()), std::signbit(value));
    QCOMPARE(uint(m.getIndex()), index);
    // setClosestValue emits valueSet exactly once, carrying the stored value.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), value);
}

// From 0 the up ladder runs 1..9, 10..90, 100..900 and 1000..9000, one mantissa step per call; a
// step past 9000 leaves it there.
void TestValueManager::ladderUp()
{
    auto g = decades();
    ValueSignAbsManager m(g.get());
    m.setClosestValue(0);

    QList<double> expected;
    for (double decade : {1.0, 10.0, 100.0, 1000.0})
        for (int i = 1; i <= 9; ++i)
            expected << i * decade;
    expected << 9000;   // stays at the top
    QCOMPARE(walk(m, 1, expected.size()), expected);
    QCOMPARE(uint(m.getIndex()), 105u);
}

void TestValueManager::ladderDown()
{
    auto g = decades();
    ValueSignAbsManager m(g.get());
    m.setClosestValue(9000);

    // The top decade counts down from 8 because the walk starts on 9000; after the units the
    // ladder reaches one zero and mirrors into the negatives.
    QList<double> expected;
    for (double decade : {1000.0, 100.0, 10.0, 1.0})
        for (int i = decade == 1000.0 ? 8 : 9; i >= 1; --i)
            expected << i * decade;
    expected << 0;      // one zero rung, positive coming from above
    for (double decade : {1.0, 10.0, 100.0, 1000.0})
        for (int i = 1; i <= 9; ++i)
            expected << -i * decade;
    expected << -9000;  // stays at the bottom
    QCOMPARE(walk(m, -1, expected.size()), expected);
    QCOMPARE(uint(m.getIndex()), 233u);
}

// Each crossing of zero visits one zero rung, chosen by direction: going up it is the negative
// zero (word 128), going down the positive zero (word 0).
void TestValueManager::negativeZeroIsARung()
{
    auto g = decades();
    ValueSignAbsManager m(g.get());
    m.setClosestValue(-2);
    m.stepBy(1);
    QCOMPARE(m.getValue(), -1.0);
    m.stepBy(1);
    QVERIFY(std::signbit(m.getValue()));
    QCOMPARE(uint(m.getIndex()), 128u);
    m.stepBy(1);
    QCOMPARE(m.getValue(), 1.0);
    QCOMPARE(uint(m.getIndex()), 1u);

    // Going down the zero rung is the positive one.
    m.stepBy(-1);
    QVERIFY(!std::signbit(m.getValue()));
    QCOMPARE(uint(m.getIndex()), 0u);
    m.stepBy(-1);
    QCOMPARE(m.getValue(), -1.0);
}

// Rows give the group's range and top multiplier, a start value, a signed step count, and the
// value and index expected.
void TestValueManager::stepBy_data()
{
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<int>("maxMult");
    QTest::addColumn<double>("from");
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("value");
    QTest::addColumn<uint>("index");

    QTest::newRow("-10 up 1") << -9.f << 9.f << 1000 << -10.0 << 1 << -9.0 << 137u;
    QTest::newRow("1 down 2 passes 0") << -9.f << 9.f << 1000 << 1.0 << -2 << -1.0 << 129u;
    QTest::newRow("-3 up 3 is -0") << -9.f << 9.f << 1000 << -3.0 << 3 << -0.0 << 128u;
    QTest::newRow("-3 up 4 is 1") << -9.f << 9.f << 1000 << -3.0 << 4 << 1.0 << 1u;
    // Down from 30 the ladder goes 20, 10, then out of the tens into the units at 9.
    QTest::newRow("30 down 3") << -9.f << 9.f << 1000 << 30.0 << -3 << 9.0 << 9u;
    QTest::newRow("30 down 4") << -9.f << 9.f << 1000 << 30.0 << -4 << 8.0 << 8u;
    QTest::newRow("9 up 1") << -9.f << 9.f << 1000 << 9.0 << 1 << 10.0 << 33u;
    // Twelve up from 9 are the nine tens rungs 10..90, then 100, 200 and 300, which is index 3 | 2
    // << 5 = 67.
    QTest::newRow("9 up 12") << -9.f << 9.f << 1000 << 9.0 << 12 << 300.0 << 67u;
    QTest::newRow("-9 down 1") << -9.f << 9.f << 1000 << -9.0 << -1 << -10.0 << 161u;
    QTest::newRow("top up stays") << -9.f << 9.f << 1000 << 9000.0 << 5 << 9000.0 << 105u;
    QTest::newRow("0 down 1") << -9.f << 9.f << 1000 << 0.0 << -1 << -1.0 << 129u;
    // Zero steps still emit valueSet once, as stepBy below checks.
    QTest::newRow("0 steps") << -9.f << 9.f << 1000 << 40.0 << 0 << 40.0 << 36u;

    // Without a multiplier span the range ends at 0 and 9, and steps clamp there instead of
    // wrapping.
    QTest::newRow("min 0: 3 down 5 stops at 0") << 0.f << 9.f << 1 << 3.0 << -5 << 0.0 << 0u;
    QTest::newRow("min 0: 8 up 3 stops at 9") << 0.f << 9.f << 1 << 8.0 << 3 << 9.0 << 9u;
    QTest::newRow("min 0: 10 down 1") << 0.f << 9.f << 1000 << 10.0 << -1 << 9.0 << 9u;

    QTest::newRow("min 2: 3 down 5 stops at 2") << 2.f << 9.f << 1000 << 3.0 << -5 << 2.0 << 2u;
    // With minimum 2, stepping down out of the tens skips 20 and 10 and lands on 9, while stepping
    // up from 9 still reaches 10; 20 and 10 can still be set directly.
    QTest::newRow("min 2: 30 down 1 passes 20") << 2.f << 9.f << 1000 << 30.0 << -1 << 9.0 << 9u;
    QTest::newRow("min 2: 10 down 1") << 2.f << 9.f << 1000 << 10.0 << -1 << 9.0 << 9u;
    QTest::newRow("min 2: 20 down 1") << 2.f << 9.f << 1000 << 20.0 << -1 << 9.0 << 9u;
    QTest::newRow("min 2: 20 down 2") << 2.f << 9.f << 1000 << 20.0 << -2 << 8.0 << 8u;
    QTest::newRow("min 2: 9 up 1") << 2.f << 9.f << 1000 << 9.0 << 1 << 10.0 << 33u;
}

void TestValueManager::stepBy()
{
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(int, maxMult);
    QFETCH(double, from);
    QFETCH(int, steps);
    QFETCH(double, value);
    QFETCH(uint, index);

    // Step 1 and 8 bits throughout; only the range and the top multiplier vary.
    auto g = group(min, max, 1, 8, 1, maxMult);
    ValueSignAbsManager m(g.get());
    m.setClosestValue(from);
    // Each start value must be exactly representable, so the walk starts on a rung.
    QCOMPARE(m.getValue(), from);
    QSignalSpy spy(&m, &ValueManager::valueSet);
    m.stepBy(steps);
    QCOMPARE(m.getValue(), value);
    QCOMPARE(std::signbit(m.getValue()), std::signbit(value));
    QCOMPARE(uint(m.getIndex()), index);
    // stepBy emits exactly one valueSet per call, however many steps it takes.
    QCOMPARE(spy.count(), 1);
}

// With minimum 2 the tens run down only to 30, the units run to 2, and a further step stays at 2.
void TestValueManager::minimumTwoDownLadder()
{
    auto g = group(2, 9, 1, 8, 1, 1000);
    ValueSignAbsManager m(g.get());
    m.setClosestValue(100);
    const QList<double> expected{90, 80, 70, 60, 50, 40, 30, 9, 8, 7, 6, 5, 4, 3, 2, 2};
    QCOMPARE(walk(m, -1, expected.size()), expected);
}

void TestValueManager::indexAlwaysMatchesValue()
{
    // After every step the index is the one setClosestValue gives for the
    // value (bar the zero rungs, whose sign depends on the direction).
    auto g = decades();
    ValueSignAbsManager m(g.get());
    ValueSignAbsManager ref(g.get());
    m.setClosestValue(-9000);
    // 80 steps are more than the 72 from -9000 to 9000, so the clamp at the top is exercised too.
    for (int i = 0; i < 80; ++i) {
        m.stepBy(1);
        // setClosestValue maps -0 to the positive zero, while the up ladder lands on the negative
        // one, so zero cannot be matched.
        if (m.getValue() == 0)
            continue;
        ref.setClosestValue(m.getValue());
        QCOMPARE(m.getIndex(), ref.getIndex());
    }
}

// The stored value is the index times the widened step, and the top index stays 9 despite that
// quotient, so index and value stay paired.
void TestValueManager::decimalStepKeepsIndexAndValueTogether()
{
    // Float parameters widened to double: 0.9f / 0.1f is just below 9.
    auto g = group(0, 0.9f, 0.1f, 8);
    ValueSignAbsManager m(g.get());
    m.setClosestValue(0.3);
    QCOMPARE(uint(m.getIndex()), 3u);
    QCOMPARE(m.getValue(), 3 * double(0.1f));
    m.setClosestValue(0.9);
    m.stepBy(1);   // capped at the top
    QCOMPARE(uint(m.getIndex()), 9u);
    QCOMPARE(m.getValue(), 9 * double(0.1f));
}

// getClosestValue only computes: the value, the index and the signal count stay as
// setClosestValue(7) left them.
void TestValueManager::getClosestValueChangesNothing()
{
    auto g = decades();
    ValueSignAbsManager m(g.get());
    m.setClosestValue(7);
    QSignalSpy spy(&m, &ValueManager::valueSet);
    QCOMPARE(m.getClosestValue(7.4), 7.0);
    QVERIFY(std::signbit(m.getClosestValue(-0.4)));
    QCOMPARE(m.getValue(), 7.0);
    QCOMPARE(uint(m.getIndex()), 7u);
    QCOMPARE(spy.count(), 0);
}

void TestValueManager::tooFewBitsLimitsRange()
{
    // 5 bits: 2 decade bits and a sign bit leave a 2-bit mantissa (0..3).
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Too few bits .* test"));
    auto g = group(-9, 9, 1, 5, 1, 1000);
    ValueSignAbsManager m(g.get());
    // A mantissa top of 3 caps the range at 3 × 1000 each way.
    QCOMPARE(m.getMaximum(), 3000.0);
    QCOMPARE(m.getMinimum(), -3000.0);
    m.setClosestValue(3);
    QCOMPARE(uint(m.getIndex()), 3u);
    m.stepBy(1);
    QCOMPARE(m.getValue(), 10.0);
    // With a 2-bit mantissa the multiplier moves to bit 2, so 10 is mantissa 1 and decade 1, word
    // 5.
    QCOMPARE(uint(m.getIndex()), 1u | (1u << 2));
    m.setClosestValue(35);   // 3.5 tens: the mantissa never goes past what 2 bits hold
    QCOMPARE(m.getValue(), 30.0);
    m.setClosestValue(-9000);
    QCOMPARE(m.getValue(), -3000.0);
    // -3000 is mantissa 3, decade 3 at bit 2 and sign at bit 4, word 31.
    QCOMPARE(uint(m.getIndex()), 3u | (3u << 2) | (1u << 4));
}

// With minimum -200 and step 0.5 the index is (value + 200) / 0.5: -70.5 gives 259, 0 gives 400
// and 200 gives 800. Inputs outside the range clamp to the ends.
void TestValueManager::offsetBinary_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("value");
    QTest::addColumn<uint>("index");

    QTest::newRow("-70.3") << -70.3 << -70.5 << 259u;
    // -70.25 lies 259.5 steps above the minimum; the half rounds up to index 260, value -70.0.
    QTest::newRow("-70.25 rounds away") << -70.25 << -70.0 << 260u;
    QTest::newRow("below range") << -250.0 << -200.0 << 0u;
    QTest::newRow("above range") << 250.0 << 200.0 << 800u;
    QTest::newRow("zero") << 0.0 << 0.0 << 400u;
}

void TestValueManager::offsetBinary()
{
    QFETCH(double, x);
    QFETCH(double, value);
    QFETCH(uint, index);

    auto g = group(-200, 200, 0.5f, 10);
    ValueOffsetBinaryManager m(g.get());
    QCOMPARE(m.getMinimum(), -200.0);
    QCOMPARE(m.getMaximum(), 200.0);
    QCOMPARE(m.getMantBitsMask(), 1023);
    QCOMPARE(m.getSignBitsMask(), 0);
    QCOMPARE(m.getMultBitsMask(), 0);
    // getClosestValue leaves the fresh manager's index at 0.
    QCOMPARE(m.getClosestValue(x), value);
    QCOMPARE(uint(m.getIndex()), 0u);
    m.setClosestValue(x);
    QCOMPARE(m.getValue(), value);
    QCOMPARE(uint(m.getIndex()), index);
}

void TestValueManager::offsetBinaryStepAndLimitBits()
{
    auto g = group(-200, 200, 0.5f, 10);
    ValueOffsetBinaryManager m(g.get());
    m.setClosestValue(-70.5);
    QSignalSpy spy(&m, &ValueManager::valueSet);
    // Offset-binary steps move the index one at a time: 259 + 3 = 262, and the value is -70.5 + 3
    // × 0.5.
    m.stepBy(3);
    QCOMPARE(m.getValue(), -69.0);
    QCOMPARE(uint(m.getIndex()), 262u);
    QCOMPARE(spy.count(), 1);

    // 4 bits carry 15 steps; the range is kept to them instead of wrapping.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Too few bits .* test"));
    auto small = group(0, 100, 1, 4);
    ValueOffsetBinaryManager s(small.get());
    // The maximum is lowered to 0 + 15 × 1, and requests above it clamp to index 15.
    QCOMPARE(s.getMaximum(), 15.0);
    s.setClosestValue(100);
    QCOMPARE(uint(s.getIndex()), 15u);
    QCOMPARE(s.getValue(), 15.0);
}

void TestValueManager::everyRungDecodesBack_data()
{
    QTest::addColumn<bool>("signAbs");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("step");
    QTest::addColumn<int>("numBits");
    QTest::addColumn<int>("maxMult");
    QTest::addColumn<int>("rungs");

    // Both zero rungs of the signed ladders are sent, so both must decode.
    QTest::newRow("decades") << true << -9.f << 9.f << 1.f << 8 << 1000 << 74;
    QTest::newRow("spare bit as sign") << true << 0.f << 9.f << 1.f << 8 << 1 << 10;
    // Rung counts: 10 for 0..9, 35 for minimum 2 (2..9 plus three decades of 9), and 801 for
    // -200..200 in halves.
    QTest::newRow("minimum 2") << true << 2.f << 9.f << 1.f << 8 << 1000 << 35;
    QTest::newRow("decimal step") << true << 0.f << 0.9f << 0.1f << 8 << 1 << 10;
    QTest::newRow("32 bits") << true << 0.f << 9.f << 1.f << 32 << 1 << 10;
    QTest::newRow("offset binary") << false << -200.f << 200.f << 0.5f << 10 << 1 << 801;
}

void TestValueManager::everyRungDecodesBack()
{
    QFETCH(bool, signAbs);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, step);
    QFETCH(int, numBits);
    QFETCH(int, maxMult);
    QFETCH(int, rungs);

    // Each row builds the manager kind it names; both must satisfy the same decode check.
    auto g = group(min, max, step, numBits, 1, maxMult);
    std::unique_ptr<ValueManager> m;
    if (signAbs)
        m = std::make_unique<ValueSignAbsManager>(g.get());
    else
        m = std::make_unique<ValueOffsetBinaryManager>(g.get());
    // Up from the bottom and down from the top: every rung either way.
    QSet<uint> seen;
    for (int direction : {1, -1}) {
        // Each sweep starts at an end so it covers the whole ladder; the second sweep adds rungs
        // only that direction visits, such as the positive zero.
        m->setClosestValue(direction > 0 ? m->getMinimum() : m->getMaximum());
        for (int i = 0; i < 2000; ++i) {
            // valueForIndex must give back exactly the stored value, including the sign of zero.
            const double decoded = m->valueForIndex(m->getIndex());
            QCOMPARE(decoded, m->getValue());
            QCOMPARE(std::signbit(decoded), std::signbit(m->getValue()));
            seen.insert(m->getIndex());
            const uint32_t before = m->getIndex();
            m->stepBy(direction);
            // An unchanged index means the clamp at the far end was hit; 2000 iterations bound the
            // loop above the 801-rung offset ladder.
            if (m->getIndex() == before)
                break;
        }
    }
    // The union of both sweeps must match the row's rung count exactly.
    QCOMPARE(seen.size(), rungs);
}

QTEST_GUILESS_MAIN(TestValueManager)
#include "tst_valuemanager.moc"
