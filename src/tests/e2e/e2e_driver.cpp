/*
 * Runs a program under test as a user would: on a private X display, against a test server of its
 * own, with xdotool as mouse and keyboard. SetUp makes a work folder, then the display, then the
 * server; a test writes the settings, starts the program and signs in. The drawn screen comes back
 * through the probe file, which Frame() parses into the shared `frame_`, and the program's
 * messages through its log. Input helpers find their target in the latest frame, send the event
 * and then let frames pass, so that the next look sees its effect. Failures are thrown as
 * E2eFailure, with the ends of the logs where Fail() raises them.
 */
#include "e2e_driver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <type_traits>

#include "api/auth.hpp"

// POSIX leaves this declaration to the program. ChildEnv and Run both read it, so a variable set
// here with setenv reaches the processes started later.
extern char** environ;

// A file that is missing or cannot be opened gives an empty string, which the waits on logs take
// as "nothing written yet".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The last lines of a file, found by stepping back over newlines. The newline that ends the text
// counts as one, hence `n <= lines`: for "a\nb\nc\n" and 1 line the search stops at the newline
// after b and gives "\nc\n". A shorter text is given whole; `at > 0` keeps `at - 1` from wrapping
// round.
std::string Tail(const std::string& path, int lines) {
  const std::string text = ReadFile(path);
  size_t at = text.size();
  for (int n = 0; n <= lines && at > 0;) {
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) {
      at = 0;
      break;
    }
    n++;
  }
  return text.substr(at);
}

// The environment of a child: ours, without `unset` and the names `env` sets, then `env`.
std::vector<std::string> ChildEnv(const std::vector<std::string>& env,
                                  const std::vector<std::string>& unset) {
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = name_of(entry);
    bool drop = std::find(unset.begin(), unset.end(), name) != unset.end();
    // An entry that `env` sets again is dropped here, so the child does not get the inherited
    // value beside the new one.
    for (const std::string& set : env) drop = drop || name_of(set) == name;
    if (!drop) out.push_back(entry);
  }
  out.insert(out.end(), env.begin(), env.end());
  return out;
}

// The argument form exec takes: pointers closed by a null. They point into `strings`, which must
// outlive them and stay unchanged until the spawn has returned.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Follows the shell's convention: an exit code as it is, a death by signal as 128 plus its number,
// so SIGKILL (9) gives 137. -1 is left to mean "no result".
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string MakeWorkFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qm-e2e-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in place, so `tmpl` holds the real path
  // afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw E2eFailure("cannot make a temporary folder");
  return tmpl;
}

std::string RandomPassword() {
  std::random_device rd;
  return "e2e-" + std::to_string(rd()) + "-" + std::to_string(rd());
}

// "<suite>.<test>" with '/' (of parameterised tests) as '-': the prefix of the test's files in the shots
// folder, which tests running side by side share.
std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "e2e";
  // For example "Sizes/Suite.Test/0" becomes "Sizes-Suite.Test-0"; a slash left in would name a
  // subfolder.
  std::replace(name.begin(), name.end(), '/', '-');
  return name;
}

}  // namespace

// ---- child processes --------------------------------------------------------------------------------------

void Child::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& log, const std::vector<std::string>& unset) {
  // A Child holds one process at a time: one still running from an earlier Start is ended and
  // collected first, or its pid would be lost.
  Stop();
  log_ = log;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in the order they were added: stderr is made a copy of descriptor 1 after that
  // was opened on the log, so both streams land in the same file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = ChildEnv(env, unset);
  std::vector<char*> arg_ptrs = Pointers(args), env_ptrs = Pointers(envs);
  const int rc = posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  status_ = -1;
  // posix_spawnp returns the error number itself. With pid_ back at -1 the other methods treat
  // this Child as not started.
  if (rc != 0) {
    pid_ = -1;
    throw E2eFailure("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
}

bool Child::Running() {
  // The exit code is asked first because that call collects a process that has just ended. -1
  // alone is not enough: a Child that was never started gives it too.
  return ExitCode() == -1 && pid_ > 0;
}

int Child::ExitCode() {
  // The kernel hands out an exit status once, so it is kept in status_ and waitpid is not called
  // again. With WNOHANG it returns 0 while the process runs, and the result stays -1.
  if (pid_ > 0 && status_ == -1) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = DecodeStatus(status);
  }
  return status_;
}

// Polls every 20 ms and gives -1 when the process is still running at the timeout; the process
// itself is left alone.
int Child::Wait(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (ExitCode() == -1 && pid_ > 0 && Clock::now() < end) std::this_thread::sleep_for(20ms);
  return ExitCode();
}

// Asks with SIGTERM, gives the process 10 s, then kills it. The waitpid after SIGKILL blocks, so
// no zombie stays behind. status_ is kept: ExitCode() still answers after a Stop, while pid_ says
// that there is no process any more.
void Child::Stop() {
  if (pid_ <= 0) return;
  if (ExitCode() == -1) {
    ::kill(pid_, SIGTERM);
    if (Wait(10s) == -1) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = DecodeStatus(status);
    }
  }
  pid_ = -1;
}

