/*
 * Tests for locating the configuration folder and for picking a configuration file from its
 * configs.csv table. Each test runs in a fresh temporary folder four levels deep, so the relative
 * candidates resolve inside the temporary tree. The install variable is cleared before and after
 * each test. The cases cover the search order, table validity, selection by device version,
 * subversion and firmware or by serial name, version names, and keeping table rows inside the
 * folder.
 */
#include "acquisition/config/ConfigFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Lets the device enums travel through QTest data columns.
Q_DECLARE_METATYPE(DviDeviceVersion_t)
Q_DECLARE_METATYPE(DviDeviceSubversion_t)

// Every test runs in a fresh temporary folder (the folder search looks at the
// current folder), deep enough for the "../../../../" candidates.
class TestConfigFolder : public QObject
{
    Q_OBJECT

    QString savedCwd;
    // Recreated by init and reset by cleanup, which removes every file a test created.
    QScopedPointer<QTemporaryDir> tmp;
    QString cwd;

    // Relative to the current folder, so the table lands inside the temporary tree.
    void writeTable(const QByteArray &content)
    {
        QDir().mkpath("configs");
        QFile f("configs/configs.csv");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The absolute form the selection functions return, built from the resolved current path.
    QString folder() const { return cwd + "/configs/"; }

private slots:
    void initTestCase()
    {
        // That folder is found before anything a test can create, so no case here could be
        // checked.
        if (QFileInfo::exists("/Applications/twk3/configs/"))
            QSKIP("a fixed configuration folder exists on this machine and wins every search");
        savedCwd = QDir::currentPath();
    }
    void init()
    {
        qunsetenv("CORVIDA_INSTALL");
        tmp.reset(new QTemporaryDir);
        QVERIFY(tmp->isValid());
        cwd = tmp->path() + "/a/b/c/d";
        QVERIFY(QDir().mkpath(cwd));
        QVERIFY(QDir::setCurrent(cwd));
        // Re-read after the change so cwd is the form QDir::currentPath reports, which the "@cwd"
        // expectations use.
        cwd = QDir::currentPath();
    }
    void cleanup()
    {
        QDir::setCurrent(savedCwd);
        qunsetenv("CORVIDA_INSTALL");
        tmp.reset();
    }

    void folderSearchOrder_data()
    {
        QTest::addColumn<QStringList>("folders");  // created below the current folder
        QTest::addColumn<QString>("install");      // "@" = an existing folder, "" = unset
        QTest::addColumn<QString>("expected");     // "@cwd" / "@install" are placeholders

        // With nothing found, the fixed relative fallback is returned.
        QTest::newRow("nothing exists") << QStringList() << "" << "../../configs/";
        // A local folder is returned absolute, and the other candidates relative.
        QTest::newRow("local folder, absolute") << QStringList{"configs"} << "" << "@cwd/configs/";
        QTest::newRow("local beats install") << QStringList{"configs"} << "@" << "@cwd/configs/";
        // An existing install folder wins even when no configs folder lies inside it.
        QTest::newRow("install without configs inside")
            << QStringList() << "@" << "@install/configs/";
        QTest::newRow("install beats relatives")
            << QStringList{"../twk3/configs"} << "@" << "@install/configs/";
        // A set variable naming a missing folder is passed over, and the relative candidates are
        // searched.
        QTest::newRow("missing install ignored")
            << QStringList{"../twk3/configs"} << "/no/such/folder" << "../twk3/configs/";
        // Among relative candidates, twk3 four levels up comes before three levels up, twk3 before
        // a plain configs folder, and three up before two up.
        QTest::newRow("deep twk3 before shallow twk3")
            << QStringList{"../../../twk3/configs", "../../../../twk3/configs"} << ""
            << "../../../../twk3/configs/";
        QTest::newRow("twk3 before plain configs")
            << QStringList{"../../../configs", "../../../twk3/configs"} << ""
            << "../../../twk3/configs/";
        QTest::newRow("three up before two up")
            << QStringList{"../../configs", "../../../configs"} << "" << "../../../configs/";
        QTest::newRow("two up") << QStringList{"../../configs"} << "" << "../../configs/";
    }
    void folderSearchOrder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, install);
        QFETCH(QString, expected);
        for (const QString &f : folders)
            QVERIFY(QDir().mkpath(f));
        QString installDir;
        if (install == "@") {
            installDir = tmp->path() + "/install";
            QVERIFY(QDir().mkpath(installDir));
            qputenv("CORVIDA_INSTALL", installDir.toLatin1());
        } else if (!install.isEmpty()) {
            qputenv("CORVIDA_INSTALL", install.toLatin1());
        }
        // Placeholders become the real paths only now that both are known.
        expected.replace("@cwd", cwd).replace("@install", installDir);
        QCOMPARE(utils::getConfigDir(), expected);
    }

    void emptyInstallVariableIgnored()
    {
        // An empty install variable counts as unset.
        qputenv("CORVIDA_INSTALL", "");
        QCOMPARE(utils::getConfigDir(), QString("../../configs/"));
    }

    void tableValidity_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("valid");

        QTest::newRow("missing") << false << QByteArray() << false;
        QTest::newRow("empty") << true << QByteArray() << false;
        QTest::newRow("only line ends") << true << QByteArray("\n\n\n") << false;
        // Only the first non-empty line is judged, and it needs a fifth field. A trailing comma
        // supplies an empty one, and later short lines don't matter.
        QTest::newRow("four fields") << true << QByteArray("mira,1,7,m.ccf2\n") << false;
        QTest::newRow("trailing comma") << true << QByteArray("mira,1,7,m.ccf2,\n") << true;
        QTest::newRow("five fields no line end") << true << QByteArray("mira,1,7,m.ccf2,x") << true;
        QTest::newRow("first short, others complete")
            << true << QByteArray("mira,1,7,m.ccf2\ntessa,1,7,t.ccf2,\n") << false;
        QTest::newRow("first complete, others short")
            << true << QByteArray("mira,1,7,m.ccf2,\ntessa\n") << true;
        // A lone \r is not an empty line, so it becomes the first line and fails.
        QTest::newRow("carriage return line first")
            << true << QByteArray("\r\nmira,1,7,m.ccf2,\n") << false;
        QTest::newRow("leading empty lines skipped")
            << true << QByteArray("\n\nmira,1,7,m.ccf2,\r\n") << true;
        // Read as text up to the NUL, the line is only "mira,1".
        QTest::newRow("text after NUL unseen")
            << true << QByteArray("mira,1\0,7,m.ccf2,\n", 18) << false;
    }
    void tableValidity()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, content);
        QFETCH(bool, valid);
        if (present)
            writeTable(content);
        else
            QDir().mkpath("configs");
        // The folder is logged on every check; ignoreMessage both silences that line and fails the
        // test if it is missing.
        QTest::ignoreMessage(QtInfoMsg, QString("Config files directory: " + folder()).toUtf8());
        QCOMPARE(utils::checkValidConfigsCsv(), valid);
    }

    void selectByVersion_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("subversion");
        QTest::addColumn<int>("firmware");
        QTest::addColumn<QString>("expected");  // appended to the folder

        const QByteArray mira = "mira,1,7,m.ccf2,\n";
        QTest::newRow("by name") << mira << 1 << 1 << 7 << "m.ccf2";
        QTest::newRow("by code") << QByteArray("1,1,7,m.ccf2,\n") << 1 << 1 << 7 << "m.ccf2";
        // The first field is a case-insensitive prefix of the device name, so "Mi" matches code 1,
        // "Mira".
        QTest::newRow("prefix, case ignored") << QByteArray("Mi,1,7,m.ccf2,\n") << 1 << 1 << 7
                                              << "m.ccf2";
        QTest::newRow("upper case name") << QByteArray("MIRA,1,7,m.ccf2,\n") << 1 << 1 << 7
                                         << "m.ccf2";
        QTest::newRow("other firmware") << mira << 1 << 1 << 8 << "";
        QTest::newRow("other subversion") << mira << 1 << 2 << 7 << "";
        QTest::newRow("other model") << mira << 2 << 1 << 7 << "";
        // Numeric codes compare as text, so "01" differs from "1".
        QTest::newRow("exact numbers: 01 is not 1")
            << QByteArray("mira,01,7,m.ccf2,\n") << 1 << 1 << 7 << "";
        // A name with a blank never matches by name; only its numeric code works.
        QTest::newRow("name with a blank never matches")
            << QByteArray("Bench card,0,1,b.ccf2,\n") << 6 << 0 << 1 << "";
        QTest::newRow("bench card by code") << QByteArray("6,0,1,b.ccf2,\n") << 6 << 0 << 1
                                            << "b.ccf2";
        QTest::newRow("old device by name never")
            << QByteArray("old device,0,0,o.ccf2,\n") << 0 << 0 << 0 << "";
        // An empty first field is a prefix of every name, so only subversion and firmware decide.
        QTest::newRow("empty key matches every version")
            << QByteArray(",3,2,any.ccf2,\n") << 9 << 3 << 2 << "any.ccf2";
        QTest::newRow("upper row wins")
            << QByteArray("2,1,5,first.ccf2,\ntessa,1,5,second.ccf2,\n") << 2 << 1 << 5
            << "first.ccf2";
        // Blanks are stripped from the file name, and the \r of a CRLF line is not kept.
        QTest::newRow("blank in file name removed")
            << QByteArray("mira,1,7,my file.ccf2,\r\n") << 1 << 1 << 7 << "myfile.ccf2";
        // Rows with too few fields, including a lone \r, are skipped and the search goes on.
        QTest::newRow("short row skipped")
            << QByteArray("tessa,1,7,a.ccf2,\n\r\nmira,1\nmira,1,7,b.ccf2,\n") << 1 << 1 << 7
            << "b.ccf2";
        QTest::newRow("serial rows do not match versions")
            << QByteArray("cmira,b,0,s.ccf2,\nnotfound,notfound,0,n.ccf2,\n") << 1 << 1 << 0
            << "";
        // "pre" is a prefix of "preseries", the name of code 254.
        QTest::newRow("preseries by name") << QByteArray("pre,4,1,p.ccf2,\n") << 254 << 4 << 1
                                           << "p.ccf2";
    }
    void selectByVersion()
    {
        QFETCH(QByteArray, table);
        QFETCH(int, version);
        QFETCH(int, subversion);
        QFETCH(int, firmware);
        QFETCH(QString, expected);
        writeTable(table);
        // A miss returns the folder alone, which is why an empty expectation means "nothing
        // selected".
        QCOMPARE(utils::selectConfig(DviDeviceVersion_t(version), DviDeviceSubversion_t(subversion),
                                     firmware),
                 folder() + expected);
    }

    void selectByVersionLogs()
    {
        writeTable("tessa,3,12,t.ccf2,\n");
        // Each log line is required in this order; the version is printed by name.
        QTest::ignoreMessage(QtInfoMsg, "Selecting config file");
        QTest::ignoreMessage(QtInfoMsg, "Device version: Tessa");
        QTest::ignoreMessage(QtInfoMsg, "Subversion: 3");
        QTest::ignoreMessage(QtInfoMsg, "Firmware version: 12");
        QTest::ignoreMessage(QtInfoMsg, QString("Config selected: " + folder() + "t.ccf2").toUtf8());
        QCOMPARE(utils::selectConfig(DviTessa, DviDeviceSubversion_t(3), 12), folder() + "t.ccf2");
    }

    void selectWithoutTable()
    {
        QDir().mkpath("configs");
        // Without a table, both overloads return an empty string rather than the folder. The
        // version overload logs at info level and the serial overload at debug level.
        QTest::ignoreMessage(QtInfoMsg, "Could not open config file");
        QCOMPARE(utils::selectConfig(DviMira, DviSubversionB, 1), QString());

        DviDeviceVersion_t v = DviZenob;
        DviDeviceSubversion_t s = DviSubversionHs;
        QTest::ignoreMessage(QtDebugMsg, "Could not open config file");
        QCOMPARE(utils::selectConfig("CMira0042", "b", v, s), QString());
        QCOMPARE(v, DviZenob);
        QCOMPARE(s, DviSubversionHs);
    }

    void selectBySerial_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subversionName");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<DviDeviceVersion_t>("version");
        QTest::addColumn<DviDeviceSubversion_t>("subversion");

        const QByteArray table = "mira,1,7,v.ccf2,\n"
                                 "cmira,b,0,m.ccf2,\n"
                                 "ctessa,vp,0,t.ccf2,\n"
                                 "notfound,notfound,0,nf.ccf2,\n";
        // The first field is "c" plus a family prefix matched against the serial name, case
        // ignored. The second field must equal the subversion name exactly.
        QTest::newRow("mira serial") << table << "CMira0042" << "b" << "m.ccf2" << DviMira
                                     << DviSubversionB;
        QTest::newRow("tessa serial") << table << "CTessa0107" << "vp" << "t.ccf2" << DviTessa
                                      << DviSubversionVp;
        QTest::newRow("fallback row") << table << "notfound" << "notfound" << "nf.ccf2"
                                      << DviUndefinedVersion << DviUndefinedSubversion;
        // "B" is not "b", so no row matches. The out-parameters then hold the codes of the last
        // row read, "notfound", which convert to undefined.
        QTest::newRow("subversion case counts")
            << table << "CMira0042" << "B" << "" << DviUndefinedVersion << DviUndefinedSubversion;
        // No row matches, yet the out-parameters take the codes of the last row read, not their
        // starting values.
        QTest::newRow("unknown model: codes of the last line")
            << QByteArray("cmira,b,0,m.ccf2,\nctessa,hs,0,t.ccf2,\n") << "CZenob0001" << "b" << ""
            << DviTessa << DviSubversionHs;
        // "mira" is not a prefix of "cmira0042", and its fields convert to no known version and
        // subversion 255.
        QTest::newRow("version rows need the family letter")
            << QByteArray("mira,1,7,v.ccf2,\n") << "CMira0042" << "1" << "" << DviUndefinedVersion
            << DviDeviceSubversion_t(255);
        // "cm" is a prefix of the serial, so the row matches, but "cm" is no known old name; only
        // the subversion converts.
        QTest::newRow("short prefix matches, unknown code")
            << QByteArray("cm,b,0,p.ccf2,\n") << "CMira0042" << "b" << "p.ccf2"
            << DviUndefinedVersion << DviSubversionB;
        QTest::newRow("upper row wins")
            << QByteArray("cmira,b,0,a.ccf2,\ncmira,b,0,b.ccf2,\n") << "cmira1" << "b" << "a.ccf2"
            << DviMira << DviSubversionB;
        // Even with no rows, both out-parameters are overwritten with undefined.
        QTest::newRow("table without lines") << QByteArray("\n\n") << "CMira0042" << "b" << ""
                                             << DviUndefinedVersion << DviUndefinedSubversion;
    }
    void selectBySerial()
    {
        QFETCH(QByteArray, table);
        QFETCH(QString, name);
        QFETCH(QString, subversionName);
        QFETCH(QString, expected);
        QFETCH(DviDeviceVersion_t, version);
        QFETCH(DviDeviceSubversion_t, subversion);
        writeTable(table);
        // These starting values differ from the undefined codes, so cases that expect undefined
        // show a write.
        DviDeviceVersion_t v = DviOldDevice;
        DviDeviceSubversion_t s = DviSubversionB;
        QCOMPARE(utils::selectConfig(name, subversionName, v, s), folder() + expected);
        QCOMPARE(v, version);
        QCOMPARE(s, subversion);
    }

    void versionNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        const QStringList names = {"old device", "Mira", "Tessa",   "Zenob",    "Quil",
                                   "Solvia",     "Bench card", "Pintra", "Poreline", "Orlo"};
        for (int i = 0; i < names.size(); ++i)
            QTest::addRow("%d", i) << i << names[i];
        // Codes 0..9 have names, 254 is preseries, and every other code, negatives included, is
        // "Undefined device".
        QTest::newRow("10") << 10 << "Undefined device";
        QTest::newRow("254") << 254 << "preseries";
        QTest::newRow("255") << 255 << "Undefined device";
        QTest::newRow("negative") << -1 << "Undefined device";
    }
    void versionNames()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(utils::DeviceVersionToString(DviDeviceVersion_t(code)), name);
    }

    void oldNames()
    {
        // Old names need the leading c and ignore case; "czenob" has no old name. Subversion names
        // also ignore case.
        QCOMPARE(utils::DeviceOldNameToVersion("cmira"), DviMira);
        QCOMPARE(utils::DeviceOldNameToVersion("CMIRA"), DviMira);
        QCOMPARE(utils::DeviceOldNameToVersion("cTessa"), DviTessa);
        QCOMPARE(utils::DeviceOldNameToVersion("mira"), DviUndefinedVersion);
        QCOMPARE(utils::DeviceOldNameToVersion("czenob"), DviUndefinedVersion);
        QCOMPARE(utils::DeviceOldNameToSubversion("b"), DviSubversionB);
        QCOMPARE(utils::DeviceOldNameToSubversion("VP"), DviSubversionVp);
        QCOMPARE(utils::DeviceOldNameToSubversion("hs"), DviSubversionHs);
        QCOMPARE(utils::DeviceOldNameToSubversion("notfound"), DviUndefinedSubversion);
    }

    // Rows whose file lies outside the folder are passed over: nothing outside
    // it is ever read as a configuration (the first row names an endless file).
    void rowsResolveInsideTheFolder_data()
    {
        QTest::addColumn<int>("firmware");
        QTest::addColumn<QString>("expected");   // relative to the folder
        // The firmware picks a fixture row. A row whose file resolves outside the folder yields
        // the folder alone; the first row is passed over for the good one behind it.
        QTest::newRow("../../dev/zero, then a good row") << 1 << "mira_1ch.ccf2";
        QTest::newRow("absolute") << 2 << "";
        QTest::newRow("up through a subfolder") << 3 << "";
        QTest::newRow("the parent") << 4 << "";
        QTest::newRow("a subfolder") << 5 << "sub/inside.ccf2";
    }
    void rowsResolveInsideTheFolder()
    {
        QFETCH(int, firmware);
        QFETCH(QString, expected);
        QFile fixture(TEST_DATA_DIR "/escaping_configs.csv");
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        writeTable(fixture.readAll());
        QCOMPARE(utils::selectConfig(DviMira, DviSubversionB, firmware), folder() + expected);
        DviDeviceVersion_t v;
        DviDeviceSubversion_t s;
        // The serial overload passes over the same escaping row.
        QCOMPARE(utils::selectConfig("CMira0042", "b", v, s), folder() + "mira_1ch.ccf2");
    }

    void fileNamesInTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "a.ccf2" << "/f/a.ccf2";
        QTest::newRow("subfolder") << "s/a.ccf2" << "/f/s/a.ccf2";
        // ".." segments are resolved first, and the result is accepted only if it lies strictly
        // below the folder.
        QTest::newRow("dot segments inside") << "s/../a.ccf2" << "/f/a.ccf2";
        QTest::newRow("up") << "../a.ccf2" << "";
        QTest::newRow("up twice") << "../../dev/zero" << "";
        QTest::newRow("absolute") << "/dev/zero" << "";
        // "." and "" resolve to the folder itself and are refused.
        QTest::newRow("dot") << "." << "";
        QTest::newRow("empty") << "" << "";
    }
    void fileNamesInTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(utils::fileInConfigFolder("/f/", name), path);
    }

    // A table larger than any device table is not read (a link to a device file, say).
    void oversizedTable()
    {
        // A valid first row followed by 2 MiB of blanks: the size check refuses the whole table,
        // so validity fails and selection returns an empty string, not the folder.
        writeTable("mira,1,1,mira_1ch.ccf2,\n" + QByteArray(2 << 20, ' '));
        QVERIFY(!utils::checkValidConfigsCsv());
        QCOMPARE(utils::selectConfig(DviMira, DviSubversionB, 1), QString());
    }

    void familyLetterAndMemoryKind()
    {
        QCOMPARE(utils::selectEeprom(), QString("93C56"));
        // A leading upper-case C counts; a lower-case c, another letter or an empty name does not.
        QVERIFY(utils::hasSerialFamilyLetter("CMira0042"));
        QVERIFY(!utils::hasSerialFamilyLetter("cMira0042"));
        QVERIFY(!utils::hasSerialFamilyLetter("FT123456"));
        QVERIFY(!utils::hasSerialFamilyLetter(""));
    }
};

QTEST_GUILESS_MAIN(TestConfigFolder)
#include "tst_configfolder.moc"
