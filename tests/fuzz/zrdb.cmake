fuzz_target(zrdb ${CMAKE_CURRENT_LIST_DIR}/zrdb_fuzz.cpp DEPS zrl_engine)
