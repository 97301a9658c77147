// Process ids and CheckProcessRunMode.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "kxkernel/fun/system.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/process.h"

namespace {

using KxKernel::Fun::CheckProcessRunMode;

TEST(ProcessTest, OwnIdRunsAndAnEndedOneDoesNot) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  EXPECT_EQ(CheckProcessRunMode(GetCurrentProcessId()), 1);
  EXPECT_EQ(CheckProcessRunMode(1), 1) << "the init process";

  // A child that has ended and been reaped has an id no process has.
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(CheckProcessRunMode(static_cast<unsigned long>(child)), 0);

  EXPECT_EQ(CheckProcessRunMode(0), 0);
  // Ids wider than 32 bits must not match their low bits.
  EXPECT_EQ(CheckProcessRunMode((1ul << 32) + getpid()), 0);
}

TEST(ProcessTest, EnumerationFillsAtMostTheBuffer) {
  std::vector<DWORD> ids(4096);
  DWORD bytes = 0;
  ASSERT_TRUE(EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes));
  ASSERT_GT(bytes, sizeof(DWORD));
  EXPECT_EQ(bytes % sizeof(DWORD), 0u);

  DWORD two[3] = {0, 0, 0xDEADBEEF};
  ASSERT_TRUE(EnumProcesses(two, 2 * sizeof(DWORD), &bytes));
  EXPECT_EQ(bytes, 2 * sizeof(DWORD)) << "a full buffer: there are more";
  EXPECT_EQ(two[2], 0xDEADBEEFu);
  EXPECT_FALSE(EnumProcesses(nullptr, 8, &bytes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
