// kxtool timer / cache / dialog: the runtime services.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "kxkernel/kxkernel.h"

namespace {

using Clock = std::chrono::steady_clock;

// State shared by the timer callback and the thread waiting in RunTimer. count is atomic because
// one side increments it while the other polls it; limit and label are set before the timer exists
// and just read afterwards.
struct Ticks {
  Clock::time_point start = Clock::now();
  std::atomic<int> count{0};
  int limit = 0;
  const char* label = "";
};

// Has the signature of a timer-queue callback: the first argument is the pointer handed over with
// the timer, here a Ticks, and the second, the fired flag, is not needed.
void PrintTick(void* parameter, unsigned char) {
  Ticks* ticks = static_cast<Ticks*>(parameter);
  // The value returned by the increment is this call's own number. Reading count a second time
  // could give the number of another call that came in between.
  int n = ++ticks->count;
  // A periodic timer may fire again after the limit is reached and before it is destroyed. Such
  // calls are still counted but print nothing, so a COUNT of 5 gives at most five lines.
  if (n > ticks->limit) return;
  long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ticks->start).count();
  std::printf("  %s call %d at %lld ms\n", ticks->label, n, ms);
  std::fflush(stdout);
}

// Runs a timer until it has fired `count` times (or a generous limit passes).
bool RunTimer(const char* label, unsigned long period, unsigned long delay, int count) {
  // Declared outside the inner block so that it outlives the timer, which holds its address. The
  // end of that block destroys the timer before count is read for the result.
  Ticks ticks;
  ticks.limit = count;
  ticks.label = label;
  {
    CTimerQueueTimer timer(&PrintTick, period, delay, &ticks);
    // The time limit keeps a timer that fails to fire from hanging the command. For period 40,
    // delay 0 and count 4 it is 0 + 160 + 5000 = 5160 ms; normally the loop ends within about 5 ms
    // of the last call.
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(delay + period * count + 5000);
    while (ticks.count.load() < count && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ticks.count.load() >= count;
}

int RunTimerCommand(const kxtool::Args& args) {
  // timer [PERIOD_MS [COUNT [DELAY_MS]]]
  try {
    unsigned long period = args.size() > 1 ? std::stoul(args[1]) : 100;
    int count = args.size() > 2 ? std::stoi(args[2]) : 5;
    unsigned long delay = args.size() > 3 ? std::stoul(args[3]) : 0;
    // A period of 0 makes the timer fire once, so a higher count could not be reached and the wait
    // would run into its time limit. "timer 0 1 100" is accepted, while "timer 0" is refused
    // because COUNT defaults to 5.
    if (count < 1 || (period == 0 && count != 1)) return kxtool::UsageError("timer");
    return RunTimer("timer", period, delay, count) ? 0 : 1;
  } catch (const std::exception&) {
    // Reached when std::stoul or std::stoi finds no number or one out of range, so bad arguments
    // get the same answer as the range check above.
    return kxtool::UsageError("timer");
  }
}

bool TourTimer() {
  kxtool::TourHeading("Timer-queue timer and critical section");
  std::printf("  CTimerQueueTimer(callback, period 0, delay 100 ms): fires once\n");
  bool once = RunTimer("fire-once", 0, 100, 1);
  std::printf("  CTimerQueueTimer(callback, period 40 ms, delay 0): fires until destroyed\n");
  bool periodic = RunTimer("periodic", 40, 0, 4);
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        // The guard lives for one pass of the loop and gives the section up at the closing brace,
        // so the threads take turns. counter is a plain int: without the guard, increments could
        // be lost and the sum fall short of 4 x 1000 = 4000.
        CKx_CRITICAL_SECTION guard(&section);
        ++counter;
      }
    });
  // Joining comes first for two reasons: the section must not be deleted while a thread may still
  // use it, and the final value of counter can be read here without the lock once the threads have
  // ended.
  for (std::thread& t : threads) t.join();
  DeleteCriticalSection(&section);
  std::printf("  4 threads x 1000 increments under CKx_CRITICAL_SECTION: %d\n", counter);
  return once && periodic && counter == 4000;
}

// A cache without contents that prints a line when it is cleared, which makes the registry's
// choice and order visible. The name is kept as a pointer, so it must outlive the object; the
// string literals passed below do.
class NamedCache : public CKxMemoryCache {
 public:
  NamedCache(const char* name, CacheMode mode) : name_(name) { m_CacheMode = mode; }
  void ClearMemoryCache() override {
    std::printf("    %s (mode %d) cleared\n", name_, m_CacheMode);
  }

 private:
  const char* name_;
};

