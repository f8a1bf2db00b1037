if(TARGET shell_commands)
  bench_target(zrl_executer SOURCES ${CMAKE_CURRENT_LIST_DIR}/zrl_executer_bench.cpp DEPS shell_commands shell_platform_fake)
  target_compile_definitions(bench_zrl_executer PRIVATE ZRL_PROGRAM="$<TARGET_FILE:zrl>"
                                                        PROJECT_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  add_dependencies(bench_zrl_executer zrl)
endif()
