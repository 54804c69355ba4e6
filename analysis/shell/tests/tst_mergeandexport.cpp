// "Merge and Export Data...": the dialog's lists and settings, and the merge
// of opened recordings through the main window, read back as a recording.
#include "helper_Merge.h"
#include "helper_Open.h"

#include "analysis/files/Marker.h"
#include "analysis/files/MarkerStore.h"
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/export/AbfDataWriter.h"
#include "analysis/files/projects/ProjectsContainer.h"
#include "analysis/shell/MergeAndExportDialog.h"
#include "common/testsupport/FileSizeLimit.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Current of each fixture recording, told apart by its base value; within
// the 200 pA range that an ABF file stores.
std::function<float(qint64, int)> currents(float base)
{
    // Each value is base + channel + (i mod 1000) / 16, so any expected sample can be recomputed
    // later. For base 50, channel 2 and sample 1234 it is 50 + 2 + 234 / 16 = 66.625. Every value
    // is a multiple of 1/16, which a float holds exactly at these sizes, so the dat rows can
    // compare with zero tolerance.
    return [base](qint64 i, int c) { return base + float(c) + float(i % 1000) / 16.0f; };
}

// Every fixture made on this day shares the date, so in the merges below only the first cursors
// decide where each recording is cut.
const QString Day = QStringLiteral("13/12/2026");

// A recording at folder/name made on the given day, with its own currents.
fixture::Recording record(const QString &folder, const QString &name, const QString &day, float base,
                          qint64 samples, int channels = 2, QVector<bool> off = {}, int rangePa = 200,
                          double rateHz = 10000)
{
    // The spec starts from what fixture::specIn gives for the folder, and each field set below
    // overrides it.
    fixture::Spec spec = fixture::specIn(folder);
    spec.name = name;
    spec.channels = channels;
    spec.switchedOff = off;
    spec.samples = samples;
    spec.rateHz = rateHz;
    // The generator is keyed by base, so each recording's samples can still be told apart after
    // merging.
    spec.current = currents(base);
    // The .arg calls fill %1 to %4 in order with base, channel count, range and day. $INFO1 and
    // $INFO2 are not arg markers, so they pass through unchanged. The Bath line is one the merge
    // test checks survives into the merged header.
    spec.headerTemplate = QStringLiteral("Corvida Tessa side amplifier %1\nChannels: %2\nRange: %3 pA\n"
                                         "Sampling frequency (SR): $INFO1\nFinal bandwidth: $INFO2\n"
                                         "Acquisition start time: %4 10:00:00.000\nBath: 21.5 °C\n")
                              .arg(base)
                              .arg(channels)
                              .arg(rangePa)
                              .arg(day);
    // The returned Recording carries ok and the header path, which open checks and opens.
    return fixture::write(spec);
}

} // namespace

// Each test slot builds its own recordings under dir and reads its results from out, which init
// resets before every slot and data row.
class TestMergeAndExport : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // It ends in a slash, and the tests append names such as "Data/Data.glv" to it directly.
    QString out;

    // Opens the recordings in the window; the first one's project index.
    int open(pnq::MainWindow &window, ScriptedSeam &seam, const QVector<fixture::Recording> &recordings)
    {
        // The recordings opened here are expected to take consecutive project indices from the
        // container's current size, so callers address them as first, first + 1 and so on.
        const int first = ProjectsContainer::getInstance()->size();
        for (const fixture::Recording &r : recordings) {
            // The first failed write or open stops the loop and returns -1, leaving any recordings
            // already opened in place. Every caller verifies that the result is not negative.
            if (!r.ok || !openRecording(window, seam, r.header))
                return -1;
        }
        return first;
    }

    void setCursor(int project, double seconds)
    {
        // Stores the slider pair at seconds and seconds + 1. Only the first value matters to these
        // tests, since the merge aligns recordings on each one's first cursor.
        ProjectsContainer::getInstance()->getProject(project)->onSaveSlidersPosition(seconds, seconds + 1);
    }

