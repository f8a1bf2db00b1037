fuzz_target(syntax ${CMAKE_CURRENT_LIST_DIR}/syntax_fuzz.cpp DEPS zrl_syntax)
