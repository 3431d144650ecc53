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
vrmt_windows_defect(shell_shell_motion_e2e_threads_test
  "late frames under Wine that no stall of the machine explains (the stall probe reads the Wine process's threads and its wineserver from Linux: vrmt-stallprobe --serve-looks). Traced on the program's clock, a frame's answer crossed five thread wakes (the simulator's frame, the program's I/O thread, the worker, the I/O thread again for the write, and the simulator's reader), each of which now and then wakes 1 to 2 ms (real) late, a frame being 3.3 ms. The worker now writes the frame to the pipe itself (under Wine every such write ended at once: none of 3,000 to 3,650 a run left in flight), so four wakes remain; that did not end the late frames, nor measurably lessen them: against the I/O thread's write, at the same time under one wineserver (load 9 to 26 from the machine's other work), 6 of 15 runs over the bound of 0.1 % (0.00 to 1.09 %) against 7 of 15 (0.00 to 1.70 %), both sides over it together in the worst runs; one after the other (load 5 to 11), 4 of 5 (0.00 to 0.41 %) against 2 of 5 (0.00 to 1.13 %). Before: 0.00 to 0.32 % at load 1.4 to 2.6 (3 of 9 runs over) and 0.00 to 0.86 % at load 6 to 8 (2 of 4 over). Later, at load 2 to 4: 3 of 5 runs failed, two with frames over the bound (0.12, 0.29 %; the others 0.00 to 0.03 %) and one with an aircraft's first move 1.06 s (program time: 0.1 s real) after its creation (bound 0.30 s). Run it by hand: ctest -R shell_shell_motion_e2e with VRMT_STALL_LOOKS_PORT set as scripts/windows/test sets it")
vrmt_windows_defect(shell_light_aloft_e2e_threads_test
  "as shell_shell_motion_e2e_threads_test: with the worker's own pipe write, 7 of 15 runs over the bound of 0.1 % (0.00 to 0.90 %) against 7 of 15 (0.00 to 1.03 %) with the I/O thread's, side by side (load 9 to 26); one after the other (load 5 to 11), 3 of 5 (0.00 to 0.76 %) against 2 of 5 (0.00 to 0.91 %). Before: 0.00 to 0.03 % at load 1.4 to 2.6 (4 runs), 0.03 to 0.32 % at load 6 to 8 (3 of 4 runs over). Later, at load 2 to 4: 2 of 4 runs failed (frames 0.12 and 0.10 %, the second also an aircraft's first move 0.91 s after its creation; the others 0.00 %)")

# Cases of the suites that otherwise run under Wine.
vrmt_linux_only_cases(core_install_lookup_test "InstallLookup.ReadsARegeditExportNamedByTheEnvironment"
  "the registry read from a .reg file named by VRMT_REGISTRY_FILE; Windows reads its own")
vrmt_linux_only_cases(core_paths_test "Paths.MissingAppDataIsAnError"
  "no AppData folder: the POSIX environment variables unset; the Windows shell always has one")
vrmt_linux_only_cases(liveries_folder_scan_threads_test "FolderScan.AnUnreadableSubFolderIsSkipped"
  "a folder made unreadable by its POSIX permissions; on Windows they only set the read-only attribute")
vrmt_linux_only_cases(tools_simstandin_threads_test "StallProbe.*"
  "the stall probe reads each thread's run and wait for a CPU in /proc (a tool of the Linux runs)")
