fuzz_target(sema_suggest ${CMAKE_CURRENT_LIST_DIR}/sema_suggest_fuzz.cpp DEPS zrl_sema)
