/*
 * Covers how the uninstaller picks files worth asking about, asks the process-control port which
 * processes hold them, and ends single processes or whole trees, all through fakes. Rig puts a
 * FakeProcessControl into its ports, so every process-control call is recorded in order. Most
 * tests check that recorded call list as well as the result. collect_lock_candidates feeds
 * find_locking_processes_job, which registers the candidates in one session. The JSON commands at
 * the end reach the same jobs and answer in JSON.
 */
#include "features/uninstaller/locking.hpp"

#include <gtest/gtest.h>

#include "fakes/dispatch.hpp"

#include <future>
#include <string>
#include <vector>

#include "fakes/fake_ports.hpp"
#include "fakes/fake_process_control.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {

// A folder under a user's roaming data. The fake file system starts empty, so each test adds the
// files it needs below it.
const std::string k_dir = "C:\\Users\\tester\\AppData\\Roaming\\Vendor";

struct Rig {
    // ports is copied from f.ports during member initialisation, before this body runs, so only
    // the copy gets the recording control; f.ports keeps its own.
    Rig() { ports.process_control = &control; }
    fakes::FakePorts f;
    fakes::FakeProcessControl control;
    Ports ports = f.ports;
};

// Pads to four digits so file names sort in numeric order, e.g. 7 gives "0007" and 123 gives
// "0123"; this holds for 0 through 9999.
std::string numbered(int i) {
    std::string n = std::to_string(i);
    return std::string(4 - n.size(), '0') + n;
}

// Of 1000 plain text files and one DLL a level deeper, 41 come back: the DLL first despite its
// upper-case extension and greater depth, then the first 40 others in name order, note0000 to
// note0039.
TEST(LockCandidatesTest, TellingExtensionsFirstThenFortyOthersPerGivenFolder) {
    fakes::FakeFileSystem fs;
    for (int i = 0; i < 1000; ++i) fs.add_file(k_dir + "\\note" + numbered(i) + ".txt", "");
    fs.add_file(k_dir + "\\zz\\core.DLL", "");
    const auto files = collect_lock_candidates(fs, {k_dir});
    ASSERT_EQ(files.size(), 41u);
    EXPECT_EQ(files[0], k_dir + "\\zz\\core.DLL");
    EXPECT_EQ(files[1], k_dir + "\\note0000.txt");
    EXPECT_EQ(files[40], k_dir + "\\note0039.txt");
}

TEST(LockCandidatesTest, DepthCapDuplicatesAndTheOverallCap) {
    fakes::FakeFileSystem fs;
    std::string deep = k_dir;
    // Builds the chain d1 to d6 with one exe in each; the file in dN lies at depth N+1, so only d1
    // to d4 qualify and four files come back.
    for (int d = 1; d <= 6; ++d) {
        deep += "\\d" + std::to_string(d);
        fs.add_file(deep + "\\f" + std::to_string(d) + ".exe", "");
    }
    // Depth 5 is the deepest listed: the file in d5 lies at depth 6.
    auto files = collect_lock_candidates(fs, {k_dir});
    ASSERT_EQ(files.size(), 4u);
    for (const auto& file : files) EXPECT_FALSE(file.ends_with("5.exe") || file.ends_with("6.exe")) << file;

    fs.add_file("C:\\x\\Single.db", "");
    // A file named directly is its own candidate. The same path in other case is dropped as a
    // duplicate, a missing path adds nothing, and the folder holding that file adds nothing new.
    files = collect_lock_candidates(fs, {"C:\\x\\Single.db", "C:\\X\\SINGLE.DB", "C:\\missing", "C:\\x"});
    EXPECT_EQ(files, std::vector<std::string>{"C:\\x\\Single.db"});

    fakes::FakeFileSystem many;
    for (int i = 0; i < 130; ++i) many.add_file("C:\\m\\f" + numbered(i) + ".dll", "");
    // All 130 files carry a telling extension, yet the whole result stops at 120, and the missing
    // second path does not change that.
    EXPECT_EQ(collect_lock_candidates(many, {"C:\\m", "C:\\other.dll"}).size(), 120u);
}