// ---- the fixture ------------------------------------------------------------------------------------------

void E2eTest::SetUp() {
  // The order matters: the display and the server write their logs into the work folder, DISPLAY
  // must name the new display before the program or xdotool starts, and the password goes on the
  // server's command line.
  work_ = MakeWorkFolder();
  for (const char* sub : {"home", "config", "config/quillmere", "cache", "state"})
    std::filesystem::create_directories(work_ + "/" + sub);
  for (const char* sub : {"home", "config", "config/quillmere", "cache", "state"})
    ::chmod((work_ + "/" + sub).c_str(), 0700);
  probe_file_ = work_ + "/probe.txt";
  // Kept for TearDown, which puts it back or, where there was none, unsets the variable.
  if (const char* outer = std::getenv("DISPLAY"); outer != nullptr) outer_display_ = outer;
  ::setenv("DISPLAY", StartDisplay(work_ + "/display.log").c_str(), 1);
  password_ = RandomPassword();
  port_ = StartServer(server_, ServerParts(), work_ + "/server.log");
}

std::string E2eTest::StartDisplay(const std::string& log) {
  // Xvfb writes the number of the display it took to the descriptor, once it takes connections.
  display_.Start({"Xvfb", "-displayfd", "1", "-screen", "0", Screen(), "-nolisten", "tcp", "-noreset"}, {},
                 log);
  // Xvfb's messages share this log, so only a line of digits counts. It must also be ended by its
  // newline: getline reaches the end of the file on an unfinished line, so a "1" read before the
  // rest of "104" was written is passed over.
  const std::string number = WaitFor("the number of the test's X display in " + log, [&]() -> std::string {
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && !lines.eof() && line.find_first_not_of("0123456789") == std::string::npos)
        return line;
    return {};
  });
  return ":" + number;
}

// No port is passed: the server's own log line tells which one it listens on. The time allowed
// grows in whole thousands of parts: 600 parts add nothing to the deadline, 20,000 add 20 s.
unsigned E2eTest::StartServer(Child& server, int parts, const std::string& log) {
  std::vector<std::string> argv = {QM_E2E_SERVER, "--address", "127.0.0.1", "--parts", std::to_string(parts),
                                   "--password", password_};
  for (const std::string& failing : ServerFailures()) {
    argv.push_back("--fail");
    argv.push_back(failing);
  }
  for (const std::string& delayed : ServerDelays()) {
    argv.push_back("--delay");
    argv.push_back(delayed);
  }
  server.Start(argv, {}, log);
  // The server seeds its catalogue before it listens: a second more for every 1,000 parts, as for the
  // first download.
  const std::string url = WaitFor(
      "the address of the test server in " + log,
      [&]() -> std::string {
        const std::string text = ReadFile(log);
        constexpr std::string_view kLine = "quillmere test server at http://";
        const size_t at = text.find(kLine);
        // The line must be complete, or a port cut off in the middle would be read as a smaller
        // number.
        if (at == std::string::npos || text.find('\n', at) == std::string::npos) return {};
        return text.substr(at + kLine.size(), text.find('\n', at) - at - kLine.size());
      },
      kDeadline + std::chrono::seconds(parts / 1000));
  const size_t colon = url.rfind(':');
  const unsigned port = static_cast<unsigned>(std::atoi(url.c_str() + colon + 1));
  if (port == 0) Fail("no port in the server's address " + url);
  return port;
}

