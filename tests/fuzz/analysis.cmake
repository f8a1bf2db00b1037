fuzz_target(analysis ${CMAKE_CURRENT_LIST_DIR}/analysis_fuzz.cpp DEPS zrl_sema zrl_syntax zrl_diagnostics)
