// The session: filled from the defaults, reset to the built-in values, and taking one
// default at a time from the screens that change both.
#include <gtest/gtest.h>

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "base/program_paths.h"

namespace {

void settings_as_a_user_saved_them()
{
    program_dir_set("/opt/kestrova");
    settings_defaults();
    settings.baud = 9600;
    settings.parity = 'O';
    settings.data = 7;
    settings.stop = 2;
    settings.terminal = 4;
    settings.echo = 1;
    settings.addlf = 1;
    settings.astriph = 1;
    settings.destbs = 0;
    settings.swapbs = 1;
    settings.defproto = 2;
}

}  // namespace

TEST(Session, FromSettingsTakesEveryValue)
{
    settings_as_a_user_saved_them();
    session_reset();
    session_from_settings();
    EXPECT_EQ(session.baud, 9600);
    EXPECT_EQ(session.parity, 'O');
    EXPECT_EQ(session.data, 7);
    EXPECT_EQ(session.stop, 2);
    EXPECT_EQ(session.terminal, 4);
    EXPECT_EQ(session.echo, 1);
    EXPECT_EQ(session.addlf, 1);
    EXPECT_EQ(session.astriph, 1);
    EXPECT_EQ(session.destbs, 0);
    EXPECT_EQ(session.swapbs, 1);
    EXPECT_EQ(session.defproto, 2);
}

TEST(Session, ResetGivesTheBuiltInValuesWhateverTheSettings)
{
    settings_as_a_user_saved_them();
    session_from_settings();
    session_reset();
    EXPECT_EQ(session.baud, 115200);
    EXPECT_EQ(session.parity, 'N');
    EXPECT_EQ(session.data, 8);
    EXPECT_EQ(session.stop, 1);
    EXPECT_EQ(session.terminal, 1);
    EXPECT_EQ(session.echo, 0);
    EXPECT_EQ(session.addlf, 0);
    EXPECT_EQ(session.astriph, 0);
    EXPECT_EQ(session.destbs, 1);
    EXPECT_EQ(session.swapbs, 0);
    EXPECT_EQ(session.defproto, 6);
    EXPECT_EQ(settings.baud, 9600);  // the defaults are not touched
}

TEST(Session, TakeSettingTakesOnlyTheNamedValue)
{
    settings_as_a_user_saved_them();
    session_reset();
    session_take_setting("parity");
    EXPECT_EQ(session.parity, 'O');
    EXPECT_EQ(session.baud, 115200);
    session_take_setting("echo");
    EXPECT_EQ(session.echo, 1);
    EXPECT_EQ(session.addlf, 0);
    session_take_setting("terminal");
    EXPECT_EQ(session.terminal, 4);
    session_take_setting("swapbs");
    EXPECT_EQ(session.swapbs, 1);
    EXPECT_EQ(session.destbs, 1);

    // A setting the session does not hold changes nothing.
    Session before = session;
    session_take_setting("statline");
    session_take_setting("xonxoff");
    session_take_setting("");
    EXPECT_EQ(session.baud, before.baud);
    EXPECT_EQ(session.data, before.data);
    EXPECT_EQ(session.stop, before.stop);
    EXPECT_EQ(session.astriph, before.astriph);
    EXPECT_EQ(session.defproto, before.defproto);
}