void E2eTest::TearDown() {
  if (HasFailure()) {
    // The logs go beside the screenshots, for the CI artifacts.
    std::filesystem::create_directories(QM_E2E_SHOTS);
    // A test may fail before some of these files exist: the error code keeps a missing one from
    // throwing, and the others are still copied. The copying comes before the work folder is
    // removed.
    std::error_code ec;
    for (const char* name : {"run.log", "server.log", "probe.txt", "display.log"})
      std::filesystem::copy_file(work_ + "/" + name,
                                 std::string(QM_E2E_SHOTS) + "/" + TestName() + "_" + name,
                                 std::filesystem::copy_options::overwrite_existing, ec);
  }
  // The program goes first, while the server and the display it uses are still there.
  program_.Stop();
  server_.Stop();
  display_.Stop();
  if (outer_display_)
    ::setenv("DISPLAY", outer_display_->c_str(), 1);
  else
    ::unsetenv("DISPLAY");
  // Removed only after the processes that write into it have ended. A folder that cannot be
  // removed does not fail the test.
  std::error_code ec;
  std::filesystem::remove_all(work_, ec);
}

std::string E2eTest::Env(std::string_view name) const {
  if (name == "HOME") return work_ + "/home";
  if (name == "XDG_CONFIG_HOME") return work_ + "/config";
  if (name == "XDG_CACHE_HOME") return work_ + "/cache";
  if (name == "XDG_STATE_HOME") return work_ + "/state";
  return {};
}

// Sends the program's settings, cache and state into the work folder, so it neither reads nor
// changes those of the person running the tests.
std::vector<std::string> E2eTest::ProgramEnv() const {
  std::vector<std::string> env;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    env.push_back(std::string(name) + "=" + Env(name));
  env.push_back("QM_E2E_PROBE=" + probe_file_);
  // Keeps a proxy set in the outer environment from being used for the test server on the loopback
  // address.
  env.push_back("no_proxy=127.0.0.1");
  // The OpenGL driver and GTK keep allocations until the end; the core's memory is leak-checked elsewhere.
  env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
  return env;
}

// Port 0 stands for the fixture's own server. The user name goes into a TOML literal string, which
// has no escapes, so it must not hold a single quote. The folder must exist already: SetUp makes
// it.
void E2eTest::WriteSettings(unsigned port, const std::string& user, unsigned log_level) {
  std::ofstream out(Env("XDG_CONFIG_HOME") + "/quillmere/settings.toml", std::ios::trunc);
  out << "[log]\nlevel = " << log_level << "\noutput = 240\n"
      << "[server]\naddress = '127.0.0.1'\nhttps = false\nport = " << (port == 0 ? port_ : port) << "\n"
      << "[ui]\ndefault_view = 1\nlink_open_browser = true\nsync_interval = 60\n"
      << "[user]\nusername = '" << user << "'\n";
  if (!out) Fail("cannot write the settings file");
}

std::chrono::milliseconds E2eTest::StartProgram(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& env) {
  // A probe file left by an earlier run would end the wait for the first frame at once, and the
  // time returned would be meaningless.
  std::filesystem::remove(probe_file_);
  const auto start = Clock::now();
  std::vector<std::string> program_env = ProgramEnv();
  program_env.insert(program_env.end(), env.begin(), env.end());
  program_.Start(argv, program_env, work_ + "/run.log");
  WaitFor("the program's first frame", [&] { return std::filesystem::exists(probe_file_); });
  const auto first_frame = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  window_ = WaitFor("the program's window", [&]() -> std::string {
    // Exit code 1: nothing found yet.
    std::string out;
    // The search by process ID works only where the program is started directly; under another
    // command, pid() is that command's, so the window is looked up by its name alone.
    try {
      if (argv[0] == QM_E2E_PROGRAM)
        out =
            Run({"xdotool", "search", "--pid", std::to_string(program_.pid()), "--name", "^quillmere$"}, 10s);
      else
        out = Run({"xdotool", "search", "--name", "^quillmere$"}, 10s);
    } catch (const E2eFailure&) {
      // An empty string keeps the wait going until the window is mapped.
      return {};
    }
    return out.substr(0, out.find('\n'));
  });
  Frame();
  return first_frame;
}

void E2eTest::Login(bool type_port) {
  WaitItem("##UsernameEntry");
  if (type_port) TypeInto("##server_port", std::to_string(port_));
  TypeInto("##UsernameEntry", "admin");
  TypeInto("##PasswordEntry", password_);
  Click("login");
  // The first download takes longer the more parts the server holds: a second more for every 1,000.
  WaitFor(
      "\"Cache initialized\" in the program's log",
      [&] {
        const std::string log = ProgramLog();
        // Fail throws out of the wait, so a refused login is reported at once and not after the
        // whole deadline.
        if (log.find("Was not able to login") != std::string::npos) Fail("the login was refused");
        return log.find("Cache initialized") != std::string::npos;
      },
      DataDeadline());
}

