/*
 * Qt Test cases for the switch-like controls: radio choices, check boxes and the three button
 * kinds. Each case builds a group config or a button with one-bit records, lets bytesOf apply the
 * available controls' records to a fresh 4-byte configuration, and compares the resulting bytes.
 * RadioLog and QSignalSpy catch the signals that a selection or a click sends, in their order.
 */
#include "acquisition/config/Config.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/controls/inputs/ButtonWidget.h"
#include "acquisition/controls/inputs/CheckWidget.h"
#include "acquisition/controls/inputs/RadioWidget.h"

#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

namespace {

// Only orMask, orStart and length are set, and the other fields keep CONF_MASK's defaults;
// setBit(1, 2) turns on 0x04 in byte 1.
CONF_MASK setBit(uint32_t byte, int bit)
{
    CONF_MASK m;
    m.orMask = uint64_t(1) << bit;
    m.orStart = byte;
    m.length = 8;
    return m;
}

// The bytes a set of controls leaves on a 4-byte configuration with base 0x80 0 0 0.
QByteArray bytesOf(std::vector<MaskObject *> controls)
{
    // A fresh configuration on each call means the bytes show only what the current states
    // contribute.
    Config config;
    config.createConfBytes(4);
    config.initConfByte(0, 0x80);
    std::vector<CONF_MASK> list;
    // Unavailable controls are skipped, and all collected records go to applyMask in one call.
    for (MaskObject *c : controls)
        if (c->isAvailable())
            for (const CONF_MASK &m : c->getMasks())
                list.push_back(m);
    config.applyMask(list);
    const std::vector<unsigned char> b = config.copyWorkingBytes();
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray a;
    for (int x : v)
        a.append(char(x));
    return a;
}

// Records the signals of a radio choice in the order they come.
struct RadioLog
{
    explicit RadioLog(RadioWidget *w)
    {
        // Each slot appends one line, so the list shows both which signals came and in what order.
        QObject::connect(w, &RadioWidget::samplingRateChanged, [this](double r, bool inhibited) {
            events << QStringLiteral("rate %1 %2").arg(r).arg(inhibited);
        });
        QObject::connect(w, &RadioWidget::fastModality,
                         [this](bool f) { events << QStringLiteral("fast %1").arg(f); });
        QObject::connect(w, &RadioWidget::onChecked, [this](CONF_MASK m) {
            events << QStringLiteral("checked %1").arg(m.orMask);
        });
        QObject::connect(w, &RadioWidget::infoDataChanged, [this](const QString &t, int n) {
            events << QStringLiteral("info %1 %2").arg(t).arg(n);
        });
        QObject::connect(w, &RadioWidget::rangeChanged, [this](CurrentRange_t r) {
            events << QStringLiteral("range %1 %2 %3").arg(r.max).arg(r.unit).arg(r.index);
        });
    }
    QStringList events;
};

} // namespace

class TestSwitchControls : public QObject
{
    Q_OBJECT

private slots:
    void baseMaskIsNeutral();
    void radioGroupContributesChosenMask();
    void radioSelectionAnnouncements();
    void radioWithoutTagsAnnouncesOnlyItsMask();
    void radioBeyondListsFallsBackNeutral();
    void checkBox();
    void buttonKinds_data();
    void buttonKinds();
    void checkbuttonInfoTexts();
    void buttonFromGroup();
};

void TestSwitchControls::baseMaskIsNeutral()
{
    // A default-constructed MaskObject gives the neutral record (no OR bits, all AND bits, length
    // 0, protocol 255), offers no records and is not available.
    MaskObject base;
    const CONF_MASK m = base.getMask();
    QCOMPARE(m.orMask, uint64_t(0));
    QCOMPARE(m.andMask, ~uint64_t(0));
    QCOMPARE(m.orStart, 0u);
    QCOMPARE(m.andStart, 0u);
    QCOMPARE(int(m.protocol), 255);
    QCOMPARE(m.length, 0u);
    QVERIFY(base.getMasks().empty());
    QVERIFY(!base.isAvailable());
    QCOMPARE(base.getValue(), 0.0);
}

void TestSwitchControls::radioGroupContributesChosenMask()
{
    RadioGroupConfig group;
    group.name = QStringLiteral("Gain");
    // Component i sets bit i of byte 1.
    for (int i = 0; i < 3; ++i)
        group.masks[size_t(i)] = setBit(1, i);

    // A shared parent makes the three radio buttons siblings, so Qt's auto-exclusivity keeps only
    // one checked.
    QWidget parent;
    auto *layout = new QVBoxLayout(&parent);
    std::vector<MaskObject *> controls;
    QList<RadioWidget *> radios;
    for (int i = 0; i < 3; ++i) {
        RadioWidget *r = RadioWidget::fromGroup(&group, i, {});
        layout->addWidget(r);
        radios << r;
        controls.push_back(r);
    }
    QCOMPARE(bytesOf(controls), bytes({0x80, 0, 0, 0}));   // nothing chosen: base bytes
    radios[0]->setChecked(true);
    QCOMPARE(bytesOf(controls), bytes({0x80, 0x01, 0, 0}));
    // Clicking choice 2 unchecks choice 0, so only 0x04 remains in byte 1.
    radios[2]->click();
    QVERIFY(!radios[0]->isChecked());
    QCOMPARE(bytesOf(controls), bytes({0x80, 0x04, 0, 0}));
    QCOMPARE(radios[2]->getValue(), 0.0);
}