TEST(FindLockingProcessesTest, NamesEachHolderOnceSortedNeverItself) {
    Rig r;
    r.f.fs.add_file(k_dir + "\\app.exe", "");
    // Pid 0 and this process's own pid are dropped. Names and service names are trimmed, and a
    // blank name becomes "PID 31". The second entry for pid 30 is ignored in favour of the first,
    // and a blank service name becomes absent.
    r.control.holders = {
        {0, "System", ""},
        {r.control.own, "Quellary", ""},
        {30, "  zeta  ", " svc "},
        {31, "", ""},
        {30, "zeta again", ""},
        {32, "Alpha", "  "},
    };
    auto found = find_locking_processes_job(r.ports, {k_dir});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (std::vector<LockingProcess>{{32, "Alpha", std::nullopt},
                                                   {31, "PID 31", std::nullopt},
                                                   {30, "zeta", "svc"}}));
    EXPECT_EQ(r.control.registered, std::vector<std::string>{k_dir + "\\app.exe"});
    // The first list call asks for nothing and only sizes the list. With six holders visible the
    // second asks for room for 10, four spare, and the session is always ended.
    EXPECT_EQ(r.control.calls(),
              (std::vector<std::string>{"rm_start", "rm_register 1", "rm_get_list 0", "rm_get_list 10", "rm_end"}));
    // The JSON field for the service is named serviceName.
    EXPECT_EQ(*json::dump_compact(serialize_locking_process((*found)[2])), R"({"pid":30,"name":"zeta","serviceName":"svc"})");
}

TEST(FindLockingProcessesTest, RestartManagerFailures) {
    struct Case {
        std::string name;
        std::uint32_t start_code, register_code, appear_later;
        std::vector<std::string> calls;
    };
    // In the second case one holder is seen at sizing, so room is 1+4=5 while six are present; the
    // list is given up, not retried. In the third none are seen and no second call is made. Each
    // failure still gives an empty list, not an error.
    const std::vector<Case> cases = {
        {"register fails", 0, 87, 0, {"rm_start", "rm_register 1", "rm_end"}},
        {"more appeared than the spare room", 0, 0, 5,
         {"rm_start", "rm_register 1", "rm_get_list 0", "rm_get_list 5", "rm_end"}},
        {"nobody holds anything", 0, 0, 6, {"rm_start", "rm_register 1", "rm_get_list 0", "rm_end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.f.fs.add_file(k_dir + "\\app.exe", "");
        r.control.register_code = c.register_code;
        r.control.appear_after_sizing = c.appear_later;
        r.control.holders = {{40, "a", ""}, {41, "b", ""}, {42, "c", ""}, {43, "d", ""}, {44, "e", ""}, {45, "f", ""}};
        auto found = find_locking_processes_job(r.ports, {k_dir});
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->empty());
        EXPECT_EQ(r.control.calls(), c.calls);
    }

    Rig r;
    r.f.fs.add_file(k_dir + "\\app.exe", "");
    // A failed start is an Internal error carrying the code, and no end call follows since no
    // session exists.
    r.control.start_code = 29;
    auto failed = find_locking_processes_job(r.ports, {k_dir});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (CommandError{CommandErrorKind::Internal, "启动 Restart Manager 失败（错误码 29）"}));
    EXPECT_EQ(r.control.calls(), std::vector<std::string>{"rm_start"});

    Rig nothing;  // no file to ask about: no session at all
    EXPECT_TRUE(find_locking_processes_job(nothing.ports, {"C:\\missing"})->empty());
    EXPECT_TRUE(nothing.control.calls().empty());
}

TEST(KillProcessesTest, CountsWhatEndedAndPausesOnlyThen) {
    Rig r;
    // Pid 52 is protected, so terminating it fails.
    r.control.processes = {{50, 1, "a.exe"}, {51, 1, "b.exe"}, {52, 1, "c.exe"}};
    r.control.protected_pids = {52};
    // Pid 0 and the own pid are skipped before any terminate, while 99, unknown to the fake, is
    // still tried. The result 2 counts 50 and 51 only, though 51 is terminated twice.
    EXPECT_EQ(kill_processes_job(r.ports, {0, r.control.own, 50, 99, 52, 51, 51}), 2u);
    EXPECT_EQ(r.control.calls(), (std::vector<std::string>{"terminate 50 1", "terminate 99 1", "terminate 52 1",
                                                           "terminate 51 1", "terminate 51 1"}));
    // A single 250 ms pause follows because at least one process ended.
    EXPECT_EQ(r.f.clock.sleeps, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250)});

    Rig none;
    EXPECT_EQ(kill_processes_job(none.ports, {}), 0u);
    // Nothing ended, so nothing is called and no pause is taken.
    EXPECT_EQ(kill_processes_job(none.ports, {0, none.control.own}), 0u);
    EXPECT_TRUE(none.control.calls().empty());
    EXPECT_TRUE(none.f.clock.sleeps.empty());
}