// The caches live in this function's frame and the registry is handed their addresses, so the
// registry has to be released before the return. The result covers the answer to a duplicate
// registration (0) and to a removal (1); the lines printed while clearing are for the reader and
// are not checked.
bool ShowCacheRegistry(int level) {
  NamedCache first("first", CKxMemoryCache::CacheMode_Level2);
  NamedCache second("second", CKxMemoryCache::CacheMode_Level1);
  NamedCache third("third", CKxMemoryCache::CacheMode_Level2);
  CKxMemoryCacheManager* registry = CKxMemoryCacheManager::Instance();
  // Registered one statement at a time: the order of registration is the order of clearing.
  int added_first = registry->AddMemoryCache(&first);
  int added_second = registry->AddMemoryCache(&second);
  int added_third = registry->AddMemoryCache(&third);
  std::printf("  register first (mode 2), second (mode 1), third (mode 2): %d %d %d\n", added_first,
              added_second, added_third);
  int again = registry->AddMemoryCache(&first);
  std::printf("  register first again: %d (already registered)\n", again);
  std::printf("  ClearLevelMemoryCache(%d):\n", level);
  registry->ClearLevelMemoryCache(static_cast<CKxMemoryCache::CacheMode>(level));
  int removed = registry->RemoveMemoryCache(&second);
  std::printf("  remove second: %d; ClearLevelMemoryCache(1) now clears nothing:\n", removed);
  // second was the one cache of level 1, and the two left are of level 2, so no "cleared" line is
  // expected here.
  registry->ClearLevelMemoryCache(CKxMemoryCache::CacheMode_Level1);
  CKxMemoryCacheManager::Release();  // the caches are untouched; the registry is gone
  return again == 0 && removed == 1;
}

int RunCacheCommand(const kxtool::Args& args) {
  // cache [LEVEL]
  try {
    // Level 2 matches first and third, so the default run also shows the order of clearing; "cache
    // 1" would clear just second.
    int level = args.size() > 1 ? std::stoi(args[1]) : 2;
    return ShowCacheRegistry(level) ? 0 : 1;
  } catch (const std::exception&) {
    return kxtool::UsageError("cache");
  }
}

bool TourCache() {
  kxtool::TourHeading("Memory cache registry: clearing by level");
  return ShowCacheRegistry(2);
}

// A dialog with one edit and one button, to show placement and Enter.
class DemoDialog : public CDialog_Common {
 public:
  DemoDialog() : CDialog_Common(1, nullptr) {}
  BOOL OnInitDialog() override {
    // Gives the dialog the 400 x 300 size that Place() works with. The controls start as 10 x 10
    // boxes and the edit gets its real place later, so Place() must be called after Create() has
    // made them.
    MoveWindow(0, 0, 400, 300);
    edit_.Create(L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{0, 0, 10, 10}, this, 10);
    button_.Create(L"Button", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{0, 0, 10, 10}, this,
                   11);
    return TRUE;
  }
  // Places the edit, id 10, by fractions of a 400 x 300 dialog: 0.25 of 400 is 100 and 0.1 of 300
  // is 30, the left and top that TourDialog checks.
  void Place() { ChangeSize(10, 400, 300, 0.25, 0.75, 0.1, 0.5); }
  // Hands a WM_KEYDOWN addressed to the edit straight to PreTranslateMessage, so no message loop
  // is needed. As usual in MFC, a nonzero result means the dialog used the key up and it should
  // not be dispatched.
  BOOL Key(WPARAM key) {
    MSG msg = {edit_.m_hWnd, WM_KEYDOWN, key, 0, 0, {0, 0}};
    return PreTranslateMessage(&msg);
  }

 private:
  CWnd edit_, button_;
};

bool TourDialog() {
  kxtool::TourHeading("Common dialog base");
  DemoDialog dialog;
  if (!dialog.Create(1, nullptr)) return false;
  dialog.Place();
  RECT r;
  // The rectangle is in screen coordinates. They can be compared with the fractions directly
  // because the dialog itself was moved to (0, 0).
  dialog.GetDlgItem(10)->GetWindowRect(&r);
  std::printf("  ChangeSize(400 x 300; 0.25, 0.75, 0.1, 0.5): at (%d, %d), %d x %d\n",
              static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
              static_cast<int>(r.bottom - r.top));
  dialog.Key(VK_RETURN);
  CWnd* focus = CWnd::GetFocus();
  // -1 stands for no focused window; it cannot equal 11, the button's id, so the check at the end
  // then fails as it should.
  int focus_id = focus ? focus->GetDlgCtrlID() : -1;
  std::printf("  Enter in the edit (id 10) moves the focus to id %d\n", focus_id);
  BOOL escape = dialog.Key(VK_ESCAPE);
  std::printf("  Escape is swallowed: %s; the dialog is still open: %s\n", escape ? "yes" : "no",
              KxIsWindow(dialog.m_hWnd) ? "yes" : "no");
  return r.left == 100 && r.top == 30 && focus_id == 11 && escape;
}

kxtool::Registrar timer({"timer", "timer [PERIOD_MS [COUNT [DELAY_MS]]]",
                         "run a timer-queue timer and print each call", RunTimerCommand, TourTimer,
                         90});
kxtool::Registrar cache({"cache", "cache [LEVEL]", "register three caches and clear one level",
                         RunCacheCommand, TourCache, 91});
// The command has nothing to configure, so it ignores its arguments, runs the tour step itself and
// turns the bool into an exit status.
kxtool::Registrar dialog({"dialog", "dialog", "proportional placement and keys of the dialog base",
                          [](const kxtool::Args&) { return TourDialog() ? 0 : 1; }, TourDialog,
                          92});

}  // namespace
