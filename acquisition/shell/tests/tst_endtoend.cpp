// The whole acquisition program in a temporary home, driven as a user would:
// connect the simulated four-channel amplifier, record three seconds in each
// format (set up in the save dialog) with one lab-book note each, stop,
// disconnect, close. The recordings stay in the build's "recordings" folder
// with a list of what was recorded, for the read-back script and for the
// analysis program's own tests.
#include "acquisition/device/Device.h"
#include "acquisition/recording/LabBookView.h"
#include "acquisition/recording/SaveDialog.h"
#include "acquisition/shell/AcquisitionMain.h"
#include "acquisition/shell/DeviceConfigModel.h"
#include "acquisition/shell/MainWindow.h"
#include "acquisition/shell/RunLog.h"
#include "common/widgets/ScriptedSeam.h"
#include "common/writers/DataWriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtTest>

namespace {

const QString Amplifier = QStringLiteral("CTessa0107");
const int RecordMs = 3000;

struct Recorded {
    QString format;
    QString header;
    double seconds = 0;
    quint64 samples = 0;
};

int indexOf(MainWindow &w, const QString &serial)
{
    const QList<Device *> devices = w.getModel()->getDevices();
    for (int i = 0; i < devices.size(); ++i)
        if (devices[i] && devices[i]->getName() == serial)
            return i;
    return -1;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

    QString savedCwd = QDir::currentPath();
    QByteArray savedHome = qgetenv("HOME");

    // One recording set up in the save dialog; returns what was recorded. The
    // seam outlives the device: its threads pause through it while they run.
    Recorded record(MainWindow &w, ScriptedSeam &seam, const QString &format, const char *radio)
    {
        Recorded r;
        r.format = format;
        seam.unexpected.clear();
        seam.answerDialogBy([&](QDialog *d) {
            auto *dialog = qobject_cast<SaveDialog *>(d);
            QVERIFY(dialog);
            dialog->findChild<QLineEdit *>("txtDirPath")->setText(QString(RECORDINGS_DIR) + "/");
            dialog->findChild<QLineEdit *>("txtName")->setText("e2e_" + format);
            dialog->findChild<QRadioButton *>(radio)->setChecked(true);
            dialog->findChild<QCheckBox *>("chkSplit")->setChecked(false);
            dialog->findChild<QCheckBox *>("chkStopAfter")->setChecked(false);
            dialog->startButton()->click();
        });
        w.getDeviceView()->onSetupAndSaveClicked();
        QElapsedTimer clock;
        clock.start();
        DataWriter *writer = w.getRecordingWriter();
        if (!writer || !w.getModel()->isRecording()) {
            qCritical().noquote() << "Recording" << format << "did not start";
            return r;
        }
        r.header = writer->getSavePath() + "e2e_" + format + ".glv";
        connect(w.getModel(), &DeviceConfigModel::recordingStop, this, [&] {
            // Between the two acts, as the model read them: a slow start or
            // stop on a loaded machine adds nothing the files could hold.
            r.seconds = (w.getModel()->stoppedAt().ms - w.getModel()->startedAt().ms) / 1000.0;
            r.samples = writer->getWrittenSamples();
        });

        QTest::qWait(RecordMs / 2);
        LabBookView *book = w.getConnection()->labBookView;
        book->noteEdit()->setText("e2e note " + format);
        book->on_saveLabelBtn_clicked();
        QTest::qWait(RecordMs - int(clock.elapsed()));
        w.getDeviceView()->onQuickSaveClicked(); // stops the running recording
        disconnect(w.getModel(), &DeviceConfigModel::recordingStop, this, nullptr);
        if (!seam.unexpected.isEmpty())
            qCritical().noquote() << "Unexpected dialogs:" << seam.unexpected;
        return r;
    }

private slots:
    void initTestCase()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qunsetenv("CORVIDA_INSTALL");
        qunsetenv("CORVIDA_SIMULATED_AMPLIFIERS");
    }

    void recordEveryFormat()
    {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/.config");
        QDir(RECORDINGS_DIR).removeRecursively();
        QVERIFY(QDir().mkpath(RECORDINGS_DIR));
        QDir::setCurrent(BUILD_ROOT); // the sample configuration folder

        QVector<Recorded> recorded;
        bool connected = false;
        bool disconnected = false;
        ScriptedSeam seam;
        static char name[] = "TWK3";
        static char *argv[] = {name, nullptr};
        static int argc = 1;
        const int code = runAcquisition(argc, argv, [&](MainWindow &w) {
            QTimer::singleShot(0, &w, [&] {
                if (!QTest::qWaitFor([&] { return indexOf(w, Amplifier) >= 0; }, 30000)) {
                    w.close();
                    return;
                }
                w.getDeviceView()->findChild<QComboBox *>("deviceListComboBox")->setCurrentIndex(indexOf(w, Amplifier));
                w.getDeviceView()->findChild<QPushButton *>("connectBtn")->click();
                connected = w.getConnection() != nullptr;
                if (connected) {
                    QTest::qWait(1000);
                    recorded << record(w, seam, "dat", "rbDatFormat") << record(w, seam, "csv", "rbCsvFormat")
                             << record(w, seam, "abf", "rbAbfFormat");
                    w.getDeviceView()->findChild<QPushButton *>("connectBtn")->click();
                    disconnected = w.getConnection() == nullptr;
                }
                w.close();
            });
        });
        QDir::setCurrent(savedCwd);
        qputenv("HOME", savedHome);

        QCOMPARE(code, 0);
        QVERIFY(connected);
        QVERIFY(disconnected);
        QCOMPARE(recorded.size(), 3);
        QFile list(QString(RECORDINGS_DIR) + "/recordings.txt");
        QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&list);
        // One line per recording: format, header path, seconds between the acts, samples written.
        for (const Recorded &r : recorded) {
            QVERIFY2(QFile::exists(r.header), qPrintable(r.header));
            QVERIFY(r.samples > 0);
            out << r.format << ' ' << r.header << ' ' << r.seconds << ' ' << r.samples << '\n';
        }
    }
};

QTEST_APPLESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