int E2eTest::Quit() {
  Click("File");
  // The program may be gone before its next frame: no waiting for frames after the release.
  const ImVec2 at = WaitItem("Quit").rect.GetCenter();
  Xdo({"mousemove", "--window", window_, std::to_string(static_cast<int>(at.x)),
       std::to_string(static_cast<int>(at.y))});
  // The item must be drawn as hovered before the press. Hold then keeps the button down for
  // frames, which still come, since the menu item acts on the release.
  Settle(2);
  Hold("mouse", "1", false);
  const int rc = program_.Wait(kDeadline);
  if (rc == -1) Fail("the program did not end within 60 s of File > Quit");
  return rc;
}

int E2eTest::CloseWindow() {
  Run({QM_E2E_WINDOW_TOOL, "close", window_});
  const int rc = program_.Wait(kDeadline);
  if (rc == -1) Fail("the program did not end within 60 s of its window's close");
  return rc;
}

// ---- waiting ----------------------------------------------------------------------------------------------

[[noreturn]] void E2eTest::Fail(const std::string& what) {
  // Adds what the processes have to tell: exit codes, where they have ended, and the last lines of
  // their logs. It reads those directly and waits for nothing, so it can be called from inside a
  // wait.
  std::string msg = what;
  if (program_.pid() > 0) {
    const int rc = program_.ExitCode();
    if (rc != -1) msg += "\n(the program ended with " + std::to_string(rc) + ")";
    msg += "\n--- program log, last lines:\n" + Tail(program_.log(), 60);
  }
  if (server_.pid() > 0) {
    const int rc = server_.ExitCode();
    if (rc != -1) msg += "\n(the server ended with " + std::to_string(rc) + ")";
    msg += "\n--- server log, last lines:\n" + Tail(server_.log(), 20);
  }
  throw E2eFailure(msg);
}

// An exit code of 0 counts as ended too. A program that was quit keeps its pid until Stop, so
// input sent after Quit() fails here; StartProgram sets a new process in its place.
void E2eTest::CheckAlive() {
  if (program_.pid() > 0 && program_.ExitCode() != -1) Fail("the program has ended");
  if (server_.pid() > 0 && server_.ExitCode() != -1) Fail("the server has ended");
  if (display_.pid() > 0 && display_.ExitCode() != -1)
    Fail("the X server has ended:\n" + Tail(display_.log(), 20));
}

// The reference, and pointers to items or texts in it, hold only until a later call reads a new
// frame into `frame_`. Copy what must last longer.
const ProbeFrame& E2eTest::Frame() {
  // The probe renames a whole file into place; a file that does not parse is taken as not there yet. The
  // file is read again only when another one took its place (waits ask many times for each frame written,
  // and tests running side by side share the processor).
  struct stat st {};
  if (::stat(probe_file_.c_str(), &st) != 0) return frame_;
  // A file renamed into place has its own inode, but inode numbers are reused, so size and both
  // times are compared as well.
  const std::array<long long, 6> id = {static_cast<long long>(st.st_ino),     static_cast<long long>(st.st_size),
                                       static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                                       static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec};
  if (id == frame_file_) return frame_;
  if (auto f = ProbeFrame::Parse(ReadFile(probe_file_))) {
    frame_ = std::move(*f);
    // The identity was taken before the reading. If a newer file came in between, its content is
    // kept under the older identity and the next call simply reads again. After a failed parse
    // nothing is stored, so that file is tried again too.
    frame_file_ = id;
  }
  return frame_;
}

void E2eTest::Settle(int n) {
  // The second frame written after now began after now (recording starts after the previous write).
  int seen = Frame().frame;
  for (int writes = 0; writes < 2;) {
    // Any other number counts, since written frames need not follow each other closely.
    WaitFor("the program's next frame", [&] { return Frame().frame != seen; });
    seen = frame_.frame;
    writes++;
  }
  // Counted in frame numbers, not in writes: if the two writes carried frames 12 and 15, n = 1 is
  // met at once and n = 3 waits for frame 17 or later.
  const int target = seen + n - 1;
  WaitFor("the program's frames", [&] { return Frame().frame >= target; });
}

void E2eTest::MarkFrames() {
  const std::string mark = probe_file_ + ".mark";
  std::ofstream(mark) << "mark\n";
  WaitFor("the probe to take the mark", [&] {
    // Each check moves the pointer first, so the program gets input for as long as the mark is
    // waited for.
    MovePointerFor(50ms);
    return !std::filesystem::exists(mark);
  });
  Settle(2);  // a frame written after the mark
}

