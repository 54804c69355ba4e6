/*
 * Checks how PlotPreferences turns stored settings into plot colours and a pen size. Colours come
 * from a 17-entry palette cycled by channel number, and the voltage curve has its own black and
 * white pair. Each dark-mode colour defaults to the opposite of the light one (255 minus each RGB
 * channel, alpha kept) unless a darkmode key overrides it. A stored value that is not a usable
 * colour or number falls back to the entry's default. The raw-file tests overwrite the settings
 * file itself to plant serialized values byte by byte.
 */
#include "acquisition/display/PlotPreferences.h"

#include "helper_settings.h"

#include <QtTest>

class TestPlotPreferences : public QObject
{
    Q_OBJECT

    TemporarySettings store;

private slots:
    // Runs before each test function and each data row, so a value stored by one row cannot leak
    // into the next.
    void init() { QSettings().clear(); }

    void defaultColors()
    {
        const char *expected[17] = {"#0000ff", "#ff0000", "#00c000", "#cc6600", "#808080", "#00c0c0",
                                    "#ff00ff", "#c0c000", "#000080", "#800000", "#008000", "#800080",
                                    "#008080", "#808000", "#404040", "#00cc66", "#000000"};
        // Two full turns of the palette. Channel n takes entry n % 17, so n = 17 gives the first
        // blue again, and every default is opaque.
        for (unsigned int n = 0; n < 34; ++n) {
            QCOMPARE(PlotPreferences::getChannelColor(n), QColor(expected[n % 17]));
            QCOMPARE(PlotPreferences::getChannelColor(n).alpha(), 255);
        }
    }

    void oppositeKeepsAlpha()
    {
        // Each RGB channel becomes 255 minus itself: 10 → 245, 20 → 235, 30 → 225. Alpha 40 is
        // kept.
        QCOMPARE(PlotPreferences::getOppositeColor(QColor(10, 20, 30, 40)), QColor(245, 235, 225, 40));
    }

