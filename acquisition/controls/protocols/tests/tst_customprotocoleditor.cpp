/*
 * Exercises the custom protocol editors of all three sizes through their widgets: box ranges and
 * initial values, the T1 >= T2 check and how it gates Apply and the previews, the link to value
 * controls, the protocol file format on save and on load, and the file dialogs. The dialogs are
 * answered by a FolderSeam, which also records each dialog's start folder and filter. The tests
 * also cover the last-parameters file that an editor writes when it is destroyed. initTestCase
 * points HOME at a temporary folder so that the settings and last.csv land there, and init clears
 * both before each test.
 */
#include "acquisition/config/GuiConfig.h"
#include "acquisition/controls/inputs/ValueSignAbsWidget.h"
#include "acquisition/controls/plots/ProtocolPlot.h"
#include "acquisition/controls/protocols/HalvernCustomProtocolManager.h"
#include "common/widgets/ScriptedSeam.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <qwt_text_label.h>

#include <memory>

using Preview = HalvernCustomProtocolPreview;

namespace {

// Box indexes of the base and F20 editors.
constexpr int P = 16; // first pulse box
// These index helpers follow the record's box layout: for example, segDuration(3) = 7,
// pulseVoltage(1) = 19 and pulseDuration(1) = 21. The segment helpers also serve the Redux editor,
// whose 16 boxes end at P.
int segVoltage(int k) { return 2 * k; }
int segDuration(int k) { return 2 * k + 1; }
int pulseVoltage(int j) { return P + 3 * j; }
int pulseWait(int j) { return P + 3 * j + 1; }
int pulseDuration(int j) { return P + 3 * j + 2; }

// Any count other than 8 or 20 gives the Redux editor, so makeEditor(0) covers the case without
// pulses.
std::unique_ptr<CustomProtocolEditor> makeEditor(int pulses)
{
    if (pulses == 8)
        return std::make_unique<HalvernCustomProtocolManager>();
    if (pulses == 20)
        return std::make_unique<HalvernCustomProtocolF20Manager>();
    return std::make_unique<HalvernCustomProtocolReduxManager>();
}

// QVERIFY returns only from this helper, so a missing box fails the test while the caller keeps
// running.
void setBox(CustomProtocolEditor &e, int index, int value)
{
    QVERIFY(e.spinBox(index));
    e.spinBox(index)->setValue(value);
}

// A value group whose control shows every integer of +-100000 exactly.
std::unique_ptr<ValueGroupConfig> wideGroup()
{
    auto g = std::make_unique<ValueGroupConfig>();
    g->min = -100000;
    g->max = 100000;
    g->step = 1;
    g->numBits = 18;
    g->resize(1);
    return g;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A marker text instead of an empty array, so that an unreadable file never compares equal to
    // an expected empty text.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The corner title of a preview's plot; empty for no preview.
QString previewTitle(const Preview *preview)
{
    if (!preview)
        return QString();
    for (const QwtTextLabel *label : preview->getPlot()->findChildren<QwtTextLabel *>()) {
        const QString text = label->text().text();
        if (!text.isEmpty() && !text.startsWith('['))
            return text;
    }
    return QStringLiteral("<none>");
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // Succeeds only if every byte was written; Truncate makes the file hold exactly this text.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Box values used for the file tests: segment k is (+-10(k+1), k+1), pulses
// 1 and 2 are (100, 1, 10) and (-200, 2, 20), the others stay (0, 0, 1).
void compose(CustomProtocolEditor &e)
{
    // Odd k gives negative voltages: k = 1 gives -20 mV for 2 ms and k = 7 gives -80 mV for 8 ms.
    for (int k = 0; k < 8; ++k) {
        setBox(e, segVoltage(k), (k % 2 ? -10 : 10) * (k + 1));
        setBox(e, segDuration(k), k + 1);
    }
    // A Redux editor has no pulse boxes, so returning here keeps setBox from failing on it.
    if (e.getPulseCount() == 0)
        return;
    setBox(e, pulseVoltage(0), 100);
    setBox(e, pulseWait(0), 1);
    setBox(e, pulseDuration(0), 10);
    setBox(e, pulseVoltage(1), -200);
    setBox(e, pulseWait(1), 2);
    setBox(e, pulseDuration(1), 20);
}

// The box values compose() gives a base editor.
QVector<int> composedValues()
{
    // Box order: 16 segment values, then one triple per pulse; pulses 3 to 8 keep their initial
    // (0, 0, 1).
    QVector<int> v;
    for (int k = 0; k < 8; ++k)
        v << (k % 2 ? -10 : 10) * (k + 1) << k + 1;
    v << 100 << 1 << 10 << -200 << 2 << 20;
    for (int j = 2; j < 8; ++j)
        v << 0 << 0 << 1;
    return v;
}

// The segment section expected after compose(): voltage in mV, duration in ms, and rows numbered
// from 1.
const QByteArray SegmentBlock = "Segment #,Voltage [mV],Duration [ms]\n"
                                "1,10,1\n"
                                "2,-20,2\n"
                                "3,30,3\n"
                                "4,-40,4\n"
                                "5,50,5\n"
                                "6,-60,6\n"
                                "7,70,7\n"
                                "8,-80,8\n";

QByteArray composedText(int pulses)
{
    // Without pulses the file has a single "Waveform" section; with pulses it has "Waveform 1" and
    // "Waveform 2", and pulse durations are given in us.
    if (pulses == 0)
        return "Waveform\n" + SegmentBlock;
    QByteArray text = "Waveform 1\n" + SegmentBlock + "Waveform 2\n"
                      "Pulse #,Voltage [mV],Wait time [ms],Duration [us]\n"
                      "1,100,1,10\n"
                      "2,-200,2,20\n";
    // Rows for the untouched pulses, from 3 up to the editor's pulse count, so the F20 text has 20
    // pulse rows.
    for (int j = 3; j <= pulses; ++j)
        text += QByteArray::number(j) + ",0,0,1\n";
    return text;
}

// Records the start folder of each file dialog as well.
class FolderSeam : public ScriptedSeam
{
public:
    QString openFileName(QWidget *p, const QString &caption, const QString &dir, const QString &filter,
                         QFileDialog::Options options = QFileDialog::Options()) override
    {
        // The folder and filter are recorded before the call is passed on, so even a cancelled
        // dialog leaves them here.
        folders.append(dir);
        filters.append(filter);
        return ScriptedSeam::openFileName(p, caption, dir, filter, options);
    }
    QString saveFileName(QWidget *p, const QString &caption, const QString &dir, const QString &filter) override
    {
        folders.append(dir);
        filters.append(filter);
        return ScriptedSeam::saveFileName(p, caption, dir, filter);
    }
    QStringList folders;
    QStringList filters;
};

} // namespace

class TestCustomProtocolEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void construction_data();
    void construction();
    void timingCheck_data();
    void timingCheck();
    void previewsFreezeWhileTooShort();
    void reduxDrawsEveryChange();
    void valueControlLink();
    void reduxValueControlLink();
    void fileText_data();
    void fileText();
    void load_data();
    void load();
    void loadIntoRedux();
    void failedOpenKeepsValues();
    void saveFailures();
    void saveAndLoadButtons();
    void cancelledDialogsChangeNothing();
    void lastParameters();
    void screenshot();

private:
    // Serves as HOME for the whole run and is removed with the test object.
    QTemporaryDir home;
    QString trials;
};

void TestCustomProtocolEditor::initTestCase()
{
    // A home of our own: the last-parameters file and the settings store live there.
    QVERIFY(home.isValid());
    // QDir::homePath reads HOME on Unix, so trials and lastParametersPath resolve inside the
    // temporary folder.
    qputenv("HOME", home.path().toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("Corvida S.R.L."));
    QCoreApplication::setApplicationName(QStringLiteral("tst_customprotocoleditor"));
    trials = QDir::homePath() + "/TWK/Trials/";
    // The trials folder is created here because saving does not create missing folders (see
    // saveFailures).
    QVERIFY(QDir().mkpath(trials));
    QCOMPARE(CustomProtocolEditor::lastParametersPath(), trials + "last.csv");
}

void TestCustomProtocolEditor::init()
{
    // Each test starts with no last-parameters file and no remembered dialog folder.
    QFile::remove(CustomProtocolEditor::lastParametersPath());
    QSettings().remove("Protocols");
}

void TestCustomProtocolEditor::construction_data()
{
    QTest::addColumn<int>("pulses");
    QTest::addColumn<int>("boxes");
    // Box count = 2 x 8 + 3 x pulses; for example, 16 + 60 = 76 for F20.
    QTest::newRow("base") << 8 << 40;
    QTest::newRow("F20") << 20 << 76;
    QTest::newRow("Redux") << 0 << 16;
}

void TestCustomProtocolEditor::construction()
{
    QFETCH(int, pulses);
    QFETCH(int, boxes);
    auto e = makeEditor(pulses);
    QCOMPARE(e->windowTitle(), QStringLiteral("Custom protocol controls"));
    QVERIFY(!e->parent());
    QCOMPARE(e->getSegmentCount(), 8);
    QCOMPARE(e->getPulseCount(), pulses);
    QCOMPARE(e->spinBoxCount(), boxes);
    // Every segment starts at zero and every pulse has wait 0, so T1 = T2 = 0 and the check
    // passes.
    QCOMPARE(e->getErrorFlag(), false);

    // Ranges and initial values, box by box.
    for (int i = 0; i < boxes; ++i) {
        const QSpinBox *s = e->spinBox(i);
        QVERIFY(s);
        // The expected limits: segment voltages +-500, segment durations 0..10000, pulse voltages
        // +-1200, waits 0..10000, and pulse durations 1..10000 starting at 1.
        int lo = -500, hi = 500, initial = 0;
        if (i < P) {
            if (i % 2)
                lo = 0, hi = 10000;
        } else if ((i - P) % 3 == 0) {
            lo = -1200, hi = 1200;
        } else if ((i - P) % 3 == 1) {
            lo = 0, hi = 10000;
        } else {
            lo = 1, hi = 10000, initial = 1;
        }
        QCOMPARE(s->minimum(), lo);
        QCOMPARE(s->maximum(), hi);
        QCOMPARE(s->value(), initial);
        QCOMPARE(s->singleStep(), 1);
        QVERIFY(s->suffix().isEmpty());
    }
    const Preview::Parameters_t record = e->getParameters();
    QCOMPARE(record.segments.size(), 8);
    QCOMPARE(record.pulses.size(), pulses);
    for (const auto &s : record.segments)
        QVERIFY(s.voltage == 0 && s.duration == 0);
    for (const auto &p : record.pulses)
        QVERIFY(p.voltage == 0 && p.waitTime == 0 && p.duration == 1);

    // Previews and the error text only where there are pulses.
    QCOMPARE(previewTitle(e->preview(0)), pulses ? QStringLiteral("Waveform 1") : QStringLiteral("Waveform"));
    QCOMPARE(previewTitle(e->preview(1)), pulses ? QStringLiteral("Waveform 2") : QString());
    QCOMPARE(previewTitle(e->preview(2)), pulses ? QStringLiteral("Full protocol") : QString());
    QCOMPARE(bool(e->getErrorLabel()), pulses > 0);
    if (pulses > 0) {
        QVERIFY(e->getErrorLabel()->isHidden());
        QCOMPARE(e->getErrorLabel()->text(),
                 QStringLiteral("Error: T1 < T2\nPlease choose the parameters so that waveform 1\n"
                                "lasts at least as much as waveform 2"));
        QCOMPARE(e->getErrorLabel()->styleSheet(), QStringLiteral("QLabel { color : red; }"));
    }
    QStringList labels;
    for (const QLabel *l : e->findChildren<QLabel *>())
        labels << l->text();
    QVERIFY(labels.contains(pulses ? "Waveform 1" : "Waveform"));
    QCOMPARE(labels.contains("Waveform 2"), pulses > 0);
    QCOMPARE(labels.contains("Full protocol"), pulses > 0);
    QVERIFY(labels.contains("Segment 8"));
    QCOMPARE(labels.contains(QString("Pulse %1").arg(pulses)), pulses > 0);
    // No editor has a 21st pulse, so this label must be missing in all three.
    QCOMPARE(labels.contains("Pulse 21"), false);
    for (QPushButton *b : {e->getApplyButton(), e->getSaveButton(), e->getLoadButton()})
        QCOMPARE(b->font().pointSize(), 14);
    QCOMPARE(e->getApplyButton()->text(), QStringLiteral("Apply"));
    QCOMPARE(e->getSaveButton()->text(), QStringLiteral("Save"));
    QCOMPARE(e->getLoadButton()->text(), QStringLiteral("Load"));
}

void TestCustomProtocolEditor::timingCheck_data()
{
    QTest::addColumn<QVector<int>>("durations"); // segment durations, ms
    QTest::addColumn<QVector<int>>("pulses");    // voltage, wait ms, duration us
    // t1 and t2 are in us. T1 is the sum of the segment durations in ms x 1000. Each pulse with a
    // nonzero wait adds its wait x 1000 plus its duration to T2; for example, 2 ms and 1000 us
    // give 3000.
    QTest::addColumn<int>("t1");
    QTest::addColumn<int>("t2");
    QTest::addColumn<bool>("valid");

    QTest::newRow("equal lengths") << QVector<int>{3} << QVector<int>{20, 2, 1000} << 3000 << 3000 << true;
    QTest::newRow("one microsecond short") << QVector<int>{3} << QVector<int>{20, 2, 1001} << 3000 << 3001 << false;
    QTest::newRow("switched-off pulses count nothing")
        << QVector<int>{} << QVector<int>{20, 0, 10000, 5, 0, 10000} << 0 << 0 << true;
    QTest::newRow("only switched-on pulses count")
        << QVector<int>{1, 1} << QVector<int>{20, 1, 500, -10, 0, 9000, 7, 0, 10000} << 2000 << 1500 << true;
    // The largest sums still fit an int32: 8 x 10000 ms = 80,000,000 us, against 10,000,000 +
    // 10,000 for one full pulse.
    QTest::newRow("longest staircase")
        << QVector<int>(8, 10000) << QVector<int>{10, 10000, 10000} << 80000000 << 10010000 << true;
    // Eight full pulses make T2 = 8 x 10,010,000 = 80,080,000 us, far beyond a 1 ms waveform 1.
    QTest::newRow("longest pulse train")
        << QVector<int>{1} << [] {
               QVector<int> v;
               for (int j = 0; j < 8; ++j)
                   v << 5 << 10000 << 10000;
               return v;
           }() << 1000 << 80080000 << false;
}

void TestCustomProtocolEditor::timingCheck()
{
    QFETCH(QVector<int>, durations);
    QFETCH(QVector<int>, pulses);
    QFETCH(int, t1);
    QFETCH(int, t2);
    QFETCH(bool, valid);

    HalvernCustomProtocolManager e;
    QSignalSpy applies(&e, &CustomProtocolEditor::applyProtocol);
    for (int k = 0; k < durations.size(); ++k)
        setBox(e, segDuration(k), durations[k]);
    // The wait is set last, so each pulse stays switched off until its whole triple is in place.
    for (int j = 0; j < pulses.size() / 3; ++j) {
        setBox(e, pulseVoltage(j), pulses[3 * j]);
        setBox(e, pulseDuration(j), pulses[3 * j + 2]);
        setBox(e, pulseWait(j), pulses[3 * j + 1]);
    }
    QCOMPARE(e.getRecord().t1(), t1);
    QCOMPARE(e.getRecord().t2(), t2);
    QCOMPARE(e.getErrorFlag(), !valid);
    QCOMPARE(e.getErrorLabel()->isHidden(), valid);
    // Apply emits applyProtocol only while the check passes.
    QTest::mouseClick(e.getApplyButton(), Qt::LeftButton);
    QCOMPARE(applies.count(), valid ? 1 : 0);
}

void TestCustomProtocolEditor::previewsFreezeWhileTooShort()
{
    HalvernCustomProtocolManager e;
    // Previews stay empty until the first change that passes the check.
    for (int i = 0; i < 3; ++i)
        QVERIFY(e.preview(i)->getPolyline().x.isEmpty());

    setBox(e, segVoltage(0), 100);
    setBox(e, segDuration(0), 1);
    setBox(e, segVoltage(1), -50);
    setBox(e, segDuration(1), 2);
    setBox(e, pulseVoltage(0), 20);
    setBox(e, pulseDuration(0), 1000);
    setBox(e, pulseWait(0), 1); // the record of the preview's own example, in ms
    QVERIFY(!e.getErrorFlag());
    // Waveform 1 is 100 mV for 1 ms and then -50 mV for 2 ms, with each level drawn as a vertical
    // step followed by a flat stretch; x is in us.
    QCOMPARE(e.preview(0)->getPolyline().x, (QVector<double>{0, 0, 1000, 1000, 3000, 3000}));
    QCOMPARE(e.preview(0)->getPolyline().y, (QVector<double>{0, 100, 100, -50, -50, 0}));
    // Waveform 2 is 0 during the 1 ms wait, then 20 mV for 1000 us, then 0 up to T1 = 3000 us.
    QCOMPARE(e.preview(1)->getPolyline().x, (QVector<double>{0, 1000, 1000, 2000, 2000, 3000}));
    QCOMPARE(e.preview(1)->getPolyline().y, (QVector<double>{0, 0, 20, 20, 0, 0}));
    // In the full protocol the pulse adds 20 mV to the -50 mV segment, which gives -30 mV from
    // 1000 to 2000 us.
    QCOMPARE(e.preview(2)->getPolyline().y, (QVector<double>{0, 100, 100, -30, -30, -50, -50, 0}));

    QVector<Preview::Polyline> before;
    for (int i = 0; i < 3; ++i)
        before << e.preview(i)->getPolyline();

    // Waveform 2 now lasts 3001 us: the error shows, the previews keep the last fit.
    setBox(e, pulseDuration(0), 2001);
    QVERIFY(e.getErrorFlag());
    QVERIFY(!e.getErrorLabel()->isHidden());
    setBox(e, segVoltage(0), 300); // still too short: not drawn either
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(e.preview(i)->getPolyline().x, before[i].x);
        QCOMPARE(e.preview(i)->getPolyline().y, before[i].y);
    }
    QCOMPARE(e.getParameters().segments[0].voltage, 300); // the record follows regardless