private slots:
    void initTestCase()
    {
        useAnalyzerIdentity();
        QVERIFY(dir.isValid());
    }

    void init()
    {
        // Clearing before each slot makes every dialog start from its default export settings,
        // whatever an earlier row saved.
        QSettings().clear();
        // The function name and data tag in the path give each row a fresh, empty output folder.
        // The refused rows rely on this when they check that nothing was written.
        out = dir.path() + "/" + QTest::currentTestFunction() + "/" + QTest::currentDataTag() + "/out/";
        QVERIFY(QDir().mkpath(out));
        // The dialog takes its output folder from this key, so the merges write into out.
        QSettings().setValue("Export Preferences/dirPath", out);
    }

    void dropWatch()
    {
        // list, okButton and drag find the dialog's widgets by object name and simulate a drop.
        // drag reports whether the target took the item.
        pnq::MergeAndExportDialog dialog({"a", "b", "c"}, nullptr);
        QListWidget *available = list(&dialog, "availableProjects");
        QListWidget *currVolt = list(&dialog, "currVoltSelectedProj");
        QCOMPARE(available->count(), 3);
        // With nothing in the voltage list, OK starts disabled.
        QVERIFY(!okButton(&dialog)->isEnabled());

        QVERIFY(drag(available, 1, currVolt));
        QCOMPARE(currVolt->count(), 1);
        QCOMPARE(currVolt->item(0)->text(), QString("b"));
        QVERIFY(okButton(&dialog)->isEnabled());

        // A second recording cannot give the voltage.
        QVERIFY(!drag(available, 0, currVolt));
        QCOMPARE(currVolt->count(), 1);
        QCOMPARE(available->count(), 2);
        // "Current Only" takes any number.
        QVERIFY(drag(available, 0, list(&dialog, "currOnlySelectedProj")));
        QVERIFY(drag(available, 0, list(&dialog, "currOnlySelectedProj")));
        QCOMPARE(list(&dialog, "currOnlySelectedProj")->count(), 2);

        // As the user sees it, for inspection.
        QVERIFY(QDir().mkpath(TEST_ARTIFACTS_DIR));
        // expandedTo keeps the grab at least 370 by 412, even when the size hint is smaller.
        dialog.resize(dialog.sizeHint().expandedTo(QSize(370, 412)));
        QVERIFY(dialog.grab().save(TEST_ARTIFACTS_DIR "/merge-dialog.png"));
    }

    void accept()
    {
        // Two equal names check that selections are reported by their position in this list, not
        // by name.
        pnq::MergeAndExportDialog dialog({"same", "same", "other"}, nullptr);
        // Before any drop, the voltage index is -1 and no current-only flag is set, with one flag
        // per given recording.
        QCOMPARE(dialog.getCurrVoltSelectedIdx(), -1);
        QCOMPARE(dialog.getCurrOnlySelectedIdx(), QVector<bool>(3, false));
        QListWidget *available = list(&dialog, "availableProjects");
        QListWidget *currVolt = list(&dialog, "currVoltSelectedProj");

        // The voltage item taken back out: OK refuses and goes grey.
        QVERIFY(drag(available, 2, currVolt));
        // Calling the slot directly stands in for pressing OK. With the voltage list empty again,
        // the dialog must reject.
        QVERIFY(drag(currVolt, 0, available));
        dialog.on_buttonBox_accepted();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!okButton(&dialog)->isEnabled());
        QCOMPARE(dialog.getCurrVoltSelectedIdx(), -1);

        // The second of two same-named recordings, then the third.
        QVERIFY(drag(available, rowOf(available, 1), list(&dialog, "currOnlySelectedProj")));
        QVERIFY(drag(available, rowOf(available, 2), currVolt));
        QCOMPARE(currVolt->item(0)->text(), QString("other"));
        dialog.on_buttonBox_accepted();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Both results refer to positions in the constructor's list: "other" is 2 and the second
        // "same" is 1.
        QCOMPARE(dialog.getCurrVoltSelectedIdx(), 2);
        QCOMPARE(dialog.getCurrOnlySelectedIdx(), (QVector<bool>{false, true, false}));
    }

    void settings_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("split");
        QTest::addColumn<double>("splitMinutes");
        QTest::addColumn<bool>("splitting");

        // Minutes are read as whole numbers, so 7.9 comes back as 7 and the stop time of 90.5 as
        // 90.
        QTest::newRow("dat, split") << 0 << true << 7.9 << true;
        QTest::newRow("csv, no split") << 1 << false << 3.0 << false;
        // Format 2 reports no splitting, even with chkSplit stored as true.
        QTest::newRow("abf never splits") << 2 << true << 7.0 << false;
    }

    void settings()
    {
        QFETCH(int, format);
        QFETCH(bool, split);
        QFETCH(double, splitMinutes);
        QFETCH(bool, splitting);
        {
            QSettings s;
            // The group name ends in a slash, so the keys land under "Export Preferences/", the
            // same place as the dirPath set in init.
            s.beginGroup("Export Preferences/");
            s.setValue("name", "Merged 1");
            s.setValue("format", format);
            s.setValue("chkSplit", split);
            s.setValue("chkStopAfter", true);
            s.setValue("sbSplitMinutes", splitMinutes);
            s.setValue("sbStopMinutes", 90.5);
        }
        ScriptedSeam seam;
        pnq::MergeAndExportDialog dialog({"a"}, nullptr);
        QCOMPARE(dialog.getDirPath(), out);
        QCOMPARE(dialog.getFileName(), QString("Merged 1"));
        QCOMPARE(dialog.getFileType(), format);
        QCOMPARE(dialog.requestSplitting(), splitting);
        QCOMPARE(dialog.splitMinutes(), int(splitMinutes));
        QVERIFY(dialog.requestStopping());
        QCOMPARE(dialog.stopMinutes(), 90);

        // OK writes them back, also when the dialog refuses to close.
        QSettings().clear();
        // OK has to be enabled by hand, because nothing sits in the voltage list.
        okButton(&dialog)->setEnabled(true);
        // The seam clicks OK when the dialog appears. show then returns false, because the dialog
        // refuses to close without a voltage recording.
        seam.answerDialogBy([](QDialog *d) { okButton(d)->click(); });
        QVERIFY(!dialog.show()); // no "Current + Voltage" item
        QSettings s;
        s.beginGroup("Export Preferences/");
        QCOMPARE(s.value("name").toString(), QString("Merged 1"));
        QCOMPARE(s.value("dirPath").toString(), out);
        QCOMPARE(s.value("format").toInt(), format);
        QCOMPARE(s.value("chkSplit").toBool(), split);
        QCOMPARE(s.value("chkStopAfter").toBool(), true);
        // The saved value is the whole number of minutes the dialog shows, not the 7.9 stored
        // before.
        QCOMPARE(s.value("sbSplitMinutes").toInt(), int(splitMinutes));
        QCOMPARE(s.value("sbStopMinutes").toInt(), 90);
        // unexpected lists any dialog the seam was not scripted for, and it must stay empty.
        QVERIFY(seam.unexpected.isEmpty());
    }

    void merge_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<double>("tolerance");

        // dat compares exactly and csv allows 1e-3. abf allows 200 / 32768, about 0.0061 pA.
        QTest::newRow("dat") << 0 << "dat" << 0.0;
        QTest::newRow("csv") << 1 << "csv" << 1e-3;
        QTest::newRow("abf") << 2 << "abf" << 200.0 / 32768;
    }

    // Same day, 10 kHz; the reference's first cursor at 2.0 s, the
    // current-only recording's at 5.0 s: the latter loses its first 3 s.
    void merge()
    {
        QFETCH(int, format);
        QFETCH(QString, extension);
        QFETCH(double, tolerance);
        QSettings().setValue("Export Preferences/format", format);
        // Inputs go under a folder of their own per data tag, apart from out.
        const QString in = dir.path() + "/" + QTest::currentDataTag() + "/in/";

        ScriptedSeam seam;
        pnq::MainWindow window;
        // A folder of the same name as the current-only one, opened before it.
        const fixture::Recording decoy = record(in + "decoy", "Side", Day, -150, 60000);
        const fixture::Recording side = record(in + "side", "Side", Day, -50, 60000);
        // Three channels with the second switched off, so the reference gives the merge its
        // channels 0 and 2, counting from zero.
        const fixture::Recording reference = record(in, "Main", Day, 50, 40000, 3, {false, true, false});
        const int first = open(window, seam, {decoy, side, reference});
        QVERIFY(first >= 0);
        QCOMPARE(ProjectsContainer::getInstance()->getProject(first)->getName(),
                 ProjectsContainer::getInstance()->getProject(first + 1)->getName());
        // The decoy's cursor is set, but the decoy takes no part in the merge.
        setCursor(first, 1.0);
        setCursor(first + 1, 5.0);
        setCursor(first + 2, 2.0);

        QWidget *stop = window.findChild<QWidget *>("stopProcessBtn");
        // The current-only projects are {first + 1} and the reference is first + 2.
        mergeBy(window, seam, {first + 1}, first + 2);
        QVERIFY(seam.unexpected.isEmpty());
        QVERIFY(seam.shown.isEmpty());
        // The merge runs in the background. The stop button shows at once and hides when the merge
        // ends, and QTRY waits up to 60 s for that.
        QVERIFY(!stop->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(stop->isHidden(), 60000);
        QVERIFY(seam.shown.isEmpty());
        // Whole: under its own name, and the status bar says where.
        QCOMPARE(window.statusBar()->currentMessage(), "Merge finished: " + out + "Data");
        QVERIFY(!QFileInfo::exists(out + "Data.incomplete"));

        const QString header = out + "Data/Data.glv";
        QFile file(header);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains("\nCorvida Merge\n"), qPrintable(text));
        // Two side channels plus the reference's two active ones make 4. Every merged channel is
        // listed as active, and the list appears only once.
        QVERIFY(text.contains("\nChannels: 4\n"));
        QVERIFY(text.contains("\nActive channels: 1 2 3 4\n"));
        QCOMPARE(text.count("Active channels"), 1);
        QVERIFY(text.contains(QString::fromUtf8("\nBath: 21.5 \u00b0C\n")));
        QVERIFY(QFile::exists(out + "Data/Data_lab_book.txt"));

        MultiFileReader merged(header);
        QCOMPARE(merged.getStatus(), 0);
        QCOMPARE(merged.getHeader().activeChannelsNumber, 4);
        // The side loses (5.0 - 2.0) s × 10 kHz = 30000 of its 60000 samples, leaving 30000. The
        // reference keeps all 40000. The shorter of the two, 30000, is the merged length.
        QCOMPARE(merged.getSize(), 30000LL);
        // At least one data file in the chosen format sits in the folder.
        QVERIFY(QDir(out + "Data").entryList({"*." + extension}, QDir::Files).size() >= 1);
        const auto sideValue = currents(-50);
        const auto referenceValue = currents(50);
        // The checked samples lie at both ends and in between, up to the last index, 29999.
        for (qint64 s : {0LL, 1LL, 999LL, 12345LL, 29999LL}) {
            // Merged channels 0 and 1 are the side's, read at s + 30000. Channels 2 and 3 are the
            // reference's channels 0 and 2, uncut.
            const float expected[] = {sideValue(s + 30000, 0), sideValue(s + 30000, 1), referenceValue(s, 0),
                                      referenceValue(s, 2)};
            for (int c = 0; c < 4; ++c)
                QVERIFY2(std::abs(merged.getSampleAt(s, c) - expected[c]) <= tolerance,
                         qPrintable(QString("sample %1 channel %2: %3, not %4")
                                        .arg(s).arg(c).arg(merged.getSampleAt(s, c)).arg(expected[c])));
            // Index 4, after the four currents, is the voltage, taken from the reference at its
            // own sample s.
            QVERIFY(std::abs(merged.getSampleAt(s, 4) - fixture::defaultVoltage(s)) <= 0.1);
        }
    }

    // The merged lab book keeps the notes of every recording, each at its
    // time in the merged recording and on its merged channel (the
    // current-only recording's 2 channels first, then the reference's
    // channels 1 and 3); a note outside the merged time is kept as a head
    // line, no marker. The side recording loses its first 3 s.
    void mergedLabBook()
    {
        const QString in = dir.path() + "/labbook/in/";
        // Builds recordings with a shorter header than record writes. The notes are set on each
        // spec below.
        const auto spec = [&in](const QString &name, int channels, qint64 samples) {
            fixture::Spec s = fixture::specIn(in + name);
            s.name = name;
            s.channels = channels;
            s.samples = samples;
            s.headerTemplate = QStringLiteral("Corvida Tessa\nChannels: %1\nRange: 200 pA\n"
                                              "Sampling frequency (SR): $INFO1\n"
                                              "Acquisition start time: 13/12/2026 10:00:00.000\n")
                                   .arg(channels);
            return s;
        };
        fixture::Spec side = spec("Side", 2, 60000);
        // Going by the markers checked below, these times are in ms. "side early" at 0.5 s falls
        // before the side's 3 s cut. "side seal" at 4 s lands at 1 s on merged channel 2.
        side.notes = {fixture::note(500, "side early", 1), fixture::note(4000, "side seal", 2)};
        fixture::Spec main = spec("Main", 3, 40000);
        main.switchedOff = {false, true, false};
        // Main's channel 1 becomes merged channel 3 and its channel 3 becomes merged channel 4.
        // "main late" at 3.5 s lies past the 3 s merged length.
        main.notes = {fixture::note(500, "main start", 1), fixture::note(2500, "main seal", 3),
                      fixture::note(3500, "main late", 1)};

        ScriptedSeam seam;
        pnq::MainWindow window;
        const int first = open(window, seam, {fixture::write(side), fixture::write(main)});
        QVERIFY(first >= 0);
        setCursor(first, 5.0);
        setCursor(first + 1, 2.0);
        mergeBy(window, seam, {first}, first + 1);
        QVERIFY(seam.unexpected.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QWidget *>("stopProcessBtn")->isHidden(), 60000);
        QVERIFY(seam.shown.isEmpty());

        MultiFileReader merged(out + "Data/Data.glv");
        QCOMPARE(merged.getStatus(), 0);
        QCOMPARE(merged.getSize(), 30000LL);
        QVERIFY(merged.GetMarkerStore());
        // Only the three notes inside the merged 3 s become markers. Each shows time, merged
        // channel and text, in time order.
        QCOMPARE(markersOf(merged), QStringList({"0.5 3 main start", "1 2 side seal", "2.5 4 main seal"}));
        QFile labBook(out + "Data/Data_lab_book.txt");
        QVERIFY(labBook.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(labBook.readAll());
        // The two notes outside the merged time still appear in the lab book text.
        QVERIFY2(text.contains("'side early'") && text.contains("'main late'"), qPrintable(text));
    }

    // A merge with a version 1.0 recording (its header the words its reader
    // reads), whichever starts last and gives the merged header its lines:
    // the merged recording opens with their rate and range, every current
    // and the reference's voltage, aligned. 10 kHz is 9765.625 Hz; the first
    // cursors 1 s apart.
    void withVersion10_data()
    {
        QTest::addColumn<bool>("referenceIsV10");
        QTest::addColumn<int>("format");
        QTest::addColumn<double>("tolerance");
        // The dat row compares exactly; the abf row allows one step of 200 / 32768 pA.
        QTest::newRow("the reference, starting last") << true << 0 << 0.0;
        QTest::newRow("the current-only one, starting last, abf") << false << 2 << 200.0 / 32768;
    }
    void withVersion10()
    {
        QFETCH(bool, referenceIsV10);
        QFETCH(int, format);
        QFETCH(double, tolerance);
        QSettings().setValue("Export Preferences/format", format);
        const QString in = dir.path() + "/v10-" + QTest::currentDataTag() + "/";
        // The recent recording is written at this rate so that the two rates match and the merge
        // is not refused.
        const double rateHz = 9765.625;
        fixture::Spec spec = fixture::specIn(in + "old");
        spec.name = "Old";
        spec.samples = 20000;
        // The old recording takes the reference's base 50 or the side's -50, so sideValue and
        // referenceValue below fit either row.
        spec.current = currents(referenceIsV10 ? 50 : -50); // the side's -50, the reference's 50
        const fixture::Recording old = fixture::write(spec);
        // asVersion10 gives the old recording this single-line header, and its success is checked
        // before anything opens it.
        QVERIFY(fixture::asVersion10(old, "Corvida Tessa Range: 200 pA Bandwidth: 10 kHz final (SR: 10 kHz) "
                                          "Acquisition time: " + Day + " 10:00:00.000\n"));
        const fixture::Recording recent = record(in + "recent", "Recent", Day, referenceIsV10 ? -50 : 50, 20000, 4, {},
                                                 200, rateHz);
        // Whatever their versions, side goes in as current-only and reference as the reference.
        const fixture::Recording side = referenceIsV10 ? recent : old;
        const fixture::Recording reference = referenceIsV10 ? old : recent;

        ScriptedSeam seam;
        pnq::MainWindow window;
        const int first = open(window, seam, {side, reference});
        QVERIFY(first >= 0);
        // The version 1.0 recording's cursor 1 s earlier: it starts last.
        setCursor(first, referenceIsV10 ? 2.0 : 1.0);
        setCursor(first + 1, referenceIsV10 ? 1.0 : 2.0);
        mergeBy(window, seam, {first}, first + 1);
        QVERIFY(seam.unexpected.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QWidget *>("stopProcessBtn")->isHidden(), 60000);
        QVERIFY2(seam.shown.isEmpty(), qPrintable(seam.shown.isEmpty() ? QString() : seam.shown.first().text));

        MultiFileReader merged(out + "Data/Data.glv");
        QCOMPARE(merged.getStatus(), 0);
        const MfrHeader_t h = merged.getHeader();
        QCOMPARE(h.model, QString("Merge"));
        QCOMPARE(h.samplingRateHz, rateHz);
        QCOMPARE(h.range, 200);
        QCOMPARE(h.rangeUnit, QString("pA"));
        QCOMPARE(h.acquisitionTime, Day + " 10:00:00.000");
        // 4 side currents and 4 reference currents, all active.
        QCOMPARE(h.channelsNumber, 8);
        QCOMPARE(h.activeChannels, (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        // 1 s × 9765.625 Hz = 9765.625 samples, taken as 9765.
        const qint64 shift = 9765; // 1 s of samples, cut toward zero
        // Both recordings hold 20000 samples, and the cut one keeps 20000 - 9765 = 10235, which is
        // the merged length.
        QCOMPARE(merged.getSize(), 20000 - shift);
        // Only the recording with the 2.0 s cursor is read from shift on.
        const qint64 sideFrom = referenceIsV10 ? shift : 0, referenceFrom = referenceIsV10 ? 0 : shift;
        const auto sideValue = currents(-50), referenceValue = currents(50);
        for (qint64 s : {0LL, 1LL, 4321LL, 20000 - shift - 1}) {
            for (int c = 0; c < 8; ++c) {
                // Merged channels 0 to 3 are the side's; channels 4 to 7 are the reference's
                // channels 0 to 3.
                const float expected = c < 4 ? sideValue(s + sideFrom, c) : referenceValue(s + referenceFrom, c - 4);
                QVERIFY2(std::abs(merged.getSampleAt(s, c) - expected) <= tolerance,
                         qPrintable(QString("sample %1 channel %2: %3, not %4")
                                        .arg(s).arg(c).arg(merged.getSampleAt(s, c)).arg(expected)));
            }
            // The voltage, channel 8, follows the reference, whether it was cut or not.
            QVERIFY(std::abs(merged.getSampleAt(s, 8) - fixture::defaultVoltage(s + referenceFrom)) <= 0.1);
        }
    }

    // A disk that fills during the merge (no file may grow past 50,003
    // bytes): the box says what failed, the file and the reason, then what
    // is left and where, as for an export.
    void fullDisk()
    {
        ScriptedSeam seam;
        pnq::MainWindow window;
        // A single recording, merged with no current-only ones.
        const int first = open(window, seam, {record(dir.path() + "/full/in/", "Main", Day, 50, 40000)});
        QVERIFY(first >= 0);
        QWidget *stop = window.findChild<QWidget *>("stopProcessBtn");
        {
            // The limit lasts only for this block, so the merge has to finish under it before the
            // block ends.
            FileSizeLimit limit(50003);
            QVERIFY(limit.isSet());
            // The current-only list is empty, so the reference is merged alone.
            mergeBy(window, seam, {}, first);
            QTRY_VERIFY_WITH_TIMEOUT(stop->isHidden(), 60000);
        }
        // The box may come after the stop button hides, so its arrival is awaited too.
        QTRY_COMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown.at(0).icon, QMessageBox::Warning);
        QCOMPARE(seam.shown.at(0).title, QString("There was an error saving the data."));
        // The text names the failing step and the file inside Data.incomplete with the system's
        // reason, then points at the partial folder.
        QCOMPARE(seam.shown.at(0).text, "DAT: Write raw data failed.\n" + out + "Data.incomplete/Data_000.dat: File too "
                                        "large\nPlease check that your disk has enough\nspace to perform the export.\n"
                                        "What was written before the error stays, incomplete, in\n"
                                            + out + "Data.incomplete");
    }

    void refused_data()
    {
        QTest::addColumn<QString>("sideDay");
        QTest::addColumn<int>("sideRangePa");
        QTest::addColumn<double>("sideRateHz");
        QTest::addColumn<QString>("text");

        // Each row differs from the reference in one thing only: the rate row keeps range and day,
        // and the range row keeps rate and day.
        QTest::newRow("rate") << Day << 200 << 20000.0 << "Merged projects must have the same sampling frequency";
        QTest::newRow("range") << Day << 2000 << 10000.0 << "Merged projects must have the same current range";
        // A day apart, 0.2 s each: nothing in common.
        QTest::newRow("no overlap") << "14/12/2026" << 200 << 10000.0 << "Merged projects do not overlap in time";
    }

    // Refused merges show their box and write nothing.
    void refused()
    {
        QFETCH(QString, sideDay);
        QFETCH(int, sideRangePa);
        QFETCH(double, sideRateHz);
        QFETCH(QString, text);
        const QString in = dir.path() + "/refused-" + QTest::currentDataTag() + "/";

        ScriptedSeam seam;
        pnq::MainWindow window;
        const int first = open(window, seam,
                               {record(in, "Side", sideDay, 100, 2000, 2, {}, sideRangePa, sideRateHz),
                                record(in, "Main", Day, 300, 2000)});
        QVERIFY(first >= 0);
        // The seam closes the error box with OK.
        seam.answerMessage(QMessageBox::Ok);
        mergeBy(window, seam, {first}, first + 1);
        QVERIFY(seam.unexpected.isEmpty());
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown.at(0).icon, QMessageBox::Critical);
        QCOMPARE(seam.shown.at(0).title, QString("Error"));
        QCOMPARE(seam.shown.at(0).text, text);
        // A refused merge leaves out empty and starts no background process, so the stop button
        // stays hidden.
        QVERIFY(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(window.findChild<QWidget *>("stopProcessBtn")->isHidden());
    }

    // An ABF merge whose files could not hold what the recordings show (no
    // current channel in any) is refused with its reason, nothing written.
    // Headers without a channel count get one in the merged header, so that
    // its ABF files read back.
    void abfRefused_data()
    {
        QTest::addColumn<QVector<bool>>("off");
        QTest::addColumn<bool>("channelsLine");
        QTest::addColumn<QString>("text"); // empty: merged
        // Both recordings have every channel switched off. The expected text is the ABF writer's
        // own for "export".
        QTest::newRow("no current channel") << QVector<bool>{true, true} << true
                                            << ::AbfDataWriter::noCurrentChannelText("export");
        // Default channels, with the "Channels: 2" line taken out of both headers below. An empty
        // text means the merge must succeed.
        QTest::newRow("no Channels: line") << QVector<bool>() << false << QString();
    }
    void abfRefused()
    {
        QFETCH(QVector<bool>, off);
        QFETCH(bool, channelsLine);
        QFETCH(QString, text);
        const QString in = dir.path() + "/abf-refused-" + QTest::currentDataTag() + "/";
        const QVector<fixture::Recording> recordings{record(in, "Side", Day, 100, 2000, 2, off),
                                                     record(in, "Main", Day, 300, 2000, 2, off)};
        // The first row keeps its headers, because the loop stops at once.
        for (const fixture::Recording &r : recordings) {
            if (channelsLine)
                break;
            QFile header(r.header);
            QVERIFY(header.open(QIODevice::ReadOnly));
            QString text = QString::fromUtf8(header.readAll());
            header.close();
            QVERIFY(text.contains("\nChannels: 2\n"));
            // Removing "\nChannels: 2" keeps the newline after it, so the neighbouring lines stay
            // apart.
            text.remove(QStringLiteral("\nChannels: 2"));
            QVERIFY(header.open(QIODevice::WriteOnly | QIODevice::Truncate));
            header.write(text.toUtf8());
        }
        QSettings().setValue("Export Preferences/format", 2);
        ScriptedSeam seam;
        pnq::MainWindow window;
        const int first = open(window, seam, recordings);
        QVERIFY(first >= 0);
        mergeBy(window, seam, {first}, first + 1);
        QVERIFY(seam.unexpected.isEmpty());
        // An empty expected text means the merge must run to its end and read back.
        if (text.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QWidget *>("stopProcessBtn")->isHidden(), 60000);
            QVERIFY2(seam.shown.isEmpty(), qPrintable(seam.shown.isEmpty() ? QString() : seam.shown.first().text));
            MultiFileReader merged(out + "Data/Data.glv");
            QCOMPARE(merged.getStatus(), 0);
            // 2 + 2 channels, all active, even though neither source header gave a count. No
            // cursors are set here, and all 2000 samples remain.
            QCOMPARE(merged.getHeader().channelsNumber, 4);
            QCOMPARE(merged.getHeader().activeChannels, (QVector<int>{0, 1, 2, 3}));
            QCOMPARE(merged.getSize(), 2000LL);
            return;
        }
        // Otherwise there is exactly one warning, nothing is written and no background process
        // runs.
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown.at(0).icon, QMessageBox::Warning);
        QCOMPARE(seam.shown.at(0).title, QString("The data cannot be saved as asked."));
        QCOMPARE(seam.shown.at(0).text, text);
        QVERIFY(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(window.findChild<QWidget *>("stopProcessBtn")->isHidden());
    }
};

QTEST_MAIN(TestMergeAndExport)
#include "tst_mergeandexport.moc"
