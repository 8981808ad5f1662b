/*
 * Parses JSON strictly and reads typed values out of it. parse runs nlohmann's SAX parser over
 * CountingIter, which writes each advance into a pointer that StrictSax also holds. That lets
 * StrictSax place duplicate keys and excessive nesting at a line and column while forwarding every
 * event to nlohmann's DOM builder. The readers turn a Value into a Read result, with error texts
 * built by describe and type_error. RecordReader walks a record's fields in order, from either an
 * object or an array, and keeps the first failure.
 */
#include "base/json.hpp"

#include <iterator>
#include <limits>
#include <unordered_set>

namespace qy::json {
namespace {

// Input iterator that publishes how far the lexer has read, so that errors found by the
// SAX handler (duplicate keys) can name a line and column.
struct CountingIter {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p;
    // Points at parse's local cursor, which is shared with StrictSax, so it is valid only during
    // that parse.
    const char** progress;

    reference operator*() const { return *p; }
    CountingIter& operator++() {
        ++p;
        *progress = p;
        return *this;
    }
    CountingIter operator++(int) {
        CountingIter old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIter& o) const { return p == o.p; }
    bool operator!=(const CountingIter& o) const { return p != o.p; }
};

std::string line_column(std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// Builds the DOM through nlohmann's own builder while tracking the keys of every open
// object: a key given twice ends the parse.
class StrictSax {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Value>;

    StrictSax(Value& root, std::string_view text, const char** progress)
        : dom_(root, false), text_(text), progress_(progress) {}

    bool null() { return dom_.null(); }
    bool boolean(bool b) { return dom_.boolean(b); }
    bool number_integer(Value::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Value::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(Value::number_float_t v, const Value::string_t& s) { return dom_.number_float(v, s); }
    bool string(Value::string_t& s) { return dom_.string(s); }
    bool binary(Value::binary_t& b) { return dom_.binary(b); }
    // Each object gets its own key set, so a key may repeat in sibling or nested objects; only a
    // repeat within one object fails.
    bool start_object(std::size_t n) {
        if (!enter()) return false;
        keys_.emplace_back();
        return dom_.start_object(n);
    }
    bool key(Value::string_t& k) {
        if (!keys_.back().insert(k).second) {
            error = "duplicate field `" + k + "` at " + line_column(text_, consumed());
            return false;
        }
        return dom_.key(k);
    }
    bool end_object() {
        keys_.pop_back();
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1,
        // column 5: ..."; the bracketed id means nothing to a user.
        std::string what = ex.what();
        auto close = what.find("] ");
        error = close == std::string::npos ? what : what.substr(close + 2);
        return false;
    }

    std::string error;

private:
    // Copying and comparing values recurse once per level: a document nested deeper than
    // any record of this program is refused rather than allowed to exhaust a stack later.
    bool enter() {
        // Objects and arrays share one counter: 128 nested levels pass and the 129th is refused.
        if (++depth_ <= k_max_depth) return true;
        error = "recursion limit exceeded at " + line_column(text_, consumed());
        return false;
    }
    static constexpr std::size_t k_max_depth = 128;
    std::size_t depth_ = 0;

    // The number of bytes read so far, taken from the pointer that CountingIter advances.
    std::size_t consumed() const { return static_cast<std::size_t>(*progress_ - text_.data()); }

    Dom dom_;
    std::string_view text_;
    const char** progress_;
    std::vector<std::unordered_set<std::string>> keys_;
};

// The library throws on output it cannot encode; its message is returned with the bracketed id
// stripped, as in parse_error.
Read<std::string> dump(const Value& v, int indent) {
    try {
        return v.dump(indent);
    } catch (const nlohmann::json::exception& e) {
        std::string what = e.what();
        auto close = what.find("] ");
        return err(Error{close == std::string::npos ? what : what.substr(close + 2)});
    }
}

Error type_error(const Value& v, std::string_view expected) {
    return Error{"invalid type: " + describe(v) + ", expected " + std::string(expected)};
}

template <class T>
Read<T> read_unsigned(const Value& v, std::string_view name) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        // For example, read_u32 of 4294967296 fails with "invalid value: integer `4294967296`,
        // expected u32".
        if (n > std::numeric_limits<T>::max())
            return err(Error{"invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(name)});
        return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
        // Parsed text stores every non-negative integer as unsigned; values built in code
        // may hold one as signed.
        auto n = v.get<std::int64_t>();
        if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max()) return static_cast<T>(n);
        return err(Error{"invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(name)});
    }
    return err(type_error(v, name));
}

}  // namespace

Read<Value> parse(std::string_view text) {
    Value root;
    const char* progress = text.data();
    StrictSax sax(root, text, &progress);
    CountingIter first{text.data(), &progress};
    CountingIter last{text.data() + text.size(), &progress};
    // The first true makes the parse strict, so anything after the value other than white space
    // fails. The false keeps comments as syntax errors.
    bool ok = Value::sax_parse(first, last, &sax, nlohmann::detail::input_format_t::json, true, false);
    // When the handler recorded no text, the generic message is used.
    if (!ok) return err(Error{sax.error.empty() ? "invalid JSON" : sax.error});
    return root;
}

Read<std::string> dump_compact(const Value& v) { return dump(v, -1); }
Read<std::string> dump_pretty(const Value& v) { return dump(v, 2); }

std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        // dump quotes and escapes the string, so the text shows exactly what was read.
        case Value::value_t::string: return "string " + v.dump();
        case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Value::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Value::value_t::object: return "map";
        case Value::value_t::array: return "sequence";
        default: return "value";
    }
}

Read<std::string> read_string(const Value& v) {
    if (!v.is_string()) return err(type_error(v, "a string"));
    return v.get<std::string>();
}

Read<bool> read_bool(const Value& v) {
    if (!v.is_boolean()) return err(type_error(v, "a boolean"));
    return v.get<bool>();
}

Read<std::uint32_t> read_u32(const Value& v) { return read_unsigned<std::uint32_t>(v, "u32"); }
Read<std::uint64_t> read_u64(const Value& v) { return read_unsigned<std::uint64_t>(v, "u64"); }

Read<std::int64_t> read_i64(const Value& v) {
    // nlohmann counts unsigned numbers as integers too, hence the second test; this branch takes
    // signed values only.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        // Parsed non-negative numbers arrive unsigned, so values above the int64 maximum must be
        // refused here rather than wrap.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return err(Error{"invalid value: integer `" + std::to_string(n) + "`, expected i64"});
        return static_cast<std::int64_t>(n);
    }
    return err(type_error(v, "i64"));
}

Read<std::vector<std::string>> read_string_list(const Value& v) { return read_vector<std::string>(v, read_string); }

Read<std::size_t> read_variant(const Value& v, const std::vector<std::string_view>& names) {
    const std::string* text = nullptr;
    // For names {"a", "b"}, both "b" and {"b": null} give 1. An object with a non-null value or
    // more than one key is a type error.
    if (v.is_string()) {
        text = v.get_ptr<const std::string*>();
    } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
        text = &v.begin().key();
    } else {
        return err(type_error(v, "a variant name"));
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (*text == names[i]) return i;
    std::string list;
    for (auto n : names) {
        if (!list.empty()) list += ", ";
        list += "`" + std::string(n) + "`";
    }
    return err(Error{"unknown variant `" + *text + "`, expected one of " + list});
}

RecordReader::RecordReader(const Value& v, std::string_view record_name, std::size_t field_count)
    : v_(v), record_(record_name), fields_(field_count) {
    // A wrong type is recorded at once, so every later next returns null and finish reports the
    // error.
    if (!v.is_object() && !v.is_array()) error_ = type_error(v, "struct " + record_);
}

const Value* RecordReader::next(std::string_view key, bool required) {
    if (error_) return nullptr;
    // The position advances on every call in both forms, so in array form the n-th call reads
    // element n.
    std::size_t index = index_++;
    if (v_.is_object()) {
        auto it = v_.find(key);
        if (it != v_.end()) return &it.value();
        // Unknown keys are never looked at. A missing optional key leaves error_ unset, and the
        // caller uses its default.
        if (required) error_ = Error{"missing field `" + std::string(key) + "`"};
        return nullptr;
    }
    if (index < v_.size()) return &v_[index];
    // A 3-field record given a 2-element array fails on the third field with "invalid length 2,
    // expected struct X with 3 elements" when that field is required or full_array was set.
    // Otherwise the third field takes its default.
    if (required || full_array_)
        error_ = Error{"invalid length " + std::to_string(v_.size()) + ", expected struct " + record_ + " with " +
                       std::to_string(fields_) + " elements"};
    return nullptr;
}

Read<Unit> RecordReader::finish() {
    if (error_) return err(*error_);
    // Extra elements can only be found once all fields have been read, which is why this check
    // sits here and not in next.
    if (v_.is_array() && v_.size() > fields_)
        return err(Error{"invalid length " + std::to_string(v_.size()) + ", expected struct " + record_ + " with " +
                         std::to_string(fields_) + " elements"});
    return ok_unit;
}

}  // namespace qy::json