void E2eTest::Linger(std::chrono::milliseconds time) {
  const auto end = Clock::now() + time;
  WaitFor("the time to pass", [&] { return Clock::now() >= end; });
  // Without this the frame at hand could still be one drawn before the time was over.
  Settle(1);
}

// Find gives a pointer into the current frame, null while the item is missing; it is copied before
// another frame can replace it. The copy's position is that of one frame and can go stale.
ProbeItem E2eTest::WaitItem(std::string_view label) {
  return *WaitFor("an item \"" + std::string(label) + "\"", [&] { return Frame().Find(label); });
}

ProbeItem E2eTest::WaitItemIn(std::string_view scope, std::string_view label) {
  return *WaitFor("an item \"" + std::string(label) + "\" in \"" + std::string(scope) + "\"",
                  [&] { return Frame().FindIn(scope, label); });
}

ProbeItem E2eTest::WaitItemIn(int scope, std::string_view label) {
  return *WaitFor("an item \"" + std::string(label) + "\" in row " + std::to_string(scope),
                  [&] { return Frame().FindIn(scope, label); });
}

// Looks at the current frame only, without waiting, and matches the start of the window's name,
// because a child window's name ends in its ID.
std::vector<ProbeText> E2eTest::TextsIn(std::string_view window) {
  std::vector<ProbeText> out;
  for (const ProbeText& t : Frame().texts)
    if (t.window.starts_with(window)) out.push_back(t);
  return out;
}

// A text belongs to the rectangle when its top left corner lies in it; one that starts further
// left and runs into it is left out.
std::vector<ProbeText> E2eTest::TextsWithin(const ImRect& rect) {
  std::vector<ProbeText> out;
  for (const ProbeText& t : Frame().texts)
    if (rect.Contains(t.pos)) out.push_back(t);
  return out;
}

// An item that has not appeared yet counts as gone, so a caller that expects it to come first must
// wait for that first.
void E2eTest::WaitGone(std::string_view label) {
  WaitFor("the item \"" + std::string(label) + "\" to go", [&] { return Frame().Find(label) == nullptr; });
}

ProbeText E2eTest::WaitText(std::string_view part) {
  return *WaitFor("a text \"" + std::string(part) + "\"", [&] { return Frame().FindText(part); });
}

void E2eTest::WaitNoText(std::string_view part) {
  WaitFor("the text \"" + std::string(part) + "\" to go", [&] { return Frame().FindText(part) == nullptr; });
}

// Waits for the item, so a missing one is a failure and not a "false".
bool E2eTest::Enabled(std::string_view label) {
  return !WaitItem(label).disabled;
}

std::string E2eTest::ProgramLog() const {
  return ReadFile(work_ + "/run.log");
}

// Searches the whole log of this run, so a line written before the call satisfies it at once. To
// wait for a second occurrence, count them in ProgramLog().
std::string E2eTest::WaitLog(std::string_view part) {
  std::string log;
  WaitFor(
      "\"" + std::string(part) + "\" in the program's log",
      [&] {
        log = ProgramLog();
        return log.find(part) != std::string::npos;
      },
      DataDeadline());
  return log;
}

// ---- input ------------------------------------------------------------------------------------------------

std::string E2eTest::Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) Fail("cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The read loop sees the end of the output only when no process holds the write end, so ours is
  // closed right after the spawn. stderr is not redirected: a tool's messages go where the test's
  // own go.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<std::string> args = argv;
  std::vector<char*> ptrs = Pointers(args);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, ptrs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    Fail("cannot run " + argv[0] + ": " + std::strerror(rc));
  }
  std::string out;
  const auto end = Clock::now() + timeout;
  bool open = true;
  while (open && Clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    // Waits in steps of 50 ms, so a tool that prints nothing cannot hold the loop past the
    // deadline.
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0)
      out.append(buf, static_cast<size_t>(n));
    else
      open = false;
  }
  ::close(fds[0]);
  int status = 0;
  pid_t done = 0;
  // A tool may close its output before it ends; both waits share the one deadline.
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < end)
    std::this_thread::sleep_for(10ms);
  if (done != pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    Fail(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " did not end in time");
  }
  // Thrown without the logs because some callers expect it: xdotool's search exits with 1 when it
  // finds no window. Fail throws the same type, so those callers take a timeout in the same way.
  if (DecodeStatus(status) != 0)
    throw E2eFailure(argv[0] + " ended with " + std::to_string(DecodeStatus(status)));
  return out;
}

