/*
 * Tests how UsbLink::instance() picks its backend. With no default chosen, the instance has
 * nothing attached. A default set through setDefault gives the simulated default bus, which reads
 * its units from the file named in an environment variable. ScopedUsbLink installs a bus only for
 * its own scope. The slots run in declaration order and share one process, so each test relies on
 * the state the one before it left.
 */
#include "acquisition/device/simulator/SimulatedUsbBus.h"

#include <QTemporaryDir>
#include <QtTest>

class TestUsbLink : public QObject
{
    Q_OBJECT
private slots:
    // The interface names no backend: until one is chosen nothing is attached.
    void nothingAttachedUntilAProgramChoosesItsLink()
    {
        UsbLink &link = UsbLink::instance();
        // Preset to 99, and got below to 7, so the test sees that the calls overwrite them with 0.
        quint32 n = 99;
        QCOMPARE(link.interfaceCount(&n), UsbLink::Status(UsbLink::Ok));
        QCOMPARE(n, 0u);
        QByteArray serial;
        QCOMPARE(link.interfaceSerial(0, &serial), UsbLink::Status(UsbLink::NotFound));
        UsbLink::Handle h = 0;
        QCOMPARE(link.openBySerial("CMira0042A", &h), UsbLink::Status(UsbLink::NotFound));
        quint32 got = 7;
        char buffer[4];
        // Handle 1 was never opened, so the read is refused and the byte count is reset to 0.
        QCOMPARE(link.read(1, buffer, 4, &got), UsbLink::Status(UsbLink::InvalidHandle));
        QCOMPARE(got, 0u);
    }

    void defaultBusFollowsTheDescriptionVariable()
    {
        // Must run before anything touches the default bus of this process.
        QTemporaryDir dir;
        const QString path = dir.filePath("amps.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The line starting with # is not read as a unit, so only two base serials are listed.
        // Those two units give four interfaces.
        f.write("# two amplifiers\n"
                "CTessa0005 layout=5,2,0,65535,2,0xFFFF55AA,8,4,0,65535,0.015625 kind=nanopore rate=20000\n"
                "CMira0006 layout=3,2,0,65535,2,0xFFFFA55A,16 interface=A\n");
        f.close();
        // Set before the first use of the default bus, which reads the file then; it is unset
        // afterwards because the bus has already read it.
        qputenv(SimulatedUsbBus::DescriptionVariable, path.toLocal8Bit());
        UsbLink::setDefault([]() -> UsbLink & { return SimulatedUsbBus::defaultBus(); });
        UsbLink &link = UsbLink::instance();
        QCOMPARE(&link, static_cast<UsbLink *>(&SimulatedUsbBus::defaultBus()));
        QCOMPARE(SimulatedUsbBus::defaultBus().baseSerials(), QStringList({"CTessa0005", "CMira0006"}));
        quint32 n = 0;
        QCOMPARE(link.interfaceCount(&n), UsbLink::Status(UsbLink::Ok));
        QCOMPARE(n, 4u);
        qunsetenv(SimulatedUsbBus::DescriptionVariable);
    }

    void installedLinkTakesOver()
    {
        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        {
            // Installs the bus only for this block. Afterwards the instance falls back to the
            // default set by the previous test, the default bus.
            ScopedUsbLink scoped(&bus);
            QCOMPARE(&UsbLink::instance(), static_cast<UsbLink *>(&bus));
            quint32 n = 99;
            QCOMPARE(UsbLink::instance().interfaceCount(&n), UsbLink::Status(UsbLink::Ok));
            QCOMPARE(n, 0u);
        }
        QCOMPARE(&UsbLink::instance(), static_cast<UsbLink *>(&SimulatedUsbBus::defaultBus()));
    }
};

// Runs without widgets, so a GUI-less main is enough.
QTEST_GUILESS_MAIN(TestUsbLink)
#include "tst_usblink.moc"
