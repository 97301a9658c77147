# The suite in the Windows build (./build.sh windows-test runs it under Wine).
# GoogleTest comes from the build of /usr/src/googletest in
# cmake/windows_build.cmake; the conformance suite (tests/platform) is built
# there too. The files below do not build for Windows yet, each for the reason
# given; every other test file does and runs.
set(KX_TESTS_NOT_ON_WINDOWS
  # Copies of the library and the analytics test module are loaded with dlopen.
  foundation/module_test.cc runtime/library_test.cc runtime/sensors_test.cc
  # The Linux clipboard helpers run under Xvfb.
  support/xvfb_server.cc system/clipboard_test.cc
  # The version record hook is the Linux stand-in's; Windows reports itself.
  system/version_test.cc
  # The share-lock tests run a peer process.
  files/cfile_test.cc files/file_content_test.cc
  # File times are read with stat(); paths are handed on as char strings.
  zip/zip_archive_manager_test.cc files/replace_file_test.cc)
list(TRANSFORM KX_TESTS_NOT_ON_WINDOWS REPLACE "[.]" "[.]")
list(JOIN KX_TESTS_NOT_ON_WINDOWS "|" KX_TESTS_EXCLUDED)
set(KX_TESTS_EXCLUDED "tests/(${KX_TESTS_EXCLUDED})$")
# Folders whose extra.cmake builds on Windows; the others add Linux programs.
set(KX_TEST_EXTRAS dataencode foundation http json zip)

# Tests that build but do not run on Windows, by GoogleTest name.
set(KX_TESTS_NOT_RUN_ON_WINDOWS
  # Linux devices and permission bits: writing to /dev/full, copying rw-r-----.
  "FileWriters.WriteErrorRaises" "CopyFileTest.CopiesContentModeAndTime"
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
  "GdiHandleTest.BadHandlesAndArgumentsFailWithoutWriting")
list(JOIN KX_TESTS_NOT_RUN_ON_WINDOWS ":" KX_TEST_FILTER)
set(KX_TEST_FILTER "-${KX_TEST_FILTER}")
