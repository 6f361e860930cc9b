// The firmware tab: the tabs each mode allows, the file choice and its path
// check, the file check before "FU", and the progress display.
#include "tests/app/firmwaretab_fixture.h"

#include <QSignalSpy>

#include <sys/stat.h>

#include <iterator>
#include <string>

using namespace fwtabtest;

namespace {

// Compared character for character with the box a refused path raises, so it has to match the
// window's text exactly.
const QString kPathErrorText =
    "Available file path can contain alphabets, numbers and following charaters(ASCII): `~!@#$%^&-_+[]{};'.,";

// ---- Tabs ------------------------------------------------------------------

TEST_F(MainWindowFirmwareTest, ActiveModeKeepsToTheActiveTab)
{
    // Active mode with the port open: the window starts on tab 0 and may not leave it.
    ASSERT_NO_FATAL_FAILURE(startSim(sim::ConverterMode::Active));
    ASSERT_NO_FATAL_FAILURE(makeTabWindow());
    ASSERT_NO_FATAL_FAILURE(openSim(false));
    ASSERT_TRUE(connected());
    auto *tabs = w<QTabWidget>("tabWidget");
    ASSERT_EQ(tabs->currentIndex(), 0);
    // Each try first sets the bar to 42, so a bar of 0 afterwards shows that the refused switch
    // itself reset the bar and cleared the message.
    for (int index : {1, 2}) {
        ASSERT_NO_FATAL_FAILURE(progress(42));
        tabs->setCurrentIndex(index);
        EXPECT_EQ(tabs->currentIndex(), 0) << index;
        EXPECT_EQ(bar(), 0) << "the bar is reset on every change";
        EXPECT_EQ(messageText(), "");
    }
}

TEST_F(MainWindowFirmwareTest, SetupModeShowsTheSetupAndFirmwareTabsOnly)
{
    ASSERT_NO_FATAL_FAILURE(connectSetup());
    auto *tabs = w<QTabWidget>("tabWidget");
    // The bar is set to 42 first, so its 0 after the switch to tab 1 shows that an allowed change
    // resets it too.
    ASSERT_NO_FATAL_FAILURE(progress(42));
    tabs->setCurrentIndex(1);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(bar(), 0);
    EXPECT_EQ(messageText(), "");
    // In setup mode tab 0 is refused and the window stays on tab 1, while tab 2 may still be
    // reached.
    tabs->setCurrentIndex(0);
    EXPECT_EQ(tabs->currentIndex(), 1);
    tabs->setCurrentIndex(2);
    EXPECT_EQ(tabs->currentIndex(), 2);
}

// ---- The file choice ---------------------------------------------------------

TEST_F(MainWindowFirmwareTest, ChoosingAFileKeepsToPlainAsciiPaths)
{
    ASSERT_NO_FATAL_FAILURE(makeTabWindow());
    invoke("SetTestMode"); // the tabs without a port
    auto *path = w<QLineEdit>("FWFilePath");

    // A path with spaces, parentheses and the punctuation the error text lists is taken unchanged,
    // with one dialog call and no box.
    choose("/home/user/fw/converter_V2.05 (new)~!@#$%^&-_+[]{};'.,.hex");
    ASSERT_EQ(dialogCalls.size(), 1u);
    EXPECT_EQ(dialogCalls[0].parent, window.get());
    EXPECT_EQ(dialogCalls[0].caption, "Open File");
    EXPECT_EQ(dialogCalls[0].filter, "Hex (*.hex *.HEX)");
    EXPECT_EQ(path->text(), "/home/user/fw/converter_V2.05 (new)~!@#$%^&-_+[]{};'.,.hex");
    EXPECT_EQ(boxes.count(), 0);

    // Every path here holds a character outside plain ASCII, from Latin-1 up past the BMP, or a
    // zero character; each one must raise the path error box.
    const QString refused[] = {
        QString::fromUtf8("/home/user/fw/caf\u00e9.hex"), // Latin-1
        QString::fromUtf8("/home/user/\u00ff.hex"),
        QString::fromUtf8("/home/user/\u56fa\u4ef6.hex"), // outside Latin-1
        QString::fromUtf8("/home/user/\U0001F600.hex"),   // outside the BMP
        QString("/home/user/a") + QChar(0) + "b.hex",      // a zero character
    };
    // Each refused path leaves the field at the last path taken; boxes is cleared so every round
    // counts only its own box.
    for (const QString &p : refused) {
        boxes.clear();
        choose(p);
        ASSERT_EQ(boxes.count(), 1) << p.toStdString();
        EXPECT_EQ(boxes.at(0).title, "File Path Error");
        EXPECT_EQ(boxes.at(0).text, kPathErrorText);
        EXPECT_EQ(boxes.at(0).icon, QMessageBox::Critical);
        EXPECT_EQ(path->text(), "/home/user/fw/converter_V2.05 (new)~!@#$%^&-_+[]{};'.,.hex") << "kept";
    }

    boxes.clear();
    // A cancelled dialog returns an empty string: no box, and unlike a refusal it empties the
    // field.
    choose(QString()); // cancelled
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(path->text(), "");
}

// The dialog starts where the user's files are: the home folder, then the
// folder of the file taken last.
TEST_F(MainWindowFirmwareTest, TheFileDialogStartsAtHomeThenInTheLastFilesFolder)
{
    // HOME points into the test's own folder so the first start folder is known; it is set back
    // once the five choices are made.
    const QByteArray oldHome = qgetenv("HOME");
    const QString home = QString::fromStdString(dir) + "/home";
    qputenv("HOME", home.toLocal8Bit());
    ASSERT_NO_FATAL_FAILURE(makeTabWindow());
    invoke("SetTestMode");

    choose(home + "/fw/converter.hex");
    choose(QString());                                   // cancelled
    choose(QString::fromUtf8("/srv/caf\u00e9/new.hex")); // refused
    choose("/srv/images/next.hex");
    choose(QString());
    qputenv("HOME", oldHome);

    // Traced: the first dialog starts at home; taking home/fw/converter.hex moves the next start
    // to home/fw; neither the cancel nor the refused path moves it; taking /srv/images/next.hex
    // moves the fifth start there.
    const QString starts[] = {home, home + "/fw", home + "/fw", home + "/fw", "/srv/images"};
    ASSERT_EQ(dialogCalls.size(), std::size(starts));
    for (std::size_t i = 0; i < dialogCalls.size(); ++i)
        EXPECT_EQ(dialogCalls[i].start.toStdString(), starts[i].toStdString()) << i;
}

// ---- The file check before "FU" ----------------------------------------------

// A file that cannot be an Intel HEX file says why, the way a damaged one
// does; nothing is sent and the port stays open.
TEST_F(MainWindowFirmwareTest, ARefusedFileSaysWhyAndStopsBeforeFu)
{
    ASSERT_NO_FATAL_FAILURE(connectSetup());
    // The fake library records every call, so the empty list at the end shows no upgrade step ran
    // for any case.
    installUpgradeApi(&kFakeApi);
    const std::string fifo = dir + "/fifo.hex";
    // The FIFO has no writer, so its case passes only because the file check refuses it before any
    // read.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A path below a regular file fails with ENOTDIR and reads as no such file, like a missing
    // one; only the first byte decides the HEX test, so any byte other than ':' is refused and
    // named in hex.
    const struct {
        std::string path;
        const char *reason;
    } cases[] = {
        {"", "(no file chosen)"},
        {dir + "/missing.hex", "(no such file)"},
        {writeFile("plain.txt", "") + "/under-a-file.hex", "(no such file)"},
        {writeFile("empty.hex", ""), "(empty file)"},
        {writeFile("bom.hex", "\xEF\xBB\xBF:00000001FF\n"), "(not an Intel HEX file: first byte 0xEF)"},
        {writeFile("blank.hex", "\n:00000001FF\n"), "(not an Intel HEX file: first byte 0x0A)"},
        {writeFile("space.hex", " :00000001FF\n"), "(not an Intel HEX file: first byte 0x20)"},
        {writeFile("binary.hex", std::string("\0:00000001FF\n", 13)), "(not an Intel HEX file: first byte 0x00)"},
        {writeFile("image.hex", "\x7F" "ELF\x02\x01\x01"), "(not an Intel HEX file: first byte 0x7F)"},
        {dir, "(not a regular file)"},
        {fifo, "(not a regular file)"}, // nobody writes it: reading would wait for ever
        {"/dev/null", "(not a regular file)"},
    };
    // Counts emissions of the signal that starts the upgrade thread; it must stay at 0 for every
    // case.
    QSignalSpy started(window.get(), SIGNAL(Thread_FirmwareUpgrade()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        boxes.clear();
        // Clearing the simulator's records lets lines() show only what this case sent.
        sim->clearRecords();
        w<QLineEdit>("FWFilePath")->setText(QString::fromStdString(c.path));
        ASSERT_NO_FATAL_FAILURE(progress(42));
        w<QPushButton>("FWUpgrade")->click();
        ASSERT_EQ(boxes.count(), 1) << boxes.summary().toStdString();
        EXPECT_EQ(boxes.at(0).title, "Error");
        EXPECT_EQ(boxes.at(0).text, QString("File error.\n") + c.reason);
        EXPECT_EQ(boxes.at(0).icon, QMessageBox::Critical);
        EXPECT_EQ(window->statusBar()->currentMessage(), "Firmware upgrade error.");
        EXPECT_EQ(bar(), 0) << "reset before the check";
        EXPECT_TRUE(sim->lines().empty()) << "nothing sent";
        EXPECT_TRUE(connected()) << "the port stays open";
        EXPECT_EQ(started.count(), 0);
    }
    EXPECT_TRUE(fake.takeCalls().empty());
}

// In test mode the tab works before any port was opened: Upgrade asks for
// the port and starts nothing.
TEST_F(MainWindowFirmwareTest, UpgradeWithNoPortChosenAsksForOne)
{
    // Test mode opens the tabs without any port, so Upgrade has a usable file but no port to send
    // to.
    ASSERT_NO_FATAL_FAILURE(makeTabWindow());
    installUpgradeApi(&kFakeApi);
    invoke("SetTestMode");
    w<QTabWidget>("tabWidget")->setCurrentIndex(2);
    choose(QString::fromStdString(writeFile("converter.hex", kSmallFirmware)));
    QSignalSpy started(window.get(), SIGNAL(Thread_FirmwareUpgrade()));
    w<QPushButton>("FWUpgrade")->click();
    ASSERT_EQ(boxes.count(), 1) << boxes.summary().toStdString();
    EXPECT_EQ(boxes.at(0).title, "Error");
    EXPECT_EQ(boxes.at(0).text,
              "No port has been chosen.\nChoose the converter's port with Action > Connect first.");
    EXPECT_EQ(boxes.at(0).icon, QMessageBox::Critical);
    EXPECT_EQ(window->statusBar()->currentMessage(), "Firmware upgrade error.");
    EXPECT_EQ(started.count(), 0);
    // No library call: the missing port stops the upgrade before it starts.
    EXPECT_TRUE(fake.takeCalls().empty());
    EXPECT_TRUE(actions() == (Actions{true, true, false})) << "Connect stays open";
}

// Files the library would refuse after "FU", when the converter already
// waits in its boot loader: refused before anything is sent, with the line
// and the reason.
TEST_F(MainWindowFirmwareTest, ADamagedOrOutOfRangeFileStopsBeforeFu)
{
    ASSERT_NO_FATAL_FAILURE(connectSetup(true)); // the real library and boot ROM behind "FU"
    const std::string good = ":0400000001020304F2\n";
    const struct {
        const char *name;
        std::string text;
        const char *reason;
    } cases[] = {
        {"checksum.hex", good + ":0400100001020304E3\n:00000001FF\n", "(line 2: checksum)"},
        {"digit.hex", good + ":04001000010G0304E2\n:00000001FF\n", "(line 2: not a record)"},
        {"truncated.hex", good + ":0400100001", "(line 2: length)"},
        {"beyond.hex", good + ":01800000AAD5\n:00000001FF\n", "(line 2: address 0x00008000 outside the part)"},
    };
    QSignalSpy started(window.get(), SIGNAL(Thread_FirmwareUpgrade()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        w<QLineEdit>("FWFilePath")->setText(QString::fromStdString(writeFile(c.name, c.text)));
        w<QPushButton>("FWUpgrade")->click();
        ASSERT_EQ(boxes.count(), 1) << boxes.summary().toStdString();
        EXPECT_EQ(boxes.at(0).title, "Error");
        EXPECT_EQ(boxes.at(0).text, QString("File error.\n") + c.reason);
        EXPECT_EQ(boxes.at(0).icon, QMessageBox::Critical);
        EXPECT_EQ(window->statusBar()->currentMessage(), "Firmware upgrade error.");
        // fuCount stays 0 and, below, bootRomEntries too: the converter never left its firmware
        // for the boot loader.
        EXPECT_EQ(fuCount(), 0) << "nothing sent";
        EXPECT_TRUE(connected()) << "the port stays open";
    }
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(bootRom->bootRomEntries(), 0);

    // The converter still answers in setup mode, without a restart.
    const int probes = sim->probeCount();
    w<QAction>("actionDisconnect")->trigger();
    ASSERT_NO_FATAL_FAILURE(reconnect());
    EXPECT_GT(sim->probeCount(), probes);
}

// ---- The progress display ------------------------------------------------------

TEST_F(MainWindowFirmwareTest, ProgressValuesBoxesAndActions)
{
    ASSERT_NO_FATAL_FAILURE(makeTabWindow());
    struct Case {
        int value;
        int bar;
        QString box; // title, empty for none
        Actions after;
    };
    const Actions locked{false, false, false};
    const Actions reconnect{true, true, false};
    // Values from 0 to 100 move the bar and keep the actions locked; 150 and -5 leave bar and
    // actions as they were; 1000 keeps the bar, shows the failure box and frees the actions; 500
    // sets the bar to 0 with no box; 98 locks again and 100 shows the success box.
    const Case cases[] = {
        {42, 42, "", locked},
        {150, 42, "", locked}, // outside the bar's range: the bar stays
        {-5, 42, "", locked},
        {1000, 42, "Firmware Upgrade Error", reconnect},
        {500, 0, "", reconnect},
        {98, 98, "", locked},
        {100, 100, "Firmeare upgrade", reconnect},
        {500, 0, "", reconnect},
    };
    for (const Case &c : cases) {
        boxes.clear();
        ASSERT_NO_FATAL_FAILURE(progress(c.value));
        EXPECT_EQ(bar(), c.bar) << c.value;
        EXPECT_TRUE(actions() == c.after) << c.value;
        if (c.box.isEmpty()) {
            EXPECT_EQ(boxes.count(), 0) << c.value;
            continue;
        }
        ASSERT_EQ(boxes.count(), 1) << c.value;
        // Titles are compared exactly as the window writes them.
        EXPECT_EQ(boxes.at(0).title, c.box);
        // 100 gives the success text; the 1000 box holds only the failure prefix, since no upgrade
        // has set a message.
        if (c.value == 100) {
            EXPECT_EQ(boxes.at(0).text, kSuccessText);
            EXPECT_EQ(boxes.at(0).icon, QMessageBox::Information);
        } else {
            EXPECT_EQ(boxes.at(0).text, kFailurePrefix) << "no upgrade failed yet";
            EXPECT_EQ(boxes.at(0).icon, QMessageBox::Critical);
        }
    }
}

} // namespace
