/*
 * Tests the json helpers. parse must report errors with a line and column, and must reject
 * duplicate keys, trailing text and nesting that is too deep. The integer readers must accept only
 * exact, in-range integers. RecordReader fills a struct from either an object or a positional
 * array, and read_variant turns a name into its index. The dump functions must keep insertion
 * order and pass UTF-8 through unescaped.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

namespace qy::json {
namespace {

// A test record with one required field, a defaulted integer and a nullable optional string.
struct Pair {
    std::string a;
    std::uint32_t b = 0;
    std::optional<std::string> c;
};

// RecordReader is told that Pair has 3 fields, which is the length quoted in array-length errors.
// `b` falls back to 7 when absent, while `c` goes through nullable so that a JSON null gives
// nullopt. The result of finish is checked before `p` is returned, so a partly filled Pair is
// never handed out.
Read<Pair> read_pair(const Value& v) {
    Pair p;
    RecordReader r(v, "Pair", 3);
    r.req("a", p.a, read_string);
    r.opt("b", p.b, read_u32, 7u);
    r.opt("c", p.c, nullable(read_string), std::optional<std::string>());
    if (auto f = r.finish(); !f) return err(f.error());
    return p;
}

TEST(Json, ParseRejectsDuplicatesAndTrailingTextWithPosition) {
    struct Case {
        std::string text;
        std::string error_part;  // empty: accepted
    } cases[] = {
        {R"(  {"a": 1}  )", ""},
        {R"({"a": 1, "a": 2})", "duplicate field `a` at line 1 column 12"},
        {"{\n  \"x\": {\"k\": 1,\n \"k\": 2}}", "duplicate field `k` at line 3 column 4"},
        {R"([{"a":1},{"a":1}])", ""},  // the same key in sibling objects is fine
        {R"({"a": 1} x)", "line 1, column 10"},
        {R"({"a": })", "line 1, column 7"},
        {"", "line 1, column 1"},
        {std::string(128, '[') + std::string(128, ']'), ""},
        {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 129"},
        {"{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}", "recursion limit exceeded"},
    };
    // An empty error_part means the text must parse; otherwise the message must contain it.
    for (const auto& c : cases) {
        auto r = parse(c.text);
        if (c.error_part.empty()) {
            EXPECT_TRUE(r.ok()) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_NE(r.error().message.find(c.error_part), std::string::npos) << r.error().message;
            // The message must not carry the underlying parser's raw exception prefix.
            EXPECT_EQ(r.error().message.find("[json.exception"), std::string::npos);
        }
    }
}

// Floats such as 1.0 and 1e2 are rejected even when their value is whole, and quoted numbers are
// not coerced.
TEST(Json, IntegerReadersAreExact) {
    struct Case {
        std::string text;
        bool u32_ok, u64_ok, i64_ok;
    } cases[] = {
        {"0", true, true, true},
        {"4294967295", true, true, true},
        {"4294967296", false, true, true},
        {"18446744073709551615", false, true, false},
        {"18446744073709551616", false, false, false},
        {"-1", false, false, true},
        {"-9223372036854775808", false, false, true},
        {"1.0", false, false, false},
        {"1e2", false, false, false},
        {"\"1\"", false, false, false},
        {"null", false, false, false},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text).value();
        EXPECT_EQ(read_u32(v).ok(), c.u32_ok) << c.text;
        EXPECT_EQ(read_u64(v).ok(), c.u64_ok) << c.text;
        EXPECT_EQ(read_i64(v).ok(), c.i64_ok) << c.text;
    }
    EXPECT_EQ(read_u32(parse("-1").value()).error().message, "invalid value: integer `-1`, expected u32");
    // An integer built from a signed C++ int is still accepted by read_u32 when it is not
    // negative.
    EXPECT_EQ(read_u32(Value(30)).value(), 30u);  // a signed integer built in code
    EXPECT_FALSE(read_u32(Value(-30)).ok());
    EXPECT_EQ(read_bool(parse("\"x\"").value()).error().message, "invalid type: string \"x\", expected a boolean");
}

// Unknown object fields are ignored. An array may stop after the required field, with trailing
// optional fields taking their defaults; an empty array or one longer than 3 fails.
TEST(Json, RecordFromObjectOrArray) {
    struct Case {
        std::string text;
        std::string error;  // empty: accepted
        std::string a;
        std::uint32_t b;
        std::optional<std::string> c;
    } cases[] = {
        {R"({"a":"x","b":3,"c":"y","extra":[1]})", "", "x", 3, "y"},
        {R"({"a":"x"})", "", "x", 7, std::nullopt},
        {R"({"a":"x","c":null})", "", "x", 7, std::nullopt},
        {R"({"b":3})", "missing field `a`", "", 0, {}},
        {R"({"a":"x","b":null})", "invalid type: null, expected u32", "", 0, {}},
        {R"(["x",3,"y"])", "", "x", 3, "y"},
        {R"(["x"])", "", "x", 7, std::nullopt},
        {R"([])", "invalid length 0, expected struct Pair with 3 elements", "", 0, {}},
        {R"(["x",3,"y",4])", "invalid length 4, expected struct Pair with 3 elements", "", 0, {}},
        {R"("x")", "invalid type: string \"x\", expected struct Pair", "", 0, {}},
    };
    for (const auto& c : cases) {
        auto r = parse_record(c.text, read_pair);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
            EXPECT_EQ(r->a, c.a);
            EXPECT_EQ(r->b, c.b);
            EXPECT_EQ(r->c, c.c);
        } else {
            // Unlike `c`, the field `b` is not wrapped in nullable, so a null for it is a type
            // error.
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

// A name is accepted as a bare string or as an object with that single key mapped to null.
// Matching is case-sensitive, and the result is the index into `names`.
TEST(Json, VariantByTextOrUnitObject) {
    std::vector<std::string_view> names{"hklm64", "hkcu"};
    EXPECT_EQ(read_variant(parse(R"("hkcu")").value(), names).value(), 1u);
    EXPECT_EQ(read_variant(parse(R"({"hkcu":null})").value(), names).value(), 1u);
    EXPECT_FALSE(read_variant(parse(R"({"hkcu":1})").value(), names).ok());
    EXPECT_EQ(read_variant(parse(R"("HKCU")").value(), names).error().message,
              "unknown variant `HKCU`, expected one of `hklm64`, `hkcu`");
}

// Keys come out in insertion order, not sorted. A string holding invalid UTF-8 makes dump return
// an error rather than throw.
TEST(Json, WritersKeepOrderAndUnicode) {
    Value v = Value::object();
    v["z"] = "中文";
    v["a"] = Value::array();
    v["m"] = Value::object();
    v["n"] = nullptr;
    EXPECT_EQ(dump_compact(v).value(), "{\"z\":\"中文\",\"a\":[],\"m\":{},\"n\":null}");
    EXPECT_EQ(dump_pretty(v).value(), "{\n  \"z\": \"中文\",\n  \"a\": [],\n  \"m\": {},\n  \"n\": null\n}");
    EXPECT_FALSE(dump_compact(Value(std::string("\xff"))).ok());
}

}  // namespace
}  // namespace qy::json
