/*
 * Feeds LineReader through pipes, and through a closed descriptor and a directory, then checks the
 * status and bytes of each line it returns. Pipes let a test decide where one write stops and when
 * input ends, which covers lines split between reads, the length limit and a last line without a
 * line feed.
 */
#include "host/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vorlanta::host {
namespace {

// A pipe whose write end is fed by the test.
struct Pipe {
  // -1 marks an end that is not open, so the destructor skips it.
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    close_writer();
  }
  void write(const std::string& bytes) const { ASSERT_EQ(::write(write_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Closing the write end is what lets the reader see the end of input. Resetting to -1 makes a
  // second call harmless: the destructor calls this again, and by then the number could belong to
  // another descriptor.
  void close_writer() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

struct Taken {
  LineReader::Status status;
  std::string line;
};

// Copies the bytes into a plain string before the WipedChars goes out of scope.
Taken take(LineReader& reader) {
  WipedChars line;
  const LineReader::Status status = reader.next(line);
  return {status, std::string(line.data(), line.size())};
}

TEST(LineReader, SplitsLinesWithinAndAcrossWrites) {
  Pipe pipe;
  LineReader reader(pipe.read_end);
  // The write end is still open during the next two takes, so the reader must hand over a complete
  // line without waiting for more input. "thr" has to be kept until "ee\n" completes it.
  pipe.write("one\ntwo\r\nthr");
  EXPECT_EQ(take(reader).line, "one\n");
  EXPECT_EQ(take(reader).line, "two\r\n");
  pipe.write("ee\n\nlast");
  pipe.close_writer();
  EXPECT_EQ(take(reader).line, "three\n");
  EXPECT_EQ(take(reader).line, "\n");
  const Taken last = take(reader);
  EXPECT_EQ(last.status, LineReader::Status::line);
  EXPECT_EQ(last.line, "last");
  EXPECT_EQ(take(reader).status, LineReader::Status::end);
}

TEST(LineReader, LimitCountsTheLineFeed) {
  struct Case {
    std::string input;
    LineReader::Status status;
  };
  const std::vector<Case> cases = {
      {"12345678\n", LineReader::Status::line},            // 9 bytes with its line feed: the limit
      {"123456789\n", LineReader::Status::too_long},       // one byte more
      {"123456789", LineReader::Status::line},              // last line without line feed, at the limit
      {"1234567890", LineReader::Status::too_long},         // last line without line feed, above it
      {"abc\n1234567890123\n", LineReader::Status::line},  // the first line is fine
  };
  // Only the first take is checked, so in the last case the 14-byte second line does not affect
  // the result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Pipe pipe;
    LineReader reader(pipe.read_end, 9);
    pipe.write(c.input);
    pipe.close_writer();
    EXPECT_EQ(take(reader).status, c.status);
  }
}

TEST(LineReader, OverlongLineIsNotGatheredBeyondTheLimit) {
  Pipe pipe;
  LineReader reader(pipe.read_end, 9);
  pipe.write(std::string(100, 'x') + "\n");
  pipe.close_writer();
  EXPECT_EQ(take(reader).status, LineReader::Status::too_long);
  // Only limit + 1 bytes were taken from the input.
  char rest[200];
  // 101 bytes were written and 10 taken, which leaves 91. The write end is closed, so this read
  // cannot block.
  EXPECT_EQ(::read(pipe.read_end, rest, sizeof rest), 101 - 10);
}

TEST(LineReader, ReadsLongLinesWrittenInPieces) {
  Pipe pipe;
  LineReader reader(pipe.read_end);
  const std::string big(3 * 1024 * 1024, 'b');
  // Three megabytes exceed a pipe's usual capacity, so writing on the test's own thread would
  // block before anything was read.
  std::thread writer([&] {
    pipe.write(big + "\n" + "tail\n");
    pipe.close_writer();
  });
  const Taken first = take(reader);
  EXPECT_EQ(first.status, LineReader::Status::line);
  EXPECT_EQ(first.line.size(), big.size() + 1);
  EXPECT_EQ(take(reader).line, "tail\n");
  EXPECT_EQ(take(reader).status, LineReader::Status::end);
  // The thread uses pipe and big by reference, so it must finish before they are destroyed.
  writer.join();
}

TEST(LineReader, ClosedDescriptorCountsAsEndedInput) {
  const int fd = ::open("/dev/null", O_RDONLY);
  ::close(fd);
  // The descriptor number is no longer open, so reading it fails with EBADF; the reader must
  // report that as end, unlike the directory error in the next test.
  LineReader reader(fd);
  EXPECT_EQ(take(reader).status, LineReader::Status::end);
}

TEST(LineReader, ReadErrorIsReported) {
  // Reading a directory fails with EISDIR.
  const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  LineReader reader(fd);
  EXPECT_EQ(take(reader).status, LineReader::Status::read_error);
  ::close(fd);
}

}  // namespace
}  // namespace vorlanta::host
