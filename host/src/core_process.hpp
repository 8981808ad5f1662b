// The core under Wine as a child process: its standard input and output are the pipe,
// its standard error carries log lines. Nothing here ever blocks the main loop.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <sys/types.h>

#include "line_buffer.hpp"

namespace qyhost {

class CoreProcess {
public:
    struct Callbacks {
        std::function<void(std::string)> on_line;         // one line of standard output
        std::function<void(std::string)> on_error_line;   // one line of standard error
        std::function<void(int exit_code)> on_exit;       // after every line was delivered
    };

    explicit CoreProcess(Callbacks callbacks);
    CoreProcess(const CoreProcess&) = delete;
    CoreProcess& operator=(const CoreProcess&) = delete;
    ~CoreProcess();

    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string& error);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Queues one line for the core's input; written as the pipe takes it.
    void send_line(std::string line);
    // Ends the core's input once the queue is written: the core finishes and exits.
    void close_input();
    void terminate();

private:
    static gboolean on_readable(gint fd, GIOCondition, gpointer self);
    static gboolean on_writable(gint fd, GIOCondition, gpointer self);
    static void on_child_exit(GPid pid, gint status, gpointer self);
    // Reads what the pipe holds now; false at its end.
    bool drain(int fd);
    void flush_output();
    void close_stdin_now();

    Callbacks callbacks_;
    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    guint out_source_ = 0;
    guint err_source_ = 0;
    guint in_source_ = 0;
    guint child_source_ = 0;
    std::deque<std::string> queue_;
    std::size_t queue_offset_ = 0;
    bool close_after_flush_ = false;
    LineBuffer out_lines_;
    LineBuffer err_lines_;
};

}  // namespace qyhost
