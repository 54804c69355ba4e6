// Both header grammars, from header texts to the fields the reader keeps.
#include "analysis/files/GlvHeader.h"

#include <QtTest>

// Registering these vector types lets QTest::addColumn, QFETCH and QTEST carry the active-channel
// indices and switched-off flags used by activeChannels_data.
Q_DECLARE_METATYPE(QVector<int>)
Q_DECLARE_METATYPE(QVector<bool>)

class TestGlvHeader : public QObject
{
    Q_OBJECT

private slots:
    void versions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("channels");
        // The first word is not "GLV", so the one-line grammar applies, the model is the word
        // after the first and the channels field gives 2.
        QTest::newRow("first word not GLV: all 1.0") << "Corvida Quil Channels: 2" << 0 << "Quil" << 2;
        // The "GLV" test is case-sensitive: "glv" falls back to 1.0 even though "2.0" follows, and
        // the channel count is the model's default of 4.
        QTest::newRow("glv in lower case is no GLV") << "glv Version: 2.0\nCorvida Quil" << 0 << "Quil" << 4;
        // With "GLV" followed by "1.0", the rest is read as a 1.0 header that starts after the
        // version word, so the model is still found.
        QTest::newRow("GLV and 1.0: 1.0 after the version word")
            << "GLV Version: 1.0 Corvida Tessa" << 0 << "Tessa" << 4;
        // The second and third words are not read again.
        QTest::newRow("GLV and another word: 1.0 after the third")
            << "GLV Corvida Zenob Channels: 3" << 0 << "" << 3;
        // The 2.0 grammar skips the blank line, takes the model from the second word of its line
        // and reads the "Channels:" line.
        QTest::newRow("GLV 2.0: lines") << "GLV Version: 2.0\n\nCorvida Tessa amplifier\nChannels: 4\n" << 1
                                        << "Tessa" << 4;
        // Version 1 follows from "GLV" plus "2.0", whatever the word between them. With no
        // channels line the count stays -1, unlike 1.0's per-model default. The model line here
        // starts in lower case and is still read.
        QTest::newRow("second word plays no part") << "GLV anything 2.0\ncorvida Mira\n" << 1 << "Mira" << -1;
        // An empty text is a 1.0 header with no model, so it gets the single-channel default.
        QTest::newRow("empty") << "" << 0 << "" << 1;
        QTest::newRow("v1.0 Zenob without channels line: 16") << "Corvida Zenob" << 0 << "Zenob" << 16;
        QTest::newRow("v1.0 other model: 1") << "Corvida Mira" << 0 << "Mira" << 1;
        // 1025 is over the 1024 bound, so the field is dropped and this model's default of 16
        // applies.
        QTest::newRow("v1.0 channels beyond any device: as if absent") << "Corvida Zenob Channels: 1025" << 0
                                                                        << "Zenob" << 16;
        // Under 2.0 an out-of-bound count leaves the unset value -1, since this grammar has no
        // model default.
        QTest::newRow("v2.0 channels beyond any device: as if absent") << "GLV V 2.0\nChannels: 5000\n" << 1 << ""
                                                                        << -1;
        // The bound is inclusive: 1024 is kept.
        QTest::newRow("v2.0 channels at the bound") << "GLV V 2.0\nChannels: 1024\n" << 1 << "" << 1024;
    }
    // QTEST compares each field with the column of the same name in the current row.
    void versions()
    {
        QFETCH(QString, text);
        const MfrHeader_t h = glv::parse(text);
        QTEST(h.version, "version");
        QTEST(h.model, "model");
        QTEST(h.channelsNumber, "channels");
    }

    // A version 1.0 header records every channel.
    void version10Fields()
    {
        // The whole 1.0 header is one line, so each field is found by its keyword and runs up to
        // the next keyword.
        const MfrHeader_t h = glv::parse(
            "Corvida Tessa Range: 200 pA Bandwidth: 10 kHz final (SR: 20 kHz) Oversampling x2 enabled "
            "Acquisition time: 05/03/2024 14:07:09.250");
        // "Range: 200 pA" splits into the number and the unit word that follows it.
        QCOMPARE(h.range, 200);
        QCOMPARE(h.rangeUnit, QString("pA"));
        // The stop word "(SR:" ends the bandwidth and is read as the rate keyword.
        QCOMPARE(h.bandwidth, QString("10 kHz final "));
        QCOMPARE(h.samplingRateUnit, QString("kHz"));
        // The Hz value is the stored rate times 1000: 39.0625 × 1000 = 39062.5.
        QCOMPARE(h.samplingRate, 39.0625); // 20 x 2 = 40, its nominal value
        QCOMPARE(h.samplingRateHz, 39062.5);
        // The acquisition time is kept as the raw text after its keyword, not parsed.
        QCOMPARE(h.acquisitionTime, QString("05/03/2024 14:07:09.250"));
        // With no channels field, the model default of 4 sets the size: indices 0 to 3, none
        // switched off, count 4.
        QCOMPARE(h.activeChannels, (QVector<int>{0, 1, 2, 3}));
        QCOMPARE(h.switchedOff, QVector<bool>(4, false));
        QCOMPARE(h.activeChannelsNumber, 4);

        // Here the oversampling keyword comes before the rate keyword, and the bandwidth ends at
        // "Oversampling" with its trailing blank kept. The factor still applies once the rate is
        // read.
        const MfrHeader_t pending = glv::parse("Bandwidth: 1 kHz Oversampling x4 enabled (SR): 5 kHz");
        QCOMPARE(pending.bandwidth, QString("1 kHz "));
        QCOMPARE(pending.samplingRate, 19.53125); // 5 x 4 = 20, then its nominal value
        const MfrHeader_t noRate = glv::parse("Corvida Tessa");
        // With no rate keyword, the 1.0 grammar leaves -1. The 2.0 grammar leaves 0.0 in the same
        // case, as rates_data shows.
        QCOMPARE(noRate.samplingRate, -1.0);
        const MfrHeader_t notEnabled = glv::parse("(SR): 10 kHz Oversampling x4 disabled");
        // The word after the factor is "disabled", not "enabled", so only the nominal scaling
        // applies: 10 / 1.024 = 9.765625.
        QCOMPARE(notEnabled.samplingRate, 9.765625);
    }

    // In 2.0, "Active channels:" lists one-based numbers. Each is stored as a zero-based index,
    // and the flags, sized by the channels line, are true for every channel not listed.
    void activeChannels_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QVector<int>>("active");
        QTest::addColumn<QVector<bool>>("off");
        QTest::addColumn<int>("activeNumber");
        QTest::addColumn<bool>("damaged");
        // "1 3" gives indices 0 and 2, so channels 0 and 2 are on and 1 and 3 are switched off,
        // with a count of 2.
        QTest::newRow("1 and 3 of 4") << "Channels: 4\nActive channels: 1 3\n" << QVector<int>{0, 2}
                                      << QVector<bool>{false, true, false, true} << 2 << false;
        // An empty list switches every channel off, with a count of 0. It is not a damaged header.
        QTest::newRow("none") << "Channels: 2\nActive channels:\n" << QVector<int>{} << QVector<bool>{true, true} << 0
                              << false;
        // Outside the device: it sizes the rows, marks nothing.
        QTest::newRow("number beyond the channels") << "Channels: 2\nActive channels: 2 9\n" << QVector<int>{1, 8}
                                                    << QVector<bool>{true, false} << 2 << false;
        // "0" and a word both become index -1 (zero minus one), are counted, mark nothing and do
        // not damage the header.
        QTest::newRow("zero and words") << "Channels: 2\nActive channels: 0 x\n" << QVector<int>{-1, -1}
                                        << QVector<bool>{true, true} << 2 << false;
        // The flags are sized by the channels line, so an active line read before it keeps its
        // indices but leaves no flags. Line order matters.
        QTest::newRow("before the channels line: no flags") << "Active channels: 1\nChannels: 2\n" << QVector<int>{0}
                                                            << QVector<bool>{} << 1 << false;
        // This builds a list of 1025 entries, one more than the 1024 bound. The whole line is then
        // dropped without marking the header damaged.
        QString many = "Channels: 4\nActive channels:";
        for (int i = 0; i < 1025; ++i)
            many += " 1";
        QTest::newRow("a list beyond any device: as if absent") << many << QVector<int>{} << QVector<bool>{} << 0
                                                                << false;
        // 1024 is the highest accepted number and becomes index 1023. It is past these two
        // channels, so both stay switched off.
        QTest::newRow("1024 is a channel") << "Channels: 2\nActive channels: 1024\n" << QVector<int>{1023}
                                           << QVector<bool>{true, true} << 1 << false;
        // A number no device has: the line is dropped and the header damaged.
        QTest::newRow("lowest int") << "Channels: 2\nActive channels: -2147483648\n" << QVector<int>{}
                                    << QVector<bool>{} << 0 << true;
        // A single bad value drops the whole line, including the good numbers before it, and marks
        // the header damaged.
        QTest::newRow("negative among good ones") << "Channels: 4\nActive channels: 1 -1 3\n" << QVector<int>{}
                                                  << QVector<bool>{} << 0 << true;
        QTest::newRow("beyond any device") << "Channels: 2\nActive channels: 1025\n" << QVector<int>{}
                                           << QVector<bool>{} << 0 << true;
        // A value too large for 32 bits counts as damage rather than wrapping to another channel.
        QTest::newRow("beyond 32 bits") << "Channels: 2\nActive channels: 99999999999\n" << QVector<int>{}
                                        << QVector<bool>{} << 0 << true;
    }
    void activeChannels()
    {
        QFETCH(QString, lines);
        // This prefix makes every row read under the 2.0 grammar, as the versions rows show.
        const MfrHeader_t h = glv::parse("GLV Version: 2.0\n\n" + lines);
        QTEST(h.activeChannels, "active");
        QTEST(h.switchedOff, "off");
        QTEST(h.activeChannelsNumber, "activeNumber");
        QTEST(h.damaged, "damaged");
    }

    // The rate line is found by its first words, matched without regard to case. The stored kHz
    // rate is the written value times any enabled factor, divided by 1.024; 100 kHz is kept as
    // written. The Hz column multiplies the rate by its unit.
    void rates_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("hz");
        QTest::newRow("80 kHz") << "Sampling frequency (SR): 80 kHz" << 78.125 << 78125.0;
        // The enabled factor multiplies first: 10 × 2 = 20, and 20 / 1.024 = 19.53125 kHz, or
        // 19531.25 Hz.
        QTest::newRow("10 with factor 2")
            << "Sampling frequency (SR): 10 kHz\nOversampling (2) enabled" << 19.53125 << 19531.25;
        QTest::newRow("factor not enabled") << "Sampling frequency (SR): 10 kHz\nOversampling (2) off" << 9.765625
                                            << 9765.625;
        // Only the lower-case "enabled" turns the factor on, so this row keeps 10 / 1.024.
        QTest::newRow("Enabled is case-sensitive") << "Sampling frequency (SR): 10 kHz\nOversampling (2) Enabled"
                                                   << 9.765625 << 9765.625;
        QTest::newRow("100 stays") << "sampling FREQUENCY (sr) 100 kHz" << 100.0 << 100000.0;
        // 1.25 / 1.024 = 1.220703125, and × 1000 gives 1220.703125 Hz.
        QTest::newRow("1.25 kHz") << "Sampling frequency (SR): 1.25 kHz" << 1.220703125 << 1220.703125;
        // Rates in MHz, GHz or Hz are kept as written. Only the Hz column scales them, by 1e6, 1e9
        // or 1.
        QTest::newRow("MHz") << "Sampling frequency (SR): 2 MHz" << 2.0 << 2e6;
        QTest::newRow("mHz is mega too") << "Sampling frequency (SR): 2 mHz" << 2.0 << 2e6;
        QTest::newRow("GHz") << "Sampling frequency (SR): 3 GHz" << 3.0 << 3e9;
        QTest::newRow("Hz") << "Sampling frequency (SR): 500 Hz" << 500.0 << 500.0;
        // With no rate line, both values stay 0.0.
        QTest::newRow("no rate line") << "Channels: 4" << 0.0 << 0.0;
        // A rate line without its unit word has too few words, so it sets nothing.
        QTest::newRow("too few words: ignored") << "Sampling frequency (SR): 50" << 0.0 << 0.0;
        // The second word must be "frequency". "rate" leaves the rate unset.
        QTest::newRow("other second word: no rate") << "Sampling rate (SR): 50 kHz" << 0.0 << 0.0;
    }
    void rates()
    {
        QFETCH(QString, lines);
        // The trailing newline ends the rate line as it would in a file.
        const MfrHeader_t h = glv::parse("GLV Version: 2.0\n\n" + lines + "\n");
        QTEST(h.samplingRate, "rate");
        QTEST(h.samplingRateHz, "hz");
    }

    void version20Lines()
    {
        // The model line has leading and trailing blanks and a CRLF ending, so trimming has to
        // come before the second word is taken.
        const MfrHeader_t h = glv::parse("GLV Version: 2.0\n\n"
                                         "  Corvida Tessa four-channel nanopore amplifier  \r\n"
                                         "Range: 2 nA\n"
                                         "Voltage range: 500 mV\n"
                                         "Final bandwidth: 5 kHz\n"
                                         "Acquisition start time: 05/03/2024 14:07:09.250\n"
                                         "Range:\n"
                                         "Acquisition start time: 06/03/2024\n");
        QCOMPARE(h.model, QString("Tessa"));
        QCOMPARE(h.range, 2); // the short "Range:" line is ignored, the voltage range is no range line
        QCOMPARE(h.rangeUnit, QString("nA"));
        // In 2.0, the bandwidth keeps only the number "5", while a 1.0 bandwidth keeps the text up
        // to the next keyword.
        QCOMPARE(h.bandwidth, QString("5"));
        // The later start line holds only a date and leaves the first value in place.
        QCOMPARE(h.acquisitionTime, QString("05/03/2024 14:07:09.250"));
        // A header without a not-loadable line stays loadable.
        QVERIFY(h.loadable);
        // A range without its unit, as a version 1.0 header may give it, reads as it is written.
        const MfrHeader_t bare = glv::parse("GLV Version: 2.0\n\nRange: 200\n");
        QCOMPARE(bare.range, 200);
        QCOMPARE(bare.rangeUnit, QString());
    }

    // The start as written, and in the shorter forms older or hand-made
    // headers have; anything else does not read.
    void startForms_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("clock");
        // startDate and startClock parse the same text on their own, and each returns an invalid
        // QDate or QTime when its part is not in an accepted form.
        QTest::newRow("as written") << "05/03/2024 14:07:09.042" << QDate(2024, 3, 5) << QTime(14, 7, 9, 42);
        QTest::newRow("no ms") << "05/03/2024 14:07:09" << QDate(2024, 3, 5) << QTime(14, 7, 9);
        // Day, month and hour may have one digit. The fraction is read as decimal seconds, so ".5"
        // gives 500 ms.
        QTest::newRow("a tenth") << "5/3/2024 4:07:09.5" << QDate(2024, 3, 5) << QTime(4, 7, 9, 500);
        // ".25" is a quarter second, 250 ms, not 25 ms.
        QTest::newRow("hundredths") << "05/3/2024 14:07:09.25" << QDate(2024, 3, 5) << QTime(14, 7, 9, 250);
        // A point with no digits makes only the clock invalid. The date still reads, because the
        // two parts are independent.
        QTest::newRow("a point without digits") << "05/03/2024 14:07:09." << QDate(2024, 3, 5) << QTime();
        // The fraction has at most three digits. A fourth makes the clock invalid.
        QTest::newRow("four digits of ms") << "05/03/2024 14:07:09.0420" << QDate(2024, 3, 5) << QTime();
        // A sign before any number makes both parts invalid.
        QTest::newRow("a sign") << "+5/03/2024 14:07:09.+5" << QDate() << QTime();
        // A two-digit year makes the date invalid, and hour 24 makes the clock invalid.
        QTest::newRow("two-digit year, 24 h") << "05/03/24 24:00:00" << QDate() << QTime();
        // A day the calendar lacks makes only the date invalid. The clock from the same text is
        // still valid.
        QTest::newRow("no such day") << "29/02/2023 14:07:09" << QDate() << QTime(14, 7, 9);
    }
    void startForms()
    {
        QFETCH(QString, start);
        QTEST(glv::startDate(start), "date");
        QTEST(glv::startClock(start), "clock");
    }

    void notLoadable()
    {
        // The reason is the text after the colon of the upper-case not-loadable line. Lines after
        // it are still read.
        const MfrHeader_t h = glv::parse("GLV Version: 2.0\n\nCorvida Tessa\n"
                                         "NOT LOADABLE IN PNQ: time stamp in raw data\nActive channels: 1\n");
        QVERIFY(!h.loadable);
        QCOMPARE(h.notLoadableReason, QString("time stamp in raw data"));
        // A lower-case line without the colon does not count, so the header stays loadable.
        QVERIFY(glv::parse("GLV Version: 2.0\n\nnot loadable in\n").loadable);
    }
};

// The tests only parse strings, so no application object is created.
QTEST_APPLESS_MAIN(TestGlvHeader)
#include "tst_glvheader.moc"
