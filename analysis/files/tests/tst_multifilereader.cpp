// Opening a recording: the status the reader ends in, and what it found.
#include "analysis/files/MarkerKinds.h"
#include "analysis/files/MarkerStore.h"
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "helper_files.h"

#include <QTemporaryDir>
#include <QtTest>

// Each test writes a recording or loose files into a temporary folder, opens it with
// MultiFileReader and checks the status number and what was parsed; status 0 means opened.
class TestMultiFileReader : public QObject
{
    Q_OBJECT

private slots:
    void opened_data()
    {
        // formatRows adds one row per recording format in the int column "format", cast back to
        // fixture::Format below.
        formatRows();
    }
    void opened()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path(), fixture::Format(format));
        // Channel 1 of four is switched off, so the active list reads 0, 2, 3 while channelsNumber
        // stays 4.
        spec.switchedOff = {false, true, false, false};
        spec.samples = 1234;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        MultiFileReader reader(r.header);
        // Status 0 is a successful open; the size is the 1234 samples per channel the fixture
        // wrote.
        QCOMPARE(reader.getStatus(), 0);
        QCOMPARE(reader.getSize(), 1234LL);
        QCOMPARE(reader.getChannelsCount(), 4);
        QCOMPARE(reader.getHeaderFilePath(), r.header);
        const MfrHeader_t h = reader.getHeader();
        QCOMPARE(h.version, 1);
        QCOMPARE(h.model, QString("Tessa"));
        QCOMPARE(h.channelsNumber, 4);
        QCOMPARE(h.activeChannels, (QVector<int>{0, 2, 3}));
        QCOMPARE(h.switchedOff, (QVector<bool>{false, true, false, false}));
        QCOMPARE(h.samplingRateHz, 10000.0);
        QCOMPARE(h.range, 200);
        QCOMPARE(h.rangeUnit, QString("pA"));
        QCOMPARE(h.bandwidth, QString("1"));
        QCOMPARE(h.acquisitionTime, QString("05/03/2024 14:07:09.250"));
        // Exactly one of the three format flags holds, the one matching the fixture's format.
        QCOMPARE(reader.isDatRecording(), format == int(fixture::Format::Dat));
        QCOMPARE(reader.isCsvRecording(), format == int(fixture::Format::Csv));
        QCOMPARE(reader.isAbfRecording(), format == int(fixture::Format::Abf));

        // Moving the header path afterwards does not rename the lab book: its name stays the one
        // found beside the original header.
        reader.setHeaderFilePath("/elsewhere/copy.glv");
        QCOMPARE(reader.getHeaderFilePath(), QString("/elsewhere/copy.glv"));
        QCOMPARE(reader.getLabbookFileName(), r.base + "_lab_book.txt");
    }

    // The lab book beside the header becomes markers; a name with dots has
    // the lab book the acquisition program names after it up to its last ".".
    void labBook_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("labBook");
        QTest::newRow("plain name") << "run" << "run_lab_book.txt";
        // With dots, the lab book name drops the last dot and what follows it: "a.b.c" gives
        // "a.b_lab_book.txt".
        QTest::newRow("name with dots") << "a.b.c" << "a.b_lab_book.txt";
    }
    void labBook()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path());
        spec.name = name;
        // The note's text holds commas and a non-ASCII character; it must come back whole as one
        // note, on channel 2.
        spec.notes.push_back(fixture::note(1500, "seal ok, 5 µm, first", 2));
        spec.notes.push_back(fixture::note(2500, "second"));
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        QFETCH(QString, labBook);
        // The fixture's own lab book path is checked first, so a wrong name here points at the
        // fixture rather than the reader.
        QCOMPARE(r.labBook, r.folder + labBook);
        MultiFileReader reader(r.header);
        QCOMPARE(reader.getStatus(), 0);
        QVERIFY(reader.ExistMarkers());
        QCOMPARE(reader.getLabbookFileName(), r.folder + labBook);
        QVERIFY(reader.GetMarkerStore());
        const QList<Marker *> markers = reader.GetMarkerStore()->GetAllMarker();
        QCOMPARE(markers.size(), 2);
        // The first marker must be a note marker; a failed cast stops the test here instead of
        // dereferencing null.
        const auto *note = dynamic_cast<const IMarker_Note *>(markers.at(0));
        QVERIFY(note);
        QCOMPARE(note->GetNote(), QString("seal ok, 5 µm, first"));
        QCOMPARE(markers.at(0)->GetChannel(), 2);
        // Relative times 1500 and 2500 come back as 1.5 and 2.5 seconds, in file order.
        QCOMPARE(markers.at(0)->GetRelativeSeconds(), 1.5);
        QCOMPARE(markers.at(1)->GetRelativeSeconds(), 2.5);
    }

    // A gap's entry is written after a note made meanwhile; read from the
    // file, each marker stands at its own time, within the recording.
    void lateEntryFromTheFile()
    {
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.path() + "/r.glv", header20()));
        // A small all-zero data file lets the open reach status 0 and go on to read the lab book.
        QVERIFY(writeBytes(dir.path() + "/r_000.dat", QByteArray(20, '\0')));
        QVERIFY(writeBytes(dir.path() + "/r_lab_book.txt",
                           "_Lab book notes:\n"
                           "10:00:05.000, 00:00:05.000, Written Note, 'seal ok'\n"
                           "10:00:02.500, 00:00:02.500, Written Note, '612272 samples (3.061 s) are missing before "
                           "this point: the amplifier's buffer overflowed'\n"
                           "10:00:07.000, 00:00:07.000, Written Note, 'after'\n"));
        MultiFileReader reader(dir.path() + "/r.glv");
        QCOMPARE(reader.getStatus(), 0);
        QVERIFY(reader.GetMarkerStore());
        QList<double> seconds;
        for (const Marker *m : reader.GetMarkerStore()->GetAllMarker())
            seconds << m->GetRelativeSeconds();
        // The times keep file order, 5, 2.5, 7; the 2.5 s entry is not pushed a day ahead although
        // it is earlier than the note before it.
        QCOMPARE(seconds, (QList<double>{5, 2.5, 7}));
    }

    void noMarkers_data()
    {
        QTest::addColumn<QByteArray>("labBook");
        QTest::addColumn<bool>("exists");
        // No lab book file means no store at all; any lab book file, even one with nothing
        // parsable, gives an existing but empty store.
        QTest::newRow("no lab book") << QByteArray() << false;
        QTest::newRow("only blank lines") << QByteArray("\n  \n\t\n") << true;
        QTest::newRow("head lines only") << QByteArray("_Session lab book file: x\n_Lab book notes:\n") << true;
        // A line without end, far longer than any entry: cut, never held whole.
        QTest::newRow("an endless line") << QByteArray(3 << 20, 'x') << true;
    }
    void noMarkers()
    {
        QFETCH(QByteArray, labBook);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.path() + "/r.glv", header20()));
        QVERIFY(writeBytes(dir.path() + "/r_000.dat", QByteArray(20, '\0')));
        // Only rows marked exists write a file, so the "no lab book" row's empty bytes are never
        // written.
        if (exists)
            QVERIFY(writeBytes(dir.path() + "/r_lab_book.txt", labBook));
        MultiFileReader reader(dir.path() + "/r.glv");
        QCOMPARE(reader.getStatus(), 0);
        QCOMPARE(reader.ExistMarkers(), exists);
        QCOMPARE(reader.GetMarkerStore() != nullptr, exists);
        // Blank lines, head lines starting with "_" and an unterminated 3 MiB line all yield zero
        // markers.
        if (exists)
            QVERIFY(reader.GetMarkerStore()->GetAllMarker().isEmpty());
        // The lab book name is derived from the header path whether or not the file exists.
        QCOMPARE(reader.getLabbookFileName(), dir.path() + "/r_lab_book.txt");
    }

    void notLoadable_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("reason");
        // The accepted range and the rate the header gives, as the acquisition program's refusal of a rate.
        const auto noRate = [](const QString &found) {
            // The reason names the accepted interval and quotes the rate as the header gives it,
            // or "none" when it gives no rate.
            return "no valid sampling rate: expected a sampling rate in interval [1, 100000000] Hz; found: " + found;
        };
        // A "NOT LOADABLE IN PNQ:" line makes its remaining text the reason.
        QTest::newRow("not-loadable line")
            << header20("10 kHz", 4, "1 2 3 4", "NOT LOADABLE IN PNQ: time stamp in raw data\n")
            << "time stamp in raw data";
        // Without a rate no sample has a time.
        QTest::newRow("no rate line") << QByteArray("GLV Version: 2.0\n\nChannels: 4\nActive channels: 1\n")
                                      << noRate("none");
        // Zero, negative, NaN and infinite rates are all refused with the same reason, quoting the
        // header's text.
        QTest::newRow("0 kHz") << header20("0 kHz") << noRate("0 kHz");
        QTest::newRow("-5 kHz") << header20("-5 kHz") << noRate("-5 kHz");
        QTest::newRow("nan kHz") << header20("nan kHz") << noRate("nan kHz");
        QTest::newRow("inf Hz") << header20("inf Hz") << noRate("inf Hz");
        QTest::newRow("above 100 MHz") << header20("101 MHz") << noRate("101 MHz");
        // Both bounds are inclusive: 1 Hz and 100 MHz load with an empty reason.
        QTest::newRow("100 MHz is a rate") << header20("100 MHz") << "";
        // Just past the bound: the rate found is said with all its digits.
        QTest::newRow("100.000001 MHz") << header20("100.000001 MHz") << noRate("100.000001 MHz");
        // 100.0000000001 MHz is only 0.0001 Hz above the bound and is still refused, and quoted
        // with every digit.
        QTest::newRow("100.0000000001 MHz") << header20("100.0000000001 MHz") << noRate("100.0000000001 MHz");
        // Slower than any amplifier: a lab book moved by it would shift past every time.
        QTest::newRow("1e-300 Hz") << header20("1e-300 Hz") << noRate("1e-300 Hz");
        // 0.999 Hz is just under the 1 Hz floor.
        QTest::newRow("below 1 Hz") << header20("0.999 Hz") << noRate("0.999 Hz");
        QTest::newRow("1 Hz is a rate") << header20("1 Hz") << "";
        // A version 1.0 header with no rate field gives the reason "none".
        QTest::newRow("version 1.0 without rate") << QByteArray("Corvida Tessa Channels: 4") << noRate("none");
        // For version 1.0 the rate checked is the base rate times the oversampling factor: 80 MHz
        // x2 = 160 MHz, over the bound although 80 MHz alone is not.
        QTest::newRow("version 1.0, oversampled past 100 MHz")
            << QByteArray("Corvida Tessa (SR): 80 MHz Oversampling x2 enabled") << noRate("160 MHz");
        // An empty header file reads as having no rate.
        QTest::newRow("empty file") << QByteArray() << noRate("none");
        // Read as unreadable, so as an empty header.
        QTest::newRow("above 1 MiB") << header20() + QByteArray((1 << 20) + 1, ' ') << noRate("none");
    }
    void notLoadable()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.path() + "/r.glv";
        QVERIFY(writeBytes(path, header));
        // A data file is present, so a refusal comes from the header rather than from finding no
        // data.
        QVERIFY(writeBytes(dir.path() + "/r_000.dat", QByteArray(100, '\0')));
        MultiFileReader reader(path);
        // Status 5 marks a header that cannot be loaded; the reason and the loadable flag must
        // agree with it, and a refused reader reports size 0.
        QCOMPARE(reader.getStatus(), reason.isEmpty() ? 0 : 5);
        QCOMPARE(reader.getHeader().loadable, reason.isEmpty());
        QCOMPARE(reader.getHeader().notLoadableReason, reason);
        if (!reason.isEmpty())
            QCOMPARE(reader.getSize(), 0LL);
    }

    // A value no recording can hold is refused as a damaged file is, before any data file is read.
    void damagedHeader_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("status");
        // A single bad active channel number among several gives status 4, as do negative numbers
        // and 1025; "1 9" on a four-channel header still opens.
        QTest::newRow("lowest int") << "-2147483648" << 4;
        QTest::newRow("one number of several") << "1 2 -3" << 4;
        QTest::newRow("beyond any device") << "1025" << 4;
        QTest::newRow("beyond the device only") << "1 9" << 0;
    }
    void damagedHeader()
    {
        QFETCH(QString, active);
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.path() + "/r.glv", header20("10 kHz", 4, active)));
        QVERIFY(writeBytes(dir.path() + "/r_000.dat", QByteArray(120, '\0')));
        MultiFileReader reader(dir.path() + "/r.glv");
        QTEST(reader.getStatus(), "status");
        // A reader that opened has samples to read; one that refused reports size 0.
        QCOMPARE(reader.getSize() > 0, reader.getStatus() == 0);
    }

    // Headers are UTF-8, as written.
    void utf8Header()
    {
        QTemporaryDir dir;
        // The header bytes are UTF-8; é and µ must survive into model and bandwidth, the model
        // being the text after "Corvida ".
        QVERIFY(writeBytes(dir.path() + "/r.glv", QString("GLV Version: 2.0\n\nCorvida Téssa\nSampling frequency (SR): "
                                                          "10 kHz\nFinal bandwidth: 5µ\nActive channels: 1\n")
                                                      .toUtf8()));
        QVERIFY(writeBytes(dir.path() + "/r_000.dat", QByteArray(80, '\0')));
        MultiFileReader reader(dir.path() + "/r.glv");
        QCOMPARE(reader.getStatus(), 0);
        QCOMPARE(reader.getHeader().model, QString("Téssa"));
        QCOMPARE(reader.getHeader().bandwidth, QString("5µ"));
    }

    void missingHeader()
    {
        // A header that cannot be opened gives status 5 and an empty header with version 0.
        MultiFileReader reader("/nonexistent/folder/r.glv");
        QCOMPARE(reader.getStatus(), 5);
        QCOMPARE(reader.getHeader().version, 0);
    }

    void pathLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("status");
        // A path of up to 1004 characters before ".glv" gets past the length check and then fails
        // with status 2, as no data file is written; 1005 characters gives status 1.
        QTest::newRow("1004 characters pass") << 1004 << 2;
        QTest::newRow("1005 characters") << 1005 << 1;
    }
    void pathLength()
    {
        QFETCH(int, length);
        QTemporaryDir dir;
        // Folders of at most 200 characters down to a header whose path less ".glv" has `length` characters.
        QString base = dir.path();
        // Adds 200-character folders while more than 202 characters remain, then a name fills the
        // rest: from a 30-character temporary folder and length 1004, four folders reach 834 and
        // "/" plus 169 r's reach 1004.
        while (length - base.size() > 202)
            base += "/" + QString(200, 'd');
        base += "/" + QString(length - base.size() - 1, 'r');
        // Checks the arithmetic above before relying on it.
        QCOMPARE(base.size(), length);
        QVERIFY(writeBytes(base + ".glv", header20()));
        MultiFileReader reader(base + ".glv");
        QTEST(reader.getStatus(), "status");
    }

    void dataFiles_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        // Status 2 means no data file was found for the header's name.
        QTest::newRow("none") << QStringList{} << 2 << "";
        QTest::newRow("other names only") << QStringList{"s_000.dat", "r.txt"} << 2 << "";
        // With both a .dat and a .csv file present, the raw .dat file is used.
        QTest::newRow("dat and csv: raw") << QStringList{"r_000.csv", "r_000.dat"} << 0 << "dat";
        QTest::newRow("csv") << QStringList{"r_000.csv"} << 0 << "csv";
        // The name matches as text, not as a pattern.
        QTest::newRow("any file name after the name") << QStringList{"rx.dat"} << 0 << "dat";
    }
    void dataFiles()
    {
        QFETCH(QStringList, files);
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.path() + "/r.glv", header20()));
        for (const QString &f : files)
            QVERIFY(writeBytes(dir.path() + "/" + f, QByteArray("1,2,3,4,5\n")));
        MultiFileReader reader(dir.path() + "/r.glv");
        QTEST(reader.getStatus(), "status");
        QFETCH(QString, kind);
        QCOMPARE(reader.isDatRecording(), kind == "dat");
        QCOMPARE(reader.isCsvRecording(), kind == "csv");
        // None of these files is ABF, so that flag stays false in every row.
        QCOMPARE(reader.isAbfRecording(), false);
    }

    void wildcardInName()
    {
        QTemporaryDir dir;
        // The square brackets in "r[1]" are taken literally, so "r1_000.dat" does not match and no
        // data file is found.
        QVERIFY(writeBytes(dir.path() + "/r[1].glv", header20()));
        QVERIFY(writeBytes(dir.path() + "/r1_000.dat", QByteArray(20, '\0')));
        MultiFileReader reader(dir.path() + "/r[1].glv");
        QCOMPARE(reader.getStatus(), 2);
    }

    // ABF files of a version 2.0 header: segments by channel, and files that cannot be read.
    void abfStatus_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("status");
        QTest::newRow("as written") << "" << 0;
        QTest::newRow("channel 3 has a file fewer") << "remove CH003_001" << 3;
        QTest::newRow("an extra segment") << "copy CH001_001 CH001_003" << 3;
        QTest::newRow("operation mode 4") << "mode 4" << 4;
        QTest::newRow("episodic mode 5 reads") << "mode 5" << 0;
        QTest::newRow("no protocol section") << "protocol block 0" << 4;
        QTest::newRow("protocol beyond the file") << "protocol block 99999" << 4;
        QTest::newRow("ADC section beyond the file") << "adc count 100000" << 4;
        QTest::newRow("data beyond the file") << "data count 1000000000" << 4;
        QTest::newRow("negative data count") << "data count -2" << 4;
        QTest::newRow("ADC range 0") << "range 0" << 4;
        QTest::newRow("ADC range inf") << "range inf" << 4;
        QTest::newRow("gain 0") << "gain 0" << 4;
        QTest::newRow("gain nan") << "gain nan" << 4;
        QTest::newRow("scale factor 0") << "scale 0" << 4;
        QTest::newRow("gain x scale underflows") << "gain 1e-30 scale 1e-30" << 4;
        QTest::newRow("not ABF at all") << "garbage" << 4;
        QTest::newRow("empty file") << "empty" << 4;
    }
    void abfStatus()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        // Four ABF channels, one switched off, and 3000 samples split every 1500, so each of the
        // three active channels has its own files.
        fixture::Spec spec = fixture::specIn(dir.path(), fixture::Format::Abf);
        spec.switchedOff = {false, true, false, false};
        spec.samples = 3000;
        spec.samplesPerFile = 1500;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        const QString file = r.base + "_CH001_001.abf";
        const QStringList words = damage.split(' ');
        // Turns a damage word into a float, mapping "inf" and "nan" explicitly and everything else
        // through toFloat.
        const auto number = [](const QString &w) {
            return w == "inf" ? std::numeric_limits<float>::infinity()
                   : w == "nan" ? std::numeric_limits<float>::quiet_NaN() : w.toFloat();
        };
        // Each row names one edit: removing or copying a channel's file, or overwriting the field
        // of CH001_001 at the offset paired with its word below.
        if (damage.startsWith("remove"))
            QVERIFY(QFile::remove(r.base + "_" + words[1] + ".abf"));
        else if (damage.startsWith("copy"))
            QVERIFY(QFile::copy(r.base + "_" + words[1] + ".abf", r.base + "_" + words[2] + ".abf"));
        else if (damage.startsWith("mode"))
            QVERIFY(patchFile<qint16>(file, 512 + 0, qint16(words[1].toInt())));
        else if (damage.startsWith("protocol block"))
            QVERIFY(patchFile<quint32>(file, ABF::ProtocolSection, words[2].toUInt()));
        else if (damage.startsWith("adc count"))
            QVERIFY(patchFile<qint64>(file, ABF::ADCSection + 8, words[2].toLongLong()));
        else if (damage.startsWith("data count"))
            QVERIFY(patchFile<qint64>(file, ABF::DataSection + 8, words[2].toLongLong()));
        else if (damage.startsWith("range"))
            QVERIFY(patchFile<float>(file, 512 + 110, number(words[1])));
        else if (damage.startsWith("gain")) {
            // For "gain 1e-30 scale 1e-30" words[3] is the scale, so both fields are set and their
            // product, 1e-60, underflows float.
            QVERIFY(patchFile<float>(file, 1024 + 28, number(words[1])));
            if (words.size() > 3)
                QVERIFY(patchFile<float>(file, 1024 + 40, number(words[3])));
        } else if (damage.startsWith("scale"))
            QVERIFY(patchFile<float>(file, 1024 + 40, number(words[1])));
        else if (damage == "garbage")
            QVERIFY(writeBytes(file, QByteArray(5000, 'x')));
        else if (damage == "empty")
            QVERIFY(writeBytes(file, QByteArray()));
        MultiFileReader reader(r.header);
        // Status 3 marks files whose segments differ across channels; status 4 a file whose
        // contents are refused.
        QTEST(reader.getStatus(), "status");
        if (reader.getStatus() == 0) {
            // The size counts samples per channel across all segments, the same 3000 the fixture
            // wrote.
            QCOMPARE(reader.getSize(), 3000LL);
            // The writer's last split came after the last batch: each channel ends with an empty segment.
            QCOMPARE(reader.getSegments().size(), 9);
        }
    }
};

// QTEST_MAIN, unlike QTEST_APPLESS_MAIN, creates an application object before the tests run.
QTEST_MAIN(TestMultiFileReader)
#include "tst_multifilereader.moc"
