#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <string>

#include "platform/file_dialog.hpp"
#include "test_support.hpp"

extern char** environ;

namespace {

// Runs a shell script in the background (`args` are its positional parameters): it drives xdotool, which
// waits for the dialog's window and answers it.
class Person {
 public:
  Person(const std::string& script, std::vector<std::string> args) {
    args.insert(args.begin(), {"sh", "-c", script, "sh"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ok_ = ::posix_spawnp(&pid_, "sh", nullptr, nullptr, argv.data(), environ) == 0;
  }
  ~Person() { wait(); }
  bool started() const { return ok_; }
  int wait() {
    if (!ok_) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ok_ = false;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
  bool ok_ = false;
};

// Waits for the window named like $1 to be shown and gives it the keyboard (a window that exists but is not
// mapped yet cannot take the focus, so that is tried again).
const std::string kFocus =
    "for i in 1 2 3 4 5 6 7 8 9 10; do"
    "  xdotool search --sync --onlyvisible --name \"$1\" windowfocus --sync %1 2>/dev/null && break; sleep "
    "0.5;"
    " done && sleep 0.5";

class GtkFileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    ::setenv("GSETTINGS_BACKEND", "memory", 1);  // no settings daemon under the virtual X server
    locale_before_ = std::setlocale(LC_ALL, nullptr);
    dialogs_ = platform::make_gtk_file_dialogs();
    ASSERT_TRUE(dialogs_->init()) << dialogs_->error();
  }
  std::string locale_before_;
  std::unique_ptr<platform::FileDialogs> dialogs_;
};

// The dialogs run on the calling thread while xdotool plays the person at the keyboard.
TEST_F(GtkFileDialogs, SaveReturnsTheTypedPathAndKeepsTheLocale) {
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale_before_);
  // The dialog opens in the current folder, which has a name beyond ASCII; only a file name is typed (a typed
  // path would open the entry's completion list, which takes the Return key).
  TempDir dir;
  const std::string folder = dir / "Bauteile \xc3\xbc\xce\xa9";  // "Bauteile üΩ"
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  const std::string target = folder + "/part-type.json";
  Person person(kFocus + " && xdotool key ctrl+a type --delay 10 \"$2\" && sleep 0.5 && xdotool key Return",
                {"^Save File$", "part-type.json"});
  ASSERT_TRUE(person.started());
  const platform::DialogResult r = dialogs_->save_file({"JSON", "json"});
  std::filesystem::current_path(cwd);
  EXPECT_EQ(person.wait(), 0);
  ASSERT_EQ(r.status, platform::DialogStatus::Chosen) << r.error;
  EXPECT_EQ(r.path, target);
}

TEST_F(GtkFileDialogs, EscapeCancelsTheOpenDialog) {
  Person person(kFocus + " && xdotool key Escape", {"^Open File$"});
  ASSERT_TRUE(person.started());
  const platform::DialogResult r = dialogs_->open_file({"JSON", "json"});
  EXPECT_EQ(person.wait(), 0);
  EXPECT_EQ(r.status, platform::DialogStatus::Cancelled);
  EXPECT_TRUE(r.path.empty());
}

}  // namespace
