// The lab books' paths, as both programs look for them.
#include "common/writers/RecordingFolder.h"

#include <QtTest>

class TestRecordingFolder : public QObject
{
    Q_OBJECT

private slots:
    void labBookPaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "run" << "/r/run/run_lab_book.txt";
        QTest::newRow("dots") << "a.b.c" << "/r/run/a.b_lab_book.txt";
        QTest::newRow("trailing dot") << "run." << "/r/run/run_lab_book.txt";
    }
    void labBookPaths()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(utils::recordingLabBookPath("/r/run/", name), path);
        QCOMPARE(utils::sessionLabBookPath("/h", QDateTime(QDate(2024, 3, 7), QTime(9, 5, 2))),
                 QString("/h/TWK/Labbook/labs_07-03-2024_09-05-02.txt"));
    }
};

QTEST_GUILESS_MAIN(TestRecordingFolder)
#include "tst_RecordingFolder.moc"
