// The peer runner the tests rely on (support/spawned_program.h): what a peer
// gets (arguments, input, paths) and what comes back (output, exit code, the
// time bound, a stop), the same in the Linux build and under Wine.
#include "support/spawned_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/python_peer.h"
#include "support/scratch_folder.h"

namespace {

using kxtest::PeerErrors;
using kxtest::RunSpawned;
using kxtest::SpawnedRun;

TEST(SpawnedProgramTest, RunsGiveOutputExitCodeAndTheTimeBound) {
  // The last two rows both expect -1, for different reasons: one program is killed by a signal and
  // counts as finished, the other sleeps for 60 seconds and is cut off after 500 ms.
  struct Row {
    std::string code;  // run by Python
    std::string input;
    PeerErrors errors;
    int timeout_ms;
    bool finished;
    int exit_code;
    std::string output;
  } rows[] = {
      {"import sys\nsys.stdout.write(sys.stdin.read().upper())\nsys.exit(3)", "abc\n",
       PeerErrors::kDiscarded, 20000, true, 3, "ABC\n"},
      {"import sys\nprint('out')\nsys.stderr.write('err')", "", PeerErrors::kWithOutput, 20000,
       true, 0, "out\nerr"},
      {"import sys\nprint('out', flush=True)\nsys.stderr.write('err')", "", PeerErrors::kDiscarded,
       20000, true, 0, "out\n"},
      {"import os, signal\nos.kill(os.getpid(), signal.SIGKILL)", "", PeerErrors::kDiscarded,
       20000, true, -1, ""},
      {"import time\ntime.sleep(60)", "", PeerErrors::kDiscarded, 500, false, -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    SpawnedRun run =
        RunSpawned({kxtest::kPython, "-c", row.code}, row.input, true, row.timeout_ms, row.errors);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.finished, row.finished);
    // The exit code is compared only for a run that ended by itself within its time.
    if (row.finished) {
      EXPECT_EQ(run.exit_code, row.exit_code);
    }
    EXPECT_EQ(run.output, row.output);
  }
}

TEST(SpawnedProgramTest, ArgumentsReachThePeerAsTheyAre) {
  const std::vector<std::string> args = {"a b", "\"quoted\"", "", "back\\slash", "中文 'x'",
                                         "$HOME;|*"};
  // The script joins its arguments with '|' and writes them as raw bytes, so nothing is re-encoded
  // on the way back. The empty third argument shows as two bars in a row.
  std::vector<std::string> argv = {
      kxtest::kPython, "-c",
      "import os, sys\nsys.stdout.buffer.write(b'|'.join(os.fsencode(a) for a in sys.argv[1:]))"};
  argv.insert(argv.end(), args.begin(), args.end());
  SpawnedRun run = RunSpawned(argv);
  ASSERT_TRUE(run.finished);
  // $HOME and * arrive unexpanded, and ; and | split nothing, as a shell would have made them do.
  EXPECT_EQ(run.output, "a b|\"quoted\"||back\\slash|中文 'x'|$HOME;|*");
}

TEST(SpawnedProgramTest, ProgramsAreLookedUpOnThePath) {
  EXPECT_TRUE(kxtest::ProgramAvailable("python3"));
  EXPECT_TRUE(kxtest::ProgramAvailable(kxtest::kPython));
  EXPECT_FALSE(kxtest::ProgramAvailable("kx-no-such-program"));
  // A name that is not found leaves started false, which sets it apart from a program that ran and
  // failed.
  SpawnedRun run = RunSpawned({"kx-no-such-program"});
  EXPECT_FALSE(run.started);
  EXPECT_FALSE(run.finished);
  run = RunSpawned({"python3", "-c", "print(1)"});
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.output, "1\n");
}

TEST(SpawnedProgramTest, PeerPathNamesTheSameFile) {
  kxtest::ScratchFolder folder("kxspawn");
  const std::string file = (folder / "from the test.txt").string();
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the peer opens it.
  std::ofstream(file, std::ios::binary) << "written here";
  const std::string peer_file = kxtest::PeerPath(file);
  ASSERT_FALSE(peer_file.empty());
  EXPECT_EQ(peer_file[0], '/') << "a Linux path";
  // The peer reads everything before it opens the file for writing, because opening with 'w'
  // empties it.
  SpawnedRun run = RunSpawned({kxtest::kPython, "-c",
                               "import sys\ndata = open(sys.argv[1]).read()\n"
                               "open(sys.argv[1], 'w').write(data + ', read there')",
                               peer_file});
  ASSERT_TRUE(run.finished);
  std::ifstream in(file, std::ios::binary);
  // Read back through the test's own path, so the peer's addition proves that both paths lead to
  // one file.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "written here, read there");
}

TEST(SpawnedProgramTest, AKeptProgramIsReadWhileItRunsAndStopped) {
  kxtest::SpawnedProgram server;
  // The flush matters: Python buffers output to a pipe, and ready would otherwise stay in the
  // program while it sleeps.
  ASSERT_TRUE(server.Start({kxtest::kPython, "-c",
                            "import time\nprint('ready', flush=True)\ntime.sleep(60)"}));
  EXPECT_FALSE(server.Start({kxtest::kPython, "-c", ""})) << "one program per object";
  std::string line;
  // The first argument is a point in time on the MonotonicMs clock, here 20 seconds ahead. The
  // program sleeps for 60, so success comes from the line and not from the program's end.
  EXPECT_TRUE(server.WaitForOutput(kxtest::MonotonicMs() + 20000, line, true));
  EXPECT_EQ(line, "ready\n");
  // Here the argument is a duration in milliseconds, and the program is still asleep when it runs
  // out.
  EXPECT_FALSE(server.WaitForExit(100));
  const long long before = kxtest::MonotonicMs();
  server.Stop();
  EXPECT_LT(kxtest::MonotonicMs() - before, 5000) << "SIGTERM ends it at once";
  int code = 0;
  // Waiting zero milliseconds is enough, because Stop returns only once the program has ended. The
  // code is -1, as for any end by a signal in these tests.
  EXPECT_TRUE(server.WaitForExit(0, &code));
  EXPECT_EQ(code, -1);
}

TEST(SpawnedProgramTest, AKeptProgramThatEndsGivesItsOutputAndCode) {
  kxtest::SpawnedProgram program;
  ASSERT_TRUE(program.Start({kxtest::kPython, "-c", "import sys\nprint('a')\nsys.exit(5)"}));
  std::string out;
  // Without the third argument the call gathers output until the program closes it, so the exit
  // code is ready for the zero wait below.
  EXPECT_TRUE(program.WaitForOutput(kxtest::MonotonicMs() + 20000, out));
  EXPECT_EQ(out, "a\n");
  int code = 0;
  EXPECT_TRUE(program.WaitForExit(0, &code));
  EXPECT_EQ(code, 5);

  kxtest::SpawnedProgram missing;
  EXPECT_FALSE(missing.Start({"kx-no-such-program"}));
  // An object whose program never started counts as ended, so a caller does not wait for it.
  EXPECT_TRUE(missing.WaitForExit(0));
}

}  // namespace
