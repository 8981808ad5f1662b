// The Windows program entry: wires the Win32 adapters to the application.
#include <cstdio>
#include <iostream>
#include <string>

#include "lib/run.hpp"
#include "platform/win32/console.hpp"
#include "platform/win32/win32_clock.hpp"
#include "platform/win32/win32_environment.hpp"
#include "platform/win32/win32_file_system.hpp"

int main() {
    qy::win32::set_binary_stdio();
    qy::win32::Win32FileSystem fs;
    qy::win32::Win32Environment env;
    qy::win32::Win32Clock clock;
    qy::Ports ports{&fs, &env, &clock};

    qy::PipeIo io;
    io.read_line = [](std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); };
    io.write_line = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    io.write_stderr = [](std::string_view record) {
        std::fwrite(record.data(), 1, record.size(), stderr);
        std::fflush(stderr);
    };
    return qy::run(ports, io);
}
