# The test programs of the Windows x64 build. Each suite names the files it
# builds here: a file left out needs what this platform lacks (a shell, tar,
# the Linux process helpers of the tests) and says so in docs/ARCHITECTURE.md.
find_package(GTest CONFIG REQUIRED PATHS ${MOLVARIN_WINDOWS_DEPS} NO_DEFAULT_PATH)
include(GoogleTest)

add_library(molvarin_test_support STATIC testing/temp_env.cpp testing/zip_writer.cpp testing/process_run.cpp
  testing/process_run_windows.cpp testing/demo_community_process.cpp testing/demo_community_process_windows.cpp)
target_include_directories(molvarin_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(molvarin_test_support PUBLIC molvarin_support molvarin_net molvarin_zip_writer GTest::gtest)
target_compile_definitions(molvarin_test_support PUBLIC
  MOLVARIN_LAUNCHER_EXE="$<TARGET_FILE:molvarin-launcher>"
  MOLVARIN_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
  # cpp-httplib on Winsock, Windows 10 and later.
  CPPHTTPLIB_NO_DEFAULT_USER_AGENT)

function(molvarin_windows_test module)
  cmake_parse_arguments(T "" "" "FILES;LIBS" ${ARGN})
  set(target test_${module})
  list(TRANSFORM T_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/${module}/)
  add_executable(${target} ${T_FILES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} molvarin_test_support GTest::gtest_main GTest::gmock
    OpenSSL::Crypto ZLIB::ZLIB ws2_32)
  # Tests start the launcher (testing/process_run).
  add_dependencies(${target} molvarin-launcher)
  # Suites that start games read and stop Java processes machine-wide: one at a time, as on Linux.
  set(lock "")
  if(module MATCHES "^(sidecar_program|sidecar_ms_signin)$")
    set(lock RESOURCE_LOCK game_processes)
  endif()
  # Listed when ctest runs (through Wine), not at build time.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 ${lock})
endfunction()

molvarin_windows_test(support LIBS molvarin_support molvarin_net FILES
  hashing_encoding_test.cpp http_multi_test.cpp http_resume_test.cpp file_copy_test.cpp json_test.cpp
  minisign_test.cpp paths_test.cpp range_fetch_test.cpp rfc3339_test.cpp run_captured_test.cpp runtime_archive_test.cpp
  sidecar_protocol_test.cpp text_test.cpp thread_pool_test.cpp zip_test.cpp file_io_test.cpp fs_test.cpp http_test.cpp
  secret_store_test.cpp)
molvarin_windows_test(store LIBS molvarin_store FILES
  log_test.cpp)
molvarin_windows_test(app LIBS molvarin_launcher_lib FILES
  account_commands_test.cpp log_commands_test.cpp registry_test.cpp save_config_token_test.cpp
  settings_commands_test.cpp skin_commands_test.cpp)
target_sources(test_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/app/signin_test.cpp)
molvarin_windows_test(sidecar_link LIBS molvarin_sidecar_link FILES
  bridge_test.cpp line_buffer_test.cpp reader_test.cpp)
# The sidecar the bridge's tests give steps to.
add_executable(scripted-sidecar testing/scripted_sidecar/main.cpp)
target_link_libraries(scripted-sidecar PRIVATE molvarin_support)
add_dependencies(test_sidecar_link scripted-sidecar)
target_compile_definitions(test_sidecar_link PRIVATE MOLVARIN_SCRIPTED_SIDECAR_EXE="$<TARGET_FILE:scripted-sidecar>")
# The browser the sign-in tests name in BROWSER.
add_executable(test-browser testing/test_browser/main.cpp)
target_link_libraries(test-browser PRIVATE molvarin_net molvarin_support)
molvarin_windows_test(sidecar_ms_signin LIBS molvarin_sidecar_ms_signin molvarin_store FILES
  browser_test.cpp demo_signin_test.cpp keyring_windows_test.cpp pkce_listener_test.cpp service_pool_test.cpp
  session_file_test.cpp sidecar_process_test.cpp signin_flow_test.cpp)
target_sources(test_sidecar_ms_signin PRIVATE sidecar_program/sidecar_driver.cpp)
add_dependencies(test_sidecar_ms_signin test-browser launcher-sidecar fake-java)
target_link_libraries(test_sidecar_ms_signin PRIVATE crypt32)
target_compile_definitions(test_sidecar_ms_signin PRIVATE MOLVARIN_TEST_BROWSER_EXE="$<TARGET_FILE:test-browser>"
  MOLVARIN_SIDECAR_EXE="$<TARGET_FILE:launcher-sidecar>" MOLVARIN_TEST_JAVA="$<TARGET_FILE:fake-java>")
molvarin_windows_test(zip_writer LIBS molvarin_zip_writer FILES
  zip_writer_test.cpp)
molvarin_windows_test(modpack LIBS molvarin_modpack FILES
  channel_test.cpp delta_test.cpp low_profile_test.cpp manifest_test.cpp delta_undo_test.cpp full_install_test.cpp
  install_record_test.cpp odd_files_test.cpp player_data_test.cpp ranged_install_test.cpp repair_test.cpp
  resume_test.cpp entry_names_test.cpp update_check_test.cpp)
molvarin_windows_test(snapshots LIBS molvarin_snapshots FILES
  backups_test.cpp record_test.cpp snapshot_test.cpp)
molvarin_windows_test(game LIBS molvarin_game FILES
  demo_install_test.cpp game_exit_test.cpp install_progress_test.cpp launch_rules_test.cpp)
# The game files that need only the launcher as a child (testing/process_run).
target_sources(test_game PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/game/game_log_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/game/pid_lock_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/game/process_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/game/update_backups_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/game/download_modpack_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/game/install_safety_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/game/canary_test.cpp)
molvarin_windows_test(online LIBS molvarin_online molvarin_self_update FILES
  community_test.cpp event_mode_test.cpp fake_sockets.cpp launcher_update_resume_test.cpp reachability_test.cpp
  server_status_test.cpp commands_test.cpp launcher_update_test.cpp)
molvarin_windows_test(sidecar_program LIBS molvarin_sidecar_program FILES
  rules_test.cpp)

# The stand-in for `java` (testing/fake_java): a Linux Java started from Wine gets no pipes.
add_executable(fake-java testing/fake_java/fake_java.cpp)
target_link_libraries(fake-java PRIVATE molvarin_support)
# The stand-in sidecar that writes down what it is sent (testing/line_recorder).
add_executable(line-recorder testing/line_recorder/main.cpp)
target_link_libraries(line-recorder PRIVATE molvarin_support)
target_sources(test_game PRIVATE game/fixtures.cpp game/java_test.cpp game/java_provision_test.cpp
  game/java_resume_test.cpp game/loaders_test.cpp game/launch_test.cpp)
add_dependencies(test_game fake-java line-recorder)
target_compile_definitions(test_game PRIVATE MOLVARIN_FAKE_JAVA_EXE="$<TARGET_FILE:fake-java>"
  MOLVARIN_LINE_RECORDER_EXE="$<TARGET_FILE:line-recorder>")
target_sources(test_sidecar_program PRIVATE sidecar_program/sidecar_driver.cpp sidecar_program/game_fixture.cpp
  sidecar_program/protocol_test.cpp sidecar_program/launch_test.cpp sidecar_program/loaders_test.cpp
  sidecar_program/hostile_test.cpp sidecar_program/real_data_test.cpp)
add_dependencies(test_sidecar_program launcher-sidecar fake-java)
target_compile_definitions(test_sidecar_program PRIVATE MOLVARIN_SIDECAR_EXE="$<TARGET_FILE:launcher-sidecar>"
  MOLVARIN_TEST_JAVA="$<TARGET_FILE:fake-java>" MOLVARIN_PROJECT_VERSION="${PROJECT_VERSION}"
  SIDECAR_REAL_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/sidecar_program/testdata/real")
