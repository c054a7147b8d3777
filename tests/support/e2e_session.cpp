#include "e2e_session.h"

bool E2eSession::start(const std::string &kestrova, const std::string &vmodem, const std::string &phonebook,
                       const std::vector<std::string> &kestrova_args, const std::vector<std::string> &vmodem_args,
                       const std::vector<std::string> &vmodem_env, const std::vector<std::string> &kestrova_env)
{
    write_file(home_.file("phonebook"), phonebook);
    std::vector<std::string> args = {"--phonebook", home_.file("phonebook"), "--log", home_.file("vmodem.log")};
    args.insert(args.end(), vmodem_args.begin(), vmodem_args.end());
    if (!modem_.start(vmodem, args, vmodem_env))
        return false;
    std::vector<std::string> argv = {kestrova};
    argv.insert(argv.end(), kestrova_args.begin(), kestrova_args.end());
    std::vector<std::string> env = {"KESTROVA_HOME=" + home_.path(), "KESTROVA_COM1=" + modem_.device()};
    env.insert(env.end(), kestrova_env.begin(), kestrova_env.end());
    return window_.start(argv, env, home_.path());
}
