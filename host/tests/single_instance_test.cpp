/*
 * Exercises the single-instance machinery: the request encoding, and a pair of InstanceLocks in
 * which the first holder serves requests on a GLib main loop while a second start hands its
 * arguments over. Each lock test works under a temporary folder named by the process id, so
 * parallel test processes do not share a lock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include "single_instance.hpp"

namespace qyhost {
namespace {

namespace fs = std::filesystem;

TEST(InstanceRequest, RoundTripsAndRefusesOtherShapes) {
    // Non-ASCII text and blanks in both fields must survive the round trip.
    InstanceRequest r{{"quellary", "--autostart", "名字 with space"}, "/home/u/下载"};
    auto back = decode_instance_request(encode_instance_request(r));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->args, r.args);
    EXPECT_EQ(back->cwd, r.cwd);
    // Refused: empty text, missing members, args that is not an array or holds a non-string, a
    // missing cwd, and a top-level array.
    for (const char* bad : {"", "{}", R"({"args":"quellary","cwd":"/"})", R"({"args":[1],"cwd":"/"})", R"({"args":[]})", "[]"})
        EXPECT_FALSE(decode_instance_request(bad).has_value()) << bad;
}

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the parent folder is created, and the app folder itself is left for acquire to
        // make.
        folder_ = (fs::temp_directory_path() / ("qy-instance-" + std::to_string(::getpid())) / "app").string();
        fs::remove_all(fs::path(folder_).parent_path());
        fs::create_directories(fs::path(folder_).parent_path());
    }
    void TearDown() override { fs::remove_all(fs::path(folder_).parent_path()); }
    std::string folder_;
};

TEST_F(InstanceLockTest, SecondStartHandsItsArgumentsToTheFirst) {
    InstanceLock first;
    std::string error;
    ASSERT_EQ(first.acquire(folder_, error), InstanceLock::Outcome::primary) << error;
    struct stat st {};
    ASSERT_EQ(stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    InstanceLock second;
    EXPECT_EQ(second.acquire(folder_, error), InstanceLock::Outcome::secondary);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::optional<InstanceRequest> got;
    first.serve([&](InstanceRequest r) {
        got = std::move(r);
        g_main_loop_quit(loop);
    });
    bool handed = false;
    std::string hand_error;
    // The hand-over runs on its own thread because this thread must be running the main loop for
    // first's serve callback to receive it.
    std::thread client([&] { handed = hand_over(folder_, {{"quellary", "--x"}, "/tmp"}, hand_error); });
    // Quits the loop after ten seconds if no request arrives, so a broken hand-over fails the
    // assertions below instead of hanging the test.
    guint guard = g_timeout_add_seconds(10, +[](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    // Joining before handed is read makes the client thread's write visible here.
    client.join();
    g_source_remove(guard);
    g_main_loop_unref(loop);

    EXPECT_TRUE(handed) << hand_error;
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->args, (std::vector<std::string>{"quellary", "--x"}));
    EXPECT_EQ(got->cwd, "/tmp");

    // Released (as before a restart), the lock is free for the next instance.
    first.release();
    InstanceLock next;
    EXPECT_EQ(next.acquire(folder_, error), InstanceLock::Outcome::primary) << error;
}

TEST_F(InstanceLockTest, OpenFolderIsMadePrivate) {
    fs::create_directories(folder_);
    // The folder starts open to everyone, so the check below shows acquire narrowing it to the
    // owner.
    fs::permissions(folder_, fs::perms::all);
    InstanceLock lock;
    std::string error;
    ASSERT_EQ(lock.acquire(folder_, error), InstanceLock::Outcome::primary) << error;
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace qyhost
