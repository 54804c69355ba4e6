// The "$INFO<n>" filler that the header and the lab book share: the letter
// case is the caller's choice, the rest of the rule is one.
#include "common/writers/RecordingHeader.h"

#include <QtTest>

class TestRecordingHeader : public QObject
{
    Q_OBJECT

private slots:
    void fillInfo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("anyCase");
        QTest::addColumn<QString>("filled");
        QTest::addColumn<int>("replaced");
        QTest::newRow("any case") << "$info1 $INFO1 $Info1" << 1 << true << "x x x" << 3;
        QTest::newRow("exact case") << "$info1 $INFO1 $Info1" << 1 << false << "$info1 x $Info1" << 1;
        QTest::newRow("index matched whole") << "$INFO10 $INFO1" << 1 << false << "$INFO10 x" << 1;
        QTest::newRow("none") << "Range: $INFO0" << 2 << true << "Range: $INFO0" << 0;
    }
    void fillInfo()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(bool, anyCase);
        QFETCH(QString, filled);
        QFETCH(int, replaced);
        int found = -1;
        QCOMPARE(recordingheader::fillInfo(text, index, "x", anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive,
                                           &found),
                 filled);
        QCOMPARE(found, replaced);
    }
};

QTEST_GUILESS_MAIN(TestRecordingHeader)
#include "tst_RecordingHeader.moc"
