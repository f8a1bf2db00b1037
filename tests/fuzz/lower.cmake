fuzz_target(lower ${CMAKE_CURRENT_LIST_DIR}/lower_fuzz.cpp DEPS zrl_ir zrl_sema zrl_syntax zrl_diagnostics base)
