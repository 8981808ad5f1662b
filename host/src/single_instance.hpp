// One running instance per user: a lock file and a Unix socket in the user's runtime
// folder (a folder of its own, owner-only). A second start hands its arguments and
// working folder to the first over the socket.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

namespace qyhost {

struct InstanceRequest {
    std::vector<std::string> args;  // program name first
    std::string cwd;
};

std::string encode_instance_request(const InstanceRequest& request);
std::optional<InstanceRequest> decode_instance_request(std::string_view line);

// The folder that holds the lock and the socket: <runtime folder>/com.orvel.quellary.
std::string instance_folder();

class InstanceLock {
public:
    enum class Outcome { primary, secondary, failed };

    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Takes the lock in `folder` (created owner-only when missing). The primary also gets
    // the listening socket; `error` explains `failed`.
    Outcome acquire(const std::string& folder, std::string& error);

    // Serves second starts on the default main context: each request is acknowledged and
    // handed to `on_request`.
    void serve(std::function<void(InstanceRequest)> on_request);

    // Closes the socket and gives the lock up (before a restart starts the next instance).
    void release();

private:
    struct Client;
    static gboolean on_accept(gint fd, GIOCondition, gpointer self);
    static gboolean on_client(gint fd, GIOCondition, gpointer client);
    static gboolean on_client_timeout(gpointer client);
    static void drop_client(Client* client);

    std::string folder_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    guint accept_source_ = 0;
    std::function<void(InstanceRequest)> on_request_;
    std::vector<Client*> clients_;
};

// In a second start: hands the request to the primary and waits for its acknowledgement
// (a few seconds at most, also while the primary is still opening its socket).
bool hand_over(const std::string& folder, const InstanceRequest& request, std::string& error);

}  // namespace qyhost
