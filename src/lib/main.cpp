// The Windows program entry: wires the Win32 adapters to the application.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "lib/run.hpp"
#include "platform/win32/console.hpp"
#include "platform/win32/win32_clock.hpp"
#include "platform/win32/win32_deleter.hpp"
#include "platform/win32/win32_environment.hpp"
#include "platform/win32/win32_file_system.hpp"
#include "platform/win32/win32_jobs.hpp"
#include "platform/win32/win32_icons.hpp"
#include "platform/win32/win32_launcher.hpp"
#include "platform/win32/win32_process_control.hpp"
#include "platform/win32/win32_process_list.hpp"
#include "platform/win32/win32_processes.hpp"
#include "platform/win32/win32_registry.hpp"

int main() {
    qy::win32::set_binary_stdio();
    qy::win32::Win32FileSystem fs;
    qy::win32::Win32Environment env;
    qy::win32::Win32Clock clock;
    qy::win32::Win32Registry registry;
    qy::win32::Win32Processes processes;
    qy::win32::Win32ProcessList process_list;
    qy::win32::Win32Launcher launcher;
    qy::win32::Win32ProcessJobs jobs;
    // Ports holds only pointers; the adapters live on main's stack for the whole run.
    qy::Ports ports{&fs, &env, &clock, &registry, &processes};
    ports.process_list = &process_list;
    ports.launcher = &launcher;
    ports.jobs = &jobs;
    qy::win32::Win32Icons icons;
    ports.icons = &icons;
    qy::win32::Win32Deleter deleter;
    ports.deleter = &deleter;
    qy::win32::Win32ProcessControl process_control;
    ports.process_control = &process_control;

    qy::PipeIo io;
    // Returns false at end of input or on a read error.
    io.read_line = [](std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); };
    // One message per line: the line break is added here, and stdout is flushed after each message
    // so the host receives it at once.
    io.write_line = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    // Records are written as given, with no line break added.
    io.write_stderr = [](std::string_view record) {
        std::fwrite(record.data(), 1, record.size(), stderr);
        std::fflush(stderr);
    };
    int code = qy::run(ports, std::move(io), qy::win32::command_line_utf8());
    // The pipe's reader may still be blocked on standard input: end here, without running
    // destructors under its feet.
    std::fflush(stdout);
    std::fflush(stderr);
    // std::_Exit runs no destructors or atexit handlers and does not flush C streams, hence the
    // explicit flushes just above.
    std::_Exit(code);
}