TEST(TerminateProcessTreeTest, TaskkillFirstThenChildrenBeforeParents) {
    Rig r;
    // 10 -> 11 -> 13, 10 -> 12; 20 is unrelated; 14 claims 13 as its parent and 13 claims
    // 14 (reused ids), which must not loop.
    r.control.processes = {{10, 1, "root"}, {11, 10, "child"}, {12, 10, "child2"}, {13, 11, "grandchild"},
                           {14, 13, "great"}, {20, 1, "other"}, {r.control.own, 10, "self"}};
    std::vector<std::string> lines;
    // Records each run; returning exit code 1 with an error text makes taskkill count as failed,
    // forcing the fallback.
    r.f.processes.on_run = [&](const fakes::FakeProcesses::Call& call) -> Result<ProcessOutput, OsError> {
        lines.push_back(call.program + " | " + call.command_line);
        return ProcessOutput{1, "", "Error: Unknown or invalid command line option specified."};
    };
    ASSERT_TRUE(terminate_process_tree(r.ports, 10));
    // taskkill runs by its full system path, and the command line repeats that path ahead of /PID
    // 10 /T /F.
    EXPECT_EQ(lines, std::vector<std::string>{"C:\\Windows\\System32\\taskkill.exe | "
                                              "C:\\Windows\\System32\\taskkill.exe /PID 10 /T /F"});
    // After a snapshot the fallback ends the deepest descendants first: 14, 13, 11, then 12 and
    // finally 10. The 13 and 14 cycle is visited once each.
    EXPECT_EQ(r.control.calls(), (std::vector<std::string>{"snapshot", "terminate 14 1", "terminate 13 1",
                                                           "terminate 11 1", "terminate 12 1", "terminate 10 1"}));

    Rig quick;  // taskkill did it
    quick.control.processes = {{10, 1, "root"}, {11, 10, "child"}};
    // The fake's default run succeeds, so no snapshot or terminate is needed.
    ASSERT_TRUE(terminate_process_tree(quick.ports, 10));
    EXPECT_TRUE(quick.control.calls().empty());

    EXPECT_FALSE(terminate_process_tree(quick.ports, 0));
    EXPECT_FALSE(terminate_process_tree(quick.ports, quick.control.own));
    // Pid 0 and the own pid are refused before taskkill runs; the single run is the one made by
    // the previous call.
    EXPECT_TRUE(quick.f.processes.calls().size() == 1u);
}

using Answer = fakes::CommandAnswer;

// Dispatches a named command with JSON arguments through the fakes and returns whether it
// resolved, with its payload.
Answer call(const Ports& ports, const std::string& cmd, const json::Value& args) {
    return fakes::call_command(ports, cmd, args);
}

TEST(LockingCommands, ReadTheirArgumentsAndAnswerJson) {
    Rig r;
    r.f.fs.add_file(k_dir + "\\app.exe", "");
    r.control.holders = {{30, "Editor", ""}};
    r.control.processes = {{30, 1, "editor.exe"}};

    auto found = call(r.ports, "qy_find_locking_processes", json::Value{{"paths", {k_dir}}});
    ASSERT_TRUE(found.resolved) << found.payload.dump();
    // An absent service name is serialised as null.
    EXPECT_EQ(found.payload.dump(), R"([{"pid":30,"name":"Editor","serviceName":null}])");

    // The pid 30 is listed twice, yet only one process is counted as ended.
    auto killed = call(r.ports, "qy_kill_processes", *json::parse(R"({"pids":[30,30]})"));
    ASSERT_TRUE(killed.resolved) << killed.payload.dump();
    EXPECT_EQ(killed.payload, 1);

    // A negative pid is rejected while reading the arguments, and the rejection payload is a
    // message string naming the argument and the command.
    auto bad = call(r.ports, "qy_kill_processes", *json::parse(R"({"pids":[-1]})"));
    EXPECT_FALSE(bad.resolved);
    EXPECT_TRUE(bad.payload.is_string());
    EXPECT_TRUE(bad.payload.get<std::string>().starts_with("invalid args `pids` for command `qy_kill_processes`: "));
}

}  // namespace
}  // namespace qy
