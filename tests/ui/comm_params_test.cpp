// The Comm Parameters screen and the Comm port setup against pseudo-terminals standing in
// for COM1 and COM3: the far side's termios shows what reached the line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "config/session.h"
#include "config/settings.h"
#include "ui/setup.h"
#include "far_side.h"
#include "pty_far_end.h"
#include "platform/serial.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "setup_fixture.h"
#include "temp_dir.h"

namespace {

class CommParams : public SetupScreens {
protected:
    void SetUp() override
    {
        SetupScreens::SetUp();
        ASSERT_GE(com1.master, 0);
        ASSERT_GE(com3.master, 0);
        setenv("KESTROVA_COM1", com1.name, 1);
        setenv("KESTROVA_COM3", com3.name, 1);
        setenv("KESTROVA_COM5", "/nonexistent/kestrova-com5", 1);
        copy_minit("ATZ^M");
        settings.port = 1;
        session.baud = 2400;  // the line in force, not the default
        comm_apply(1);
        ASSERT_EQ(port_is_open(), 1) << port_error_text();
    }
    void TearDown() override
    {
        SetupScreens::TearDown();
        unsetenv("KESTROVA_COM1");
        unsetenv("KESTROVA_COM3");
        unsetenv("KESTROVA_COM5");
    }
    void copy_minit(const char *text)
    {
        snprintf(settings.minit, sizeof settings.minit, "%s", text);
    }
    // A byte from COM1's far side sits in the ring; a reopen would throw it away.
    void leave_byte_in_ring()
    {
        ASSERT_EQ(write(com1.master, "x", 1), 1);
        for (int i = 0; i < 500 && port_rx_count() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(port_rx_count(), 1);
    }
    PtyFarEnd com1;
    PtyFarEnd com3;
};

TEST_F(CommParams, Layout)
{
    run(Keys{}.key(27));
    scribble_status_row();
    comm_params_screen();
    ASSERT_EQ(key_script.seen.size(), 1u);
    const ShadowScreen &s = key_script.seen[0];
    EXPECT_EQ(s.cells[2][20].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(s.cells[2][57].ch, cp437_unicode[0xB8]);
    EXPECT_EQ(s.cells[22][20].ch, cp437_unicode[0xD4]);
    EXPECT_EQ(text_at(s, 24, 2, 15), "Comm Parameters");
    EXPECT_EQ(text_at(s, 22, 4, 25), "Current: 2400,N,8,1,COM1 ");
    EXPECT_EQ(s.cells[4][22].attr, 0x1E);
    EXPECT_EQ(s.cells[4][31].attr, 0x1F);
    EXPECT_EQ(text_at(s, 23, 6, 5), "Speed");
    EXPECT_EQ(text_at(s, 38, 6, 6), "Parity");
    EXPECT_EQ(text_at(s, 52, 6, 4), "Data");
    EXPECT_EQ(text_at(s, 52, 11, 4), "Stop");
    struct {
        int x, y;
        const char *key;
        const char *text;
    } choices[] = {
        {22, 8, "A:", "300"},   {22, 12, "E:", "9600"},  {22, 16, "I:", "115200"}, {37, 8, "J:", "None"},
        {37, 12, "N:", "Space"}, {37, 15, "O:", "N-8-1"}, {37, 16, "P:", "E-7-1"}, {52, 8, "Q:", "7"},
        {52, 9, "R:", "8"},      {52, 13, "S:", "1"},     {52, 14, "T:", "2"},     {22, 18, "1:", "COM1"},
        {22, 19, "2:", "COM2"},  {31, 18, "3:", "COM3"},  {49, 19, "8:", "COM8"},     {22, 17, "W:", "Other"},
    };
    for (const auto &c : choices) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_at(s, c.x, c.y, 3), std::string(c.key) + " ");
        EXPECT_EQ(text_at(s, c.x + 3, c.y, static_cast<int>(strlen(c.text)) + 1), std::string(c.text) + " ");
        EXPECT_EQ(s.cells[c.y][c.x].attr, 0x1F);
        EXPECT_EQ(s.cells[c.y][c.x + 3].attr, 0x1E);
    }
    EXPECT_EQ(text_at(s, 22, 21, 27), "Choice, or <Enter> to exit?");
    EXPECT_FALSE(status_line_shown(s));
    EXPECT_TRUE(status_line_shown(shadow_screen));
}

TEST_F(CommParams, LineChangesReachTheOpenPortWithoutReopening)
{
    leave_byte_in_ring();
    run(Keys{}.key('e').key('K').key('t').key(13));
    comm_params_screen();
    EXPECT_EQ(settings.baud, 9600);
    EXPECT_EQ(settings.parity, 'E');
    EXPECT_EQ(settings.stop, 2);
    EXPECT_EQ(session.baud, 9600);
    EXPECT_EQ(session.parity, 'E');
    EXPECT_EQ(session.stop, 2);
    EXPECT_EQ(far_side_speed(com1.master), 9600);
    struct termios t = com1.settings();
    EXPECT_NE(t.c_iflag & INPCK, 0u);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(text_at(key_script.seen[3], 31, 4, 17), "9600,E,8,2,COM1  ");
    EXPECT_EQ(text_at(key_script.seen[1], 28, 24, 4), "9600");  // the status line follows each change
    EXPECT_EQ(port_rx_count(), 1);  // never reopened
    EXPECT_EQ(com1.read_for(100), "");  // and so no init string

    // N-8-1 in one step.
    session.data = 7;
    run(Keys{}.key('o').key(27));
    comm_params_screen();
    EXPECT_EQ(settings.parity, 'N');
    EXPECT_EQ(settings.data, 8);
    EXPECT_EQ(settings.stop, 1);
    EXPECT_EQ(session.parity, 'N');
    EXPECT_EQ(session.data, 8);
    EXPECT_EQ(session.stop, 1);
    t = com1.settings();
    EXPECT_EQ(t.c_iflag & INPCK, 0u);
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(serial_port.data_bits, 8);
    EXPECT_EQ(port_rx_count(), 1);
    EXPECT_EQ(port_number(), 1);
    EXPECT_EQ(key_script.extra_escapes, 0);
}

// After a dial the call and the defaults differ; what is chosen here goes to both, the rest
// of each stays as it was.
TEST_F(CommParams, AChoiceChangesTheCallAndTheDefaults)
{
    session.parity = 'E';
    session.data = 7;
    session.stop = 1;
    run(Keys{}.key('e').key(13));
    comm_params_screen();
    EXPECT_EQ(text_at(key_script.seen[0], 31, 4, 17), "2400,E,7,1,COM1  ");
    EXPECT_EQ(text_at(key_script.seen[1], 31, 4, 17), "9600,E,7,1,COM1  ");
    EXPECT_EQ(session.baud, 9600);
    EXPECT_EQ(session.parity, 'E');
    EXPECT_EQ(session.data, 7);
    EXPECT_EQ(settings.baud, 9600);
    EXPECT_EQ(settings.parity, 'N');
    EXPECT_EQ(settings.data, 8);
    EXPECT_EQ(far_side_speed(com1.master), 9600);
    EXPECT_EQ(text_at(shadow_screen, 28, 24, 8), "9600\371E71");
}

TEST_F(CommParams, PortChangeClosesTheOldOpensTheNewAndSendsTheInitString)
{
    EXPECT_FALSE(com1.hung_up());
    run(Keys{}.key('3').key(13));
    comm_params_screen();
    EXPECT_EQ(settings.port, 3);
    EXPECT_EQ(port_number(), 3);
    EXPECT_TRUE(com1.hung_up());
    EXPECT_EQ(com3.read_for(300), "ATZ\r");
    EXPECT_EQ(far_side_speed(com3.master), 2400);
    EXPECT_EQ(text_at(key_script.seen[1], 31, 4, 17), "2400,N,8,1,COM3  ");
    EXPECT_EQ(first_seen("Unable to open"), -1);
}

TEST_F(CommParams, APortThatDoesNotExistGivesTheBox)
{
    run(Keys{}.key('5').key(' ').key('e').key(' ').key(13));
    comm_params_screen();
    EXPECT_EQ(settings.port, 5);
    EXPECT_EQ(settings.baud, 9600);
    EXPECT_EQ(port_is_open(), 0);
    EXPECT_EQ(com1.read_for(100), "");
    ASSERT_EQ(key_script.seen.size(), 5u);
    const ShadowScreen &box = key_script.seen[1];
    EXPECT_TRUE(screen_shows(box, "Comm port"));
    EXPECT_TRUE(screen_shows(box, "COM5 (/nonexistent/kestrova-com5) could not be opened: no such device."));
    EXPECT_TRUE(screen_shows(box, "Use Alt-P to choose another port."));
    EXPECT_FALSE(screen_shows(box, "Choice, or <Enter> to exit?"));  // the screen was closed for the reopen
    // Every later change while the port cannot be opened says so again, over the screen.
    EXPECT_TRUE(screen_shows(key_script.seen[3], "COM5 (/nonexistent/kestrova-com5) could not be opened"));
    EXPECT_TRUE(screen_shows(key_script.seen[3], "Choice, or <Enter> to exit?"));
    EXPECT_EQ(key_script.extra_escapes, 0);
}

TEST_F(CommParams, CommPortSetupInTheConfigureMenu)
{
    run(Keys{}.key('c').key(Key::down).key(Key::down).key(13).key(27).key('n'));
    setup_menu();
    EXPECT_EQ(settings.port, 3);
    EXPECT_EQ(port_number(), 3);
    EXPECT_TRUE(com1.hung_up());
    EXPECT_EQ(com3.read_for(300), "ATZ\r");
    EXPECT_GE(first_seen("Write changes to disk?"), 0);
    EXPECT_EQ(key_script.extra_escapes, 0);

    // A port that cannot be opened: the box, no init string, the program goes on without a port.
    run(Keys{}.key('c').key(Key::end).key(Key::up).key(Key::up).key(13).key(' ').key(27).key('n'));
    setenv("KESTROVA_COM8", "/nonexistent/kestrova-com8", 1);
    setup_menu();
    unsetenv("KESTROVA_COM8");
    EXPECT_EQ(settings.port, 8);
    EXPECT_EQ(port_is_open(), 0);
    EXPECT_EQ(com3.read_for(100), "");
    EXPECT_GE(first_seen("COM8 (/nonexistent/kestrova-com8) could not be opened: no such device."), 0);
    EXPECT_EQ(key_script.extra_escapes, 0);
}

// COM2 has no KESTROVA_COM2, so its com2 setting decides; the devices list comes from a
// by-id folder of the test's own that links to COM3's pseudo-terminal.
class CommDevices : public CommParams {
protected:
    void SetUp() override
    {
        CommParams::SetUp();
        unsetenv("KESTROVA_COM2");
        link = by_id.file("usb-Kestrova_Test_Adapter_0001-if00-port0");
        ASSERT_EQ(symlink(com3.name, link.c_str()), 0);
        setenv("KESTROVA_SERIAL_BY_ID", by_id.path().c_str(), 1);
        settings.port = 2;
    }
    void TearDown() override
    {
        unsetenv("KESTROVA_SERIAL_BY_ID");
        CommParams::TearDown();
    }
    TempDir by_id;
    std::string link;
};

TEST_F(CommDevices, TheSetupsPortListShowsDevicesAndFindsThem)
{
    run(Keys{}.key('c').key(Key::end).key(Key::up).key(13).key(13).key(27).key('n'));
    setup_menu();
    int list = first_seen("Find devices for COM2");
    ASSERT_GE(list, 0);
    EXPECT_TRUE(screen_shows(key_script.seen[static_cast<size_t>(list)], std::string("COM1  ") + com1.name));
    char default_com2[64];
    serial_default_path(2, default_com2, sizeof default_com2);  // named on the screen, never opened
    EXPECT_TRUE(screen_shows(key_script.seen[static_cast<size_t>(list)], std::string("COM2  ") + default_com2));
    EXPECT_TRUE(screen_shows(key_script.seen[static_cast<size_t>(list)], "Edit the device of COM2"));
    int found = first_seen("Device for COM2");
    ASSERT_GE(found, 0);
    EXPECT_TRUE(screen_shows(key_script.seen[static_cast<size_t>(found)], "usb-Kestrova_Test_Adapter_0001-if00-port0"));
    EXPECT_STREQ(settings.comdev[1], link.c_str());
    EXPECT_EQ(port_number(), 2);
    EXPECT_EQ(com3.read_for(300), "ATZ\r");
    EXPECT_GE(first_seen("Write changes to disk?"), 0);
    EXPECT_EQ(key_script.extra_escapes, 0);
}

TEST_F(CommDevices, TheDevicePathIsEditedInTheSetupAndOnAltP)
{
    run(Keys{}.key('c').key(Key::end).key(13).text(com3.name).key(13).key(27).key('n'));
    setup_menu();
    EXPECT_STREQ(settings.comdev[1], com3.name);
    EXPECT_EQ(port_number(), 2);
    EXPECT_EQ(com3.read_for(300), "ATZ\r");

    // Alt-P: V edits the path (emptied here: the default device, which this test never
    // opens for real: KESTROVA_COM2 points it at a missing one), U finds the by-id link.
    setenv("KESTROVA_COM2", "/nonexistent/kestrova-com2", 1);
    std::vector<KeyCode> erase(strlen(com3.name), Key::backspace);
    Keys keys;
    keys.key('v').key(Key::end);
    for (KeyCode k : erase)
        keys.key(k);
    keys.key(13).key(' ');
    run(keys.key(27));
    comm_params_screen();
    EXPECT_STREQ(settings.comdev[1], "");
    EXPECT_GE(first_seen("COM2 (/nonexistent/kestrova-com2) could not be opened: no such device."), 0);
    unsetenv("KESTROVA_COM2");

    run(Keys{}.key('u').key(13).key(27));
    comm_params_screen();
    EXPECT_STREQ(settings.comdev[1], link.c_str());
    EXPECT_EQ(port_number(), 2);
    EXPECT_EQ(com3.read_for(300), "ATZ\r");
    const ShadowScreen &last = key_script.seen.back();
    EXPECT_EQ(text_at(last, 22, 5, 9), "Device:  ");
    EXPECT_TRUE(screen_shows(last, "U: Find devices"));
    EXPECT_TRUE(screen_shows(last, "V: Device path"));
    EXPECT_EQ(key_script.extra_escapes, 0);
}

}  // namespace

