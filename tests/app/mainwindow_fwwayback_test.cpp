// The way back from an upgrade that broke off after the erase: the
// converter waits in its boot loader with no firmware, and test mode, the
// firmware tab and Upgrade on the last port bring it back, through the real
// library into the simulated converter's boot ROM.
#include "tests/app/firmwaretab_fixture.h"

#include <QCheckBox>
#include <QSerialPort>
#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

using namespace fwtabtest;

namespace {

// ---- A line that drops while the flash is programmed -------------------------
// The boot ROM goes on hearing the library, but nothing it says comes back,
// from the first block programmed until programming has given up.

// Set by the test thread, used by the worker's.
std::atomic<sim::LpcSim *> cutRom{nullptr};
ProgressCallback innerProgram = nullptr; // the worker's alone

void setMuted(bool on)
{
    sim::LpcSim *rom = cutRom.load();
    sim::LpcFaults faults = rom->faults();
    faults.mute = on;
    rom->setFaults(faults);
}

int cutAtFirstBlock(int event, int value, int extra, int user)
{
    setMuted(true);
    return innerProgram(event, value, extra, user);
}

const IspResult *programWithLineCut(const char *hexFile, int a, int b, int c, int d, const char *e, const char *f,
                                    int g, int h, int i, ProgressCallback cb, int user)
{
    innerProgram = cb;
    const IspResult *result = cortexUpgradeApi().program(hexFile, a, b, c, d, e, f, g, h, i, cutAtFirstBlock, user);
    setMuted(false); // the adapter is back in before the library lets go
    return result;
}

// Six tries of a silent part: a short time-out of 2 s keeps the test short
// and still lets a loaded machine answer a part that does answer.
void shortTimeouts()
{
    cortexUpgradeApi().setDefaultTimeouts();
    qz_set_timeouts(2, 60);
}

UpgradeApi lineCutApi(sim::LpcSim &rom)
{
    cutRom = &rom;
    UpgradeApi api = cortexUpgradeApi();
    api.setDefaultTimeouts = shortTimeouts;
    api.program = programWithLineCut;
    return api;
}

class FirmwareWayBackTest : public MainWindowFirmwareTest {
protected:
    void TearDown() override
    {
        MainWindowFirmwareTest::TearDown();
        cutRom = nullptr;
    }

    // A converter in setup mode whose upgrade to `image` loses its line
    // after the erase: the old firmware is gone, the new one not there.
    void breakOffAnUpgrade()
    {
        ASSERT_NO_FATAL_FAILURE(connectSetup(true));
        ASSERT_EQ(w<QLineEdit>("FirmwareVersion")->text(), "V2.01\r");
        // The converter's old firmware, that the erase takes away.
        bootRom->rom().setFlash(opstest::withVectorChecksum(opstest::firmwareImage(0x800, 0x800, 9)));

        // 2 KiB in two program blocks, naming its version.
        image = sim::ConverterBootRom::withVersion(opstest::firmwareImage(0x800, 0x800, 5), 0x300, "V2.05");
        hex = QString::fromStdString(writeFile("converter.hex", opstest::hexText(image)));
        choose(hex);

        const UpgradeApi api = lineCutApi(bootRom->rom());
        installUpgradeApi(&api);
        w<QPushButton>("FWUpgrade")->click();
        ASSERT_EQ(fuCount(), 1);
        ASSERT_TRUE(waitForFinalBox(0)) << "no final box";
        installUpgradeApi(nullptr);
        ASSERT_EQ(boxes.count(), 1) << boxes.summary().toStdString();
        EXPECT_EQ(boxes.at(0).title.toStdString(), "Firmware Upgrade Error");
        EXPECT_TRUE(boxes.at(0).text.startsWith(kFailurePrefix + "File error or program error(error code:"))
            << boxes.summary().toStdString();

        // Erased, and block 0 with its vectors never written: no code to run.
        EXPECT_EQ(bootRom->firmwareStarts(), 0);
        const std::vector<std::uint8_t> flash = bootRom->flash();
        EXPECT_EQ(std::count(flash.begin(), flash.begin() + 0x400, 0xFF), 0x400) << "the old firmware is gone";
        boxes.clear();
    }

    // Test mode, the firmware tab, the file, Upgrade: what the README tells.
    void upgradeFromTestMode()
    {
        // The chord works in the active main window; the last box had the focus.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(w<QTabWidget>("tabWidget")->isEnabled()) << "test mode";
        w<QTabWidget>("tabWidget")->setCurrentIndex(2);
        ASSERT_EQ(w<QTabWidget>("tabWidget")->currentIndex(), 2);
        choose(hex);

        const int fuBefore = fuCount();
        QSignalSpy started(window.get(), SIGNAL(Thread_FirmwareUpgrade()));
        w<QPushButton>("FWUpgrade")->click();
        ASSERT_EQ(started.count(), 1) << boxes.summary().toStdString();
        EXPECT_EQ(fuCount(), fuBefore) << "the converter's firmware is gone: no \"FU\"";
        ASSERT_TRUE(waitForFinalBox(0)) << "no final box";
        ASSERT_EQ(boxes.count(), 1) << boxes.summary().toStdString();
        EXPECT_EQ(boxes.at(0).title.toStdString(), "Firmeare upgrade");
        EXPECT_EQ(boxes.at(0).text.toStdString(), kSuccessText.toStdString());
        const std::vector<std::string> commands = bootRom->rom().commands();
        EXPECT_EQ(std::find(commands.begin(), commands.end(), "FU"), commands.end());
    }

