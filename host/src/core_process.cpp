/*
 * Runs the core as a child with three non-blocking pipes, driven entirely by GLib main-loop
 * sources. Output and error bytes are split into lines by two LineBuffers and handed to the
 * callbacks. Input lines queue in a deque and are written as far as the pipe takes them, with a
 * one-shot G_IO_OUT watch resuming the rest. The child watch is what reports the end: it drains
 * both pipes, delivers unterminated last lines, removes every source, closes every descriptor and
 * only then calls on_exit.
 */
#include "core_process.hpp"

#include <cerrno>
#include <csignal>

#include <glib-unix.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qyhost {

CoreProcess::CoreProcess(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

CoreProcess::~CoreProcess() {
    // Sources are removed before the descriptors close so GLib never calls back into a destroyed
    // object; a descriptor of -1 is already closed.
    for (guint* s : {&out_source_, &err_source_, &in_source_, &child_source_})
        if (*s) g_source_remove(*s);
    for (int fd : {in_fd_, out_fd_, err_fd_})
        if (fd >= 0) close(fd);
}

bool CoreProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string& error) {
    // The char pointers point into argv and env, which outlive the spawn call; each array ends
    // with the null pointer exec expects.
    std::vector<char*> argv_c, env_c;
    for (const auto& a : argv) argv_c.push_back(const_cast<char*>(a.c_str()));
    argv_c.push_back(nullptr);
    for (const auto& e : env) env_c.push_back(const_cast<char*>(e.c_str()));
    env_c.push_back(nullptr);

    GError* err = nullptr;
    GPid pid = 0;
    // Every other descriptor of ours (the instance lock and socket, the X connection) is
    // closed in the child: Wine's own services outlive the core and must not hold them.
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH);
    // DO_NOT_REAP_CHILD keeps the pid valid until g_spawn_close_pid in on_child_exit; SEARCH_PATH
    // lets argv[0] be a bare command name.
    if (!g_spawn_async_with_pipes(nullptr, argv_c.data(), env_c.data(), flags, nullptr, nullptr, &pid, &in_fd_,
                                  &out_fd_, &err_fd_, &err)) {
        error = err ? err->message : "cannot start the core";
        g_clear_error(&err);
        return false;
    }
    pid_ = pid;
    // Non-blocking pipes let drain read until EAGAIN and flush_output stop at a full pipe instead
    // of stalling the loop.
    for (int fd : {in_fd_, out_fd_, err_fd_}) g_unix_set_fd_nonblocking(fd, TRUE, nullptr);
    auto cond = static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR);
    out_source_ = g_unix_fd_add(out_fd_, cond, &CoreProcess::on_readable, this);
    err_source_ = g_unix_fd_add(err_fd_, cond, &CoreProcess::on_readable, this);
    child_source_ = g_child_watch_add(pid, &CoreProcess::on_child_exit, this);
    return true;
}

