/*
 * Builds small .docx packages in memory, moves bytes to and from files, and runs a child process
 * with its streams captured. make_docx wraps a body through document_xml and hands the parts to
 * make_package, which returns the archive as a string, ready to be written to a file or fed to a
 * child's standard input. Setup failures in the calling process are thrown as std::runtime_error,
 * while a child's own failure comes back as a status in ProcessResult.
 */
#include "package.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "zip_archive.h"

namespace docx::testing {

std::string make_package(const Parts& parts) {
  ZipWriter w;
  for (const auto& [name, content] : parts) {
    auto r = w.add(name, content);
    if (!r) throw std::runtime_error(r.error());
  }
  auto out = w.finish();
  if (!out) throw std::runtime_error(out.error());
  return *out;
}

std::string document_xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body>" +
         body + "</w:body></w:document>";
}

std::string make_docx(const std::string& body, const std::string& numbering_xml) {
  Parts parts = {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", document_xml(body)}};
  // An empty string leaves the part out; a package with an empty word/numbering.xml has to be
  // built through make_package.
  if (!numbering_xml.empty()) parts.emplace_back("word/numbering.xml", numbering_xml);
  return make_package(parts);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so the template needs a writable buffer.
  std::string tmpl = (std::filesystem::temp_directory_path() / "docx-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  // Copies made by dup2 do not carry O_CLOEXEC, so they alone survive the exec. If the child kept
  // the write end of in_pipe, it would never see the end of its input.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.stdin_path) {
      int fd = open(options.stdin_path->c_str(), O_RDONLY);
      dup2(fd, 0);
    } else {
      dup2(in_pipe[0], 0);
    }
    if (options.stdout_path) {
      int fd = open(options.stdout_path->c_str(), O_WRONLY);
      dup2(fd, 1);
    } else {
      dup2(out_pipe[1], 1);
    }
    dup2(err_pipe[1], 2);
    // Runs after the redirections, so relative stream paths resolve against the parent's folder,
    // but a relative argv[0] against cwd.
    if (options.cwd && chdir(options.cwd->c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // An ignored signal stays ignored across exec, and the parent ignores SIGPIPE from its first
    // run_process call on.
    signal(SIGPIPE, SIG_DFL);
    execv(args[0], args.data());
    _exit(127);
  }
  // While the parent held the write ends of the output pipes, its reads would never reach end of
  // file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  ProcessResult r;
  size_t written = 0;
  const std::string& input = options.stdin_path ? std::string() : options.stdin_data;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  // Writing to a child that has stopped reading must return an error, which closes in_fd below,
  // rather than kill the test process.
  signal(SIGPIPE, SIG_IGN);
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      std::string& dest = fds[i].fd == out_fd ? r.out : r.err;
      if (got > 0) {
        dest.append(buf, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 9 gives 128 + 9 = 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace docx::testing