    // Long enough again: everything is redrawn from the whole record.
    setBox(e, segDuration(2), 1);
    QVERIFY(!e.getErrorFlag());
    QVERIFY(e.getErrorLabel()->isHidden());
    QCOMPARE(e.preview(0)->getPolyline().y.mid(0, 3), (QVector<double>{0, 300, 300}));
    // A third segment of 1 ms makes T1 = 4000 us >= 3001 us, and waveform 2 is padded out to the
    // new T1.
    QCOMPARE(e.preview(1)->getPolyline().x.last(), 4000.0);
    QCOMPARE(e.preview(2)->getPolyline().x.last(), 4000.0);
}

void TestCustomProtocolEditor::reduxDrawsEveryChange()
{
    HalvernCustomProtocolReduxManager e;
    QSignalSpy applies(&e, &CustomProtocolEditor::applyProtocol);
    setBox(e, segVoltage(0), 40);
    QCOMPARE(e.preview(0)->getPolyline().x, (QVector<double>{0, 0})); // a level of no length draws nothing
    setBox(e, segDuration(0), 2);
    QCOMPARE(e.preview(0)->getPolyline().x, (QVector<double>{0, 0, 2000, 2000}));
    QCOMPARE(e.preview(0)->getPolyline().y, (QVector<double>{0, 40, 40, 0}));
    QVERIFY(e.getParameters().pulses.isEmpty());
    // Without pulses there is no check, so every click applies.
    QTest::mouseClick(e.getApplyButton(), Qt::LeftButton);
    QTest::mouseClick(e.getApplyButton(), Qt::LeftButton);
    QCOMPARE(applies.count(), 2);
}

