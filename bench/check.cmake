bench_target(check SOURCES ${CMAKE_CURRENT_LIST_DIR}/check_bench.cpp DEPS zrl_sema zrl_syntax zrl_diagnostics)
