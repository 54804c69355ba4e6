#include "tools/ccftool/CcfTool.h"

#include "acquisition/config/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

class TestCcfTool : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> tmp;

    QString file(const QString &name) const { return tmp->path() + "/" + name; }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Scrambles plain text into a file the way the build does.
    QString scrambled(const QByteArray &plain)
    {
        const QString p = file("plain.txt");
        const QString s = file("scrambled.ccf2");
        write(p, plain);
        QString error;
        if (!ccftool::encodeFile(p, s, &error))
            qWarning() << error;
        return s;
    }
    static QStringList sampleSources()
    {
        return QDir(SAMPLE_FOLDER "/src").entryList({"*.txt"}, QDir::Files, QDir::Name);
    }

private slots:
    void init()
    {
        tmp.reset(new QTemporaryDir);
        QVERIFY(tmp->isValid());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one line, no line end") << QByteArray("confbytes 4");
        QTest::newRow("CRLF and tabs") << QByteArray("confbytes\t4\r\n\r\n# note\r\n");
        QTest::newRow("every byte value") << all;
        for (const QString &name : sampleSources())
            QTest::newRow(qPrintable(name)) << read(SAMPLE_FOLDER "/src/" + name);
    }
    void roundTrip()
    {
        QFETCH(QByteArray, plain);
        const QString s = scrambled(plain);
        QCOMPARE(read(s).size(), 2 * plain.size());
        QString error;
        QVERIFY(ccftool::decodeFile(s, file("back.txt"), &error));
        QCOMPARE(read(file("back.txt")), plain);
        // What the program reads is the same text.
        QCOMPARE(utils::decrypt(read(s)), QString::fromLatin1(plain.constData(), plain.size()));
    }

    void keywordsNotInClear_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : sampleSources())
            QTest::newRow(qPrintable(name)) << name;
    }
    void keywordsNotInClear()
    {
        QFETCH(QString, name);
        const QByteArray plain = read(SAMPLE_FOLDER "/src/" + name);
        const QByteArray bytes = read(scrambled(plain));
        QSet<QString> keywords;
        for (const QString &line : QString::fromLatin1(plain).split('\n')) {
            const QString clean = utils::cleanConfigLine(line);
            if (!clean.isEmpty())
                keywords << clean.section(' ', 0, 0);
        }
        QVERIFY(keywords.contains("confbytes"));
        for (const QString &k : keywords)
            QVERIFY2(!bytes.contains(k.toLatin1()), qPrintable(k));
        QVERIFY(!bytes.contains("Corvida"));
    }

    // The summary of each sample configuration, checked by hand against its plain text.
    void sampleSummaries_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : sampleSources())
            QTest::newRow(qPrintable(name)) << name;
    }
    void sampleSummaries()
    {
        QFETCH(QString, name);
        const QString s = scrambled(read(SAMPLE_FOLDER "/src/" + name));
        bool success = false;
        const QString report = ccftool::checkReport(s, &success);
        const QString expected = QString::fromUtf8(
            read(QString(TEST_DATA_DIR "/") + QFileInfo(name).completeBaseName() + ".summary"));
        QCOMPARE(report, expected);
        QVERIFY(success);
    }

    void checkErrors_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QString>("status");
        QTest::newRow("argument count")
            << QByteArray("# header\nconfbytes 2 3\n")
            << "confbytes keyword expects exactly 1 parameter: 2 found on line: 2";
        QTest::newRow("GUI block")
            << QByteArray("confbytes 2\ntab Main\nparam Gain\nnumber 2\n")
            << "expected type but found number on line: 4";
        QTest::newRow("group kind")
            << QByteArray("tab Main\nparam Gain\ntype slider\n")
            << "expected [radio, check, value, button, checkbutton, zapbutton] but found slider on line: 3";
        QTest::newRow("conversion without line") << QByteArray("fs fast\n")
                                                 << "double expected but \"fast\" found";
    }
    void checkErrors()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QString, status);
        bool success = true;
        const QString report = ccftool::checkReport(scrambled(plain), &success);
        QVERIFY(!success);
        QCOMPARE(report, status + "\n");
    }

    void commandLine()
    {
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        const QString plain = file("p.txt");
        write(plain, "confbytes 4\nfs 1000\n");

        QCOMPARE(ccftool::run({"encode", plain, file("s.ccf2")}, out, err), 0);
        QCOMPARE(ccftool::run({"check", file("s.ccf2")}, out, err), 0);
        out.flush();
        QVERIFY(outText.startsWith("SUCCESS\nbytes: 4\n"));
        QVERIFY(outText.contains("sampling rates: 1000 Hz\n"));
        QCOMPARE(ccftool::run({"decode", file("s.ccf2"), file("d.txt")}, out, err), 0);
        QCOMPARE(read(file("d.txt")), read(plain));

        outText.clear();
        QCOMPARE(ccftool::run({"check", file("none.ccf2")}, out, err), 1);
        out.flush();
        QCOMPARE(outText, "Config file " + file("none.ccf2") + " not found in Corvida/configs folder\n");

        QCOMPARE(ccftool::run({"encode", file("none.txt"), file("x.ccf2")}, out, err), 1);
        QVERIFY(!QFile::exists(file("x.ccf2")));
        QCOMPARE(ccftool::run({"encode", plain, tmp->path() + "/no/such/dir/x.ccf2"}, out, err), 1);
        QCOMPARE(ccftool::run({}, out, err), 2);
        QCOMPARE(ccftool::run({"check"}, out, err), 2);
        QCOMPARE(ccftool::run({"encode", plain}, out, err), 2);
        QCOMPARE(ccftool::run({"scramble", plain, plain}, out, err), 2);
        err.flush();
        QVERIFY(errText.contains("usage: ccftool encode PLAIN OUT"));
    }
};

QTEST_GUILESS_MAIN(TestCcfTool)
#include "tst_ccftool.moc"
