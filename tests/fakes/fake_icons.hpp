// An in-memory icons port: icons by path and index, every request recorded. Not part of
// FakePorts: a test wires it in with `ports.icons = &icons;`.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/icons.hpp"

namespace qy::fakes {

class FakeIcons : public Icons {
public:
    void add(const std::string& path, std::int32_t index, IconBitmaps icon) {
        std::lock_guard lock(mu_);
        icons_[{path, index}] = std::move(icon);
    }

    // "path,index" per request, in order.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }

    std::optional<IconBitmaps> file_icon(const std::string& path, std::int32_t index) override {
        std::lock_guard lock(mu_);
        requests_.push_back(path + "," + std::to_string(index));
        auto it = icons_.find({path, index});
        if (it == icons_.end()) return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex mu_;
    std::map<std::pair<std::string, std::int32_t>, IconBitmaps> icons_;
    std::vector<std::string> requests_;
};

}  // namespace qy::fakes