// `args` starts with the xdotool command, which the message names as args[1] once the program's
// name stands before it.
void E2eTest::Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  try {
    Run(args, 30s);
  } catch (const E2eFailure& e) {
    Fail("xdotool " + args[1] + " failed: " + e.what());
  }
}

// A press and its release within one frame never reach the GUI: the button or key is held for frames.
void E2eTest::Hold(std::string_view action, std::string_view what, bool settle_after) {
  const std::string down = std::string(action) + "down", up = std::string(action) + "up";
  // A button press goes to whatever lies under the pointer, so the pointer must be in place
  // already; a key is sent to the program's window by its ID.
  if (action == "mouse") {
    Xdo({down, std::string(what)});
    Settle(2);
    Xdo({up, std::string(what)});
  } else {
    Xdo({down, "--window", window_, std::string(what)});
    Settle(2);
    Xdo({up, "--window", window_, std::string(what)});
  }
  if (settle_after) Settle(2);
}

ImVec2 E2eTest::Hover(float x, float y) {
  CheckAlive();
  // The pointer stands on whole pixels: 100.5 becomes 100. The position really used is returned,
  // so that ClickItem tests that one against the item.
  const ImVec2 at(static_cast<float>(static_cast<int>(x)), static_cast<float>(static_cast<int>(y)));
  Xdo({"mousemove", "--window", window_, std::to_string(static_cast<int>(at.x)),
       std::to_string(static_cast<int>(at.y))});
  Settle(2);
  return at;
}

void E2eTest::ClickAt(float x, float y, int button) {
  Hover(x, y);  // hovered first, as a person's pointer would be
  Hold("mouse", std::to_string(button));
}

void E2eTest::ClickItem(const ProbeItem& item, int button) {
  // Where the item moved while it was hovered (a line above it came or went: a download began or ended),
  // the pointer follows it before the button goes down.
  ImVec2 at = Hover(item.rect.GetCenter().x, item.rect.GetCenter().y);
  // Bounded, so an item that keeps moving cannot hold the test here. An item that has gone ends
  // the loop, and the press happens where the pointer is.
  for (int moves = 0; moves < 10; moves++) {
    const ProbeItem* now = nullptr;
    // Several items can share ID and window. The search goes on until one lies under the pointer,
    // so the pointer is not drawn off to a twin; without such a match the last one is followed.
    for (const ProbeItem& i : Frame().items)
      if (i.id == item.id && i.window == item.window && (now == nullptr || !now->rect.Contains(at))) now = &i;
    if (now == nullptr || now->rect.Contains(at)) break;
    at = Hover(now->rect.GetCenter().x, now->rect.GetCenter().y);
  }
  Hold("mouse", std::to_string(button));
}

void E2eTest::Click(std::string_view label, int button) {
  ClickItem(WaitItem(label), button);
}

void E2eTest::ClickIn(std::string_view scope, std::string_view label, int button) {
  ClickItem(WaitItemIn(scope, label), button);
}

void E2eTest::ClickIn(int scope, std::string_view label, int button) {
  ClickItem(WaitItemIn(scope, label), button);
}

void E2eTest::ClickText(std::string_view part, int button) {
  const ProbeText t = WaitText(part);
  // A few pixels in from the text's top left corner, to land on the text itself. Unlike ClickItem,
  // this does not follow a text that moves while it is hovered.
  ClickAt(t.pos.x + 3, t.pos.y + 6, button);
}

void E2eTest::MouseAway() {
  Xdo({"mousemove", "--window", window_, "1", "1"});
  Settle(1);
}

void E2eTest::PointAt(float x, float y) {
  Hover(x, y);
}

void E2eTest::ResizeWindow(int width, int height) {
  CheckAlive();
  Xdo({"windowsize", window_, std::to_string(width), std::to_string(height)});
  Settle(3);
}

std::pair<int, int> E2eTest::WindowSize() {
  CheckAlive();
  // "WIDTH=1280" and "HEIGHT=720" among its lines.
  const std::string out = Run({"xdotool", "getwindowgeometry", "--shell", window_}, 10s);
  auto value = [&](const std::string& key) {
    // The newline before the key makes it match a whole name at the start of a line; the 2 added
    // below skips that newline and the "=". In "\nWIDTH=1280" the number starts 7 characters after
    // the newline.
    const size_t at = out.find("\n" + key + "=");
    if (at == std::string::npos) Fail("no " + key + " in: " + out);
    return std::atoi(out.c_str() + at + key.size() + 2);
  };
  return {value("WIDTH"), value("HEIGHT")};
}

