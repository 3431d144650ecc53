# The test programs and cases that need Linux, and why: on Windows they are
# not run, and ctest lists them (label "linux-only"). The Win32 side of each
# platform interface has its own suite under tests/platform/win32.
vrmt_linux_only(platform_instance_lock_test
  "the lock file in a folder (flock); Windows holds a named mutex instead (platform/win32)")
vrmt_linux_only(platform_known_folders_test
  "the folders from POSIX environment variables; Windows asks the shell (platform/win32)")
vrmt_linux_only(platform_thread_name_threads_test
  "reads the names back from /proc; Windows: platform/win32")
vrmt_linux_only_cases(platform_registry_test "SystemRegistry.*"
  "the registry read from a .reg file named by VRMT_REGISTRY_FILE; Windows reads its own (platform/win32)")
vrmt_linux_only_cases(platform_net_io_threads_test "PipeNames.*:IoThread.ATcpResetIsReportedAsAReset"
  "pipes as Unix sockets in a folder; Windows pipes are the system's own. A TCP reset: Wine completes the pending read as the stream's end now and then (1 to 2 of 15 runs), where Windows reports WSAECONNRESET, which the I/O thread maps to a reset")
vrmt_linux_only_cases(platform_fs_path_test "ToFsPath.WindowsTextsBecomeLocalPaths:ToFsPath.DriveRootWithTrailingSlashAndReset"
  "the mapping of Windows path texts onto POSIX paths under a drive root; on Windows the text is the path")
vrmt_linux_only_cases(platform_directory_test "ListDirectorySorted.CaseInsensitiveNameOrder"
  "needs names that differ only in case side by side (A and a), which a Windows folder cannot hold")

# Open faults of the Windows layer: built, not run by ctest (label
# "windows-defect"), each with its fault:
#   vrmt_windows_defect(TARGET "what goes wrong")
# simlink_sim_client_threads_test, simlink_sc_packets_threads_test and
# win32_linux_standin_test hung now and then in a connection's teardown: the
# I/O thread lost a stop that came while it looked at its state, and the
# SimClient thread's stop callback waited on the C++ library's semaphore, whose
# wait (MinGW-w64, GCC 12, no futex) could miss its wake for good.
# None is open now. The judged whole-program suites run under Wine at real
# time, as under the sanitizers (tests/shell/e2e_fixture.h says why).

# Cases of the suites that otherwise run under Wine.
vrmt_linux_only_cases(core_install_lookup_test "InstallLookup.ReadsARegeditExportNamedByTheEnvironment"
  "the registry read from a .reg file named by VRMT_REGISTRY_FILE; Windows reads its own")
vrmt_linux_only_cases(core_paths_test "Paths.MissingAppDataIsAnError"
  "no AppData folder: the POSIX environment variables unset; the Windows shell always has one")
vrmt_linux_only_cases(liveries_folder_scan_threads_test "FolderScan.AnUnreadableSubFolderIsSkipped"
  "a folder made unreadable by its POSIX permissions; on Windows they only set the read-only attribute")
vrmt_linux_only_cases(tools_simstandin_threads_test "StallProbe.*"
  "the stall probe reads each thread's run and wait for a CPU in /proc (a tool of the Linux runs)")
