// The status bar's error texts can be read: "Open error" and "Firmware
// upgrade error." stand where the configuration message stands, until the
// next status text replaces them or the failed step is tried again.
#include "tests/app/firmwaretab_fixture.h"

#include <QMenu>
#include <QMenuBar>

using namespace fwtabtest;

namespace {

TEST_F(MainWindowFirmwareTest, OpenErrorIsOnScreenUntilTheNextStatusText)
{
    const QString missing = "/dev/vantrel-no-such-port";
    ASSERT_NO_FATAL_FAILURE(startSim(sim::ConverterMode::Setup, {}, missing));
    ASSERT_NO_FATAL_FAILURE(makeWindow());
    ASSERT_NO_FATAL_FAILURE(openPort(missing, true));
    ASSERT_EQ(boxes.count(), 1) << boxes.summary().toStdString();
    EXPECT_EQ(boxes.at(0).text, "Cannot open COM port.");
    ASSERT_NO_FATAL_FAILURE(expectStatusTextOnScreen("Open error"));

    // A port that opens: the error does not stand beside "Connected".
    ASSERT_NO_FATAL_FAILURE(openSim(false));
    ASSERT_TRUE(connected()) << boxes.summary().toStdString();
    EXPECT_EQ(messageText(), "");
    EXPECT_EQ(window->statusBar()->currentMessage(), "");

    ASSERT_NO_FATAL_FAILURE(openPort(missing, true));
    ASSERT_NO_FATAL_FAILURE(expectStatusTextOnScreen("Open error"));
    ASSERT_NO_FATAL_FAILURE(openSim(true));
    ASSERT_TRUE(connected()) << boxes.summary().toStdString();
    EXPECT_EQ(messageText(), "Configuration retrieved.");
    EXPECT_EQ(window->statusBar()->currentMessage(), "") << "replaced, not left behind";
}

TEST_F(MainWindowFirmwareTest, FirmwareUpgradeErrorIsOnScreen)
{
    ASSERT_NO_FATAL_FAILURE(connectSetup());
    installUpgradeApi(&kFakeApi);
    for (const std::string &text : {std::string("no hex\n"), std::string(":0400000001020304F3\n:00000001FF\n")}) {
        SCOPED_TRACE(text);
        boxes.clear();
        w<QLineEdit>("FWFilePath")->setText(QString::fromStdString(writeFile("bad.hex", text)));
        w<QPushButton>("FWUpgrade")->click();
        ASSERT_EQ(boxes.count(), 1) << boxes.summary().toStdString();
        ASSERT_NO_FATAL_FAILURE(expectStatusTextOnScreen("Firmware upgrade error."));
        w<QTabWidget>("tabWidget")->setCurrentIndex(1); // the next status text: none
        EXPECT_EQ(messageText(), "");
        w<QTabWidget>("tabWidget")->setCurrentIndex(2);
    }
    EXPECT_EQ(fuCount(), 0);

    // A good file goes on: the old error does not stand over the upgrade.
    w<QPushButton>("FWUpgrade")->click();
    ASSERT_NO_FATAL_FAILURE(expectStatusTextOnScreen("Firmware upgrade error."));
    boxes.clear();
    w<QLineEdit>("FWFilePath")->setText(QString::fromStdString(writeFile("good.hex", kSmallFirmware)));
    w<QPushButton>("FWUpgrade")->click();
    EXPECT_EQ(messageText(), "");
    ASSERT_TRUE(waitForFinalBox(0));
    EXPECT_EQ(boxes.at(0).title, "Firmeare upgrade") << boxes.summary().toStdString();
    EXPECT_EQ(messageText(), "");
}

// The way back in a fresh session, as a user goes it with the mouse: the
// pointer crosses the Action menu on its way to Connect, and the menu's
// status tips empty the bar's own message. The error stays until Upgrade
// is pressed again, and goes then.
TEST_F(MainWindowFirmwareTest, AnUpgradeErrorGoesWithTheNextUpgradeWhateverThePointerDidBetween)
{
    ASSERT_NO_FATAL_FAILURE(startSim(sim::ConverterMode::Setup));
    sim->setSilent(true); // a converter waiting in its boot loader
    ASSERT_NO_FATAL_FAILURE(makeTabWindow());
    installUpgradeApi(&kFakeApi);
    invoke("SetTestMode");
    w<QTabWidget>("tabWidget")->setCurrentIndex(2);
    choose(QString::fromStdString(writeFile("good.hex", kSmallFirmware)));
    w<QPushButton>("FWUpgrade")->click();
    ASSERT_EQ(boxes.count(), 1) << boxes.summary().toStdString();
    ASSERT_TRUE(boxes.at(0).text.startsWith("No port has been chosen."));
    ASSERT_NO_FATAL_FAILURE(expectStatusTextOnScreen("Firmware upgrade error."));
    boxes.clear();

    // Action > Connect with the pointer: open the menu, hover, click.
    auto *menu = window->findChild<QMenu *>("menuTools");
    ASSERT_NE(menu, nullptr);
    QMenuBar *bar = window->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, kWaitMs));
    const QPoint connectItem = menu->actionGeometry(w<QAction>("actionConnect")).center();
    QTest::mouseMove(menu, connectItem);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusBar()->currentMessage().isEmpty(); }, kWaitMs))
        << "the menu's status tip reached the bar";
    QTest::mouseClick(menu, Qt::LeftButton, {}, connectItem);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsDialog()->isVisible(); }, kWaitMs));
    const auto *ports = settingsDialog()->findChild<QComboBox *>("serialPortInfoListBox");
    ASSERT_EQ(ports->currentText().toStdString(), sim->portPath());
    settingsDialog()->findChild<QRadioButton *>("rbSetup")->click();
    settingsDialog()->findChild<QPushButton *>("applyButton")->click();
    ASSERT_EQ(boxes.count(), 1) << boxes.summary().toStdString();
    EXPECT_EQ(boxes.at(0).text, "The device can not be detected.");
    EXPECT_EQ(messageText().toStdString(), "Firmware upgrade error.") << "the upgrade was not tried again yet";
    boxes.clear();

    invoke("SetTestMode");
    w<QTabWidget>("tabWidget")->setCurrentIndex(2);
    ASSERT_EQ(messageText().toStdString(), "Firmware upgrade error.") << "the tab did not change";
    w<QPushButton>("FWUpgrade")->click();
    EXPECT_EQ(messageText().toStdString(), "") << "gone with the next try";
    ASSERT_TRUE(waitForFinalBox(0));
    EXPECT_EQ(boxes.at(0).title, "Firmeare upgrade") << boxes.summary().toStdString();
    EXPECT_EQ(messageText().toStdString(), "");
}

} // namespace
