// Strict JSON on top of nlohmann/json.
//
// The parser rejects duplicate keys and trailing garbage and names the line and column of
// a syntax error. Records are read either from an object (by key, unknown keys ignored) or
// from an array (fields in declaration order), with exact integer ranges. Objects keep
// their member order, so writers emit members in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace qy::json {

using Value = nlohmann::ordered_json;

// A reading or parsing failure; the text is shown to users inside error messages.
struct Error {
    std::string message;
};

template <class T>
using Read = Result<T, Error>;

// Parses one JSON document: white space around the value is allowed, anything else is not.
Read<Value> parse(std::string_view text);

// Compact output (no white space) and pretty output (two-space indent), UTF-8 kept as is.
// Both fail only for text that is not valid UTF-8.
Read<std::string> dump_compact(const Value& v);
Read<std::string> dump_pretty(const Value& v);

// A short description of a value for error texts: `string "x"`, `integer `5``, `map`...
std::string describe(const Value& v);

// Readers of single values. Null is refused by all of them; wrap with `nullable` where
// null means "absent".
Read<std::string> read_string(const Value& v);
Read<bool> read_bool(const Value& v);
Read<std::uint32_t> read_u32(const Value& v);
Read<std::uint64_t> read_u64(const Value& v);
Read<std::int64_t> read_i64(const Value& v);
Read<std::vector<std::string>> read_string_list(const Value& v);

// Null (or a missing member) gives nullopt; any other value is read by `inner`.
template <class F>
auto nullable(F inner) {
    return [inner](const Value& v) -> Read<std::optional<std::remove_cvref_t<decltype(inner(v).value())>>> {
        using T = std::remove_cvref_t<decltype(inner(v).value())>;
        if (v.is_null()) return std::optional<T>{};
        auto r = inner(v);
        if (!r) return err(std::move(r).error());
        return std::optional<T>{std::move(r).value()};
    };
}

// An enumeration given as its text, or as an object with the text as its only key and
// null as the value. `names` lists the texts in variant order; the result is the index.
Read<std::size_t> read_variant(const Value& v, const std::vector<std::string_view>& names);

// Reads the members of one record. Call `req`/`opt` once per field in declaration order;
// the first failure sticks and later calls do nothing.
class RecordReader {
public:
    RecordReader(const Value& v, std::string_view record_name, std::size_t field_count);

    // In array form every field must be present (no default fills a short array).
    RecordReader& full_array() {
        full_array_ = true;
        return *this;
    }

    template <class T, class F>
    void req(std::string_view key, T& out, F reader) {
        const Value* v = next(key, true);
        if (v) assign(key, out, reader(*v));
    }

    // `def` is used when the member is missing (object form) or the array ends before it.
    template <class T, class F>
    void opt(std::string_view key, T& out, F reader, T def) {
        const Value* v = next(key, false);
        if (!ok()) return;
        if (!v) {
            out = std::move(def);
            return;
        }
        assign(key, out, reader(*v));
    }

    bool ok() const { return !error_; }
    // Success, or the first failure; an array longer than the record also fails here.
    Read<Unit> finish();

private:
    const Value* next(std::string_view key, bool required);
    template <class T, class R>
    void assign(std::string_view, T& out, R&& r) {
        if (!r) {
            error_ = std::move(r).error();
            return;
        }
        out = std::move(r).value();
    }

    const Value& v_;
    std::string record_;
    std::size_t fields_;
    std::size_t index_ = 0;
    bool full_array_ = false;
    std::optional<Error> error_;
};

// Reads a whole document text as one record with `reader`.
template <class F>
auto parse_record(std::string_view text, F reader) -> decltype(reader(std::declval<const Value&>())) {
    auto v = parse(text);
    if (!v) return err(std::move(v).error());
    return reader(*v);
}

// Reads every element of an array with `elem` (a function Value -> Read<T>).
template <class T, class F>
Read<std::vector<T>> read_vector(const Value& v, F elem) {
    if (!v.is_array()) return err(Error{"invalid type: " + describe(v) + ", expected a sequence"});
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        auto r = elem(e);
        if (!r) return err(std::move(r).error());
        out.push_back(std::move(r).value());
    }
    return out;
}

}  // namespace qy::json
