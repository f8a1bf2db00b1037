fuzz_target(zrdb ${CMAKE_CURRENT_LIST_DIR}/zrdb_fuzz.cpp DEPS zrl_engine)
# Databases are large texts: inputs up to 1 MB, so keys of a few hundred thousand parts are
# tried. scripts/run-fuzzers passes the flags of <target>.flags beside the executable.
file(GENERATE OUTPUT $<TARGET_FILE_DIR:fuzz_zrdb>/fuzz_zrdb.flags CONTENT "-max_len=1048576\n")