    // index -1 stands for the voltage.
    void colors_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        const QVariant none;
        // Dark defaults are the opposite of the light ones: #0000ff gives #ffff00.
        QTest::newRow("first channel") << "" << none << 0 << QColor("#0000ff") << QColor("#ffff00");
        QTest::newRow("17th channel") << "" << none << 16 << QColor(Qt::black) << QColor(Qt::white);
        QTest::newRow("18th cycles") << "" << none << 17 << QColor("#0000ff") << QColor("#ffff00");
        QTest::newRow("voltage") << "" << none << -1 << QColor(Qt::black) << QColor(Qt::white);
        // A stored light colour also moves the dark default: #102030 becomes #efdfcf.
        QTest::newRow("user colour moves the dark default")
            << "plot/0" << QVariant("#102030") << 0 << QColor("#102030") << QColor("#efdfcf");
        QTest::newRow("stored colour value") << "plot/5" << QVariant(QColor(1, 2, 3)) << 5 << QColor(1, 2, 3)
                                             << QColor(254, 253, 252);
        // A darkmode key changes only the dark colour. The light one stays the palette's #cc6600
        // for index 3.
        QTest::newRow("colour name") << "plot/darkmode/3" << QVariant("red") << 3 << QColor("#cc6600")
                                     << QColor(Qt::red);
        QTest::newRow("user voltage colour")
            << "plot/vc" << QVariant("#ff0000") << -1 << QColor(Qt::red) << QColor(Qt::cyan);
        // A darkmode voltage key leaves the light voltage colour at black.
        QTest::newRow("dark voltage") << "plot/darkmode/vc" << QVariant("#00ff00") << -1 << QColor(Qt::black)
                                      << QColor(Qt::green);
        // A value that is no colour reads as the entry's default (and is said).
        QTest::newRow("no colour") << "plot/2" << QVariant("no colour") << 2 << QColor("#00c000")
                                   << QColor("#ff3fff");
        // A number is not a colour either, so index 2 gets its defaults #00c000 and #ff3fff.
        QTest::newRow("no dark colour") << "plot/darkmode/2" << QVariant(42) << 2 << QColor("#00c000")
                                        << QColor("#ff3fff");
    }
    void colors()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, index);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        // Rows without a stored value check the defaults.
        if (stored.isValid())
            QSettings().setValue(key, stored);
        // A negative index selects the voltage getters instead of the per-channel ones.
        if (index < 0) {
            QCOMPARE(PlotPreferences::getVcPlotColor(), light);
            QCOMPARE(PlotPreferences::getVcDarkModeColor(), dark);
        } else {
            QCOMPARE(PlotPreferences::getPlotColor(unsigned(index)), light);
            QCOMPARE(PlotPreferences::getDarkModeColor(unsigned(index)), dark);
        }
    }

    // A damaged store: a colour whose spec lies outside the enumeration (a copy
    // would load it) and a stored invalid colour, also as a brush's, read as
    // the entry's default.
    void unusableStoredColoursReadAsDefault()
    {
        // The file behind a default QSettings. It is truncated and rewritten so that it holds only
        // the entries below.
        const QString path = QSettings().fileName();
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Each value is a raw serialized variant in INI form, and every one of them must read back
        // as its entry's default.
        f.write("[plot]\n"
                "0=@Variant(\\0\\0\\0\\x43\\x1e\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n"
                "1=@Variant(\\0\\0\\0\\x43\\0\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)\n"
                "darkmode\\vc=@Variant(\\0\\0\\0\\x43\\x7f\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)\n"
                "2=@Variant(\\0\\0\\0\\x43\\x80\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n"
                "darkmode\\2=@Variant(\\0\\0\\0\\x43\\xff\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n"
                "darkmode\\1=@Variant(\\0\\0\\0\\x42\\x1\\0\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)\n");
        f.close();
        // Light and dark defaults for channels 0 and 1: blue and yellow, red and cyan.
        QCOMPARE(PlotPreferences::getPlotColor(0), QColor("#0000ff"));
        QCOMPARE(PlotPreferences::getDarkModeColor(0), QColor("#ffff00"));
        QCOMPARE(PlotPreferences::getPlotColor(1), QColor("#ff0000"));
        QCOMPARE(PlotPreferences::getDarkModeColor(1), QColor("#00ffff"));
        QCOMPARE(PlotPreferences::getVcDarkModeColor(), QColor(Qt::white));
        // QColor::Spec bytes 0x80 to 0xff (a signed byte's negative half).
        QCOMPARE(PlotPreferences::getPlotColor(2), QColor("#00c000"));
        QCOMPARE(PlotPreferences::getDarkModeColor(2), QColor("#ff3fff"));
    }

    // A stored brush gives its colour only when solid: of any other style,
    // or one the toolkit does not know, the entry's default.
    void brushOfNoColourReadsAsDefault_data()
    {
        QTest::addColumn<QByteArray>("style"); // the stored style byte
        QTest::addColumn<QColor>("light");
        // Only this row yields the stored colour; its dark colour is then (254, 253, 252).
        QTest::newRow("solid") << QByteArray("\\x1") << QColor(1, 2, 3);
        QTest::newRow("NoBrush") << QByteArray("\\0") << QColor("#ff0000");
        QTest::newRow("Dense1Pattern") << QByteArray("\\x2") << QColor("#ff0000");
        QTest::newRow("style 14") << QByteArray("\\xe") << QColor("#ff0000");
        QTest::newRow("style 15") << QByteArray("\\xf") << QColor("#ff0000");
        QTest::newRow("style 24") << QByteArray("\\x18") << QColor("#ff0000");
        QTest::newRow("unknown style 200") << QByteArray("\\xc8") << QColor("#ff0000");
    }
    void brushOfNoColourReadsAsDefault()
    {
        QFETCH(QByteArray, style);
        QFETCH(QColor, light);
        // Only the style part of the serialized value changes between rows; the surrounding bytes
        // stay fixed.
        const QByteArray brush = "@Variant(\\0\\0\\0\\x42" + style + "\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)";
        QFile f(QSettings().fileName());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[plot]\n1=" + brush + "\n");
        f.close();
        QCOMPARE(PlotPreferences::getPlotColor(1), light);
        // The dark colour follows whatever the light one resolved to; for the fallback red that is
        // cyan.
        QCOMPARE(PlotPreferences::getDarkModeColor(1), PlotPreferences::getOppositeColor(light));
    }

    void penSize_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("size");
        QTest::newRow("default") << QVariant() << 1;
        // Text that parses as a whole number is accepted.
        QTest::newRow("text 3") << QVariant("3") << 3;
        // No whole number from 0 to 99: the default (and said).
        QTest::newRow("no number") << QVariant("thick") << 1;
        QTest::newRow("1.5") << QVariant("1.5") << 1;
        QTest::newRow("-3") << QVariant("-3") << 1;
        // 0 lies in the accepted range, so it is kept rather than replaced by the default 1.
        QTest::newRow("0") << QVariant("0") << 0;
    }
    void penSize()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, size);
        if (stored.isValid())
            QSettings().setValue("plot/pensize", stored);
        QCOMPARE(PlotPreferences::getPenSize(), size);
    }
};

QTEST_MAIN(TestPlotPreferences)
#include "tst_plotpreferences.moc"
