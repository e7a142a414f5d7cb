/*
 * Forks a child that runs the program with pipes as its standard streams, then feeds input and
 * collects output in one poll loop. Handling both directions together keeps the two processes from
 * blocking on each other's full pipes. The loop ends at the end of the output or at the deadline,
 * and the child is then reaped for its exit code.
 */
#include "tests/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "tests/test_util.h"

ProgramRun RunProgram(const std::filesystem::path& dir, const std::string& input,
                      const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
  // A child that exits before reading all its input then makes write fail with EPIPE instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);
  int to_child[2], from_child[2];
  EXPECT_EQ(pipe(to_child), 0);
  EXPECT_EQ(pipe(from_child), 0);
  ChildCommand command = MakeChildCommand(TUVRAK_PROGRAM, arguments, environment);
  std::vector<char*>& argv = command.argv;
  std::vector<char*>& envp = command.envp;

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    dup2(from_child[1], 2);
    close(to_child[0]);
    close(to_child[1]);
    close(from_child[0]);
    close(from_child[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Unless the parent drops its copy of the output's write end, read would never report end of
  // file.
  close(to_child[0]);
  close(from_child[1]);
  fcntl(to_child[1], F_SETFL, O_NONBLOCK);
  ProgramRun run;
  size_t written = 0;
  int write_fd = to_child[1];
  if (input.empty()) {
    close(write_fd);
    write_fd = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    pollfd fds[2] = {{from_child[0], POLLIN, 0}, {write_fd, POLLOUT, 0}};
    const int n = poll(fds, write_fd >= 0 ? 2 : 1, 1000);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "program did not finish";
      break;
    }
    // A quiet second comes back here as 0, so the deadline is still checked.
    if (n <= 0) continue;
    if (write_fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = write(write_fd, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      // The reader is gone: count the rest as written so the pipe gets closed.
      if (w < 0 && errno != EAGAIN) written = input.size();
      if (written == input.size()) {
        close(write_fd);
        write_fd = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buffer[4096];
      const ssize_t r = read(from_child[0], buffer, sizeof(buffer));
      if (r <= 0) break;
      run.out.append(buffer, static_cast<size_t>(r));
    }
  }
  if (write_fd >= 0) close(write_fd);
  close(from_child[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal, as at the deadline, keeps -1.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}