void TestCustomProtocolEditor::valueControlLink()
{
    HalvernCustomProtocolManager e;
    auto group = wideGroup();
    QMap<int, ValueSignAbsWidget *> controls;
    std::vector<std::unique_ptr<ValueSignAbsWidget>> owned;
    for (int i : {segVoltage(0), segDuration(0), pulseVoltage(0), pulseWait(0), pulseDuration(0), pulseWait(1)}) {
        // All the controls share one wide group, so every value used here is shown exactly.
        owned.push_back(std::make_unique<ValueSignAbsWidget>(nullptr, group.get()));
        controls[i] = owned.back().get();
        e.setValueWidget(i, controls[i]);
    }
    e.setValueWidget(-1, owned.front().get()); // a group outside the table: ignored
    auto control = [&](int i) { return controls[i]->value(); };

    setBox(e, segVoltage(0), -42);
    setBox(e, segDuration(0), 7);
    setBox(e, pulseVoltage(0), 300);
    QCOMPARE(control(segVoltage(0)), -42.0);
    QCOMPARE(control(segDuration(0)), 7.0); // milliseconds, as in the box
    QCOMPARE(control(pulseVoltage(0)), 300.0);
    QCOMPARE(controls[segVoltage(0)]->getValue(), -42.0); // encoded, not only shown

    // A switched-off pulse keeps its duration control at 0.
    setBox(e, pulseDuration(0), 250);
    QCOMPARE(control(pulseDuration(0)), 0.0);
    // Switching it on sends ten times the duration box.
    setBox(e, pulseWait(0), 3);
    QCOMPARE(control(pulseWait(0)), 3.0);
    QCOMPARE(control(pulseDuration(0)), 2500.0);
    setBox(e, pulseDuration(0), 400);
    QCOMPARE(control(pulseDuration(0)), 4000.0);
    // Wait 0 switches the pulse off and sets its duration control to 0; a duration change while it
    // is off still sends 0, and switching it back on sends 10 x the current box (500 gives 5000).
    setBox(e, pulseWait(0), 0);
    QCOMPARE(control(pulseWait(0)), 0.0);
    QCOMPARE(control(pulseDuration(0)), 0.0);
    setBox(e, pulseDuration(0), 500);
    QCOMPARE(control(pulseDuration(0)), 0.0);
    setBox(e, pulseWait(0), 2);
    QCOMPARE(control(pulseDuration(0)), 5000.0);

    // Pulse 2 has a wait-time control only: its duration control is simply absent.
    setBox(e, pulseDuration(1), 9);
    setBox(e, pulseWait(1), 4);
    QCOMPARE(control(pulseWait(1)), 4.0);

    // A box without a control still drives the record and the check.
    setBox(e, segVoltage(2), 77);
    QCOMPARE(e.getParameters().segments[2].voltage, 77);

    // Loading emits every box once more: a control set behind the editor's back follows.
    controls[segVoltage(0)]->setValue(5);
    const QString path = trials + "same.csv";
    QVERIFY(e.saveParameters(path));
    QVERIFY(e.loadParameters(path));
    QCOMPARE(control(segVoltage(0)), -42.0);
}

