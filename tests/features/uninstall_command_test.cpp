/*
 * Checks how an uninstall command line is split into program and arguments. A leading quoted part
 * is taken verbatim, spaces inside the quotes included. Otherwise the program ends after the first
 * .exe in any letter case, or else at the first blank. The arguments are trimmed but keep inner
 * spacing. An unclosed quote stays part of the program, and blank input gives no split.
 */
#include "features/uninstaller/uninstall_command.hpp"

#include <gtest/gtest.h>

namespace qy {
namespace {

TEST(SplitUninstallCommand, ProgramAndArguments) {
    struct Case {
        std::string command;
        std::optional<SplitCommand> split;
    } cases[] = {
        {"\"C:\\Program Files\\Foo\\uninst.exe\" /S", SplitCommand{"C:\\Program Files\\Foo\\uninst.exe", "/S"}},
        {"C:\\Program Files\\Foo\\uninst.exe /S", SplitCommand{"C:\\Program Files\\Foo\\uninst.exe", "/S"}},
        {"  \" C:\\x\\a.exe \"   -q  ", SplitCommand{" C:\\x\\a.exe ", "-q"}},  // inside the quotes as is
        {"MsiExec.exe /X{1234}", SplitCommand{"MsiExec.exe", "/X{1234}"}},
        {"C:\\setup.msi.bak\\run.EXE now", SplitCommand{"C:\\setup.msi.bak\\run.EXE", "now"}},  // .exe wins anywhere
        {"C:\\Tools\\remove.cmd /all", SplitCommand{"C:\\Tools\\remove.cmd", "/all"}},
        {"\"C:\\unclosed\\u.exe /S", SplitCommand{"\"C:\\unclosed\\u.exe", "/S"}},
        {"uninstall --purge  now", SplitCommand{"uninstall", "--purge  now"}},
        {"uninstall", SplitCommand{"uninstall", ""}},
        {"\"\" /S", SplitCommand{"", "/S"}},
        {" \t ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(split_uninstall_command(c.command), c.split) << c.command;
}

}  // namespace
}  // namespace qy
