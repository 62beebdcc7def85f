#pragma once
// Runs a part of a benchmark program in a process of its own: the program started afresh
// (/proc/self/exe) with "--child=<name>" and arguments, its standard output read line by line.
// Memory figures measured there start from a clean heap on every repetition, and a server run
// there keeps its CPU apart from the client's.
//
// A program calls ChildProcess::Dispatch first thing in main; in the child it runs the named
// function and exits.
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace benchsupport {

class ChildProcess {
 public:
  using Main = std::function<void(const std::vector<std::string>& args)>;

  ChildProcess(const std::string& name, const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words{"bench-child", "--child=" + name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start a child process: " + std::string(std::strerror(rc)));
    }
    out_ = fdopen(out[0], "r");
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // The next line of the child's output; false at its end.
  bool ReadLine(std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(out_)) != EOF && c != '\n') line += static_cast<char>(c);
    return c != EOF || !line.empty();
  }

  // Every "name value" line until the child ends; the child must exit with status 0.
  std::map<std::string, double> Figures() {
    std::map<std::string, double> figures;
    std::string line;
    while (ReadLine(line)) {
      std::istringstream words(line);
      std::string name;
      double value;
      if (words >> name >> value) figures[name] = value;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("the child process failed");
    return figures;
  }

  // In the child, called by the child's main: writes one figure for the parent.
  static void Report(const std::string& name, double value) {
    std::printf("%s %.6f\n", name.c_str(), value);
    std::fflush(stdout);
  }

  // Runs the named child main and exits when argv asks for a child; returns otherwise.
  static void Dispatch(int argc, char** argv, const std::map<std::string, Main>& mains) {
    if (argc < 2 || std::strncmp(argv[1], "--child=", 8) != 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the benchmark
    const auto it = mains.find(argv[1] + 8);
    if (it == mains.end()) std::exit(2);
    try {
      it->second(std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child %s: %s\n", argv[1] + 8, e.what());
      std::exit(1);
    }
    std::exit(0);
  }

 private:
  pid_t pid_ = 0;
  std::FILE* out_ = nullptr;
};

}  // namespace benchsupport