void TestCustomProtocolEditor::reduxValueControlLink()
{
    HalvernCustomProtocolReduxManager e;
    auto group = wideGroup();
    ValueSignAbsWidget voltage(nullptr, group.get());
    ValueSignAbsWidget duration(nullptr, group.get());
    e.setValueWidget(segVoltage(7), &voltage);
    e.setValueWidget(segDuration(7), &duration);
    // 16 is the Redux box count, the first index outside its table.
    e.setValueWidget(16, &voltage); // beyond the table: ignored
    setBox(e, segVoltage(7), -12);
    setBox(e, segDuration(7), 9000);
    QCOMPARE(voltage.value(), -12.0);
    QCOMPARE(duration.value(), 9000.0);
}

void TestCustomProtocolEditor::fileText_data()
{
    QTest::addColumn<int>("pulses");
    QTest::newRow("base") << 8;
    QTest::newRow("F20") << 20;
    QTest::newRow("Redux") << 0;
}

void TestCustomProtocolEditor::fileText()
{
    QFETCH(int, pulses);
    auto e = makeEditor(pulses);
    compose(*e);
    const QString path = trials + "composed"; // no extension is added
    QVERIFY(e->saveParameters(path));
    QCOMPARE(readAll(path), composedText(pulses));
    QVERIFY(!QFile::exists(path + ".csv"));

    // Saving replaces the whole content; the text reads back into a fresh editor.
    QVERIFY(writeFile(path, QByteArray(5000, 'x')));
    QVERIFY(e->saveParameters(path));
    QCOMPARE(readAll(path), composedText(pulses));
    auto other = makeEditor(pulses);
    // A fresh editor of the same size reproduces every box from the saved text.
    QVERIFY(other->loadParameters(path));
    QCOMPARE(other->spinBoxValues(), e->spinBoxValues());
}

