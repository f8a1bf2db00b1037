fuzz_target(utf8 ${CMAKE_CURRENT_LIST_DIR}/utf8_fuzz.cpp DEPS base)
