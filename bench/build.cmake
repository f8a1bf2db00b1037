bench_target(build SOURCES ${CMAKE_CURRENT_LIST_DIR}/build_bench.cpp DEPS zrl_driver)
