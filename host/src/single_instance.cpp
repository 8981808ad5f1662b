/*
 * Keeps a single primary instance per user. acquire takes an exclusive flock on a lock file in a
 * private runtime folder and, if it gets the lock, listens on a Unix socket beside it. A later
 * instance finds the lock held and uses hand_over to send its arguments and working folder to that
 * socket as one JSON line, then waits for "ok". Once serve is called, the primary accepts
 * connections on the GLib main loop, reads one line per client, acknowledges a valid request and
 * passes it to the callback. Each client is a heap Client kept in clients_ and freed only through
 * drop_client.
 */
#include "single_instance.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <glib-unix.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "line_buffer.hpp"

namespace qyhost {
namespace {

constexpr char k_lock_name[] = "/instance.lock";
constexpr char k_socket_name[] = "/instance.sock";
// A client that sends more than 1 MiB without a newline is dropped.
constexpr std::size_t k_max_request = 1 << 20;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool socket_address(const std::string& folder, sockaddr_un& addr, std::string& error) {
    std::string path = folder + k_socket_name;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // sun_path is a fixed array and must also hold the terminating NUL, which is why the test uses
    // >=.
    if (path.size() >= sizeof addr.sun_path) {
        error = "the instance socket path is too long: " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The folder must be ours and closed to everyone else: the socket in it accepts whatever
// the peer sends.
bool ensure_private_folder(const std::string& folder, std::string& error) {
    // EEXIST is accepted here, and the checks below decide whether the existing entry can be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno_text(("cannot create " + folder).c_str());
        return false;
    }
    struct stat st {};
    // lstat is used rather than stat, so a symlink is not followed and fails the folder test.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    if (st.st_uid != getuid()) {
        error = folder + " belongs to another user";
        return false;
    }
    // Group and other permission bits are removed; a folder already at 0700 is left as it is.
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        error = errno_text(("cannot make " + folder + " private").c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string encode_instance_request(const InstanceRequest& request) {
    nlohmann::json j = {{"args", request.args}, {"cwd", request.cwd}};
    // dump(-1) writes compact JSON and escapes newlines inside strings, so the request stays on
    // one line as the protocol needs. The replace handler turns invalid UTF-8 into replacement
    // characters instead of throwing.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<InstanceRequest> decode_instance_request(std::string_view line) {
    // With exceptions turned off, bad JSON gives a discarded value instead of throwing.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto args = j.find("args");
    auto cwd = j.find("cwd");
    if (args == j.end() || !args->is_array() || cwd == j.end() || !cwd->is_string()) return std::nullopt;
    InstanceRequest r;
    // One argument that is not a string refuses the whole request; keys other than args and cwd
    // are ignored.
    for (const auto& a : *args) {
        if (!a.is_string()) return std::nullopt;
        r.args.push_back(a.get<std::string>());
    }
    r.cwd = cwd->get<std::string>();
    return r;
}

std::string instance_folder() { return std::string(g_get_user_runtime_dir()) + "/com.orvel.quellary"; }

// One connected peer. owner lets the static callbacks reach clients_, and received counts bytes
// for the size limit, because the line buffer keeps only the unfinished part.
struct InstanceLock::Client {
    InstanceLock* owner;
    int fd;
    guint io_source = 0;
    guint timeout_source = 0;
    LineBuffer lines;
    std::size_t received = 0;
};

InstanceLock::~InstanceLock() { release(); }

InstanceLock::Outcome InstanceLock::acquire(const std::string& folder, std::string& error) {
    folder_ = folder;
    if (!ensure_private_folder(folder, error)) return Outcome::failed;
    std::string lock_path = folder + k_lock_name;
    // O_CLOEXEC keeps this descriptor out of child processes such as the core. An inherited copy
    // would share the open file and keep the flock held after this process exits.
    lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) {
        error = errno_text(("cannot open " + lock_path).c_str());
        return Outcome::failed;
    }
    // Because of LOCK_NB, a lock held elsewhere shows up as EWOULDBLOCK, which means a primary is
    // running; any other errno is a failure.
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        bool held = errno == EWOULDBLOCK;
        error = errno_text("cannot lock the instance file");
        close(lock_fd_);
        lock_fd_ = -1;
        return held ? Outcome::secondary : Outcome::failed;
    }

    sockaddr_un addr{};
    // release closes lock_fd_ and so drops the lock that was just taken.
    if (!socket_address(folder, addr, error)) return release(), Outcome::failed;
    unlink(addr.sun_path);  // a socket left by a crashed instance; the lock says it is dead
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The uid check in on_accept still applies on top of the 0600 mode on the socket file.
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(addr.sun_path, 0600) != 0 || listen(listen_fd_, 8) != 0) {
        error = errno_text("cannot open the instance socket");
        release();
        return Outcome::failed;
    }
    return Outcome::primary;
}

void InstanceLock::serve(std::function<void(InstanceRequest)> on_request) {
    on_request_ = std::move(on_request);
    // The accept watch is registered only once; calling serve again just replaces the callback.
    // Without a listening socket, as after an acquire that did not return primary, nothing is
    // watched.
    if (listen_fd_ >= 0 && accept_source_ == 0) accept_source_ = g_unix_fd_add(listen_fd_, G_IO_IN, &InstanceLock::on_accept, this);
}

gboolean InstanceLock::on_accept(gint fd, GIOCondition, gpointer self_ptr) {
    auto* self = static_cast<InstanceLock*>(self_ptr);
    // The listening socket is non-blocking, so this loop drains every pending connection and stops
    // at EAGAIN or any other error.
    for (;;) {
        int client_fd = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client_fd < 0) break;
        ucred cred{};
        socklen_t len = sizeof cred;
        // SO_PEERCRED gives the peer's uid, and a connection from another user is closed at once.
        if (getsockopt(client_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
            close(client_fd);
            continue;
        }
        auto* client = new Client{self, client_fd};
        client->io_source = g_unix_fd_add(client_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                          &InstanceLock::on_client, client);
        // The timeout drops a client that has not finished its line within 5 seconds, so a silent
        // peer cannot stay connected.
        client->timeout_source = g_timeout_add_seconds(5, &InstanceLock::on_client_timeout, client);
        self->clients_.push_back(client);
    }
    return G_SOURCE_CONTINUE;
}

void InstanceLock::drop_client(Client* client) {
    // Watches are removed before close so GLib never polls a closed or reused descriptor.
    // Callbacks zero the id of a source that their own return value is already removing, so it is
    // not removed twice.
    if (client->io_source) g_source_remove(client->io_source);
    if (client->timeout_source) g_source_remove(client->timeout_source);
    close(client->fd);
    auto& list = client->owner->clients_;
    std::erase(list, client);
    delete client;
}

gboolean InstanceLock::on_client_timeout(gpointer client_ptr) {
    auto* client = static_cast<Client*>(client_ptr);
    client->timeout_source = 0;
    drop_client(client);
    return G_SOURCE_REMOVE;
}

gboolean InstanceLock::on_client(gint fd, GIOCondition, gpointer client_ptr) {
    auto* client = static_cast<Client*>(client_ptr);
    char buf[4096];
    for (;;) {
        auto n = read(fd, buf, sizeof buf);
        if (n > 0) {
            client->received += static_cast<std::size_t>(n);
            auto lines = client->lines.push(std::string_view(buf, static_cast<std::size_t>(n)));
            if (!lines.empty()) {
                // Only the first line is used; anything after it is discarded along with the
                // client.
                auto request = decode_instance_request(lines.front());
                if (request) {
                    // The ack is best effort. If the write fails, the peer gets no "ok" and
                    // hand_over reports a failure.
                    static const char ack[] = "ok\n";
                    (void)!write(fd, ack, sizeof ack - 1);
                }
                // owner is read before drop_client frees client, and the callback runs only after
                // the client has left clients_. The callback can therefore call release without
                // finding this client still in the list.
                auto* owner = client->owner;
                client->io_source = 0;  // removed by returning G_SOURCE_REMOVE
                drop_client(client);
                if (request && owner->on_request_) owner->on_request_(std::move(*request));
                return G_SOURCE_REMOVE;
            }
            // The limit is checked only while no line is complete, so a long but finished request
            // is still accepted.
            if (client->received > k_max_request) break;
            continue;
        }
        // EAGAIN means every available byte has been read, so the watch stays and waits for more.
        // EINTR also returns and waits for the next readiness.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
        break;  // end of input without a whole request, or an error
    }
    client->io_source = 0;
    drop_client(client);
    return G_SOURCE_REMOVE;
}

void InstanceLock::release() {
    while (!clients_.empty()) drop_client(clients_.back());
    if (accept_source_) g_source_remove(accept_source_);
    accept_source_ = 0;
    if (listen_fd_ >= 0) {
        sockaddr_un addr{};
        std::string ignored;
        // Only the holder of the listening socket removes the socket file, and it does so before
        // closing the socket.
        if (socket_address(folder_, addr, ignored)) unlink(addr.sun_path);
        close(listen_fd_);
        listen_fd_ = -1;
    }
    if (lock_fd_ >= 0) {
        close(lock_fd_);  // closing the only descriptor drops the lock
        lock_fd_ = -1;
    }
}

bool hand_over(const std::string& folder, const InstanceRequest& request, std::string& error) {
    sockaddr_un addr{};
    if (!socket_address(folder, addr, error)) return false;
    std::string message = encode_instance_request(request) + "\n";
    // One deadline covers both the connect retries and the wait for the answer.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        // A fresh socket is opened for each attempt, because POSIX leaves a socket's state
        // unspecified after a failed connect.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno_text("cannot open a socket");
            return false;
        }
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            bool ok = true;
            std::size_t sent = 0;
            while (ok && sent < message.size()) {
                // MSG_NOSIGNAL avoids SIGPIPE if the primary closes early. After a short send, the
                // loop continues from the byte count already sent.
                auto n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                // A return of 0, or an error other than EINTR, ends the attempt as a failure.
                ok = n > 0;
                if (ok) sent += static_cast<std::size_t>(n);
            }
            std::string answer;
            while (ok && answer.find('\n') == std::string::npos) {
                // poll waits only for the time left before the deadline, so a silent primary makes
                // the whole hand-over fail within about 5 seconds.
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                pollfd p{fd, POLLIN, 0};
                if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                    ok = false;
                    break;
                }
                char buf[64];
                auto n = read(fd, buf, sizeof buf);
                if (n <= 0) ok = false;
                else answer.append(buf, static_cast<std::size_t>(n));
            }
            close(fd);
            // Only an exact "ok\n" counts. A primary that refuses the JSON closes without writing,
            // so read returns 0 and the hand-over fails.
            if (ok && answer == "ok\n") return true;
            // Once connect has succeeded there is no retry, even if time remains.
            error = "the running instance did not take the request";
            return false;
        }
        // errno is saved because close may change it, and the final message must report the
        // connect error.
        int saved = errno;
        close(fd);
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = saved;
            error = errno_text("cannot reach the running instance");
            return false;
        }
        // The primary holds the lock but may not be listening yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace qyhost
