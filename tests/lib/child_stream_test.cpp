// A child read piece by piece: its output in order, its error output and exit
// status at the end, and a stop from another thread that ends a child which
// would otherwise write for ever.
#include <gtest/gtest.h>

#include <thread>

#include "platform/child_stream.hpp"

namespace dravelo {
namespace {

platform::ProcessSpec shell(const std::string& script) {
  platform::ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", script};
  return spec;
}

TEST(ChildStream, OutputErrorOutputAndStatus) {
  auto child = platform::ChildStream::start(shell("seq 1 20000; echo oops >&2; exit 3"));
  ASSERT_TRUE(child.ok()) << child.error();
  std::string out;
  while ((*child)->read_some(out)) {
  }
  std::string expected;
  for (int i = 1; i <= 20000; ++i) expected += std::to_string(i) + "\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ((*child)->finish(), 3);
  EXPECT_EQ((*child)->finish(), 3);
  EXPECT_EQ((*child)->error_output(), "oops\n");

  auto missing = platform::ChildStream::start([] {
    platform::ProcessSpec spec;
    spec.program = "/nonexistent/program";
    return spec;
  }());
  EXPECT_FALSE(missing.ok());
}

TEST(ChildStream, StopEndsAWritingChild) {
  // `yes` never stops by itself; the reader is blocked or about to block.
  auto child = platform::ChildStream::start(shell("exec yes"));
  ASSERT_TRUE(child.ok()) << child.error();
  platform::ChildStream& stream = **child;
  std::string first;
  ASSERT_TRUE(stream.read_some(first));
  std::thread reader([&] {
    std::string out;
    while (stream.read_some(out)) out.clear();
  });
  stream.stop();
  reader.join();
  EXPECT_EQ(stream.finish(), -1);

  // A child that is still silent when it is dropped is ended and reaped too.
  auto silent = platform::ChildStream::start(shell("exec sleep 600"));
  ASSERT_TRUE(silent.ok());
  silent->reset();
}

}  // namespace
}  // namespace dravelo
