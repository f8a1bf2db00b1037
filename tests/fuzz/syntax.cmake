# Every library is named so that libc++ follows them all on the link line.
fuzz_target(syntax ${CMAKE_CURRENT_LIST_DIR}/syntax_fuzz.cpp DEPS zrl_syntax zrl_diagnostics base)
