// SPDX-License-Identifier: MIT
// The file services under the libraries and the swap file: handles, reads
// that stop at the end, a write of nothing that cuts the file, seeks from
// each origin, a size that keeps the position, and -1 for every failure.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "library/library.h"
#include "platform/platform.h"
#include "tests/library/library_fixtures.h"

using libtest::Bytes;
using libtest::TempFile;

namespace {

// These tests run the handle-based file calls against real files in temporary folders and compare
// each result with the number worked out from the bytes written. The calls on one handle share its
// position, so the steps in a test depend on those before them. Handles are small positive
// integers, which is why success is tested as greater than zero. The last two tests go one level
// up, to opening and closing a library on a pipe and on a handle with no file.
TEST(Files, CreateWriteSeekReadAndCut) {
  // Only the folder matters here. The new file goes inside it, so it is removed with the folder
  // even if the test stops early.
  TempFile folder(Bytes{});
  const std::string path = folder.dir() + "/swap.tmp";
  const int16_t handle = file_create(path.c_str(), 0);
  ASSERT_GT(handle, 0);
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(file_write(handle, data, 10), 10);
  EXPECT_EQ(file_tell(handle), 10);
  // Origin 1 counts from the current position: 10 - 4 = 6. The call returns the new position, not
  // the distance moved.
  EXPECT_EQ(file_seek(handle, -4, 1), 6);
  EXPECT_EQ(file_size(handle), 10);
  EXPECT_EQ(file_tell(handle), 6) << "the size leaves the position alone";
  uint8_t back[16] = {};
  EXPECT_EQ(file_read(handle, back, 16), 4) << "fewer bytes at the end of the file";
  EXPECT_EQ(back[0], 6);
  EXPECT_EQ(file_read(handle, back, 16), 0);
  // Origin 2 counts from the end: 10 - 3 = 7. This also sets the place where the empty write below
  // cuts, so bytes 7, 8 and 9 go.
  EXPECT_EQ(file_seek(handle, -3, 2), 7);
  EXPECT_EQ(file_write(handle, data, 0), 0) << "writing nothing cuts the file here";
  EXPECT_EQ(file_size(handle), 7);
  // Origin 0 counts from the start. Reading three bytes from 2 gives 2, 3 and 4, which shows that
  // the bytes before the cut are unharmed.
  EXPECT_EQ(file_seek(handle, 2, 0), 2);
  EXPECT_EQ(file_read(handle, back, 3), 3);
  EXPECT_EQ(back[2], 4);
  EXPECT_EQ(file_seek(handle, -1, 0), -1) << "before the start";
  EXPECT_EQ(file_seek(handle, 0, 3), -1) << "no such origin";
  EXPECT_EQ(file_close(handle), 0);
  EXPECT_EQ(file_close(handle), -1) << "closed twice";

  // Creating again cuts an existing file to nothing.
  const int16_t again = file_create(path.c_str(), 0);
  ASSERT_GT(again, 0);
  EXPECT_EQ(file_size(again), 0);
  EXPECT_EQ(file_close(again), 0);
  EXPECT_EQ(file_delete(path.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(file_delete(path.c_str()), -1);
}

TEST(Files, ReadsAtAPositionIntoOneOrTwoPartsAndLeaveThePositionAlone) {
  // Every byte is its own offset plus 10, so a wrong position shows at once in the values read.
  TempFile file(Bytes{10, 11, 12, 13, 14, 15, 16, 17});
  const int16_t handle = file_open(file.path().c_str(), 0);
  ASSERT_GT(handle, 0);
  // The position is moved off zero first, so that a call which reset it to the start would be
  // noticed below.
  ASSERT_EQ(file_seek(handle, 1, 0), 1);
  uint8_t first[3] = {};
  uint8_t second[4] = {};
  // The arguments are the offset, then a buffer and length for each part. Three bytes from offset
  // 2 fill the first part and the next two go on into the second, five in total.
  EXPECT_EQ(file_read_at(handle, 2, first, 3, second, 2), 5);
  EXPECT_EQ((Bytes{first, first + 3}), (Bytes{12, 13, 14}));
  EXPECT_EQ((Bytes{second, second + 2}), (Bytes{15, 16}));
  EXPECT_EQ(file_tell(handle), 1) << "the handle's position stays where it was";
  EXPECT_EQ(file_read_at(handle, 5, first, 3, second, 4), 3) << "the file ends after the first";
  EXPECT_EQ(first[0], 15);
  EXPECT_EQ(file_read_at(handle, 6, first, 3), 2) << "the file ends inside the first";
  // An offset past the end counts as nothing left to read and gives 0, unlike a null buffer or a
  // closed handle, which give -1.
  EXPECT_EQ(file_read_at(handle, 100, first, 3), 0);
  EXPECT_EQ(file_read_at(handle, 0, nullptr, 1), -1);
  EXPECT_EQ(file_close(handle), 0);
  EXPECT_EQ(file_read_at(handle, 0, first, 1), -1) << "closed";
}

TEST(Files, ModesAndEveryFailureIsMinusOne) {
  TempFile file(Bytes{1, 2, 3});
  const int16_t reader = file_open(file.path().c_str(), 0);
  ASSERT_GT(reader, 0);
  const uint8_t byte = 9;
  EXPECT_EQ(file_write(reader, &byte, 1), -1) << "read-only handle";
  // Mode 0 reads and mode 1 writes. Both handles are open on the same file at once, and each has
  // its own position.
  const int16_t writer = file_open(file.path().c_str(), 1);
  ASSERT_GT(writer, 0);
  EXPECT_NE(writer, reader);
  uint8_t got = 0;
  EXPECT_EQ(file_read(writer, &got, 1), -1) << "write-only handle";
  EXPECT_EQ(file_write(writer, &byte, 1), 1);
  // The reader sees the 9 while the writer is still open, so a write may not wait for the close.
  // It is read from offset 0, as the refused write left the reader's position alone.
  EXPECT_EQ(file_read(reader, &got, 1), 1);
  EXPECT_EQ(got, 9);
  EXPECT_EQ(file_close(writer), 0);
  EXPECT_EQ(file_close(reader), 0);

  EXPECT_EQ(file_open(file.path().c_str(), 3), -1) << "no such mode";
  EXPECT_EQ(file_open((file.dir() + "/absent").c_str(), 0), -1);
  EXPECT_EQ(file_open(nullptr, 0), -1);
  EXPECT_EQ(file_open(file.dir().c_str(), 0), -1) << "a folder";
  EXPECT_EQ(file_create((file.dir() + "/no/such/folder").c_str(), 0), -1);
  // Zero and -1 lie outside the positive range of handles, while 31000 lies inside it but has no
  // open file.
  for (int16_t bad : {int16_t{0}, int16_t{-1}, int16_t{31000}}) {
    EXPECT_EQ(file_read(bad, &got, 1), -1) << bad;
    EXPECT_EQ(file_write(bad, &byte, 1), -1) << bad;
    EXPECT_EQ(file_seek(bad, 0, 0), -1) << bad;
    EXPECT_EQ(file_tell(bad), -1) << bad;
    EXPECT_EQ(file_size(bad), -1) << bad;
    EXPECT_EQ(file_close(bad), -1) << bad;
  }
}

TEST(Files, HandlesAreReusedAndStayPositive) {
  TempFile file(Bytes{1});
  std::vector<int16_t> handles;
  for (int i = 0; i < 40; ++i) {
    handles.push_back(file_open(file.path().c_str(), 0));
    ASSERT_GT(handles.back(), 0);
  }
  // A handle from the middle of the run is freed, so the next open has to find the gap instead of
  // going on from the last one.
  const int16_t freed = handles[5];
  ASSERT_EQ(file_close(freed), 0);
  const int16_t reused = file_open(file.path().c_str(), 0);
  EXPECT_EQ(reused, freed);
  handles[5] = reused;
  for (int16_t h : handles)
    EXPECT_EQ(file_close(h), 0);
}

// A pipe in a library's place has no writer: opening it must not wait for
// one. The child's alarm turns a wait into a failure instead of a hang.
TEST(Files, APipeInALibrarysPlaceFailsAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "a FIFO among a folder's names is POSIX; Windows' named pipes live in "
                  "\\\\.\\pipe\\ and never stand in a file's place";
#else
  TempFile folder(Bytes{});
  const std::string path = folder.dir() + "/present.rpk";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which skips destructors. Otherwise it would remove the
  // temporary folder the parent still uses. Its exit code carries the status, with success turned
  // into 100.
  if (child == 0) {
    ::alarm(5);
    LibraryFile lib;
    const int16_t status = library_open(lib, path.c_str());
    ::_exit(status == kLibraryOk ? 100 : status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by the alarm signal did not exit normally, so this check fails before the exit
  // code is looked at.
  ASSERT_TRUE(WIFEXITED(status)) << "the open waited for a writer";
  EXPECT_EQ(WEXITSTATUS(status), kLibraryNotALibrary);
#endif
}

TEST(Files, ClosingALibraryWhoseFileIsGoneIsStatusThirteen) {
  LibraryFile lib;
  lib.handle = 30000;  // no file behind it
  EXPECT_EQ(library_close(lib), kLibraryCloseFailed);
  // The handle is cleared even though the close failed, so the struct no longer refers to it.
  EXPECT_EQ(lib.handle, 0);
  library_init(lib);
  EXPECT_EQ(lib.handle, 0);
  EXPECT_EQ(lib.entry_count, 0);
  EXPECT_EQ(lib.directory_offset, 0u);
}

}  // namespace