void TestCustomProtocolEditor::load_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVector<int>>("expected"); // box, value pairs; all others stay as preset

    // The headers as a save writes them; the pulse header gives the wait in ms and the duration in
    // us.
    const QByteArray head1 = "Waveform 1\nSegment #,Voltage [mV],Duration [ms]\n";
    const QByteArray head2 = "Waveform 2\nPulse #,Voltage [mV],Wait time [ms],Duration [us]\n";
    QByteArray segs8;
    // Row k of segs8 holds voltage k and duration 10k, which are expected at the matching segment
    // boxes.
    for (int k = 1; k <= 8; ++k)
        segs8 += QByteArray::number(k) + "," + QByteArray::number(k) + "," + QByteArray::number(10 * k) + "\n";
    QVector<int> segs8Expected;
    for (int k = 0; k < 8; ++k)
        segs8Expected << segVoltage(k) << k + 1 << segDuration(k) << 10 * (k + 1);

    {
        QByteArray text = composedText(8);
        // Windows line endings must load like plain ones and give every composed box value.
        text.replace("\n", "\r\n");
        QVector<int> all;
        const QVector<int> values = composedValues();
        for (int i = 0; i < values.size(); ++i)
            all << i << values[i];
        QTest::newRow("CRLF lines") << text << all;
    }
    // Out-of-range numbers are clamped to the box limits (900 to 500, 20000 to 10000, -1 to 0,
    // 2000 to 1200, 0 to 1 for a pulse duration); "abc", "1.5" and an empty field give 0;
    // segVoltage(4) keeps its preset 11.
    QTest::newRow("clamped and malformed fields")
        << head1 + "1,900,20000\n2,abc,3\n3,-900,-1\n4,1.5,\n" + "x\n" + head2 + "1,2000,-3,0\n2,7,1,20000\n"
        << QVector<int>{segVoltage(0), 500,   segDuration(0), 10000, segVoltage(1), 0,  segDuration(1), 3,
                        segVoltage(2), -500,  segDuration(2), 0,     segVoltage(3), 0,  segDuration(3), 0,
                        segVoltage(4), 11,    pulseVoltage(0), 1200, pulseWait(0), 0,   pulseDuration(0), 1,
                        pulseVoltage(1), 7,   pulseWait(1), 1,       pulseDuration(1), 10000};
    QTest::newRow("five segment rows")
        << head1 + "1,1,1\n2,2,2\n3,3,3\n4,4,4\n5,5,5\n" + head2 + "1,10,1,100\n2,20,2,200\n3,30,3,300\n"
        << [] {
               QVector<int> v;
               for (int k = 0; k < 5; ++k)
                   v << segVoltage(k) << k + 1 << segDuration(k) << k + 1;
               // The sixth "segment" line is the "Waveform 2" line: two lines later the
               // file's second pulse row fills pulse 1.
               return v + QVector<int>{segVoltage(5), 11,       pulseVoltage(0), 20, pulseWait(0), 2,
                                       pulseDuration(0), 200,   pulseVoltage(1), 30, pulseWait(1), 3,
                                       pulseDuration(1), 300,   pulseVoltage(2), 77};
           }();
    // A Redux file fills only the segments of a base editor; the pulse presets stay.
    QTest::newRow("Redux file") << "Waveform\nSegment #,Voltage [mV],Duration [ms]\n" + segs8
                                << segs8Expected + QVector<int>{pulseVoltage(0), 33, pulseDuration(7), 99};
    {
        QByteArray pulses20;
        for (int j = 1; j <= 20; ++j)
            pulses20 += QByteArray::number(j) + "," + QByteArray::number(j) + ",1," + QByteArray::number(j) + "\n";
        QVector<int> expected = segs8Expected;
        for (int j = 0; j < 8; ++j)
            expected << pulseVoltage(j) << j + 1 << pulseWait(j) << 1 << pulseDuration(j) << j + 1;
        // The base editor has room for eight pulses, so the F20 file's rows 9 to 20 are not used.
        QTest::newRow("F20 file: its first eight pulses") << head1 + segs8 + head2 + pulses20 << expected;
    }
    // Rows fill the boxes in file order, so the row numbered 8 fills segment 1.
    QTest::newRow("row numbers are ignored")
        << head1 + "8,-1,1\n7,-2,2\n"
        << QVector<int>{segVoltage(0), -1, segDuration(0), 1, segVoltage(1), -2, segDuration(1), 2};
    // An empty file still loads successfully and changes nothing; the pairs only restate two
    // presets.
    QTest::newRow("empty file") << QByteArray() << QVector<int>{segVoltage(5), 11, pulseVoltage(0), 33};
}