void TestSwitchControls::radioSelectionAnnouncements()
{
    RadioGroupConfig group;
    group.infoNumber = 4;
    group.fastFlags = 0x2;                 // component 1 is the fast choice
    // Bit 1 also marks component 1 as oversampling-inhibited, which the rate signal carries as its
    // second argument.
    group.oversamplingInhibition = 0x2;
    group.isRange = true;
    group.ranges[0] = {200.0f, QStringLiteral("pA"), 0};
    group.ranges[1] = {2.0f, QStringLiteral("nA"), 1};
    group.masks[0] = setBit(0, 0);
    group.masks[1] = setBit(0, 1);
    // Rates are indexed by component: 1250 for component 0 and 200000 for component 1.
    const QList<double> rates{1250.0, 200000.0};

    QWidget parent;
    auto *layout = new QVBoxLayout(&parent);
    RadioWidget *slow = RadioWidget::fromGroup(&group, 0, rates);
    RadioWidget *fast = RadioWidget::fromGroup(&group, 1, rates);
    slow->setText(QStringLiteral("1.25 kHz"));
    fast->setText(QStringLiteral("200 kHz"));
    layout->addWidget(slow);
    layout->addWidget(fast);
    QVERIFY(fast->hasSamplingRate());
    QCOMPARE(fast->getSamplingRate(), 200000.0);

    // The logs are attached after construction, so only the selections below are recorded.
    RadioLog slowLog(slow), fastLog(fast);
    fast->setChecked(true);
    // Order: rate with inhibition, fast flag, the record's orMask, the button text with the
    // group's info number 4, then the range's max, unit and index.
    QCOMPARE(fastLog.events, QStringList({"rate 200000 1", "fast 1", "checked 2", "info 200 kHz 4", "range 2 nA 1"}));
    slow->setChecked(true);
    QCOMPARE(slowLog.events, QStringList({"rate 1250 0", "fast 0", "checked 1", "info 1.25 kHz 4", "range 200 pA 0"}));
    QCOMPARE(fastLog.events.size(), 5);   // losing the check says nothing
}

void TestSwitchControls::radioWithoutTagsAnnouncesOnlyItsMask()
{
    RadioGroupConfig group;
    group.masks[0] = setBit(2, 3);
    // Only a mask is declared, so the rate list goes unused: no rate is set and the default 1000
    // remains.
    RadioWidget *r = RadioWidget::fromGroup(&group, 0, {1000.0});
    QVERIFY(!r->hasSamplingRate());
    QCOMPARE(r->getSamplingRate(), 1000.0);
    RadioLog log(r);
    r->setChecked(true);
    // setBit(2, 3) has orMask 8.
    QCOMPARE(log.events, QStringList({"checked 8"}));
    delete r;
}

void TestSwitchControls::radioBeyondListsFallsBackNeutral()
{
    RadioGroupConfig group;
    group.name = QStringLiteral("Range");
    group.isRange = true;
    group.fastFlags = 0;                   // declared: every choice needs a rate
    // Only component 16 has a mask; its record sets bit 6 of byte 0, orMask 64.
    group.masks[16] = setBit(0, 6);

    // Component 16 lies past the group's 16 ranges and past the two rates; both are logged as
    // critical, and the choice keeps neither a range nor a rate.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("beyond the 16 ranges: Range 16"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("without a sampling rate: Range 16"));
    RadioWidget *r = RadioWidget::fromGroup(&group, 16, {1000.0, 2000.0});
    QVERIFY(!r->hasRange());
    QVERIFY(!r->hasSamplingRate());
    RadioLog log(r);
    r->setChecked(true);
    QCOMPARE(log.events, QStringList({"checked 64"}));
    delete r;

    // Component 300 also lacks a mask, so its record is the neutral one with length 0.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("without a mask: Range 300"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("beyond the 16 ranges"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("without a sampling rate"));
    RadioWidget *far = RadioWidget::fromGroup(&group, 300, {});
    QCOMPARE(far->getMask().length, 0u);
    delete far;
}

