// The lab books' paths, as both programs look for them, and a new folder
// that is made only where nothing has its name.
#include "common/writers/RecordingFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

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

    // Whatever is at the name when mkdir runs (made there by a recording of
    // the same name a moment before, say) sends the caller to the next name;
    // only a folder that cannot be made anywhere near is a failure.
    void makeNewFolder_data()
    {
        QTest::addColumn<QString>("there"); // what has the name: "", folder, file, dangling link
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("outcome");
        QTest::newRow("free") << "" << "new" << int(utils::NewFolder::Made);
        QTest::newRow("a folder") << "folder" << "new" << int(utils::NewFolder::Taken);
        QTest::newRow("a file") << "file" << "new" << int(utils::NewFolder::Taken);
        QTest::newRow("a link to nothing") << "dangling link" << "new" << int(utils::NewFolder::Taken);
        QTest::newRow("no parent folder") << "" << "missing/new" << int(utils::NewFolder::Failed);
    }
    void makeNewFolder()
    {
        QFETCH(QString, there);
        QFETCH(QString, name);
        QFETCH(int, outcome);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (there == "folder")
            QVERIFY(QDir().mkdir(path));
        if (there == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (there == "dangling link")
            QVERIFY(QFile::link(dir.filePath("gone"), path));
        errno = 0;
        QCOMPARE(int(utils::makeNewFolder(path)), outcome);
        if (outcome == int(utils::NewFolder::Failed))
            QCOMPARE(errno, ENOENT);
        // Nothing that was there is changed or followed.
        QCOMPARE(QFileInfo(path).isDir(), there == "folder" || outcome == int(utils::NewFolder::Made));
        QCOMPARE(QFileInfo(path).isFile(), there == "file");
        QCOMPARE(QFileInfo(path).isSymLink(), there == "dangling link");
        QVERIFY(!QFileInfo::exists(dir.filePath("gone")));
    }
};

QTEST_GUILESS_MAIN(TestRecordingFolder)
#include "tst_RecordingFolder.moc"
