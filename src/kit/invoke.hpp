// One call of the page: a command name, its argument object and a responder that
// answers it exactly once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace qy {

class Responder {
public:
    // Delivers the answer: `resolved` true with the value, false with the rejection.
    using Send = std::function<void(bool resolved, json::Value payload)>;

    explicit Responder(Send send) : send_(std::move(send)) {}
    // An invoke that nobody answered is rejected here, so that the page's promise never
    // hangs, whatever happened to the body.
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    void resolve(json::Value value) { answer(true, std::move(value)); }
    void reject(json::Value error) { answer(false, std::move(error)); }
    bool answered() const { return answered_.load(); }

private:
    void answer(bool resolved, json::Value payload);

    Send send_;
    std::atomic<bool> answered_{false};
};

struct Invoke {
    std::string cmd;
    json::Value args = json::Value::object();
    std::shared_ptr<Responder> responder;
};

// The framework's text for an argument that cannot be read; the rejection is this text
// as a JSON string, not a CommandError.
std::string arg_error_text(std::string_view command, std::string_view key, std::string_view reason);

// Reads the member `key` of a command's argument object with `reader` (json::Value ->
// json::Read<T>); null is refused by the value readers. The error is the full
// argument-error text, with which the invoke is rejected as it stands.
template <class F>
auto read_arg(const json::Value& args, std::string_view command, std::string_view key, F reader)
    -> Result<std::remove_cvref_t<decltype(reader(std::declval<const json::Value&>()).value())>, std::string> {
    auto it = args.find(key);
    if (it == args.end())
        return err(arg_error_text(command, key,
                                  "command " + std::string(command) + " missing required key " + std::string(key)));
    auto value = reader(it.value());
    if (!value) return err(arg_error_text(command, key, value.error().message));
    return std::move(value).value();
}

template <class F>
auto read_arg(const Invoke& invoke, std::string_view key, F reader) {
    return read_arg(invoke.args, invoke.cmd, key, std::move(reader));
}

}  // namespace qy