void TestCustomProtocolEditor::load()
{
    QFETCH(QByteArray, text);
    QFETCH(QVector<int>, expected);

    HalvernCustomProtocolManager e;
    // Preset values that a load must leave alone unless a row reaches them.
    setBox(e, segVoltage(4), 11);
    setBox(e, segVoltage(5), 11);
    setBox(e, pulseVoltage(0), 33);
    setBox(e, pulseVoltage(2), 77);
    setBox(e, pulseDuration(7), 99);
    QVector<int> values = e.spinBoxValues();
    // The expected pairs overwrite a snapshot taken after the presets, so every box not listed
    // must come through the load unchanged.
    for (int i = 0; i + 1 < expected.size(); i += 2)
        values[expected[i]] = expected[i + 1];

    const QString path = trials + "load.csv";
    QVERIFY(writeFile(path, text));
    QVERIFY(e.loadParameters(path));
    QCOMPARE(e.spinBoxValues(), values);
    // The record follows the boxes.
    for (int k = 0; k < 8; ++k) {
        QCOMPARE(e.getParameters().segments[k].voltage, values[segVoltage(k)]);
        // Segment durations and pulse waits are stored in us as the ms box x 1000; pulse durations
        // are already in us.
        QCOMPARE(e.getParameters().segments[k].duration, 1000 * values[segDuration(k)]);
    }
    for (int j = 0; j < 8; ++j) {
        QCOMPARE(e.getParameters().pulses[j].waitTime, 1000 * values[pulseWait(j)]);
        QCOMPARE(e.getParameters().pulses[j].duration, values[pulseDuration(j)]);
    }
}