// W takes a rate the list does not hold, to the line and the defaults; a bad one is named
// and changes nothing.
TEST_F(CommParams, AnotherSpeedIsTyped)
{
    struct Case {
        const char *typed;
        int baud;
    } cases[] = {{"921600", 921600}, {"4000000", 4000000}, {"250000", 250000}, {"49", 2400}, {"4000001", 2400}, {"12x", 2400}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        session.baud = settings.baud = 2400;
        port_set_line(2400, 'N', 8, 1);
        Keys keys;
        keys.key('w');
        for (int i = 0; i < 7; ++i)
            keys.key(8);  // the field starts with the speed now
        for (const char *p = c.typed; *p != '\0'; ++p)
            keys.key(*p);
        keys.key(13);
        if (c.baud == 2400)
            keys.key(13);  // the message
        keys.key(13);
        run(keys);
        comm_params_screen();
        EXPECT_EQ(session.baud, c.baud);
        EXPECT_EQ(settings.baud, c.baud);
        EXPECT_EQ(far_side_speed(com1.master), c.baud);
        if (c.baud == 2400) {
            bool named = false;
            for (const ShadowScreen &s : key_script.seen)
                for (int y = 0; y < 25; ++y)
                    named = named || text_at(s, 0, y, 80).find("is not a speed from 50 to 4000000") != std::string::npos;
            EXPECT_TRUE(named);
        }
    }
    EXPECT_EQ(port_rx_count(), 0);
}
