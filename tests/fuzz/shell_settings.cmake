# The shell is not built in the fuzz configuration: its settings readers are compiled here.
find_package(nlohmann_json 3 REQUIRED)
fuzz_target(shell_settings ${CMAKE_CURRENT_LIST_DIR}/shell_settings_fuzz.cpp DEPS base nlohmann_json::nlohmann_json)
target_sources(fuzz_shell_settings PRIVATE ${PROJECT_SOURCE_DIR}/shell/app/strict_json.cpp
               ${PROJECT_SOURCE_DIR}/shell/app/edition.cpp ${PROJECT_SOURCE_DIR}/shell/app/known_editions.cpp
               ${PROJECT_SOURCE_DIR}/shell/app/settings.cpp)
target_include_directories(fuzz_shell_settings PRIVATE ${PROJECT_SOURCE_DIR})