void TestCustomProtocolEditor::loadIntoRedux()
{
    HalvernCustomProtocolF20Manager f20;
    compose(f20);
    const QString path = trials + "f20.csv";
    QVERIFY(f20.saveParameters(path));
    HalvernCustomProtocolReduxManager redux;
    QVERIFY(redux.loadParameters(path));
    // Only the 16 segment boxes carry over; T1 = (1 + 2 + ... + 8) ms = 36000 us ends the preview.
    QCOMPARE(redux.spinBoxValues(), f20.spinBoxValues().mid(0, 16));
    QCOMPARE(redux.preview(0)->getPolyline().x.last(), 36000.0);
}

void TestCustomProtocolEditor::failedOpenKeepsValues()
{
    auto e = std::make_unique<HalvernCustomProtocolManager>();
    compose(*e);
    const QVector<int> composed = e->spinBoxValues();
    // A file in a folder that does not exist cannot be opened: loadParameters returns false and
    // the boxes stay as they were.
    QVERIFY(!e->loadParameters(trials + "missing/none.csv"));
    QCOMPARE(e->spinBoxValues(), composed);

    // From the Load button: a warning, and still the composed waveform.
    {
        FolderSeam seam;
        seam.answerFileName(trials + "missing/none.csv");
        QTest::mouseClick(e->getLoadButton(), Qt::LeftButton);
        QCOMPARE(seam.fileCaptions, QStringList{"Select import protocol file"});
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, QMessageBox::Warning);
        QCOMPARE(seam.shown[0].title, QStringLiteral("Corvida Data Reader"));
        QCOMPARE(seam.shown[0].text, QStringLiteral("Could not read protocol file"));
        QVERIFY(seam.unexpected.isEmpty());
    }
    QCOMPARE(e->spinBoxValues(), composed);
    QVERIFY(!e->getErrorFlag());

    // So the last-parameters file keeps the user's work.
    e.reset();
    // Destroying the editor wrote its composed boxes as the 8-pulse text.
    QCOMPARE(readAll(CustomProtocolEditor::lastParametersPath()), composedText(8));
}

void TestCustomProtocolEditor::saveFailures()
{
    HalvernCustomProtocolManager e;
    QVERIFY(!e.saveParameters(trials + "missing/out.csv"));
    QVERIFY(!QFile::exists(trials + "missing"));
    // /dev/full opens but refuses writes, so this checks that a short write is reported; it is
    // skipped where the device is missing.
    if (QFile::exists("/dev/full"))
        QVERIFY2(!e.saveParameters("/dev/full"), "a failed write is not a saved file");

    FolderSeam seam;
    seam.answerFileName(trials + "missing/out.csv");
    QTest::mouseClick(e.getSaveButton(), Qt::LeftButton);
    QCOMPARE(seam.shown.size(), 1);
    QCOMPARE(seam.shown[0].icon, QMessageBox::Warning);
    QCOMPARE(seam.shown[0].title, QStringLiteral("Corvida Data Reader"));
    QCOMPARE(seam.shown[0].text, QStringLiteral("Could not write protocol file"));
}

