# The suite in the Windows build (./build.sh windows-test runs it under Wine).
# GoogleTest comes from the build of /usr/src/googletest in
# cmake/windows_build.cmake; the conformance suite (tests/platform) is built
# there too. The files below are the Linux desktop's own and are not built for
# Windows; every other test file builds and runs there.
set(KX_TESTS_NOT_ON_WINDOWS
  # The Linux desktop clipboard: its helpers (xclip, wl-copy, wl-paste) under
  # Xvfb; Windows has the system's clipboard (clipboard_test.cc runs there).
  support/xvfb_server.cc system/desktop_clipboard_test.cc)
list(TRANSFORM KX_TESTS_NOT_ON_WINDOWS REPLACE "[.]" "[.]")
list(JOIN KX_TESTS_NOT_ON_WINDOWS "|" KX_TESTS_EXCLUDED)
set(KX_TESTS_EXCLUDED "tests/(${KX_TESTS_EXCLUDED})$")
# Folders whose extra.cmake builds on Windows; the others add Linux programs.
set(KX_TEST_EXTRAS dataencode foundation http json runtime zip)

# Tests that build but do not run on Windows, by GoogleTest name.
set(KX_TESTS_NOT_RUN_ON_WINDOWS
  # Linux devices, permission bits and symbolic links: writing to /dev/full,
  # copying rw-r-----, replacing through a link (a privilege on Windows).
  "FileWriters.WriteErrorOfAnAppendRaises" "CopyFileTest.CopiesContentModeAndTime"
  "FileWriters.SaveKeepsPermissionsAndLinks" "ReplaceFileTest.ReplaceKeepsModeAndLinks"
  # The stand-ins guard against misuse that Windows leaves undefined (a
  # section never initialised or left by another thread, a timer deleted
  # inside its own callback, bad arguments and handles): Windows hangs,
  # crashes or corrupts there, so these rows hold the Linux layer only.
  "SectionState.UninitialisedOrDeletedSectionIsNeitherEnteredNorLeft"
  "Section.LeaveByAThreadThatDoesNotHoldItIsIgnored"
  "TimerQueueTimer.DestroyedInsideItsOwnCallbackReportsInsteadOfHanging"
  "TimerQueueTimer.CreationFailureShowsBothMessagesAndNeverCalls"
  "TimerQueue.DeletionWithoutWaitingReportsPendingAndReleasesLater"
  "TimerQueue.CreationRefusesBadArguments" "TimerQueue.DeletionOfUnknownAndDeletedHandlesFails"
  "GdiHandleTest.BadHandlesAndArgumentsFailWithoutWriting" "RunTimeLoading.FreedHandleIsRefused"
  "GlobalMemoryTest.BadHandlesAreRefused"
  # The Linux layer's clipboard holds CF_TEXT only; Windows takes every format.
  "ProcessClipboardTest.OnlyCfTextIsTaken")
list(JOIN KX_TESTS_NOT_RUN_ON_WINDOWS ":" KX_TEST_FILTER)
set(KX_TEST_FILTER "-${KX_TEST_FILTER}")