bool CoreProcess::drain(int fd) {
    char buf[65536];
    for (;;) {
        // Reading repeats until the pipe is empty, since the watch reports readiness once rather
        // than once per chunk.
        auto n = read(fd, buf, sizeof buf);
        if (n > 0) {
            std::string_view bytes(buf, static_cast<std::size_t>(n));
            if (fd == out_fd_) {
                for (auto& line : out_lines_.push(bytes))
                    if (callbacks_.on_line) callbacks_.on_line(std::move(line));
            } else {
                for (auto& line : err_lines_.push(bytes))
                    if (callbacks_.on_error_line) callbacks_.on_error_line(std::move(line));
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // True only for EAGAIN (empty for now, more may come); a zero read (end of file) or any
        // other error means this stream has ended.
        return n < 0 && errno == EAGAIN;
    }
}

gboolean CoreProcess::on_readable(gint fd, GIOCondition, gpointer self_ptr) {
    auto* self = static_cast<CoreProcess*>(self_ptr);
    if (self->drain(fd)) return G_SOURCE_CONTINUE;
    // End of this stream. Wine's services may keep a copy of the pipe open past the core's
    // exit, so the end of the core is taken from its exit status, never from here.
    (fd == self->out_fd_ ? self->out_source_ : self->err_source_) = 0;
    return G_SOURCE_REMOVE;
}

void CoreProcess::send_line(std::string line) {
    // Lines before start, after the input was closed or after close_input are dropped.
    if (in_fd_ < 0 || close_after_flush_) return;
    line += '\n';
    queue_.push_back(std::move(line));
    flush_output();
}

void CoreProcess::flush_output() {
    while (!queue_.empty()) {
        const auto& front = queue_.front();
        // queue_offset_ counts what partial writes already sent of the front line; a 100-byte line
        // with 60 bytes written resumes at byte 60.
        auto n = write(in_fd_, front.data() + queue_offset_, front.size() - queue_offset_);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // Only one G_IO_OUT watch exists at a time; on_writable clears it and comes back
                // here once the pipe has room.
                if (!in_source_) in_source_ = g_unix_fd_add(in_fd_, G_IO_OUT, &CoreProcess::on_writable, this);
                return;
            }
            queue_.clear();  // the core is gone; its exit status tells the rest
            queue_offset_ = 0;
            break;
        }
        queue_offset_ += static_cast<std::size_t>(n);
        if (queue_offset_ == front.size()) {
            queue_.pop_front();
            queue_offset_ = 0;
        }
    }
    // A close_input that was waiting for the queue takes effect once the queue is empty or
    // discarded, never while an EAGAIN return left lines queued.
    if (close_after_flush_) close_stdin_now();
}

gboolean CoreProcess::on_writable(gint, GIOCondition, gpointer self_ptr) {
    auto* self = static_cast<CoreProcess*>(self_ptr);
    // The watch is one-shot: flush_output adds a fresh one if the pipe fills again.
    self->in_source_ = 0;
    self->flush_output();
    return G_SOURCE_REMOVE;
}

void CoreProcess::close_input() {
    close_after_flush_ = true;
    // With lines still queued, the close waits for flush_output to empty the queue.
    if (queue_.empty()) close_stdin_now();
}

void CoreProcess::close_stdin_now() {
    if (in_source_) g_source_remove(in_source_);
    in_source_ = 0;
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
    queue_.clear();
}

void CoreProcess::terminate() {
    // Only asks the core to end; the cleanup and the exit callback still come from the child
    // watch.
    if (pid_ > 0) kill(pid_, SIGTERM);
}

void CoreProcess::on_child_exit(GPid pid, gint status, gpointer self_ptr) {
    auto* self = static_cast<CoreProcess*>(self_ptr);
    self->child_source_ = 0;
    g_spawn_close_pid(pid);
    self->pid_ = -1;
    // Whatever the core wrote before it ended is in the pipes now.
    for (int fd : {self->out_fd_, self->err_fd_}) self->drain(fd);
    // A last line without a newline is still delivered.
    if (auto rest = self->out_lines_.take_rest(); !rest.empty() && self->callbacks_.on_line) self->callbacks_.on_line(rest);
    if (auto rest = self->err_lines_.take_rest(); !rest.empty() && self->callbacks_.on_error_line)
        self->callbacks_.on_error_line(rest);
    for (guint* s : {&self->out_source_, &self->err_source_}) {
        if (*s) g_source_remove(*s);
        *s = 0;
    }
    close(self->out_fd_);
    close(self->err_fd_);
    self->out_fd_ = self->err_fd_ = -1;
    self->close_stdin_now();
    // A normal exit gives its status; a signal gives 128 plus its number, so SIGTERM (15) gives
    // 143; anything else gives 1.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
    if (self->callbacks_.on_exit) self->callbacks_.on_exit(code);
}

}  // namespace qyhost
