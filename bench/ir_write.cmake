bench_target(ir_write SOURCES ${CMAKE_CURRENT_LIST_DIR}/ir_write_bench.cpp DEPS zrl_ir)