void TestSwitchControls::checkBox()
{
    CheckGroupConfig group;
    group.componentCount = 2;
    group.resize(2);
    group.componentNames = QStringList{QStringLiteral("Filter"), QStringLiteral("Dither")};
    group.masks[0] = setBit(3, 0);
    group.masks[1] = setBit(3, 1);
    // Component 1's stored value 1 makes Dither start checked; the names become the boxes' texts.
    group.setValue(1, 1.0f);

    CheckWidget filter(&group, 0), dither(&group, 1);
    QCOMPARE(filter.text(), QStringLiteral("Filter"));
    QVERIFY(!filter.isChecked());
    QVERIFY(dither.isChecked());
    // An unchecked box offers no records.
    QVERIFY(filter.getMasks().empty());
    QCOMPARE(bytesOf({&filter, &dither}), bytes({0x80, 0, 0, 0x02}));
    // Each click toggles: Filter turns on bit 0 of byte 3, and Dither turns off.
    filter.click();
    dither.click();
    QCOMPARE(bytesOf({&filter, &dither}), bytes({0x80, 0, 0, 0x01}));
    QCOMPARE(filter.getValue(), 0.0);
}

void TestSwitchControls::buttonKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("initiallyOn");
    // c: click; 1: the next application sends the mask; 0: it sends nothing.
    QTest::addColumn<QString>("script");

    // Kinds 0, 1 and 2 are the button, check button and zap button rows named here: a plain button
    // sends once per click, a check button sends while checked, and a zap button keeps sending
    // after a click until the next one.
    QTest::newRow("button never clicked") << 0 << false << "000";
    QTest::newRow("button: once per click") << 0 << false << "c10c1c1";
    QTest::newRow("button: two clicks cancel") << 0 << false << "cc0c1";
    QTest::newRow("checkbutton on") << 1 << true << "11c00c11";
    QTest::newRow("checkbutton off") << 1 << false << "0c11c0";
    QTest::newRow("zapbutton") << 2 << false << "0c111c00c1";
}

void TestSwitchControls::buttonKinds()
{
    QFETCH(int, kind);
    QFETCH(bool, initiallyOn);
    QFETCH(QString, script);

    // Info number 7; the record sets bit 2 of byte 0, so a send turns the base 0x80 into 0x84.
    ButtonWidget b(7, kind, initiallyOn, setBit(0, 2));
    QVERIFY(b.isAvailable());
    QCOMPARE(b.isCheckable(), kind == 1);
    // Only the check button is checkable, check and zap buttons latch, and only a check button
    // that starts on is pending before any click.
    QCOMPARE(b.isLatched(), kind != 0);
    QCOMPARE(b.isPending(), kind == 1 && initiallyOn);
    for (int i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (c == 'c') {
            b.click();
            continue;
        }
        const bool sends = c == '1';
        QCOMPARE(bytesOf({&b}), sends ? bytes({0x84, 0, 0, 0}) : bytes({0x80, 0, 0, 0}));
        // getValue follows the checked state after every application.
        QCOMPARE(b.getValue(), b.isChecked() ? 1.0 : 0.0);
    }
}

void TestSwitchControls::checkbuttonInfoTexts()
{
    // Starting on, the first click disables and the second enables; each change sends the text
    // plus ": disabled" or ": enabled" together with info number 3.
    ButtonWidget b(3, ButtonWidget::CheckButton, true, setBit(0, 0));
    b.setText(QStringLiteral("Dither"));
    QVERIFY(b.isChecked());
    QCOMPARE(b.getValue(), 1.0);
    QSignalSpy spy(&b, &ButtonWidget::infoDataChanged);
    b.click();
    b.click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Dither: disabled"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("Dither: enabled"));
    QCOMPARE(spy.at(1).at(1).toInt(), 3);

    // Plain and zap buttons are never checked and say nothing.
    ButtonWidget zap(3, ButtonWidget::ZapButton, true, setBit(0, 0));
    QSignalSpy zapSpy(&zap, &ButtonWidget::infoDataChanged);
    zap.click();
    QCOMPARE(zapSpy.count(), 0);
    QCOMPARE(zap.getValue(), 0.0);
}

void TestSwitchControls::buttonFromGroup()
{
    ButtonGroupConfig group(ButtonGroupConfig::CheckButton);
    group.componentCount = 2;
    group.resize(2);
    group.componentNames = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    group.setValue(1, 1.0f);
    // Info number 9 goes to component 1 only, so component 0 reports -1.
    group.setInfoNumber(9, 1);
    group.masks[1] = setBit(2, 5);

    ButtonWidget *a = ButtonWidget::fromGroup(&group, 0);
    ButtonWidget *b = ButtonWidget::fromGroup(&group, 1);
    QCOMPARE(a->getInfoNumber(), -1);
    QCOMPARE(b->getInfoNumber(), 9);
    QCOMPARE(b->text(), QStringLiteral("B"));
    QVERIFY(!a->isChecked());
    QVERIFY(b->isChecked());
    // Only B is checked from its stored value, so only bit 5 of byte 2 (0x20) is set.
    QCOMPARE(bytesOf({a, b}), bytes({0x80, 0, 0x20, 0}));
    delete a;
    delete b;
}

QTEST_MAIN(TestSwitchControls)
#include "tst_switchcontrols.moc"