void TestCustomProtocolEditor::saveAndLoadButtons()
{
    QTemporaryDir folder;
    const QString saved = folder.path() + "/protocol";
    {
        HalvernCustomProtocolManager e;
        compose(e);
        FolderSeam seam;
        seam.answerFileName(saved);
        QTest::mouseClick(e.getSaveButton(), Qt::LeftButton);
        QCOMPARE(seam.fileCaptions, QStringList{"Select export protocol file"});
        // With no remembered folder the save dialog starts in trials; a successful save then
        // stores the chosen file's folder under Protocols.
        QCOMPARE(seam.folders, QStringList{trials}); // the default start folder
        QCOMPARE(seam.filters, QStringList{"*.csv"});
        QVERIFY(seam.shown.isEmpty());
        QCOMPARE(readAll(saved), composedText(8));
        QCOMPARE(QSettings().value("Protocols").toString(), folder.path());
    }
    HalvernCustomProtocolManager e;
    FolderSeam seam;
    seam.answerFileName(saved);
    QTest::mouseClick(e.getLoadButton(), Qt::LeftButton);
    QCOMPARE(seam.fileCaptions, QStringList{"Select import protocol file"});
    // The load dialog starts in the folder stored by the save and opens read-only.
    QCOMPARE(seam.folders, QStringList{folder.path()}); // the folder chosen last
    QCOMPARE(seam.openOptions, QVector<QFileDialog::Options>{QFileDialog::ReadOnly});
    QVERIFY(seam.shown.isEmpty());
    QCOMPARE(e.spinBoxValues()[segVoltage(7)], -80);
    QCOMPARE(e.spinBoxValues()[pulseDuration(1)], 20);
}

void TestCustomProtocolEditor::cancelledDialogsChangeNothing()
{
    HalvernCustomProtocolManager e;
    compose(e);
    const QVector<int> composed = e.spinBoxValues();
    // This remembered folder must survive: cancelled dialogs return empty names and neither store
    // a folder nor touch the boxes.
    QSettings().setValue("Protocols", "/somewhere/");
    FolderSeam seam;
    // One empty answer for each of the two dialogs.
    seam.answerFileName(QString());
    seam.answerFileName(QString());
    QTest::mouseClick(e.getSaveButton(), Qt::LeftButton);
    QTest::mouseClick(e.getLoadButton(), Qt::LeftButton);
    QCOMPARE(seam.fileCaptions.size(), 2);
    QVERIFY(seam.shown.isEmpty());
    QVERIFY(seam.unexpected.isEmpty());
    QCOMPARE(QSettings().value("Protocols").toString(), QStringLiteral("/somewhere/"));
    QCOMPARE(e.spinBoxValues(), composed);
}

void TestCustomProtocolEditor::lastParameters()
{
    const QString last = CustomProtocolEditor::lastParametersPath();
    {
        HalvernCustomProtocolManager e;
        e.initializeParameters(); // no file yet: nothing happens
        QVERIFY(e.preview(0)->getPolyline().x.isEmpty());
        QVERIFY(!QFile::exists(last));
        compose(e);
    }
    // The editor's destructor, run at the closing brace, wrote last.csv.
    QCOMPARE(readAll(last), composedText(8));

    // The next editor starts from it, previews drawn; a Redux editor takes its segments.
    HalvernCustomProtocolManager next;
    next.initializeParameters();
    QCOMPARE(next.spinBoxValues()[pulseWait(1)], 2);
    // The full-protocol preview ends at T1 = 36000 us, which shows that loading also drew the
    // previews.
    QCOMPARE(next.preview(2)->getPolyline().x.last(), 36000.0);
    {
        HalvernCustomProtocolReduxManager redux;
        // The Redux editor reads only the segment section of the 8-pulse file.
        redux.initializeParameters();
        QCOMPARE(redux.spinBoxValues()[segVoltage(7)], -80);
    }
    QCOMPARE(readAll(last), composedText(0)); // the Redux editor wrote it last
}

void TestCustomProtocolEditor::screenshot()
{
    HalvernCustomProtocolManager e;
    // Segments 1 to 5 as (mV, ms) pairs: T1 = 2 + 3 + 1 + 2 + 2 = 10 ms = 10000 us.
    const QVector<int> segments{100, 2, -50, 3, 200, 1, 0, 2, -150, 2};
    for (int i = 0; i < segments.size(); ++i)
        setBox(e, i, segments[i]);
    // T2 = (1000 + 500) + (2000 + 1000) + (3000 + 300) = 7800 us, below T1, so the check passes.
    const QVector<int> pulses{80, 1, 500, -60, 2, 1000, 120, 3, 300};
    for (int j = 0; j < 3; ++j) {
        setBox(e, pulseVoltage(j), pulses[3 * j]);
        setBox(e, pulseDuration(j), pulses[3 * j + 2]);
        setBox(e, pulseWait(j), pulses[3 * j + 1]);
    }
    QVERIFY(!e.getErrorFlag());
    e.resize(1100, 900);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    const QImage image = e.grab().toImage();
    QVERIFY(!image.isNull());
    // The image goes to the system temp folder, not to the test home, and its path is logged.
    const QString path = QDir::tempPath() + "/customprotocoleditor.png";
    QVERIFY(image.save(path));
    qInfo().noquote() << "editor screenshot:" << path;
}

// Creates the application object that the widgets need and runs each private slot as a test.
QTEST_MAIN(TestCustomProtocolEditor)
#include "tst_customprotocoleditor.moc"