    // The converter runs the new firmware and says so in setup mode.
    void expectNewFirmware()
    {
        ASSERT_TRUE(bootRom->waitForFirmwareStarts(1, kWaitMs));
        const std::vector<std::uint8_t> flash = bootRom->flash();
        EXPECT_EQ(std::vector<std::uint8_t>(flash.begin(), flash.begin() + 0x800), opstest::withVectorChecksum(image));
        boxes.clear();
        ASSERT_NO_FATAL_FAILURE(reconnect());
        EXPECT_EQ(w<QLineEdit>("FirmwareVersion")->text().toStdString(), "V2.05\r");
        EXPECT_EQ(boxes.count(), 0) << boxes.summary().toStdString();
    }

    std::vector<std::uint8_t> image;
    QString hex;
};

TEST_F(FirmwareWayBackTest, AnUpgradeBrokenOffAfterTheEraseIsDoneAgainFromTestMode)
{
    ASSERT_NO_FATAL_FAILURE(breakOffAnUpgrade());
    ASSERT_NO_FATAL_FAILURE(upgradeFromTestMode());
    ASSERT_NO_FATAL_FAILURE(expectNewFirmware());
}

// Switched off and on, the converter without firmware starts its boot ROM
// in autobaud; Vantrel, started again, connects once (its setup-mode probe
// ends in '?', which the boot ROM answers "Synchronized", and then waits
// half-way through its handshake) and the upgrade from test mode works at
// the first try.
TEST_F(FirmwareWayBackTest, APowerCycledConverterIsUpgradedAtTheFirstTryAfterTheProbe)
{
    ASSERT_NO_FATAL_FAILURE(breakOffAnUpgrade());
    bootRom->powerCycle();
    EXPECT_EQ(bootRom->rom().state(), sim::lpc::RomState::Autobaud);

    window.reset();
    ASSERT_NO_FATAL_FAILURE(makeTabWindow());
    ASSERT_NO_FATAL_FAILURE(openSim(true));
    ASSERT_EQ(boxes.count(), 1) << boxes.summary().toStdString();
    EXPECT_EQ(boxes.at(0).text.toStdString(), "The device can not be detected.");
    EXPECT_FALSE(connected());
    EXPECT_NE(bootRom->rom().state(), sim::lpc::RomState::Autobaud) << "the probe's '?' reached the boot ROM";
    EXPECT_NE(bootRom->rom().state(), sim::lpc::RomState::Command);
    boxes.clear();

    ASSERT_NO_FATAL_FAILURE(upgradeFromTestMode());
    ASSERT_NO_FATAL_FAILURE(expectNewFirmware());
}

// After an Auto Connect that found nothing, the upgrade goes to the last
// port the search tried. Nothing on screen says so; the log window does,
// with each library step's result.
TEST_F(MainWindowFirmwareTest, AWayBackUpgradeAfterAutoConnectNamesItsPortInTheLog)
{
    // Two ports, neither answering the probe: the converter waits in its
    // boot loader, and another device sits on the other port.
    ASSERT_NO_FATAL_FAILURE(startSim(sim::ConverterMode::Setup));
    sim::ConverterSim other(sim::ConverterMode::Setup);
    ASSERT_TRUE(other.start());
    sim->setSilent(true);
    other.setSilent(true);
    qputenv("VANTREL_EXTRA_PORTS", (sim->portPath() + ":" + other.portPath()).c_str());
    ASSERT_NO_FATAL_FAILURE(makeTabWindow());
    installUpgradeApi(&kFakeApi);
    fake.failAt = Step::Connect; // the other device has no boot loader
    fake.failStatus = -3;

    w<QAction>("actionAutoConnect")->trigger();
    auto *dialog = window->findChild<QDialog *>("AutoSettingsDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QCheckBox *>("BaudrateCheckBox")->setChecked(true);
    auto *bauds = dialog->findChild<QComboBox *>("baudRateBox");
    bauds->setCurrentIndex(bauds->findText("115200"));
    const auto *ports = dialog->findChild<QComboBox *>("serialPortInfoListBox");
    ASSERT_EQ(ports->count(), 2);
    QSerialPort named;
    named.setPortName(ports->itemText(1));
    const std::string lastTried = named.portName().toStdString();
    dialog->findChild<QPushButton *>("applyButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.count() == 2; }, kWaitMs)) << boxes.summary().toStdString();
    EXPECT_EQ(boxes.at(1).text, "A CAN device cannot be found.");
    boxes.clear();

    invoke("SetTestMode");
    w<QTabWidget>("tabWidget")->setCurrentIndex(2);
    const QString hex = QString::fromStdString(writeFile("converter.hex", kSmallFirmware));
    choose(hex);
    w<QPushButton>("FWUpgrade")->click();
    ASSERT_TRUE(waitForFinalBox(0));
    EXPECT_EQ(boxes.at(0).text, kFailurePrefix + "connect error(error code:-3)\n");
    const std::vector<std::string> calls = fake.takeCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[2], "connect " + lastTried);

    const std::string expected = "Firmware upgrade: port " + lastTried + ", file " + hex.toStdString() +
                                 "\nFirmware upgrade: debug log: status 1\nFirmware upgrade: connect: status -3\n";
    ASSERT_TRUE(QTest::qWaitFor([&] { return logWindow()->toPlainText().contains("connect: status"); }, kWaitMs));
    EXPECT_TRUE(logWindow()->toPlainText().toStdString().find(expected) != std::string::npos)
        << logWindow()->toPlainText().toStdString();
}

} // namespace
