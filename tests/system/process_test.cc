// Process ids and CheckProcessRunMode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kxkernel/fun/system.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/process.h"
#include "support/child_program.h"
#include "support/scratch_folder.h"
#include "support/wine.h"

namespace {

using KxKernel::Fun::CheckProcessRunMode;

const char kIdFileVariable[] = "KX_PROCESS_ID_FILE";

// The child of the test below: writes its own id as it sees it.
TEST(ProcessChild, WritesItsId) {
  const char* file = std::getenv(kIdFileVariable);
  if (!file) GTEST_SKIP() << "runs only as the child of ProcessTest";
  std::ofstream(file) << GetCurrentProcessId();
}

TEST(ProcessTest, OwnIdRunsAndAnEndedOneDoesNot) {
  EXPECT_EQ(CheckProcessRunMode(GetCurrentProcessId()), 1);
  // A process that runs for as long as the system does: init on Linux, the
  // System process on Windows.
  if (!kxtest::SkipUnderWine("the System process", "Wine runs no System process (id 4)")) {
    EXPECT_EQ(CheckProcessRunMode(kxtest::kWindowsBuild ? 4 : 1), 1);
  }

  // A child that has ended (and been waited for) has an id no process has;
  // the id it saw for itself is the one the system gave it.
  kxtest::ScratchFolder folder("kxprocess");
  const std::string id_file = (folder / "id").string();
  kxtest::ChildProgram child;
  ASSERT_TRUE(child.StartTest("ProcessChild.WritesItsId", {{kIdFileVariable, id_file}}));
  int exit_code = -1;
  ASSERT_TRUE(child.Wait(60000, &exit_code));
  EXPECT_EQ(exit_code, 0);
  std::ifstream in(id_file);
  unsigned long seen = 0;
  in >> seen;
  EXPECT_EQ(seen, child.Id());
  EXPECT_EQ(CheckProcessRunMode(child.Id()), 0);

  // Id 0 is the System Idle Process on Windows; Linux has none.
  if (!kxtest::SkipUnderWine("the idle process", "Wine lists no process with id 0")) {
    EXPECT_EQ(CheckProcessRunMode(0), kxtest::kWindowsBuild ? 1 : 0);
  }
  if (sizeof(unsigned long) > sizeof(DWORD)) {  // 32 bits on Windows
    // Ids wider than 32 bits must not match their low bits.
    unsigned long high_bit = 0xFFFFFFFFul;
    ++high_bit;  // 2^32 where unsigned long is wider than 32 bits
    EXPECT_EQ(CheckProcessRunMode(high_bit + GetCurrentProcessId()), 0);
  }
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
  // The stand-in refuses a null buffer; Windows writes through it (undefined).
  if (!kxtest::kWindowsBuild) {
    EXPECT_FALSE(EnumProcesses(nullptr, 8, &bytes));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

}  // namespace
