// The statistics panel: its form, the figures once a second with unit
// letters, the two lamps, the lab-book averages, and restarts of its one
// consumer while the stream runs.
#include "acquisition/analyses/StatisticsView.h"

#include "acquisition/analyses/VoltageStatistics.h"
#include "common/testsupport/Consumers.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_Devices.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <thread>

namespace {

// Channel c alternates 1500 (c + 1) +- 500 pA; the voltage is -20 mV.
DataPacket alternating(qint64 n)
{
    DataPacket p(4, 1);
    for (int c = 0; c < 4; ++c)
        p.setValue(c, float(1500 * (c + 1) + (n % 2 ? 500 : -500)));
    p.setVc(-20.0f);
    return p;
}

// Read under the analysis lock: the worker may be writing.
bool hasResult(StatisticsView &view)
{
    StaStatistics_t r;
    return view.getAnalysis()->resultCopy(&r);
}

QString text(StatisticsView &view, const char *name)
{
    return view.findChild<QLabel *>(name)->text();
}

bool lit(StatisticsView &view, const char *name)
{
    return view.findChild<QLabel *>(name)->pixmap(Qt::ReturnByValue).toImage() == QPixmap(":/imgs/red_led.png").toImage();
}

} // namespace

class TestStatisticsView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerConfigMetaTypes(); }

    void form()
    {
        Rig rig(4, alternating);
        StatisticsView view(rig.manager.get(), &rig.device);
        QCOMPARE(view.windowTitle(), QString("Statistics"));
        QCOMPARE(view.objectName(), QString("StatisticsView"));
        for (const char *name : {"horizontalLayout_2", "gridLayout"})
            QVERIFY2(view.findChild<QLayout *>(name), name);
        QCOMPARE(text(view, "label"), QString("Channel:"));
        QCOMPARE(text(view, "label_4"), QString("Saturation"));
        QCOMPARE(text(view, "label_2"), QString("   Sample loss"));
        QCOMPARE(text(view, "lbl_mean"), QString("Mean: 0.000 pA"));
        QCOMPARE(text(view, "lbl_std"), QString(" Std: 0.000 pA"));
        QCOMPARE(view.findChild<QLabel *>("lbl_mean")->font().pointSize(), 12);
        QVERIFY(!lit(view, "saturationLed") && !lit(view, "sampleLossLed"));
        auto *box = view.findChild<QComboBox *>("chSelCb");
        QCOMPARE(box->count(), 4);
        QCOMPARE(box->itemText(3), QString("Ch4"));
        QCOMPARE(box->currentIndex(), 0);
        QVERIFY(view.minimumWidth() >= 300);
        QVERIFY(view.isRunning());
        QVERIFY(!qobject_cast<VoltageStatistics *>(view.getAnalysis()));
        // No buttons of the controller are placed.
        QVERIFY(view.findChildren<QPushButton *>().isEmpty());
    }

    // Before the first batch nothing changes and nothing is sent; then the
    // figures of the chosen channel, with the range's unit letters.
    void figures()
    {
        Rig rig(4, alternating);
        StatisticsView view(rig.manager.get(), &rig.device);
        QList<QVariantList> averages;
        connect(&view, &StatisticsView::labBookAverages, this,
                [&](int ch, double i, QString iu, double v, QString vu) { averages << QVariantList{ch, i, iu, v, vu}; });
        view.updateView();
        QCOMPARE(text(view, "lbl_mean"), QString("Mean: 0.000 pA"));
        QVERIFY(averages.isEmpty());

        emit rig.config->onRangeChanged(CurrentRange_t{200.0f, "pA", 0});
        rig.send(2048);
        QVERIFY(waitUntil([&] { return hasResult(view); }));
        QTRY_VERIFY(view.getAnalysis()->rearmTimer().isActive()); // 2000 pA saturates
        view.updateView();
        QCOMPARE(text(view, "lbl_mean"), QString("Mean: 1.500 nA"));
        QCOMPARE(text(view, "lbl_std"), QString(" Std: 0.500 nA"));
        QCOMPARE(averages, (QList<QVariantList>{{1, 1.5, "nA", -20.0, "mV"}}));
        QVERIFY(lit(view, "saturationLed"));

        view.findChild<QComboBox *>("chSelCb")->setCurrentIndex(2);
        QCOMPARE(text(view, "lbl_mean"), QString("-"));
        QCOMPARE(text(view, "lbl_std"), QString("-"));

        // The next batch is channel 3's, scaled from nanoamperes.
        emit rig.config->onRangeChanged(CurrentRange_t{20.0f, "nA", 1});
        QCoreApplication::processEvents(); // the analysis takes the range on its thread
        rig.send(1024);
        QVERIFY(waitUntil([&] {
            StaStatistics_t r;
            return view.getAnalysis()->resultCopy(&r) && r.range.unit == "nA" && r.mean == 4500.0;
        }));
        view.updateView();
        QCOMPARE(text(view, "lbl_mean"), QString("Mean: 4.500 uA").replace('u', QChar(0x03BC)));
        QCOMPARE(averages.last()[0].toInt(), 3);
    }

    // At the panel's narrowest the figures show whole, the widest ones too
    // (a sign, and a magnitude that rounds up to 100.000). Channel 1
    // alternates mean +- deviation.
    void figuresWholeAtTheNarrowest_data()
    {
        QTest::addColumn<float>("mean");
        QTest::addColumn<float>("deviation");
        QTest::addColumn<QString>("meanText");
        QTest::addColumn<QString>("deviationText");
        QTest::newRow("short") << 1.0f << 1.0f << "Mean: 1.000 pA" << " Std: 1.000 pA";
        QTest::newRow("widest") << -99999.8f << 99999.8f << "Mean: -100.000 nA" << " Std: 100.000 nA";
    }
    void figuresWholeAtTheNarrowest()
    {
        QFETCH(float, mean);
        QFETCH(float, deviation);
        QFETCH(QString, meanText);
        QFETCH(QString, deviationText);
        Rig rig(4, [mean, deviation](qint64 n) {
            DataPacket p(4, 1);
            for (int c = 0; c < 4; ++c)
                p.setValue(c, n % 2 ? mean + deviation : mean - deviation);
            return p;
        });
        StatisticsView view(rig.manager.get(), &rig.device);
        emit rig.config->onRangeChanged(CurrentRange_t{1e9f, "pA", 0});
        QCoreApplication::processEvents();
        rig.send(1024);
        QVERIFY(waitUntil([&] { return hasResult(view); }));
        view.updateView();
        QCOMPARE(text(view, "lbl_mean"), meanText);
        QCOMPARE(text(view, "lbl_std"), deviationText);

        view.resize(view.minimumWidth(), view.sizeHint().height());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.width(), view.minimumWidth());
        for (const char *name : {"label", "lbl_mean", "label_4", "label_2", "lbl_std"}) {
            auto *label = view.findChild<QLabel *>(name);
            QVERIFY2(label->width() >= label->sizeHint().width(),
                     qPrintable(QString("%1 \"%2\": %3 of %4 px").arg(name, label->text())
                                    .arg(label->width()).arg(label->sizeHint().width())));
            QVERIFY2(view.rect().contains(label->geometry()), name);
        }
    }

    // Without current channels: "Vc", the voltage's figures with the
    // current range's letters, and the voltage mean twice in the averages.
    void voltageOnly()
    {
        Rig rig(0, [](qint64 n) {
            DataPacket p(0, 1);
            p.setVc(n % 2 ? 30.0f : 10.0f);
            return p;
        });
        StatisticsView view(rig.manager.get(), &rig.device);
        auto *box = view.findChild<QComboBox *>("chSelCb");
        QCOMPARE(box->count(), 1);
        QCOMPARE(box->itemText(0), QString("Vc"));
        QVERIFY(qobject_cast<VoltageStatistics *>(view.getAnalysis()));
        QList<QVariantList> averages;
        connect(&view, &StatisticsView::labBookAverages, this,
                [&](int ch, double i, QString iu, double v, QString vu) { averages << QVariantList{ch, i, iu, v, vu}; });
        emit rig.config->onRangeChanged(CurrentRange_t{200.0f, "pA", 0});
        QCoreApplication::processEvents();
        rig.send(1024);
        QVERIFY(waitUntil([&] { return hasResult(view); }));
        view.updateView();
        QCOMPARE(text(view, "lbl_mean"), QString("Mean: 20.000 pA"));
        QCOMPARE(text(view, "lbl_std"), QString(" Std: 10.000 pA"));
        QCOMPARE(averages, (QList<QVariantList>{{1, 20.0, "pA", 20.0, "mV"}}));
    }

    // A burst lights a lamp once; it goes dark when its 1000 ms timer ends.
    void lamps_data()
    {
        QTest::addColumn<bool>("sampleLoss");
        QTest::newRow("saturation") << false;
        QTest::newRow("sample loss") << true;
    }
    void lamps()
    {
        QFETCH(bool, sampleLoss);
        Rig rig(4, alternating);
        StatisticsView view(rig.manager.get(), &rig.device);
        const char *led = sampleLoss ? "sampleLossLed" : "saturationLed";
        const QTimer &timer = sampleLoss ? view.sampleLossTimer() : view.saturationTimer();
        const auto signal = [&] {
            if (sampleLoss) {
                // From the device's thread, queued to the view.
                std::thread device([&] { emit rig.device.outOfSync(); });
                device.join();
            } else {
                emit view.getAnalysis()->saturating();
            }
        };
        signal();
        QTRY_VERIFY(lit(view, led));
        QVERIFY(timer.isActive());
        QVERIFY(timer.isSingleShot());
        QCOMPARE(timer.interval(), 1000);
        // A second signal while the timer runs does nothing (not even relight).
        view.findChild<QLabel *>(led)->setPixmap(QPixmap(":/imgs/red_led_off.png"));
        signal();
        QCoreApplication::processEvents();
        QVERIFY(!lit(view, led));
        // The timer expires (driven here rather than waited for): dark, and
        // the next signal lights it again.
        view.findChild<QLabel *>(led)->setPixmap(QPixmap(":/imgs/red_led.png"));
        auto &expiring = const_cast<QTimer &>(timer);
        expiring.stop();
        QVERIFY(QMetaObject::invokeMethod(&expiring, "timeout"));
        QVERIFY(!lit(view, led));
        signal();
        QTRY_VERIFY(lit(view, led));
    }

    // Range and rate restarts take the same consumer off and on while the
    // stream runs; the analysis goes on with its channel.
    void restartsOfTheOneConsumer()
    {
        Rig rig(4, alternating);
        ScriptedSeam seam;
        StatisticsView view(rig.manager.get(), &rig.device);
        ContentConsumer<DataPacket> *consumer = view.getNewConsumerInstance();
        view.findChild<QComboBox *>("chSelCb")->setCurrentIndex(1);
        rig.send(1 << 30);
        for (int i = 0; i < 20; ++i) {
            if (i % 2)
                view.setRange(CurrentRange_t{200.0f, "pA", 0});
            else
                view.onSamplingRateChanged(10000, 10000 * (i + 1));
            QVERIFY(view.isRunning());
            QCOMPARE(view.getNewConsumerInstance(), consumer);
        }
        QCOMPARE(seam.sleeps.size(), 10);
        QVERIFY(waitUntil([&] {
            StaStatistics_t r;
            return view.getAnalysis()->resultCopy(&r) && r.mean == 3000.0;
        }));
        rig.producer.packetsToSend = 0;
    }

    void screenshot()
    {
        Rig rig(4, alternating);
        StatisticsView view(rig.manager.get(), &rig.device);
        emit rig.config->onRangeChanged(CurrentRange_t{20.0f, "nA", 1});
        QCoreApplication::processEvents();
        rig.send(1024);
        QVERIFY(waitUntil([&] { return hasResult(view); }));
        view.updateView();
        view.onSampleLoss();
        view.resize(view.sizeHint());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        const QString file = TEST_ARTIFACTS_DIR "/statistics-dock.png";
        QFile::remove(file);
        QVERIFY(view.grab().save(file));
    }
};

QTEST_MAIN(TestStatisticsView)
#include "tst_statisticsview.moc"
