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
vrmt_linux_only_cases(platform_net_io_threads_test "PipeNames.*"
  "pipes as Unix sockets in a folder; Windows pipes are the system's own")
vrmt_linux_only(simlink_sc_connection_threads_test
  "finds the program's own socket among the process's descriptors (POSIX sockets API); the transport chain over Winsock and the pipe runs in simlink_sim_client and tools_simstandin")
vrmt_linux_only_cases(platform_fs_path_test "ToFsPath.WindowsTextsBecomeLocalPaths:ToFsPath.DriveRootWithTrailingSlashAndReset"
  "the mapping of Windows path texts onto POSIX paths under a drive root; on Windows the text is the path")
vrmt_linux_only_cases(platform_directory_test "ListDirectorySorted.CaseInsensitiveNameOrder"
  "needs names that differ only in case side by side (A and a), which a Windows folder cannot hold")

# Open faults of the Windows layer: built, not run by ctest (label
# "windows-defect"); run the program by hand under Wine to reproduce.
vrmt_windows_defect(simlink_sim_client_threads_test
  "hangs now and then in a connection's teardown when run beside other suites under Wine (ctest -j); alone 5 of 5 runs pass")
vrmt_windows_defect(simlink_sc_packets_threads_test
  "the same intermittent hang as simlink_sim_client_threads_test")
vrmt_windows_defect(win32_linux_standin_test
  "the same intermittent hang beside other suites; alone 4 of 4 runs pass against the Linux stand-in")
