/*
 * Turns a CommandError into the code and message sent to the front end, into a localized display
 * line, and fills "{}" templates. Codes and prefixes are both indexed by the kind's value, so both
 * tables follow the enum's order.
 */
#include "kit/command_error.hpp"

namespace qy {

std::string_view command_error_code(CommandErrorKind kind) {
    // Six five-character codes in kind order.
    static constexpr std::string_view codes = "E1001E2001E3001E4001E4003E5000";
    // Five characters per kind: the kind with value 2 takes offset 10 and gets "E3001".
    return codes.substr(5 * static_cast<std::size_t>(kind), 5);
}

json::Value serialize_command_error(CommandError error) {
    json::Value v = json::Value::object();
    v["code"] = std::string(command_error_code(error.kind));
    v["message"] = std::move(error.message);
    return v;
}

std::string command_error_display(const CommandError& error) {
    static constexpr std::string_view prefixes[] = {"参数错误：{}", "本地读写失败：{}", "网络请求失败：{}",
                                                    "鉴权失败：{}", "功能未启用：{}",   "内部错误：{}"};
    // The kind's value indexes this array, so it must keep one prefix per kind in enum order.
    return fill(prefixes[static_cast<std::size_t>(error.kind)], error.message);
}

std::string fill(std::string_view templ, std::string_view value) {
    // Only the first "{}" is replaced: fill("a{}b{}", "x") gives "axb{}"; a template without one
    // is returned unchanged.
    auto at = templ.find("{}");
    if (at == std::string_view::npos) return std::string(templ);
    std::string out;
    out.reserve(templ.size() + value.size());
    out.append(templ.substr(0, at)).append(value).append(templ.substr(at + 2));
    return out;
}

}  // namespace qy