void E2eTest::PressOpeningDialog(std::string_view label) {
  const ImVec2 at = WaitItem(label).rect.GetCenter();
  Xdo({"mousemove", "--window", window_, std::to_string(static_cast<int>(at.x)),
       std::to_string(static_cast<int>(at.y))});
  Settle(2);
  Xdo({"mousedown", "1"});
  Settle(2);
  // No waiting for frames after the release: the dialog it opens stops the program's drawing, and
  // Settle would run into its deadline.
  Xdo({"mouseup", "1"});
}

std::string E2eTest::OpenFileDialog() {
  try {
    const std::string out = Run({"xdotool", "search", "--onlyvisible", "--name", "^Open File$"}, 10s);
    return out.substr(0, out.find('\n'));
  } catch (const E2eFailure&) {
    return {};  // exit code 1: none
  }
}

// True once the dialog has the focus, false when no dialog is left. Both end the wait, because an
// optional that holds false still holds a value; only nullopt asks again. The focus is read back,
// since a request for it need not have taken effect yet.
bool E2eTest::FocusOpenFileDialog(const std::string& dialog) {
  return WaitFor("the keyboard focus on the \"Open File\" dialog", [&]() -> std::optional<bool> {
    if (OpenFileDialog().empty()) return false;
    try {
      Run({"xdotool", "windowfocus", dialog}, 10s);
      const std::string focus = Run({"xdotool", "getwindowfocus"}, 10s);
      if (focus.substr(0, focus.find('\n')) == dialog) return true;
    } catch (const E2eFailure&) {
      // Closed meanwhile, or not yet ready for the focus.
    }
    return std::nullopt;
  }).value();
}

void E2eTest::PressUntilOpenFileDialogCloses(const std::string& dialog, const std::string& key,
                                             const std::function<bool(int)>& before_press) {
  // The program draws no frame while the dialog is open: its closing is watched on the display alone.
  const int frame_before = Frame().frame;
  const auto end = Clock::now() + kDeadline;
  // `before_press` gets the number of the coming press, from 1, and can end the presses by
  // returning false; the method then returns although the dialog may still be open.
  for (int presses = 1; before_press(presses); presses++) {
    try {
      Run({"xdotool", "key", "--window", dialog, key}, 10s);
    } catch (const E2eFailure&) {
      // Closed before the key reached it.
    }
    // Each press gets up to 5 s to close the dialog before the key is sent again. The overall
    // deadline is looked at only between presses.
    const auto next = Clock::now() + 5s;
    while (!OpenFileDialog().empty() && Clock::now() < next) {
      CheckAlive();
      std::this_thread::sleep_for(50ms);
    }
    if (OpenFileDialog().empty()) return;
    if (Clock::now() > end) {
      // The whole screen is taken, because the dialog is a window of its own and would not show in
      // a picture of the program's.
      Run({QM_E2E_WINDOW_TOOL, "shot", "root",
           std::string(QM_E2E_SHOTS) + "/" + TestName() + "_open_file_dialog_stuck.png"});
      Fail("the \"Open File\" dialog did not close after " + std::to_string(presses) + " presses of " + key +
           " (the program drew " + std::to_string(Frame().frame - frame_before) + " frames meanwhile)");
    }
  }
}

void E2eTest::MovePointerFor(std::chrono::milliseconds time) {
  const auto end = Clock::now() + time;
  for (int step = 0; Clock::now() < end; step++) {
    CheckAlive();
    // x runs from 200 to 590 in steps of 10 and starts over, so each step puts the pointer
    // somewhere else than the one before.
    Xdo({"mousemove", "--window", window_, std::to_string(200 + (step % 40) * 10), "300"});
    std::this_thread::sleep_for(20ms);
  }
}

void E2eTest::Menu(std::string_view menu, std::string_view item) {
  // The menu bar's own item: a view may have a button of the same name ("Edit" in the users view).
  const ProbeItem bar = *WaitFor("the menu \"" + std::string(menu) + "\"", [&]() -> std::optional<ProbeItem> {
    for (const ProbeItem& i : Frame().items)
      if (i.window == "Root" && i.Is(menu)) return i;
    return std::nullopt;
  });
  ClickItem(bar);
  Click(item);
}

// An empty `entry` takes the first one that shows whole; the text returned tells the caller which
// it was.
std::string E2eTest::Choose(std::string_view combo, std::string_view entry) {
  Click(combo);
  // A popup is laid out unseen in its first frame, and a list that opens on its chosen entry is scrolled
  // there in the next: what it shows is read after those. A long list draws its first entry out of view
  // too (to measure it): an entry counts where its line shows whole.
  Settle(2);
  const auto shown = [](const ProbeText& t) {
    return t.rect().Min.y >= t.clip.Min.y && t.rect().Max.y <= t.clip.Max.y;
  };
  const ProbeText pick =
      WaitFor("the entry \"" + std::string(entry) + "\" of the combo " + std::string(combo), [&] {
        // Filled with a copy, since the list it comes from is gone when the check returns.
        std::optional<ProbeText> found;
        for (const ProbeText& t : TextsIn("##Combo_"))
          if ((entry.empty() || t.text == entry) && shown(t)) return std::optional<ProbeText>(t);
        return found;
      }).value();
  ClickAt(pick.pos.x + 3, pick.pos.y + 6);
  return pick.text;
}

void E2eTest::Type(std::string_view text) {
  // Typed characters are queued by the program, so none is lost between frames.
  Xdo({"type", "--window", window_, "--delay", "20", std::string(text)});
  Settle(2);
}

void E2eTest::TypeIntoItem(const ProbeItem& item, std::string_view text) {
  // On a loaded machine the click may reach the field only after the first keys were sent to no field:
  // the field is read back (its text drawn on its line) and typed again when it does not hold the text.
  const auto holds_text = [&] {
    // The text must match in full and lie on the field's line, with 2 pixels of play at the top.
    for (const ProbeText& t : Frame().texts)
      if (t.text == text && t.pos.y >= item.rect.Min.y - 2 && t.pos.y <= item.rect.Max.y) return true;
    return false;
  };
  for (int attempt = 1;; attempt++) {
    ClickAt(item.rect.Min.x + 4, item.rect.GetCenter().y);
    // Selects what the field holds, so the typing replaces it; a second attempt does not add to
    // the remains of the first.
    Key("ctrl+a");
    // An empty text draws nothing that could be read back, so the field is cleared once and not
    // checked.
    if (text.empty()) {
      Key("BackSpace");
      return;
    }
    Type(text);
    // Typed keys show in the field within a frame or two: the keys went elsewhere when a few more frames,
    // and some seconds, pass without the text (on a loaded machine a few seconds may hold few frames).
    const int typed = Frame().frame;
    const auto end = Clock::now() + 5s;
    // The wait ends in either case, so the second test of the text decides: found, the work is
    // done; otherwise both 5 s and 5 frames have passed and the next attempt begins, up to three.
    if (WaitFor("the typed text or the frames after it",
                [&] { return holds_text() || (Clock::now() >= end && Frame().frame >= typed + 5); }) &&
        holds_text())
      return;
    if (attempt == 3)
      Fail("the field at y " + std::to_string(static_cast<int>(item.rect.Min.y)) +
           " does not show the typed text \"" + std::string(text) + "\"");
  }
}

void E2eTest::TypeInto(std::string_view label, std::string_view text) {
  TypeIntoItem(WaitItem(label), text);
}

void E2eTest::Key(std::string_view keys) {
  CheckAlive();
  Hold("key", keys);
}

std::string E2eTest::Shot(std::string_view name) {
  CheckAlive();
  std::filesystem::create_directories(QM_E2E_SHOTS);
  // The test's name keeps apart the pictures of tests that share the folder; within one test each
  // shot needs its own name.
  const std::string path = std::string(QM_E2E_SHOTS) + "/" + TestName() + "_" + std::string(name) + ".png";
  try {
    Run({QM_E2E_WINDOW_TOOL, "shot", window_, path});
  } catch (const E2eFailure& e) {
    Fail("no screenshot " + path + ": " + e.what());
  }
  return path;
}

// ---- the server -------------------------------------------------------------------------------------------

const qm::api::HttpClient& E2eTest::Http() {
  // Made at first use, so tests that never ask the server directly create no client.
  if (!http_) http_ = std::make_unique<qm::api::HttpClient>();
  return *http_;
}

// Points at the server started in SetUp, also after a test has started a second one.
qm::api::Config E2eTest::ServerConfig() const {
  qm::api::Config cfg;
  cfg.base_url = "127.0.0.1";
  cfg.port = port_;
  return cfg;
}

const std::string& E2eTest::ServerToken() {
  // Signs in once per test, apart from the program's own login, and keeps the token for later
  // calls; empty means not signed in yet.
  if (token_.empty()) {
    auto t = qm::api::auth::login(Http(), ServerConfig(), "admin", password_);
    if (!t) Fail("cannot log in to the test server: " + t.error().message);
    token_ = t->token;
  }
  return token_;
}
